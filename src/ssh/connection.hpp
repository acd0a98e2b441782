#pragma once
// One SSH connection on libssh in non-blocking mode, driven from one asio strand.
//
// libssh is not thread-safe per session, so every call for a connection happens on its
// strand: the session task, the tunnel tasks and the Files-panel worker of that connection all
// run there. Until the handshake is done, the caller waits on the socket itself between
// libssh calls. From start_pump() on, one pump waits on the socket (never owning it) and lets
// libssh read and write: channel data, end of file, close and exit status arrive through
// channel callbacks, are kept in the SshChannel they belong to and wake only that channel's
// waiters; the connection's own waiters (requests, channel opening) hear of every round.
//
// Lifetime: the connection is shared (std::shared_ptr) by the session task, the tunnel tasks
// and every open channel. When the last reference goes, the pump stops, libssh disconnects and
// frees the session, and then the socket is closed (libssh does not close a socket handed to it
// with SSH_OPTIONS_FD, except after a socket error, when asio only lets go of it). References
// must be dropped on the strand.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/error.hpp"
#include "ssh/async.hpp"
#include "ssh/link.hpp"

namespace tav {

class SshChannel;

// How a channel hands its incoming data over.
enum class ChannelMode : std::uint8_t {
    // One message per SSH data packet, in order with end of file, close and exit status
    // (the terminal channel).
    Messages,
    // A byte stream: the data waits inside the SSH library until the reader takes it, and the
    // server's window is only reopened as the reader does (Files channel, tunnels).
    Stream,
};

struct ChannelMessage {
    enum class Kind : std::uint8_t { Data, ExtendedData, Eof, Close, ExitStatus };
    Kind kind = Kind::Data;
    std::vector<std::uint8_t> bytes;
    std::uint32_t exit_status = 0;
};

class SshConnection : public std::enable_shared_from_this<SshConnection> {
  public:
    // `strand` must be a strand executor; every later call happens on it.
    static std::shared_ptr<SshConnection> create(asio::any_io_executor strand);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    const asio::any_io_executor& strand() const;
    ssh_session raw() const;

    // Hands the connected TCP socket to libssh and sets the per-connection options: target
    // host and port (used by libssh for nothing but its own bookkeeping), no configuration
    // files, re-key limits, non-blocking mode.
    Result<void> adopt_socket(asio::ip::tcp::socket socket, const std::string& host,
                              std::uint16_t port, const std::string& known_hosts_file);

    // Version exchange and key exchange. Cancellable (the task's abort ends it).
    asio::awaitable<Result<void>> handshake();

    // The server's host key in its SSH wire encoding (after the handshake).
    Result<std::vector<std::uint8_t>> server_key_blob() const;

    // From here on the pump feeds libssh; waits go through wait_activity().
    void start_pump();
    bool pump_running() const;

    // Waits until the pump processed input, output could be flushed, or the connection died.
    asio::awaitable<void> wait_activity();
    // Also notified on every activity (for a task that waits on several things at once).
    void add_listener(std::weak_ptr<SharedSignal> listener);
    // Re-arms the pump after a libssh call that may have queued output.
    void kick();
    // Wakes every waiter of the connection and of its channels.
    void notify_activity();
    // The channels woken when the connection goes (SshChannel registers itself).
    void add_channel(SshChannel* channel);
    void remove_channel(SshChannel* channel);

    // Repeats a libssh call while it answers SSH_AGAIN / SSH_AUTH_AGAIN, waiting for the socket
    // (before the pump) or for activity (after) in between. Returns the last answer.
    template <class F>
    asio::awaitable<int> retry(F op) {
        for (;;) {
            const int rc = op();
            kick();
            if (rc != SSH_AGAIN && rc != SSH_AUTH_AGAIN) co_return rc;
            if (dead()) co_return SSH_ERROR;
            co_await wait_progress();
        }
    }

    // retry(), with each call made on a thread of its own, for a libssh call that may block
    // (the agent's signature). While it runs nothing on the strand touches the session: the
    // pump and the keepalive wait. An abort calls `interrupt` (which must make the call return
    // soon, for example by shutting the agent's socket down) and waits for the thread.
    asio::awaitable<int> retry_off_strand(std::function<int()> op, std::function<void()> interrupt);

    // True once the socket closed, a fatal libssh error happened or close() was called.
    bool dead() const;
    // True when the server has closed its end of the TCP connection (or it broke), also while
    // nothing has read the socket since, and also when unread bytes still wait before the end.
    bool peer_hung_up() const;
    // libssh's text for the last error of this session.
    std::string error_text() const;
    // When something last arrived from the server.
    std::chrono::steady_clock::time_point last_received() const;
    // Drops the connection at once (for example after unanswered keepalives).
    void close(std::string reason);
    // The reason given to close(), if any.
    const std::optional<std::string>& close_reason() const;

    // Sends an OpenSSH keepalive request (a global request whose answer counts as traffic).
    void send_keepalive();

    // Opens a session channel ("session"), after the server confirmed it.
    asio::awaitable<Result<std::shared_ptr<SshChannel>>> open_session(ChannelMode mode);
    // Opens a direct-tcpip channel to host:port, naming the originator's address and port.
    asio::awaitable<Result<std::shared_ptr<SshChannel>>> open_direct_tcpip(
        std::string host, std::uint16_t port, std::string originator_host,
        std::uint16_t originator_port);

    struct Core;

  private:
    explicit SshConnection(asio::any_io_executor strand);
    asio::awaitable<void> wait_progress();
    asio::awaitable<void> wait_socket();

    std::shared_ptr<Core> core_;
};

// A channel of a connection. Use on the connection's strand.
class SshChannel {
  public:
    SshChannel(std::shared_ptr<SshConnection> conn, ssh_channel ch, ChannelMode mode);
    ~SshChannel();
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    ssh_channel raw() const { return channel_; }
    const std::shared_ptr<SshConnection>& connection() const { return conn_; }

    // Terminal requests. Each waits for the server's answer.
    asio::awaitable<Result<void>> request_pty(std::string term, std::uint16_t cols,
                                              std::uint16_t rows);
    asio::awaitable<Result<void>> request_shell();
    asio::awaitable<Result<void>> request_subsystem(std::string name);
    // Window change (no answer is asked for).
    Result<void> change_size(std::uint16_t cols, std::uint16_t rows);

    // Messages mode: the next queued message, without waiting.
    std::optional<ChannelMessage> take_message();
    bool has_message() const { return !messages_.empty(); }
    // Messages mode: data is read from the channel only while the budget has room for it
    // (counting the data queued here); the rest waits inside the SSH library, whose window
    // then closes, and is read once take_message() finds room again.
    void set_output_budget(std::shared_ptr<OutputBudget> budget) { budget_ = std::move(budget); }
    // Messages, or data held back for lack of room, still to be taken.
    bool has_pending() const { return !messages_.empty() || held_back_[0] || held_back_[1]; }

    // Also notified on this channel's news and when the connection goes (for a task that
    // waits on several things at once).
    void set_listener(std::weak_ptr<SharedSignal> listener) { listener_ = std::move(listener); }
    // Wakes the channel's waiters (the connection calls this when it goes).
    void wake();
    // True while a write waits for the server's window.
    bool waiting_to_write() const { return writers_waiting_ > 0; }

    // Stream mode: up to out.size() bytes; 0 at end of file (or when the channel is gone).
    asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out);

    // Hands all bytes to the connection (waits while the server's window is closed).
    asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data);
    Result<void> send_eof();
    // Sends a close request; the outcome is not awaited.
    void close();

    bool eof_received() const { return eof_; }
    bool closed() const;  // closed by the server, closed here, or the connection is gone
    std::optional<std::uint32_t> exit_status() const { return exit_status_; }

  private:
    static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr,
                       void* self);
    static void on_eof(ssh_session, ssh_channel, void* self);
    static void on_close(ssh_session, ssh_channel, void* self);
    static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
    static int on_window(ssh_session, ssh_channel, std::uint32_t bytes, void* self);
    void activity();
    // A message without bytes for the reader of a terminal channel (a stream keeps none), then
    // a wake-up.
    void note(ChannelMessage::Kind kind, std::uint32_t status = 0);

    // Stream mode: reads what libssh holds into `out`; its count goes down by as much.
    std::size_t take_from_library(std::span<std::uint8_t> out);

    std::shared_ptr<SshConnection> conn_;
    ssh_channel channel_ = nullptr;
    ChannelMode mode_;
    // Woken on this channel's news only (and when the connection goes).
    Signal signal_;
    std::weak_ptr<SharedSignal> listener_;
    int writers_waiting_ = 0;  // writes waiting for the server's window
    struct ssh_channel_callbacks_struct callbacks_ {};
    bool intake_open() const;
    void take_held_back();

    std::deque<ChannelMessage> messages_;
    std::shared_ptr<OutputBudget> budget_;
    std::size_t queued_bytes_ = 0;        // data bytes in messages_
    bool held_back_[2] = {false, false};  // data left in the library (standard output, error)
    bool taking_held_ = false;
    // Stream mode: bytes libssh holds for the reader, and what a reader with a smaller buffer
    // has not taken yet of the last read.
    std::size_t stream_waiting_ = 0;
    std::unique_ptr<std::uint8_t[]> spill_;
    std::size_t spill_size_ = 0;  // allocated
    std::size_t spill_len_ = 0;   // filled by the last read
    std::size_t spill_pos_ = 0;   // taken of that
    bool eof_ = false;
    bool remote_closed_ = false;
    bool local_closed_ = false;
    std::optional<std::uint32_t> exit_status_;
};

}  // namespace tav
