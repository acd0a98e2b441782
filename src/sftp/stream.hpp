#pragma once
// The byte stream an SFTP client runs over: the "sftp" subsystem channel of a connection in
// the program, or the standard input and output of a local sftp-server. Every call happens on
// the stream's strand; the client has at most one read and one write outstanding at a time.

#include <cstdint>
#include <memory>
#include <span>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "base/error.hpp"

namespace tav {

class SshChannel;

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // The strand every call (and the client on top) runs on.
    virtual const asio::any_io_executor& executor() const = 0;
    // Up to out.size() bytes; 0 once the other side ended the stream.
    virtual asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out) = 0;
    // Every byte, in order.
    virtual asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) = 0;
    // Ends the stream; a read or write waiting on it finishes soon after.
    virtual void close() = 0;
};

// Over a connection's channel (opened in stream mode, subsystem already requested).
std::unique_ptr<ByteStream> make_channel_stream(std::shared_ptr<SshChannel> channel);

// Over two pipe ends (read from `in_fd`, write to `out_fd`); takes ownership of both.
std::unique_ptr<ByteStream> make_pipe_stream(asio::any_io_executor strand, int in_fd, int out_fd);

}  // namespace tav
