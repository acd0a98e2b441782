#pragma once
// The Files worker against real peers, playing the panel's part: requests go in, the worker's
// events are collected. Either the whole session task on sshd (with the program's launcher), or
// the worker alone on OpenSSH's sftp-server over a pipe.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "peer.hpp"
#include "sftp/worker.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {

using namespace std::chrono_literals;

class FilesHarness {
  public:
    // Through sshd: the session task with the program's Files launcher.
    explicit FilesHarness(const SshdFixture& sshd, const KeyPair& key);
    // The worker alone on a local sftp-server (extra server arguments given).
    explicit FilesHarness(std::vector<std::string> server_args);
    ~FilesHarness();

    void send(SftpRequest r) { requests_.send(std::move(r)); }
    void type(const std::string& text);
    // Collects events until `done` holds for one of them (new or already seen).
    bool wait_for(const std::function<bool(const SftpEvent&)>& done,
                  std::chrono::milliseconds limit = 30s);
    // Collects whatever arrives during the given time.
    void pump_for(std::chrono::milliseconds d);
    // Waits until the shell's output holds `text` (sshd only).
    bool wait_output(const std::string& text, std::chrono::milliseconds limit = 15s);
    // The shell's output so far (sshd only).
    std::string output() const { return output_; }
    const std::vector<SftpEvent>& events() const { return events_; }
    template <class T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events_)
            if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
        return out;
    }
    // How many events have arrived so far.
    std::size_t seen() const { return events_.size(); }
    // The first event of type T after the first `from` events (waits for it).
    template <class T>
    std::optional<T> next(std::size_t from, std::chrono::milliseconds limit = 30s) {
        std::optional<T> got;
        wait_for(
            [&](const SftpEvent&) {
                for (std::size_t i = from; i < events_.size(); ++i) {
                    if (auto* v = std::get_if<T>(&events_[i])) {
                        got = *v;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return got;
    }
    // The worker's Ready home folder (waits for it).
    std::optional<std::string> home();
    // Closes the request channel as dropping the tab's link does.
    void close_requests() { requests_.reset(); }
    LocalSftpServer* local_server() { return local_.get(); }

  private:
    void take(SshEvent e);
    TempDir config_;
    ScopedEnv xdg_;
    asio::io_context io_{4};
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    asio::thread_pool pool_{2};
    std::vector<std::thread> threads_;
    Receiver<SshEvent> events_rx_;
    Sender<SshCommand> commands_;
    Sender<SftpRequest> requests_;
    std::vector<SftpEvent> events_;
    std::string output_;
    std::unique_ptr<LocalSftpServer> local_;
};

}  // namespace tav::test
