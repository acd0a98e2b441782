#include "scripted.hpp"

#include <cstring>

#include "ssh/async.hpp"

namespace tav::test {

ScriptedStream::ScriptedStream(asio::any_io_executor ex, std::vector<ScriptStep> steps)
    : ex_(ex), steps_(std::move(steps)), wake_(ex, asio::steady_timer::time_point::max()) {}

asio::awaitable<Result<std::size_t>> ScriptedStream::read_some(std::span<std::uint8_t> out) {
    for (;;) {
        if (closed_) co_return std::size_t{0};
        if (step_ >= steps_.size()) co_return std::size_t{0};  // the script is over: end
        ScriptStep& s = steps_[step_];
        if (written->size() >= s.after_packets) {
            const std::size_t n = std::min(out.size(), s.bytes.size() - pos_);
            std::memcpy(out.data(), s.bytes.data() + pos_, n);
            pos_ += n;
            if (pos_ == s.bytes.size()) {
                ++step_;
                pos_ = 0;
            }
            if (n > 0) co_return n;
            continue;
        }
        co_await wake_.async_wait(use_tuple);
    }
}

asio::awaitable<Result<void>> ScriptedStream::write_all(std::span<const std::uint8_t> data) {
    partial_.insert(partial_.end(), data.begin(), data.end());
    for (;;) {
        if (partial_.size() < 4) break;
        const std::size_t len = (std::size_t{partial_[0]} << 24) |
                                (std::size_t{partial_[1]} << 16) | (std::size_t{partial_[2]} << 8) |
                                partial_[3];
        if (partial_.size() < 4 + len) break;
        written->emplace_back(partial_.begin() + 4, partial_.begin() + 4 + static_cast<long>(len));
        partial_.erase(partial_.begin(), partial_.begin() + 4 + static_cast<long>(len));
    }
    wake_.cancel();
    co_return Result<void>{};
}

void ScriptedStream::close() {
    closed_ = true;
    *closed = true;
    wake_.cancel();
}

std::vector<std::uint8_t> packet(std::uint8_t type,
                                 const std::function<void(SftpPacketBuilder&)>& f) {
    std::vector<std::uint8_t> out;
    SftpPacketBuilder b(out, type);
    f(b);
    b.finish();
    return out;
}

std::vector<std::uint8_t> version_packet(const std::vector<std::string>& extensions) {
    return packet(sftp_wire::kVersion, [&](SftpPacketBuilder& b) {
        b.u32(3);
        for (const auto& e : extensions) b.str(e).str("1");
    });
}

std::vector<std::uint8_t> attrs_reply(std::uint32_t id, std::uint64_t size) {
    return packet(sftp_wire::kAttrs, [&](SftpPacketBuilder& b) {
        SftpAttrs a;
        a.size = size;
        b.u32(id).attrs(a);
    });
}

std::vector<std::uint8_t> status_reply(std::uint32_t id, std::uint32_t code,
                                       const std::string& msg) {
    return packet(sftp_wire::kStatus,
                  [&](SftpPacketBuilder& b) { b.u32(id).u32(code).str(msg).str(""); });
}

}  // namespace tav::test
