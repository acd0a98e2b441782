// Who gets the keys, in whole headless frames: a key belongs to the widget that held the
// keyboard when it was pressed (never also to the terminal), and of two windows whose fields
// keep the keyboard focus only the one the user chose gets what is typed.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/quick_connect.hpp"
#include "base/input.hpp"
#include "import/ssh_config.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

class Keyboard : public UiDriver {
  protected:
    Keyboard() {
        start();
        step();
    }
    // A tab whose shell is up, with the keyboard in its terminal.
    std::uint64_t connected_tab() {
        Tab& t = open_tab("web");
        t.status = TabStatus::connected();
        steps(2);
        return t.id;
    }
    // The bytes typed into the tab's terminal since the last call.
    std::string typed(std::uint64_t id) {
        std::string out;
        SshCommand cmd;
        while (peer(id).commands.try_recv(cmd) == RecvStatus::Value) {
            if (const auto* in = std::get_if<ssh_cmd::Input>(&cmd))
                out.append(in->bytes.begin(), in->bytes.end());
        }
        return out;
    }
};

TEST_F(Keyboard, EnterAndEscapeInAFieldNeverReachTheTerminal) {
    struct Case {
        const char* what;
        const char* field;
        const char* text;
        int key;
    };
    const Case cases[] = {
        {"Enter in quick connect", "toolbar/quick_connect", "bad entry", GLFW_KEY_ENTER},
        {"keypad Enter in quick connect", "toolbar/quick_connect", "bad entry", GLFW_KEY_KP_ENTER},
        {"Escape in quick connect", "toolbar/quick_connect", "bad entry", GLFW_KEY_ESCAPE},
        {"Enter in the session search", "tree:search", "nothing", GLFW_KEY_ENTER},
        {"Escape in the session search", "tree:search", "nothing", GLFW_KEY_ESCAPE},
    };
    const std::uint64_t id = connected_tab();
    (void)typed(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app().quick_connect.clear();
        app().tree_search.clear();
        app().status_text.clear();
        // A command typed, not entered, in the terminal.
        type("echo LEAKED-CMD");
        EXPECT_EQ(typed(id), "echo LEAKED-CMD");

        click(c.field);
        type(c.text);
        key(c.key);
        steps(3);
        EXPECT_EQ(typed(id), "") << "the field's keys reached the server";
        EXPECT_EQ(app().tabs.size(), 1u);

        // The terminal has the keyboard again; clear the line for the next case.
        click(ImVec2(900, 500));
        key(GLFW_KEY_U, ModCtrl);
        EXPECT_EQ(typed(id), "\x15");
    }
}

TEST_F(Keyboard, KeysWhileAMenuIsOpenAreTheMenus) {
    const std::uint64_t id = connected_tab();
    (void)typed(id);
    click("toolbar/help");
    ASSERT_TRUE(drawn("help/check"));
    type("x");
    key(GLFW_KEY_ESCAPE);
    steps(2);
    EXPECT_FALSE(drawn("help/check")) << "Escape closes the menu";
    EXPECT_EQ(typed(id), "");
    // The terminal has the keyboard again.
    type("y");
    EXPECT_EQ(typed(id), "y");
}

TEST_F(Keyboard, ABadQuickConnectEntryShowsItsErrorAndConnectsNothing) {
    const std::uint64_t id = connected_tab();
    type("echo LEAKED-CMD");
    (void)typed(id);
    click("toolbar/quick_connect");
    type("bad entry");
    key(GLFW_KEY_ENTER);
    step();
    const auto expected = parse_quick_connect("bad entry", resolve_ssh_alias);
    ASSERT_FALSE(expected.has_value());
    EXPECT_EQ(app().status_text, expected.error().message());
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(app().quick_connect, "bad entry");  // kept for correcting
    EXPECT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(typed(id), "");
}

class TwoDialogs : public Keyboard {
  protected:
    void open_folder_dialog() {
        app().folder_dialog = FolderDialog{"", "", std::nullopt, std::nullopt};
    }
    void open_prompt() {
        Session s = key_session("box");
        s.auth = AuthMethod::Password;
        app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    }
    // Types one character per frame.
    void type_slowly(std::string_view text) {
        for (char ch : text) type(std::string_view(&ch, 1));
    }
    std::string folder_name() { return app().folder_dialog ? app().folder_dialog->name : "-"; }
    std::string password() {
        return app().pending_password ? std::string(app().pending_password->password.view()) : "-";
    }
};

TEST_F(TwoDialogs, TypingGoesToTheWindowOpenedLast) {
    struct Case {
        const char* what;
        bool prompt_last;
    };
    for (const Case c : {Case{"prompt opened last", true}, Case{"folder opened last", false}}) {
        SCOPED_TRACE(c.what);
        if (c.prompt_last) {
            open_folder_dialog();
            steps(2);
            open_prompt();
        } else {
            open_prompt();
            steps(2);
            open_folder_dialog();
        }
        steps(3);
        type_slowly("abcdef");
        EXPECT_EQ(c.prompt_last ? password() : folder_name(), "abcdef");
        EXPECT_EQ(c.prompt_last ? folder_name() : password(), "");
        app().folder_dialog.reset();
        app().pending_password.reset();
        steps(2);
    }
}

TEST_F(TwoDialogs, BothOpenedInOneFrameStillTypeIntoOne) {
    open_prompt();
    open_folder_dialog();
    steps(3);
    type_slowly("abcdef");
    const std::string a = folder_name(), b = password();
    EXPECT_TRUE((a == "abcdef" && b.empty()) || (b == "abcdef" && a.empty())) << a << " | " << b;
}

TEST_F(TwoDialogs, TheFieldTheUserClickedKeepsTheKeyboard) {
    open_folder_dialog();
    steps(2);
    open_prompt();
    steps(3);
    // The two windows are centred on top of each other: the prompt, opened last, is in front.
    // A click on its field, then typing.
    click("prompt:password");
    type_slowly("abc");
    EXPECT_EQ(password(), "abc");
    EXPECT_EQ(folder_name(), "");
    // A click beside both windows: the field that had the keyboard takes it back.
    click(ImVec2(900, 700));
    steps(2);
    type_slowly("def");
    EXPECT_EQ(password(), "abcdef");
    EXPECT_EQ(folder_name(), "");
    // Once the prompt is gone, the folder window's field takes the keyboard.
    app().pending_password.reset();
    steps(3);
    type_slowly("lab");
    EXPECT_EQ(folder_name(), "lab");
}

TEST_F(TwoDialogs, AClickOnTheOtherWindowMovesTheKeyboardThere) {
    open_prompt();
    steps(2);
    open_folder_dialog();
    steps(3);
    type_slowly("ab");
    EXPECT_EQ(folder_name(), "ab");
    // The prompt's window: somewhere on it that is no widget of the folder window in front.
    ImGuiWindow* prompt = open_window("Password");
    ImGuiWindow* folder = open_window("###folder_name_window");
    ASSERT_TRUE(prompt && folder);
    ImVec2 spot(prompt->Pos.x + 4.0f, prompt->Pos.y + prompt->TitleBarHeight() + 4.0f);
    if (folder->Rect().Contains(spot))
        spot = ImVec2(prompt->Rect().Max.x - 4.0f, prompt->Rect().Max.y - 4.0f);
    ASSERT_FALSE(folder->Rect().Contains(spot)) << "the prompt is hidden behind the folder window";
    click(spot);
    steps(2);
    type_slowly("cdef");
    EXPECT_EQ(password(), "cdef");
    EXPECT_EQ(folder_name(), "ab");
}

}  // namespace
}  // namespace tav::test
