#pragma once
// What the Files worker and its transfer and edit tasks share of one connection: the SFTP
// client, the pool for local file work, and a way to open a second SFTP session on the same
// connection (used to clean up after the first one ended). Shared by reference count; the
// client lives until the last task lets go of it. Used on the connection's strand.

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "sftp/client.hpp"

namespace tav {

struct SftpSession {
    std::shared_ptr<SftpClient> client;
    asio::any_io_executor blocking;
    std::function<asio::awaitable<Result<std::shared_ptr<SftpClient>>>()> reopen;  // may be empty
};

}  // namespace tav
