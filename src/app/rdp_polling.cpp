#include "app/rdp_polling.hpp"

#include <chrono>

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "base/text.hpp"

namespace tav {

void record_main_window(App& app) {
    if (const unsigned long xid = x11_window_of(app.shell.window); xid != 0) {
        app.main_window = xid;
    }
}

void request_rdp_repaint(App& app) {
    for (const auto& t : app.tabs) {
        if (t.rdp) {
            app.shell.gui.request_repaint_after(std::chrono::milliseconds(500));
            return;
        }
    }
}

void poll_rdp_host(Tab& tab) {
    if (!tab.rdp) return;
    RdpHost& host = *tab.rdp;
    const auto connecting = [] {
        return TabStatus::connecting(tr("Connecting RDP…", "Menyambung RDP…"));
    };
    const std::optional<std::int32_t> state = rdp_connected_state(host);
    if (state == 1) {
        tab.status = TabStatus::connected();
        host.was_connected = true;
        return;
    }
    if (state == 2) {
        tab.status = connecting();
        host.was_connected = true;
        return;
    }
    // A new session gets five seconds to say that it is connecting; a clock that went back
    // counts as still within them.
    const auto now = std::chrono::steady_clock::now();
    if (!host.was_connected &&
        (now < host.created ||
         std::chrono::duration_cast<std::chrono::seconds>(now - host.created).count() < 5)) {
        tab.status = connecting();
        return;
    }
    const std::optional<std::int32_t> reason = rdp_disconnect_reason(host);
    tab.status = TabStatus::closed(
        reason && *reason != 0
            ? trf("The RDP session was disconnected (reason {}).", "Sesi RDP terputus (alasan {}).",
                  *reason)
            : std::string(tr("The RDP session was disconnected.", "Sesi RDP terputus.")));
    tab.rdp.reset();
}

void hide_inactive_rdp_windows(App& app) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (i == app.active_tab) continue;
        if (auto& host = app.tabs[i].rdp; host && host->shown) hide_rdp_window(*host);
    }
}

}  // namespace tav
