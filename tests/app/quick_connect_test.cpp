#include "app/quick_connect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "import/ssh_config.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::optional<Session> no_alias(std::string_view) {
    return std::nullopt;
}

class QuickConnectTest : public ::testing::Test {
  protected:
    ScopedEnv user_{"USER", "alice"};
    void TearDown() override { set_language(Language::English); }
};

TEST_F(QuickConnectTest, Accepted) {
    struct Case {
        const char* entry;
        const char* user;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"root@web", "root", "web", 22},
        {"ssh root@web", "root", "web", 22},
        {"  ssh   root@web:2222 \t", "root", "web", 2222},
        {"root@web:2222", "root", "web", 2222},
        {"web", "alice", "web", 22},
        {"web:+22", "alice", "web", 22},
        {"web:0", "alice", "web", 0},
        {"web:00065535", "alice", "web", 65535},
        {"a@b@c", "a", "b@c", 22},
        {"a@b@c:23", "a", "b@c", 23},
        {"ssh", "alice", "ssh", 22},
        {" ssh ", "alice", "ssh", 22},
        {"ssh:22", "alice", "ssh", 22},
        {"sshweb", "alice", "sshweb", 22},
        {"host:22:33", "alice", "host:22", 33},
        // IPv6 addresses: in brackets with or without a port, or bare without one.
        {"[::1]:2222", "alice", "::1", 2222},
        {"[::1]", "alice", "::1", 22},
        {"user@[fe80::1]", "user", "fe80::1", 22},
        {"user@[fe80::1%eth0]:+2200", "user", "fe80::1%eth0", 2200},
        {"::1", "alice", "::1", 22},
        {"root@2001:db8::1", "root", "2001:db8::1", 22},
        {"fe80::1%eth0", "alice", "fe80::1%eth0", 22},
        {"2001:db8::1:2222", "alice", "2001:db8::1:2222", 22},
        {"[web]:2222", "alice", "web", 2222},
        {"ssh [::1]:22", "alice", "::1", 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto r = parse_quick_connect(c.entry, no_alias);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->username, c.user);
        EXPECT_EQ(r->host, c.host);
        EXPECT_EQ(r->port, c.port);
    }
}

TEST_F(QuickConnectTest, Refused) {
    const char* entries[] = {
        "",         "   ",      "@web",          "root@",     "@",
        "web:",     ":22",      "root@:22",      "web:-1",    "web:65536",
        "web:+",    "web:2x",   "web:++22",      "root @web", "ssh  root@web x",
        "a\u00A0b", "a\u3000b", "ssh\troot@web", "[::1]:",    "[::1",
        "[]:22",    "[::1]x",   "[::1]:-1",      "[[::1]]",   "fe80::1%",
    };
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        auto r = parse_quick_connect(entry, no_alias);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(),
                  "Quick connect format: user@host, user@host:port, or a ~/.ssh/config alias");
    }
    set_language(Language::Indonesian);
    EXPECT_EQ(parse_quick_connect("@", no_alias).error().message(),
              "Format quick connect: pengguna@host, pengguna@host:port, atau alias "
              "~/.ssh/config");
}

TEST_F(QuickConnectTest, NewSessionValues) {
    auto a = parse_quick_connect("web", no_alias);
    auto b = parse_quick_connect("web", no_alias);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id.size(), 36u);
    EXPECT_EQ(a->id[14], '4');
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->name, "");
    EXPECT_EQ(a->group, "");
    EXPECT_EQ(a->protocol, SessionProtocol::Ssh);
    EXPECT_EQ(a->auth, AuthMethod::Password);
    EXPECT_EQ(a->key_path, "");
    EXPECT_TRUE(a->rdp_embedded);
    EXPECT_TRUE(a->rdp_fullscreen);
    EXPECT_EQ(a->rdp_width, 1920u);
    EXPECT_EQ(a->rdp_height, 1080u);
    EXPECT_FALSE(a->rdp_store_credential);
    EXPECT_TRUE(a->forwards.empty());
    EXPECT_FALSE(a->font_size.has_value());
}

TEST_F(QuickConnectTest, DefaultUserFallsBackToRoot) {
    {
        ScopedEnv bad{"USER", "caf\xE9"};
        EXPECT_EQ(parse_quick_connect("web", no_alias)->username, "root");
    }
    EXPECT_EQ(parse_quick_connect("web", no_alias)->username, "alice");
}

// The resolver sees the host alone; a typed user and port override the alias's session.
TEST_F(QuickConnectTest, AliasIsTheBase) {
    std::vector<std::string> asked;
    Session alias;
    alias.id = "alias-id";
    alias.name = "wsl";
    alias.host = "172.20.0.2";
    alias.port = 2022;
    alias.username = "me";
    alias.auth = AuthMethod::Key;
    alias.key_path = "/k";
    alias.group = "OpenSSH";
    AliasResolver resolve = [&](std::string_view host) -> std::optional<Session> {
        asked.emplace_back(host);
        if (host == "wsl" || host == "WSL") return alias;
        return std::nullopt;
    };

    auto plain = parse_quick_connect("ssh WSL", resolve);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, alias);

    auto over = parse_quick_connect("root@wsl:2200", resolve);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->host, "172.20.0.2");
    EXPECT_EQ(over->username, "root");
    EXPECT_EQ(over->port, 2200);
    EXPECT_EQ(over->key_path, "/k");

    EXPECT_EQ(asked, (std::vector<std::string>{"WSL", "wsl"}));
    EXPECT_FALSE(parse_quick_connect("root@", resolve));
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(QuickConnectTest, AliasFromUserConfig) {
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    std::filesystem::create_directories(home / ".ssh");
    test::write_text(home / ".ssh" / "config",
                     "Host wsl\n HostName 172.20.0.2\n User me\n Port 2022\n");

    auto s = parse_quick_connect("WSL", resolve_ssh_alias);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "wsl");
    EXPECT_EQ(s->host, "172.20.0.2");
    EXPECT_EQ(s->username, "me");
    EXPECT_EQ(s->port, 2022);
    EXPECT_EQ(s->group, "OpenSSH");

    auto over = parse_quick_connect("root@wsl:2200", resolve_ssh_alias);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->host, "172.20.0.2");
    EXPECT_EQ(over->username, "root");
    EXPECT_EQ(over->port, 2200);

    auto other = parse_quick_connect("wsl2", resolve_ssh_alias);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->host, "wsl2");
    EXPECT_EQ(other->username, "alice");
    EXPECT_EQ(other->name, "");
}

}  // namespace
}  // namespace tav
