// The session task against a real sshd: host-key questions and known_hosts, the shell relay,
// every way a connection ends, the Files channel and the tunnels' listeners.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "harness.hpp"
#include "ssh/host_keys.hpp"
#include "support/eventually.hpp"

namespace tav::test {
namespace {

// A TCP listener on 127.0.0.1 that accepts and never says anything.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 4);
    }
    ~SilentServer() {
        if (client_ >= 0) ::close(client_);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    bool accept_one(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        client_ = ::accept(fd_, nullptr, nullptr);
        return client_ >= 0;
    }
    // True when the accepted client closed its end within the time (what it sent is skipped).
    bool peer_closed(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            if (::read(client_, buf, sizeof buf) <= 0) return true;
        }
        return false;
    }

  private:
    int fd_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// A session to a port on 127.0.0.1 where no SSH server answers.
Session local_session(std::uint16_t port) {
    Session s;
    s.host = "127.0.0.1";
    s.port = port;
    s.username = "nobody";
    s.auth = AuthMethod::Agent;
    return s;
}

// Whether this process listens on 127.0.0.1:port. Read from the kernel's socket table rather
// than by connecting: once our listener is gone, the port may belong to a listener of another
// test running beside this one, which a probe connection would disturb. The kernel hands the
// table out a page at a time, and a socket another test opens or closes meanwhile can make one
// reading skip a line, so a listener missing from one reading is looked for twice more.
bool port_listening(std::uint16_t port) {
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    for (int reading = 0; reading < 3; ++reading) {
        std::vector<std::string> inodes;
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // header
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (local == want && state == "0A") inodes.push_back("socket:[" + inode + "]");
        }
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const auto target = std::filesystem::read_symlink(fd.path(), ec);
            if (!ec && std::find(inodes.begin(), inodes.end(), target.string()) != inodes.end())
                return true;
        }
    }
    return false;
}

class Task : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sshd_.ok()) GTEST_SKIP() << sshd_.error();
        key_ = sshd_.make_client_key("ed25519");
    }
    Session session() const {
        return sshd_session(sshd_, AuthMethod::Key, key_.private_key.string());
    }
    std::string host_name() const { return "[127.0.0.1]:" + std::to_string(sshd_.port()); }
    // The fixture's name for a key type name ("ssh-ed25519" -> "ed25519", …).
    static std::string fixture_type(const std::string& key_type) {
        if (key_type == "ssh-ed25519") return "ed25519";
        if (key_type.starts_with("ecdsa")) return "ecdsa";
        return "rsa";
    }
    std::filesystem::path host_pub_for(const std::string& key_type) const {
        return sshd_.host_public_key(fixture_type(key_type));
    }
    void ready(TaskHarness& h) {
        h.start(session());
        ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("") << sshd_.log();
    }

    SshdFixture sshd_;
    KeyPair key_;
};

TEST_F(Task, NewKeyTrustedIsSavedAndAcceptedByOpenSsh) {
    TaskHarness h;
    h.auto_answer = HostKeyAnswer::TrustAndSave;
    ready(h);
    ASSERT_EQ(h.questions().size(), 1u);
    const auto& q = *h.questions()[0];
    EXPECT_EQ(q.host_port, "127.0.0.1:" + std::to_string(sshd_.port()));
    EXPECT_FALSE(q.changed);
    EXPECT_EQ(q.fingerprint, ssh_keygen_fingerprint(host_pub_for(q.key_type)));
    EXPECT_EQ(read_text(h.known_hosts()),
              "\n" + host_name() + " " + sshd_.host_key_text(fixture_type(q.key_type)) + "\n");
    // OpenSSH's own client accepts the line with strict checking.
    const auto r = run_process(
        {"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
         "UserKnownHostsFile=" + h.known_hosts().string(), "-o", "GlobalKnownHostsFile=/dev/null",
         "-o", "IdentitiesOnly=yes", "-i", key_.private_key.string(), "-p",
         std::to_string(sshd_.port()), sshd_.user() + "@127.0.0.1", "true"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The next connection asks nothing.
    TaskHarness again;
    ScopedEnv same("XDG_CONFIG_HOME", h.known_hosts().parent_path().parent_path().c_str());
    again.auto_answer.reset();
    again.start(session());
    EXPECT_TRUE(again.wait_shell_ready());
    EXPECT_TRUE(again.questions().empty());
}

TEST_F(Task, HashedLinesFromOpenSshAreRecognised) {
    TaskHarness h;
    std::filesystem::create_directories(h.known_hosts().parent_path());
    std::string text;
    for (const char* t : {"ed25519", "ecdsa", "rsa"})
        text += host_name() + " " + sshd_.host_key_text(t) + "\n";
    write_text(h.known_hosts(), text);
    ASSERT_EQ(run_process({"ssh-keygen", "-H", "-f", h.known_hosts().string()}).exit_code, 0);
    ASSERT_TRUE(read_text(h.known_hosts()).starts_with("|1|"));
    h.auto_answer.reset();
    ready(h);
    EXPECT_TRUE(h.questions().empty());
}

TEST_F(Task, ChangedKeyIsAskedAboutAndReplacedOnTrust) {
    TempDir other;
    std::string text;
    for (const char* t : {"ed25519", "ecdsa", "rsa"}) {
        auto k = generate_key(other / t, t);
        text += host_name() + " " + k.public_line + "\n";
    }
    {
        TaskHarness h;
        std::filesystem::create_directories(h.known_hosts().parent_path());
        write_text(h.known_hosts(), text);
        h.auto_answer = HostKeyAnswer::Reject;
        h.start(session());
        ASSERT_TRUE(h.wait_end());
        ASSERT_EQ(h.questions().size(), 1u);
        EXPECT_TRUE(h.questions()[0]->changed);
        EXPECT_EQ(h.failed(), "Disconnected: the server's host key has changed.");
        EXPECT_FALSE(h.exited());
    }
    TaskHarness h;
    std::filesystem::create_directories(h.known_hosts().parent_path());
    write_text(h.known_hosts(), text);
    h.auto_answer = HostKeyAnswer::TrustAndSave;
    ready(h);
    ASSERT_EQ(h.questions().size(), 1u);
    const std::string type = h.questions()[0]->key_type;
    // The old key of that type is gone; the other types stay.
    auto keys = read_saved_keys(h.known_hosts(), host_name());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->size(), 3u);
    int of_type = 0;
    for (const auto& k : *keys) of_type += key_type_name(k) == type ? 1 : 0;
    EXPECT_EQ(of_type, 1);
}

TEST_F(Task, NewKeyRejectedFailsWithTheReasonAlone) {
    TaskHarness h;
    h.auto_answer = HostKeyAnswer::Reject;
    h.start(session());
    ASSERT_TRUE(h.wait_end());
    EXPECT_EQ(h.failed(), "Cancelled: the server's host key was not trusted.");
    EXPECT_FALSE(std::filesystem::exists(h.known_hosts()));
}

TEST_F(Task, ShellRelaysBothWaysAndAppliesSizes) {
    TaskHarness h;
    h.start(session());
    // Sent while connecting: waits and is applied once the loop runs.
    h.send(ssh_cmd::Resize{120, 40});
    ASSERT_TRUE(h.wait_shell_ready());
    h.type("stty size; echo tav-$((6*7)); echo to-stderr-$((2+3)) >&2\n");
    EXPECT_TRUE(h.wait_output("40 120")) << h.output();
    EXPECT_TRUE(h.wait_output("tav-42")) << h.output();
    EXPECT_TRUE(h.wait_output("to-stderr-5")) << h.output();
    h.send(ssh_cmd::Resize{81, 25});
    h.type("stty size\n");
    EXPECT_TRUE(h.wait_output("25 81")) << h.output();
}

TEST_F(Task, InitialTerminalSize) {
    TaskHarness h;
    ready(h);
    h.type("echo $TERM; stty size\n");
    EXPECT_TRUE(h.wait_output("xterm-256color")) << h.output();
    EXPECT_TRUE(h.wait_output("30 100")) << h.output();
}

TEST_F(Task, ExitStatus) {
    struct Case {
        const char* input;
        std::optional<std::uint32_t> code;
    };
    for (const Case c :
         {Case{"exit 0\n", 0u}, Case{"exit 130\n", 130u}, Case{"kill -9 $$\n", std::nullopt}}) {
        SCOPED_TRACE(c.input);
        TaskHarness h;
        ready(h);
        h.type(c.input);
        ASSERT_TRUE(h.wait_end());
        ASSERT_TRUE(h.exited()) << h.failed().value_or("");
        EXPECT_EQ(h.exited()->code, c.code);
    }
}

TEST_F(Task, TypingWhileTheServerClosesIsStillANormalEnd) {
    TaskHarness h;
    ready(h);
    // The shell stops reading, so a large paste waits for the server's window while the shell
    // exits and the server closes the channel.
    h.type("stty raw -echo; sleep 1; exit 7\n");
    h.send(ssh_cmd::Input{std::vector<std::uint8_t>(8u << 20, 'a')});
    h.send(ssh_cmd::Input{std::vector<std::uint8_t>(16, 'b')});
    h.send(ssh_cmd::Resize{90, 20});
    h.send(ssh_cmd::Input{std::vector<std::uint8_t>(16, 'c')});
    ASSERT_TRUE(h.wait_end(20s));
    ASSERT_TRUE(h.exited()) << h.failed().value_or("");
    EXPECT_EQ(h.exited()->code, 7u);
}

TEST_F(Task, CloseEndsTheConnection) {
    for (bool by_command : {true, false}) {
        SCOPED_TRACE(by_command ? "Close" : "link dropped");
        TaskHarness h;
        ready(h);
        if (by_command) {
            h.send(ssh_cmd::Close{});
            ASSERT_TRUE(h.wait_end());
            ASSERT_TRUE(h.exited());
            EXPECT_EQ(h.exited()->code, std::nullopt);
        }
        h.drop_link();
        EXPECT_TRUE(eventually([&] { return sshd_.established_connections() == 0; }));
    }
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Connections that end in each way give their socket back.
// Bytes waiting for the server's window (the shell reads nothing while it sleeps) do not keep
// a closed tab's connection: the server sees it go and the tunnels stop listening.
TEST_F(Task, ClosingWhilePastedBytesWaitForTheWindowEndsTheConnection) {
    const auto socks = free_local_port();
    Session s = session();
    s.forwards = {{ForwardKind::Dynamic, socks, "", 0}};
    TaskHarness h;
    h.start(s);
    ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("");
    ASSERT_TRUE(eventually([&] { return port_listening(socks); }));
    // Without the terminal's line editing the pseudo-terminal takes no more than its buffer:
    // what the shell does not read stays with the server, and then with us.
    h.type("stty raw -echo; echo raw-''mode; sleep 40\n");
    ASSERT_TRUE(h.wait_output("raw-mode"));
    h.send(ssh_cmd::Input{std::vector<std::uint8_t>(8 << 20, 'x')});
    h.pump_for(1s);
    EXPECT_EQ(sshd_.established_connections(), 1) << h.failed().value_or("") << sshd_.log();
    h.drop_link();
    EXPECT_TRUE(eventually([&] { return sshd_.established_connections() == 0; }));
    EXPECT_TRUE(eventually([&] { return !port_listening(socks); }));
}

// This process's resident memory in KiB.
long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A server writing as fast as it can while the tab takes nothing in for 10 s: what the
// connection holds for the tab stays within its bound, memory stays flat, and the terminal
// catches up afterwards.
TEST_F(Task, OutputTheTabDoesNotTakeStaysBounded) {
    TaskHarness h;
    ready(h);
    h.hold_output = true;
    h.type("yes\n");
    std::this_thread::sleep_for(2s);
    const long early = resident_kib();
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(eventually([&] { return h.output_budget()->held() >= OutputBudget::kBound / 2; }));
    const auto held = h.output_budget()->held();
    EXPECT_LE(held, OutputBudget::kBound + 256 * 1024);
    // Unbounded, this grew by more than 60 MiB in the same time.
    EXPECT_LT(resident_kib() - early, 32 * 1024) << "KiB grown while the tab took nothing in";

    // The tab takes it all in: output flows again.
    for (int i = 0; i < 100 && h.output().size() < held; ++i) h.pump_for(100ms);
    const std::size_t taken = h.output().size();
    EXPECT_GE(taken, held);
    h.hold_output = false;
    h.release_held_output();
    for (int i = 0; i < 200 && h.output().size() <= taken + OutputBudget::kBound; ++i)
        h.pump_for(100ms);
    EXPECT_GT(h.output().size(), taken + OutputBudget::kBound);
    h.type("\x03");
}

TEST_F(Task, NoDescriptorLeaks) {
    {
        TaskHarness warm;  // first use of the libraries opens what they keep
        ready(warm);
    }
    const int before = open_descriptors();
    for (int i = 0; i < 3; ++i) {
        TaskHarness h;
        ready(h);
        if (i == 1) h.send(ssh_cmd::Close{});
        if (i == 2) sshd_.kill_connections();
        h.wait_end(2s);
    }
    {
        SilentServer server;
        TaskHarness h;
        Session s = session();
        s.port = server.port();
        h.start(s);
        ASSERT_TRUE(server.accept_one(5s));
        h.drop_link();
        EXPECT_TRUE(server.peer_closed(3s));
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Task, ClosingDuringTheHostKeyQuestionEndsTheConnection) {
    TaskHarness h;
    h.auto_answer.reset();
    h.start(session());
    ASSERT_TRUE(h.wait_host_key());
    EXPECT_EQ(sshd_.established_connections(), 1);
    h.drop_link();
    EXPECT_TRUE(h.wait_end(5s));
    EXPECT_TRUE(eventually([&] { return sshd_.established_connections() == 0; }));
}

TEST(TaskEnd, ClosingDuringTheHandshakeLeavesNothingOpen) {
    SilentServer server;
    TaskHarness h;
    h.start(local_session(server.port()));
    ASSERT_TRUE(server.accept_one(5s));
    h.send(ssh_cmd::Close{});
    ASSERT_TRUE(h.wait_end(3s));
    EXPECT_TRUE(h.exited());
    EXPECT_TRUE(server.peer_closed(3s));
}

TEST(TaskEnd, ConnectFailures) {
    {
        // Nothing listens on that port.
        TaskHarness h;
        h.start(local_session(free_local_port()));
        ASSERT_TRUE(h.wait_end());
        EXPECT_EQ(h.failed(), "Connection refused");
    }
    {
        // A server that never answers: the 20 s limit.
        SilentServer server;
        TaskHarness h;
        const auto t0 = std::chrono::steady_clock::now();
        h.start(local_session(server.port()));
        ASSERT_TRUE(h.wait_end(30s));
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(h.failed(), "Timed out connecting to 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_GE(took, 19s);
        EXPECT_LE(took, 25s);
    }
}

// Out of descriptors: the failure names the cause, not an aborted operation.
TEST(TaskEnd, NoDescriptorLeftIsToldAsSuch) {
    SilentServer server;
    TaskHarness h;
    // The runtime's own descriptors (the resolver's) exist before the limit is reached.
    h.start(local_session(free_local_port()));
    ASSERT_TRUE(h.wait_end());
    // A low limit for this process, filled up.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    h.start(local_session(server.port()));
    std::string told;
    int failures = 0;  // the first is the refused warm-up
    const bool ended = h.wait_until(
        [&](const SshEvent& e) {
            auto* f = std::get_if<ssh_ev::Failed>(&e);
            if (f) told = f->text;
            return f != nullptr && ++failures == 2;
        },
        5s);
    for (int fd : held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(ended);
    EXPECT_EQ(told, "Too many open files");
}

TEST_F(Task, ServerGoneMidSessionIsAFailure) {
    TaskHarness h;
    ready(h);
    sshd_.kill_connections();
    ASSERT_TRUE(h.wait_end());
    ASSERT_TRUE(h.failed());
    EXPECT_FALSE(h.failed()->empty());
    EXPECT_FALSE(h.exited());
}

TEST_F(Task, UnansweredKeepalivesEndTheConnection) {
    TaskHarness h;
    SessionServices services;
    services.keepalive_interval = 200ms;
    h.start(session(), std::nullopt, services);
    ASSERT_TRUE(h.wait_shell_ready());
    // A live server answers: nothing ends over several intervals.
    h.pump_for(1s);
    EXPECT_FALSE(h.failed());
    sshd_.signal_server(SIGSTOP);
    const bool ended = h.wait_end(5s);
    sshd_.signal_server(SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(h.failed(), "The server did not answer 3 keepalives");
}

TEST(TaskFiles, WithoutSftpTheTerminalStillWorks) {
    SshdOptions opts;
    opts.sftp = false;
    SshdFixture sshd(opts);
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    auto key = sshd.make_client_key("ed25519");
    TaskHarness h;
    h.start(sshd_session(sshd, AuthMethod::Key, key.private_key.string()));
    ASSERT_TRUE(
        h.wait_until([](const SshEvent& e) { return std::holds_alternative<ssh_ev::Sftp>(e); }));
    ASSERT_EQ(h.sftp_unavailable().size(), 1u);
    EXPECT_FALSE(h.sftp_unavailable()[0].reason.empty());
    // The shell came first.
    std::size_t ready_at = 0, sftp_at = 0;
    for (std::size_t i = 0; i < h.events().size(); ++i) {
        if (std::holds_alternative<ssh_ev::ShellReady>(h.events()[i])) ready_at = i + 1;
        if (std::holds_alternative<ssh_ev::Sftp>(h.events()[i])) sftp_at = i + 1;
    }
    EXPECT_GT(ready_at, 0u);
    EXPECT_LT(ready_at, sftp_at);
    h.type("echo still-$((1+1))\n");
    EXPECT_TRUE(h.wait_output("still-2"));
}

TEST_F(Task, WithSftpNoUnavailableEvent) {
    TaskHarness h;
    ready(h);
    h.pump_for(500ms);
    EXPECT_TRUE(h.sftp_unavailable().empty());
}

// The Files client's start: a failure arrives with its whole chain, a start that never ends is
// given up after 15 s, and the terminal works either way.
TEST_F(Task, FilesStartFailuresLeaveTheTerminalWorking) {
    using Launch = asio::awaitable<Result<void>>;
    const SftpLauncher failing = [](std::shared_ptr<SshChannel>, EventSink,
                                    Receiver<SftpRequest>&) -> Launch {
        co_return fail(Error("version 2 not supported").context("starting SFTP"));
    };
    const SftpLauncher silent = [](std::shared_ptr<SshChannel>, EventSink,
                                   Receiver<SftpRequest>&) -> Launch {
        asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await never.async_wait(asio::use_awaitable);
        co_return Result<void>{};
    };
    struct Case {
        const char* what;
        SftpLauncher launch;
        std::string reason;
        std::chrono::seconds at_least, at_most;
    };
    const Case cases[] = {
        {"failing start", failing, "starting SFTP: version 2 not supported", 0s, 5s},
        {"no answer", silent, "The server did not answer the SFTP request", 14s, 18s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskHarness h;
        SessionServices services;
        services.sftp = c.launch;
        h.start(session(), std::nullopt, services);
        ASSERT_TRUE(h.wait_shell_ready());
        const auto ready_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(h.wait_until(
            [](const SshEvent& e) { return std::holds_alternative<ssh_ev::Sftp>(e); }, 25s));
        const auto took = std::chrono::steady_clock::now() - ready_at;
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
        ASSERT_EQ(h.sftp_unavailable().size(), 1u);
        EXPECT_EQ(h.sftp_unavailable()[0].reason, c.reason);
        h.type("echo files-$((2+2))\n");
        EXPECT_TRUE(h.wait_output("files-4"));
    }
}

// The connect limit covers lookup, TCP and the key exchange, not the user's answer.
TEST_F(Task, AHostKeyQuestionOpenPastTheConnectLimitStillConnects) {
    TaskHarness h;
    h.auto_answer.reset();
    h.start(session());
    ASSERT_TRUE(h.wait_host_key());
    h.pump_for(21s);
    EXPECT_FALSE(h.failed());
    ASSERT_EQ(h.questions().size(), 1u);
    h.questions()[0]->reply.send(HostKeyAnswer::ConnectOnce);
    ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("");
    EXPECT_EQ(h.statuses().back(), "Authenticating…");
}

// A server that drops the connection while the question is open (its login grace time) is
// told as such, whatever the answer; a real refusal still reads as one.
TEST(TaskHostKey, AnAnswerAfterTheServerGaveUpSaysSo) {
    SshdFixture sshd(SshdOptions{.sftp = false, .extra_config = {"LoginGraceTime 3"}});
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair key = sshd.make_client_key("ed25519");
    for (const HostKeyAnswer answer : {HostKeyAnswer::TrustAndSave, HostKeyAnswer::ConnectOnce}) {
        TaskHarness h;
        h.auto_answer.reset();
        h.start(sshd_session(sshd, AuthMethod::Key, key.private_key.string()));
        ASSERT_TRUE(h.wait_host_key());
        ASSERT_TRUE(eventually([&] { return sshd.established_connections() == 0; }, 10s));
        h.questions()[0]->reply.send(answer);
        ASSERT_TRUE(h.wait_end());
        EXPECT_EQ(h.failed(),
                  "The server closed the connection while the host key question was open");
    }
    // Answered in time, a key that is not authorised is refused as before.
    TaskHarness h;
    h.auto_answer = HostKeyAnswer::ConnectOnce;
    const KeyPair stranger = sshd.make_client_key("ed25519", {}, false, false);
    h.start(sshd_session(sshd, AuthMethod::Key, stranger.private_key.string()));
    ASSERT_TRUE(h.wait_end());
    EXPECT_EQ(h.failed(), "Authentication refused for " + sshd.user() +
                              "@127.0.0.1:" + std::to_string(sshd.port()));
}

TEST_F(Task, TunnelsOpenTheirListenersAndCloseThemAtTheEnd) {
    SilentServer busy;  // holds a port
    const auto socks = free_local_port();
    Session s = session();
    s.forwards = {
        {ForwardKind::Local, busy.port(), "db", 5432},
        {ForwardKind::Dynamic, socks, "", 0},
        {ForwardKind::Local, 0, "x", 1},
        {ForwardKind::Local, free_local_port(), "  ", 22},
    };
    TaskHarness h;
    h.start(s);
    ASSERT_TRUE(h.wait_shell_ready());
    ASSERT_TRUE(h.wait_until([](const SshEvent& e) {
        auto* n = std::get_if<ssh_ev::Notice>(&e);
        return n && n->ok;
    }));
    const auto notices = h.notices();
    ASSERT_EQ(notices.size(), 2u);
    // The shell is reported before the tunnels.
    const auto& ev = h.events();
    const auto shell_at = std::find_if(ev.begin(), ev.end(), [](const SshEvent& e) {
        return std::holds_alternative<ssh_ev::ShellReady>(e);
    });
    const auto notice_at = std::find_if(ev.begin(), ev.end(), [](const SshEvent& e) {
        return std::holds_alternative<ssh_ev::Notice>(e);
    });
    EXPECT_LT(shell_at, notice_at);
    EXPECT_EQ(notices[0].text, "Tunnel 127.0.0.1:" + std::to_string(busy.port()) +
                                   " -> db:5432 not opened: Address already in use");
    EXPECT_FALSE(notices[0].ok);
    EXPECT_EQ(notices[1].text, "Tunnels open: SOCKS 127.0.0.1:" + std::to_string(socks));
    EXPECT_TRUE(port_listening(socks));
    h.send(ssh_cmd::Close{});
    ASSERT_TRUE(h.wait_end());
    EXPECT_TRUE(eventually([&] { return !port_listening(socks); }));
}

}  // namespace
}  // namespace tav::test
