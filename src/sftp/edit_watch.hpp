#pragma once
// Watching the local working copy of an edited remote file: download it once, say so, then
// poll its stamp every 0.7 s and upload it after each save once the stamp held still for
// 0.4 s. When the watcher ends, whatever the cause, the copy's own folder is removed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "sftp/session.hpp"
#include "ssh/link.hpp"

namespace tav {

// When a local file last changed and how long it is: on Linux its modification time
// (st_mtim, in nanoseconds) and size.
struct FileStamp {
    std::int64_t modified_ns = 0;
    std::uint64_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a local file, links followed; none when its metadata cannot be read.
std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);
// The same on the blocking pool.
asio::awaitable<std::optional<FileStamp>> local_file_stamp(asio::any_io_executor pool,
                                                           std::filesystem::path path);

// Removes the folder of an edit's working copy when dropped: only a real folder (never a
// link) that lies directly inside the private temporary folder or its "edit" folder; errors
// are ignored.
class EditFolderGuard {
  public:
    explicit EditFolderGuard(const std::filesystem::path& local);
    ~EditFolderGuard();
    EditFolderGuard(const EditFolderGuard&) = delete;
    EditFolderGuard& operator=(const EditFolderGuard&) = delete;

  private:
    std::optional<std::filesystem::path> folder_;
};

asio::awaitable<void> edit_watch_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                      std::uint64_t id, std::string remote, std::string local);

}  // namespace tav
