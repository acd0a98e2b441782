#include "ssh/connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <libssh/server.h>
#include <asio/posix/stream_descriptor.hpp>

#include <asio/post.hpp>

#include "base/text.hpp"
#include "ssh/host_keys.hpp"
#include "ssh/offload.hpp"

namespace tav {

namespace {

// Rounds of libssh reading per wake-up before other work of the strand gets its turn.
constexpr int kPumpRounds = 64;

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void init_libssh_once() {
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

}  // namespace

struct SshConnection::Core : std::enable_shared_from_this<Core> {
    explicit Core(asio::any_io_executor s) : strand(s), activity(s) {}
    ~Core() { teardown(); }

    asio::any_io_executor strand;
    ssh_session session = nullptr;
    std::optional<asio::posix::stream_descriptor> desc;
    ssh_event event = nullptr;
    Signal activity;
    std::vector<std::weak_ptr<SharedSignal>> listeners;
    bool pumping = false;
    bool read_armed = false;
    bool write_armed = false;
    bool pump_posted = false;
    bool stopping = false;
    bool is_dead = false;
    bool established = false;  // the handshake finished once
    bool lent = false;         // a libssh call of this session runs on another thread
    std::optional<std::string> close_reason;
    std::chrono::steady_clock::time_point last_rx = std::chrono::steady_clock::now();
    ssh_counter_struct socket_counter{};  // libssh counts the socket's bytes here
    std::uint64_t seen_in = 0;

    int fd() { return desc ? desc->native_handle() : -1; }

    std::vector<SshChannel*> channels;

    void notify_all() {
        activity.notify();
        for (SshChannel* ch : channels) ch->wake();
        std::erase_if(listeners, [](const std::weak_ptr<SharedSignal>& w) { return w.expired(); });
        for (auto& w : listeners) {
            if (auto s = w.lock()) s->signal.notify();
        }
    }

    void check_dead() {
        if (is_dead || session == nullptr || !established || lent) return;
        const int st = ssh_get_status(session);
        if ((st & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || !ssh_is_connected(session)) {
            is_dead = true;
        }
    }

    // Whether the socket has input waiting, or room for output when `want_write`.
    bool socket_ready(bool want_write) {
        pollfd p{fd(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
        return ::poll(&p, 1, 0) > 0 && p.revents != 0;
    }

    void post_pump() {
        if (pump_posted) return;
        pump_posted = true;
        asio::post(strand, [self = shared_from_this()] {
            self->pump_posted = false;
            self->on_ready({});
        });
    }

    void arm() {
        if (!pumping || stopping || is_dead || !desc || lent) return;
        const bool want_write = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
        bool armed_now = false;
        if (!read_armed) {
            read_armed = armed_now = true;
            desc->async_wait(asio::posix::stream_descriptor::wait_read,
                             [self = shared_from_this()](std::error_code ec) {
                                 self->read_armed = false;
                                 self->on_ready(ec);
                             });
        }
        if (want_write && !write_armed) {
            write_armed = armed_now = true;
            desc->async_wait(asio::posix::stream_descriptor::wait_write,
                             [self = shared_from_this()](std::error_code ec) {
                                 self->write_armed = false;
                                 self->on_ready(ec);
                             });
        }
        // The reactor reports edges: a socket that became ready before the wait was queued
        // gets no wake-up of its own, so look once after queueing.
        if (armed_now && socket_ready(want_write)) post_pump();
    }

    // Something arrived since the last look: the keepalive counts it as an answer.
    void note_received() {
        if (socket_counter.in_bytes == seen_in) return;
        seen_in = socket_counter.in_bytes;
        last_rx = std::chrono::steady_clock::now();
    }

    void on_ready(std::error_code ec) {
        if (stopping || is_dead) return;
        if (ec == asio::error::operation_aborted) return;
        if (lent) return;  // armed again when the session comes back
        if (ec) {
            is_dead = true;
            notify_all();
            return;
        }
        // libssh reads a few KiB per round; rounds go on until the socket has nothing more or
        // the limit gives the strand's other work its turn. Channel news reaches only that
        // channel's waiters (through its callbacks).
        bool drained = false;
        for (int i = 0; i < kPumpRounds; ++i) {
            const int rc = ssh_event_dopoll(event, 0);
            check_dead();
            if (is_dead) break;
            if (rc != SSH_OK) {
                drained = true;
                break;
            }
        }
        note_received();
        if (is_dead) {
            notify_all();
            return;
        }
        // The connection's own waiters (requests, channel opening) hear of every round.
        activity.notify();
        // A window adjustment may have come in this round.
        for (SshChannel* ch : channels) {
            if (ch->waiting_to_write()) ch->wake();
        }
        if (!drained) post_pump();
        arm();
    }

    void stop() {
        stopping = true;
        if (desc) {
            std::error_code ec;
            desc->cancel(ec);
        }
    }

    void teardown() {
        if (event != nullptr) {
            if (session != nullptr) ssh_event_remove_session(event, session);
            ssh_event_free(event);
            event = nullptr;
        }
        // libssh never closes a socket handed to it with SSH_OPTIONS_FD on disconnect or
        // free (it only forgets it), but it does close it after a socket error, and then
        // reports no descriptor. The socket is ours to close otherwise, after libssh is done.
        bool libssh_closed = false;
        if (session != nullptr) {
            libssh_closed = desc && ssh_get_fd(session) == SSH_INVALID_SOCKET;
            // Disconnecting makes libssh forget the descriptor, so that freeing cannot close it.
            if (desc && !libssh_closed) ssh_disconnect(session);
            ssh_free(session);
            session = nullptr;
        }
        if (desc) {
            std::error_code ec;
            if (libssh_closed) {
                (void)desc->release();
            } else {
                desc->close(ec);
            }
            desc.reset();
        }
    }
};

SshConnection::SshConnection(asio::any_io_executor strand)
    : core_(std::make_shared<Core>(strand)) {}

std::shared_ptr<SshConnection> SshConnection::create(asio::any_io_executor strand) {
    init_libssh_once();
    auto c = std::shared_ptr<SshConnection>(new SshConnection(strand));
    c->core_->session = ssh_new();
    return c;
}

SshConnection::~SshConnection() {
    // The pump's pending waits hold the core; cancelling them lets it go, and the last holder
    // disconnects and frees the session.
    core_->stop();
}

const asio::any_io_executor& SshConnection::strand() const {
    return core_->strand;
}

ssh_session SshConnection::raw() const {
    return core_->session;
}

Result<void> SshConnection::adopt_socket(asio::ip::tcp::socket socket, const std::string& host,
                                         std::uint16_t port, const std::string& known_hosts_file) {
    ssh_session s = core_->session;
    if (s == nullptr) return fail("libssh: out of memory");
    std::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    const int fd = socket.release(ec);
    if (ec) return fail(ec.message());
    // From here libssh owns the socket and closes it when the session is freed.
    socket_t sfd = fd;
    ssh_options_set(s, SSH_OPTIONS_FD, &sfd);
    core_->desc.emplace(core_->strand, fd);

    int no = 0;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // The host name only names the target inside libssh (its key preference order); a name
    // libssh does not accept as it stands is no reason to fail.
    if (ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK)
        ssh_options_set(s, SSH_OPTIONS_HOST, "localhost");
    unsigned int p = port;
    ssh_options_set(s, SSH_OPTIONS_PORT, &p);
    // Our own known_hosts also orders the host-key algorithms, as OpenSSH does.
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts_file.c_str());
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    std::uint64_t rekey_bytes = 1073741824ull;
    ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
    std::uint32_t rekey_secs = 3600;
    ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_secs);
    ssh_set_blocking(s, 0);
    return {};
}

asio::awaitable<void> SshConnection::wait_socket() {
    auto& d = *core_->desc;
    if ((ssh_get_poll_flags(core_->session) & SSH_WRITE_PENDING) != 0) {
        co_await d.async_wait(asio::posix::stream_descriptor::wait_write, asio::use_awaitable);
        co_return;
    }
    if (readable_now(d.native_handle())) {
        // Give other work of the strand a turn, still honouring an abort.
        co_await asio::post(core_->strand, asio::use_awaitable);
        Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
        co_return;
    }
    co_await d.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
}

asio::awaitable<void> SshConnection::wait_progress() {
    if (core_->pumping) {
        co_await wait_activity();
    } else {
        co_await wait_socket();
    }
}

asio::awaitable<Result<void>> SshConnection::handshake() {
    ssh_session s = core_->session;
    for (;;) {
        const int rc = ssh_connect(s);
        if (rc == SSH_OK) {
            core_->established = true;
            co_return Result<void>{};
        }
        if (rc == SSH_ERROR) co_return fail(error_text());
        co_await wait_socket();
    }
}

Result<std::vector<std::uint8_t>> SshConnection::server_key_blob() const {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(core_->session, &key) != SSH_OK || key == nullptr)
        return fail(error_text());
    char* b64 = nullptr;
    const int rc = ssh_pki_export_pubkey_base64(key, &b64);
    ssh_key_free(key);
    if (rc != SSH_OK || b64 == nullptr) return fail(error_text());
    auto blob = base64_decode(b64);
    ssh_string_free_char(b64);
    if (!blob) return fail("libssh: the server key cannot be encoded");
    return std::move(*blob);
}

void SshConnection::start_pump() {
    auto& c = *core_;
    if (c.pumping) return;
    c.event = ssh_event_new();
    if (c.event != nullptr) ssh_event_add_session(c.event, c.session);
    c.pumping = true;
    ssh_set_counters(c.session, &c.socket_counter, nullptr);
    c.seen_in = c.socket_counter.in_bytes;
    c.last_rx = std::chrono::steady_clock::now();
    c.arm();
}

bool SshConnection::pump_running() const {
    return core_->pumping;
}

asio::awaitable<void> SshConnection::wait_activity() {
    co_await core_->activity.wait();
}

void SshConnection::add_listener(std::weak_ptr<SharedSignal> listener) {
    core_->listeners.push_back(std::move(listener));
}

void SshConnection::kick() {
    core_->check_dead();
    if (core_->is_dead) {
        core_->notify_all();
        return;
    }
    core_->arm();
}

void SshConnection::notify_activity() {
    core_->notify_all();
}

void SshConnection::add_channel(SshChannel* channel) {
    core_->channels.push_back(channel);
}

void SshConnection::remove_channel(SshChannel* channel) {
    std::erase(core_->channels, channel);
}

bool SshConnection::dead() const {
    core_->check_dead();
    return core_->is_dead;
}

bool SshConnection::peer_hung_up() const {
    if (core_->is_dead) return true;
    if (!core_->desc) return false;
    pollfd p{core_->desc->native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string SshConnection::error_text() const {
    if (core_->close_reason) return *core_->close_reason;
    const char* e = core_->session ? ssh_get_error(core_->session) : nullptr;
    if (e == nullptr || *e == '\0') return tr("Connection lost", "Koneksi terputus");
    return e;
}

std::chrono::steady_clock::time_point SshConnection::last_received() const {
    return core_->last_rx;
}

void SshConnection::close(std::string reason) {
    auto& c = *core_;
    if (c.is_dead) return;
    c.close_reason = std::move(reason);
    c.is_dead = true;
    std::error_code ec;
    if (c.desc) c.desc->cancel(ec);
    // Shut the socket down so that the server sees the end at once; libssh closes it later.
    if (c.desc) ::shutdown(c.desc->native_handle(), SHUT_RDWR);
    c.notify_all();
}

const std::optional<std::string>& SshConnection::close_reason() const {
    return core_->close_reason;
}

void SshConnection::send_keepalive() {
    if (dead() || core_->lent) return;
    ssh_send_keepalive(core_->session);
    kick();
}

asio::awaitable<int> SshConnection::retry_off_strand(std::function<int()> op,
                                                     std::function<void()> interrupt) {
    auto core = core_;
    // However the wait ends, the session comes back to the strand.
    struct Return {
        Core& c;
        ~Return() {
            c.lent = false;
            c.check_dead();
            if (c.is_dead) {
                c.notify_all();
            } else {
                c.arm();
            }
        }
    };
    for (;;) {
        int rc = SSH_ERROR;
        {
            core->lent = true;
            Return back{*core};
            std::function<int()> call = op;
            OffloadOptions options{.interrupt = interrupt, .join_on_abort = true};
            rc = co_await run_on_own_thread<int>(std::move(call), std::move(options));
        }
        if (rc != SSH_AGAIN && rc != SSH_AUTH_AGAIN) co_return rc;
        if (dead()) co_return SSH_ERROR;
        co_await wait_progress();
    }
}

asio::awaitable<Result<std::shared_ptr<SshChannel>>> SshConnection::open_session(ChannelMode mode) {
    ssh_channel ch = ssh_channel_new(core_->session);
    if (ch == nullptr) co_return fail(error_text());
    auto channel = std::make_shared<SshChannel>(shared_from_this(), ch, mode);
    const int rc = co_await retry([&] { return ssh_channel_open_session(ch); });
    if (rc != SSH_OK) co_return fail(error_text());
    co_return channel;
}

asio::awaitable<Result<std::shared_ptr<SshChannel>>> SshConnection::open_direct_tcpip(
    std::string host, std::uint16_t port, std::string originator_host,
    std::uint16_t originator_port) {
    ssh_channel ch = ssh_channel_new(core_->session);
    if (ch == nullptr) co_return fail(error_text());
    auto channel = std::make_shared<SshChannel>(shared_from_this(), ch, ChannelMode::Stream);
    const int rc = co_await retry([&] {
        return ssh_channel_open_forward(ch, host.c_str(), port, originator_host.c_str(),
                                        originator_port);
    });
    if (rc != SSH_OK) co_return fail(error_text());
    co_return channel;
}

// ---- SshChannel ----

SshChannel::SshChannel(std::shared_ptr<SshConnection> conn, ssh_channel ch, ChannelMode mode)
    : conn_(std::move(conn)), channel_(ch), mode_(mode), signal_(conn_->strand()) {
    conn_->add_channel(this);
    std::memset(&callbacks_, 0, sizeof callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &SshChannel::on_data;
    callbacks_.channel_eof_function = &SshChannel::on_eof;
    callbacks_.channel_close_function = &SshChannel::on_close;
    callbacks_.channel_exit_status_function = &SshChannel::on_exit_status;
    callbacks_.channel_write_wontblock_function = &SshChannel::on_window;
    ssh_callbacks_init(&callbacks_);
    ssh_set_channel_callbacks(channel_, &callbacks_);
}

SshChannel::~SshChannel() {
    conn_->remove_channel(this);
    if (channel_ == nullptr) return;
    // libssh may keep a freed channel until the server's close arrives: it must not call us.
    ssh_remove_channel_callbacks(channel_, &callbacks_);
    if (!conn_->dead() && !local_closed_ && !remote_closed_ && ssh_channel_is_open(channel_))
        ssh_channel_close(channel_);
    ssh_channel_free(channel_);
    conn_->kick();
}

void SshChannel::activity() {
    wake();
}

void SshChannel::wake() {
    signal_.notify();
    if (auto l = listener_.lock()) l->signal.notify();
}

int SshChannel::on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr,
                        void* self_ptr) {
    auto* self = static_cast<SshChannel*>(self_ptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (self->mode_ == ChannelMode::Messages) {
        // Without room the bytes stay in libssh, which stops opening the window once it holds
        // enough: the server then waits. They come out in order, as the start of the next
        // call's bytes or through take_message().
        if (self->taking_held_ || !self->intake_open()) {
            self->held_back_[is_stderr ? 1 : 0] = true;
            return 0;
        }
        self->held_back_[is_stderr ? 1 : 0] = false;
        self->queued_bytes_ += len;
        ChannelMessage m;
        m.kind = is_stderr ? ChannelMessage::Kind::ExtendedData : ChannelMessage::Kind::Data;
        m.bytes.assign(bytes, bytes + len);
        self->messages_.push_back(std::move(m));
        self->activity();
        return static_cast<int>(len);
    }
    if (is_stderr) return static_cast<int>(len);  // streams carry no standard error
    // The bytes stay in libssh (`len` is all it holds for us) until the reader takes them into
    // its own buffer; while they wait there libssh does not open the window further.
    self->stream_waiting_ = len;
    self->activity();
    return 0;
}

void SshChannel::note(ChannelMessage::Kind kind, std::uint32_t status) {
    if (mode_ == ChannelMode::Messages) messages_.push_back({kind, {}, status});
    activity();
}

void SshChannel::on_eof(ssh_session, ssh_channel, void* self_ptr) {
    auto* self = static_cast<SshChannel*>(self_ptr);
    self->eof_ = true;
    self->note(ChannelMessage::Kind::Eof);
}

void SshChannel::on_close(ssh_session, ssh_channel, void* self_ptr) {
    auto* self = static_cast<SshChannel*>(self_ptr);
    self->remote_closed_ = true;
    self->note(ChannelMessage::Kind::Close);
}

void SshChannel::on_exit_status(ssh_session, ssh_channel, int status, void* self_ptr) {
    auto* self = static_cast<SshChannel*>(self_ptr);
    self->exit_status_ = static_cast<std::uint32_t>(status);
    self->note(ChannelMessage::Kind::ExitStatus, static_cast<std::uint32_t>(status));
}

int SshChannel::on_window(ssh_session, ssh_channel, std::uint32_t, void* self_ptr) {
    static_cast<SshChannel*>(self_ptr)->activity();
    return 0;
}

bool SshChannel::closed() const {
    return remote_closed_ || local_closed_ || conn_->dead();
}

bool SshChannel::intake_open() const {
    return !budget_ || budget_->has_room(queued_bytes_);
}

void SshChannel::take_held_back() {
    // Data held back arrived before any end or status queued after it.
    auto at = std::find_if(messages_.begin(), messages_.end(), [](const ChannelMessage& m) {
        return m.kind != ChannelMessage::Kind::Data && m.kind != ChannelMessage::Kind::ExtendedData;
    });
    const std::size_t index = static_cast<std::size_t>(at - messages_.begin());
    std::size_t inserted = 0;
    taking_held_ = true;
    for (int stream = 0; stream < 2; ++stream) {
        if (!held_back_[stream] || !intake_open()) continue;
        std::vector<std::uint8_t> buf(64 * 1024);
        const int n = ssh_channel_read_nonblocking(channel_, buf.data(),
                                                   static_cast<std::uint32_t>(buf.size()), stream);
        if (n <= 0 || static_cast<std::size_t>(n) < buf.size()) held_back_[stream] = false;
        if (n <= 0) continue;
        buf.resize(static_cast<std::size_t>(n));
        queued_bytes_ += buf.size();
        ChannelMessage m;
        m.kind = stream == 1 ? ChannelMessage::Kind::ExtendedData : ChannelMessage::Kind::Data;
        m.bytes = std::move(buf);
        messages_.insert(messages_.begin() + static_cast<std::ptrdiff_t>(index + inserted),
                         std::move(m));
        ++inserted;
    }
    taking_held_ = false;
    conn_->kick();
}

std::optional<ChannelMessage> SshChannel::take_message() {
    if (held_back_[0] || held_back_[1]) {
        const bool data_first =
            !messages_.empty() && (messages_.front().kind == ChannelMessage::Kind::Data ||
                                   messages_.front().kind == ChannelMessage::Kind::ExtendedData);
        if (!data_first && !conn_->dead()) {
            if (intake_open()) take_held_back();
            // What follows the held-back data waits for it.
            if (held_back_[0] || held_back_[1]) {
                if (messages_.empty() ||
                    (messages_.front().kind != ChannelMessage::Kind::Data &&
                     messages_.front().kind != ChannelMessage::Kind::ExtendedData))
                    return std::nullopt;
            }
        }
    }
    if (messages_.empty()) return std::nullopt;
    ChannelMessage m = std::move(messages_.front());
    messages_.pop_front();
    if (m.kind == ChannelMessage::Kind::Data || m.kind == ChannelMessage::Kind::ExtendedData)
        queued_bytes_ -= m.bytes.size();
    return m;
}

asio::awaitable<Result<void>> SshChannel::request_pty(std::string term, std::uint16_t cols,
                                                      std::uint16_t rows) {
    const int rc = co_await conn_->retry(
        [&] { return ssh_channel_request_pty_size(channel_, term.c_str(), cols, rows); });
    if (rc != SSH_OK) co_return fail(conn_->error_text());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> SshChannel::request_shell() {
    const int rc = co_await conn_->retry([&] { return ssh_channel_request_shell(channel_); });
    if (rc != SSH_OK) co_return fail(conn_->error_text());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> SshChannel::request_subsystem(std::string name) {
    const int rc = co_await conn_->retry(
        [&] { return ssh_channel_request_subsystem(channel_, name.c_str()); });
    if (rc != SSH_OK) co_return fail(conn_->error_text());
    co_return Result<void>{};
}

Result<void> SshChannel::change_size(std::uint16_t cols, std::uint16_t rows) {
    const int rc = ssh_channel_change_pty_size(channel_, cols, rows);
    conn_->kick();
    if (rc == SSH_ERROR) return fail(conn_->error_text());
    return {};
}

std::size_t SshChannel::take_from_library(std::span<std::uint8_t> out) {
    const int n = ssh_channel_read_nonblocking(
        channel_, out.data(),
        static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 1u << 30)), 0);
    // The read may have opened the window: the adjustment goes out with the next flush.
    conn_->kick();
    if (n <= 0) {
        stream_waiting_ = 0;
        return 0;
    }
    const auto got = static_cast<std::size_t>(n);
    stream_waiting_ = got >= stream_waiting_ ? 0 : stream_waiting_ - got;
    return got;
}

asio::awaitable<Result<std::size_t>> SshChannel::read_some(std::span<std::uint8_t> out) {
    for (;;) {
        if (out.empty()) co_return std::size_t{0};
        if (spill_pos_ < spill_len_) {
            const std::size_t n = std::min(out.size(), spill_len_ - spill_pos_);
            std::memcpy(out.data(), spill_.get() + spill_pos_, n);
            spill_pos_ += n;
            if (spill_pos_ == spill_len_) spill_pos_ = spill_len_ = 0;
            co_return n;
        }
        // Data waits inside libssh, also after the peer's end of data or close: it is read out
        // before the end is reported. Each read empties libssh's buffer for the channel, so
        // the window libssh opens again never comes on top of bytes it still holds; what does
        // not fit into `out` waits in the spill buffer (a reader whose buffer is as large as
        // the window never needs it).
        if (stream_waiting_ > 0 && !local_closed_ && !conn_->dead()) {
            const int held = ssh_channel_poll(channel_, 0);
            if (held > 0 && static_cast<std::size_t>(held) > out.size()) {
                const auto want = static_cast<std::size_t>(held);
                if (spill_size_ < want) {
                    spill_ = std::make_unique_for_overwrite<std::uint8_t[]>(want);
                    spill_size_ = want;
                }
                spill_len_ = take_from_library({spill_.get(), want});
                continue;
            }
            if (held > 0) {
                if (const std::size_t n = take_from_library(out); n > 0) co_return n;
            } else {
                stream_waiting_ = 0;
            }
            if (held == SSH_ERROR && !eof_ && !remote_closed_) co_return fail(conn_->error_text());
        }
        if (eof_ || remote_closed_ || local_closed_) co_return std::size_t{0};
        if (conn_->dead()) co_return fail(conn_->error_text());
        co_await signal_.wait();
    }
}

asio::awaitable<Result<void>> SshChannel::write_all(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (conn_->dead()) co_return fail(conn_->error_text());
        if (local_closed_ || remote_closed_)
            co_return fail(tr("The channel is closed", "Kanal sudah ditutup"));
        // No more than the server's window takes: for the rest libssh would look at the socket
        // itself; the pump brings the adjustment and wakes this write.
        const std::size_t room =
            std::min<std::size_t>(ssh_channel_window_size(channel_), data.size() - done);
        if (room > 0) {
            const int n =
                ssh_channel_write(channel_, data.data() + done, static_cast<std::uint32_t>(room));
            conn_->kick();
            if (n == SSH_ERROR) co_return fail(conn_->error_text());
            if (n > 0) done += static_cast<std::size_t>(n);
            if (done == data.size()) break;
        }
        ++writers_waiting_;
        struct Done {
            int& count;
            ~Done() { --count; }
        } done_waiting{writers_waiting_};
        co_await signal_.wait();
    }
    co_return Result<void>{};
}

Result<void> SshChannel::send_eof() {
    if (local_closed_ || conn_->dead()) return {};
    const int rc = ssh_channel_send_eof(channel_);
    conn_->kick();
    if (rc == SSH_ERROR) return fail(conn_->error_text());
    return {};
}

void SshChannel::close() {
    if (local_closed_) return;
    local_closed_ = true;
    wake();
    if (!conn_->dead()) {
        ssh_channel_close(channel_);
        conn_->kick();
    }
}

}  // namespace tav
