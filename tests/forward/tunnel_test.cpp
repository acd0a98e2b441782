// Tunnels through a real sshd: local forwards and the SOCKS5 proxy carrying traffic to small
// servers on 127.0.0.1 and ::1, curl as a real SOCKS client, every answer of the SOCKS
// exchange, half-close, large and parallel transfers, and how clients end with the connection.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/text.hpp"
#include "forward/tunnel.hpp"
#include "harness.hpp"
#include "peers.hpp"

namespace tav::test {
namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}
std::string port_bytes(std::uint16_t port) {
    return bytes({port >> 8, port & 0xFF});
}
const std::string kAccepted = bytes({5, 0});
const std::string kRefused = bytes({5, 0xFF});
std::string reply(int code) {
    return bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0});
}
// A CONNECT request to 127.0.0.1.
std::string connect_ipv4(std::uint16_t port, int version = 5) {
    return bytes({version, 1, 0, 1, 127, 0, 0, 1}) + port_bytes(port);
}

// Closes the descriptor at the end of a scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    operator int() const { return fd; }
};

// Opens a client of a Local forward, or of the SOCKS proxy asking it for 127.0.0.1:target;
// "" when the tunnel is ready to carry data, else what went wrong.
std::string open_client(Fd& fd, bool via_socks, std::uint16_t local, std::uint16_t socks,
                        std::uint16_t target, std::chrono::milliseconds limit = 10s) {
    fd.fd = connect_to(via_socks ? socks : local);
    if (fd < 0) return "connect failed";
    if (via_socks && (!send_all(fd, bytes({5, 1, 0}) + connect_ipv4(target)) ||
                      recv_exact(fd, 12, limit) != kAccepted + reply(0)))
        return "SOCKS exchange failed";
    return "";
}

// A port that nothing listens on.
std::uint16_t closed_port() {
    return free_local_port();
}

class Tunnels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Debug logging shows the originator sshd is told for each direct-tcpip channel.
        sshd_ = std::make_unique<SshdFixture>(
            SshdOptions{.sftp = true, .extra_config = {"Match all", "  LogLevel DEBUG1"}});
        if (sshd_->ok()) key_ = sshd_->make_client_key("ed25519");
    }
    static void TearDownTestSuite() { sshd_.reset(); }
    void SetUp() override {
        if (!sshd_->ok()) GTEST_SKIP() << sshd_->error();
    }
    void TearDown() override { set_language(Language::English); }

    static Session session(std::vector<Forward> forwards) {
        Session s = sshd_session(*sshd_, AuthMethod::Key, key_.private_key.string());
        s.forwards = std::move(forwards);
        return s;
    }
    static SessionServices services() {
        SessionServices sv;
        sv.tunnel_client = &handle_tunnel_client;
        return sv;
    }
    // Starts the connection and waits for the notice that lists the open tunnels.
    static void open(TaskHarness& h, std::vector<Forward> forwards) {
        h.start(session(std::move(forwards)), std::nullopt, services());
        ASSERT_TRUE(h.wait_shell_ready()) << h.failed().value_or("") << sshd_->log();
        ASSERT_TRUE(wait_notice(h, "Tunnels open: ")) << sshd_->log();
    }
    // A connection with one local forward to `target` on the server's side, and a client of it:
    // the client's descriptor (-1 when it cannot connect); `local` gets the forward's port.
    static int local_forward_client(TaskHarness& h, std::uint16_t target, std::uint16_t& local) {
        local = free_local_port();
        open(h, {{ForwardKind::Local, local, "127.0.0.1", target}});
        if (::testing::Test::HasFatalFailure()) return -1;
        return connect_to(local);
    }
    // Opens a local forward and a SOCKS proxy, both to `target` on the server's side, and runs
    // `body` with a client of each in turn, the local forward's first.
    static void through_each_kind(TaskHarness& h, std::uint16_t target,
                                  const std::function<void(int fd, bool via_socks)>& body) {
        const auto local = free_local_port();
        const auto socks = free_local_port();
        open(h, {{ForwardKind::Local, local, "127.0.0.1", target},
                 {ForwardKind::Dynamic, socks, "", 0}});
        if (::testing::Test::HasFatalFailure()) return;
        for (const bool via_socks : {false, true}) {
            SCOPED_TRACE(via_socks ? "SOCKS" : "local forward");
            Fd fd(-1);
            ASSERT_EQ(open_client(fd, via_socks, local, socks, target), "");
            body(fd, via_socks);
        }
    }
    // Waits for a notice that starts with `prefix`; earlier notices count too.
    static bool wait_notice(TaskHarness& h, const std::string& prefix,
                            std::chrono::milliseconds limit = 10s) {
        return h.wait_until(
            [&](const SshEvent& e) {
                auto* n = std::get_if<ssh_ev::Notice>(&e);
                return n && n->text.starts_with(prefix);
            },
            limit);
    }
    // Waits until at least `n` notices came.
    static bool wait_notice_count(TaskHarness& h, std::size_t n,
                                  std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (h.notices().size() < n && std::chrono::steady_clock::now() < until) h.pump_for(20ms);
        return h.notices().size() >= n;
    }
    static std::vector<std::string> notice_texts(const TaskHarness& h) {
        std::vector<std::string> out;
        for (const auto& n : h.notices()) out.push_back(n.text);
        return out;
    }
    // One round trip through an echo server.
    static void expect_echo(int fd, const std::string& text) {
        ASSERT_TRUE(send_all(fd, text));
        EXPECT_EQ(recv_exact(fd, text.size()).value_or("<nothing>"), text);
    }

    static std::unique_ptr<SshdFixture> sshd_;
    static KeyPair key_;
};

std::unique_ptr<SshdFixture> Tunnels::sshd_;
KeyPair Tunnels::key_;

TEST_F(Tunnels, CurlFetchesThroughTheProxyByNameAndByAddress) {
    LocalServer web(http_handler("hello through the tunnel\n"));
    LocalServer web6(http_handler("hello over IPv6\n"), true);
    ASSERT_TRUE(web.ok());
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Dynamic, socks, "", 0}});
    const std::string proxy = "127.0.0.1:" + std::to_string(socks);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string body;
    };
    std::vector<Case> cases = {
        {"host name",
         {"--socks5-hostname", proxy, "http://localhost:" + std::to_string(web.port()) + "/"},
         "hello through the tunnel\n"},
        {"IPv4 address",
         {"--socks5", proxy, "http://127.0.0.1:" + std::to_string(web.port()) + "/"},
         "hello through the tunnel\n"},
    };
    if (web6.ok()) {
        cases.push_back(
            {"IPv6 address",
             {"--socks5-hostname", proxy, "http://[::1]:" + std::to_string(web6.port()) + "/"},
             "hello over IPv6\n"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"curl", "-sS", "--max-time", "20"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output, c.body);
    }
    h.pump_for(200ms);
    EXPECT_EQ(h.notices().size(), 1u) << ::testing::PrintToString(notice_texts(h));
}

TEST_F(Tunnels, SocksServesEveryAddressTypeAndALaxVersionByte) {
    LocalServer echo(echo_handler);
    LocalServer echo6(echo_handler, true);
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Dynamic, socks, "", 0}});
    struct Case {
        const char* what;
        std::string greeting;
        std::string request;
    };
    std::vector<Case> cases = {
        {"IPv4, methods 02 and 00", bytes({5, 2, 2, 0}), connect_ipv4(echo.port())},
        {"VER 4 in the request", bytes({5, 1, 0}), connect_ipv4(echo.port(), 4)},
        {"domain name", bytes({5, 1, 0}),
         bytes({5, 1, 0, 3, 9}) + "127.0.0.1" + port_bytes(echo.port())},
    };
    if (echo6.ok()) {
        cases.push_back({"IPv6", bytes({5, 1, 0}),
                         bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) +
                             port_bytes(echo6.port())});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fd fd(connect_to(socks));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, c.greeting));
        EXPECT_EQ(recv_exact(fd, 2).value_or("<nothing>"), kAccepted);
        ASSERT_TRUE(send_all(fd, c.request));
        EXPECT_EQ(recv_exact(fd, 10).value_or("<nothing>"), reply(0));
        expect_echo(fd, "ping " + std::string(c.what));
    }
    EXPECT_EQ(echo.accepted() + echo6.accepted(), static_cast<int>(cases.size()));
    h.pump_for(200ms);
    EXPECT_EQ(h.notices().size(), 1u) << ::testing::PrintToString(notice_texts(h));
}

// Clients that connect and stall (nothing sent, or half a greeting) are closed once the limit
// passes, each with a notice; a client that finishes in time is served meanwhile.
TEST_F(Tunnels, AStalledSocksClientIsClosedAfterTheLimit) {
    LocalServer echo(echo_handler);
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Dynamic, socks, "", 0}});
    const auto started = std::chrono::steady_clock::now();
    Fd silent(connect_to(socks));
    Fd halfway(connect_to(socks));
    ASSERT_GE(silent, 0);
    ASSERT_GE(halfway, 0);
    ASSERT_TRUE(send_all(halfway, bytes({5, 1})));
    Fd served(-1);
    ASSERT_EQ(open_client(served, true, 0, socks, echo.port()), "");
    expect_echo(served, "still served");
    EXPECT_FALSE(peer_closes(silent, 25s));
    EXPECT_TRUE(peer_closes(silent, 10s));
    EXPECT_TRUE(peer_closes(halfway, 2s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, kSocksRequestLimit);
    expect_echo(served, "after the limit");
    ASSERT_TRUE(wait_notice_count(h, 3));
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(h.notices()[i].text,
                  "Tunnel SOCKS 127.0.0.1:" + std::to_string(socks) +
                      ": the SOCKS client did not finish its request within 30 s");
}

TEST_F(Tunnels, SocksRefusalsAnswerAsTheProtocolSaysAndLeaveANotice) {
    const auto socks = free_local_port();
    const auto unreachable = closed_port();
    TaskHarness h;
    open(h, {{ForwardKind::Dynamic, socks, "", 0}});
    struct Case {
        const char* what;
        std::string send;
        bool half_close;     // the client ends its sending side after `send`
        std::string answer;  // everything the client gets before the close
        std::string notice;  // after "Tunnel SOCKS 127.0.0.1:{port}: "
    };
    const std::string ok = bytes({5, 1, 0});
    const std::vector<Case> cases = {
        {"SOCKS4 client", bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), false, "",
         "not a SOCKS5 client (SOCKS4 and HTTP proxies are not supported)"},
        {"HTTP proxy request", "CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: x\r\n\r\n", false, "",
         "not a SOCKS5 client (SOCKS4 and HTTP proxies are not supported)"},
        {"only username/password offered", bytes({5, 1, 2}), false, kRefused,
         "the SOCKS client wants authentication"},
        {"no method offered", bytes({5, 0}), false, kRefused,
         "the SOCKS client wants authentication"},
        {"BIND", ok + bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), false, kAccepted + reply(7),
         "SOCKS command 2 is not supported"},
        {"UDP ASSOCIATE", ok + bytes({5, 3, 0, 1, 127, 0, 0, 1, 0, 80}), false,
         kAccepted + reply(7), "SOCKS command 3 is not supported"},
        {"address type 5", ok + bytes({5, 1, 0, 5, 1, 2, 3, 4, 0, 80}), false, kAccepted + reply(8),
         "SOCKS address type 5 is not supported"},
        {"host name not UTF-8", ok + bytes({5, 1, 0, 3, 2, 0xFF, 0xFE, 0, 80}), false, kAccepted,
         "SOCKS host name is not text"},
        {"closed after the greeting", ok, true, kAccepted, "End of file"},
        {"closed inside the request", ok + bytes({5, 1, 0, 1, 127}), true, kAccepted,
         "End of file"},
        {"target not reachable", ok + connect_ipv4(unreachable), false, kAccepted + reply(5),
         "the server could not reach 127.0.0.1:" + std::to_string(unreachable) + " ("},
    };
    const std::string prefix = "Tunnel SOCKS 127.0.0.1:" + std::to_string(socks) + ": ";
    std::size_t seen = h.notices().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fd fd(connect_to(socks));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, c.send));
        if (c.half_close) ::shutdown(fd, SHUT_WR);
        // Everything the proxy says, up to its close (a reset where the proxy left the rest of
        // the client's bytes unread).
        EXPECT_EQ(recv_until_close(fd).value_or("<not closed>"), c.answer);
        ASSERT_TRUE(wait_notice_count(h, seen + 1)) << ::testing::PrintToString(notice_texts(h));
        const auto notices = h.notices();
        ASSERT_GT(notices.size(), seen);
        EXPECT_TRUE(notices[seen].text.starts_with(prefix + c.notice)) << notices[seen].text;
        EXPECT_FALSE(notices[seen].ok);
        seen = notices.size();
    }
    // The proxy still serves after all that.
    LocalServer echo(echo_handler);
    Fd fd(connect_to(socks));
    ASSERT_TRUE(send_all(fd, ok + connect_ipv4(echo.port())));
    EXPECT_EQ(recv_exact(fd, 12).value_or("<nothing>"), kAccepted + reply(0));
    expect_echo(fd, "still here");
}

TEST_F(Tunnels, LocalForwardToARefusedTargetClosesTheClientWithANotice) {
    const auto local = free_local_port();
    const auto refused = closed_port();
    TaskHarness h;
    // Spaces around the target are not part of it.
    open(h, {{ForwardKind::Local, local, "  127.0.0.1 ", refused}});
    const std::string desc =
        "Tunnel 127.0.0.1:" + std::to_string(local) + " -> 127.0.0.1:" + std::to_string(refused);
    struct Case {
        Language lang;
        std::string text;
    };
    for (const auto& c : {Case{Language::English, ": the server could not reach "},
                          Case{Language::Indonesian, ": server tidak dapat menghubungi "}}) {
        set_language(c.lang);
        const auto before = h.notices().size();
        Fd fd(connect_to(local));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(recv_until_eof(fd).value_or("<not closed>"), "");
        const std::string expected = desc + c.text + "127.0.0.1:" + std::to_string(refused) + " (";
        ASSERT_TRUE(wait_notice(h, expected)) << ::testing::PrintToString(notice_texts(h));
        EXPECT_EQ(h.notices().size(), before + 1);
        EXPECT_TRUE(h.notices().back().text.ends_with(")")) << h.notices().back().text;
    }
}

TEST_F(Tunnels, TheChannelNamesTheClientAsOriginator) {
    LocalServer echo(echo_handler);
    TaskHarness h;
    std::uint16_t local = 0;
    Fd fd(local_forward_client(h, echo.port(), local));
    ASSERT_GE(fd, 0);
    expect_echo(fd, "who am I");
    sockaddr_in me{};
    socklen_t len = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
    const std::string line = "originator 127.0.0.1 port " + std::to_string(ntohs(me.sin_port)) +
                             ", target 127.0.0.1 port " + std::to_string(echo.port());
    EXPECT_TRUE(eventually([&] { return sshd_->log().find(line) != std::string::npos; }))
        << line << "\n"
        << sshd_->log();
}

TEST_F(Tunnels, AHalfClosedClientStillReceivesTheServersAnswer) {
    LocalServer server(answer_after_eof_handler);
    TaskHarness h;
    through_each_kind(h, server.port(), [](int fd, bool) {
        ASSERT_TRUE(send_all(fd, "half a conversation"));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        // The server answers only after the end of data reached it through the channel.
        EXPECT_EQ(recv_until_eof(fd).value_or("<nothing>"), "got 19 bytes: half a conversation");
    });
}

TEST_F(Tunnels, AServerThatEndsItsSendingSideStillReceivesTheClient) {
    // The far end greets, ends its sending side at once, then takes everything the client
    // sends until the client's end of data.
    std::mutex mutex;
    std::condition_variable done_cv;
    std::vector<std::string> received;
    LocalServer server([&](int fd) {
        send_all(fd, "greeting, then silence");
        ::shutdown(fd, SHUT_WR);
        const auto got = recv_until_eof(fd);
        std::lock_guard lock(mutex);
        received.push_back(got.value_or("<no end of data>"));
        done_cv.notify_all();
    });
    TaskHarness h;
    through_each_kind(h, server.port(), [&](int fd, bool via_socks) {
        // The server's end of data reaches the client as the end of its receiving side...
        EXPECT_EQ(recv_until_eof(fd).value_or("<nothing>"), "greeting, then silence");
        // ...while what the client sends afterwards still goes through, up to its own end.
        ASSERT_TRUE(send_all(fd, "said after the server fell silent"));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        std::unique_lock lock(mutex);
        const std::size_t want = via_socks ? 2 : 1;
        ASSERT_TRUE(done_cv.wait_for(lock, 10s, [&] { return received.size() >= want; }));
        EXPECT_EQ(received.back(), "said after the server fell silent");
        lock.unlock();
        EXPECT_TRUE(peer_closes(fd));
    });
    h.pump_for(100ms);
    EXPECT_EQ(h.notices().size(), 1u) << ::testing::PrintToString(notice_texts(h));
}

// Sends `total` pattern bytes while reading the echo back; true when both ends saw the same.
struct Transfer {
    std::uint64_t sent_sum = 0, got_sum = 0;
    std::size_t got = 0;
    bool write_ok = false, closed_after = false;
};
Transfer echo_transfer(int fd, std::size_t total, std::uint64_t seed) {
    Transfer t;
    std::thread writer([&] {
        std::vector<char> buf(64 * 1024);
        std::uint64_t state = seed;
        Fnv64 sum;
        std::size_t left = total;
        bool ok = true;
        while (left > 0 && ok) {
            const std::size_t n = std::min(left, buf.size());
            fill_pattern(state, buf.data(), n);
            sum.add(buf.data(), n);
            ok = send_all(fd, buf.data(), n);
            left -= n;
        }
        ::shutdown(fd, SHUT_WR);
        t.sent_sum = sum.h;
        t.write_ok = ok;
    });
    Fnv64 sum;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) {
            t.closed_after = n == 0;
            break;
        }
        sum.add(buf.data(), static_cast<std::size_t>(n));
        t.got += static_cast<std::size_t>(n);
    }
    writer.join();
    t.got_sum = sum.h;
    return t;
}

TEST_F(Tunnels, LocalForwardCarries100MBIntactBothWays) {
    LocalServer echo(echo_handler);
    TaskHarness h;
    std::uint16_t local = 0;
    Fd fd(local_forward_client(h, echo.port(), local));
    ASSERT_GE(fd, 0);
    constexpr std::size_t total = 100u * 1024 * 1024;
    const Transfer t = echo_transfer(fd, total, 0x9E3779B97F4A7C15ull);
    EXPECT_TRUE(t.write_ok);
    EXPECT_EQ(t.got, total);
    EXPECT_EQ(t.got_sum, t.sent_sum);
    EXPECT_TRUE(t.closed_after);  // the echo ended at our end of data, and its end reached us
}

// A client that reads slower than the server sends holds back the server: what is on its way
// (sockets, sshd, our buffers) stays bounded however long the transfer goes on.
TEST_F(Tunnels, ASlowClientHoldsBackTheServer) {
    std::atomic<std::uint64_t> sent{0};
    LocalServer firehose([&sent](int fd) {
        std::vector<char> chunk(64 * 1024, 'f');
        while (sent.load() < (std::uint64_t{4} << 30)) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent.fetch_add(static_cast<std::uint64_t>(n));
        }
    });
    const auto local = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Local, local, "127.0.0.1", firehose.port()}});
    Fd fd(connect_to(local));
    ASSERT_GE(fd, 0);
    // About 12 MB/s for three seconds: far below what the tunnel could carry.
    std::uint64_t got = 0;
    std::vector<char> buf(256 * 1024);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::uint64_t>(n);
        std::this_thread::sleep_for(20ms);
    }
    const std::uint64_t in_flight = sent.load() - got;
    EXPECT_GT(got, 0u);
    EXPECT_LT(in_flight, std::uint64_t{64} << 20)
        << "sent " << sent.load() << " bytes, the client took " << got;
}

TEST_F(Tunnels, FiftyParallelTransfersAllComplete) {
    LocalServer echo(echo_handler);
    const auto local = free_local_port();
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Local, local, "127.0.0.1", echo.port()},
             {ForwardKind::Dynamic, socks, "", 0}});
    constexpr int clients = 50;
    constexpr std::size_t each = 2u * 1024 * 1024;
    std::vector<Transfer> results(clients);
    std::vector<std::string> failures(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            const bool via_socks = i % 2 == 1;
            Fd fd(-1);
            failures[i] = open_client(fd, via_socks, local, socks, echo.port(), 30s);
            if (!failures[i].empty()) return;
            results[i] = echo_transfer(fd, each, 1000 + i);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < clients; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], "");
        EXPECT_EQ(results[i].got, each);
        EXPECT_EQ(results[i].got_sum, results[i].sent_sum);
        EXPECT_TRUE(results[i].closed_after);
    }
    EXPECT_EQ(echo.accepted(), clients);
    h.pump_for(100ms);
    EXPECT_EQ(h.notices().size(), 1u) << ::testing::PrintToString(notice_texts(h));
}

TEST_F(Tunnels, ABusyPortIsReportedAndTheOtherTunnelsCarryTraffic) {
    LocalServer busy(silent_handler);  // holds its port
    LocalServer echo(echo_handler);
    const auto local = free_local_port();
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Local, busy.port(), "127.0.0.1", echo.port()},
             {ForwardKind::Local, local, "127.0.0.1", echo.port()},
             {ForwardKind::Dynamic, socks, "", 0}});
    const auto texts = notice_texts(h);
    const std::string echo_target = " -> 127.0.0.1:" + std::to_string(echo.port());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Tunnel 127.0.0.1:" + std::to_string(busy.port()) + echo_target +
                            " not opened: Address already in use");
    EXPECT_EQ(texts[1], "Tunnels open: 127.0.0.1:" + std::to_string(local) + echo_target +
                            ", SOCKS 127.0.0.1:" + std::to_string(socks));
    {
        Fd fd(connect_to(local));
        ASSERT_GE(fd, 0);
        expect_echo(fd, "through the local forward");
    }
    {
        Fd fd(connect_to(socks));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, bytes({5, 1, 0}) + connect_ipv4(echo.port())));
        EXPECT_EQ(recv_exact(fd, 12).value_or(""), kAccepted + reply(0));
        expect_echo(fd, "through the proxy");
    }
    EXPECT_EQ(echo.accepted(), 2);
}

TEST_F(Tunnels, ClosingTheTabDropsItsClientsAtOnceWithoutNotices) {
    LocalServer echo(echo_handler);
    const auto local = free_local_port();
    const auto socks = free_local_port();
    TaskHarness h;
    open(h, {{ForwardKind::Local, local, "127.0.0.1", echo.port()},
             {ForwardKind::Dynamic, socks, "", 0}});
    Fd copying(connect_to(local));
    ASSERT_GE(copying, 0);
    expect_echo(copying, "before the close");
    Fd greeting(connect_to(socks));  // still inside the SOCKS exchange
    ASSERT_GE(greeting, 0);
    ASSERT_TRUE(send_all(greeting, bytes({5, 1, 0})));
    ASSERT_EQ(recv_exact(greeting, 2).value_or(""), kAccepted);
    const auto before = h.notices().size();

    h.drop_link();
    EXPECT_TRUE(peer_closes(copying));
    EXPECT_TRUE(peer_closes(greeting));
    EXPECT_TRUE(eventually([&] {
        Fd probe(connect_to(local));
        return probe < 0;
    }));
    h.pump_for(300ms);
    EXPECT_EQ(h.notices().size(), before) << ::testing::PrintToString(notice_texts(h));
}

TEST_F(Tunnels, LosingTheConnectionEndsItsClients) {
    LocalServer echo(echo_handler);
    TaskHarness h;
    std::uint16_t local = 0;
    Fd fd(local_forward_client(h, echo.port(), local));
    ASSERT_GE(fd, 0);
    expect_echo(fd, "before the loss");
    sshd_->kill_connections();
    EXPECT_TRUE(peer_closes(fd, 10s));
    ASSERT_TRUE(h.wait_end());
    EXPECT_TRUE(eventually([&] {
        Fd probe(connect_to(local));
        return probe < 0;
    }));
}

}  // namespace
}  // namespace tav::test
