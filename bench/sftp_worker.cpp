// Transfers through the Files worker of a session task (requests in, Progress and
// TransferDone out, local file work on the blocking pool) against OpenSSH's `sftp` in batch mode
// to the same sshd in the same run, and the terminal's echo round trip on the same connection
// while a download runs against the same measure when idle. The size is 1 GiB unless
// TAV_BENCH_SFTP_MB says otherwise.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "sftp/worker.hpp"
#include "sftp_peer.hpp"
#include "ssh/session_task.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Peer : bench::SftpLink {
    std::string output;
    std::uint64_t next_id = 0;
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

    ~Peer() { stop(); }
};

void set_up(Peer& p) {
    if (!p.start(true)) return;
    SessionServices services;
    services.sftp = sftp_launcher(p.pool->get_executor());
    p.spawn_task(services);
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
    p.write_sources();
    // The upload sources: the same bytes under their own names.
    fs::create_directories(p.local->path() / "up");
    for (const char* n : {"up-ours.bin", "up-openssh.bin"})
        fs::create_hard_link(p.local->path() / "source.bin", p.local->path() / "up" / n);
    // A quiet shell whose echo is one character per key.
    p.type("PS1='$ '; echo re''ady\n");
    if (!p.wait_output("ready")) p.error = "the shell did not start";
}

Peer& peer() {
    return bench::lazy_peer(&set_up);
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

void BM_WorkerDownload(benchmark::State& state) {
    bench::timed(state, peer(), "ours download", [](Peer& p) {
        const std::uint64_t id = ++p.next_id;
        return transfer(p,
                        sftp_req::Download{id, p.remote_dir + "/source.bin",
                                           (p.local->path() / "down-ours.bin").string()},
                        id);
    });
}

void BM_OpenSshDownload(benchmark::State& state) {
    bench::timed(state, peer(), "openssh download", [](Peer& p) -> std::string {
        return p.openssh_batch("get.batch", "get " + p.remote_dir + "/source.bin " +
                                                (p.local->path() / "down-openssh.bin").string() +
                                                "\n");
    });
}

void BM_WorkerUpload(benchmark::State& state) {
    bench::timed(state, peer(), "ours upload", [](Peer& p) {
        const fs::path dir = p.local->path() / "up";
        const std::uint64_t id = ++p.next_id;
        return transfer(p, sftp_req::Upload{id, (dir / "up-ours.bin").string(), p.remote_dir}, id);
    });
}

void BM_OpenSshUpload(benchmark::State& state) {
    bench::timed(state, peer(), "openssh upload", [](Peer& p) -> std::string {
        const fs::path dir = p.local->path() / "up";
        return p.openssh_batch("put.batch", "put " + (dir / "up-openssh.bin").string() + " " +
                                                p.remote_dir + "/up-openssh.bin\n");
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
    tav::bench::end_peer<tav::test::Peer>();
    tav::bench::print_rate_ratios(rates, " through the worker");
    for (const auto& [when, v] : echo)
        std::printf("echo %s: median %.2f ms, worst %.2f ms\n", when.c_str(), v.first, v.second);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
