#pragma once
// Who the keys that arrive now belong to, for the frame's ordered input list: an open popup
// (a menu has the keyboard while it is open), else the active widget; 0 for none. UI thread
// only, between frames.

#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

namespace tav::gui {

inline std::uint32_t keyboard_owner() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return 0;
    if (g->OpenPopupStack.Size > 0) return g->OpenPopupStack.back().PopupId;
    return g->ActiveId;
}

}  // namespace tav::gui
