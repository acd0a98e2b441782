#pragma once
// The Help button's menu: an update check on demand, the interface language, the program's
// web page and the About window.

#include <string>

#include <imgui.h>

#include "base/text.hpp"

namespace tav {

class App;

// The maker's web host, the program's page on it and the host's own address.
inline constexpr const char* maker_host = "drevan.id";
inline constexpr const char* maker_site = "https://drevan.id";
inline constexpr const char* program_page = "https://drevan.id/aplikasi/tavorine";

// Run by the toolbar right after the Help button, every frame: a click on the button toggles
// the menu, which opens below the button (`button_min`..`button_max`); Escape or a click
// released anywhere but on the button (the menu's own entries included) closes it. "Check for
// updates…" opens the update window and asks the update thread to check at once.
void help_popup(App& app, bool clicked, bool held, ImVec2 button_min, ImVec2 button_max);

// The menu's contents. Sets `check_requested` on "Check for updates…" and `about_open` on
// "About Tavorine"; a language entry switches the language itself.
void help_menu(bool& check_requested, bool& about_open);

// Switches every text drawn from now on to the language and keeps the choice as
// "language" in settings.json ("en" or "id"); without a configuration folder, or when the
// file cannot be written, the choice lasts until the program ends.
void change_language(Language lang);

}  // namespace tav
