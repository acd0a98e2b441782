#include "sftp/stream.hpp"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "base/text.hpp"
#include "ssh/async.hpp"
#include "ssh/connection.hpp"

namespace tav {

namespace {

class ChannelStream final : public ByteStream {
  public:
    explicit ChannelStream(std::shared_ptr<SshChannel> channel) : channel_(std::move(channel)) {}
    ~ChannelStream() override { close(); }
    const asio::any_io_executor& executor() const override {
        return channel_->connection()->strand();
    }
    asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out) override {
        return channel_->read_some(out);
    }
    asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) override {
        return channel_->write_all(data);
    }
    void close() override {
        if (closed_) return;
        closed_ = true;
        channel_->close();
        // The reader may be waiting for activity: let it see the close at once.
        channel_->connection()->notify_activity();
    }

  private:
    std::shared_ptr<SshChannel> channel_;
    bool closed_ = false;
};

class PipeStream final : public ByteStream {
  public:
    PipeStream(asio::any_io_executor strand, int in_fd, int out_fd)
        : strand_(strand), in_(strand, in_fd), out_(strand, out_fd) {}
    const asio::any_io_executor& executor() const override { return strand_; }
    asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out) override {
        if (!in_.is_open()) co_return std::size_t{0};
        auto [ec, n] =
            co_await in_.async_read_some(asio::buffer(out.data(), out.size()), use_tuple);
        if (ec == asio::error::eof) co_return std::size_t{0};
        if (ec) co_return fail(ec.message());
        co_return n;
    }
    asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) override {
        if (!out_.is_open()) co_return fail(tr("The stream is closed", "Aliran sudah ditutup"));
        auto [ec, n] =
            co_await asio::async_write(out_, asio::buffer(data.data(), data.size()), use_tuple);
        (void)n;
        if (ec) co_return fail(ec.message());
        co_return Result<void>{};
    }
    void close() override {
        std::error_code ec;
        in_.close(ec);
        out_.close(ec);
    }

  private:
    asio::any_io_executor strand_;
    asio::posix::stream_descriptor in_;
    asio::posix::stream_descriptor out_;
};

}  // namespace

std::unique_ptr<ByteStream> make_channel_stream(std::shared_ptr<SshChannel> channel) {
    return std::make_unique<ChannelStream>(std::move(channel));
}

std::unique_ptr<ByteStream> make_pipe_stream(asio::any_io_executor strand, int in_fd, int out_fd) {
    return std::make_unique<PipeStream>(strand, in_fd, out_fd);
}

}  // namespace tav
