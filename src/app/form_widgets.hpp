#pragma once
// Small pieces shared by the side panel's menus and the floating windows: text from files
// shown safely in menus, scroll areas of limited height, the text field that keeps the
// keyboard focus and confirms with Enter, and the common form of the floating windows.
// UI thread only.

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

#include "base/secret.hpp"
#include "gui/text_widgets.hpp"

namespace tav {

// One menu entry showing a text that came from the user or a file (never parsed as a label
// or a format). The caller gives it an id scope (PushID). Disabled entries ignore clicks.
// Returns whether it was clicked; it does not close any popup.
bool text_entry(std::string_view text, bool enabled = true);

// A vertical scroll area sized for `rows` entries of the given texts' width, at most
// `max_height` high. Always pair with end_limited_list().
void begin_limited_list(const char* id, std::size_t rows, float width, float max_height);
void end_limited_list();

// Whether Enter (or the keypad's Enter) was pressed in this frame's input.
bool enter_pressed();

// Whether the toolkit's text fields can edit the text without changing it: valid UTF-8 with
// no NUL and no character above U+FFFF (their characters are 16 bits wide).
bool field_can_hold(std::string_view text);

// A single-line text field on `text`, `width` points wide (0 = the toolkit's default). A text
// the field cannot hold is shown read-only with a tooltip saying why, so it stays byte for
// byte; no NUL ever enters the text. Returns whether the text changed.
bool text_field(const char* id, std::string& text, float width, const char* hint,
                ImGuiInputTextFlags flags = 0);

// A single-line text field (as text_field) that asks for the keyboard focus whenever it does
// not have it and no pointer button is held (so a click on a button of the same window still
// completes). Of several such fields only one asks: the one whose window opened last or was
// clicked last; none takes the focus from another text field the user clicked.
// Returns true when Enter was pressed while it had the focus: the field gives the focus up on
// Enter, so that counts as leaving it with Enter.
bool focused_field(const char* id, std::string& text, float width, const char* hint,
                   ImGuiInputTextFlags flags = 0);
// The same on a secret, with its characters hidden.
bool focused_field(const char* id, Secret& secret, float width, const char* hint,
                   ImGuiInputTextFlags flags = 0);

// A text field with hidden characters that edits the secret in its own buffer (the text never
// passes through a string). Returns whether it changed.
bool secret_input(const char* id, const char* hint, Secret& secret, ImGuiInputTextFlags flags = 0);

// Wipes the toolkit's own copies of the text of the field last edited (its edit buffers and
// undo records) and ends the editing. Called when a window with a secret field closes.
void forget_edited_text();

// The form every floating window shares: a title bar with a close button, not collapsible,
// not resizable by the user, centred on the program's window (so it cannot be dragged), at
// least `min_width` wide (0 = as wide as its content). Returns whether the content is drawn;
// always pair with ImGui::End(). `open` is cleared by the close button.
bool begin_floating_window(const char* name, bool* open, float min_width = 0.0f);

}  // namespace tav
