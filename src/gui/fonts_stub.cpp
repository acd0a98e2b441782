// Placeholder until the font atlas is built: the toolkit's default font for every request.
#include "gui/fonts.hpp"

namespace tav::gui {

void init_fonts() {
    ImGui::GetIO().Fonts->Build();
}
bool fonts_need_rebuild() {
    return false;
}
void rebuild_fonts() {}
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
