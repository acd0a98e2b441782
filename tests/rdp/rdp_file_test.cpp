#include "rdp/rdp_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdp/stand_in.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::eventually;
using test::read_text;

constexpr const char* kId = "0b6f1c7e-3a7d-4c55-9a51-2f1e8d9c0a11";

Session rdp_session() {
    Session s = new_session(SessionProtocol::Rdp);
    s.id = kId;
    s.host = "127.0.0.1";
    s.port = 3389;
    return s;
}

const std::string kCommon =
    "prompt for credentials:i:0\r\n"
    "administrative session:i:0\r\n"
    "redirectclipboard:i:1\r\n"
    "redirectprinters:i:0\r\n"
    "audiomode:i:2\r\n"
    "autoreconnection enabled:i:1\r\n"
    "authentication level:i:2\r\n"
    "compression:i:1\r\n"
    "bitmapcachepersistenable:i:1\r\n";

TEST(RdpFile, LinesFollowTheSession) {
    struct Case {
        std::string host, user;
        bool fullscreen;
        std::uint32_t w, h;
        std::string first, tail;
    };
    const std::vector<Case> cases{
        {"srv", "", true, 0, 0, "full address:s:srv:3389\r\n",
         "screen mode id:i:2\r\nuse multimon:i:0\r\n"},
        {" srv ", "  ann  ", false, 0, 0, "full address:s: srv :3389\r\n",
         "username:s:ann\r\nscreen mode id:i:1\r\ndesktopwidth:i:640\r\ndesktopheight:i:480\r\n"},
        {"srv", "   ", false, 1920, 1080, "full address:s:srv:3389\r\n",
         "screen mode id:i:1\r\ndesktopwidth:i:1920\r\ndesktopheight:i:1080\r\n"},
        {"srv", "bob", false, 100000, 479, "full address:s:srv:3389\r\n",
         "username:s:bob\r\nscreen mode id:i:1\r\ndesktopwidth:i:100000\r\n"
         "desktopheight:i:480\r\n"},
    };
    for (const Case& c : cases) {
        Session s = rdp_session();
        s.host = c.host;
        s.username = c.user;
        s.rdp_fullscreen = c.fullscreen;
        s.rdp_width = c.w;
        s.rdp_height = c.h;
        EXPECT_EQ(rdp_file_text(s), c.first + kCommon + c.tail);
    }
}

TEST(RdpFile, IdsMustBeUuids) {
    EXPECT_TRUE(is_uuid(kId));
    EXPECT_TRUE(is_uuid("0B6F1C7E-3A7D-4C55-9A51-2F1E8D9C0A11"));
    for (const char* bad :
         {"", "../../etc/passwd", "0b6f1c7e-3a7d-4c55-9a51-2f1e8d9c0a1",
          "0b6f1c7e-3a7d-4c55-9a51-2f1e8d9c0a1g", "0b6f1c7e03a7d-4c55-9a51-2f1e8d9c0a11",
          "0b6f1c7e-3a7d-4c55-9a51-2f1e8d9c/a11"}) {
        EXPECT_FALSE(is_uuid(bad)) << bad;
    }
}

TEST(RdpFile, CommandAsksInATerminalWithoutPassword) {
    const Session s = rdp_session();
    EXPECT_EQ(external_rdp_command(s, "/t/x.rdp", true),
              (std::vector<std::string>{"xfreerdp", "/t/x.rdp", "/v:127.0.0.1", "/port:3389",
                                        "/cert:tofu", "/from-stdin:force"}));
    EXPECT_EQ(external_rdp_command(s, "/t/x.rdp", false),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "xfreerdp", "/t/x.rdp",
                                        "/v:127.0.0.1", "/port:3389", "/cert:tofu"}));
    // The file's "full address" cannot carry an IPv6 host; the option gives it in brackets.
    Session v6 = rdp_session();
    v6.host = " ::1 ";
    EXPECT_EQ(external_rdp_command(v6, "/t/x.rdp", true),
              (std::vector<std::string>{"xfreerdp", "/t/x.rdp", "/v:[::1]", "/port:3389",
                                        "/cert:tofu", "/from-stdin:force"}));
}

class ExternalRdp : public ::testing::Test {
  protected:
    test::TempDir runtime;
    test::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    void SetUp() override { ::chmod(runtime.path().c_str(), 0700); }
};

TEST_F(ExternalRdp, RefusesBadSessionsBeforeWritingAnything) {
    struct Case {
        std::string id, host, user, password;
    };
    const std::vector<Case> cases{
        {"../escape", "h", "u", ""},
        {kId, "h\r\nusername:s:admin", "u", ""},
        {kId, "h", "u\n", ""},
        {kId, "h", "u", "line\nbreak"},
    };
    test::StandInClient client("xfreerdp", false);
    test::StandInClient terminal("x-terminal-emulator", false);
    for (const Case& c : cases) {
        Session s = rdp_session();
        s.id = c.id;
        s.host = c.host;
        s.username = c.user;
        const Secret pw(c.password);
        EXPECT_FALSE(launch_external_rdp(s, &pw)) << c.host << c.user;
    }
    EXPECT_FALSE(std::filesystem::exists(runtime / "Tavorine" / (std::string(kId) + ".rdp")));
    EXPECT_FALSE(client.has("args"));
    EXPECT_FALSE(terminal.has("args"));
}

TEST_F(ExternalRdp, WritesTheFileAndPipesThePassword) {
    test::StandInClient client("xfreerdp", false);
    test::StandInClient terminal("x-terminal-emulator", false);
    Session s = rdp_session();
    s.username = "ann";
    const std::string password = "p4ss word";
    const Secret pw(password);
    auto path = launch_external_rdp(s, &pw);
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(*path, runtime / "Tavorine" / (std::string(kId) + ".rdp"));
    EXPECT_EQ(read_text(*path), rdp_file_text(s));
    ASSERT_TRUE(eventually([&] { return client.has("stdin"); }));
    EXPECT_EQ(read_text(client.record("stdin")), password + "\n");
    EXPECT_EQ(read_text(client.record("args")),
              path->string() + "\n/v:127.0.0.1\n/port:3389\n/cert:tofu\n/from-stdin:force\n");
    for (const char* f : {"args", "cmdline", "environ"}) {
        EXPECT_EQ(read_text(client.record(f)).find(password), std::string::npos) << f;
    }
    EXPECT_EQ(read_text(*path).find(password), std::string::npos);
    // A second launch writes over the same file.
    s.rdp_fullscreen = false;
    auto again = launch_external_rdp(s, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *path);
    EXPECT_EQ(read_text(*again), rdp_file_text(s));
}

TEST_F(ExternalRdp, WithoutPasswordRunsInATerminal) {
    // No password; or one but no user name, which xfreerdp would ask for after it.
    const Secret none;
    const Secret pw("p4ss");
    const std::vector<std::pair<std::string, const Secret*>> cases{
        {"ann", nullptr}, {"ann", &none}, {"", &pw}, {"  ", &pw}};
    for (const auto& [user, password] : cases) {
        test::StandInClient client("xfreerdp", false);
        test::StandInClient terminal("x-terminal-emulator", false);
        Session s = rdp_session();
        s.username = user;
        auto path = launch_external_rdp(s, password);
        ASSERT_TRUE(path) << path.error().full();
        ASSERT_TRUE(eventually([&] { return terminal.has("stdin"); })) << user;
        EXPECT_EQ(read_text(terminal.record("args")),
                  "-e\nxfreerdp\n" + path->string() + "\n/v:127.0.0.1\n/port:3389\n/cert:tofu\n");
        EXPECT_EQ(read_text(terminal.record("stdin")), "");
        EXPECT_FALSE(client.has("args"));
    }
}

TEST_F(ExternalRdp, MissingClientIsReported) {
    // With a password xfreerdp itself is started; without one a terminal that would start it,
    // which is there while xfreerdp is not.
    const Secret pw("x");
    const std::vector<std::pair<std::string, const Secret*>> cases{{"ann", &pw}, {"ann", nullptr}};
    for (const auto& [user, password] : cases) {
        test::TempDir empty;
        test::ScopedEnv path_env("PATH", empty.path().c_str());
        test::StandInClient terminal("x-terminal-emulator", false);
        Session s = rdp_session();
        s.username = user;
        auto r = launch_external_rdp(s, password);
        ASSERT_FALSE(r) << (password ? "with" : "without") << " a password";
        EXPECT_EQ(r.error().message(), "starting xfreerdp");
        EXPECT_EQ(r.error().full().find("xfreerdp was not found") != std::string::npos,
                  password == nullptr);
        EXPECT_FALSE(terminal.has("args"));
    }
}

}  // namespace
}  // namespace tav
