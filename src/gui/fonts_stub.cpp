// Placeholder until the font atlas is built: the toolkit's default font for every request.
#include "gui/fonts.hpp"

namespace tav::gui {

ImFont* ui_font(float) {
    return ImGui::GetFont();
}
ImFont* mono_font(float) {
    return ImGui::GetFont();
}
const char* symbols(const char* utf8) {
    return utf8;
}

}  // namespace tav::gui
