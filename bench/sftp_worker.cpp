// Transfers through the Files worker of a session task (requests in, Progress and
// TransferDone out, local file work on the blocking pool) against OpenSSH's `sftp` in batch mode
// to the same sshd in the same run, and the terminal's echo round trip on the same connection
// while a download runs against the same measure when idle. The size is 1 GiB unless
// TAV_BENCH_SFTP_MB says otherwise.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "sftp/worker.hpp"
#include "ssh/session_task.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::size_t bench_bytes() {
    const char* mb = std::getenv("TAV_BENCH_SFTP_MB");
    const long n = mb ? std::atol(mb) : 1024;
    return static_cast<std::size_t>(n > 0 ? n : 1024) << 20;
}

struct Peer {
    std::unique_ptr<SshdFixture> sshd;
    KeyPair key;
    std::unique_ptr<TempDir> local;
    std::unique_ptr<TempDir> config;
    std::unique_ptr<ScopedEnv> xdg;
    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<asio::thread_pool> pool;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    Sender<SshCommand> commands;
    Sender<SftpRequest> requests;
    Receiver<SshEvent> events;
    std::string output;
    std::string remote_dir;
    std::string error;
    std::uint64_t next_id = 0;
    std::map<std::string, double> rates;
    std::map<std::string, std::pair<double, double>> echo;  // median, worst (ms)

    // Takes one event; the SFTP event when it was one.
    std::optional<SftpEvent> take(std::chrono::milliseconds wait) {
        SshEvent e;
        if (events.recv_for(e, wait) != RecvStatus::Value) return std::nullopt;
        if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
            hk->question->reply.send(HostKeyAnswer::ConnectOnce);
            hk->question->reply.reset();
        } else if (auto* o = std::get_if<ssh_ev::Output>(&e)) {
            output.append(o->bytes.begin(), o->bytes.end());
            if (output.size() > 4096) output.erase(0, output.size() - 1024);
        } else if (auto* s = std::get_if<ssh_ev::Sftp>(&e)) {
            return std::move(s->event);
        } else if (auto* f = std::get_if<ssh_ev::Failed>(&e)) {
            error = f->text;
        }
        return std::nullopt;
    }
    template <class Pred>
    std::optional<SftpEvent> wait_sftp(Pred pred, std::chrono::seconds limit = 600s) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && error.empty()) {
            if (auto e = take(50ms); e && pred(*e)) return e;
        }
        return std::nullopt;
    }
    void type(const std::string& s) {
        commands.send(ssh_cmd::Input{std::vector<std::uint8_t>(s.begin(), s.end())});
    }
    bool wait_output(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto until = Clock::now() + limit;
        while (output.find(text) == std::string::npos) {
            if (Clock::now() > until || !error.empty()) return false;
            take(5ms);
        }
        return true;
    }

    ~Peer() {
        if (!remote_dir.empty()) fs::remove_all(remote_dir);
        commands = {};
        requests = {};
        events = {};
        guard.reset();
        const auto until = Clock::now() + 10s;
        while (io && !io->stopped() && Clock::now() < until) std::this_thread::sleep_for(10ms);
        if (io) io->stop();
        for (auto& t : threads) t.join();
        if (pool) pool->join();
    }
};

void set_up(Peer& p) {
    p.sshd = std::make_unique<SshdFixture>();
    if (!p.sshd->ok()) {
        p.error = p.sshd->error();
        return;
    }
    p.key = p.sshd->make_client_key("ed25519");
    p.local = std::make_unique<TempDir>();
    p.config = std::make_unique<TempDir>();
    p.xdg = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", p.config->path().c_str());
    p.io = std::make_unique<asio::io_context>(4);
    p.pool = std::make_unique<asio::thread_pool>(2);
    p.guard.emplace(asio::make_work_guard(*p.io));
    for (int i = 0; i < 3; ++i) p.threads.emplace_back([io = p.io.get()] { io->run(); });
    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    p.events = std::move(ev_rx);
    p.commands = cmd_tx;
    p.requests = sftp_tx;
    SessionServices services;
    services.sftp = sftp_launcher(p.pool->get_executor());
    spawn_session_task(*p.io, EventSink{ev_tx, GuiHandle{}},
                       sshd_session(*p.sshd, AuthMethod::Key, p.key.private_key.string()),
                       std::nullopt, std::move(cmd_rx), std::move(sftp_rx), 100, 30, services);
    ev_tx.reset();
    auto ready = p.wait_sftp(
        [](const SftpEvent& e) {
            return std::holds_alternative<sftp_ev::Ready>(e) ||
                   std::holds_alternative<sftp_ev::Unavailable>(e);
        },
        30s);
    if (!ready || !std::holds_alternative<sftp_ev::Ready>(*ready)) {
        if (p.error.empty()) p.error = "the Files worker did not start";
        return;
    }
    p.remote_dir =
        std::get<sftp_ev::Ready>(*ready).home + "/worker-bench-" + std::to_string(::getpid());
    fs::remove_all(p.remote_dir);
    p.requests.send(sftp_req::MakeDir{p.remote_dir});
    if (!p.wait_sftp([](const SftpEvent& e) { return std::holds_alternative<sftp_ev::OpDone>(e); },
                     30s)) {
        p.error = "cannot create the remote folder";
        return;
    }
    const std::size_t total = bench_bytes();
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const fs::path& f :
         {fs::path(p.remote_dir) / "source.bin", p.local->path() / "source.bin"}) {
        std::ofstream out(f, std::ios::binary);
        for (std::size_t n = 0; n < total; n += block.size()) out.write(block.data(), block.size());
    }
    // The upload sources: the same bytes under their own names.
    fs::create_directories(p.local->path() / "up");
    for (const char* n : {"up-ours.bin", "up-openssh.bin"})
        fs::create_hard_link(p.local->path() / "source.bin", p.local->path() / "up" / n);
    // A quiet shell whose echo is one character per key.
    p.type("PS1='$ '; echo re''ady\n");
    if (!p.wait_output("ready")) p.error = "the shell did not start";
}

Peer*& peer_slot() {
    static Peer* p = nullptr;
    return p;
}

Peer& peer() {
    Peer*& p = peer_slot();
    if (!p) {
        p = new Peer;
        set_up(*p);
    }
    return *p;
}

// Runs one transfer through the worker; an empty text on success.
std::string transfer(Peer& p, SftpRequest request, std::uint64_t id) {
    p.requests.send(std::move(request));
    auto done = p.wait_sftp([id](const SftpEvent& e) {
        auto* d = std::get_if<sftp_ev::TransferDone>(&e);
        return d && d->id == id;
    });
    if (!done) return "the transfer did not end";
    const auto& d = std::get<sftp_ev::TransferDone>(*done);
    return d.error ? *d.error : "";
}

std::vector<std::string> sftp_argv(const Peer& p, const fs::path& batch) {
    return {"sftp",
            "-q",
            "-b",
            batch.string(),
            "-F",
            "/dev/null",
            "-o",
            "BatchMode=yes",
            "-o",
            "StrictHostKeyChecking=no",
            "-o",
            "UserKnownHostsFile=/dev/null",
            "-o",
            "LogLevel=ERROR",
            "-i",
            p.key.private_key.string(),
            "-P",
            std::to_string(p.sshd->port()),
            p.sshd->user() + "@127.0.0.1"};
}

template <class Body>
void timed(benchmark::State& state, const char* name, Body body) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (std::string e = body(p); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench_bytes()));
    p.rates[name] =
        static_cast<double>(bench_bytes()) * static_cast<double>(state.iterations()) / seconds;
}

void BM_WorkerDownload(benchmark::State& state) {
    timed(state, "ours download", [](Peer& p) {
        const std::uint64_t id = ++p.next_id;
        return transfer(p,
                        sftp_req::Download{id, p.remote_dir + "/source.bin",
                                           (p.local->path() / "down-ours.bin").string()},
                        id);
    });
}

void BM_OpenSshDownload(benchmark::State& state) {
    timed(state, "openssh download", [](Peer& p) -> std::string {
        const fs::path batch = p.local->path() / "get.batch";
        write_text(batch, "get " + p.remote_dir + "/source.bin " +
                              (p.local->path() / "down-openssh.bin").string() + "\n");
        auto r = run_process(sftp_argv(p, batch));
        return r.exit_code == 0 ? "" : "sftp failed: " + r.output;
    });
}

void BM_WorkerUpload(benchmark::State& state) {
    timed(state, "ours upload", [](Peer& p) {
        const fs::path dir = p.local->path() / "up";
        const std::uint64_t id = ++p.next_id;
        return transfer(p, sftp_req::Upload{id, (dir / "up-ours.bin").string(), p.remote_dir}, id);
    });
}

void BM_OpenSshUpload(benchmark::State& state) {
    timed(state, "openssh upload", [](Peer& p) -> std::string {
        const fs::path dir = p.local->path() / "up";
        const fs::path batch = p.local->path() / "put.batch";
        write_text(batch, "put " + (dir / "up-openssh.bin").string() + " " + p.remote_dir +
                              "/up-openssh.bin\n");
        auto r = run_process(sftp_argv(p, batch));
        return r.exit_code == 0 ? "" : "sftp failed: " + r.output;
    });
}

// One key and its echo: "x" typed, "x" seen; then a backspace and its erase.
std::optional<double> echo_once(Peer& p, int n) {
    const std::string mark(1, static_cast<char>('a' + n % 26));
    p.output.clear();
    const auto t0 = Clock::now();
    p.type(mark);
    if (!p.wait_output(mark)) return std::nullopt;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    p.type("\x7f");
    p.wait_output("\b \b");
    return ms;
}

void echo_bench(benchmark::State& state, bool during_transfer) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        samples.clear();
        std::uint64_t id = 0;
        if (during_transfer) {
            id = ++p.next_id;
            p.requests.send(sftp_req::Download{id, p.remote_dir + "/source.bin",
                                               (p.local->path() / "down-echo.bin").string()});
            // Wait until the copy is under way.
            p.wait_sftp([id](const SftpEvent& e) {
                auto* pr = std::get_if<sftp_ev::Progress>(&e);
                return pr && pr->id == id;
            });
        }
        for (int i = 0; i < 40; ++i) {
            auto ms = echo_once(p, i);
            if (!ms) {
                state.SkipWithError("no echo");
                return;
            }
            samples.push_back(*ms);
        }
        if (during_transfer) {
            p.wait_sftp([id](const SftpEvent& e) {
                auto* d = std::get_if<sftp_ev::TransferDone>(&e);
                return d && d->id == id;
            });
        }
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double worst = samples.back();
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = worst;
    p.echo[during_transfer ? "during a download" : "idle"] = {median, worst};
}

void BM_EchoIdle(benchmark::State& state) {
    echo_bench(state, false);
}
void BM_EchoDuringDownload(benchmark::State& state) {
    echo_bench(state, true);
}

BENCHMARK(BM_WorkerDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenSshDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WorkerUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenSshUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EchoIdle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EchoDuringDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tav::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto rates = tav::test::peer().rates;
    auto echo = tav::test::peer().echo;
    delete tav::test::peer_slot();
    tav::test::peer_slot() = nullptr;
    for (const char* dir : {"download", "upload"}) {
        const double ours = rates[std::string("ours ") + dir];
        const double theirs = rates[std::string("openssh ") + dir];
        if (ours > 0 && theirs > 0)
            std::printf(
                "%s through the worker: ours %.0f MB/s, OpenSSH sftp %.0f MB/s, ratio %.2f\n", dir,
                ours / 1e6, theirs / 1e6, ours / theirs);
    }
    for (const auto& [when, v] : echo)
        std::printf("echo %s: median %.2f ms, worst %.2f ms\n", when.c_str(), v.first, v.second);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
