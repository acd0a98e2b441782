#include "import/ssh_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_text;

// The local user is "alice" in every test, so the missing-User fallback is known.
class SshConfigTest : public ::testing::Test {
  protected:
    ScopedEnv user_{"USER", "alice"};
    void TearDown() override { set_language(Language::English); }

    static ImportResult import(const std::string& text,
                               std::optional<std::string> key = std::nullopt) {
        return import_ssh_config(text, "/home/alice", key);
    }
    static const ImportCandidate& only(const ImportResult& r) {
        EXPECT_EQ(r.candidates.size(), 1u);
        return r.candidates.at(0);
    }
    static std::vector<std::string> names(const ImportResult& r) {
        std::vector<std::string> out;
        for (const auto& c : r.candidates) out.push_back(c.session.name);
        return out;
    }
};

TEST_F(SshConfigTest, KeywordAndValueForms) {
    const char* lines[] = {
        "Port 2222",     "Port=2222",        "Port = 2222", "Port \"2222\"",
        "  PORT\t2222 ", "pOrT =\"\"2222\"", "Port 2222\r", "\tport   =   2222",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto r = import(std::string("Host web\n") + line + "\n");
        EXPECT_EQ(only(r).session.port, 2222);
    }
}

TEST_F(SshConfigTest, CandidateDefaultsAndSource) {
    auto r = import("Host web\n  HostName web.example\n  User root\n");
    const auto& c = only(r);
    EXPECT_EQ(c.source, ImportSource::OpenSsh);
    EXPECT_FALSE(c.already_saved);
    EXPECT_FALSE(c.selected);
    EXPECT_FALSE(c.note.has_value());
    const Session& s = c.session;
    EXPECT_EQ(s.id.size(), 36u);
    EXPECT_EQ(s.id[14], '4');
    EXPECT_EQ(s.name, "web");
    EXPECT_EQ(s.group, "OpenSSH");
    EXPECT_EQ(s.protocol, SessionProtocol::Ssh);
    EXPECT_EQ(s.host, "web.example");
    EXPECT_EQ(s.port, 22);
    EXPECT_EQ(s.username, "root");
    EXPECT_EQ(s.auth, AuthMethod::Password);
    EXPECT_EQ(s.key_path, "");
    EXPECT_EQ(s.rdp_width, 1920u);
    EXPECT_EQ(s.rdp_height, 1080u);
    EXPECT_TRUE(s.rdp_embedded);
    EXPECT_TRUE(s.rdp_fullscreen);
    EXPECT_FALSE(s.rdp_store_credential);
    EXPECT_FALSE(s.font_size.has_value());
    EXPECT_TRUE(s.forwards.empty());
}

TEST_F(SshConfigTest, EachCandidateHasItsOwnId) {
    auto r = import("Host a b\n");
    ASSERT_EQ(r.candidates.size(), 2u);
    EXPECT_NE(r.candidates[0].session.id, r.candidates[1].session.id);
}

TEST_F(SshConfigTest, AliasCollection) {
    struct Case {
        const char* text;
        std::vector<std::string> aliases;
    };
    const Case cases[] = {
        {"Port 2222\nUser x\n", {}},
        {"Host *\nHost *.corp !bastion\nHost db?\n", {}},
        {"Host web web\nHost db\nHost web\nHost Web\n", {"web", "db", "Web"}},
        {"Host web # old\n", {"web", "#", "old"}},
        {"# Host commented\nHost \"quoted\"  \"\"  plain\n", {"quoted", "plain"}},
        {"Host a\nMatch host b\nHost c\n", {"a", "c"}},
        {"HOST=a\n", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names(import(c.text)), c.aliases);
    }
}

// The first value met in the matching blocks, in file order, wins; the implicit "*" block
// and later "Host *" blocks supply defaults.
TEST_F(SshConfigTest, FirstValueWins) {
    struct Case {
        const char* text;
        const char* user;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"Host web\n User a\n User b\n", "a", 22},
        {"Host web\n User a\nHost *\n User admin\n Port 2200\n", "a", 2200},
        {"Host web\nHost *\n User admin\n", "admin", 22},
        {"User admin\nHost web\n User own\n", "admin", 22},
        {"Host *\n Port 1\nHost web\n Port 2\n", "alice", 1},
        {"Host w*\n Port 3\nHost web\n Port 2\n", "alice", 3},
        {"Host * !web\n Port 2200\nHost web\n", "alice", 22},
        {"Host !web *\n Port 2200\nHost web\n", "alice", 22},
        {"Host !db *\n Port 2200\nHost web\n", "alice", 2200},
        {"Host web\nMatch all\n User nobody\n Port 9\n", "alice", 22},
        {"Host WEB\n User upper\nHost web\n", "upper", 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = import(c.text);
        const ImportCandidate* web = nullptr;
        for (const auto& cand : r.candidates)
            if (cand.session.name == "web") web = &cand;
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->session.username, c.user);
        EXPECT_EQ(web->session.port, c.port);
    }
}

TEST_F(SshConfigTest, PortValues) {
    struct Case {
        const char* value;
        std::uint16_t port;
    };
    const Case cases[] = {{"0", 0},    {"+22", 22},   {"65535", 65535}, {"00080", 80},
                          {"abc", 22}, {"70000", 22}, {"65536", 22},    {"+", 22},
                          {"-1", 22},  {"", 22},      {"22x", 22},      {"2 3", 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(only(import(std::string("Host web\nPort ") + c.value + "\n")).session.port,
                  c.port);
    }
}

TEST_F(SshConfigTest, HostName) {
    EXPECT_EQ(only(import("Host web\n HostName %h.example\n")).session.host, "web.example");
    EXPECT_EQ(only(import("Host web\n HostName %h-%h\n")).session.host, "web-web");
    EXPECT_EQ(only(import("Host web\n HostName\n")).session.host, "");
    EXPECT_EQ(only(import("Host web\n")).session.host, "web");
}

TEST_F(SshConfigTest, UserMayBeEmpty) {
    auto r = import("Host web\n User\n");
    EXPECT_EQ(only(r).session.username, "");
    EXPECT_FALSE(only(r).note.has_value());
}

TEST_F(SshConfigTest, IdentityFile) {
    struct Case {
        const char* options;
        std::optional<std::string> default_key;
        AuthMethod auth;
        const char* key_path;
    };
    const Case cases[] = {
        {"IdentityFile ~/.ssh/%h_%r\n User deploy\n",
         {},
         AuthMethod::Key,
         "/home/alice/.ssh/web_deploy"},
        {"IdentityFile %d/k_%u_%r\n", {}, AuthMethod::Key, "/home/alice/k_alice_alice"},
        {"IdentityFile \"/keys/my key\"\n", {}, AuthMethod::Key, "/keys/my key"},
        {"IdentityFile /keys/%x%%h\n", {}, AuthMethod::Key, "/keys/%x%web"},
        {"IdentityFile a~b\n", {}, AuthMethod::Key, "a~b"},
        {"IdentityFile\n", std::string("/def"), AuthMethod::Key, ""},
        {"IdentityFile /first\n IdentityFile /second\n", {}, AuthMethod::Key, "/first"},
        {"User x\n", std::string("/home/alice/.ssh/id_rsa"), AuthMethod::Key,
         "/home/alice/.ssh/id_rsa"},
        {"User x\n", {}, AuthMethod::Password, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = import(std::string("Host web\n ") + c.options, c.default_key);
        EXPECT_EQ(only(r).session.auth, c.auth);
        EXPECT_EQ(only(r).session.key_path, c.key_path);
    }
}

// Text put in by one expansion is not expanded again: a home folder or user name that holds
// "%h" stays as it is.
TEST_F(SshConfigTest, IdentityFileExpandsOnce) {
    auto r = import_ssh_config("Host web\n User %h\n IdentityFile ~/k_%r_%d\n", "/home/a%hb",
                               std::nullopt);
    EXPECT_EQ(only(r).session.key_path, "/home/a%hb/k_%h_/home/a%hb");
}

TEST_F(SshConfigTest, Forwards) {
    auto r = import(
        "Host web\n"
        " LocalForward 8080 [::1]:80\n"
        " LocalForward 127.0.0.1:9090 db:+5432 extra\n"
        " DynamicForward 127.0.0.1:1080\n"
        " LocalForward 7070 db:0\n"
        "Host *\n"
        " DynamicForward 1081\n"
        " User u\n");
    const std::vector<Forward> expected = {
        {ForwardKind::Local, 8080, "::1", 80}, {ForwardKind::Local, 9090, "db", 5432},
        {ForwardKind::Dynamic, 1080, "", 0},   {ForwardKind::Local, 7070, "db", 0},
        {ForwardKind::Dynamic, 1081, "", 0},
    };
    EXPECT_EQ(only(r).session.forwards, expected);
    EXPECT_FALSE(only(r).note.has_value());
}

TEST_F(SshConfigTest, ParseLocalForward) {
    struct Case {
        const char* value;
        std::optional<Forward> forward;
    };
    const Case cases[] = {
        {"8080 web:80", Forward{ForwardKind::Local, 8080, "web", 80}},
        {"*:8080 [fe80::1]:443", Forward{ForwardKind::Local, 8080, "fe80::1", 443}},
        {"[::1]:8080 [[x]]:1", Forward{ForwardKind::Local, 8080, "x", 1}},
        {"8080 :80", Forward{ForwardKind::Local, 8080, "", 80}},
        {"8080 db:0", Forward{ForwardKind::Local, 8080, "db", 0}},
        {"8080", std::nullopt},
        {"", std::nullopt},
        {"0 web:80", std::nullopt},
        {"x web:80", std::nullopt},
        {"8080 web", std::nullopt},
        {"8080 web:", std::nullopt},
        {"8080 web:+", std::nullopt},
        {"8080 web:-1", std::nullopt},
        {"8080 web:65536", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_local_forward(c.value), c.forward);
    }
}

TEST_F(SshConfigTest, ParseTrailingPort) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {{"1080", 1080},          {"127.0.0.1:1080", 1080}, {"[::1]:+1080", 1080},
                          {"a: 1080 ", 1080},      {"0", std::nullopt},      {"", std::nullopt},
                          {"1080:", std::nullopt}, {"65536", std::nullopt},  {"+", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_trailing_port(c.text), c.port);
    }
}

TEST_F(SshConfigTest, NotesInOrder) {
    auto r = import(
        "Host web\n"
        " ProxyJump bastion\n"
        " RemoteForward 9000 localhost:9000\n"
        " LocalForward 8080\n"
        " DynamicForward 0\n"
        " RemoteForward 9001 localhost:9001\n"
        "Host *\n"
        " ProxyCommand ssh -W %h:%p gateway\n");
    EXPECT_EQ(only(r).note,
              "no User set; using alice; RemoteForward is not supported; LocalForward 8080 not "
              "understood; DynamicForward 0 not understood; RemoteForward is not supported; "
              "ProxyJump/ProxyCommand is not supported: connects directly");

    set_language(Language::Indonesian);
    auto id = import(
        "Host web\n LocalForward x\n DynamicForward y\n RemoteForward z\n"
        " ProxyCommand nc %h %p\n");
    EXPECT_EQ(only(id).note,
              "User tidak diatur; memakai alice; LocalForward x tidak dipahami; DynamicForward y "
              "tidak dipahami; RemoteForward belum didukung; ProxyJump/ProxyCommand belum "
              "didukung: menyambung langsung");
}

TEST_F(SshConfigTest, ProxyCommandIsNeverRun) {
    TempDir dir;
    const auto marker = dir / "ran";
    auto r = import("Host web\n User u\n ProxyCommand touch " + marker.string() +
                    "\nHost db\n User u\n LocalCommand touch " + marker.string() + "\n");
    ASSERT_EQ(r.candidates.size(), 2u);
    EXPECT_EQ(r.candidates[0].note, "ProxyJump/ProxyCommand is not supported: connects directly");
    EXPECT_FALSE(r.candidates[1].note.has_value());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SshConfigTest, IncludeIsNotFollowed) {
    TempDir dir;
    write_text(dir / "extra", "Host hidden\n");
    auto r = import("Include " + (dir / "extra").string() + "\nUser x\n");
    EXPECT_TRUE(r.candidates.empty());
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0],
              "~/.ssh/config: Include " + (dir / "extra").string() + " was not followed");

    set_language(Language::Indonesian);
    auto id = import("Host web\n User x\n Include \"conf.d/*\"\n Port 2\n");
    EXPECT_EQ(id.warnings,
              std::vector<std::string>{"~/.ssh/config: Include conf.d/* tidak diikuti"});
    EXPECT_EQ(only(id).session.port, 2);
}

TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*", "", true},
        {"*", "anything", true},
        {"web", "WEB", true},
        {"web", "webs", false},
        {"w?b", "wéb", true},
        {"w?b", "wb", false},
        {"*.corp", "a.corp", true},
        {"*.corp", "a.corpx", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"É", "é", false},
        {"é", "é", true},
        {"**x", "x", true},
        {"?", "€", true},
        {"", "", true},
        {"", "a", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match);
    }
}

TEST(MatchingBlocks, OrderAndNegation) {
    std::vector<std::string> warnings;
    auto blocks = parse_ssh_config(
        "Port 1\nHost web\nHost * !web\nHost w*\nMatch all\nHost !*\nHost db !db WEB\n", warnings);
    ASSERT_EQ(blocks.size(), 7u);
    auto m = matching_blocks(blocks, "web");
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], &blocks[0]);
    EXPECT_EQ(m[1], &blocks[1]);
    EXPECT_EQ(m[2], &blocks[3]);
    EXPECT_EQ(m[3], &blocks[6]);
    EXPECT_EQ(blocks[0].options, (std::vector<std::pair<std::string, std::string>>{{"port", "1"}}));
    EXPECT_TRUE(blocks[4].patterns.empty());
}

class DefaultKeyTest : public ::testing::Test {
  protected:
    TempDir home_;
    std::filesystem::path ssh_ = home_ / ".ssh";
    void SetUp() override { std::filesystem::create_directories(ssh_); }
};

TEST_F(DefaultKeyTest, FirstExistingRegularFile) {
    EXPECT_EQ(default_key(home_.path().string()), std::nullopt);
    write_text(ssh_ / "id_rsa", "k");
    EXPECT_EQ(default_key(home_.path().string()), (ssh_ / "id_rsa").string());
    std::filesystem::create_directories(ssh_ / "id_ed25519");
    write_text(ssh_ / "id_ecdsa", "k");
    EXPECT_EQ(default_key(home_.path().string()), (ssh_ / "id_ecdsa").string());
    write_text(ssh_ / "id_ed25519.pub", "k");
    std::filesystem::remove(ssh_ / "id_ed25519");
    write_text(ssh_ / "id_ed25519", "k");
    EXPECT_EQ(default_key(home_.path().string()), (ssh_ / "id_ed25519").string());
}

class ResolveAliasTest : public ::testing::Test {
  protected:
    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().c_str()};
    ScopedEnv user_{"USER", "alice"};

    void write_config(const std::string& text) {
        std::filesystem::create_directories(home_ / ".ssh");
        write_text(home_ / ".ssh" / "config", text);
    }
};

TEST_F(ResolveAliasTest, FindsAliasIgnoringAsciiCase) {
    write_config(
        "Host *.corp web\n HostName 10.0.0.5\n Port 2200\n LocalForward 8080 db:80\n"
        " ProxyJump gw\nHost wsl\n User me\n");
    write_text(home_ / ".ssh" / "id_ed25519", "k");

    auto web = resolve_ssh_alias("WEB");
    ASSERT_TRUE(web.has_value());
    EXPECT_EQ(web->name, "web");
    EXPECT_EQ(web->host, "10.0.0.5");
    EXPECT_EQ(web->port, 2200);
    EXPECT_EQ(web->username, "alice");
    EXPECT_EQ(web->group, "OpenSSH");
    EXPECT_EQ(web->auth, AuthMethod::Key);
    EXPECT_EQ(web->key_path, (home_ / ".ssh" / "id_ed25519").string());
    EXPECT_EQ(web->forwards, (std::vector<Forward>{{ForwardKind::Local, 8080, "db", 80}}));
    EXPECT_EQ(web->id.size(), 36u);

    auto again = resolve_ssh_alias("web");
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->id, web->id);

    EXPECT_EQ(resolve_ssh_alias("wsl")->username, "me");
    EXPECT_FALSE(resolve_ssh_alias("a.corp").has_value());
    EXPECT_FALSE(resolve_ssh_alias("we").has_value());
    EXPECT_FALSE(resolve_ssh_alias("").has_value());
}

TEST_F(SshConfigTest, BlocksOfManyAliasesInFileOrder) {
    // Blocks named plainly and blocks with wildcards interleave; the first value still comes
    // from the first matching block in file order.
    const char* text =
        "User top\n"
        "Host web\n Port 1\n"
        "Host w?b !wob\n Port 2\n User wild\n"
        "Host WEB db\n Port 3\n User named\n HostName %h.lan\n"
        "Host db !db web2\n User never\n"
        "Host *\n Port 4\n IdentityFile ~/%r\n"
        "Host wob web2 web\n HostName late\n"
        "Host !*\n User none\n";
    struct Row {
        const char* alias;
        const char* host;
        std::uint16_t port;
        const char* user;
    };
    const Row rows[] = {
        {"web", "web.lan", 1, "top"}, {"WEB", "WEB.lan", 1, "top"}, {"db", "db.lan", 3, "top"},
        {"web2", "late", 4, "top"},   {"wob", "late", 4, "top"},
    };
    auto r = import(text);
    ASSERT_EQ(r.candidates.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].alias);
        const Session& s = r.candidates[i].session;
        EXPECT_EQ(s.name, rows[i].alias);
        EXPECT_EQ(s.host, rows[i].host);
        EXPECT_EQ(s.port, rows[i].port);
        EXPECT_EQ(s.username, rows[i].user);
        EXPECT_EQ(s.key_path, "/home/alice/top");
    }

    std::string without_top = std::string(text).substr(std::string_view(text).find("Host web"));
    const char* users[] = {"wild", "wild", "named", "never", "alice"};
    auto r2 = import(without_top);
    ASSERT_EQ(r2.candidates.size(), std::size(users));
    for (std::size_t i = 0; i < std::size(users); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r2.candidates[i].session.username, users[i]);
        // The index finds the same blocks as trying every block.
        std::vector<std::string> w;
        const auto blocks = parse_ssh_config(without_top, w);
        const auto matched = matching_blocks(blocks, r2.candidates[i].session.name);
        const std::string* first_user = nullptr;
        for (const ConfigBlock* b : matched)
            for (const auto& [k, v] : b->options)
                if (!first_user && k == "user") first_user = &v;
        EXPECT_EQ(first_user ? *first_user : std::string("alice"), users[i]);
    }
}

TEST_F(ResolveAliasTest, NoHomeFolderReadsNothingFromTheCurrentFolder) {
    write_config("Host web\n User me\n");
    write_text(home_ / ".ssh" / "id_rsa", "k");
    EXPECT_EQ(ssh_config_path(""), std::nullopt);
    EXPECT_EQ(default_key(""), std::nullopt);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home_.path());
    const auto r = import_user_ssh_config("");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_EQ(ssh_config_path(home_.path().string()), home_ / ".ssh" / "config");
}

TEST_F(ResolveAliasTest, NothingWithoutReadableConfig) {
    EXPECT_FALSE(resolve_ssh_alias("web").has_value());
    write_config("Host web\n User caf\xE9\n");  // not UTF-8
    EXPECT_FALSE(resolve_ssh_alias("web").has_value());
}

}  // namespace
}  // namespace tav
