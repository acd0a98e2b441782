#pragma once
// The per-tab SSH session task: connect (20 s limit over name lookup, TCP connect and key
// exchange), check the server key against the saved host keys, authenticate, open the
// terminal ("xterm-256color") with a shell, the Files channel ("sftp" subsystem) and the
// session's tunnels, then relay between the terminal channel and the tab until one side ends.
//
// How the application starts a connection (open_ssh_tab):
//
//     auto [ev_tx, ev_rx] = make_channel<SshEvent>();
//     auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
//     auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
//     spawn_session_task(runtime.io(), EventSink{ev_tx, gui}, clone_session(session),
//                        password, std::move(cmd_rx), std::move(sftp_rx), 100, 30,
//                        SessionServices{sftp_launcher(runtime.blocking().get_executor()),
//                                       &handle_tunnel_client});
//     tab.link = SshLink{std::move(ev_rx), cmd_tx, sftp_tx};
//
// The task runs on its own strand of the io_context. Dropping the tab's SshLink (or sending
// SshCommand::Close) ends the connection in every phase, also while a host-key question is
// open. Every event, including SshEvent::Failed, arrives through the EventSink.
//
// The Files-panel client and the tunnel clients live in libraries above this one (they use
// this library's connection and channel types), so the application hands them in through
// SessionServices; this keeps the library graph free of cycles.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"
#include "sftp/types.hpp"
#include "ssh/connection.hpp"
#include "ssh/link.hpp"

namespace tav {

// Starts the Files-panel client on the opened "sftp" channel: runs its protocol start and, on
// success, spawns its worker detached with the sink and the request receiver (moved out of
// `requests`). The caller bounds the whole call with 15 s; a failure becomes
// SftpEvent::Unavailable and the receiver stays with the session task.
using SftpLauncher = std::function<asio::awaitable<Result<void>>(
    std::shared_ptr<SshChannel> channel, EventSink sink, Receiver<SftpRequest>& requests)>;

// One accepted tunnel client: the client socket, its address, the tunnel, the connection
// through which channels are opened, and the tab's notice callback. Runs on the connection's
// strand; aborted (cancelled) when its listener ends.
using TunnelClientFn = std::function<asio::awaitable<void>(
    asio::ip::tcp::socket client, asio::ip::tcp::endpoint peer, Forward forward,
    std::shared_ptr<SshConnection> connection, NoticeFn notice)>;

struct SessionServices {
    SftpLauncher sftp;             // empty: no Files client (the channel is closed again)
    TunnelClientFn tunnel_client;  // empty: accepted clients are closed at once
    // Keepalive interval; three intervals without anything received end the connection.
    std::chrono::milliseconds keepalive_interval{30000};
};

// "Timed out connecting to {}" with "{host}:{port}".
Error connect_timeout_error(const Session& session);

// The body of one connection; returns an error for SshEvent::Failed.
asio::awaitable<Result<void>> ssh_session(EventSink sink, Session session,
                                          std::optional<Secret> password,
                                          Receiver<SshCommand> commands,
                                          Receiver<SftpRequest> sftp_requests, std::uint16_t cols,
                                          std::uint16_t rows, SessionServices services);

// ssh_session, with an error turned into SshEvent::Failed ("{:#}" of the error).
asio::awaitable<void> run_session_task(EventSink sink, Session session,
                                       std::optional<Secret> password,
                                       Receiver<SshCommand> commands,
                                       Receiver<SftpRequest> sftp_requests, std::uint16_t cols,
                                       std::uint16_t rows, SessionServices services);

// Spawns run_session_task on a new strand of `io`; nothing waits for it.
void spawn_session_task(asio::io_context& io, EventSink sink, Session session,
                        std::optional<Secret> password, Receiver<SshCommand> commands,
                        Receiver<SftpRequest> sftp_requests, std::uint16_t cols, std::uint16_t rows,
                        SessionServices services = {});

// Accepts clients of one bound tunnel and hands each to `client` in a task of its own; the
// clients are aborted when the listener ends (it is aborted by the session task).
asio::awaitable<void> tunnel_listener(asio::ip::tcp::acceptor listener, Forward forward,
                                      std::shared_ptr<SshConnection> connection, NoticeFn notice,
                                      TunnelClientFn client);

}  // namespace tav
