#include "forward/tunnel.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "forward/socks5.hpp"
#include "ssh/session_task.hpp"

namespace tav {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Thrown by a copy direction that met a read or write error: it ends both directions.
struct CopyBroken {};

// Bytes a direction may move without waiting before it lets the other work of the
// connection's strand run.
constexpr std::size_t kBytesBeforeYield = 1u << 20;

// Lets the strand's other handlers run (the connection's pump, the other direction, other
// clients); an abort that came meanwhile ends the task.
asio::awaitable<void> yield_strand() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
}

// The client socket is non-blocking: a read or write that can go at once does, without a trip
// through the scheduler; otherwise the direction waits until the socket is ready.
asio::awaitable<void> wait_client(tcp::socket& client, tcp::socket::wait_type what) {
    auto [ec] = co_await client.async_wait(what, use_tuple);
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    if (ec) throw CopyBroken{};
}

bool would_block(const std::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Some bytes from the client; 0 at its end of data.
asio::awaitable<std::size_t> read_client(tcp::socket& client, std::span<std::uint8_t> buf) {
    for (;;) {
        std::error_code ec;
        const std::size_t n = client.read_some(asio::buffer(buf.data(), buf.size()), ec);
        if (!ec) co_return n;
        if (ec == asio::error::eof) co_return 0;
        if (!would_block(ec)) throw CopyBroken{};
        co_await wait_client(client, tcp::socket::wait_read);
    }
}

asio::awaitable<void> write_client(tcp::socket& client, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        std::error_code ec;
        const std::size_t n = client.write_some(asio::buffer(data.data(), data.size()), ec);
        if (!ec) {
            data = data.subspan(n);
            continue;
        }
        if (!would_block(ec)) throw CopyBroken{};
        co_await wait_client(client, tcp::socket::wait_write);
    }
}

// Client to server: end of data from the client becomes end of data on the channel.
asio::awaitable<void> client_to_channel(tcp::socket& client, SshChannel& channel,
                                        std::span<std::uint8_t> buf) {
    std::size_t since_yield = 0;
    for (;;) {
        const std::size_t n = co_await read_client(client, buf);
        if (n == 0) {
            if (!channel.send_eof()) throw CopyBroken{};
            co_return;
        }
        if (!co_await channel.write_all(buf.first(n))) throw CopyBroken{};
        if ((since_yield += n) >= kBytesBeforeYield) {
            since_yield = 0;
            co_await yield_strand();
        }
    }
}

// Server to client: end of data on the channel shuts down the sending half of the client
// connection.
asio::awaitable<void> channel_to_client(SshChannel& channel, tcp::socket& client,
                                        std::span<std::uint8_t> buf) {
    std::size_t since_yield = 0;
    for (;;) {
        auto n = co_await channel.read_some(buf);
        if (!n) throw CopyBroken{};
        if (*n == 0) {
            std::error_code ec;
            client.shutdown(tcp::socket::shutdown_send, ec);
            if (ec) throw CopyBroken{};
            co_return;
        }
        co_await write_client(client, buf.first(*n));
        if ((since_yield += *n) >= kBytesBeforeYield) {
            since_yield = 0;
            co_await yield_strand();
        }
    }
}

// Rethrows what is neither the end of a broken copy nor an abort (a failed invariant).
void rethrow_unexpected(const std::exception_ptr& e) {
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const CopyBroken&) {
    } catch (const std::system_error& se) {
        if (se.code() != asio::error::operation_aborted) throw;
    }
}

// Both directions at once, each with its own buffer, until both reached end of data;
// an error in either ends both.
asio::awaitable<void> copy_both_ways(tcp::socket& client, SshChannel& channel) {
    std::error_code nb;
    client.non_blocking(true, nb);
    if (nb) co_return;
    auto up = std::make_unique_for_overwrite<std::uint8_t[]>(kTunnelBuffer);
    auto down = std::make_unique_for_overwrite<std::uint8_t[]>(kTunnelDownBuffer);
    auto ex = co_await asio::this_coro::executor;
    auto [order, e0, e1] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, client_to_channel(client, channel, {up.get(), kTunnelBuffer}),
                           asio::experimental::deferred),
            asio::co_spawn(ex, channel_to_client(channel, client, {down.get(), kTunnelDownBuffer}),
                           asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    (void)order;
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    rethrow_unexpected(e0);
    rethrow_unexpected(e1);
}

// Picks the target (the SOCKS exchange for a proxy) and opens the channel to it, answering a
// SOCKS client either way.
asio::awaitable<Result<std::shared_ptr<SshChannel>>> open_tunnel(tcp::socket& client,
                                                                 const tcp::endpoint& peer,
                                                                 const Forward& forward,
                                                                 SshConnection& connection) {
    const bool socks = forward.kind == ForwardKind::Dynamic;
    SocksTarget target;
    if (socks) {
        // A client that connects and never finishes its request would hold its descriptor for
        // ever.
        asio::steady_timer limit(co_await asio::this_coro::executor, kSocksRequestLimit);
        auto t = co_await (socks5_accept(client) || limit.async_wait(asio::use_awaitable));
        if (t.index() == 1)
            co_return fail(fmt::format("the SOCKS client did not finish its request within {} s",
                                       kSocksRequestLimit.count()));
        if (auto& r = std::get<0>(t); !r) co_return fail(r.error());
        target = std::move(std::get<0>(t).value());
    } else {
        target.host = std::string(trim_ws(forward.target_host));
        target.port = forward.target_port;
    }

    auto channel = co_await connection.open_direct_tcpip(target.host, target.port,
                                                         peer.address().to_string(), peer.port());
    if (!channel) {
        if (socks) (void)co_await socks5_reply(client, socks5::Reply::HostUnreachable);
        co_return fail(trf("the server could not reach {}:{} ({})",
                           "server tidak dapat menghubungi {}:{} ({})", target.host, target.port,
                           channel.error().full()));
    }
    if (socks) {
        if (auto r = co_await socks5_reply(client, socks5::Reply::Succeeded); !r)
            co_return fail(r.error());
    }
    co_return std::move(*channel);
}

}  // namespace

asio::awaitable<void> handle_tunnel_client(tcp::socket client, tcp::endpoint peer, Forward forward,
                                           std::shared_ptr<SshConnection> connection,
                                           NoticeFn notice) {
    std::error_code ec;
    client.set_option(tcp::no_delay(true), ec);  // a failure changes nothing else

    auto channel = co_await open_tunnel(client, peer, forward, *connection);
    if (!channel) {
        if (notice)
            (*notice)(fmt::format("Tunnel {}: {:#}", tunnel_description(forward), channel.error()),
                      false);
        co_return;
    }
    // However the copy ends, it ends silently; the socket and the channel go with the task.
    co_await copy_both_ways(client, **channel);
    (*channel)->close();
    client.close(ec);
}

}  // namespace tav
