#pragma once
// Requests of the Files panel to its SFTP worker, the worker's results, and listing entries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tav {

struct RemoteEntry {
    std::optional<std::int64_t> modified;
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_link = false;
};

namespace sftp_req {
struct List {
    std::string path;
};
struct Download {
    std::uint64_t id;
    std::string remote;
    std::string local;
};
struct Upload {
    std::uint64_t id;
    std::string local;
    std::string remote_dir;
};
struct MakeDir {
    std::string path;
};
struct Delete {
    std::string path;
    bool is_dir;
};
struct Rename {
    std::string from;
    std::string to;
};
struct Edit {
    std::uint64_t id;
    std::string remote;
    std::string local;
};
struct StopEdit {
    std::uint64_t id;
};
}  // namespace sftp_req

using SftpRequest =
    std::variant<sftp_req::List, sftp_req::Download, sftp_req::Upload, sftp_req::MakeDir,
                 sftp_req::Delete, sftp_req::Rename, sftp_req::Edit, sftp_req::StopEdit>;

namespace sftp_ev {
struct Ready {
    std::string home;
};
struct Unavailable {
    std::string reason;
};
struct Listing {
    std::string path;
    std::vector<RemoteEntry> entries;
    std::size_t skipped = 0;  // entries whose names held "/" or NUL, left out
};
struct ListFailed {
    std::string path;
    std::string error;
};
struct Progress {
    std::uint64_t id;
    std::uint64_t done;
    std::uint64_t total;
};
struct TransferDone {
    std::uint64_t id;
    std::optional<std::string> error;
};
struct OpDone {
    std::string folder;
    std::string text;
};
struct OpFailed {
    std::string text;
};
struct EditOpened {
    std::uint64_t id;
};
struct EditUploaded {
    std::uint64_t id;
    std::optional<std::string> error;
};
struct EditFailed {
    std::uint64_t id;
    std::string error;
};
}  // namespace sftp_ev

using SftpEvent =
    std::variant<sftp_ev::Ready, sftp_ev::Unavailable, sftp_ev::Listing, sftp_ev::ListFailed,
                 sftp_ev::Progress, sftp_ev::TransferDone, sftp_ev::OpDone, sftp_ev::OpFailed,
                 sftp_ev::EditOpened, sftp_ev::EditUploaded, sftp_ev::EditFailed>;

// The parent of a "/"-separated remote path: trailing "/" ignored, cut at the last "/";
// "/" when nothing or only a leading "/" is left.
inline std::string parent_path(std::string_view p) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(p.substr(0, slash));
}

}  // namespace tav
