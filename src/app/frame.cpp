// One frame of the application, in its order: background results first, then the panels,
// the windows, and last the tab actions the widgets asked for.
#include "app/apply_events.hpp"
#include "app/central_panel.hpp"
#include "app/dropped_files.hpp"
#include "app/font_size.hpp"
#include "app/panels.hpp"
#include "app/rdp_polling.hpp"
#include "app/requests.hpp"
#include "app/tool_windows.hpp"
#include "app/update_banner.hpp"
#include "app/updates.hpp"
#include "app/windows.hpp"

namespace tav {

void App::update() {
    // 1–2. The main window's handle; the polling timer of remote desktops.
    record_main_window(*this);
    request_rdp_repaint(*this);

    // 3. Per tab in strip order: its remote desktop, then its connection events.
    const std::size_t active_at_start = active_tab;
    EventOutcome events;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        poll_rdp_host(tabs[i]);
        std::vector<SshEvent> drained = drain_tab_events(tabs[i]);
        apply_tab_events(tabs[i], i, active_at_start, drained, events);
    }
    // 4. The Files tab, then the notices: the last one stays on the status line.
    finish_tab_events(*this, std::move(events));

    // 5–6. The update thread's messages; files dropped on the window.
    apply_update_messages(*this);
    collect_dropped_files(*this);

    // 7. The panels.
    PanelArea area = display_area();
    accent_stripe_panel(area);
    toolbar_panel(*this, area);
    BannerRequests banner;
    if (update_banner_shown(*this)) update_banner_panel(*this, area, banner);
    if (banner.open_window) update_window_open = true;
    if (banner.update_now) start_installer(*this, shell.gui);
    if (banner.animating) shell.gui.request_repaint_after(std::chrono::milliseconds(50));
    side_panel_panel(*this, area);
    status_bar_panel(*this, area);
    const bool dialog = dialog_open(*this);
    const bool covered = dialog || tools.any_open();
    CentralRequests central;
    central_area_panel(*this, area, covered, dialog, central);

    // 8–9. The central area's requests; a changed terminal font size.
    apply_central_requests(*this, central);
    persist_tab_font_size(*this);

    // 10–12. The windows, the tool windows, the remote desktops of inactive tabs.
    draw_windows(*this);
    show_tool_windows(*this, shell.gui);
    hide_inactive_rdp_windows(*this);

    // 13. Connect, reconnect, close.
    run_pending_tab_actions(*this);
}

}  // namespace tav
