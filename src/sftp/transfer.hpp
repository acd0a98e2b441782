#pragma once
// Downloads and uploads of one file each, with Progress at most every 150 ms and one final
// Progress; the task bodies send TransferDone. Reads or writes of one file are pipelined
// within the client's window while the file's bytes stay in order; the local side runs on the
// blocking pool.
//
// A download goes to a temporary file beside the chosen name and replaces it only once
// complete, so a failure never leaves a partial file there nor touches the user's old file.
// An upload over an existing regular file (one link, owned as a new file would be) goes to a
// temporary name beside it and is renamed over it when complete, keeping its permissions, where
// the server offers posix-rename@openssh.com; otherwise it writes in place. New files get the
// permission bits of their source (& 0777).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "sftp/session.hpp"
#include "ssh/link.hpp"

namespace tav {

inline constexpr std::size_t kCopyBuffer = 256u << 10;

asio::awaitable<Result<void>> download_file(std::shared_ptr<SftpSession> session,
                                            std::string remote, std::filesystem::path local,
                                            EventSink sink, std::uint64_t id);
asio::awaitable<Result<void>> upload_file(std::shared_ptr<SftpSession> session,
                                          std::filesystem::path local, std::string remote,
                                          EventSink sink, std::uint64_t id);

asio::awaitable<void> download_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                    std::uint64_t id, std::string remote, std::string local);
asio::awaitable<void> upload_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                  std::uint64_t id, std::string local, std::string remote_dir);

// "dir/name", or "dirname" when dir ends with "/".
std::string join_remote(const std::string& dir, const std::string& name);

}  // namespace tav
