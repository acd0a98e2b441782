#pragma once
// The Files tab of the side panel: the remote folder of the active SSH tab, its toolbar, path
// box, file list with its context menu, the name dialog and the delete confirmation, the
// uploads and downloads they start, and the requests they queue, handed to the tab's
// connection at the end of every frame. UI thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/repaint.hpp"
#include "sftp/panel.hpp"
#include "ssh/link.hpp"

namespace tav {

class App;

// Draws the Files panel of the active SSH tab into the rest of the side panel, uploads the
// files dropped on the window this frame into the folder shown, and sends the panel's queued
// requests.
void files_panel(App& app, const GuiHandle& gui);

// Sends the queued requests through the link in order and empties the queue; without a link
// (the connection ended) they are dropped.
void flush_requests(SftpPanel& panel, const std::optional<SshLink>& link);

// Asks for the listing of a folder, shown once it arrives.
void navigate_to(SftpPanel& panel, std::string folder);

// A remote folder and a name in it: nothing between them when the folder ends with "/".
std::string join_remote(std::string_view folder, std::string_view name);

// One upload row and its request: the local file into the folder shown.
void queue_upload(SftpPanel& panel, const std::string& local);
// Asks where to save the remote file (the save dialog), then one download row and its request.
void save_from_server(SftpPanel& panel, const RemoteEntry& entry);
// Where the save dialog starts when no local folder was used yet: ~/Downloads when it is a
// folder, else the home folder; none without a home.
std::optional<std::filesystem::path> default_download_folder();

// The widgets of a ready panel, in the order the panel draws them.
void files_toolbar(SftpPanel& panel);
void path_box(SftpPanel& panel);
// The name dialog; its request is returned rather than queued, so that the panel can queue
// it after the delete confirmation's.
std::optional<SftpRequest> name_dialog(SftpPanel& panel);
void delete_confirm(SftpPanel& panel);
void file_list(SftpPanel& panel, const GuiHandle& gui);
void entry_row(SftpPanel& panel, const RemoteEntry& entry, bool is_parent);
void file_context_menu(SftpPanel& panel, const RemoteEntry& entry);

// The texts of a row's tooltip and of the delete question.
std::string entry_tooltip(const RemoteEntry& entry);
std::string delete_question(const RemoteEntry& entry);
// The modification time as local "%Y-%m-%d %H:%M", "—" when absent or not representable.
std::string modified_text(std::optional<std::int64_t> modified);

// The rule the name dialog applies before queueing: an error text when the name the field
// produced cannot be the one the user meant (the field turned a character above U+FFFF into
// U+FFFD, which `before` did not hold as often), none when it may be used.
std::optional<std::string> lossy_name_error(std::string_view before, std::string_view after);

}  // namespace tav
