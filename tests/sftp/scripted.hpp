#pragma once
// A server of our own words for what no real server does on purpose: answers out of order,
// hostile lengths, names with "/" or NUL. Each piece of its output is released once the client
// has written a given number of packets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>

#include "sftp/stream.hpp"
#include "sftp/wire.hpp"

namespace tav::test {

struct ScriptStep {
    std::size_t after_packets = 0;  // released once this many packets were written
    std::vector<std::uint8_t> bytes;
};

class ScriptedStream final : public ByteStream {
  public:
    ScriptedStream(asio::any_io_executor ex, std::vector<ScriptStep> steps);
    const asio::any_io_executor& executor() const override { return ex_; }
    asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out) override;
    asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) override;
    void close() override;

    // Every packet the client wrote (length prefix removed).
    std::shared_ptr<std::vector<std::vector<std::uint8_t>>> written =
        std::make_shared<std::vector<std::vector<std::uint8_t>>>();

    // Set once the client closed the stream.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);

  private:
    asio::any_io_executor ex_;
    std::vector<ScriptStep> steps_;
    std::size_t step_ = 0;
    std::size_t pos_ = 0;
    std::vector<std::uint8_t> partial_;
    bool closed_ = false;
    asio::steady_timer wake_;
};

// Packet builders for scripts.
std::vector<std::uint8_t> packet(std::uint8_t type,
                                 const std::function<void(SftpPacketBuilder&)>& f);
std::vector<std::uint8_t> version_packet(const std::vector<std::string>& extensions);
std::vector<std::uint8_t> attrs_reply(std::uint32_t id, std::uint64_t size);
std::vector<std::uint8_t> status_reply(std::uint32_t id, std::uint32_t code,
                                       const std::string& msg);

}  // namespace tav::test
