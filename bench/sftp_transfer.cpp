// File transfer throughput on loopback through sshd: our SFTP client on the Files channel of a
// session task (pipelined reads and writes, the local file written and read on the strand)
// against OpenSSH's `sftp` in batch mode to the same sshd, in the same run. The size is 1 GiB
// unless TAV_BENCH_SFTP_MB says otherwise; the ratios ours / OpenSSH are printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "sftp/client.hpp"
#include "ssh/session_task.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::size_t bench_bytes() {
    const char* mb = std::getenv("TAV_BENCH_SFTP_MB");
    const long n = mb ? std::atol(mb) : 1024;
    return static_cast<std::size_t>(n > 0 ? n : 1024) << 20;
}

template <class T>
T run_on(asio::any_io_executor ex, asio::awaitable<T> task) {
    auto done = std::make_shared<std::promise<T>>();
    auto f = done->get_future();
    asio::co_spawn(ex, std::move(task), [done](std::exception_ptr e, T v) {
        if (e)
            done->set_exception(e);
        else
            done->set_value(std::move(v));
    });
    return f.get();
}

struct Captured {
    std::mutex mutex;
    std::shared_ptr<SftpClient> client;
    std::optional<std::string> error;
};

asio::awaitable<Result<void>> capture(std::shared_ptr<SshChannel> channel,
                                      std::shared_ptr<Captured> out) {
    auto c = co_await SftpClient::start(make_channel_stream(std::move(channel)));
    std::lock_guard lock(out->mutex);
    if (!c) {
        out->error = c.error().full();
        co_return std::unexpected(c.error());
    }
    out->client = *c;
    co_return Result<void>{};
}

// One connection with our client and OpenSSH's batch files, shared by the benchmarks.
struct Peer {
    std::unique_ptr<SshdFixture> sshd;
    KeyPair key;
    std::unique_ptr<TempDir> local;
    std::unique_ptr<TempDir> config;
    std::unique_ptr<ScopedEnv> xdg;
    std::unique_ptr<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    Sender<SshCommand> commands;
    Sender<SftpRequest> requests;
    Receiver<SshEvent> events;
    std::shared_ptr<SftpClient> client;
    std::string remote_dir;
    std::string error;
    std::map<std::string, double> rates;  // bytes per second, by benchmark name

    ~Peer() {
        if (client) {
            auto ex = client->executor();
            std::promise<void> gone;
            asio::post(ex, [&] {
                client.reset();
                gone.set_value();
            });
            gone.get_future().wait();
        }
        if (!remote_dir.empty()) fs::remove_all(remote_dir);
        // Dropping the link ends the session task; then the threads run out of work.
        commands = {};
        requests = {};
        events = {};
        guard.reset();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (io && !io->stopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (io) io->stop();
        for (auto& t : threads) t.join();
    }
};

void set_up(Peer& p) {
    {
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
        p.guard.emplace(asio::make_work_guard(*p.io));
        for (int i = 0; i < 3; ++i) p.threads.emplace_back([io = p.io.get()] { io->run(); });
        auto [ev_tx, ev_rx] = make_channel<SshEvent>();
        auto [cmd_tx, cmd_rx] = make_channel<SshCommand>();
        auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
        p.events = std::move(ev_rx);
        p.commands = cmd_tx;
        p.requests = sftp_tx;
        auto captured = std::make_shared<Captured>();
        SessionServices services;
        services.sftp = [captured](std::shared_ptr<SshChannel> channel, EventSink,
                                   Receiver<SftpRequest>&) {
            return capture(std::move(channel), captured);
        };
        Session s = sshd_session(*p.sshd, AuthMethod::Key, p.key.private_key.string());
        spawn_session_task(*p.io, EventSink{ev_tx, GuiHandle{}}, s, std::nullopt, std::move(cmd_rx),
                           std::move(sftp_rx), 100, 30, services);
        ev_tx.reset();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            SshEvent e;
            if (p.events.recv_for(e, std::chrono::milliseconds(50)) == RecvStatus::Value) {
                if (auto* hk = std::get_if<ssh_ev::HostKey>(&e))
                    hk->question->reply.send(HostKeyAnswer::ConnectOnce);
                if (auto* f = std::get_if<ssh_ev::Failed>(&e)) {
                    p.error = f->text;
                    return;
                }
            }
            std::lock_guard lock(captured->mutex);
            if (captured->client || captured->error) break;
        }
        {
            std::lock_guard lock(captured->mutex);
            p.client = std::move(captured->client);
            if (!p.client) {
                p.error = captured->error.value_or("the SFTP client did not start");
                return;
            }
        }
        auto home = run_on(p.client->executor(), p.client->realpath("."));
        if (!home) {
            p.error = home.error().full();
            return;
        }
        p.remote_dir = *home + "/sftp-bench-" + std::to_string(::getpid());
        fs::remove_all(p.remote_dir);
        if (auto m = run_on(p.client->executor(), p.client->mkdir(p.remote_dir)); !m) {
            p.error = m.error().full();
            return;
        }
        // The same bytes on both sides to start from.
        const std::size_t total = bench_bytes();
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (const fs::path& f :
             {fs::path(p.remote_dir) / "source.bin", p.local->path() / "source.bin"}) {
            std::ofstream out(f, std::ios::binary);
            for (std::size_t n = 0; n < total; n += block.size())
                out.write(block.data(), block.size());
        }
    }
}

// Built on first use; torn down by main while the libraries are still usable.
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

asio::awaitable<Result<void>> download(std::shared_ptr<SftpClient> c, std::string remote,
                                       std::string local) {
    auto h = co_await c->open(remote, kSftpRead);
    if (!h) co_return std::unexpected(h.error());
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) co_return fail("cannot create the local file");
    SftpFileReader reader(c, *h);
    Result<void> outcome;
    for (;;) {
        auto chunk = co_await reader.next();
        if (!chunk) {
            outcome = std::unexpected(chunk.error());
            break;
        }
        if (chunk->empty()) break;
        if (::write(fd, chunk->data(), chunk->size()) != static_cast<ssize_t>(chunk->size())) {
            outcome = fail("local write failed");
            break;
        }
    }
    ::close(fd);
    (void)co_await c->close(std::move(*h));
    co_return outcome;
}

asio::awaitable<Result<void>> upload(std::shared_ptr<SftpClient> c, std::string local,
                                     std::string remote) {
    auto h = co_await c->open(remote, kSftpWrite | kSftpCreate | kSftpTruncate);
    if (!h) co_return std::unexpected(h.error());
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) co_return fail("cannot open the local file");
    SftpFileWriter writer(c, *h);
    std::vector<std::uint8_t> buf(256u << 10);
    Result<void> outcome;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            outcome = fail("local read failed");
            break;
        }
        if (n == 0) break;
        if (auto w = co_await writer.write({buf.data(), static_cast<std::size_t>(n)}); !w) {
            outcome = w;
            break;
        }
    }
    ::close(fd);
    if (outcome) outcome = co_await writer.finish();
    if (auto cl = co_await c->close(std::move(*h)); outcome && !cl) outcome = cl;
    co_return outcome;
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

void record(benchmark::State& state, const char* name) {
    const std::size_t total = bench_bytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    peer().rates[name] = 0;  // filled from the timings below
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
        const auto t0 = std::chrono::steady_clock::now();
        if (std::string e = body(p); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    record(state, name);
    p.rates[name] =
        static_cast<double>(bench_bytes()) * static_cast<double>(state.iterations()) / seconds;
}

void BM_OursDownload(benchmark::State& state) {
    timed(state, "ours download", [](Peer& p) -> std::string {
        auto r =
            run_on(p.client->executor(), download(p.client, p.remote_dir + "/source.bin",
                                                  (p.local->path() / "down-ours.bin").string()));
        return r ? "" : r.error().full();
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

void BM_OursUpload(benchmark::State& state) {
    timed(state, "ours upload", [](Peer& p) -> std::string {
        auto r =
            run_on(p.client->executor(), upload(p.client, (p.local->path() / "source.bin").string(),
                                                p.remote_dir + "/up-ours.bin"));
        return r ? "" : r.error().full();
    });
}

void BM_OpenSshUpload(benchmark::State& state) {
    timed(state, "openssh upload", [](Peer& p) -> std::string {
        const fs::path batch = p.local->path() / "put.batch";
        write_text(batch, "put " + (p.local->path() / "source.bin").string() + " " + p.remote_dir +
                              "/up-openssh.bin\n");
        auto r = run_process(sftp_argv(p, batch));
        return r.exit_code == 0 ? "" : "sftp failed: " + r.output;
    });
}

BENCHMARK(BM_OursDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenSshDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OursUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenSshUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tav::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto rates = tav::test::peer().rates;
    delete tav::test::peer_slot();
    tav::test::peer_slot() = nullptr;
    for (const char* dir : {"download", "upload"}) {
        const double ours = rates[std::string("ours ") + dir];
        const double theirs = rates[std::string("openssh ") + dir];
        if (ours > 0 && theirs > 0)
            std::printf("%s: ours %.0f MB/s, OpenSSH sftp %.0f MB/s, ratio %.2f\n", dir, ours / 1e6,
                        theirs / 1e6, ours / theirs);
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
