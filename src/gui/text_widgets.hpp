#pragma once
// Text and spacing every window shares: coloured text, vertical gaps and tooltips. Text given
// here is always drawn as it stands, never read as a format or an id. UI thread only.

#include <string_view>

#include <imgui.h>

namespace tav {

// Vertical space of about `points` between the previous item and the next.
void vspace(float points);

// A text in a colour, optionally at another font size (points; 0 = the current font).
void coloured_text(ImU32 colour, std::string_view text, float size = 0.0f);
// The same, wrapped at the right edge of the window's content area.
void wrapped_text(ImU32 colour, std::string_view text, float size = 0.0f);

// A tooltip for the last item while it is hovered (by default also while it is disabled); an
// empty text shows none.
void item_tooltip(std::string_view text,
                  ImGuiHoveredFlags flags = ImGuiHoveredFlags_AllowWhenDisabled);

}  // namespace tav
