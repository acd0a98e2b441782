#pragma once
// The text editor: one local UTF-8 text file of at most 10 MiB, kept with its byte-order mark
// and CR LF line ends as it was found while the user edits plain LF text. UI thread only.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/text_file.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// "Text editor - name" with " *" while there are unsaved changes.
std::string editor_window_title(const EditorState& state);

// What the window asked of the host this frame.
struct EditorWindowRequests {
    bool save = false;
    bool discard = false;
};

// The window's content: toolbar, message, close question, the text.
void show_editor_window(EditorState& state, EditorWindowRequests& requests, std::string_view name);
void show_editor_toolbar(EditorState& state, EditorWindowRequests& requests, std::string_view name);
void confirm_editor_close(EditorState& state, EditorWindowRequests& requests);
// The text field; true while it has the keyboard.
bool show_editor_text(EditorState& state);

// The host's step: the window, then its save and close requests. Drops the state when the
// editor closes.
void editor_tool(std::optional<EditorState>& state);

namespace editor_metrics {
inline constexpr float path_size = 11.5f;
inline constexpr float text_size = 13.0f;
inline constexpr int min_rows = 24;
}  // namespace editor_metrics

}  // namespace tav
