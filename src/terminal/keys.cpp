#include "terminal/keys.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "base/unicode.hpp"

namespace tav {

namespace {

constexpr char kEsc = '\x1b';

// US layout characters of the printable keys, plain and with Shift.
char printable_char(int key, bool shift) {
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return char((shift ? 'A' : 'a') + (key - 'A'));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return shift ? ")!@#$%^&*("[key - '0'] : char(key);
    switch (key) {
        case GLFW_KEY_SPACE:
            return ' ';
        case GLFW_KEY_APOSTROPHE:
            return shift ? '"' : '\'';
        case GLFW_KEY_COMMA:
            return shift ? '<' : ',';
        case GLFW_KEY_MINUS:
            return shift ? '_' : '-';
        case GLFW_KEY_PERIOD:
            return shift ? '>' : '.';
        case GLFW_KEY_SLASH:
            return shift ? '?' : '/';
        case GLFW_KEY_SEMICOLON:
            return shift ? ':' : ';';
        case GLFW_KEY_EQUAL:
            return shift ? '+' : '=';
        case GLFW_KEY_LEFT_BRACKET:
            return shift ? '{' : '[';
        case GLFW_KEY_BACKSLASH:
            return shift ? '|' : '\\';
        case GLFW_KEY_RIGHT_BRACKET:
            return shift ? '}' : ']';
        case GLFW_KEY_GRAVE_ACCENT:
            return shift ? '~' : '`';
        default:
            return 0;
    }
}

TermEvent make_event(TermEvent::Kind kind, const InputEvent& e) {
    TermEvent t;
    t.kind = kind;
    t.key = e.key;
    t.mods = e.mods;
    return t;
}

bool is_press(const InputEvent& e) {
    return e.kind == InputKind::KeyPress || e.kind == InputKind::KeyRepeat;
}

}  // namespace

namespace {

// The key printed under a keypad digit, used while Num Lock is off.
int keypad_navigation(int key) {
    switch (key) {
        case GLFW_KEY_KP_8:
            return GLFW_KEY_UP;
        case GLFW_KEY_KP_2:
            return GLFW_KEY_DOWN;
        case GLFW_KEY_KP_6:
            return GLFW_KEY_RIGHT;
        case GLFW_KEY_KP_4:
            return GLFW_KEY_LEFT;
        case GLFW_KEY_KP_7:
            return GLFW_KEY_HOME;
        case GLFW_KEY_KP_1:
            return GLFW_KEY_END;
        case GLFW_KEY_KP_9:
            return GLFW_KEY_PAGE_UP;
        case GLFW_KEY_KP_3:
            return GLFW_KEY_PAGE_DOWN;
        case GLFW_KEY_KP_0:
            return GLFW_KEY_INSERT;
        case GLFW_KEY_KP_DECIMAL:
            return GLFW_KEY_DELETE;
        default:
            return 0;
    }
}

// The application keypad's codes of the keys that do not depend on Num Lock.
char keypad_app_letter(int key) {
    switch (key) {
        case GLFW_KEY_KP_ENTER:
            return 'M';
        case GLFW_KEY_KP_MULTIPLY:
            return 'j';
        case GLFW_KEY_KP_ADD:
            return 'k';
        case GLFW_KEY_KP_SUBTRACT:
            return 'm';
        case GLFW_KEY_KP_DIVIDE:
            return 'o';
        case GLFW_KEY_KP_EQUAL:
            return 'X';
        default:
            return 0;
    }
}

bool is_keypad(int key) {
    return key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL;
}

}  // namespace

std::string key_sequence(int key, int mods, KeyModes modes) {
    if (is_keypad(key)) {
        if (modes.app_keypad) {
            if (const char c = keypad_app_letter(key)) return std::string("\x1bO") + c;
            // With Num Lock on, the digits and the point send the application keypad's
            // codes (the terminfo entry's ka1, kb2, kc3 and the rest).
            if (mods & ModNumLock) {
                if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
                    return std::string("\x1bO") + char('p' + (key - GLFW_KEY_KP_0));
                if (key == GLFW_KEY_KP_DECIMAL) return "\x1bOn";
            }
        }
        if (!(mods & ModNumLock)) {
            if (const int nav = keypad_navigation(key)) return key_sequence(nav, 0, modes);
            if (key == GLFW_KEY_KP_5) return modes.app_cursor ? "\x1bOE" : "\x1b[E";
        }
        return key == GLFW_KEY_KP_ENTER ? "\r" : "";
    }
    const char* csi = modes.app_cursor ? "\x1bO" : "\x1b[";
    switch (key) {
        case GLFW_KEY_UP:
            return std::string(csi) + 'A';
        case GLFW_KEY_DOWN:
            return std::string(csi) + 'B';
        case GLFW_KEY_RIGHT:
            return std::string(csi) + 'C';
        case GLFW_KEY_LEFT:
            return std::string(csi) + 'D';
        case GLFW_KEY_HOME:
            return std::string(csi) + 'H';
        case GLFW_KEY_END:
            return std::string(csi) + 'F';
        case GLFW_KEY_INSERT:
            return "\x1b[2~";
        case GLFW_KEY_DELETE:
            return "\x1b[3~";
        case GLFW_KEY_PAGE_UP:
            return "\x1b[5~";
        case GLFW_KEY_PAGE_DOWN:
            return "\x1b[6~";
        case GLFW_KEY_ESCAPE:
            return "\x1b";
        case GLFW_KEY_TAB:
            return "\t";
        case GLFW_KEY_BACKSPACE:
            return "\x7f";
        case GLFW_KEY_ENTER:
            return "\r";
        case GLFW_KEY_F1:
            return "\x1bOP";
        case GLFW_KEY_F2:
            return "\x1bOQ";
        case GLFW_KEY_F3:
            return "\x1bOR";
        case GLFW_KEY_F4:
            return "\x1bOS";
        case GLFW_KEY_F5:
            return "\x1b[15~";
        case GLFW_KEY_F6:
            return "\x1b[17~";
        case GLFW_KEY_F7:
            return "\x1b[18~";
        case GLFW_KEY_F8:
            return "\x1b[19~";
        case GLFW_KEY_F9:
            return "\x1b[20~";
        case GLFW_KEY_F10:
            return "\x1b[21~";
        case GLFW_KEY_F11:
            return "\x1b[23~";
        case GLFW_KEY_F12:
            return "\x1b[24~";
        default:
            return {};
    }
}

std::string encode_key_press(int key, int mods, KeyModes modes) {
    const bool ctrl = mods & ModCtrl;
    const bool alt = mods & ModAlt;
    const bool shift = mods & ModShift;
    if (ctrl && !alt) {
        if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return std::string(1, char(key - 'A' + 1));
        if (key == GLFW_KEY_LEFT_BRACKET) return "\x1b";
        if (key == GLFW_KEY_BACKSLASH) return "\x1c";
        if (key == GLFW_KEY_RIGHT_BRACKET) return "\x1d";
        // Ctrl+Space and Ctrl+@ (set-mark), Ctrl+/ and Ctrl+_ (undo), Ctrl+^.
        if (key == GLFW_KEY_SPACE || key == GLFW_KEY_2) return std::string(1, '\0');
        if (key == GLFW_KEY_SLASH || (key == GLFW_KEY_MINUS && shift)) return "\x1f";
        if (key == GLFW_KEY_6) return "\x1e";
        return key_sequence(key, mods, modes);
    }
    std::string seq = key_sequence(key, mods, modes);
    if (!alt) return seq;
    if (seq.empty() && !ctrl) {
        const char c = printable_char(key, mods & ModShift);
        if (c != 0) seq.assign(1, c);
    }
    if (seq.empty()) return seq;
    return kEsc + seq;
}

std::vector<TermEvent> translate_events(const std::vector<InputEvent>& events,
                                        const char* (*clipboard)()) {
    std::vector<TermEvent> out;
    for (const InputEvent& e : events) {
        if (e.kind == InputKind::Char) {
            TermEvent t;
            t.kind = TermEvent::Text;
            append_utf8(t.text, e.codepoint);
            out.push_back(std::move(t));
            continue;
        }
        const bool ctrl = e.mods & ModCtrl;
        const bool shift = e.mods & ModShift;
        if (is_press(e)) {
            if ((ctrl && e.key == GLFW_KEY_X) || (shift && e.key == GLFW_KEY_DELETE)) {
                out.push_back(make_event(TermEvent::Cut, e));
                continue;
            }
            if ((ctrl && e.key == GLFW_KEY_C) || (ctrl && e.key == GLFW_KEY_INSERT)) {
                TermEvent t = make_event(TermEvent::Copy, e);
                t.insert_held = e.key == GLFW_KEY_INSERT;
                out.push_back(std::move(t));
                continue;
            }
            if ((ctrl && e.key == GLFW_KEY_V) || (shift && e.key == GLFW_KEY_INSERT)) {
                const char* text = clipboard ? clipboard() : nullptr;
                if (text != nullptr) {
                    TermEvent t = make_event(TermEvent::Paste, e);
                    std::string_view s(text);
                    for (std::size_t i = 0; i < s.size(); ++i) {
                        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
                        t.text.push_back(s[i]);
                    }
                    if (!t.text.empty()) out.push_back(std::move(t));
                }
                continue;
            }
        }
        TermEvent t = make_event(TermEvent::Key, e);
        t.press = is_press(e);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::uint8_t> encode_events(const std::vector<TermEvent>& events, bool bracketed,
                                        KeyModes modes) {
    std::vector<std::uint8_t> out;
    auto add = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    bool swallow_text = false;
    for (const TermEvent& e : events) {
        if (swallow_text && e.kind == TermEvent::Text) {
            swallow_text = false;
            continue;
        }
        swallow_text = false;
        switch (e.kind) {
            case TermEvent::Copy:
                if (!e.insert_held) out.push_back(0x03);
                break;
            case TermEvent::Cut:
                if (e.mods & ModCtrl) {
                    out.push_back(0x18);
                } else {
                    add("\x1b[3~");
                }
                break;
            case TermEvent::Paste: {
                const auto bytes = prepare_paste(e.text, bracketed);
                out.insert(out.end(), bytes.begin(), bytes.end());
                break;
            }
            case TermEvent::Text:
                add(e.text);
                break;
            case TermEvent::Key:
                if (e.press) {
                    const std::string seq = encode_key_press(e.key, e.mods, modes);
                    add(seq);
                    // A keypad key that sent a sequence of its own (the application keypad,
                    // the keys under the digits) does not also type its character.
                    swallow_text = is_keypad(e.key) && !seq.empty() && seq != "\r";
                }
                break;
        }
    }
    return out;
}

std::vector<std::uint8_t> prepare_paste(std::string_view text, bool bracketed) {
    std::string s;
    s.reserve(text.size() + 12);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            s.push_back('\r');
            ++i;
        } else if (c == '\n') {
            s.push_back('\r');
        } else {
            s.push_back(c);
        }
    }
    if (bracketed) {
        // Removing one end marker can join the text around it into another
        // ("\x1b[20" + marker + "1~"), so a marker is dropped as soon as the cleaned text ends
        // with one: none is left, and no pasted text can end the paste early and have the rest
        // run as typed commands. One pass, whatever the nesting.
        static constexpr std::string_view kEnd = "\x1b[201~";
        std::string cleaned;
        cleaned.reserve(s.size());
        for (const char c : s) {
            cleaned.push_back(c);
            if (cleaned.ends_with(kEnd)) cleaned.resize(cleaned.size() - kEnd.size());
        }
        s = std::move(cleaned);
        s = "\x1b[200~" + s + std::string(kEnd);
    }
    return {s.begin(), s.end()};
}

bool take_shortcut(std::vector<InputEvent>& events, int key, int mods, int refused) {
    const int need = mods & (ModShift | ModAlt);
    const bool want_ctrl = mods & ModCtrl;
    bool taken = false;
    std::erase_if(events, [&](const InputEvent& e) {
        const bool match = is_press(e) && e.key == key && (e.mods & need) == need &&
                           bool(e.mods & ModCtrl) == want_ctrl && (e.mods & refused) == 0;
        taken = taken || match;
        return match;
    });
    return taken;
}

}  // namespace tav
