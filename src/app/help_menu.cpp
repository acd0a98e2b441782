#include "app/help_menu.hpp"

#include <cfloat>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "base/input.hpp"
#include "platform/process.hpp"

namespace tav {

namespace {

constexpr const char* help_popup_id = "help_menu";
constexpr float menu_min_width = 210.0f;

bool escape_pressed() {
    for (const InputEvent& e : frame_input().events) {
        if (e.kind == InputKind::KeyPress && e.key == GLFW_KEY_ESCAPE) return true;
    }
    return false;
}

// A button as wide as the menu.
bool menu_button(const char* label, const char* key) {
    const bool clicked = ImGui::Button(label, ImVec2(-FLT_MIN, 0.0f));
    ui_probe::item(key);
    return clicked;
}

}  // namespace

void change_language(Language lang) {
    set_language(lang);
    save_setting("language", lang == Language::Indonesian ? "id" : "en");
}

void help_menu(bool& check_requested, bool& about_open) {
    ImGui::Dummy(ImVec2(menu_min_width, 0.0f));
    if (menu_button(tr("Check for updates…", "Periksa pembaruan…"), "help/check")) {
        check_requested = true;
    }
    spaced_separator(6.0f);
    sized_text(tr("Language (Bahasa)", "Bahasa (Language)"), 11.0f, rgb(0x6A737D));
    // A click on either entry switches, also on the one already chosen; the texts after it
    // are drawn in the new language.
    if (ImGui::Selectable("English", !is_indonesian(), ImGuiSelectableFlags_DontClosePopups)) {
        change_language(Language::English);
    }
    ui_probe::item("help/english");
    if (ImGui::Selectable("Bahasa Indonesia", is_indonesian(),
                          ImGuiSelectableFlags_DontClosePopups)) {
        change_language(Language::Indonesian);
    }
    ui_probe::item("help/indonesian");
    spaced_separator(6.0f);
    if (menu_button(tr("Tavorine website", "Situs Tavorine"), "help/website")) {
        open_url(program_page);
    }
    if (menu_button(tr("About Tavorine", "Tentang Tavorine"), "help/about")) about_open = true;
}

void help_popup(App& app, bool clicked, bool held, ImVec2 button_min, ImVec2 button_max) {
    toggle_popup_on_click(help_popup_id, clicked, held);
    bool check_requested = false;
    if (ImGui::IsPopupOpen(help_popup_id)) {
        const float pad = ImGui::GetStyle().WindowPadding.x;
        ImGui::SetNextWindowPos(ImVec2(button_min.x, button_max.y), ImGuiCond_Always);
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(std::max(button_max.x - button_min.x, menu_min_width + 2.0f * pad), 0.0f),
            ImVec2(FLT_MAX, FLT_MAX));
    }
    if (ImGui::BeginPopup(help_popup_id)) {
        help_menu(check_requested, app.about_open);
        const ImGuiIO& io = ImGui::GetIO();
        const bool released_outside_button = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                                             !ImRect(button_min, button_max).Contains(io.MousePos);
        if (escape_pressed() || released_outside_button) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (check_requested) {
        app.update_window_open = true;
        app.update_notice.reset();
        app.update_check_running = true;
        // Without a running update thread the request goes nowhere; the flags stay set.
        (void)app.update_tx.send(UpdateCheckRequest{});
    }
}

}  // namespace tav
