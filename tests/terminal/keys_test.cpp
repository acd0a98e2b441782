// Keys, commands and pastes turned into the bytes an xterm-type terminal expects.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>

#include "terminal/keys.hpp"
#include "terminal/vt_parser.hpp"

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

TEST(Keys, ModesAndTheControlKeys) {
    struct Case {
        int key;
        int mods;
        KeyModes modes;
        std::string bytes;
    };
    const KeyModes normal{};
    const KeyModes cursor{true, false};
    const KeyModes keypad{false, true};
    const KeyModes both{true, true};
    const Case cases[] = {
        {GLFW_KEY_UP, 0, cursor, "\x1bOA"},
        {GLFW_KEY_DOWN, 0, cursor, "\x1bOB"},
        {GLFW_KEY_RIGHT, 0, cursor, "\x1bOC"},
        {GLFW_KEY_LEFT, 0, cursor, "\x1bOD"},
        {GLFW_KEY_HOME, 0, cursor, "\x1bOH"},
        {GLFW_KEY_END, 0, cursor, "\x1bOF"},
        {GLFW_KEY_PAGE_UP, 0, cursor, "\x1b[5~"},
        {GLFW_KEY_UP, ModAlt, cursor, "\x1b\x1bOA"},
        {GLFW_KEY_UP, ModCtrl, cursor, "\x1bOA"},
        // Keypad with Num Lock off: the keys under the digits, cursor mode followed.
        {GLFW_KEY_KP_8, 0, normal, "\x1b[A"},
        {GLFW_KEY_KP_8, 0, cursor, "\x1bOA"},
        {GLFW_KEY_KP_2, 0, normal, "\x1b[B"},
        {GLFW_KEY_KP_4, 0, normal, "\x1b[D"},
        {GLFW_KEY_KP_6, 0, normal, "\x1b[C"},
        {GLFW_KEY_KP_7, 0, normal, "\x1b[H"},
        {GLFW_KEY_KP_1, 0, cursor, "\x1bOF"},
        {GLFW_KEY_KP_9, 0, normal, "\x1b[5~"},
        {GLFW_KEY_KP_3, 0, normal, "\x1b[6~"},
        {GLFW_KEY_KP_0, 0, normal, "\x1b[2~"},
        {GLFW_KEY_KP_DECIMAL, 0, normal, "\x1b[3~"},
        {GLFW_KEY_KP_5, 0, normal, "\x1b[E"},
        // Num Lock on: characters come as text; in application keypad mode the codes.
        {GLFW_KEY_KP_8, ModNumLock, normal, ""},
        {GLFW_KEY_KP_8, ModNumLock, keypad, "\x1bOx"},
        {GLFW_KEY_KP_0, ModNumLock, both, "\x1bOp"},
        {GLFW_KEY_KP_DECIMAL, ModNumLock, keypad, "\x1bOn"},
        {GLFW_KEY_KP_ADD, ModNumLock, normal, ""},
        {GLFW_KEY_KP_ADD, ModNumLock, keypad, "\x1bOk"},
        {GLFW_KEY_KP_SUBTRACT, 0, keypad, "\x1bOm"},
        {GLFW_KEY_KP_MULTIPLY, 0, keypad, "\x1bOj"},
        {GLFW_KEY_KP_DIVIDE, 0, keypad, "\x1bOo"},
        {GLFW_KEY_KP_ENTER, 0, normal, "\r"},
        {GLFW_KEY_KP_ENTER, ModNumLock, keypad, "\x1bOM"},
        // Ctrl keys that send the remaining control bytes.
        {GLFW_KEY_SPACE, ModCtrl, normal, std::string(1, '\0')},
        {GLFW_KEY_2, ModCtrl | ModShift, normal, std::string(1, '\0')},
        {GLFW_KEY_SLASH, ModCtrl, normal, "\x1f"},
        {GLFW_KEY_MINUS, ModCtrl | ModShift, normal, "\x1f"},
        {GLFW_KEY_6, ModCtrl | ModShift, normal, "\x1e"},
        {GLFW_KEY_MINUS, ModCtrl, normal, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode_key_press(c.key, c.mods, c.modes), c.bytes)
            << c.key << " mods " << c.mods << " modes " << c.modes.app_cursor << c.modes.app_keypad;

    // A keypad key that sent a code of its own does not also type its character.
    std::vector<InputEvent> ev = {{InputKind::KeyPress, GLFW_KEY_KP_ADD, ModNumLock, 0},
                                  {InputKind::Char, 0, 0, U'+'},
                                  {InputKind::KeyPress, GLFW_KEY_KP_1, ModNumLock, 0},
                                  {InputKind::Char, 0, 0, U'1'}};
    EXPECT_EQ(str(encode_events(translate_events(ev, nullptr), false, keypad)), "\x1bOk\x1bOq");
    EXPECT_EQ(str(encode_events(translate_events(ev, nullptr), false, normal)), "+1");
}

// The terminfo entry of the TERM we announce (xterm-256color) is what ncurses programs read:
// after its keypad-mode string (smkx, which every ncurses program in keypad mode sends) our
// keys must send exactly its key strings, so that the program sees KEY_UP and the rest; after
// rmkx the cursor keys are the normal ones, which readline and shells read.
std::string tput(const std::string& cap) {
    std::string out;
    FILE* f = popen(("TERM=xterm-256color tput " + cap + " 2>/dev/null").c_str(), "r");
    if (f == nullptr) return out;
    char buf[256];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

TEST(Keys, KeypadModeSendsTheTerminfoKeys) {
    const std::string smkx = tput("smkx");
    if (smkx.empty()) GTEST_SKIP() << "no tput or no xterm-256color entry";
    VtParser p(24, 80, 0);
    p.process({reinterpret_cast<const std::uint8_t*>(smkx.data()), smkx.size()});
    const KeyModes on{p.app_cursor_keys(), p.app_keypad()};
    EXPECT_TRUE(on.app_cursor);
    EXPECT_TRUE(on.app_keypad);
    struct Case {
        int key;
        int mods;
        const char* cap;
    };
    const Case cases[] = {
        {GLFW_KEY_UP, 0, "kcuu1"},
        {GLFW_KEY_DOWN, 0, "kcud1"},
        {GLFW_KEY_RIGHT, 0, "kcuf1"},
        {GLFW_KEY_LEFT, 0, "kcub1"},
        {GLFW_KEY_HOME, 0, "khome"},
        {GLFW_KEY_END, 0, "kend"},
        {GLFW_KEY_INSERT, 0, "kich1"},
        {GLFW_KEY_DELETE, 0, "kdch1"},
        {GLFW_KEY_PAGE_UP, 0, "kpp"},
        {GLFW_KEY_PAGE_DOWN, 0, "knp"},
        {GLFW_KEY_BACKSPACE, 0, "kbs"},
        {GLFW_KEY_F1, 0, "kf1"},
        {GLFW_KEY_F4, 0, "kf4"},
        {GLFW_KEY_F5, 0, "kf5"},
        {GLFW_KEY_F10, 0, "kf10"},
        {GLFW_KEY_F12, 0, "kf12"},
        {GLFW_KEY_KP_ENTER, 0, "kent"},
        {GLFW_KEY_KP_7, ModNumLock, "ka1"},
        {GLFW_KEY_KP_9, ModNumLock, "ka3"},
        {GLFW_KEY_KP_5, ModNumLock, "kb2"},
        {GLFW_KEY_KP_1, ModNumLock, "kc1"},
        {GLFW_KEY_KP_3, ModNumLock, "kc3"},
    };
    for (const auto& c : cases) {
        const std::string want = tput(c.cap);
        ASSERT_FALSE(want.empty()) << c.cap;
        EXPECT_EQ(encode_key_press(c.key, c.mods, on), want) << c.cap;
    }

    const std::string rmkx = tput("rmkx");
    p.process({reinterpret_cast<const std::uint8_t*>(rmkx.data()), rmkx.size()});
    const KeyModes off{p.app_cursor_keys(), p.app_keypad()};
    EXPECT_FALSE(off.app_cursor);
    EXPECT_FALSE(off.app_keypad);
    EXPECT_EQ(encode_key_press(GLFW_KEY_UP, 0, off), "\x1b[A");
    EXPECT_EQ(encode_key_press(GLFW_KEY_HOME, 0, off), "\x1b[H");
}

}  // namespace
}  // namespace tav
