#pragma once
// The proxy side of SOCKS5 (RFC 1928) as our SOCKS tunnels speak it: no authentication only,
// CONNECT only, targets given as IPv4 address, domain name or IPv6 address. Every reply
// carries address type 1 with 0.0.0.0 and port 0, never the address actually used.
//
// The protocol's error texts are English in both UI languages.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.hpp"

namespace tav {

namespace socks5 {

inline constexpr std::uint8_t kVersion = 5;
inline constexpr std::uint8_t kNoAuthentication = 0x00;
inline constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
inline constexpr std::uint8_t kConnect = 1;
inline constexpr std::uint8_t kAddressIpv4 = 1;
inline constexpr std::uint8_t kAddressDomain = 3;
inline constexpr std::uint8_t kAddressIpv6 = 4;

enum class Reply : std::uint8_t {
    Succeeded = 0x00,
    HostUnreachable = 0x05,
    CommandNotSupported = 0x07,
    AddressTypeNotSupported = 0x08,
};

// 05 <code> 00 01 00 00 00 00 00 00
std::array<std::uint8_t, 10> reply_bytes(Reply code);

}  // namespace socks5

// Where a SOCKS client wants to go.
struct SocksTarget {
    std::string host;  // dotted IPv4, IPv6 text without brackets, or the name as sent
    std::uint16_t port = 0;
};

// "SOCKS host name is not text"; the bytes are released.
Error socks_host_not_text_error(std::vector<std::uint8_t> host);
// "SOCKS address type {} is not supported" with the byte in decimal.
Error socks_address_type_error(std::uint8_t address_type);

// Dotted-decimal text of four bytes.
std::string ipv4_text(std::span<const std::uint8_t, 4> bytes);
// The standard IPv6 text form (RFC 5952): lower-case groups without leading zeros, the first
// longest run of two or more zero groups shortened to "::", an IPv4-mapped address as
// "::ffff:a.b.c.d"; no brackets.
std::string ipv6_text(std::span<const std::uint8_t, 16> bytes);

// Runs the client's greeting and request on an accepted connection and answers the method
// choice, or the error reply for an unsupported command or address type. The final reply
// (success or unreachable) is the caller's, once it knows. A client that closes early fails
// with the read error. An abort of the calling task ends it with operation_aborted thrown.
asio::awaitable<Result<SocksTarget>> socks5_accept(asio::ip::tcp::socket& client);

// Writes one reply to a request.
asio::awaitable<Result<void>> socks5_reply(asio::ip::tcp::socket& client, socks5::Reply code);

}  // namespace tav
