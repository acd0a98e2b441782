#include "files_harness.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "ssh/async.hpp"

namespace tav::test {

FilesHarness::FilesHarness(const SshdFixture& sshd, const KeyPair& key)
    : xdg_("XDG_CONFIG_HOME", config_.path().c_str()), guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    events_rx_ = std::move(ev_rx);
    commands_ = cmd_tx;
    requests_ = sftp_tx;
    SessionServices services;
    services.sftp = sftp_launcher(pool_.get_executor());
    spawn_session_task(io_, EventSink{ev_tx, GuiHandle{}},
                       sshd_session(sshd, AuthMethod::Key, key.private_key.string()), std::nullopt,
                       std::move(cmd_rx), std::move(sftp_rx), 100, 30, services);
}

namespace {
asio::awaitable<void> start_local(std::unique_ptr<ByteStream> stream, asio::any_io_executor pool,
                                  Receiver<SftpRequest> requests, EventSink sink) {
    auto client = co_await SftpClient::start(std::move(stream));
    if (!client) {
        send_event(sink, ssh_ev::Sftp{sftp_ev::Unavailable{client.error().full()}});
        co_return;
    }
    auto session = std::make_shared<SftpSession>();
    session->client = *client;
    session->blocking = pool;
    co_await sftp_worker(std::move(session), std::move(requests), std::move(sink));
}
}  // namespace

FilesHarness::FilesHarness(std::vector<std::string> server_args)
    : xdg_("XDG_CONFIG_HOME", config_.path().c_str()), guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
    local_ = std::make_unique<LocalSftpServer>(std::move(server_args));
    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    events_rx_ = std::move(ev_rx);
    requests_ = sftp_tx;
    auto strand = asio::make_strand(io_);
    spawn_detached(strand,
                   start_local(local_->stream(strand), pool_.get_executor(), std::move(sftp_rx),
                               EventSink{ev_tx, GuiHandle{}}),
                   "test worker");
}

FilesHarness::~FilesHarness() {
    requests_.reset();
    commands_.reset();
    events_rx_ = {};
    guard_.reset();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!io_.stopped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    io_.stop();
    for (auto& t : threads_) t.join();
    pool_.join();
}

void FilesHarness::type(const std::string& text) {
    commands_.send(ssh_cmd::Input{std::vector<std::uint8_t>(text.begin(), text.end())});
}

void FilesHarness::take(SshEvent e) {
    if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
        hk->question->reply.send(HostKeyAnswer::ConnectOnce);
        hk->question->reply.reset();
    } else if (auto* o = std::get_if<ssh_ev::Output>(&e)) {
        output_.append(o->bytes.begin(), o->bytes.end());
    } else if (auto* s = std::get_if<ssh_ev::Sftp>(&e)) {
        events_.push_back(std::move(s->event));
    }
}

bool FilesHarness::wait_for(const std::function<bool(const SftpEvent&)>& done,
                            std::chrono::milliseconds limit) {
    for (const auto& e : events_)
        if (done(e)) return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        SshEvent e;
        const RecvStatus st = events_rx_.recv_for(e, 20ms);
        if (st == RecvStatus::Disconnected) return false;
        if (st != RecvStatus::Value) continue;
        const std::size_t before = events_.size();
        take(std::move(e));
        if (events_.size() > before && done(events_.back())) return true;
    }
    return false;
}

bool FilesHarness::wait_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        SshEvent e;
        const RecvStatus st = events_rx_.recv_for(e, 20ms);
        if (st == RecvStatus::Disconnected) return false;
        if (st == RecvStatus::Value) take(std::move(e));
    }
    return true;
}

void FilesHarness::pump_for(std::chrono::milliseconds d) {
    wait_for([](const SftpEvent&) { return false; }, d);
}

std::optional<std::string> FilesHarness::home() {
    if (!wait_for([](const SftpEvent& e) {
            return std::holds_alternative<sftp_ev::Ready>(e) ||
                   std::holds_alternative<sftp_ev::Unavailable>(e);
        }))
        return std::nullopt;
    for (const auto& e : events_)
        if (auto* r = std::get_if<sftp_ev::Ready>(&e)) return r->home;
    return std::nullopt;
}

}  // namespace tav::test
