#include "ssh/session_task.hpp"

#include <exception>
#include <random>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/text.hpp"
#include "ssh/auth.hpp"
#include "ssh/host_keys.hpp"

namespace tav {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

namespace {

constexpr std::chrono::seconds kConnectLimit{20};
constexpr std::chrono::seconds kSftpLimit{15};
constexpr int kUnansweredKeepalives = 3;
constexpr std::chrono::seconds kExitStatusGrace{2};

struct Run {
    asio::any_io_executor strand;
    EventSink sink;
    Session session;
    std::optional<Secret> password;  // wiped when it goes
    std::unique_ptr<AsyncReceiver<SshCommand>> commands;
    Receiver<SftpRequest> sftp_requests;
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    SessionServices services;
    SshHandler handler;
    // Declared before the channel and the task sets, so that those go first.
    std::shared_ptr<SshConnection> conn;
    std::shared_ptr<SshChannel> shell;
    TaskSet background;  // keepalive
    TaskSet tunnels;

    ~Run() {
        tunnels.abort_all();
        background.abort_all();
        wipe_password();
    }
    void wipe_password() { password.reset(); }
};

std::string target_of(const Session& s) {
    return fmt::format("{}:{}", s.host, s.port);
}

// Name lookup whose wait can be abandoned: the resolver itself cannot be cancelled, so it
// reports into a shared state that outlives an aborted caller.
asio::awaitable<Result<tcp::resolver::results_type>> resolve(std::string host, std::uint16_t port) {
    auto ex = co_await asio::this_coro::executor;
    struct State {
        explicit State(asio::any_io_executor e) : wake(e), resolver(e) {}
        Signal wake;
        tcp::resolver resolver;
        bool done = false;
        std::error_code ec;
        tcp::resolver::results_type results;
    };
    auto st = std::make_shared<State>(ex);
    st->resolver.async_resolve(host, std::to_string(port),
                               [st](std::error_code ec, tcp::resolver::results_type r) {
                                   st->done = true;
                                   st->ec = ec;
                                   st->results = std::move(r);
                                   st->wake.notify();
                               });
    while (!st->done) co_await st->wake.wait();
    if (st->ec) co_return fail(st->ec.message());
    co_return st->results;
}

// Tries the addresses in the resolver's order; the last failure is the result. Each socket is
// opened here, so that a failure to open one (out of descriptors) is told with its own cause.
asio::awaitable<Result<tcp::socket>> tcp_connect(std::string host, std::uint16_t port) {
    auto ex = co_await asio::this_coro::executor;
    auto addrs = co_await resolve(host, port);
    if (!addrs) co_return fail(addrs.error());
    if (addrs->empty()) co_return fail("could not resolve to any address");
    std::error_code last;
    for (const auto& entry : *addrs) {
        tcp::socket sock(ex);
        sock.open(entry.endpoint().protocol(), last);
        if (last) continue;
        auto [ec] = co_await sock.async_connect(entry.endpoint(), use_tuple);
        Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
        if (!ec) co_return std::move(sock);
        last = ec;
    }
    co_return fail(last.message());
}

asio::awaitable<Result<void>> connect_phase(Run& run) {
    auto sock = co_await tcp_connect(run.session.host, run.session.port);
    if (!sock) co_return fail(sock.error());
    run.conn = SshConnection::create(run.strand);
    auto adopted = run.conn->adopt_socket(std::move(*sock), run.session.host, run.session.port,
                                          known_hosts_path().string());
    if (!adopted) co_return adopted;
    co_return co_await run.conn->handshake();
}

asio::awaitable<void> keepalive_task(std::weak_ptr<SshConnection> weak,
                                     std::chrono::milliseconds interval) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    int unanswered = 0;
    auto seen = std::chrono::steady_clock::time_point{};
    if (auto c = weak.lock()) seen = c->last_received();
    for (;;) {
        timer.expires_after(interval);
        co_await timer.async_wait(asio::use_awaitable);
        auto conn = weak.lock();
        if (!conn || conn->dead()) co_return;
        // Anything received since the last round counts as an answer.
        const auto rx = conn->last_received();
        if (rx == seen) {
            ++unanswered;
        } else {
            unanswered = 0;
            seen = rx;
        }
        if (unanswered >= kUnansweredKeepalives) {
            conn->close(trf("The server did not answer {} keepalives",
                            "Server tidak menjawab {} keepalive", kUnansweredKeepalives));
            co_return;
        }
        conn->send_keepalive();
    }
}

asio::awaitable<Result<void>> start_files(Run& run, std::shared_ptr<SshChannel> channel) {
    auto sub = co_await channel->request_subsystem("sftp");
    if (!sub) co_return sub;
    // Without a Files client the channel is closed again and the requests stay unanswered.
    if (!run.services.sftp) {
        channel->close();
        co_return Result<void>{};
    }
    co_return co_await run.services.sftp(std::move(channel), run.sink, run.sftp_requests);
}

asio::awaitable<void> open_files(Run& run) {
    auto unavailable = [&](std::string reason) {
        send_event(run.sink, ssh_ev::Sftp{sftp_ev::Unavailable{std::move(reason)}});
    };
    auto channel = co_await run.conn->open_session(ChannelMode::Stream);
    if (!channel) {
        unavailable(channel.error().full());
        co_return;
    }
    asio::steady_timer limit(run.strand, kSftpLimit);
    auto started =
        co_await (start_files(run, std::move(*channel)) || limit.async_wait(asio::use_awaitable));
    if (started.index() == 1) {
        unavailable(tr("The server did not answer the SFTP request",
                       "Server tidak menjawab permintaan SFTP"));
        co_return;
    }
    if (auto& r = std::get<0>(started); !r) unavailable(r.error().full());
}

void open_tunnels(Run& run) {
    NoticeFn notice = make_notice_fn(run.sink);
    std::vector<std::string> opened;
    for (const Forward& f : run.session.forwards) {
        if (!forward_is_usable(f)) continue;
        const std::string desc = tunnel_description(f);
        tcp::acceptor acceptor(run.strand);
        std::error_code ec;
        const tcp::endpoint ep(asio::ip::address_v4::loopback(), f.local_port);
        acceptor.open(ep.protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(ep, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            (*notice)(
                trf("Tunnel {} not opened: {}", "Tunnel {} tidak dibuka: {}", desc, ec.message()),
                false);
            continue;
        }
        opened.push_back(desc);
        run.tunnels.spawn(
            run.strand,
            tunnel_listener(std::move(acceptor), f, run.conn, notice, run.services.tunnel_client),
            "tunnel listener");
    }
    if (!opened.empty()) {
        std::string list;
        for (const auto& d : opened) {
            if (!list.empty()) list += ", ";
            list += d;
        }
        (*notice)(trf("Tunnels open: {}", "Tunnel terbuka: {}", list), true);
    }
}

// Everything before the command loop.
asio::awaitable<Result<void>> setup(Run& run) {
    // One limit covers name lookup, the TCP connection and the key exchange.
    {
        asio::steady_timer deadline(run.strand, kConnectLimit);
        auto connected = co_await (connect_phase(run) || deadline.async_wait(asio::use_awaitable));
        if (connected.index() == 1) co_return fail(connect_timeout_error(run.session));
        if (auto& r = std::get<0>(connected); !r) co_return r;
    }

    // The server key; a question to the user has no time limit.
    auto blob = run.conn->server_key_blob();
    if (!blob) co_return fail(blob.error());
    const bool accepted =
        co_await check_host_key(run.handler, std::move(*blob), known_hosts_path());
    if (!accepted) {
        auto reason = run.handler.refusal->take();
        co_return fail(reason.value_or(run.conn->error_text()));
    }
    // A server that gave up while the user read the question (its login grace time) has
    // closed the connection: authenticating on it would read as a refusal.
    if (run.handler.asking->load() && run.conn->peer_hung_up())
        co_return fail(tr("The server closed the connection while the host key question was open",
                          "Server menutup koneksi saat pertanyaan host key masih terbuka"));

    run.conn->start_pump();
    run.conn->add_listener(run.commands->wake());
    run.background.spawn(run.strand, keepalive_task(run.conn, run.services.keepalive_interval),
                         "keepalive");

    send_event(run.sink, ssh_ev::Status{tr("Authenticating…", "Autentikasi…")});
    auto auth = co_await authenticate_session(*run.conn, run.session, run.password);
    run.wipe_password();
    if (!auth) co_return auth;

    // Terminal with a shell.
    auto shell = co_await run.conn->open_session(ChannelMode::Messages);
    if (!shell) co_return fail(shell.error());
    run.shell = std::move(*shell);
    run.shell->set_listener(run.commands->wake());
    if (run.sink.output) {
        // Output the tab has not taken yet is bounded: the loop reads again once it has room.
        run.shell->set_output_budget(run.sink.output);
        run.sink.output->set_on_room([w = std::weak_ptr<SharedSignal>(run.commands->wake())] {
            if (auto s = w.lock()) s->notify_from_any_thread();
        });
    }
    auto pty = co_await run.shell->request_pty("xterm-256color", run.cols, run.rows);
    // A refused terminal is not fatal: the shell may still run without one.
    if (!pty && run.conn->dead()) co_return pty;
    auto sh = co_await run.shell->request_shell();
    if (!sh) co_return sh;
    send_event(run.sink, ssh_ev::ShellReady{});

    co_await open_files(run);
    open_tunnels(run);
    co_return Result<void>{};
}

// Ends when the tab closed its command channel or asked to close.
asio::awaitable<void> wait_for_close(AsyncReceiver<SshCommand>& commands) {
    for (;;) {
        commands.drain();
        if (commands.disconnected()) co_return;
        for (const auto& c : commands.queue()) {
            if (std::holds_alternative<ssh_cmd::Close>(c)) co_return;
        }
        co_await commands.wake()->signal.wait();
    }
}

std::minstd_rand& fairness_rng() {
    thread_local std::minstd_rand rng(std::random_device{}());
    return rng;
}

// The command loop; returns the error that fails the task, if any.
asio::awaitable<Result<void>> relay(Run& run) {
    std::optional<std::uint32_t> exit_status;
    auto& commands = *run.commands;
    auto& shell = *run.shell;
    enum class Step { None, Leave };
    std::optional<std::chrono::steady_clock::time_point> eof_deadline;
    asio::steady_timer eof_timer(run.strand);

    auto handle_command = [&](SshCommand cmd) -> asio::awaitable<Result<Step>> {
        if (auto* in = std::get_if<ssh_cmd::Input>(&cmd)) {
            // Bytes waiting for the server's window must not keep a closed tab's connection.
            auto written = co_await (shell.write_all(in->bytes) || wait_for_close(commands));
            if (written.index() == 1) co_return Step::Leave;
            auto& w = std::get<0>(written);
            // Bytes typed while the server closes the channel (or still waiting for its window
            // then) have nobody to go to: the session is ending normally, and its close message
            // is handled next.
            if (!w && shell.closed() && !run.conn->dead()) co_return Step::None;
            if (!w) co_return fail(w.error());
            co_return Step::None;
        }
        if (auto* rs = std::get_if<ssh_cmd::Resize>(&cmd)) {
            auto r = shell.change_size(rs->cols, rs->rows);
            if (!r) co_return fail(r.error());
            co_return Step::None;
        }
        co_return Step::Leave;  // Close
    };
    auto handle_message = [&](ChannelMessage m) -> Step {
        switch (m.kind) {
            case ChannelMessage::Kind::Data:
            case ChannelMessage::Kind::ExtendedData:
                if (run.sink.output) run.sink.output->take(m.bytes.size());
                send_event(run.sink, ssh_ev::Output{std::move(m.bytes)});
                return Step::None;
            case ChannelMessage::Kind::ExitStatus:
                exit_status = m.exit_status;
                return Step::None;
            case ChannelMessage::Kind::Eof:
                // OpenSSH sends the exit status after the end of file of a terminal session,
                // just before its close: wait for the close a little while.
                if (!eof_deadline) {
                    eof_deadline = std::chrono::steady_clock::now() + kExitStatusGrace;
                    eof_timer.expires_at(*eof_deadline);
                    eof_timer.async_wait(
                        [w = std::weak_ptr<SharedSignal>(commands.wake())](std::error_code) {
                            if (auto s = w.lock()) s->signal.notify();
                        });
                }
                return Step::None;
            case ChannelMessage::Kind::Close:
                return Step::Leave;
        }
        return Step::None;
    };

    bool lost = false;
    for (;;) {
        // Each round starts at a random side, so that a busy side cannot starve the other.
        const bool commands_first = (fairness_rng()() & 1u) != 0;
        std::optional<Step> step;
        for (int side = 0; side < 2 && !step; ++side) {
            const bool cmd_side = (side == 0) == commands_first;
            if (cmd_side) {
                if (auto c = commands.try_take()) {
                    auto r = co_await handle_command(std::move(*c));
                    if (!r) co_return fail(r.error());
                    step = *r;
                }
            } else if (auto m = shell.take_message()) {
                step = handle_message(std::move(*m));
            }
        }
        if (step) {
            if (*step == Step::Leave) break;
            continue;
        }
        if (commands.disconnected()) break;  // the tab dropped its link
        if (run.conn->dead()) {
            lost = true;
            break;
        }
        // Output held back for the tab is still delivered once it has room.
        if (shell.closed() && !shell.has_pending()) break;
        if (eof_deadline && std::chrono::steady_clock::now() >= *eof_deadline) break;
        co_await commands.wake()->signal.wait();
    }

    if (lost) {
        // The connection itself went away (server gone, keepalives unanswered): a failure
        // with its reason, not a normal end.
        run.tunnels.abort_all();
        co_return fail(run.conn->error_text());
    }
    shell.close();
    send_event(run.sink, ssh_ev::Exited{exit_status});
    run.tunnels.abort_all();
    co_return Result<void>{};
}

}  // namespace

Error connect_timeout_error(const Session& session) {
    return Error(
        trf("Timed out connecting to {}", "Waktu habis saat menghubungi {}", target_of(session)));
}

asio::awaitable<void> tunnel_listener(tcp::acceptor listener, Forward forward,
                                      std::shared_ptr<SshConnection> connection, NoticeFn notice,
                                      TunnelClientFn client) {
    auto ex = co_await asio::this_coro::executor;
    TaskSet clients;  // dropped with the listener: aborts its clients
    asio::steady_timer pause(ex);
    for (;;) {
        auto [ec, sock] = co_await listener.async_accept(use_tuple);
        Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
        if (ec) {
            // Out of descriptors and the like: try again a little later.
            pause.expires_after(std::chrono::milliseconds(200));
            co_await pause.async_wait(asio::use_awaitable);
            continue;
        }
        if (!client) continue;  // no tunnel clients linked in: the socket closes here
        std::error_code pec;
        const auto peer = sock.remote_endpoint(pec);
        clients.spawn(ex, client(std::move(sock), peer, forward, connection, notice),
                      "tunnel client");
    }
}

asio::awaitable<Result<void>> ssh_session(EventSink sink, Session session,
                                          std::optional<Secret> password,
                                          Receiver<SshCommand> commands,
                                          Receiver<SftpRequest> sftp_requests, std::uint16_t cols,
                                          std::uint16_t rows, SessionServices services) {
    auto strand = co_await asio::this_coro::executor;
    Run run;
    run.strand = strand;
    run.sink = sink;
    run.session = std::move(session);
    run.password = std::move(password);
    run.commands = std::make_unique<AsyncReceiver<SshCommand>>(
        std::move(commands), std::make_shared<SharedSignal>(strand));
    run.sftp_requests = std::move(sftp_requests);
    run.cols = cols;
    run.rows = rows;
    run.services = std::move(services);
    run.handler.host = run.session.host;
    run.handler.port = run.session.port;
    run.handler.on_event = make_event_fn(sink);

    send_event(run.sink,
               ssh_ev::Status{trf("Connecting to {}…", "Menghubungi {}…", target_of(run.session))});

    // Closing the tab ends the connection in every phase, not only once the loop runs.
    auto outcome = co_await (setup(run) || wait_for_close(*run.commands));
    if (outcome.index() == 1) {
        if (run.shell) run.shell->close();
        send_event(run.sink, ssh_ev::Exited{std::nullopt});
        co_return Result<void>{};
    }
    if (auto& r = std::get<0>(outcome); !r) co_return r;
    co_return co_await relay(run);
}

asio::awaitable<void> run_session_task(EventSink sink, Session session,
                                       std::optional<Secret> password,
                                       Receiver<SshCommand> commands,
                                       Receiver<SftpRequest> sftp_requests, std::uint16_t cols,
                                       std::uint16_t rows, SessionServices services) {
    std::exception_ptr escaped;
    try {
        auto r =
            co_await ssh_session(sink, std::move(session), std::move(password), std::move(commands),
                                 std::move(sftp_requests), cols, rows, std::move(services));
        if (!r) send_event(sink, ssh_ev::Failed{r.error().full()});
        co_return;
    } catch (const std::exception& e) {
        // An internal error still ends the tab's connection visibly, not with a stale status;
        // the crash report follows when the task's completion sees the exception.
        send_event(sink, ssh_ev::Failed{e.what()});
        escaped = std::current_exception();
    }
    std::rethrow_exception(escaped);
}

void spawn_session_task(asio::io_context& io, EventSink sink, Session session,
                        std::optional<Secret> password, Receiver<SshCommand> commands,
                        Receiver<SftpRequest> sftp_requests, std::uint16_t cols, std::uint16_t rows,
                        SessionServices services) {
    asio::any_io_executor strand = asio::make_strand(io);
    spawn_detached(strand,
                   run_session_task(std::move(sink), std::move(session), std::move(password),
                                    std::move(commands), std::move(sftp_requests), cols, rows,
                                    std::move(services)),
                   "ssh session");
}

}  // namespace tav
