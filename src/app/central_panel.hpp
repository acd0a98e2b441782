#pragma once
// The central area: the tab strip and under it the content of the shown tab, two tabs side by
// side when it is part of a split pair, or the place of an embedded remote desktop. Its
// widgets only fill the requests below, or write App fields whose effect is local (the active
// tab, a split fraction, the pane size, the session editor); the frame carries the requests
// out after the panel.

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

// The whole central area, inside the central panel. `covered`: a dialog or tool window is
// open (an embedded remote desktop window then hides); `dialog_open`: the terminal gives up
// the keyboard.
void central_panel(App& app, float pixels_per_point, bool covered, bool dialog_open,
                   CentralRequests& requests);
// The tab strip, a wrapping row with one entry per tab (a split pair shares one) and the
// "➕" menu; `shown` is the index of the tab the area shows.
void tab_bar(App& app, std::size_t shown, CentralRequests& requests);
// The context menu of tab `index`: Unsplit for a pair, else Split and Split with.
void tab_context_menu(App& app, std::size_t index, CentralRequests& requests);
// The content of one tab by its state; only with focus does the terminal take the keyboard.
void tab_view(Tab& tab, bool focus, std::optional<PendingReconnect>& reconnect,
              const GuiHandle& gui);

// The active tab, read as the last one when it is past the end; none without tabs.
std::optional<std::size_t> clamped_active(const App& app);
// The tab the area shows for the active tab: the left tab of its pair, else itself.
std::size_t shown_tab_index(const App& app);
// The index of the tab with this id.
std::optional<std::size_t> tab_index(const App& app, std::uint64_t id);

// The split pane geometry: the left pane's width for a free width and fraction, and the
// fraction after a drag of `dx` points.
inline constexpr float splitter_width = 6.0f;
float split_left_width(float width, float fraction);
float dragged_split_fraction(float fraction, float dx, float width);

// A length in points as whole physical pixels: rounded, saturating at the limits of a 32-bit
// integer, 0 for a non-number.
std::int32_t to_physical(float points, float pixels_per_point);

// What the central area does with an embedded remote desktop's window in a frame: nothing,
// hide it (it is shown while a dialog or tool window covers the area), or show it at the
// free area (it is hidden, or was placed elsewhere). A placed window is at least 1 × 1.
struct RdpWindowStep {
    enum class Kind : std::uint8_t { None, Hide, Place };
    Kind kind = Kind::None;
    RdpPlacement placement;  // for Place: the window's rectangle, physical pixels
    bool operator==(const RdpWindowStep&) const = default;
};
RdpWindowStep plan_rdp_window(const RdpHost& host, bool covered, const RdpPlacement& area);
// Plans the step and carries it out on the host's window (moved and shown, or hidden),
// recording the shown flag and the last placement (the area as given). Returns the step.
RdpWindowStep place_rdp_window(RdpHost& host, bool covered, const RdpPlacement& area);

}  // namespace tav
