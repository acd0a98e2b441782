// File transfer throughput on loopback through sshd: our SFTP client on the Files channel of a
// session task (pipelined reads and writes, the local file written and read on the strand)
// against OpenSSH's `sftp` in batch mode to the same sshd, in the same run. The size is 1 GiB
// unless TAV_BENCH_SFTP_MB says otherwise; the ratios ours / OpenSSH are printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>

#include <asio/co_spawn.hpp>

#include "sftp/client.hpp"
#include "sftp_peer.hpp"
#include "ssh/session_task.hpp"
#include "support/run_on.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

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
struct Peer : bench::SftpLink {
    std::shared_ptr<SftpClient> client;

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
        stop();
    }
};

void set_up(Peer& p) {
    if (!p.start(false)) return;
    auto captured = std::make_shared<Captured>();
    SessionServices services;
    services.sftp = [captured](std::shared_ptr<SshChannel> channel, EventSink,
                               Receiver<SftpRequest>&) {
        return capture(std::move(channel), captured);
    };
    p.spawn_task(services);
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
    auto home = spawn_on(p.client->executor(), p.client->realpath(".")).get();
    if (!home) {
        p.error = home.error().full();
        return;
    }
    p.remote_dir = *home + "/sftp-bench-" + std::to_string(::getpid());
    fs::remove_all(p.remote_dir);
    if (auto m = spawn_on(p.client->executor(), p.client->mkdir(p.remote_dir)).get(); !m) {
        p.error = m.error().full();
        return;
    }
    // The same bytes on both sides to start from.
    p.write_sources();
}

Peer& peer() {
    return bench::lazy_peer(&set_up);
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

void BM_OursDownload(benchmark::State& state) {
    bench::timed(state, peer(), "ours download", [](Peer& p) -> std::string {
        auto r =
            spawn_on(p.client->executor(), download(p.client, p.remote_dir + "/source.bin",
                                                    (p.local->path() / "down-ours.bin").string()))
                .get();
        return r ? "" : r.error().full();
    });
}

void BM_OpenSshDownload(benchmark::State& state) {
    bench::timed(state, peer(), "openssh download", [](Peer& p) -> std::string {
        return p.openssh_batch("get.batch", "get " + p.remote_dir + "/source.bin " +
                                                (p.local->path() / "down-openssh.bin").string() +
                                                "\n");
    });
}

void BM_OursUpload(benchmark::State& state) {
    bench::timed(state, peer(), "ours upload", [](Peer& p) -> std::string {
        auto r = spawn_on(p.client->executor(),
                          upload(p.client, (p.local->path() / "source.bin").string(),
                                 p.remote_dir + "/up-ours.bin"))
                     .get();
        return r ? "" : r.error().full();
    });
}

void BM_OpenSshUpload(benchmark::State& state) {
    bench::timed(state, peer(), "openssh upload", [](Peer& p) -> std::string {
        return p.openssh_batch("put.batch", "put " + (p.local->path() / "source.bin").string() +
                                                " " + p.remote_dir + "/up-openssh.bin\n");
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
    tav::bench::end_peer<tav::test::Peer>();
    tav::bench::print_rate_ratios(rates, "");
    benchmark::Shutdown();
    return 0;
}
