// Throughput of one local forward over loopback, and of 16 clients of it at once, through our
// session task and tunnel clients, compared in the same run with OpenSSH's own client
// (`ssh -N -L`) to the same sshd and the same local data server. Both directions: download
// (the server's data to the client) and upload. Each round moves 256 MiB in all, split evenly
// between the clients. Besides the rate, each case counts the forwarder's CPU time per GiB
// moved: the network threads of the program's own runtime (as many as the program starts) for
// ours, the ssh process (all its threads) for OpenSSH; the clients, the data server and sshd
// are the same for both and not counted. The ratios (ours / OpenSSH) are printed after the
// table.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include <asio/io_context.hpp>

#include "app/runtime.hpp"
#include "forward/tunnel.hpp"
#include "ratio.hpp"
#include "ssh/session_task.hpp"
#include "sshd_peer.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

constexpr std::uint64_t kRoundBytes = 256ull << 20;
constexpr std::size_t kChunk = 64 * 1024;

bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool recv_exact(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

int connect_local(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The far end on 127.0.0.1: a request of one byte ('D' or 'U') and an 8-byte length; for 'D'
// it sends that many bytes and closes, for 'U' it reads until the end of data and answers with
// the 8-byte count it got.
class DataServer {
  public:
    DataServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 128);
        acceptor_ = std::thread([this] { run(); });
    }
    ~DataServer() {
        stop_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([c] {
                serve(c);
                ::close(c);
            });
        }
    }
    static void serve(int c) {
        char head[9];
        if (!recv_exact(c, head, sizeof head)) return;
        std::uint64_t n = 0;
        std::memcpy(&n, head + 1, 8);
        std::vector<char> buf(kChunk, 'x');
        if (head[0] == 'D') {
            while (n > 0) {
                const std::size_t k = std::min<std::uint64_t>(n, buf.size());
                if (!send_all(c, buf.data(), k)) return;
                n -= k;
            }
            return;
        }
        std::uint64_t got = 0;
        for (;;) {
            const ssize_t r = ::read(c, buf.data(), buf.size());
            if (r <= 0) break;
            got += static_cast<std::uint64_t>(r);
        }
        send_all(c, reinterpret_cast<const char*>(&got), 8);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

struct Peer : bench::SshdPeer {
    std::unique_ptr<DataServer> data;
};

Peer& peer() {
    static Peer p = [] {
        Peer p;
        if (!p.start_sshd()) return p;
        p.data = std::make_unique<DataServer>();
        return p;
    }();
    return p;
}

// One client's share of a round; the bytes it moved, 0 on failure.
std::uint64_t transfer(std::uint16_t port, bool download, std::uint64_t bytes) {
    const int fd = connect_local(port);
    if (fd < 0) return 0;
    char head[9];
    head[0] = download ? 'D' : 'U';
    std::memcpy(head + 1, &bytes, 8);
    std::uint64_t moved = 0;
    std::vector<char> buf(kChunk, 'y');
    if (send_all(fd, head, sizeof head)) {
        if (download) {
            for (;;) {
                const ssize_t r = ::read(fd, buf.data(), buf.size());
                if (r <= 0) break;
                moved += static_cast<std::uint64_t>(r);
            }
        } else {
            std::uint64_t left = bytes;
            bool ok = true;
            while (left > 0 && ok) {
                const std::size_t k = std::min<std::uint64_t>(left, buf.size());
                ok = send_all(fd, buf.data(), k);
                left -= k;
            }
            ::shutdown(fd, SHUT_WR);
            std::uint64_t got = 0;
            if (ok && recv_exact(fd, reinterpret_cast<char*>(&got), 8)) moved = got;
        }
    }
    ::close(fd);
    return moved == bytes ? moved : 0;
}

// CPU seconds used so far by the forwarder.
using CpuClock = std::function<double()>;

// utime + stime of a /proc/.../stat file, in seconds.
double stat_cpu_seconds(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // Fields after the command's closing parenthesis: state is field 3; utime 14, stime 15.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr || n == 0) return 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The CPU time of this process's runtime network threads (named "tav-net-N").
double runtime_cpu_seconds() {
    double total = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        FILE* f = std::fopen((dir + "/comm").c_str(), "r");
        if (f == nullptr) continue;
        char name[64] = {};
        const bool ok = std::fgets(name, sizeof name, f) != nullptr;
        std::fclose(f);
        if (ok && std::strncmp(name, "tav-net-", 8) == 0) total += stat_cpu_seconds(dir + "/stat");
    }
    ::closedir(d);
    return total;
}

double process_cpu_seconds(pid_t pid) {
    return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat");
}

// Runs the rounds against a forward listening on `port`.
void rounds(benchmark::State& state, std::uint16_t port, const CpuClock& cpu) {
    const double cpu_start = cpu();
    const bool download = state.range(0) == 1;
    const int clients = static_cast<int>(state.range(1));
    const std::uint64_t each = kRoundBytes / static_cast<std::uint64_t>(clients);
    for (auto _ : state) {
        std::vector<std::uint64_t> moved(clients);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] { moved[i] = transfer(port, download, each); });
        for (auto& t : threads) t.join();
        std::uint64_t total = 0;
        for (auto m : moved) {
            if (m == 0) {
                state.SkipWithError("a transfer did not complete");
                return;
            }
            total += m;
        }
        state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(total));
    }
    const double gib = static_cast<double>(state.bytes_processed()) / double(1ull << 30);
    if (gib > 0) state.counters["cpu_s_per_GiB"] = (cpu() - cpu_start) / gib;
}

bool wait_listening(std::uint16_t port, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = connect_local(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void BM_Ours(benchmark::State& state) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    // The program's runtime, with as many threads as the program starts.
    Runtime runtime(default_runtime_threads());

    const std::uint16_t port = free_local_port();
    Session s = p.session();
    s.forwards = {{ForwardKind::Local, port, "127.0.0.1", p.data->port()}};
    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    SessionServices services;
    services.tunnel_client = &handle_tunnel_client;
    spawn_session_task(runtime.io(), EventSink{ev_tx, GuiHandle{}}, s, std::nullopt,
                       std::move(cmd_rx), std::move(sftp_rx), 100, 30, services);
    ev_tx.reset();

    // Until the tunnel is open; events after that are drained by a thread of their own.
    bool open = false;
    for (;;) {
        SshEvent e;
        if (ev_rx.recv_for(e, std::chrono::seconds(20)) != RecvStatus::Value) break;
        if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
            hk->question->reply.send(HostKeyAnswer::ConnectOnce);
        } else if (auto* n = std::get_if<ssh_ev::Notice>(&e)) {
            open = n->ok;
            break;
        } else if (std::holds_alternative<ssh_ev::Failed>(e)) {
            break;
        }
    }
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        SshEvent e;
        while (draining &&
               ev_rx.recv_for(e, std::chrono::milliseconds(50)) != RecvStatus::Disconnected) {
        }
    });
    if (open) {
        rounds(state, port, runtime_cpu_seconds);
    } else {
        state.SkipWithError("the tunnel did not open");
    }
    cmd_tx.reset();
    sftp_tx.reset();
    // The task ends once it sees its commands gone; the rest goes with the runtime.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    runtime.shutdown();
    draining = false;
    drain.join();
}

void BM_OpenSsh(benchmark::State& state) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const std::uint16_t port = free_local_port();
    ChildProcess ssh;
    const bool started = ssh.start(
        openssh_command(
            *p.sshd, p.key.private_key,
            {"-N", "-o", "ExitOnForwardFailure=yes", "-L",
             "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(p.data->port())}),
        p.sshd->dir() / "ssh-forward.log");
    if (!started || !wait_listening(port, std::chrono::seconds(20))) {
        state.SkipWithError("ssh -N -L did not start");
        return;
    }
    rounds(state, port, [&] { return process_cpu_seconds(ssh.pid()); });
    ssh.stop();
}

// Arguments: direction (1 download, 0 upload), clients.
void args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"download", "clients"});
    for (int down : {1, 0})
        for (int clients : {1, 16}) b->Args({down, clients});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_OpenSsh)->Apply(args);

// After the table: ours / OpenSSH for each case.
void print_ratios(const bench::RunTable& runs) {
    for (const auto& [name, f] : runs) {
        if (!name.starts_with("BM_Ours/")) continue;
        const double* ours = f.counter("bytes_per_second");
        if (ours == nullptr) continue;
        const std::string theirs_name = "BM_OpenSsh/" + name.substr(8);
        auto it = runs.find(theirs_name);
        if (it == runs.end()) continue;
        const double* theirs = it->second.counter("bytes_per_second");
        if (theirs == nullptr || *theirs <= 0) continue;
        std::printf("%-48s ours %7.1f MB/s, OpenSSH %7.1f MB/s, ratio %.2f", name.substr(8).c_str(),
                    *ours / 1e6, *theirs / 1e6, *ours / *theirs);
        const double* our_cpu = f.counter("cpu_s_per_GiB");
        const double* their_cpu = it->second.counter("cpu_s_per_GiB");
        const double ours_s = our_cpu ? *our_cpu : 0;
        const double theirs_s = their_cpu ? *their_cpu : 0;
        if (theirs_s > 0)
            std::printf("; CPU per GiB ours %.2f s, OpenSSH %.2f s, ratio %.2f", ours_s, theirs_s,
                        ours_s / theirs_s);
        std::printf("\n");
    }
}

}  // namespace
}  // namespace tav::test

int main(int argc, char** argv) {
    return tav::bench::run_with_summary(argc, argv, tav::test::print_ratios);
}
