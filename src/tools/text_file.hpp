#pragma once
// The text editor's files: opening one into the editor's state and saving the state back,
// with its byte-order mark and line ends as they were found.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/tools_state.hpp"

namespace tav {

// The bytes as text, every invalid byte replaced by U+FFFD (for showing a path).
std::string valid_utf8_or_replace(std::string_view bytes);

inline constexpr std::size_t kEditorMaxBytes = 10u * 1024u * 1024u;

// The file name of the document, "untitled" / "tanpa judul" without one.
std::string editor_document_name(const EditorState& state);

// Opens a file into the editor: refused (with the reason as the message, the document kept)
// when it cannot be read, is larger than the limit or is not UTF-8. Characters the text field
// cannot hold (above U+FFFF, or a NUL byte) open the file read-only with a line saying why.
void open_text_file(EditorState& state, const std::filesystem::path& path);
// The bytes a save writes: the byte-order mark when the file had one, then the text with CR LF
// line ends when the file used them.
std::string editor_file_bytes(const EditorState& state);
// Writes the document to `path` (a temporary file beside it renamed over it; in place where
// the folder takes no new file) and records the outcome in the message.
void save_text_file(EditorState& state, const std::filesystem::path& path);

}  // namespace tav
