#pragma once
// The Files worker of one connection: reports the home folder, then serves the panel's
// requests one at a time (listings, new folders, deletes, renames) and starts a task for every
// download, upload and edited file. Transfers run on by themselves and outlive the worker;
// edit watchers belong to the worker and end with it. Runs on the connection's strand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "sftp/session.hpp"
#include "sftp/types.hpp"
#include "ssh/link.hpp"
#include "ssh/session_task.hpp"

namespace tav {

// Ends when the request channel is closed and empty.
asio::awaitable<void> sftp_worker(std::shared_ptr<SftpSession> session,
                                  Receiver<SftpRequest> requests, EventSink sink);

// Folders first, then names by their full Unicode lower case, byte by byte.
bool compare_entries(const RemoteEntry& a, const RemoteEntry& b);

// OpDone ("{action}: {name}", folder = parent of path) or OpFailed ("{name}: {error:#}").
void report_sftp_result(const EventSink& sink, const std::string& path,
                        const std::optional<Error>& error, const std::string& action);

// Lists one folder as the panel wants it: Listing or ListFailed.
asio::awaitable<SftpEvent> list_folder(SftpClient& client, std::string path);

// The session task's Files client: starts SFTP on the channel (version exchange and limits)
// and, once that worked, the worker with the request receiver. Local file work goes to
// `blocking`.
SftpLauncher sftp_launcher(asio::any_io_executor blocking);

}  // namespace tav
