#include "import/putty.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "home_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_text;

using Values = std::vector<std::pair<std::string, std::string>>;

PuttyRecord ssh(std::string key, std::string host, Values more = {}) {
    Values v = {{"HostName", std::move(host)}, {"Protocol", "ssh"}};
    for (auto& p : more) v.push_back(std::move(p));
    return PuttyRecord{std::move(key), std::move(v)};
}

const ImportCandidate& only(const ImportResult& r) {
    EXPECT_EQ(r.candidates.size(), 1u);
    return r.candidates.at(0);
}

TEST(DecodePuttyName, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"My%20Server", "My Server"},
        {"50%", "50%"},
        {"50%2", "50%2"},
        {"%zz%41", "%zzA"},
        {"a%2fb%2Fc", "a/b/c"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"bad%FFbyte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"%25%32%30", "%20"},  // decoded once
    };
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(decode_putty_name(key), name);
    }
}

TEST(PuttySessionFile, LinesAndNumbers) {
    const auto values = parse_putty_session_file(
        "HostName=web=1\r\nno equals sign\nPortNumber=2222\nPortNumber=1\n=empty key\nLast=x");
    const Values expected = {{"HostName", "web=1"},
                             {"PortNumber", "2222"},
                             {"PortNumber", "1"},
                             {"", "empty key"},
                             {"Last", "x"}};
    EXPECT_EQ(values, expected);

    const PuttySessions sessions({PuttyRecord{"s", values}});
    EXPECT_EQ(sessions.read_value("s", "HostName"), "web=1");
    EXPECT_EQ(sessions.read_value("s", "Missing"), "");
    EXPECT_EQ(sessions.read_value("other", "HostName"), "");
    EXPECT_EQ(sessions.read_number("s", "PortNumber"), 2222u);  // the first line wins

    const std::pair<const char*, std::optional<std::uint32_t>> numbers[] = {
        {"0", 0u},          {"65535", 65535u},   {"4294967295", 4294967295u},
        {"4294967296", {}}, {"-1", 4294967295u}, {"", {}},
        {"22 ", {}},        {"+22", {}},         {"0x16", {}},
        {"-", {}},          {"99999999999", {}},
    };
    for (const auto& [text, number] : numbers) {
        SCOPED_TRACE(text);
        const PuttySessions one({PuttyRecord{"s", {{"N", text}}}});
        EXPECT_EQ(one.read_number("s", "N"), number);
    }
}

TEST(ImportPutty, HostUserAndPort) {
    struct Case {
        const char* host_name;
        const char* user_name;
        const char* port;  // nullptr: no PortNumber line
        const char* host;
        const char* user;
        std::uint16_t want_port;
    };
    const Case cases[] = {
        {"admin@db.local", "other", "2222", "db.local", "admin", 2222},
        {"  a@b@db.local ", "", "22", "db.local", "a@b", 22},
        {" web ", " root ", "0", "web", "root", 22},
        {"web", "root", nullptr, "web", "root", 22},
        {"web", "root", "ssh", "web", "root", 22},
        {"web", "root", "65536", "web", "root", 22},
        {"web", "root", "65535", "web", "root", 65535},
        {"@web", "root", "1", "web", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host_name);
        Values more = {{"UserName", c.user_name}};
        if (c.port) more.emplace_back("PortNumber", c.port);
        auto r = import_putty(PuttySessions({ssh("s", c.host_name, more)}));
        const Session& s = only(r).session;
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.username, c.user);
        EXPECT_EQ(s.port, c.want_port);
    }
}

TEST(ImportPutty, SkippedAndCountedRecords) {
    auto r = import_putty(PuttySessions({
        ssh("Default%20Settings", "web"),  // the template: never listed, never counted
        ssh("empty", "  "),                // no host: never listed, never counted
        PuttyRecord{"tel", {{"HostName", "h"}, {"Protocol", "telnet"}}},
        PuttyRecord{"ser", {{"HostName", "h"}, {"Protocol", "serial"}}},
        PuttyRecord{"none", {{"HostName", "h"}}},
        PuttyRecord{"ssh2", {{"HostName", "h"}, {"Protocol", "ssh2"}}},
        PuttyRecord{"caps", {{"HostName", "h"}, {"Protocol", "SSH"}, {"UserName", "u"}}},
    }));
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_EQ(r.candidates[0].session.name, "caps");
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"PuTTY: 4 non-SSH session(s) (Telnet, serial…) skipped"});

    auto clean = import_putty(PuttySessions({ssh("a", "h", {{"UserName", "u"}})}));
    EXPECT_TRUE(clean.warnings.empty());
    const ImportCandidate& c = only(clean);
    EXPECT_EQ(c.source, ImportSource::Putty);
    EXPECT_EQ(c.session.group, "PuTTY");
    EXPECT_EQ(c.session.protocol, SessionProtocol::Ssh);
    EXPECT_EQ(c.session.auth, AuthMethod::Password);
    EXPECT_EQ(c.session.id.size(), 36u);
    EXPECT_FALSE(c.selected);
    EXPECT_FALSE(c.already_saved);
    EXPECT_FALSE(c.note);
}

TEST(ImportPutty, KeysTunnelsAndNotes) {
    struct Case {
        Values more;
        AuthMethod auth;
        const char* key_path;
        std::vector<Forward> forwards;
        std::optional<std::string> note;
    };
    const std::string ppk_note =
        ".ppk key: uses Pageant (or convert it in PuTTYgen to OpenSSH and choose it as Key)";
    const std::string user_note = "no user name: add one before connecting";
    const Case cases[] = {
        {{{"UserName", "u"}, {"PublicKeyFile", " /keys/Work.PPK "}},
         AuthMethod::Agent,
         "",
         {},
         ppk_note},
        {{{"UserName", "u"}, {"PublicKeyFile", " /home/u/.ssh/id_ed25519 "}},
         AuthMethod::Key,
         "/home/u/.ssh/id_ed25519",
         {},
         std::nullopt},
        {{{"PublicKeyFile", "k.ppk"}}, AuthMethod::Agent, "", {}, user_note + "; " + ppk_note},
        {{{"UserName", "u"},
          {"PortForwardings", "4L8080=web:80,6D1080,R9000=localhost:22,R9001=localhost:23"}},
         AuthMethod::Password,
         "",
         {{ForwardKind::Local, 8080, "web", 80}, {ForwardKind::Dynamic, 1080, "", 0}},
         "2 remote forward(s) not supported"},
        {{{"UserName", "u"},
          {"PortForwardings",
           " L127.0.0.1:8081=[::1]:22 , ,L9000,L9001=db,D0,Dx,X1=y:2,46D1081,L8082=db:0"}},
         AuthMethod::Password,
         "",
         {{ForwardKind::Local, 8081, "::1", 22},
          {ForwardKind::Dynamic, 1081, "", 0},
          {ForwardKind::Local, 8082, "db", 0}},
         std::nullopt},
        {{{"PortForwardings", "R1=a:1"}},
         AuthMethod::Password,
         "",
         {},
         user_note + "; 1 remote forward(s) not supported"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        auto r = import_putty(PuttySessions({ssh("s", "h", c.more)}));
        const ImportCandidate& cand = only(r);
        EXPECT_EQ(cand.session.auth, c.auth);
        EXPECT_EQ(cand.session.key_path, c.key_path);
        EXPECT_EQ(cand.session.forwards, c.forwards);
        EXPECT_EQ(cand.note, c.note);
    }
}

TEST(ImportPutty, IndonesianTexts) {
    set_language(Language::Indonesian);
    auto r = import_putty(PuttySessions({
        ssh("s", "h", {{"PublicKeyFile", "k.ppk"}, {"PortForwardings", "R1=a:1"}}),
        PuttyRecord{"t", {{"HostName", "h"}}},
    }));
    set_language(Language::English);
    EXPECT_EQ(only(r).note,
              "tanpa nama pengguna: isi dulu sebelum menyambung; kunci .ppk: memakai Pageant "
              "(atau ubah di PuTTYgen ke format OpenSSH lalu pilih sebagai Kunci); 1 remote "
              "forward belum didukung");
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"PuTTY: 1 sesi non-SSH (Telnet, serial…) dilewati"});
}

class PuttyFolderTest : public test::ImportHomeTest {};

TEST_F(PuttyFolderTest, FolderRules) {
    EXPECT_EQ(putty_sessions_dir(), home_ / ".putty" / "sessions");
    std::filesystem::create_directories(xdg_ / "putty" / "sessions");
    EXPECT_EQ(putty_sessions_dir(), xdg_ / "putty" / "sessions");
    {
        ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(putty_sessions_dir(), home_ / ".putty" / "sessions");
        std::filesystem::create_directories(home_ / ".config" / "putty" / "sessions");
        EXPECT_EQ(putty_sessions_dir(), home_ / ".config" / "putty" / "sessions");
    }
    ScopedEnv dir("PUTTYDIR", "/opt/putty");
    EXPECT_EQ(putty_sessions_dir(), std::filesystem::path("/opt/putty/sessions"));
    ScopedEnv sessions("PUTTYSESSIONS", "/srv/s");
    EXPECT_EQ(putty_sessions_dir(), std::filesystem::path("/srv/s"));
}

TEST_F(PuttyFolderTest, SessionFilesInSortedOrder) {
    const auto dir = home_ / ".putty" / "sessions";
    std::filesystem::create_directories(dir);
    write_text(dir / "zeta", "HostName=z\nProtocol=ssh\nUserName=u\n");
    write_text(dir / "My%20Server", "HostName=root@10.0.0.2\nProtocol=ssh\nPortNumber=2200\n");
    write_text(dir / "Default%20Settings", "HostName=x\nProtocol=ssh\n");
    write_text(dir / "alpha", "HostName=a\nProtocol=raw\n");
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // never waited on

    auto r = import_user_putty();
    ASSERT_EQ(r.candidates.size(), 2u);
    EXPECT_EQ(r.candidates[0].session.name, "My Server");
    EXPECT_EQ(r.candidates[0].session.host, "10.0.0.2");
    EXPECT_EQ(r.candidates[0].session.username, "root");
    EXPECT_EQ(r.candidates[0].session.port, 2200);
    EXPECT_EQ(r.candidates[1].session.name, "zeta");
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"PuTTY: 1 non-SSH session(s) (Telnet, serial…) skipped"});
}

TEST_F(PuttyFolderTest, MissingFolderIsSilent) {
    auto r = import_user_putty();
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_TRUE(r.warnings.empty());
}

}  // namespace
}  // namespace tav
