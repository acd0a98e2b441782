#include "forward/socks5.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include "base/unicode.hpp"
#include "ssh/async.hpp"

namespace tav {

namespace socks5 {

std::array<std::uint8_t, 10> reply_bytes(Reply code) {
    return {kVersion, static_cast<std::uint8_t>(code), 0x00, kAddressIpv4, 0, 0, 0, 0, 0, 0};
}

}  // namespace socks5

using asio::ip::tcp;

Error socks_host_not_text_error(std::vector<std::uint8_t> host) {
    host.clear();
    host.shrink_to_fit();
    return Error("SOCKS host name is not text");
}

Error socks_address_type_error(std::uint8_t address_type) {
    return Error(fmt::format("SOCKS address type {} is not supported", address_type));
}

std::string ipv4_text(std::span<const std::uint8_t, 4> b) {
    return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

std::string ipv6_text(std::span<const std::uint8_t, 16> b) {
    std::array<std::uint16_t, 8> g{};
    for (std::size_t i = 0; i < 8; ++i)
        g[i] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);

    // ::ffff:a.b.c.d
    if (std::all_of(g.begin(), g.begin() + 5, [](std::uint16_t v) { return v == 0; }) &&
        g[5] == 0xFFFF) {
        return "::ffff:" + ipv4_text(std::span<const std::uint8_t, 4>(b.data() + 12, 4));
    }

    // The first longest run of zero groups, when it is at least two long.
    std::size_t best_start = 8, best_len = 0;
    for (std::size_t i = 0; i < 8;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best_len < 2) best_start = 8;

    std::string out;
    for (std::size_t i = 0; i < 8;) {
        if (i == best_start) {
            out += "::";
            i += best_len;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        out += fmt::format("{:x}", g[i]);
        ++i;
    }
    return out;
}

namespace {

asio::awaitable<Result<void>> read_exactly(tcp::socket& s, std::span<std::uint8_t> out) {
    if (out.empty()) co_return Result<void>{};
    auto [ec, n] = co_await asio::async_read(s, asio::buffer(out.data(), out.size()), use_tuple);
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    if (ec) co_return fail(ec.message());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> write_bytes(tcp::socket& s, std::span<const std::uint8_t> data) {
    auto [ec, n] = co_await asio::async_write(s, asio::buffer(data.data(), data.size()), use_tuple);
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    if (ec) co_return fail(ec.message());
    co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> socks5_reply(tcp::socket& client, socks5::Reply code) {
    const auto bytes = socks5::reply_bytes(code);
    co_return co_await write_bytes(client, bytes);
}

asio::awaitable<Result<SocksTarget>> socks5_accept(tcp::socket& client) {
    using namespace socks5;

    // Greeting: VER NMETHODS METHODS…
    std::array<std::uint8_t, 2> greeting{};
    if (auto r = co_await read_exactly(client, greeting); !r) co_return fail(r.error());
    if (greeting[0] != kVersion)
        co_return fail("not a SOCKS5 client (SOCKS4 and HTTP proxies are not supported)");
    std::vector<std::uint8_t> methods(greeting[1]);
    if (auto r = co_await read_exactly(client, methods); !r) co_return fail(r.error());
    const bool no_auth =
        std::find(methods.begin(), methods.end(), kNoAuthentication) != methods.end();
    const std::array<std::uint8_t, 2> choice{kVersion,
                                             no_auth ? kNoAuthentication : kNoAcceptableMethod};
    if (auto r = co_await write_bytes(client, choice); !r) co_return fail(r.error());
    if (!no_auth) co_return fail("the SOCKS client wants authentication");

    // Request: VER CMD RSV ATYP; VER and RSV are not checked.
    std::array<std::uint8_t, 4> head{};
    if (auto r = co_await read_exactly(client, head); !r) co_return fail(r.error());
    const std::uint8_t command = head[1];
    const std::uint8_t address_type = head[3];
    if (command != kConnect) {
        if (auto r = co_await socks5_reply(client, Reply::CommandNotSupported); !r)
            co_return fail(r.error());
        co_return fail(fmt::format("SOCKS command {} is not supported", command));
    }

    SocksTarget target;
    switch (address_type) {
        case kAddressIpv4: {
            std::array<std::uint8_t, 4> a{};
            if (auto r = co_await read_exactly(client, a); !r) co_return fail(r.error());
            target.host = ipv4_text(a);
            break;
        }
        case kAddressDomain: {
            std::array<std::uint8_t, 1> len{};
            if (auto r = co_await read_exactly(client, len); !r) co_return fail(r.error());
            std::vector<std::uint8_t> name(len[0]);
            if (auto r = co_await read_exactly(client, name); !r) co_return fail(r.error());
            const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
            if (!is_valid_utf8(text)) co_return fail(socks_host_not_text_error(std::move(name)));
            target.host.assign(text);
            break;
        }
        case kAddressIpv6: {
            std::array<std::uint8_t, 16> a{};
            if (auto r = co_await read_exactly(client, a); !r) co_return fail(r.error());
            target.host = ipv6_text(a);
            break;
        }
        default:
            if (auto r = co_await socks5_reply(client, Reply::AddressTypeNotSupported); !r)
                co_return fail(r.error());
            co_return fail(socks_address_type_error(address_type));
    }

    std::array<std::uint8_t, 2> port{};
    if (auto r = co_await read_exactly(client, port); !r) co_return fail(r.error());
    target.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
    co_return target;
}

}  // namespace tav
