#pragma once
// The Files-panel state of one tab, held by every Tab and touched on the UI thread only, and
// what the frame does to it: applying the worker's results (apply_sftp_event) and marking it
// closed when the connection ends (mark_sftp_closed). The panel's drawing comes with the
// Files panel itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "sftp/types.hpp"

namespace tav {

namespace sftp_status {
struct Opening {};
struct Ready {};
struct Unavailable {
    std::string reason;
};
}  // namespace sftp_status

using SftpStatus = std::variant<sftp_status::Opening, sftp_status::Ready, sftp_status::Unavailable>;

namespace transfer_state {
struct Running {};
struct Done {};
struct Failed {
    std::string error;
};
}  // namespace transfer_state

using TransferState =
    std::variant<transfer_state::Running, transfer_state::Done, transfer_state::Failed>;

// One upload or download started from the panel.
struct Transfer {
    std::string name;           // the file name shown in the row
    std::string remote_folder;  // an upload's target folder; empty for a download
    TransferState state;
    std::uint64_t id = 0;
    std::uint64_t done = 0;   // bytes moved so far
    std::uint64_t total = 0;  // bytes expected, 0 when unknown
    bool is_upload = false;
};

namespace edit_status {
struct Downloading {};
struct Open {};
struct Uploaded {
    std::string time;  // local "%H:%M:%S" of the upload
};
struct UploadFailed {
    std::string error;
};
struct Stopped {
    std::string reason;
};
}  // namespace edit_status

using EditStatus = std::variant<edit_status::Downloading, edit_status::Open, edit_status::Uploaded,
                                edit_status::UploadFailed, edit_status::Stopped>;

// A remote file being edited in a local editor.
struct EditEntry {
    EditStatus status;
    std::string name;             // the remote file's name
    std::string remote;           // the remote file's full path
    std::filesystem::path local;  // the local copy the editor works on
    std::uint64_t id = 0;
    bool use_notepad = false;  // the plain text editor instead of VS Code
};

// The panel's one dialog that asks for a name.
namespace name_kind {
struct NewFolder {
    std::string text;
};
struct Rename {
    RemoteEntry entry;
    std::string text;
};
}  // namespace name_kind

using NameDialog = std::variant<name_kind::NewFolder, name_kind::Rename>;

struct SftpPanel {
    SftpStatus status;       // Opening until the worker reports its home folder
    std::string path;        // the remote folder shown
    std::string path_input;  // the path box; back to `path` whenever a listing arrives or fails
    std::vector<RemoteEntry> entries;
    std::size_t skipped = 0;  // entries of the listing left out for their unusable names
    bool loading = false;     // a navigation listing is awaited
    std::optional<std::string> selected;
    std::optional<std::string> error;   // the red message line
    std::optional<std::string> notice;  // the green message line
    std::optional<RemoteEntry> pending_delete;
    std::optional<NameDialog> dialog;
    std::vector<Transfer> transfers;    // oldest first
    std::vector<EditEntry> edits;       // oldest first
    std::vector<SftpRequest> requests;  // queued for the worker, sent by the Files panel
    std::optional<std::filesystem::path> last_local_folder;
    std::uint64_t next_id = 0;  // transfers and edits share it; the first id is 1

    bool ready() const { return std::holds_alternative<sftp_status::Ready>(status); }
};

// The connection is gone: the panel becomes unavailable with the reason, every edit that has
// not stopped yet stops, since its saves can no longer be uploaded, and every transfer still
// running fails with "connection closed" (no result can reach it any more, and a failed row
// can be cleared). Finished transfers, entries and the message lines stay.
void mark_sftp_closed(SftpPanel& panel, const std::string& reason);

// Applies one result of the worker to the panel. Returns true for Ready (the caller switches
// the side panel to its Files tab when the panel's tab is the active one). Results naming an
// id that no row has are ignored.
bool apply_sftp_event(SftpPanel& panel, SftpEvent event);

// The editor's name in the panel's texts: the text editor or VS Code.
const char* editor_name(bool use_notepad);
// Starts the editor on a local file and does not wait for it: the plain text editor ($VISUAL,
// a terminal editor in "x-terminal-emulator -e"; else gedit, mousepad or xdg-open, whichever is
// found first) or VS Code ("code"). Always an argument vector, never a shell.
Result<void> open_in_editor(bool use_notepad, const std::filesystem::path& file);
// VS Code's "code" launcher on PATH; none when it is not installed.
std::optional<std::filesystem::path> find_vscode();

}  // namespace tav
