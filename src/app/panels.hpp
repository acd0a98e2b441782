#pragma once
// The window's fixed panels. ImGui has no panel system, so each panel is a borderless window
// at a position computed from the display size, with its own fixed id; the panels take their
// room off the area that is still free, in the order the frame adds them.

#include <imgui.h>

namespace tav {

class App;
struct CentralRequests;
struct BannerRequests;

// The part of the display no panel has taken yet.
struct PanelArea {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The whole display of this frame.
PanelArea display_area();

// The side panel's width limits and starting width, in points.
inline constexpr float side_panel_default_width = 260.0f;
inline constexpr float side_panel_min_width = 190.0f;
inline constexpr float side_panel_max_width = 640.0f;

// Each takes its room from the area and draws its content.
void accent_stripe_panel(PanelArea& area);
void toolbar_panel(App& app, PanelArea& area);
bool update_banner_shown(const App& app);
void update_banner_panel(App& app, PanelArea& area, BannerRequests& requests);
void side_panel_panel(App& app, PanelArea& area);
void status_bar_panel(App& app, PanelArea& area);
void central_area_panel(App& app, PanelArea& area, bool covered, bool dialog_open,
                        CentralRequests& requests);

}  // namespace tav
