// Keys, commands and pastes turned into the bytes an xterm-type terminal expects.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "terminal/keys.hpp"

namespace tav {
namespace {

std::string str(const std::vector<std::uint8_t>& b) {
    return {b.begin(), b.end()};
}

TEST(Keys, KeyPressEncodings) {
    struct Case {
        int key;
        int mods;
        std::string bytes;
    };
    const Case cases[] = {
        {GLFW_KEY_UP, 0, "\x1b[A"},
        {GLFW_KEY_DOWN, 0, "\x1b[B"},
        {GLFW_KEY_RIGHT, 0, "\x1b[C"},
        {GLFW_KEY_LEFT, 0, "\x1b[D"},
        {GLFW_KEY_HOME, 0, "\x1b[H"},
        {GLFW_KEY_END, 0, "\x1b[F"},
        {GLFW_KEY_INSERT, 0, "\x1b[2~"},
        {GLFW_KEY_DELETE, 0, "\x1b[3~"},
        {GLFW_KEY_PAGE_UP, 0, "\x1b[5~"},
        {GLFW_KEY_PAGE_DOWN, 0, "\x1b[6~"},
        {GLFW_KEY_ESCAPE, 0, "\x1b"},
        {GLFW_KEY_TAB, 0, "\t"},
        {GLFW_KEY_BACKSPACE, 0, "\x7f"},
        {GLFW_KEY_ENTER, 0, "\r"},
        {GLFW_KEY_KP_ENTER, 0, "\r"},
        {GLFW_KEY_F1, 0, "\x1bOP"},
        {GLFW_KEY_F3, 0, "\x1bOR"},
        {GLFW_KEY_F3, ModShift, "\x1bOR"},  // Shift is never encoded
        {GLFW_KEY_F4, 0, "\x1bOS"},
        {GLFW_KEY_F5, ModShift, "\x1b[15~"},
        {GLFW_KEY_F6, 0, "\x1b[17~"},
        {GLFW_KEY_F8, 0, "\x1b[19~"},
        {GLFW_KEY_F9, 0, "\x1b[20~"},
        {GLFW_KEY_F10, 0, "\x1b[21~"},
        {GLFW_KEY_F11, 0, "\x1b[23~"},
        {GLFW_KEY_F12, 0, "\x1b[24~"},
        {GLFW_KEY_F13, 0, ""},
        // Ctrl: the control table, and the key table unchanged.
        {GLFW_KEY_A, ModCtrl, "\x01"},
        {GLFW_KEY_Z, ModCtrl, "\x1a"},
        {GLFW_KEY_D, ModCtrl | ModShift, "\x04"},
        {GLFW_KEY_LEFT_BRACKET, ModCtrl, "\x1b"},
        {GLFW_KEY_BACKSLASH, ModCtrl, "\x1c"},
        {GLFW_KEY_RIGHT_BRACKET, ModCtrl, "\x1d"},
        {GLFW_KEY_UP, ModCtrl, "\x1b[A"},
        {GLFW_KEY_ENTER, ModCtrl, "\r"},
        {GLFW_KEY_1, ModCtrl, ""},
        {GLFW_KEY_SPACE, ModCtrl, std::string(1, '\0')},
        // Alt: ESC first.
        {GLFW_KEY_UP, ModAlt, "\x1b\x1b[A"},
        {GLFW_KEY_UP, ModCtrl | ModAlt, "\x1b\x1b[A"},
        {GLFW_KEY_BACKSPACE, ModAlt, "\x1b\x7f"},
        {GLFW_KEY_A, ModCtrl | ModAlt, ""},
        {GLFW_KEY_B, ModAlt,
         "\x1b"
         "b"},
        {GLFW_KEY_B, ModAlt | ModShift,
         "\x1b"
         "B"},
        {GLFW_KEY_PERIOD, ModAlt, "\x1b."},
        {GLFW_KEY_1, ModAlt | ModShift, "\x1b!"},
        // Printable keys alone arrive as text events, not from the key.
        {GLFW_KEY_A, 0, ""},
        {GLFW_KEY_SPACE, 0, ""},
        {GLFW_KEY_LEFT_SHIFT, ModShift, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode_key_press(c.key, c.mods), c.bytes) << c.key << " mods " << c.mods;
}

const char* clipboard_text = nullptr;
const char* clipboard() {
    return clipboard_text;
}

std::vector<InputEvent> presses(std::initializer_list<std::pair<int, int>> keys) {
    std::vector<InputEvent> out;
    for (auto [k, m] : keys) out.push_back({InputKind::KeyPress, k, m, 0});
    return out;
}

TEST(Keys, CommandsCopyCutAndPaste) {
    clipboard_text = "a\r\nb\nc";
    struct Case {
        int key;
        int mods;
        bool bracketed;
        std::string bytes;
    };
    const Case cases[] = {
        {GLFW_KEY_C, ModCtrl, false, "\x03"},  // copy still interrupts
        {GLFW_KEY_C, ModCtrl | ModShift, false, "\x03"},
        {GLFW_KEY_INSERT, ModCtrl, false, ""},  // Ctrl+Insert sends nothing
        {GLFW_KEY_X, ModCtrl, false, "\x18"},
        {GLFW_KEY_DELETE, ModShift, false, "\x1b[3~"},
        {GLFW_KEY_DELETE, ModShift | ModCtrl, false, "\x18"},
        {GLFW_KEY_V, ModCtrl, false, "a\rb\rc"},
        {GLFW_KEY_INSERT, ModShift, false, "a\rb\rc"},
        {GLFW_KEY_V, ModCtrl, true, "\x1b[200~a\rb\rc\x1b[201~"},
    };
    for (const auto& c : cases) {
        const auto events = translate_events(presses({{c.key, c.mods}}), &clipboard);
        EXPECT_EQ(str(encode_events(events, c.bracketed)), c.bytes) << c.key << " " << c.mods;
    }
    // No clipboard text: no paste event at all.
    clipboard_text = nullptr;
    EXPECT_TRUE(translate_events(presses({{GLFW_KEY_V, ModCtrl}}), &clipboard).empty());
    clipboard_text = "";
    EXPECT_TRUE(translate_events(presses({{GLFW_KEY_V, ModCtrl}}), &clipboard).empty());
}

TEST(Keys, EventsKeepTheirOrderAndReleasesSendNothing) {
    std::vector<InputEvent> ev = {
        {InputKind::Char, 0, 0, U'l'},
        {InputKind::Char, 0, 0, U's'},
        {InputKind::KeyPress, GLFW_KEY_ENTER, 0, 0},
        {InputKind::KeyRelease, GLFW_KEY_ENTER, 0, 0},
        {InputKind::KeyRepeat, GLFW_KEY_LEFT, 0, 0},
        {InputKind::Char, 0, 0, U'é'},
        {InputKind::Char, 0, 0, U'\U0001F5A5'},
        {InputKind::KeyPress, GLFW_KEY_C, ModCtrl, 0},
    };
    EXPECT_EQ(str(encode_events(translate_events(ev, &clipboard), false)),
              "ls\r\x1b[D\xc3\xa9\xf0\x9f\x96\xa5\x03");
}

TEST(Keys, PreparePaste) {
    struct Case {
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    const Case cases[] = {
        {"a\r\nb\nc", false, "a\rb\rc"},
        {"a\r\nb\nc", true, "\x1b[200~a\rb\rc\x1b[201~"},
        {"x\x1b[201~y", true, "\x1b[200~xy\x1b[201~"},  // no early end of the paste
        {"x\x1b[201~y", false, "x\x1b[201~y"},
        // An end marker hidden around another one is removed as well.
        {"a\x1b[20\x1b[201~1~rm", true, "\x1b[200~arm\x1b[201~"},
        {"\x1b[2\x1b[20\x1b[201~1~01~b", true, "\x1b[200~b\x1b[201~"},
        {"\r\r\n", false, "\r\r"},
        {"", true, "\x1b[200~\x1b[201~"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(prepare_paste(c.text, c.bracketed)), c.bytes);
    // Markers nested a thousand deep all go.
    std::string nested = "\x1b[201~";
    for (int i = 0; i < 1000; ++i) nested = "\x1b[20" + nested + "1~";
    EXPECT_EQ(str(prepare_paste("<" + nested + ">", true)), "\x1b[200~<>\x1b[201~");
}

TEST(Keys, ShortcutsMatchCtrlExactlyAndExtraShiftOrAlt) {
    struct Case {
        int key;
        int event_mods;
        int shortcut_mods;
        bool taken;
    };
    const Case cases[] = {
        {GLFW_KEY_F, ModCtrl | ModShift, ModCtrl | ModShift, true},
        {GLFW_KEY_F, ModCtrl | ModShift | ModAlt, ModCtrl | ModShift, true},
        {GLFW_KEY_F, ModCtrl, ModCtrl | ModShift, false},
        {GLFW_KEY_F3, ModShift, 0, true},
        {GLFW_KEY_F3, ModAlt, 0, true},
        {GLFW_KEY_F3, ModCtrl, 0, false},
        {GLFW_KEY_EQUAL, ModCtrl | ModShift, ModCtrl, true},
        {GLFW_KEY_0, 0, ModCtrl, false},
    };
    for (const auto& c : cases) {
        auto ev = presses({{c.key, c.event_mods}, {GLFW_KEY_A, 0}});
        EXPECT_EQ(take_shortcut(ev, c.key, c.shortcut_mods), c.taken) << c.key;
        EXPECT_EQ(ev.size(), c.taken ? 1u : 2u);
    }
    // A release is no press.
    std::vector<InputEvent> ev = {{InputKind::KeyRelease, GLFW_KEY_F3, 0, 0}};
    EXPECT_FALSE(take_shortcut(ev, GLFW_KEY_F3, 0));
}

}  // namespace
}  // namespace tav
