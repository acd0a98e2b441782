// Remote Desktop sessions. The external client runs xfreerdp with a connection file; the
// embedded session is not built yet and says so in the status line.
#include "app/app.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "rdp/rdp_file.hpp"
#include "session/passwords.hpp"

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

void launch_mstsc(App& app, Session session) {
    // The stored password goes to xfreerdp only when the session asks for that; otherwise the
    // client asks for it in a terminal.
    Secret password;
    if (session.rdp_store_credential) {
        if (std::optional<Secret> stored = load_password(session.id)) {
            password = std::move(*stored);
        }
    }
    auto launched = launch_external_rdp(session, &password);
    if (!launched) {
        set_status_line(app, trf("RDP failed: {:#}", "RDP gagal: {:#}", launched.error()),
                        StatusKind::Error);
        return;
    }
    set_status_line(app,
                    trf("{} started for {} ({})", "{} dijalankan untuk {} ({})", "xfreerdp",
                        session_label(session), launched->string()),
                    StatusKind::Success);
}

}  // namespace tav
