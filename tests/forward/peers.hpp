#pragma once
// Plain TCP peers for the tunnel tests, on 127.0.0.1 or ::1 only: small servers (echo, HTTP,
// read-all-then-answer) each serving its clients on threads of its own, and blocking client
// helpers with time limits.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace tav::test {

using namespace std::chrono_literals;

class LocalServer {
  public:
    // Called on a thread of its own for every accepted connection; the socket is closed after.
    using Handler = std::function<void(int fd)>;

    explicit LocalServer(Handler handler, bool ipv6 = false);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

  private:
    void accept_loop();

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Handlers.
// Sends back everything it receives; at the client's end of data it ends too.
void echo_handler(int fd);
// Reads one HTTP request head and answers 200 with the body, then closes.
LocalServer::Handler http_handler(std::string body);
// Reads until the client's end of data, then answers "got {n} bytes: {what it got}" and
// closes: only a client whose half-close arrived as end of data gets the answer.
void answer_after_eof_handler(int fd);
// Accepts and never sends anything; closes at the client's end.
void silent_handler(int fd);

// Client side. Every call gives up after its time limit.
int connect_to(std::uint16_t port, bool ipv6 = false);
bool send_all(int fd, const void* data, std::size_t n);
bool send_all(int fd, const std::string& s);
// Exactly n bytes, or none when the peer ended first or the time ran out.
std::optional<std::string> recv_exact(int fd, std::size_t n, std::chrono::milliseconds limit = 10s);
// Everything until the peer's end of data; none when the time ran out first.
std::optional<std::string> recv_until_eof(int fd, std::chrono::milliseconds limit = 10s);
// The same, a reset counting as the end.
std::optional<std::string> recv_until_close(int fd, std::chrono::milliseconds limit = 10s);
// True when the peer closed (end of data or reset) within the time, anything before skipped.
bool peer_closes(int fd, std::chrono::milliseconds limit = 5s);

// A deterministic byte stream and a running checksum (FNV-1a, 64 bit).
struct Fnv64 {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n);
};
void fill_pattern(std::uint64_t& state, char* out, std::size_t n);

}  // namespace tav::test
