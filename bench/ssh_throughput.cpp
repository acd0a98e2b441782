// Shell output throughput over loopback: `cat` of a large file through our session task and
// event path (terminal channel -> SshEvent::Output drained like the UI does), compared in the
// same run with OpenSSH's own client (`ssh -T … cat`, no terminal, and `ssh -tt … cat` with a
// terminal on the server as ours has). OpenSSH's figure includes
// its connection set-up; BM_OpenSshConnectOnly shows that part alone.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <thread>

#include <asio/io_context.hpp>

#include "app/runtime.hpp"
#include "ssh/session_task.hpp"
#include "sshd_peer.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

constexpr std::size_t kFileBytes = 128u << 20;

struct Peer : bench::SshdPeer {
    std::filesystem::path file;
};

Peer& peer() {
    static Peer p = [] {
        Peer p;
        if (!p.start_sshd()) return p;
        p.file = p.sshd->dir() / "big.txt";
        std::ofstream out(p.file, std::ios::binary);
        std::string line;
        for (int i = 0; i < 99; ++i) line += static_cast<char>('!' + (i * 7) % 90);
        line += '\n';
        for (std::size_t n = 0; n < kFileBytes; n += line.size()) out << line;
        return p;
    }();
    return p;
}

std::vector<std::string> ssh_argv(const Peer& p, const std::string& command,
                                  bool terminal = false) {
    return openssh_command(*p.sshd, p.key.private_key, {terminal ? "-tt" : "-T"}, {command});
}

void BM_TaskCat(benchmark::State& state) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    // The program's runtime, with as many threads as the program starts.
    Runtime runtime(default_runtime_threads());

    auto [ev_tx, ev_rx] = make_channel<SshEvent>();
    auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    spawn_session_task(runtime.io(), EventSink{ev_tx, GuiHandle{}}, p.session(), std::nullopt,
                       std::move(cmd_rx), std::move(sftp_rx), 100, 30);
    ev_tx.reset();

    // Drains events like the UI; true once `marker` has arrived in the output.
    std::uint64_t bytes = 0;
    std::string tail;
    auto drain_until = [&](const std::string& marker) {
        tail.clear();
        for (;;) {
            SshEvent e;
            const RecvStatus st = ev_rx.recv_for(e, std::chrono::seconds(60));
            if (st != RecvStatus::Value) return false;
            if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
                hk->question->reply.send(HostKeyAnswer::ConnectOnce);
            } else if (auto* o = std::get_if<ssh_ev::Output>(&e)) {
                bytes += o->bytes.size();
                tail.append(o->bytes.begin(), o->bytes.end());
                if (tail.find(marker) != std::string::npos) return true;
                if (tail.size() > 256) tail.erase(0, tail.size() - 64);
            } else if (std::holds_alternative<ssh_ev::Failed>(e) ||
                       std::holds_alternative<ssh_ev::Exited>(e)) {
                return false;
            }
        }
    };
    auto type = [&](const std::string& text) {
        cmd_tx.send(ssh_cmd::Input{std::vector<std::uint8_t>(text.begin(), text.end())});
    };

    type("stty -echo; echo rea''dy\n");
    if (!drain_until("ready")) {
        state.SkipWithError("the shell did not start");
    } else {
        int round = 0;
        for (auto _ : state) {
            const std::string marker = "end-" + std::to_string(++round) + "-mark";
            bytes = 0;
            type("cat " + p.file.string() + "; echo end-" + std::to_string(round) + "-''mark\n");
            if (!drain_until(marker)) {
                state.SkipWithError("the output did not arrive");
                break;
            }
            state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes));
        }
    }
    cmd_tx.reset();
    sftp_tx.reset();
    // The task ends once it sees its commands gone; the rest goes with the runtime.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    runtime.shutdown();
}

// OpenSSH's client running `cat` of the file, its connection set-up included; with a
// terminal on the server when asked.
void openssh_cat(benchmark::State& state, bool terminal) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto r = run_process(ssh_argv(p, "cat " + p.file.string(), terminal));
        if (r.exit_code != 0) {
            state.SkipWithError(r.output.substr(0, 200).c_str());
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() +
                                static_cast<std::int64_t>(r.output.size()));
    }
}

void BM_OpenSshCat(benchmark::State& state) {
    openssh_cat(state, false);
}

// The same with a terminal on the server, as our task has.
void BM_OpenSshCatTerminal(benchmark::State& state) {
    openssh_cat(state, true);
}

void BM_OpenSshConnectOnly(benchmark::State& state) {
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto r = run_process(ssh_argv(p, "true"));
        if (r.exit_code != 0) {
            state.SkipWithError(r.output.substr(0, 200).c_str());
            break;
        }
    }
}

BENCHMARK(BM_TaskCat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenSshCat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenSshCatTerminal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpenSshConnectOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tav::test

BENCHMARK_MAIN();
