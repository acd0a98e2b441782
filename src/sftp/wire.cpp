#include "sftp/wire.hpp"

namespace tav {

SftpPacketBuilder::SftpPacketBuilder(std::vector<std::uint8_t>& out, std::uint8_t type)
    : out_(out), start_(out.size()) {
    out_.resize(start_ + 4);
    out_.push_back(type);
}

SftpPacketBuilder& SftpPacketBuilder::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}

SftpPacketBuilder& SftpPacketBuilder::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

SftpPacketBuilder& SftpPacketBuilder::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
}

SftpPacketBuilder& SftpPacketBuilder::str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
}

SftpPacketBuilder& SftpPacketBuilder::bytes(std::span<const std::uint8_t> b) {
    u32(static_cast<std::uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

SftpPacketBuilder& SftpPacketBuilder::attrs(const SftpAttrs& a) {
    using namespace sftp_wire;
    std::uint32_t flags = 0;
    if (a.size) flags |= kAttrSize;
    if (a.uid && a.gid) flags |= kAttrUidGid;
    if (a.permissions) flags |= kAttrPermissions;
    if (a.atime && a.mtime) flags |= kAttrTimes;
    u32(flags);
    if (a.size) u64(*a.size);
    if (flags & kAttrUidGid) u32(*a.uid).u32(*a.gid);
    if (a.permissions) u32(*a.permissions);
    if (flags & kAttrTimes) u32(*a.atime).u32(*a.mtime);
    return *this;
}

std::size_t SftpPacketBuilder::finish() {
    const std::size_t total = out_.size() - start_;
    const auto len = static_cast<std::uint32_t>(total - 4);
    for (int i = 0; i < 4; ++i)
        out_[start_ + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
    return total;
}

bool SftpPacketReader::need(std::size_t n) {
    if (failed_ || data_.size() - pos_ < n) {
        failed_ = true;
        pos_ = data_.size();
        return false;
    }
    return true;
}

std::uint8_t SftpPacketReader::u8() {
    if (!need(1)) return 0;
    return data_[pos_++];
}

std::uint32_t SftpPacketReader::u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
    return v;
}

std::uint64_t SftpPacketReader::u64() {
    const std::uint64_t hi = u32();
    return (hi << 32) | u32();
}

std::span<const std::uint8_t> SftpPacketReader::bytes() {
    const std::uint32_t n = u32();
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string SftpPacketReader::str() {
    auto b = bytes();
    return std::string(b.begin(), b.end());
}

SftpAttrs SftpPacketReader::attrs() {
    using namespace sftp_wire;
    SftpAttrs a;
    const std::uint32_t flags = u32();
    if (flags & kAttrSize) a.size = u64();
    if (flags & kAttrUidGid) {
        a.uid = u32();
        a.gid = u32();
    }
    if (flags & kAttrPermissions) a.permissions = u32();
    if (flags & kAttrTimes) {
        a.atime = u32();
        a.mtime = u32();
    }
    if (flags & kAttrExtended) {
        const std::uint32_t count = u32();
        // Each pair needs at least 8 bytes: a count beyond what is left is a short packet.
        for (std::uint32_t i = 0; i < count && !failed_; ++i) {
            bytes();
            bytes();
        }
    }
    return a;
}

}  // namespace tav
