#pragma once
// The per-client side of the tunnels: one accepted client of a local forward or of the SOCKS5
// proxy, carried through an SSH direct-tcpip channel of the session's connection.
//
// The listeners themselves belong to the SSH session task (src/ssh/session_task.hpp), which
// binds them and aborts them when the connection ends. This library sits above src/ssh, so
// the application hands this entry point to the task:
//     SessionServices{.tunnel_client = &handle_tunnel_client}

#include <chrono>
#include <cstddef>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "session/session.hpp"
#include "ssh/connection.hpp"
#include "ssh/link.hpp"

namespace tav {

// A SOCKS client that has not finished its greeting and request by then is closed.
inline constexpr std::chrono::seconds kSocksRequestLimit{30};

// The copy buffers. Toward the server a read takes what the client has sent, in pieces of up
// to this much.
inline constexpr std::size_t kTunnelBuffer = 128 * 1024;
// Toward the client a read takes everything the SSH library holds for the channel at once
// (it opens a channel's window to 1,280,000 bytes at most), so those bytes are copied only
// once on their way. Pages the reads never reach are never touched.
inline constexpr std::size_t kTunnelDownBuffer = 1280 * 1024;

// Serves one client until either side ends: a local forward opens a channel to its fixed
// target, a SOCKS proxy first runs the SOCKS5 exchange; the channel names the client's
// address and port as originator. A failure before the copy starts is reported once as the
// notice "Tunnel {description}: {error chain}" (not ok); the copy itself ends silently. Runs
// on the connection's strand; an abort (cancellation) ends it at once, without a notice.
asio::awaitable<void> handle_tunnel_client(asio::ip::tcp::socket client,
                                           asio::ip::tcp::endpoint peer, Forward forward,
                                           std::shared_ptr<SshConnection> connection,
                                           NoticeFn notice);

}  // namespace tav
