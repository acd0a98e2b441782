#include "app/requests.hpp"

#include <algorithm>

#include "app/central_panel.hpp"

namespace tav {

namespace {

struct PaneApplier {
    App& app;

    Tab* find(std::uint64_t id) {
        auto it = std::find_if(app.tabs.begin(), app.tabs.end(),
                               [id](const Tab& t) { return t.id == id; });
        return it == app.tabs.end() ? nullptr : &*it;
    }
    void operator()(pane_action::SplitNew& a) {
        connect_session(app, std::move(a.session), TabPlacement::Split, a.tab_id, app.shell.gui);
    }
    void operator()(pane_action::SplitWith& a) {
        if (Tab* left = find(a.left_id)) {
            left->partner = a.partner_id;
            app.active_tab = static_cast<std::size_t>(left - app.tabs.data());
        }
    }
    void operator()(pane_action::Unsplit& a) {
        if (Tab* left = find(a.left_id)) left->partner.reset();
    }
};

}  // namespace

void apply_central_requests(App& app, CentralRequests& requests) {
    if (requests.close_pane) app.pending_close = PendingClose{*requests.close_pane, false};
    if (requests.pane_action) std::visit(PaneApplier{app}, *requests.pane_action);
    if (requests.reconnect) app.pending_reconnect = std::move(requests.reconnect);
}

void run_pending_tab_actions(App& app) {
    finish_connects(app, app.shell.gui);
    if (auto session = std::exchange(app.pending_connect, std::nullopt)) {
        connect_session(app, std::move(*session), TabPlacement::Append, 0, app.shell.gui);
    }
    if (auto reconnect = std::exchange(app.pending_reconnect, std::nullopt)) {
        connect_session(app, std::move(reconnect->session), TabPlacement::Replace,
                        reconnect->tab_id, app.shell.gui);
    }
    if (auto close = std::exchange(app.pending_close, std::nullopt)) close_tabs(app, *close);
}

}  // namespace tav
