#pragma once
// An SFTP version 3 client over a byte stream, as OpenSSH's sftp-server speaks it.
//
// Everything runs on the stream's strand and nothing blocks it: each request is tagged with an
// id and written by one writer task; one reader task keeps reading the stream (so a channel's
// window reopens as data is taken) and hands each answer to the request with its id, in
// whatever order the server answers. Any number of coroutines on the strand may have requests
// outstanding at once. When the stream ends, or the server sends something that is not a valid
// packet, the session ends and every waiting request fails at once with the reason.
//
//     auto client = co_await SftpClient::start(make_channel_stream(channel));
//     if (!client) ...;
//     auto home = co_await (*client)->realpath(".");
//
// Errors carry the status text and, below it, the server's own message when it says more.
// Reads and writes of one file are pipelined by SftpFileReader and SftpFileWriter.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "sftp/stream.hpp"
#include "sftp/wire.hpp"

namespace tav {

// What the server offered in its version answer.
struct SftpServerInfo {
    std::uint32_t version = 0;
    bool posix_rename = false;  // posix-rename@openssh.com
    bool fsync = false;         // fsync@openssh.com
    bool limits = false;        // limits@openssh.com
    // From limits@openssh.com (0: not told).
    std::uint64_t max_packet = 0;
    std::uint64_t max_read = 0;
    std::uint64_t max_write = 0;
    std::uint64_t max_handles = 0;
};

// One item of a folder read.
struct SftpDirItem {
    std::string name;
    std::string longname;
    SftpAttrs attrs;
};

struct SftpDirListing {
    std::vector<SftpDirItem> items;  // in the server's order, "." and ".." included
    std::size_t skipped = 0;         // names holding "/" or NUL, left out
};

// Largest packet we accept from a server; anything longer ends the session.
inline constexpr std::size_t kSftpMaxIncoming = 1u << 20;
// Read and write size without limits@openssh.com.
inline constexpr std::size_t kSftpDefaultChunk = 32u << 10;

namespace sftp_detail {
class Core;
}

// An open file or folder handle. Dropping it without close() closes it on the server without
// waiting for the answer. Use and drop on the client's strand.
class SftpHandle {
  public:
    SftpHandle() = default;
    SftpHandle(std::shared_ptr<sftp_detail::Core> core, std::string handle)
        : core_(std::move(core)), handle_(std::move(handle)) {}
    SftpHandle(SftpHandle&& o) noexcept
        : core_(std::move(o.core_)), handle_(std::move(o.handle_)) {}
    SftpHandle& operator=(SftpHandle&& o) noexcept;
    ~SftpHandle();

    bool valid() const { return core_ != nullptr; }
    const std::string& raw() const { return handle_; }
    // Lets go of the handle without closing it.
    std::string release();

  private:
    std::shared_ptr<sftp_detail::Core> core_;
    std::string handle_;
};

class SftpClient {
  public:
    // Sends INIT, reads VERSION and, when offered, asks for the server's limits. The caller
    // bounds the time this may take.
    static asio::awaitable<Result<std::shared_ptr<SftpClient>>> start(
        std::unique_ptr<ByteStream> stream);
    // Ends the session (closes the stream); waiting requests fail.
    ~SftpClient();
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;

    const SftpServerInfo& server() const;
    const asio::any_io_executor& executor() const;
    // Bytes per read and write request within the server's limits.
    std::size_t read_chunk() const;
    std::size_t write_chunk() const;
    // False once the session ended; reason() says why.
    bool alive() const;
    std::optional<Error> reason() const;
    // Ends the session with the given reason.
    void close(std::string reason);

    asio::awaitable<Result<std::string>> realpath(std::string path);
    asio::awaitable<Result<SftpAttrs>> stat(std::string path);   // links followed
    asio::awaitable<Result<SftpAttrs>> lstat(std::string path);  // the link itself
    asio::awaitable<Result<SftpAttrs>> fstat(const SftpHandle& handle);
    asio::awaitable<Result<void>> setstat(std::string path, SftpAttrs attrs);
    asio::awaitable<Result<void>> fsetstat(const SftpHandle& handle, SftpAttrs attrs);

    asio::awaitable<Result<SftpHandle>> opendir(std::string path);
    // One batch of items; none at the end of the folder. Names with "/" or NUL are counted
    // in `skipped` and left out.
    asio::awaitable<Result<std::optional<std::vector<SftpDirItem>>>> readdir(
        const SftpHandle& handle, std::size_t& skipped);
    // opendir, readdir to the end, close.
    asio::awaitable<Result<SftpDirListing>> list_dir(std::string path);

    asio::awaitable<Result<SftpHandle>> open(std::string path, std::uint32_t flags,
                                             SftpAttrs attrs = {});
    asio::awaitable<Result<void>> close(SftpHandle handle);
    // Up to `out.size()` bytes (at most read_chunk() are asked for); 0 at the end of the file.
    asio::awaitable<Result<std::size_t>> read(const SftpHandle& handle, std::uint64_t offset,
                                              std::span<std::uint8_t> out);
    // Writes all of `data`, split into requests within the server's limits.
    asio::awaitable<Result<void>> write(const SftpHandle& handle, std::uint64_t offset,
                                        std::span<const std::uint8_t> data);
    // fsync@openssh.com; fails when the server does not offer it.
    asio::awaitable<Result<void>> fsync(const SftpHandle& handle);

    asio::awaitable<Result<void>> mkdir(std::string path, SftpAttrs attrs = {});
    asio::awaitable<Result<void>> rmdir(std::string path);
    asio::awaitable<Result<void>> remove(std::string path);
    // The plain rename: servers refuse to replace an existing target.
    asio::awaitable<Result<void>> rename(std::string from, std::string to);
    // posix-rename@openssh.com (replaces the target); fails when it is not offered.
    asio::awaitable<Result<void>> posix_rename(std::string from, std::string to);

    const std::shared_ptr<sftp_detail::Core>& core() const { return core_; }

  private:
    explicit SftpClient(std::shared_ptr<sftp_detail::Core> core) : core_(std::move(core)) {}
    std::shared_ptr<sftp_detail::Core> core_;
};

// Reads one open file from an offset to its end with a window of read requests in flight;
// the data comes out in offset order. Short answers are asked again for the rest.
class SftpFileReader {
  public:
    SftpFileReader(std::shared_ptr<SftpClient> client, const SftpHandle& handle,
                   std::uint64_t offset = 0, std::size_t window_bytes = 0);
    ~SftpFileReader();
    SftpFileReader(const SftpFileReader&) = delete;
    SftpFileReader& operator=(const SftpFileReader&) = delete;

    // The next bytes of the file; an empty span at its end. Valid until the next call.
    asio::awaitable<Result<std::span<const std::uint8_t>>> next();
    std::uint64_t offset() const { return delivered_; }

  private:
    struct InFlight;
    void fill();
    std::shared_ptr<SftpClient> client_;
    std::string handle_;
    std::size_t chunk_;
    std::size_t window_;
    std::uint64_t next_offset_;
    std::uint64_t delivered_;
    bool eof_ = false;
    std::deque<std::unique_ptr<InFlight>> in_flight_;
    std::vector<std::uint8_t> current_;
};

// Writes one open file from an offset on, in order, with a window of write requests in
// flight. write() returns once its bytes are queued (it waits only while the window is full);
// finish() waits for every answer. The first refused write fails every later call.
class SftpFileWriter {
  public:
    SftpFileWriter(std::shared_ptr<SftpClient> client, const SftpHandle& handle,
                   std::uint64_t offset = 0, std::size_t window_bytes = 0);
    ~SftpFileWriter();
    SftpFileWriter(const SftpFileWriter&) = delete;
    SftpFileWriter& operator=(const SftpFileWriter&) = delete;

    asio::awaitable<Result<void>> write(std::span<const std::uint8_t> data);
    asio::awaitable<Result<void>> finish();
    // Bytes the server has confirmed.
    std::uint64_t confirmed() const { return confirmed_; }

  private:
    struct InFlight;
    asio::awaitable<Result<void>> settle_oldest();
    std::shared_ptr<SftpClient> client_;
    std::string handle_;
    std::size_t chunk_;
    std::size_t window_;
    std::uint64_t next_offset_;
    std::uint64_t confirmed_;
    std::optional<Error> failed_;
    std::deque<std::unique_ptr<InFlight>> in_flight_;
};

// The text of a status code ("no such file or folder").
std::string sftp_status_text(std::uint32_t code);

}  // namespace tav
