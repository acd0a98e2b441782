#include "harness.hpp"

#include <sstream>

namespace tav::test {

TaskHarness::TaskHarness(int threads)
    : xdg_("XDG_CONFIG_HOME", config_.path().c_str()),
      io_(threads + 1),
      guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

TaskHarness::~TaskHarness() {
    drop_link();
    // Let the task see the closed link and release the connection, then stop.
    guard_.reset();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!io_.stopped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    io_.stop();
    for (auto& t : threads_) t.join();
}

void TaskHarness::start(const Session& session, std::optional<std::string> password,
                        SessionServices services, std::uint16_t cols, std::uint16_t rows) {
    std::optional<Secret> secret;
    if (password) secret = Secret::take(*password);
    budget_ = std::make_shared<OutputBudget>();
    held_output_ = 0;
    TabEnds ends =
        spawn_tab(io_, session, std::move(secret), budget_, std::move(services), cols, rows);
    events_rx_ = std::move(ends.events);
    commands_ = std::move(ends.commands);
    sftp_ = std::move(ends.sftp);
}

TabEnds spawn_tab(asio::io_context& io, const Session& session, std::optional<Secret> password,
                  std::shared_ptr<OutputBudget> budget, SessionServices services,
                  std::uint16_t cols, std::uint16_t rows) {
    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    spawn_session_task(io, EventSink{ev_tx, GuiHandle{}, std::move(budget)}, session,
                       std::move(password), std::move(cmd_rx), std::move(sftp_rx), cols, rows,
                       std::move(services));
    return TabEnds{std::move(ev_rx), std::move(cmd_tx), std::move(sftp_tx)};
}

void TaskHarness::release_held_output() {
    budget_->release(held_output_);
    held_output_ = 0;
}

void TaskHarness::take(SshEvent e) {
    if (auto* out = std::get_if<ssh_ev::Output>(&e)) {
        if (hold_output) {
            held_output_ += out->bytes.size();
        } else {
            budget_->release(out->bytes.size());
        }
    }
    if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
        questions_.push_back(hk->question);
        if (auto_answer) {
            hk->question->reply.send(*auto_answer);
            hk->question->reply.reset();
        }
    }
    events_.push_back(std::move(e));
}

bool TaskHarness::wait_until(const std::function<bool(const SshEvent&)>& done,
                             std::chrono::milliseconds limit) {
    for (const auto& e : events_) {
        if (done(e)) return true;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        SshEvent e;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        const RecvStatus st = events_rx_.recv_for(e, std::max(left, 1ms));
        if (st == RecvStatus::Value) {
            const bool hit = done(e);
            take(std::move(e));
            if (hit) return true;
        } else if (st == RecvStatus::Disconnected) {
            return false;
        }
    }
    return false;
}

bool TaskHarness::wait_host_key(std::chrono::milliseconds limit) {
    return wait_until([](const SshEvent& e) { return std::holds_alternative<ssh_ev::HostKey>(e); },
                      limit);
}

bool TaskHarness::wait_status(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until(
        [&](const SshEvent& e) {
            auto* st = std::get_if<ssh_ev::Status>(&e);
            return st && st->text == text;
        },
        limit);
}

bool TaskHarness::wait_shell_ready(std::chrono::milliseconds limit) {
    return wait_until(
               [](const SshEvent& e) {
                   return std::holds_alternative<ssh_ev::ShellReady>(e) ||
                          std::holds_alternative<ssh_ev::Failed>(e) ||
                          std::holds_alternative<ssh_ev::Exited>(e);
               },
               limit) &&
           std::any_of(events_.begin(), events_.end(), [](const SshEvent& e) {
               return std::holds_alternative<ssh_ev::ShellReady>(e);
           });
}

bool TaskHarness::wait_output(const std::string& text, std::chrono::milliseconds limit) {
    if (output().find(text) != std::string::npos) return true;
    return wait_until(
        [&](const SshEvent& e) {
            if (!std::holds_alternative<ssh_ev::Output>(e)) return false;
            // The newest event is not in events_ yet.
            std::string all = output();
            const auto& b = std::get<ssh_ev::Output>(e).bytes;
            all.append(b.begin(), b.end());
            return all.find(text) != std::string::npos;
        },
        limit);
}

bool TaskHarness::wait_end(std::chrono::milliseconds limit) {
    return wait_until(
        [](const SshEvent& e) {
            return std::holds_alternative<ssh_ev::Failed>(e) ||
                   std::holds_alternative<ssh_ev::Exited>(e);
        },
        limit);
}

void TaskHarness::pump_for(std::chrono::milliseconds d) {
    wait_until([](const SshEvent&) { return false; }, d);
}

void TaskHarness::type(const std::string& text) {
    send(ssh_cmd::Input{std::vector<std::uint8_t>(text.begin(), text.end())});
}

void TaskHarness::drop_link() {
    commands_.reset();
    sftp_.reset();
    for (auto& q : questions_) q->reply.reset();
    questions_.clear();
}

std::string TaskHarness::output() const {
    std::string out;
    for (const auto& e : events_) {
        if (auto* o = std::get_if<ssh_ev::Output>(&e)) out.append(o->bytes.begin(), o->bytes.end());
    }
    return out;
}

std::optional<std::string> TaskHarness::failed() const {
    for (const auto& e : events_) {
        if (auto* f = std::get_if<ssh_ev::Failed>(&e)) return f->text;
    }
    return std::nullopt;
}

std::optional<ssh_ev::Exited> TaskHarness::exited() const {
    for (const auto& e : events_) {
        if (auto* x = std::get_if<ssh_ev::Exited>(&e)) return *x;
    }
    return std::nullopt;
}

std::vector<std::string> TaskHarness::statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events_) {
        if (auto* s = std::get_if<ssh_ev::Status>(&e)) out.push_back(s->text);
    }
    return out;
}

std::vector<ssh_ev::Notice> TaskHarness::notices() const {
    std::vector<ssh_ev::Notice> out;
    for (const auto& e : events_) {
        if (auto* n = std::get_if<ssh_ev::Notice>(&e)) out.push_back(*n);
    }
    return out;
}

std::vector<sftp_ev::Unavailable> TaskHarness::sftp_unavailable() const {
    std::vector<sftp_ev::Unavailable> out;
    for (const auto& e : events_) {
        if (auto* s = std::get_if<ssh_ev::Sftp>(&e)) {
            if (auto* u = std::get_if<sftp_ev::Unavailable>(&s->event)) out.push_back(*u);
        }
    }
    return out;
}

std::filesystem::path TaskHarness::known_hosts() const {
    return config_.path() / "Tavorine" / "known_hosts";
}

std::string ssh_keygen_fingerprint(const std::filesystem::path& public_key) {
    const auto r = run_process({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key.string()});
    std::istringstream in(r.output);
    std::string bits, fp;
    in >> bits >> fp;
    return fp;
}

}  // namespace tav::test
