// Remote Desktop sessions. Neither the embedded session nor the external client is built yet:
// both report that in the status line and open no tab.
#include "app/app.hpp"
#include "base/text.hpp"

namespace tav {

namespace {

void report_rdp_missing(App& app) {
    set_status_line(app,
                    tr("Remote Desktop is not available in this build yet.",
                       "Remote Desktop belum tersedia di versi ini."),
                    StatusKind::Error);
}

}  // namespace

void open_rdp_tab(App& app, Session, Secret, TabPlacement, std::uint64_t) {
    report_rdp_missing(app);
}

void launch_mstsc(App& app, Session) {
    report_rdp_missing(app);
}

}  // namespace tav
