// The help menu, the language switch and settings.json, and the About window.

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/about_window.hpp"
#include "app/help_menu.hpp"
#include "app/settings.hpp"
#include "app/widgets.hpp"
#include "gui/fonts.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

// Restores English after each test: the language is one process-wide byte.
struct EnglishAfter {
    ~EnglishAfter() { set_language(Language::English); }
};

TEST(Settings, OneKeyChangesAndTheOthersStay) {
    struct Case {
        std::optional<std::string> old_text;
        const char* written;
    };
    const Case cases[] = {
        {std::nullopt, "{\n  \"language\": \"id\"\n}"},
        {"{\"editor\": \"vscode\"}", "{\n  \"editor\": \"vscode\",\n  \"language\": \"id\"\n}"},
        {"{\"language\":\"en\",\"editor\":\"plain\",\"zoom\":{\"a\":[1,2]}}",
         "{\n  \"editor\": \"plain\",\n  \"language\": \"id\",\n  \"zoom\": {\n    \"a\": [\n"
         "      1,\n      2\n    ]\n  }\n}"},
        // Not an object, not JSON, not UTF-8, empty: replaced by the one member.
        {"[\"editor\", \"vscode\"]", "{\n  \"language\": \"id\"\n}"},
        {"\"id\"", "{\n  \"language\": \"id\"\n}"},
        {"{\"editor\": \"vscode\"", "{\n  \"language\": \"id\"\n}"},
        {"{\"editor\": \"\xff\"}", "{\n  \"language\": \"id\"\n}"},
        {"", "{\n  \"language\": \"id\"\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_with(c.old_text, "language", "id"), c.written)
            << c.old_text.value_or("(none)");
    }
    // The Files panel's key goes through the same helper.
    EXPECT_EQ(settings_with(std::string("{\"language\": \"id\"}"), "editor", "vscode"),
              "{\n  \"editor\": \"vscode\",\n  \"language\": \"id\"\n}");
}

TEST(Settings, TheFileIsReplacedWholeNotRewrittenInPlace) {
    TempDir dir;
    const auto file = dir.path() / "Tavorine" / "settings.json";
    // The folder is created.
    ASSERT_TRUE(write_setting(file, "editor", "vscode").has_value());
    EXPECT_EQ(read_text(file), "{\n  \"editor\": \"vscode\"\n}");

    // A new file takes the old one's name: a reader never sees a half-written file, and a
    // link to the old file keeps the old content.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto link = dir.path() / "old-settings.json";
    std::filesystem::create_hard_link(file, link);
    ASSERT_TRUE(write_setting(file, "language", "en").has_value());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(read_text(link), "{\n  \"editor\": \"vscode\"\n}");
    EXPECT_EQ(read_text(file), "{\n  \"editor\": \"vscode\",\n  \"language\": \"en\"\n}");
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(Settings, WithoutAConfigurationFolderTheLanguageStillSwitches) {
    EnglishAfter restore;
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_FALSE(settings_path());
    change_language(Language::Indonesian);
    EXPECT_TRUE(is_indonesian());
}

TEST(About, VersionAndUpdateTexts) {
    EnglishAfter restore;
    EXPECT_EQ(version_text(false), "1.1.20 (portable)");
    EXPECT_EQ(version_text(true), "1.1.20 (installed)");
    const std::pair<UpdateState, const char*> english[] = {
        {update_state::Idle{}, "checked automatically"},
        {update_state::Available{"1.2.0"}, "1.2.0 available"},
        {update_state::Downloading{"1.2.0"}, "downloading 1.2.0…"},
        {update_state::Ready{"1.2.0", "/tmp/x"}, "1.2.0 ready to install"},
        {update_state::Blocked{"1.2.0"}, "1.2.0 blocked by Smart App Control"},
    };
    for (const auto& [state, text] : english) EXPECT_EQ(update_state_text(state), text);
    set_language(Language::Indonesian);
    EXPECT_EQ(version_text(false), "1.1.20 (portabel)");
    EXPECT_EQ(version_text(true), "1.1.20 (terpasang)");
    EXPECT_EQ(update_state_text(update_state::Idle{}), "diperiksa otomatis");
    EXPECT_EQ(update_state_text(update_state::Available{"1.2.0"}), "1.2.0 tersedia");
    EXPECT_EQ(update_state_text(update_state::Downloading{"1.2.0"}), "mengunduh 1.2.0…");
    EXPECT_EQ(update_state_text(update_state::Ready{"1.2.0", "/tmp/x"}), "1.2.0 siap dipasang");
    EXPECT_EQ(update_state_text(update_state::Blocked{"1.2.0"}),
              "1.2.0 diblokir Smart App Control");
}

class Help : public UiDriver {
  protected:
    Help() {
        std::filesystem::create_directories(config_dir());
        write_text(settings_file(), "{\"editor\":\"vscode\"}");
        start();
        step();
    }
    std::filesystem::path settings_file() const { return config_dir() / "settings.json"; }
    bool menu_open() { return drawn("help/english"); }
    void open_menu() {
        click("toolbar/help");
        ASSERT_TRUE(menu_open());
    }
    float button_width(const char* label) {
        return toolbar_button_width(
            gui::ui_font(10.5f)->CalcTextSizeA(gui::ui_font(10.5f)->FontSize, FLT_MAX, 0, label).x);
    }
    EnglishAfter restore;
};

TEST_F(Help, TheButtonTogglesTheMenuAndEscapeOrAClickElsewhereClosesIt) {
    open_menu();
    // The menu hangs below the Help button.
    EXPECT_GE(rect("help/check")->Min.y, rect("toolbar/help")->Max.y);
    EXPECT_GE(rect("help/check")->Min.x, rect("toolbar/help")->Min.x);
    click("toolbar/help");
    step();
    EXPECT_FALSE(menu_open());

    open_menu();
    key(GLFW_KEY_ESCAPE);
    step();
    EXPECT_FALSE(menu_open());

    open_menu();
    click(ImVec2(700.0f, 500.0f));
    step();
    EXPECT_FALSE(menu_open());
    // Opening works again after each close.
    open_menu();
}

TEST_F(Help, ChoosingIndonesianSwitchesEveryTextAndKeepsTheEditorChoice) {
    ASSERT_NE(button_width("Reload"), button_width("Muat ulang"));
    EXPECT_EQ(rect("toolbar/reload")->GetWidth(), button_width("Reload"));
    open_menu();
    click("help/indonesian");
    EXPECT_TRUE(is_indonesian());
    EXPECT_EQ(read_text(settings_file()),
              "{\n  \"editor\": \"vscode\",\n  \"language\": \"id\"\n}");
    // The click closed the menu.
    step();
    EXPECT_FALSE(menu_open());
    // The toolbar's labels are Indonesian: the buttons take the new labels' widths.
    EXPECT_EQ(rect("toolbar/reload")->GetWidth(), button_width("Muat ulang"));
    click("toolbar/reload");
    EXPECT_EQ(app().status_text, "0 sesi dimuat ulang.");
    enter_text("toolbar/quick_connect", "web:");
    EXPECT_EQ(app().status_text,
              "Format quick connect: pengguna@host, pengguna@host:port, atau "
              "alias ~/.ssh/config");

    // The one already chosen rewrites the file the same; English switches back.
    open_menu();
    click("help/indonesian");
    EXPECT_EQ(read_text(settings_file()),
              "{\n  \"editor\": \"vscode\",\n  \"language\": \"id\"\n}");
    open_menu();
    click("help/english");
    EXPECT_FALSE(is_indonesian());
    EXPECT_EQ(read_text(settings_file()),
              "{\n  \"editor\": \"vscode\",\n  \"language\": \"en\"\n}");
    step();
    EXPECT_EQ(rect("toolbar/reload")->GetWidth(), button_width("Reload"));
}

TEST_F(Help, ABrokenOrNonObjectSettingsFileIsReplaced) {
    for (const char* old : {"[1, 2, 3]", "language = id", "\"en\"", "{\"editor\": 1,"}) {
        SCOPED_TRACE(old);
        write_text(settings_file(), old);
        open_menu();
        click("help/english");
        EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"en\"\n}");
    }
}

TEST_F(Help, CheckForUpdatesAsksTheUpdateThreadAndOpensTheUpdateWindow) {
    auto [tx, rx] = make_channel<UpdateCheckRequest>();
    app().update_tx = tx;
    app().update_notice = "You have the newest version.";
    open_menu();
    click("help/check");
    EXPECT_TRUE(app().update_window_open);
    EXPECT_TRUE(app().update_check_running);
    EXPECT_FALSE(app().update_notice);
    UpdateCheckRequest request;
    EXPECT_EQ(rx.try_recv(request), RecvStatus::Value);
    EXPECT_EQ(rx.try_recv(request), RecvStatus::Empty);
    step();
    EXPECT_FALSE(menu_open());
}

TEST_F(Help, AboutOpensInTheFrameOfTheClickAndClosesByItsTitleBar) {
    open_menu();
    // Pointer to the entry, press, release: the release frame draws the window.
    click(centre("help/about"));
    EXPECT_TRUE(app().about_open);
    EXPECT_TRUE(drawn("about/version"));
    ImGuiWindow* about = ImGui::FindWindowByName("###about");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->LastFrameActive, ImGui::GetFrameCount());
    EXPECT_TRUE(app().logo);
    step();
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(drawn("about/logo"));
    EXPECT_EQ(rect("about/logo")->GetWidth(), 72.0f);
    EXPECT_EQ(rect("about/logo")->GetHeight(), 72.0f);
    // On whole pixels: a logo between two pixels is smoothed with the atlas around it, which
    // shows as a faint line at its edge.
    for (Language lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        step();
        const ImVec2 at = rect("about/logo")->Min;
        EXPECT_EQ(at.x, std::floor(at.x)) << int(lang);
        EXPECT_EQ(at.y, std::floor(at.y)) << int(lang);
    }
    set_language(Language::English);
    step();
    // Centred on the program's window.
    const ImVec2 centre_of_window(about->Pos.x + about->Size.x * 0.5f,
                                  about->Pos.y + about->Size.y * 0.5f);
    EXPECT_NEAR(centre_of_window.x, 590.0f, 1.0f);
    EXPECT_NEAR(centre_of_window.y, 380.0f, 1.0f);

    // Escape leaves it open; the close button in the title bar closes it.
    key(GLFW_KEY_ESCAPE);
    step();
    EXPECT_TRUE(app().about_open);
    const ImRect title = about->TitleBarRect();
    const float size = ImGui::GetFontSize();
    click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f,
                 title.Min.y + ImGui::GetStyle().FramePadding.y + size * 0.5f));
    EXPECT_FALSE(app().about_open);
    step();
    EXPECT_FALSE(drawn("about/version"));
}

}  // namespace
}  // namespace tav::test
