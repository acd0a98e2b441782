#pragma once
// The Files-panel state of one tab. Only its initial form and what the frame writes exist so
// far; the panel and its worker fill in the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.hpp"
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

namespace transfer_result {
struct Running {};
struct Finished {};
struct Failed {
    std::string error;
};
}  // namespace transfer_result

using TransferResult =
    std::variant<transfer_result::Running, transfer_result::Finished, transfer_result::Failed>;

struct Transfer {
    std::uint64_t id = 0;
    std::string remote_dir;  // the target folder of an upload
    TransferResult result;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool is_upload = false;
};

namespace edit_status {
struct Downloading {};
struct Open {};
struct Uploaded {
    std::string time;  // local "%H:%M:%S"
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
    std::uint64_t id = 0;
    EditStatus status;
    std::string remote_path;
    std::string local_path;
    bool use_notepad = false;  // the plain text editor instead of VS Code
};

struct SftpPanel {
    SftpStatus status;  // Opening
    std::string current_path;
    std::string path_box;
    std::vector<RemoteEntry> entries;
    std::vector<Transfer> transfers;
    std::vector<SftpRequest> queue;  // requests not sent yet
    std::vector<EditEntry> edits;
    std::optional<std::string> selected;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    std::optional<std::string> last_local_dir;
    std::uint64_t next_id = 0;
    bool loading = false;

    bool ready() const { return std::holds_alternative<sftp_status::Ready>(status); }
};

// The connection is gone: the panel becomes unavailable with the reason, and edited files are
// no longer uploaded.
inline void mark_sftp_closed(SftpPanel& panel, const std::string& reason) {
    panel.status = sftp_status::Unavailable{reason};
    for (auto& e : panel.edits) {
        if (!std::holds_alternative<edit_status::Stopped>(e.status)) {
            e.status = edit_status::Stopped{tr("connection closed — saves are no longer uploaded",
                                               "koneksi tertutup — simpanan tidak diunggah lagi")};
        }
    }
}

}  // namespace tav
