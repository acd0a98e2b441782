// Authentication against a real sshd: key files of every kind, passwords, the SSH agent, and
// the failure texts of each method.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "base/text.hpp"
#include "harness.hpp"
#include "ssh/auth.hpp"
#include "support/eventually.hpp"
#include "support/slow_agent.hpp"

namespace tav::test {
namespace {

class Auth : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sshd_.ok()) GTEST_SKIP() << sshd_.error();
    }
    // Runs a connection to its end of authentication: the shell, or a failure.
    std::optional<std::string> connect(const Session& s, std::optional<std::string> password) {
        h_.start(s, std::move(password));
        if (h_.wait_shell_ready()) return std::nullopt;
        h_.wait_end();
        return h_.failed().value_or("no failure and no shell");
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(sshd_.port()); }

    SshdFixture sshd_;
    TaskHarness h_;
};

struct KeyCase {
    const char* name;
    const char* type;
    const char* passphrase;
    bool pem;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyKinds : public Auth, public ::testing::WithParamInterface<KeyCase> {};

// RSA must sign with rsa-sha2 (OpenSSH 9.2 refuses ssh-rsa signatures).
TEST_P(KeyKinds, LogsIn) {
    const KeyCase& c = GetParam();
    auto key = sshd_.make_client_key(c.type, c.passphrase, c.pem);
    std::optional<std::string> pass;
    if (*c.passphrase) pass = c.passphrase;
    EXPECT_EQ(connect(sshd_session(sshd_, AuthMethod::Key, key.private_key.string()), pass),
              std::nullopt)
        << sshd_.log();
    EXPECT_EQ(h_.statuses(),
              (std::vector<std::string>{"Connecting to " + target() + "…", "Authenticating…"}));
}

INSTANTIATE_TEST_SUITE_P(
    All, KeyKinds,
    ::testing::Values(KeyCase{"ed25519", "ed25519", "", false},
                      KeyCase{"ecdsa", "ecdsa", "", false}, KeyCase{"rsa", "rsa", "", false},
                      KeyCase{"rsa_pem", "rsa", "", true},
                      KeyCase{"ed25519_encrypted", "ed25519", "key pass 1", false},
                      KeyCase{"rsa_pem_encrypted", "rsa", "key pass 2", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Auth, KeyPathIsTrimmedAndAPassphraseForAPlainKeyIsHarmless) {
    auto key = sshd_.make_client_key("ed25519");
    auto s = sshd_session(sshd_, AuthMethod::Key, "  " + key.private_key.string() + " ");
    s.username = " " + sshd_.user() + "\t";
    EXPECT_EQ(connect(s, "unused passphrase"), std::nullopt);
}

TEST_F(Auth, KeyFailures) {
    auto encrypted = sshd_.make_client_key("ed25519", "right pass");
    auto stranger = sshd_.make_client_key("ed25519", "", false, /*authorize=*/false);
    TempDir tmp;
    write_text(tmp / "not_a_key", "hello\n");
    const std::string missing = " " + (tmp / "missing").string() + " ";
    struct Case {
        std::string key_path;
        std::optional<std::string> pass;
        std::string want_prefix;
    };
    const std::vector<Case> cases = {
        {"   ", std::nullopt, "No private key file chosen"},
        // The text shows the path as stored, spaces and all.
        {missing, std::nullopt, "Could not read the key " + missing + ": No such file"},
        {(tmp / "not_a_key").string(), std::nullopt,
         "Could not read the key " + (tmp / "not_a_key").string() + ": "},
        {encrypted.private_key.string(), std::nullopt,
         "Could not read the key " + encrypted.private_key.string() + ": "},
        {encrypted.private_key.string(), "wrong pass",
         "Could not read the key " + encrypted.private_key.string() + ": "},
        // A folder opens but cannot be read: the system's text, not a decoding error.
        {tmp.path().string(), std::nullopt,
         "Could not read the key " + tmp.path().string() + ": Is a directory"},
        // The refusal names the user without the spaces around it.
        {stranger.private_key.string(), std::nullopt,
         "Authentication refused for " + sshd_.user() + "@" + target()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_path);
        TaskHarness h;
        auto s = sshd_session(sshd_, AuthMethod::Key, c.key_path);
        s.username = " " + sshd_.user() + "\t";
        h.start(s, c.pass);
        ASSERT_TRUE(h.wait_end());
        ASSERT_TRUE(h.failed());
        EXPECT_TRUE(h.failed()->starts_with(c.want_prefix)) << *h.failed();
        // A passphrase never shows up in a message.
        if (c.pass) {
            EXPECT_EQ(h.failed()->find(*c.pass), std::string::npos);
        }
    }
}

TEST_F(Auth, Password) {
    std::string why;
    auto pw = sshd_.password(&why);
    if (!pw) GTEST_SKIP() << why;
    auto s = sshd_session(sshd_, AuthMethod::Password);
    s.username = "  " + sshd_.user() + " ";
    EXPECT_EQ(connect(s, *pw), std::nullopt) << sshd_.log();
}

TEST_F(Auth, PasswordFailures) {
    std::string why;
    if (!sshd_.password(&why)) GTEST_SKIP() << why;
    struct Case {
        std::optional<std::string> pass;
        std::string want;
    };
    const std::string refused = "Authentication refused for " + sshd_.user() + "@" + target();
    for (const auto& c : std::vector<Case>{{std::nullopt, "No password entered"},
                                           {"", refused},
                                           {"wrong password 123", refused}}) {
        TaskHarness h;
        h.start(sshd_session(sshd_, AuthMethod::Password), c.pass);
        ASSERT_TRUE(h.wait_end(30s));
        EXPECT_EQ(h.failed(), c.want);
    }
    // The texts follow the language of the moment.
    set_language(Language::Indonesian);
    TaskHarness h;
    h.start(sshd_session(sshd_, AuthMethod::Password), std::nullopt);
    ASSERT_TRUE(h.wait_end());
    set_language(Language::English);
    EXPECT_EQ(h.failed(), "Kata sandi belum diisi");
    EXPECT_EQ(h.statuses().at(1), "Autentikasi…");
}

TEST_F(Auth, Agent) {
    SshAgent agent;
    ASSERT_TRUE(agent.ok()) << agent.error();
    auto stranger = sshd_.make_client_key("ecdsa", "", false, false);
    auto rsa = sshd_.make_client_key("rsa");
    ASSERT_TRUE(agent.add(stranger.private_key)) << agent.error();
    ASSERT_TRUE(agent.add(rsa.private_key)) << agent.error();
    ScopedEnv sock("SSH_AUTH_SOCK", agent.socket().c_str());
    // The agent's keys are offered in turn until one is accepted.
    EXPECT_EQ(connect(sshd_session(sshd_, AuthMethod::Agent), std::nullopt), std::nullopt)
        << sshd_.log();
}

// An agent that answers every request with SSH_AGENT_FAILURE, or (silent) never answers.
class FailingAgent {
  public:
    explicit FailingAgent(const std::filesystem::path& path, bool silent = false)
        : path_(path), silent_(silent) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                if (silent_) {
                    held_.push_back(c);
                    continue;
                }
                unsigned char req[5];
                if (::read(c, req, sizeof req) > 0) {
                    const unsigned char answer[5] = {0, 0, 0, 1, 5};
                    (void)!::write(c, answer, sizeof answer);
                }
                ::close(c);
            }
        });
    }
    ~FailingAgent() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : held_) ::close(c);
    }

  private:
    std::filesystem::path path_;
    bool silent_ = false;
    std::vector<int> held_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(Auth, AgentFailureTexts) {
    TempDir tmp;
    SshAgent empty;
    ASSERT_TRUE(empty.ok()) << empty.error();
    SshAgent strangers;
    ASSERT_TRUE(strangers.ok()) << strangers.error();
    ASSERT_TRUE(strangers.add(sshd_.make_client_key("ed25519", "", false, false).private_key));
    FailingAgent failing(tmp / "failing.sock");
    const std::string missing = (tmp / "none.sock").string();
    const std::string failing_sock = (tmp / "failing.sock").string();
    // Longer than a socket address can hold.
    const std::string too_long = (tmp / std::string(200, 'a')).string();

    struct Case {
        const char* sock;  // nullptr: SSH_AUTH_SOCK unset
        std::string want_prefix;
    };
    const std::vector<Case> cases = {
        {nullptr, "Cannot reach the SSH agent: SSH_AUTH_SOCK is not set"},
        {missing.c_str(), "Cannot reach the SSH agent: "},
        {too_long.c_str(), "Cannot reach the SSH agent: File name too long"},
        {failing_sock.c_str(), "The agent gave no key list: "},
        {empty.socket().c_str(), "The SSH agent is running but holds no keys"},
        {strangers.socket().c_str(), "Authentication refused for " + sshd_.user() + "@" + target()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sock ? c.sock : "unset");
        ScopedEnv env("SSH_AUTH_SOCK", c.sock);
        TaskHarness h;
        h.start(sshd_session(sshd_, AuthMethod::Agent));
        ASSERT_TRUE(h.wait_end());
        ASSERT_TRUE(h.failed());
        EXPECT_TRUE(h.failed()->starts_with(c.want_prefix)) << *h.failed();
    }
}

// Closing the tab while authentication waits ends the connection too.
TEST_F(Auth, ClosingWhileAuthenticatingEndsTheConnection) {
    TempDir tmp;
    FailingAgent silent(tmp / "silent.sock", /*silent=*/true);
    ScopedEnv env("SSH_AUTH_SOCK", (tmp / "silent.sock").c_str());
    h_.start(sshd_session(sshd_, AuthMethod::Agent));
    ASSERT_TRUE(h_.wait_status("Authenticating…"));
    h_.pump_for(300ms);
    EXPECT_FALSE(h_.failed());
    EXPECT_EQ(sshd_.established_connections(), 1);
    h_.drop_link();
    EXPECT_TRUE(h_.wait_end(3s));
    for (int i = 0; i < 100 && sshd_.established_connections() > 0; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sshd_.established_connections(), 0);
}

// A second tab on the same runtime as a harness: its own link, host-key questions answered
// "connect once", the shell's output collected.
class OtherTab {
  public:
    OtherTab(asio::io_context& io, const Session& session) {
        TabEnds ends = spawn_tab(io, session, std::nullopt);
        events_ = std::move(ends.events);
        commands_ = std::move(ends.commands);
        sftp_ = std::move(ends.sftp);
    }
    ~OtherTab() {
        commands_ = {};
        sftp_ = {};
    }
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            SshEvent e;
            if (events_.recv_for(e, 20ms) != RecvStatus::Value) continue;
            if (auto* hk = std::get_if<ssh_ev::HostKey>(&e)) {
                hk->question->reply.send(HostKeyAnswer::ConnectOnce);
                hk->question->reply.reset();
            } else if (auto* out = std::get_if<ssh_ev::Output>(&e)) {
                output_.append(out->bytes.begin(), out->bytes.end());
            } else if (std::holds_alternative<ssh_ev::ShellReady>(e)) {
                ready_ = true;
            }
        }
        return done();
    }
    bool wait_ready(std::chrono::milliseconds limit) {
        return wait([&] { return ready_; }, limit);
    }
    bool echo(const std::string& word, std::chrono::milliseconds limit) {
        const std::string line = "echo " + word + "-$((1+1))\n";
        commands_.send(ssh_cmd::Input{{line.begin(), line.end()}});
        return wait([&] { return output_.find(word + "-2") != std::string::npos; }, limit);
    }

  private:
    Receiver<SshEvent> events_;
    Sender<SshCommand> commands_;
    Sender<SftpRequest> sftp_;
    std::string output_;
    bool ready_ = false;
};

// An agent that takes its time to sign holds no runtime worker: with a single worker, another
// connection logs in and echoes meanwhile, and closing the waiting tab ends its connection at
// once, the agent seeing its client go.
TEST(AuthOffTheWorkers, ASlowAgentHoldsNoWorkerAndClosingEndsTheWait) {
    SshdFixture sshd(SshdOptions{.sftp = false, .extra_config = {}});
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair agent_key = sshd.make_client_key("ed25519");
    const KeyPair file_key = sshd.make_client_key("ed25519");
    SshAgent real;
    ASSERT_TRUE(real.ok()) << real.error();
    ASSERT_TRUE(real.add(agent_key.private_key)) << real.error();
    TempDir tmp;

    {
        // Slow, but not too slow: the login completes with the agent's signature.
        SlowAgent slow(real.socket(), tmp / "slow1.sock", 500ms);
        ASSERT_TRUE(slow.ok());
        ScopedEnv env("SSH_AUTH_SOCK", slow.socket().c_str());
        TaskHarness h(1);
        h.start(sshd_session(sshd, AuthMethod::Agent));
        ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("") << sshd.log();
        EXPECT_EQ(slow.signatures_sent(), 1);
    }

    SlowAgent slow(real.socket(), tmp / "slow2.sock", 60s);
    ASSERT_TRUE(slow.ok());
    ScopedEnv env("SSH_AUTH_SOCK", slow.socket().c_str());
    TaskHarness h(1);
    h.start(sshd_session(sshd, AuthMethod::Agent));
    // Collecting the events answers the host-key question.
    for (int i = 0; i < 200 && slow.sign_requests() == 0; ++i) h.pump_for(50ms);
    ASSERT_EQ(slow.sign_requests(), 1) << h.failed().value_or("") << sshd.log();

    OtherTab other(h.io(), sshd_session(sshd, AuthMethod::Key, file_key.private_key.string()));
    ASSERT_TRUE(other.wait_ready(10s)) << sshd.log();
    EXPECT_TRUE(other.echo("meanwhile", 5s));
    EXPECT_EQ(slow.signatures_sent(), 0);
    EXPECT_EQ(sshd.established_connections(), 2);

    // Well before the agent would answer.
    h.drop_link();
    EXPECT_TRUE(h.wait_end(20s));
    EXPECT_TRUE(eventually([&] { return slow.client_left_while_signing(); }, 20s));
    EXPECT_TRUE(eventually([&] { return sshd.established_connections() == 1; }, 20s));
    EXPECT_TRUE(other.echo("after", 5s));
}

// Decoding a key with many key derivation rounds holds no runtime worker either.
TEST(AuthOffTheWorkers, DecodingAHardKeyHoldsNoWorker) {
    SshdFixture sshd(SshdOptions{.sftp = false, .extra_config = {}});
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair file_key = sshd.make_client_key("ed25519");
    TempDir tmp;
    const KeyPair hard = generate_key(tmp / "hard", "ed25519", "hard pass", false, 200);
    sshd.authorize(hard);

    TaskHarness h(1);
    OtherTab other(h.io(), sshd_session(sshd, AuthMethod::Key, file_key.private_key.string()));
    ASSERT_TRUE(other.wait_ready(10s)) << sshd.log();

    h.start(sshd_session(sshd, AuthMethod::Key, hard.private_key.string()), "hard pass");
    ASSERT_TRUE(h.wait_status("Authenticating…"));
    EXPECT_TRUE(other.echo("while-decoding", 2s));
    h.pump_for(50ms);
    EXPECT_EQ(std::count_if(
                  h.events().begin(), h.events().end(),
                  [](const SshEvent& e) { return std::holds_alternative<ssh_ev::ShellReady>(e); }),
              0)
        << "the key was decoded before the other tab's echo came back";
    ASSERT_TRUE(h.wait_shell_ready(60s)) << h.failed().value_or("");

    // Closing the tab while the key decodes ends the connection at once.
    TaskHarness again(1);
    again.start(sshd_session(sshd, AuthMethod::Key, hard.private_key.string()), "hard pass");
    ASSERT_TRUE(again.wait_status("Authenticating…"));
    again.drop_link();
    EXPECT_TRUE(again.wait_end(1s));
}

// The agent's answer to the identities request: its count, or why it is no list.
TEST(AgentAnswer, CountOrReason) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        Bytes message;
        std::optional<std::uint32_t> count;
        const char* reason;
    };
    const Case cases[] = {
        {"no keys", {12, 0, 0, 0, 0}, 0u, ""},
        {"one key and comment", {12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 1u, ""},
        {"a failure", {5}, std::nullopt, "the agent answered with message 5"},
        {"empty", {}, std::nullopt, "malformed answer"},
        {"cut count", {12, 0, 0}, std::nullopt, "malformed answer"},
        {"more keys than bytes",
         {12, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt,
         "malformed answer"},
        {"a huge count", {12, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt, "malformed answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = parse_agent_identities(c.message);
        if (c.count) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, *c.count);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.reason);
        }
    }
}

// A key file whose bytes do not come (a named pipe nobody writes to yet) is read off the
// runtime's workers as well: with a single worker another connection echoes while the read
// waits, the login completes once the key arrives, and closing a tab whose read still waits
// ends its connection.
TEST(AuthOffTheWorkers, AKeyFileThatIsSlowToReadHoldsNoWorker) {
    SshdFixture sshd(SshdOptions{.sftp = false, .extra_config = {}});
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const KeyPair file_key = sshd.make_client_key("ed25519");
    const KeyPair piped_key = sshd.make_client_key("ed25519");
    std::string key_text;
    {
        std::ifstream in(piped_key.private_key, std::ios::binary);
        key_text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(key_text.empty());
    TempDir tmp;
    // However the test ends, no read stays waiting on a pipe: the program's exit waits for it.
    struct Unblock {
        std::vector<std::filesystem::path> pipes;
        ~Unblock() {
            for (const auto& p : pipes) {
                const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                ::unlink(p.c_str());
            }
        }
    } unblock;
    // Opening a pipe for writing waits for its reader; once it is open the bytes go in, and
    // closing it ends the reader's file.
    auto feed = [](const std::filesystem::path& pipe, const std::string& text) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
    };

    TaskHarness h(1);
    OtherTab other(h.io(), sshd_session(sshd, AuthMethod::Key, file_key.private_key.string()));
    ASSERT_TRUE(other.wait_ready(10s)) << sshd.log();

    const auto pipe = tmp / "key-in-a-pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    unblock.pipes.push_back(pipe);
    h.start(sshd_session(sshd, AuthMethod::Key, pipe.string()));
    ASSERT_TRUE(h.wait_status("Authenticating…"));
    EXPECT_TRUE(other.echo("while-reading", 10s));
    h.pump_for(50ms);
    EXPECT_FALSE(h.failed());
    EXPECT_EQ(std::count_if(
                  h.events().begin(), h.events().end(),
                  [](const SshEvent& e) { return std::holds_alternative<ssh_ev::ShellReady>(e); }),
              0);
    std::thread writer([&] { EXPECT_TRUE(feed(pipe, key_text)); });
    EXPECT_TRUE(h.wait_shell_ready()) << h.failed().value_or("");
    writer.join();

    const auto stalled = tmp / "never-written";
    ASSERT_EQ(::mkfifo(stalled.c_str(), 0600), 0);
    unblock.pipes.push_back(stalled);
    TaskHarness again(1);
    again.start(sshd_session(sshd, AuthMethod::Key, stalled.string()));
    ASSERT_TRUE(again.wait_status("Authenticating…"));
    EXPECT_EQ(sshd.established_connections(), 3);
    again.drop_link();
    EXPECT_TRUE(again.wait_end(5s));
    EXPECT_TRUE(eventually([&] { return sshd.established_connections() == 2; }, 5s));
    EXPECT_TRUE(other.echo("after", 10s));
    // The read that nobody waits for any more ends with an empty file.
    EXPECT_TRUE(feed(stalled, ""));
}

}  // namespace
}  // namespace tav::test
