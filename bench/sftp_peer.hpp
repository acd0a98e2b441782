#pragma once
// What the file transfer benchmarks share: one session task to the fixture's sshd on threads of
// their own, the transfer size (1 GiB unless TAV_BENCH_SFTP_MB says otherwise), the same bytes
// on both sides to start from, OpenSSH's `sftp` in batch mode to the same sshd, rounds timed
// into bytes per second, and the ratios ours / OpenSSH printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "ssh/session_task.hpp"
#include "sshd_peer.hpp"
#include "support/temp_dir.hpp"

namespace tav::bench {

inline std::size_t sftp_bench_bytes() {
    const char* mb = std::getenv("TAV_BENCH_SFTP_MB");
    const long n = mb ? std::atol(mb) : 1024;
    return static_cast<std::size_t>(n > 0 ? n : 1024) << 20;
}

// The connection of a transfer benchmark: sshd, our session task and its links.
struct SftpLink : SshdPeer {
    std::unique_ptr<test::TempDir> local;
    std::unique_ptr<test::TempDir> config;
    std::unique_ptr<test::ScopedEnv> xdg;
    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<asio::thread_pool> pool;  // only when asked for
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    Sender<SshCommand> commands;
    Sender<SftpRequest> requests;
    Receiver<SshEvent> events;
    std::string remote_dir;
    std::map<std::string, double> rates;  // bytes per second, by benchmark name

    // Starts sshd, the folders and the runtime threads (and a blocking pool of two threads
    // when asked); false with the reason in `error`.
    bool start(bool with_pool) {
        if (!start_sshd()) return false;
        local = std::make_unique<test::TempDir>();
        config = std::make_unique<test::TempDir>();
        xdg = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", config->path().c_str());
        io = std::make_unique<asio::io_context>(4);
        if (with_pool) pool = std::make_unique<asio::thread_pool>(2);
        guard.emplace(asio::make_work_guard(*io));
        for (int i = 0; i < 3; ++i) threads.emplace_back([ctx = io.get()] { ctx->run(); });
        return true;
    }

    // The session task to sshd with key login and these services.
    void spawn_task(SessionServices services) {
        auto [ev_tx, ev_rx] = make_channel<SshEvent>();
        auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
        auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
        events = std::move(ev_rx);
        commands = cmd_tx;
        requests = sftp_tx;
        spawn_session_task(*io, EventSink{ev_tx, GuiHandle{}}, session(), std::nullopt,
                           std::move(cmd_rx), std::move(sftp_rx), 100, 30, std::move(services));
        ev_tx.reset();
    }

    // The same bytes as "source.bin" in the remote folder and in the local one.
    void write_sources() const {
        const std::size_t total = sftp_bench_bytes();
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (const std::filesystem::path& f :
             {std::filesystem::path(remote_dir) / "source.bin", local->path() / "source.bin"}) {
            std::ofstream out(f, std::ios::binary);
            for (std::size_t n = 0; n < total; n += block.size())
                out.write(block.data(), block.size());
        }
    }

    // OpenSSH's `sftp` running `line` from a batch file of that name in the local folder; an
    // empty text on success.
    std::string openssh_batch(const std::string& batch_name, const std::string& line) const {
        const std::filesystem::path batch = local->path() / batch_name;
        test::write_text(batch, line);
        auto r = test::run_process({"sftp", "-q", "-b", batch.string(), "-F", "/dev/null", "-o",
                                    "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                                    "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i",
                                    key.private_key.string(), "-P", std::to_string(sshd->port()),
                                    sshd->user() + "@127.0.0.1"});
        return r.exit_code == 0 ? "" : "sftp failed: " + r.output;
    }

    // Removes the remote folder, drops the links (which ends the session task), lets the
    // threads run out of work and joins them.
    void stop() {
        if (!remote_dir.empty()) std::filesystem::remove_all(remote_dir);
        commands = {};
        requests = {};
        events = {};
        guard.reset();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (io && !io->stopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (io) io->stop();
        for (auto& t : threads) t.join();
        if (pool) pool->join();
    }
};

// A benchmark's peer: built on first use, torn down by end_peer from main while the libraries
// are still usable.
template <class P>
P*& peer_slot() {
    static P* p = nullptr;
    return p;
}

template <class P>
P& lazy_peer(void (*set_up)(P&)) {
    P*& p = peer_slot<P>();
    if (!p) {
        p = new P;
        set_up(*p);
    }
    return *p;
}

template <class P>
void end_peer() {
    delete peer_slot<P>();
    peer_slot<P>() = nullptr;
}

// Times the rounds of `body` (an empty text on success, else the error) on the peer and keeps
// its rate under `name`.
template <class P, class Body>
void timed(benchmark::State& state, P& p, const char* name, Body body) {
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::string e = body(p); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sftp_bench_bytes()));
    p.rates[name] =
        static_cast<double>(sftp_bench_bytes()) * static_cast<double>(state.iterations()) / seconds;
}

// "download{how}: ours … MB/s, OpenSSH sftp … MB/s, ratio …" for each direction both measured.
inline void print_rate_ratios(std::map<std::string, double> rates, const char* how) {
    for (const char* dir : {"download", "upload"}) {
        const double ours = rates[std::string("ours ") + dir];
        const double theirs = rates[std::string("openssh ") + dir];
        if (ours > 0 && theirs > 0)
            std::printf("%s%s: ours %.0f MB/s, OpenSSH sftp %.0f MB/s, ratio %.2f\n", dir, how,
                        ours / 1e6, theirs / 1e6, ours / theirs);
    }
    std::fflush(stdout);
}

}  // namespace tav::bench
