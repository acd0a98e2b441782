#pragma once
// Small layout pieces the toolbar, the central area and the About window share: text at a
// size and colour, spacing, separators with their spacing, and popups that a button toggles.

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/repaint.hpp"

namespace tav {

// A one-line text in the interface font at `size` points, in `colour`.
void sized_text(std::string_view text, float size, ImU32 colour);
// The width `text` takes at `size` points.
float sized_text_width(std::string_view text, float size);

// Vertical space in a top-down layout.
void add_space(float points);
// A horizontal separator with `spacing` points in all between the items above and below.
void spaced_separator(float spacing = 6.0f);

// A popup that a button toggles: a click opens it when it was closed and closes it when it
// was open. ImGui closes an open popup already on the press of a click on the button (the
// button takes the focus), so what counts is whether it was open before that press. Call
// right after the button, every frame, with the button's clicked and held state.
void toggle_popup_on_click(const char* popup_id, bool clicked, bool held);

// Inside an open popup: closes it when a primary click is released outside every popup
// window, and outside `keep` (the button that toggles it) when given. ImGui alone closes a
// popup only when the click moves the focus, which a widget holding the keyboard prevents.
void close_popup_on_outside_release(const ImRect* keep = nullptr);

// A turning arc one frame height across, drawn at the cursor; frames keep coming while it
// shows.
void arc_spinner(const GuiHandle& gui, ImU32 colour);

}  // namespace tav
