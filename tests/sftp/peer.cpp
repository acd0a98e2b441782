#include "peer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

extern char** environ;

namespace tav::test {

namespace {
constexpr uid_t kNobody = 65534;
const char* const kServer = "/usr/lib/openssh/sftp-server";
}  // namespace

uid_t LocalSftpServer::server_uid() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

void hand_to_server(const std::filesystem::path& p) {
    if (::geteuid() != 0) return;
    (void)::chown(p.c_str(), kNobody, kNobody);
}

LocalSftpServer::LocalSftpServer(std::vector<std::string> args) {
    // A write to a server that died must come back as an error, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv;
    if (::geteuid() == 0)
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(kServer);
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    to_server_ = in[1];
    from_server_ = out[0];
}

LocalSftpServer::~LocalSftpServer() {
    if (to_server_ >= 0) ::close(to_server_);
    if (from_server_ >= 0) ::close(from_server_);
    kill_now();
}

std::unique_ptr<ByteStream> LocalSftpServer::stream(asio::any_io_executor ex) {
    auto s = make_pipe_stream(ex, from_server_, to_server_);
    from_server_ = to_server_ = -1;
    return s;
}

void LocalSftpServer::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void Loop::drive(const bool& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the task did not finish in time");
        io.run_one_for(std::chrono::milliseconds(100));
        if (io.stopped()) io.restart();
    }
}

void Loop::run(asio::awaitable<void> task, std::chrono::seconds limit) {
    std::exception_ptr ex;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
        ex = e;
        done = true;
    });
    drive(done, limit);
    if (ex) std::rethrow_exception(ex);
}

void Loop::settle(std::chrono::milliseconds d) {
    io.restart();
    io.run_for(d);
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

asio::awaitable<Result<void>> put_file(std::shared_ptr<SftpClient> client, std::string path,
                                       std::string bytes) {
    auto h = co_await client->open(path, kSftpWrite | kSftpCreate | kSftpTruncate);
    if (!h) co_return std::unexpected(h.error());
    SftpFileWriter w(client, *h);
    // Uneven pieces, so requests and pieces do not line up.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - pos, 100'000);
        if (auto r = co_await w.write({p + pos, n}); !r) co_return r;
        pos += n;
    }
    if (auto r = co_await w.finish(); !r) co_return r;
    co_return co_await client->close(std::move(*h));
}

asio::awaitable<Result<std::string>> get_file(std::shared_ptr<SftpClient> client,
                                              std::string path) {
    auto h = co_await client->open(path, kSftpRead);
    if (!h) co_return std::unexpected(h.error());
    SftpFileReader r(client, *h);
    std::string out;
    for (;;) {
        auto chunk = co_await r.next();
        if (!chunk) co_return std::unexpected(chunk.error());
        if (chunk->empty()) break;
        out.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    if (auto c = co_await client->close(std::move(*h)); !c) co_return std::unexpected(c.error());
    co_return out;
}

void write_pattern_file(const std::string& path, int mib) {
    std::ofstream out(path, std::ios::binary);
    const std::string block = pattern_bytes(1 << 20);
    for (int i = 0; i < mib; ++i) out << block;
}

asio::awaitable<std::vector<Result<void>>> read_until_killed(std::shared_ptr<SftpClient> c,
                                                             std::string path,
                                                             std::function<bool()> kill) {
    std::vector<Result<void>> outcomes;
    auto h = co_await c->open(path, kSftpRead);
    if (!h) co_return outcomes;
    SftpFileReader reader(c, *h);
    auto first = co_await reader.next();
    if (!first || first->empty()) co_return outcomes;
    if (!kill()) co_return outcomes;
    for (;;) {
        auto next = co_await reader.next();
        if (!next) {
            outcomes.push_back(std::unexpected(next.error()));
            break;
        }
        if (next->empty()) break;
    }
    auto after = co_await c->stat(path);
    outcomes.push_back(after ? Result<void>{} : Result<void>(std::unexpected(after.error())));
    co_return outcomes;
}

}  // namespace tav::test

#include <dirent.h>

#include <map>
#include <sstream>

#include "ssh/link.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {

namespace {
std::string slurp(const std::filesystem::path& p) {
    // A process that ends meanwhile reads as empty (its files fail with ESRCH).
    return test::read_text(p);
}
}  // namespace

std::vector<pid_t> sftp_server_pids(const SshdFixture& sshd) {
    std::map<pid_t, pid_t> parent;
    std::vector<pid_t> servers;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            const std::string stat = slurp(std::filesystem::path("/proc") / e->d_name / "stat");
            const auto open = stat.find('(');
            const auto close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
            if (stat.substr(open + 1, close - open - 1) == "sftp-server") servers.push_back(pid);
        }
        ::closedir(d);
    }
    // Ours when an ancestor is the fixture's sshd (its command line names the fixture's folder).
    std::vector<pid_t> out;
    const std::string marker = sshd.dir().string();
    for (pid_t s : servers) {
        for (pid_t p = parent[s]; p > 1; p = parent[p]) {
            std::string cmd = slurp(std::filesystem::path("/proc") / std::to_string(p) / "cmdline");
            if (cmd.find(marker) != std::string::npos) {
                out.push_back(s);
                break;
            }
            if (!parent.contains(p)) break;
        }
    }
    return out;
}

namespace {
asio::awaitable<Result<void>> capture(std::shared_ptr<SshChannel> channel,
                                      std::shared_ptr<CapturedClient> out) {
    auto c = co_await SftpClient::start(make_channel_stream(std::move(channel)));
    std::lock_guard lock(out->mutex);
    out->done = true;
    if (!c) {
        out->error = c.error();
        co_return std::unexpected(c.error());
    }
    out->client = *c;
    co_return Result<void>{};
}

asio::awaitable<bool> drop(std::shared_ptr<SftpClient> client) {
    client.reset();
    co_return true;
}
}  // namespace

SftpLauncher capturing_launcher(std::shared_ptr<CapturedClient> out) {
    return [out](std::shared_ptr<SshChannel> channel, EventSink, Receiver<SftpRequest>&) {
        return capture(std::move(channel), out);
    };
}

void drop_on_strand(std::shared_ptr<SftpClient>& client) {
    if (!client) return;
    auto ex = client->executor();
    run_on(ex, drop(std::move(client)));
}

}  // namespace tav::test
