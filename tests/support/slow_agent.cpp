#include "support/slow_agent.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tav::test {

namespace {

constexpr std::uint8_t kSignRequest = 13;

int connect_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_exact(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// One message: its 4-byte length and body.
std::optional<std::vector<std::uint8_t>> read_message(int fd) {
    std::uint8_t len[4];
    if (!read_exact(fd, len, 4)) return std::nullopt;
    const std::uint32_t n = (std::uint32_t(len[0]) << 24) | (std::uint32_t(len[1]) << 16) |
                            (std::uint32_t(len[2]) << 8) | len[3];
    if (n == 0 || n > (1u << 20)) return std::nullopt;
    std::vector<std::uint8_t> msg(len, len + 4);
    msg.resize(4 + n);
    if (!read_exact(fd, msg.data() + 4, n)) return std::nullopt;
    return msg;
}

}  // namespace

SlowAgent::SlowAgent(std::string upstream, const std::filesystem::path& socket,
                     std::chrono::milliseconds sign_delay)
    : upstream_(std::move(upstream)), socket_(socket.string()), delay_(sign_delay) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    acceptor_ = std::thread([this] {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0 || stop_) {
                if (c >= 0) ::close(c);
                return;
            }
            std::lock_guard lock(mutex_);
            clients_.push_back(c);
            workers_.emplace_back([this, c] { serve(c); });
        }
    });
}

SlowAgent::~SlowAgent() {
    stop_ = true;
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (int c : clients_) ::shutdown(c, SHUT_RDWR);
        workers = std::move(workers_);
    }
    for (auto& w : workers) w.join();
    for (int c : clients_) ::close(c);
    std::filesystem::remove(socket_);
}

void SlowAgent::serve(int client) {
    const int up = connect_unix(upstream_);
    if (up < 0) return;
    for (;;) {
        auto request = read_message(client);
        if (!request) break;
        const bool sign = (*request)[4] == kSignRequest;
        if (sign) ++sign_requests_;
        if (!write_all(up, request->data(), request->size())) break;
        auto answer = read_message(up);
        if (!answer) break;
        if (sign) {
            // Hold the answer back; a client that goes away meanwhile is seen at once.
            pollfd p{client, POLLIN | POLLRDHUP, 0};
            const int r = ::poll(&p, 1, static_cast<int>(delay_.count()));
            if (r > 0 || stop_) {
                left_while_signing_ = true;
                break;
            }
        }
        if (!write_all(client, answer->data(), answer->size())) break;
        if (sign) ++signatures_sent_;
    }
    ::close(up);
}

}  // namespace tav::test
