// fuzz-link: tav_sftp
// The SFTP client reading a server's bytes: the version answer, then whatever answers follow,
// while it lists a folder, reads a file through the pipelined reader and asks for attributes.
// No listed name may hold "/" or NUL, no read may give more than was asked for, and a session
// that failed stays failed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "sftp/client.hpp"
#include "support/check.hpp"

namespace {

class MemoryStream final : public tav::ByteStream {
  public:
    MemoryStream(asio::any_io_executor ex, const std::uint8_t* data, std::size_t size)
        : ex_(ex), data_(data, data + size) {}
    const asio::any_io_executor& executor() const override { return ex_; }
    asio::awaitable<tav::Result<std::size_t>> read_some(std::span<std::uint8_t> out) override {
        // Small pieces, so packets arrive split across reads.
        const std::size_t n = std::min({out.size(), data_.size() - pos_, std::size_t{4096}});
        if (n > 0) std::memcpy(out.data(), data_.data() + pos_, n);
        pos_ += n;
        co_return n;
    }
    asio::awaitable<tav::Result<void>> write_all(std::span<const std::uint8_t>) override {
        co_return tav::Result<void>{};
    }
    void close() override { pos_ = data_.size(); }

  private:
    asio::any_io_executor ex_;
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

asio::awaitable<void> session(std::unique_ptr<tav::ByteStream> stream) {
    auto started = co_await tav::SftpClient::start(std::move(stream));
    if (!started) co_return;
    std::shared_ptr<tav::SftpClient> c = *started;
    FUZZ_CHECK(c->read_chunk() >= 1 && c->read_chunk() <= tav::kSftpMaxIncoming);
    FUZZ_CHECK(c->write_chunk() >= 1);
    (void)co_await c->realpath(".");
    if (auto listing = co_await c->list_dir("/")) {
        for (const auto& item : listing->items) {
            FUZZ_CHECK(item.name.find('/') == std::string::npos);
            FUZZ_CHECK(item.name.find('\0') == std::string::npos);
        }
    }
    (void)co_await c->stat("/a");
    if (auto h = co_await c->open("/f", tav::kSftpRead)) {
        tav::SftpFileReader reader(c, *h);
        std::uint64_t offset = 0;
        for (int i = 0; i < 64; ++i) {
            auto chunk = co_await reader.next();
            if (!chunk || chunk->empty()) break;
            FUZZ_CHECK(chunk->size() <= c->read_chunk());
            offset += chunk->size();
            FUZZ_CHECK(reader.offset() == offset);
        }
    }
    if (!c->alive()) {
        auto again = co_await c->stat("/b");
        FUZZ_CHECK(!again);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    asio::io_context io;
    asio::co_spawn(io, session(std::make_unique<MemoryStream>(io.get_executor(), data, size)),
                   asio::detached);
    io.run();
    return 0;
}
