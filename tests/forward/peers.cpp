#include "peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tav::test {

namespace {

int listen_on_loopback(bool ipv6, std::uint16_t& port) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return fd;
}

bool wait_readable(int fd, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

LocalServer::LocalServer(Handler handler, bool ipv6) : handler_(std::move(handler)) {
    listen_fd_ = listen_on_loopback(ipv6, port_);
    if (listen_fd_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
}

LocalServer::~LocalServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void LocalServer::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        workers_.emplace_back([this, fd] {
            handler_(fd);
            std::lock_guard l(mutex_);
            std::erase(clients_, fd);
            ::close(fd);
        });
    }
}

void echo_handler(int fd) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        if (!send_all(fd, buf, static_cast<std::size_t>(n))) return;
    }
}

LocalServer::Handler http_handler(std::string body) {
    return [body](int fd) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (::read(fd, &c, 1) != 1) return;
            head += c;
        }
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        ::shutdown(fd, SHUT_WR);
        // Let the client read everything before the socket closes.
        char sink[256];
        while (::read(fd, sink, sizeof sink) > 0) {
        }
    };
}

void answer_after_eof_handler(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return;
        if (n == 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    send_all(fd, "got " + std::to_string(got.size()) + " bytes: " + got);
}

void silent_handler(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

int connect_to(std::uint16_t port, bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = -1;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool send_all(int fd, const std::string& s) {
    return send_all(fd, s.data(), s.size());
}

std::optional<std::string> recv_exact(int fd, std::size_t n, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        if (!wait_readable(fd, until)) return std::nullopt;
        const ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r <= 0) return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return out;
}

namespace {
std::optional<std::string> read_to_end(int fd, std::chrono::milliseconds limit, bool reset_ends) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buf[65536];
    for (;;) {
        if (!wait_readable(fd, until)) return std::nullopt;
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) return reset_ends && errno == ECONNRESET ? std::optional(out) : std::nullopt;
        if (r == 0) return out;
        out.append(buf, static_cast<std::size_t>(r));
    }
}

}  // namespace

std::optional<std::string> recv_until_eof(int fd, std::chrono::milliseconds limit) {
    return read_to_end(fd, limit, false);
}

std::optional<std::string> recv_until_close(int fd, std::chrono::milliseconds limit) {
    return read_to_end(fd, limit, true);
}

bool peer_closes(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        if (!wait_readable(fd, until)) return false;
        if (::read(fd, buf, sizeof buf) <= 0) return true;
    }
}

void Fnv64::add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
}

void fill_pattern(std::uint64_t& state, char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        out[i] = static_cast<char>((state * 2685821657736338717ull) >> 56);
    }
}

}  // namespace tav::test
