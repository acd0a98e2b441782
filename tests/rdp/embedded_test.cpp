// The embedded session against FreeRDP's shadow server: xfreerdp draws the shared display into
// our window on a display of the test's own, and the screen is read back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "rdp/rdp_control.hpp"
#include "rdp/rdp_host.hpp"
#include "rdp/shadow_server.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr unsigned long remote_green = 0x2A9D5C;
constexpr unsigned long marker_red = 0xC03B2B;
constexpr unsigned long parent_white = 0xFFFFFF;
constexpr unsigned long tab_colour = 0xF4F6F8;

// The local display, the peer, and a fresh store of trusted server certificates for xfreerdp.
class Embedded : public test::ShadowTest {
  protected:
    void SetUp() override {
        ShadowTest::SetUp();
        if (!ready()) return;
        parent = probe->window(0, 0, 900, 700, parent_white);
    }

    // A host inside the parent whose control is set up as the tab sets it up, connecting.
    std::unique_ptr<RdpHost> connect(const std::string& user, const std::string& password,
                                     std::uint16_t port = 0) {
        auto created = RdpHost::create(parent);
        EXPECT_TRUE(created);
        if (!created) return nullptr;
        std::unique_ptr<RdpHost> host = std::move(*created);
        auto control = std::make_unique<XfreerdpControl>();
        control->set_parent_window(host->window);
        EXPECT_TRUE(control->put_property("Server", std::string("127.0.0.1")));
        EXPECT_TRUE(
            control->put_property("RDPPort", std::int32_t{port != 0 ? port : server.port()}));
        EXPECT_TRUE(control->put_property("UserName", user));
        EXPECT_TRUE(control->put_property("SmartSizing", true));
        EXPECT_TRUE(control->put_password(Secret(password)));
        host->attach(std::move(control));
        EXPECT_TRUE(host->control()->call("Connect"));
        return host;
    }

    static pid_t pid_of(RdpHost& host) {
        return *dynamic_cast<XfreerdpControl&>(*host.control()).pid();
    }

    // The state once it is no longer "connecting", at most ten seconds on.
    static std::optional<std::int32_t> settled_state(RdpHost& host) {
        std::optional<std::int32_t> state;
        eventually(
            [&] {
                state = rdp_connected_state(host);
                return state != 2;
            },
            10s);
        return state;
    }

    bool shows(int x, int y, unsigned long colour) {
        return eventually([&] { return probe->pixel(x, y) == colour; });
    }

    unsigned long parent = 0;
};

TEST_F(Embedded, TheRemoteDesktopFillsTheAreaAndFollowsItsChanges) {
    // A marker in the remote desktop's bottom right corner shows that the picture is scaled
    // to the area rather than cut off.
    test::XProbe remote(server.display());
    ASSERT_TRUE(remote.ok());
    remote.window(1024 - 100, 768 - 100, 100, 100, marker_red);

    auto host = connect("tester", test::ShadowServer::password());
    ASSERT_TRUE(host);
    // Connecting until xfreerdp's own window is inside ours, then connected.
    EXPECT_EQ(rdp_connected_state(*host), 2);
    ASSERT_EQ(settled_state(*host), 1);
    EXPECT_NE(host->session_window, 0u);
    EXPECT_EQ(probe->children(host->window), std::vector<unsigned long>{host->session_window});

    struct Case {
        RdpPlacement area;
    };
    const Case cases[] = {
        {{40, 30, 512, 384}},   // half the remote size
        {{100, 60, 300, 225}},  // moved and smaller
        {{10, 10, 880, 660}},   // larger than before
    };
    for (const Case& c : cases) {
        const RdpPlacement& a = c.area;
        show_rdp_window(*host, a);
        EXPECT_TRUE(host->shown);
        EXPECT_EQ(host->last_placement, a);
        EXPECT_TRUE(eventually([&] {
            return probe->geometry(host->window) ==
                   test::XProbe::Geometry{a.x, a.y, a.width, a.height, true};
        })) << a.width;
        // xfreerdp's window fills ours, so the whole desktop is rescaled into it.
        ASSERT_TRUE(eventually([&] {
            (void)rdp_connected_state(*host);
            const auto g = probe->geometry(host->session_window);
            return g && g->width == a.width && g->height == a.height;
        })) << a.width;
        EXPECT_TRUE(shows(a.x + a.width / 2, a.y + a.height / 2, remote_green)) << a.width;
        EXPECT_TRUE(shows(a.x + a.width - 4, a.y + a.height - 4, marker_red)) << a.width;
        EXPECT_TRUE(shows(a.x + 4, a.y + 4, remote_green)) << a.width;
        // Just outside the area: the main window's own drawing.
        EXPECT_TRUE(shows(a.x + a.width + 3, a.y + a.height / 2, parent_white)) << a.width;
        EXPECT_TRUE(shows(a.x + a.width / 2, a.y + a.height + 3, parent_white)) << a.width;
    }

    // The remote desktop's changes come through.
    ASSERT_TRUE(server.paint("#1B6EC2"));
    EXPECT_TRUE(shows(400, 300, 0x1B6EC2));
}

TEST_F(Embedded, BeforeTheClientDrawsTheAreaKeepsTheTabsColour) {
    auto created = RdpHost::create(parent);
    ASSERT_TRUE(created);
    RdpHost& host = **created;
    show_rdp_window(host, {60, 50, 400, 300});
    EXPECT_TRUE(shows(260, 200, tab_colour));
    EXPECT_TRUE(shows(60 + 400 + 3, 200, parent_white));
}

TEST_F(Embedded, AHiddenWindowShowsNothingAndComesBackInPlace) {
    auto host = connect("tester", test::ShadowServer::password());
    ASSERT_TRUE(host);
    ASSERT_EQ(settled_state(*host), 1);
    const RdpPlacement area{60, 50, 400, 300};
    show_rdp_window(*host, area);
    ASSERT_TRUE(shows(260, 200, remote_green));

    hide_rdp_window(*host);
    EXPECT_FALSE(host->shown);
    EXPECT_TRUE(eventually([&] { return !probe->geometry(host->window)->viewable; }));
    EXPECT_TRUE(shows(260, 200, parent_white));
    // The session goes on while hidden.
    EXPECT_EQ(rdp_connected_state(*host), 1);

    show_rdp_window(*host, area);
    EXPECT_TRUE(eventually([&] { return probe->geometry(host->window)->viewable; }));
    EXPECT_TRUE(shows(260, 200, remote_green));
}

TEST_F(Embedded, ReleasingTheHostEndsTheClientAndItsWindow) {
    auto host = connect("tester", test::ShadowServer::password());
    ASSERT_TRUE(host);
    ASSERT_EQ(settled_state(*host), 1);
    show_rdp_window(*host, {0, 0, 300, 200});
    const pid_t pid = pid_of(*host);
    // The client's command line and environment do not show the password.
    // (Other tests' clients may run beside it, on displays of their own.)
    const auto clients = test::processes_with("/parent-window:" + std::to_string(host->window));
    const auto ours = std::find_if(clients.begin(), clients.end(),
                                   [&](const test::ProcessText& p) { return p.pid == pid; });
    ASSERT_NE(ours, clients.end());
    EXPECT_EQ(ours->cmdline.find(test::ShadowServer::password()), std::string::npos);
    EXPECT_EQ(ours->environ.find(test::ShadowServer::password()), std::string::npos);
    const unsigned long window = host->window;
    host.reset();
    EXPECT_TRUE(eventually([&] { return !probe->geometry(window); }));
    EXPECT_TRUE(probe->children(parent).empty());
    // Ended and reaped: no process is left behind.
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
    EXPECT_TRUE(shows(150, 100, parent_white));
}

TEST_F(Embedded, WhoTheServerLetsInDependsOnTheNameAndPassword) {
    // The shared log-ons, and a password with a space more.
    std::vector<test::LogOn> cases = test::log_ons();
    cases.push_back({"tester", std::string(test::ShadowServer::password()) + " ", false});
    for (const test::LogOn& c : cases) {
        auto host = connect(c.user, c.password);
        ASSERT_TRUE(host);
        const std::optional<std::int32_t> state = settled_state(*host);
        if (c.admitted) {
            EXPECT_EQ(state, 1) << c.user << " / " << c.password;
        } else {
            EXPECT_TRUE(eventually([&] { return rdp_connected_state(*host) == 0; }, 10s))
                << c.user << " / " << c.password;
            EXPECT_EQ(host->session_window, 0u);
            EXPECT_NE(rdp_disconnect_reason(*host).value_or(0), 0) << c.user;
        }
    }
}

TEST_F(Embedded, ARefusedConnectionEndsWithTheClientsReason) {
    // The reasons are xfreerdp's exit statuses: a failed transport (the server dropped the
    // log-on, or nobody listens), a failed TLS set-up (the certificate changed).
    const std::uint16_t nobody = test::free_local_port();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RdpHost>()> start;
        std::int32_t reason;
    };
    const std::vector<Case> cases{
        {"wrong password", [&] { return connect("tester", "wrong"); }, 147},
        {"no server", [&] { return connect("tester", "pw", nobody); }, 147},
        {"changed certificate",
         [&] {
             // Trusted on first use, then the server comes back with another certificate.
             auto first = connect("tester", test::ShadowServer::password());
             EXPECT_EQ(settled_state(*first), 1);
             first.reset();
             server.restart_with_new_certificate();
             return connect("tester", test::ShadowServer::password());
         },
         143},
    };
    for (const Case& c : cases) {
        auto host = c.start();
        ASSERT_TRUE(host) << c.what;
        ASSERT_TRUE(eventually([&] { return rdp_connected_state(*host) == 0; }, 10s)) << c.what;
        EXPECT_EQ(host->session_window, 0u) << c.what;
        EXPECT_EQ(rdp_disconnect_reason(*host), c.reason) << c.what;
    }
}

TEST_F(Embedded, AnIpv6HostIsReachedWithOrWithoutBrackets) {
    // A listener on ::1 stands for the server: the client reaching it is what counts.
    for (const char* host : {"::1", "[::1]", " ::1 "}) {
        const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof a;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);

        XfreerdpControl control;
        ASSERT_TRUE(control.put_property("Server", std::string(host)));
        ASSERT_TRUE(control.put_property("RDPPort", std::int32_t{ntohs(a.sin6_port)}));
        ASSERT_TRUE(control.put_property("UserName", std::string("tester")));
        ASSERT_TRUE(control.put_password(Secret("pw")));
        ASSERT_TRUE(control.call("Connect")) << host;
        pollfd p{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 10000), 1) << host;
        ::close(listener);
    }
}

}  // namespace
}  // namespace tav
