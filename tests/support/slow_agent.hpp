#pragma once
// A stand-in SSH agent that is slow to sign, as real agents are while they ask for a
// confirmation, a touch or an unlock: it passes every request of the agent protocol on to a
// real agent and answers at once, except signature requests, whose answer it holds back for
// the given time. Listens on a socket in the folder given.
//
//     SshAgent real; real.add(key.private_key);
//     SlowAgent slow(real.socket(), dir / "slow.sock", 8s);
//     ScopedEnv env("SSH_AUTH_SOCK", slow.socket().c_str());

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

class SlowAgent {
  public:
    SlowAgent(std::string upstream, const std::filesystem::path& socket,
              std::chrono::milliseconds sign_delay);
    ~SlowAgent();
    SlowAgent(const SlowAgent&) = delete;
    SlowAgent& operator=(const SlowAgent&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& socket() const { return socket_; }
    // Signature requests received so far, and those answered.
    int sign_requests() const { return sign_requests_.load(); }
    int signatures_sent() const { return signatures_sent_.load(); }
    // True once a client closed its connection while its signature was held back.
    bool client_left_while_signing() const { return left_while_signing_.load(); }

  private:
    void serve(int client);

    std::string upstream_;
    std::string socket_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> sign_requests_{0};
    std::atomic<int> signatures_sent_{0};
    std::atomic<bool> left_while_signing_{false};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tav::test
