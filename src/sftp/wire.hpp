#pragma once
// The SFTP version 3 wire format: packet types, status codes, attributes, and the two halves
// of encoding (a packet builder appending to a buffer) and decoding (a bounds-checked reader
// over one packet's bytes). Every number is big-endian; a string is a 32-bit length and bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

namespace sftp_wire {

enum : std::uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kFstat = 8,
    kSetstat = 9,
    kFsetstat = 10,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
    kExtendedReply = 201,
};

enum : std::uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kOpUnsupported = 8,
};

enum : std::uint32_t {
    kAttrSize = 0x1,
    kAttrUidGid = 0x2,
    kAttrPermissions = 0x4,
    kAttrTimes = 0x8,
    kAttrExtended = 0x80000000u,
};

}  // namespace sftp_wire

// Flags of an open request.
enum SftpOpenFlags : std::uint32_t {
    kSftpRead = 0x01,
    kSftpWrite = 0x02,
    kSftpAppend = 0x04,
    kSftpCreate = 0x08,
    kSftpTruncate = 0x10,
    kSftpExclusive = 0x20,
};

// File attributes; each member is present only when the server sent it (or we send it).
struct SftpAttrs {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;

    bool is_dir() const { return permissions && (*permissions & 0xF000u) == 0x4000u; }
    bool is_regular() const { return permissions && (*permissions & 0xF000u) == 0x8000u; }
    bool is_link() const { return permissions && (*permissions & 0xF000u) == 0xA000u; }
};

// Appends one packet: the length is filled in by finish().
class SftpPacketBuilder {
  public:
    SftpPacketBuilder(std::vector<std::uint8_t>& out, std::uint8_t type);
    SftpPacketBuilder& u8(std::uint8_t v);
    SftpPacketBuilder& u32(std::uint32_t v);
    SftpPacketBuilder& u64(std::uint64_t v);
    SftpPacketBuilder& str(std::string_view s);
    SftpPacketBuilder& bytes(std::span<const std::uint8_t> b);  // as a string
    SftpPacketBuilder& attrs(const SftpAttrs& a);
    // Writes the length; returns the packet's whole size.
    std::size_t finish();

  private:
    std::vector<std::uint8_t>& out_;
    std::size_t start_;
};

// Reads the fields of one packet; any read past the end sets failed() and yields zeros.
class SftpPacketReader {
  public:
    explicit SftpPacketReader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    // A string's bytes, pointing into the packet.
    std::span<const std::uint8_t> bytes();
    std::string str();
    SftpAttrs attrs();
    bool failed() const { return failed_; }
    bool at_end() const { return pos_ == data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

  private:
    bool need(std::size_t n);
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace tav
