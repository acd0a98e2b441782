#pragma once
// Keyboard and clipboard input of the terminal: the bytes an xterm-type terminal expects for
// keys, the toolkit-level copy/cut/paste commands derived from key presses, and pasted text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/input.hpp"

namespace tav {

// Num Lock, reported with the other modifiers (GLFW_MOD_NUM_LOCK).
inline constexpr int ModNumLock = 0x20;

// The key modes the program on the other end switched on.
struct KeyModes {
    bool app_cursor = false;  // DECCKM: arrows, Home and End send ESC O x
    bool app_keypad = false;  // DECKPAM: the keypad sends ESC O x
};

// The bytes of a key of the key table (arrows, Home, End, Insert, Delete, Page Up/Down,
// Escape, Tab, Backspace, Enter, F1..F12) and of the keypad; empty for every other key. In
// application cursor mode the arrows, Home and End send ESC O and their letter, as xterm does
// (the TERM we announce says so). Keypad keys with Num Lock off are the keys printed under the
// digits; with Num Lock on they type their characters (text events). In application keypad
// mode the operators and Enter, and with Num Lock on the digits and the point, send their
// ESC O codes instead.
std::string key_sequence(int key, int mods = 0, KeyModes modes = {});

// The bytes one key press (or auto-repeat) sends: with Ctrl and not Alt the control table
// (A..Z, [ \ ], Space and @ for NUL, / and _ for 0x1F, ^ for 0x1E); otherwise the key table,
// with ESC first when Alt is held. Alt with a printable key sends ESC and its character, since
// no text event comes while Alt is held. Shift is never encoded.
std::string encode_key_press(int key, int mods, KeyModes modes = {});

// One input event as the terminal sees it after the toolkit's command translation.
struct TermEvent {
    enum Kind : std::uint8_t { Copy, Cut, Paste, Text, Key } kind = Key;
    int key = 0;
    int mods = 0;
    bool press = false;        // Key: a press or auto-repeat, not a release
    bool insert_held = false;  // Copy: it came from Ctrl+Insert
    std::string text;          // Paste, Text (UTF-8)
};

// Translates the frame's remaining events: Ctrl+X and Shift+Delete become Cut, Ctrl+C and
// Ctrl+Insert Copy, Ctrl+V and Shift+Insert Paste with the clipboard's text (CR LF turned
// into LF; no event when the clipboard holds no text), characters Text, other keys Key.
std::vector<TermEvent> translate_events(const std::vector<InputEvent>& events,
                                        const char* (*clipboard)());

// The bytes for the events, in order (copy 0x03 unless from Ctrl+Insert, cut 0x18 with Ctrl
// else ESC [ 3 ~, paste through prepare_paste, text as typed, key presses encoded).
// A keypad key that sent bytes of its own swallows the text event it produced.
std::vector<std::uint8_t> encode_events(const std::vector<TermEvent>& events, bool bracketed,
                                        KeyModes modes = {});

// The bytes for a pasted text: CR LF and lone LF become CR; in bracketed-paste mode every end
// marker inside the text is removed and the text is framed by the start and end markers.
std::vector<std::uint8_t> prepare_paste(std::string_view text, bool bracketed);

// Takes every press (or repeat) of key matching the shortcut out of the frame's events: all of
// the shortcut's Shift and Alt must be held, Ctrl exactly when the shortcut has it; further
// Shift or Alt do not prevent the match, unless they are among refused. True when one was
// taken.
bool take_shortcut(std::vector<InputEvent>& events, int key, int mods, int refused = 0);

}  // namespace tav
