#pragma once
// Runs the real session task on a real io_context with a few threads and plays the tab's
// part: it holds the link, collects the events and answers host-key questions.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "session/session.hpp"
#include "ssh/link.hpp"
#include "ssh/session_task.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {

using namespace std::chrono_literals;

class TaskHarness {
  public:
    // `threads`: how many runtime workers run the io_context.
    explicit TaskHarness(int threads = 3);
    ~TaskHarness();

    // Starts the task for the session (100 × 30 unless given).
    void start(const Session& session, std::optional<std::string> password = std::nullopt,
               SessionServices services = {}, std::uint16_t cols = 100, std::uint16_t rows = 30);

    // The tab's output budget; collected output is given back to it unless `hold_output`.
    const std::shared_ptr<OutputBudget>& output_budget() const { return budget_; }
    bool hold_output = false;
    // Gives back everything collected but held so far.
    void release_held_output();

    // How host-key questions are answered; none leaves them open (kept in questions()).
    std::optional<HostKeyAnswer> auto_answer = HostKeyAnswer::ConnectOnce;

    // Collects events until `done` holds for the newest one or the time runs out.
    bool wait_until(const std::function<bool(const SshEvent&)>& done,
                    std::chrono::milliseconds limit = 15s);
    bool wait_shell_ready(std::chrono::milliseconds limit = 15s);
    // Waits for a host-key question.
    bool wait_host_key(std::chrono::milliseconds limit = 15s);
    // Waits for the status line `text` ("Authenticating…").
    bool wait_status(const std::string& text, std::chrono::milliseconds limit = 15s);
    // Waits until the shell output holds `text`.
    bool wait_output(const std::string& text, std::chrono::milliseconds limit = 10s);
    // Waits for Exited or Failed; true when one came.
    bool wait_end(std::chrono::milliseconds limit = 15s);
    // Collects whatever arrives during the given time.
    void pump_for(std::chrono::milliseconds d);

    void send(SshCommand cmd) { commands_.send(std::move(cmd)); }
    void type(const std::string& text);
    // Drops the whole link as closing the tab does.
    void drop_link();

    const std::vector<SshEvent>& events() const { return events_; }
    std::string output() const;
    std::optional<std::string> failed() const;
    std::optional<ssh_ev::Exited> exited() const;
    std::vector<std::string> statuses() const;
    std::vector<ssh_ev::Notice> notices() const;
    std::vector<sftp_ev::Unavailable> sftp_unavailable() const;
    std::vector<std::shared_ptr<HostKeyQuestion>>& questions() { return questions_; }

    // The task's known_hosts lives in this test's own configuration folder.
    std::filesystem::path known_hosts() const;

    asio::io_context& io() { return io_; }

  private:
    void take(SshEvent e);

    TempDir config_;
    ScopedEnv xdg_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
    Sender<SshCommand> commands_;
    Sender<SftpRequest> sftp_;
    Receiver<SshEvent> events_rx_;
    std::vector<SshEvent> events_;
    std::vector<std::shared_ptr<HostKeyQuestion>> questions_;
    std::shared_ptr<OutputBudget> budget_ = std::make_shared<OutputBudget>();
    std::size_t held_output_ = 0;
};

// The tab's ends of a connection task started on `io`, as opening an SSH tab makes them.
struct TabEnds {
    Receiver<SshEvent> events;
    Sender<SshCommand> commands;
    Sender<SftpRequest> sftp;
};
TabEnds spawn_tab(asio::io_context& io, const Session& session, std::optional<Secret> password,
                  std::shared_ptr<OutputBudget> budget = nullptr, SessionServices services = {},
                  std::uint16_t cols = 100, std::uint16_t rows = 30);

// The fingerprint ssh-keygen prints for a public key file ("SHA256:…").
std::string ssh_keygen_fingerprint(const std::filesystem::path& public_key);

}  // namespace tav::test
