#include "rdp/rdp_control.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "rdp/stand_in.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::eventually;
using test::read_text;

TEST(RdpControl, PropertiesBecomeXfreerdpOptions) {
    struct Case {
        std::vector<std::pair<std::string, RdpValue>> puts;
        unsigned long parent;
        bool password;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases{
        {{{"Server", std::string("  rdp.example  ")}},
         0,
         false,
         {"xfreerdp", "/v:rdp.example", "/port:3389", "/bpp:32", "/cert:tofu"}},
        // An IPv6 host goes in brackets (xfreerdp refuses a bare one); the port is an option
        // of its own.
        {{{"Server", std::string("::1")},
          {"RDPPort", std::int32_t{3390}},
          {"UserName", std::string("ann")},
          {"DesktopWidth", std::int32_t{1280}},
          {"DesktopHeight", std::int32_t{720}},
          {"ColorDepth", std::int32_t{32}},
          {"SmartSizing", true},
          {"RedirectClipboard", true},
          {"EnableAutoReconnect", true},
          {"Compress", true},
          {"BitmapPersistence", true}},
         0x2a00001,
         true,
         {"xfreerdp", "/v:[::1]", "/port:3390", "/u:ann", "/size:1280x720", "/bpp:32",
          "/smart-sizing", "+clipboard", "+auto-reconnect", "+compression", "+bitmap-cache",
          "/cert:tofu", "/parent-window:44040193", "-decorations", "/from-stdin:force"}},
        // Only one of width and height: the server picks the size.
        {{{"Server", std::string("h")},
          {"DesktopWidth", std::int32_t{800}},
          {"SmartSizing", false}},
         0,
         false,
         {"xfreerdp", "/v:h", "/port:3389", "/bpp:32", "/cert:tofu"}},
    };
    for (const Case& c : cases) {
        XfreerdpControl control;
        for (const auto& [name, value] : c.puts) {
            ASSERT_TRUE(control.put_property(name, value)) << name;
        }
        RdpSettings s = control.settings();
        s.parent_window = c.parent;
        if (c.password) {
            ASSERT_TRUE(control.put_password(Secret("pw")));
        }
        s.has_password = control.settings().has_password;
        EXPECT_EQ(xfreerdp_arguments(s), c.argv);
        for (const std::string& a : xfreerdp_arguments(s)) {
            EXPECT_EQ(a.find("pw"), std::string::npos) << a;
            EXPECT_NE(a, "/cert:ignore");
        }
    }
}

TEST(RdpControl, HostsAreGivenAsXfreerdpReadsThem) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"rdp.example", "rdp.example"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "[::1]"},
        {"[::1]", "[::1]"},
        {"fe80::1%eth0", "[fe80::1%eth0]"},
    };
    for (const auto& [host, arg] : cases) EXPECT_EQ(xfreerdp_host(host), arg) << host;
}

TEST(RdpControl, FailuresCarryTheirTexts) {
    XfreerdpControl control;
    struct Case {
        std::string name;
        RdpValue value;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Servr", std::string("h"), "mencari Servr failed (HRESULT 0x80020006)"},
        {"DesktopWidth", std::string("wide"), "DesktopWidth failed (HRESULT 0x80020005)"},
        {"SmartSizing", std::int32_t{1}, "SmartSizing failed (HRESULT 0x80020005)"},
        {"Server", std::string("host\nevil"), "The host name holds a control character."},
        {"UserName", std::string("ann\x1b[2J"), "The user name holds a control character."},
        {"UserName", std::string("ann\x7f"), "The user name holds a control character."},
    };
    for (const Case& c : cases) {
        auto r = control.put_property(c.name, c.value);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(fmt::format("{:#}", r.error()), c.text);
    }
    auto m = control.call("Reconnect");
    ASSERT_FALSE(m);
    EXPECT_EQ(fmt::format("{:#}", m.error()), "mencari Reconnect failed (HRESULT 0x80020006)");
    // Small codes keep all eight digits.
    EXPECT_EQ(rdp_call_error_text("Connect", 0x5), "Connect failed (HRESULT 0x00000005)");
    set_language(Language::Indonesian);
    EXPECT_EQ(fmt::format("{:#}", rdp_lookup_error("Foo", rdp_unknown_name)),
              "mencari Foo gagal (HRESULT 0x80020006)");
    set_language(Language::English);
    // Refused names leave the earlier value in place.
    EXPECT_TRUE(control.settings().server.empty());
}

TEST(RdpControl, BooleansReadAsMinusOneAndUnknownsAsNothing) {
    XfreerdpControl control;
    ASSERT_TRUE(control.put_property("SmartSizing", true));
    EXPECT_EQ(control.get_int_property("SmartSizing"), -1);
    EXPECT_EQ(control.get_int_property("Compress"), 0);
    EXPECT_EQ(control.get_int_property("RDPPort"), 3389);
    EXPECT_EQ(control.get_int_property("Connected"), 0);
    EXPECT_EQ(control.get_int_property("NoSuchThing"), std::nullopt);
}

TEST(RdpControl, PasswordsWithLineBreaksAreRefused) {
    for (const char* pw : {"a\nb", "ab\r", "\n"}) {
        XfreerdpControl control;
        auto r = control.put_password(Secret(pw));
        ASSERT_FALSE(r);
        EXPECT_FALSE(control.settings().has_password);
    }
    XfreerdpControl control;
    EXPECT_TRUE(control.put_password(Secret("tab\there and spaces ")));
}

TEST(RdpControl, ConnectWithoutHostFails) {
    XfreerdpControl control;
    EXPECT_FALSE(control.call("Connect"));
    EXPECT_EQ(control.pid(), std::nullopt);
}

TEST(RdpControl, ClientFoundOnceOnly) {
    // The answer is kept for the whole process, so the first look-up is made in a process of
    // its own: the tests that run after this one in the same process need the client found.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool later_found = false;
            Result<void> first;
            {
                test::TempDir empty;
                test::ScopedEnv path("PATH", empty.path().c_str());
                first = rdp_client_available();
            }
            {
                // Even with the client in reach now, the first answer stands.
                test::StandInClient client("xfreerdp");
                later_found = rdp_client_available().has_value();
            }
            if (first) std::_Exit(1);
            if (later_found) std::_Exit(2);
            std::fprintf(stderr, "%s\n", first.error().message().c_str());
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(42), "xfreerdp");
}

TEST(RdpControl, PasswordReachesTheClientOnlyOnItsInput) {
    test::StandInClient client("xfreerdp");
    const std::string password = "S3cret-pass word!";
    XfreerdpControl control;
    ASSERT_TRUE(control.put_property("Server", std::string("127.0.0.1")));
    ASSERT_TRUE(control.put_property("UserName", std::string("ann")));
    ASSERT_TRUE(control.put_password(Secret(password)));
    ASSERT_TRUE(control.call("Connect"));
    ASSERT_TRUE(control.pid());
    ASSERT_TRUE(eventually([&] { return client.has("stdin"); }));
    EXPECT_EQ(read_text(client.record("stdin")), password + "\n");
    const std::string args = read_text(client.record("args"));
    EXPECT_NE(args.find("/from-stdin:force\n"), std::string::npos);
    EXPECT_NE(args.find("/u:ann\n"), std::string::npos);
    for (const char* f : {"args", "cmdline", "environ"}) {
        EXPECT_EQ(read_text(client.record(f)).find(password), std::string::npos) << f;
    }
    EXPECT_EQ(control.get_int_property("Connected"), 1);
    // A second Connect is refused while the first runs.
    EXPECT_FALSE(control.call("Connect"));
    const pid_t pid = *control.pid();
    ASSERT_TRUE(control.call("Disconnect"));
    EXPECT_TRUE(eventually([&] { return control.get_int_property("Connected") == 0; }));
    EXPECT_EQ(control.get_int_property("ExtendedDisconnectReason"), 128 + SIGTERM);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(RdpControl, DroppingTheControlEndsTheClient) {
    test::StandInClient client("xfreerdp");
    pid_t pid = 0;
    {
        XfreerdpControl control;
        ASSERT_TRUE(control.put_property("Server", std::string("127.0.0.1")));
        ASSERT_TRUE(control.call("Connect"));
        pid = *control.pid();
        ASSERT_TRUE(eventually([&] { return client.has("args"); }));
    }
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

}  // namespace
}  // namespace tav
