#pragma once
// The central area: the tab strip and the content of the shown tab. Its widgets only fill the
// requests below; the frame carries them out after the panel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "app/app.hpp"

namespace tav {

namespace pane_action {
struct SplitNew {
    Session session;
    std::uint64_t tab_id = 0;
};
struct SplitWith {
    std::uint64_t left_id = 0;
    std::uint64_t partner_id = 0;
};
struct Unsplit {
    std::uint64_t left_id = 0;
};
}  // namespace pane_action

using PaneAction =
    std::variant<pane_action::SplitNew, pane_action::SplitWith, pane_action::Unsplit>;

// What the central area hands back for the rest of the frame.
struct CentralRequests {
    std::optional<PaneAction> pane_action;
    std::optional<PendingReconnect> reconnect;
    std::optional<std::size_t> close_pane;  // a tab index
};

void central_panel(App& app, float pixels_per_point, bool covered, bool dialog_open,
                   CentralRequests& requests);
// The tab strip; `shown` is the index of the tab the area shows.
void tab_bar(App& app, std::size_t shown, CentralRequests& requests);
// The content of one tab; only with focus does the terminal take the keyboard.
void tab_view(Tab& tab, bool focus, std::optional<PendingReconnect>& reconnect,
              const GuiHandle& gui);

// The tab the area shows for the active tab: the left tab of its pair, else itself.
std::size_t shown_tab_index(const App& app);

}  // namespace tav
