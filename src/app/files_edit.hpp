#pragma once
// Editing a remote file in a local editor from the Files panel: which editor a double-click
// starts (the "editor" key of settings.json), and starting an edit, which makes a private
// copy folder and queues the worker's download-watch-upload for it. The editor programs
// themselves are started by open_in_editor (sftp/panel.hpp). UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sftp/panel.hpp"

namespace tav {

// Files up to this size may be edited; bigger ones are for downloading.
inline constexpr std::uint64_t max_edit_size = 20ull * 1024 * 1024;

// The "editor" text of a settings.json text; none when the text is no JSON object or its
// "editor" is missing or no text.
std::optional<std::string> editor_in_settings(std::string_view text);

// The editor a double-click starts: the text editor (true) when settings.json says "plain",
// or when VS Code is not installed; VS Code otherwise.
bool preferred_editor();

// Writes "editor" ("vscode" or "plain") into settings.json, keeping its other keys. A file that
// is not a JSON object is replaced by one; failures are ignored.
void remember_editor(std::string_view value);

// Opens the remote file for editing. A row of the same file that has not stopped is reused:
// its editor becomes `use_notepad`, and unless it is still downloading the editor starts again
// on its copy. Otherwise a file over max_edit_size is refused in the panel's error line, and
// a new row and its Edit request are made, the copy in a new folder of its own inside the
// private temporary folder, named after the remote file made safe.
void open_for_edit(SftpPanel& panel, const RemoteEntry& entry, bool use_notepad);

}  // namespace tav
