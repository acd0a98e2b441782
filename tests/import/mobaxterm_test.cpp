#include "import/mobaxterm.hpp"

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

// A settings file of the kind the program writes, made up here: two bookmark sections with
// folders, SSH and RDP bookmarks, other types and lines to pass over.
const char* const kIni =
    "[Misc]\r\n"
    "web=#109#0%ignored.example%22%nobody\r\n"
    "[Bookmarks]\r\n"
    "SubRep=\r\n"
    "ImgNum=42\r\n"
    "web =#109#0%web.example%2222%deploy%%-1%-1%%%22%%0%0%0%_ProfileDir_\\.ssh\\id_rsa%%-1%0"
    "#MobaFont%10#0# #-1\r\n"
    "desk=#91#4%10.0.0.9%0%Administrator%-1%-1%-1%-1%0%0%-1####\r\n"
    "tel=#98#1%router%23#\r\n"
    "vnc=#128#5%screen%5900\r\n"
    "[Bookmarks_1]\r\n"
    "SubRep=Prod\\Web \r\n"
    "db=#109#0% db.internal %abc%  root  \r\n"
    " [Bookmarks_9]\r\n"
    "noport=#91#4%rdp.internal\r\n"
    "[Bookmark]\r\n"
    "nope=#109#0%not.a.bookmark\r\n"
    "[Bookmarks_2]\r\n"
    "top=#109#0%top.example%22%u\r\n";

TEST(MobaXtermIni, BookmarksFoldersAndTypes) {
    ScopedEnv user("USER", "alice");
    auto r = import_mobaxterm_ini(kIni, "/home/ana");
    ASSERT_EQ(r.candidates.size(), 5u);
    struct Row {
        const char* name;
        SessionProtocol protocol;
        const char* host;
        std::uint16_t port;
        const char* user;
        const char* group;
    };
    const Row rows[] = {
        {"web", SessionProtocol::Ssh, "web.example", 2222, "deploy", "MobaXterm"},
        {"desk", SessionProtocol::Rdp, "10.0.0.9", 3389, "Administrator", "MobaXterm"},
        {"db", SessionProtocol::Ssh, "db.internal", 22, "root", "MobaXterm/Prod/Web"},
        {"noport", SessionProtocol::Rdp, "rdp.internal", 3389, "", "MobaXterm/Prod/Web"},
        {"top", SessionProtocol::Ssh, "top.example", 22, "u", "MobaXterm"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const ImportCandidate& c = r.candidates[i];
        EXPECT_EQ(c.source, ImportSource::MobaXterm);
        EXPECT_EQ(c.session.name, rows[i].name);
        EXPECT_EQ(c.session.protocol, rows[i].protocol);
        EXPECT_EQ(c.session.host, rows[i].host);
        EXPECT_EQ(c.session.port, rows[i].port);
        EXPECT_EQ(c.session.username, rows[i].user);
        EXPECT_EQ(c.session.group, rows[i].group);
        EXPECT_FALSE(c.selected);
    }
    EXPECT_EQ(r.candidates[0].session.auth, AuthMethod::Key);
    EXPECT_EQ(r.candidates[0].session.key_path, "/home/ana/.ssh/id_rsa");
    EXPECT_FALSE(r.candidates[0].note);
    // RDP bookmarks get no key and no note, even without a user name.
    EXPECT_EQ(r.candidates[3].session.auth, AuthMethod::Password);
    EXPECT_FALSE(r.candidates[3].note);
    EXPECT_EQ(r.candidates[1].session.rdp_width, 1920u);
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{
                  "MobaXterm: 2 session(s) of other types (Telnet, VNC, FTP…) skipped"});
}

TEST(MobaXtermIni, PortsKeysAndNotes) {
    struct Case {
        std::string value;
        std::uint16_t port;
        AuthMethod auth;
        const char* key_path;
        std::optional<std::string> note;
    };
    const std::string ppk =
        ".ppk key: uses Pageant (or convert it to OpenSSH and choose it as Key)";
    const std::string user = "no user name: add one before connecting";
    // Fourteen "%" parts before the key.
    const std::string pre = "#109#0%h%22%u%1%2%3%4%5%6%7%8%9%10%";
    const Case cases[] = {
        {"#109#0%h%0%u", 22, AuthMethod::Password, "", std::nullopt},
        {"#109#0%h%%u", 22, AuthMethod::Password, "", std::nullopt},
        {"#109#0%h%+2200%u", 2200, AuthMethod::Password, "", std::nullopt},
        {"#109#0%h%70000%u", 22, AuthMethod::Password, "", std::nullopt},
        {"#109#0%h", 22, AuthMethod::Password, "", user},
        {"#91#0%h%x%u", 3389, AuthMethod::Password, "", std::nullopt},
        {"#91#0%h%3390", 3390, AuthMethod::Password, "", std::nullopt},
        {pre + "_CurrentDrive_:\\keys\\k.PPK", 22, AuthMethod::Agent, "", ppk},
        {pre + " _ProfileDir_/keys/id ", 22, AuthMethod::Key, "/home/ana/keys/id", std::nullopt},
        {pre + "_CurrentDrive_:\\keys\\id", 22, AuthMethod::Key, "/keys/id", std::nullopt},
        {pre + "12", 22, AuthMethod::Password, "", std::nullopt},
        {"#109#0%h%22%%1%2%3%4%5%6%7%8%9%10%k.ppk\\", 22, AuthMethod::Key, "k.ppk/", user},
        {"#109#0%h%22%%1%2%3%4%5%6%7%8%9%10%\\k.ppk", 22, AuthMethod::Agent, "", user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string ini = "[Bookmarks]\ns=" + c.value + "\n";
        auto r = import_mobaxterm_ini(ini, "/home/ana");
        ASSERT_EQ(r.candidates.size(), 1u);
        const ImportCandidate& cand = r.candidates[0];
        EXPECT_EQ(cand.session.port, c.port);
        EXPECT_EQ(cand.session.auth, c.auth);
        EXPECT_EQ(cand.session.key_path, c.key_path);
        EXPECT_EQ(cand.note, c.note);
        EXPECT_TRUE(r.warnings.empty());
    }
}

TEST(MobaXtermIni, LinesPassedOver) {
    const char* texts[] = {
        "[Bookmarks]\ns=#109#\n",         // no "%" parts: not even counted
        "[Bookmarks]\ns=#109#0%  %22\n",  // no host
        "[Bookmarks]\ns=109#0%h\n",       // no leading "#"
        "[Bookmarks]\ns=\n",              // empty
        "[Bookmarks]\nno equals sign\n",  // not a key line
        "[Bookmarks]\n [Bookmarks]\n",    // indented: not a section
        "s=#109#0%h\n",                   // outside any section
        "[Other]\ns=#109#0%h\n",
        "[Bookmark]\ns=#109#0%h\n",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto r = import_mobaxterm_ini(text, "/home/ana");
        EXPECT_TRUE(r.candidates.empty());
        EXPECT_TRUE(r.warnings.empty());
    }
    auto counted = import_mobaxterm_ini("[Bookmarks]\na=#\nb=#1#0%h\n", "");
    EXPECT_EQ(counted.warnings.size(), 1u);
}

TEST(MobaXtermIni, Latin1NamesAndIndonesian) {
    set_language(Language::Indonesian);
    auto r = import_mobaxterm_ini("[Bookmarks]\nSch\xC3\xB6n=#109#0%h\nx=#77#\n", "");
    set_language(Language::English);
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_EQ(r.candidates[0].session.name, "Sch\xC3\xB6n");
    EXPECT_EQ(r.candidates[0].note, "tanpa nama pengguna: isi dulu sebelum menyambung");
    EXPECT_EQ(r.warnings, std::vector<std::string>{
                              "MobaXterm: 1 sesi jenis lain (Telnet, VNC, FTP…) dilewati"});
}

TEST(MobaXtermFiles, DocumentsThenConfigFolder) {
    TempDir home, xdg;
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv xdg_env("XDG_CONFIG_HOME", xdg.path().c_str());
    const auto docs = home / "Documents" / "MobaXterm";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(xdg / "MobaXterm");
    write_text(docs / "MobaXterm.ini", "[Bookmarks]\na=#109#0%one%22%u\nt=#98#0%x\n");
    // Latin-1 text is read, not refused.
    write_text(xdg / "MobaXterm" / "MobaXterm.ini", "[Bookmarks]\nb\xE9=#109#0%two%22%u\n");

    EXPECT_EQ(mobaxterm_ini_paths(home.path().string()),
              (std::vector<std::filesystem::path>{docs / "MobaXterm.ini",
                                                  xdg / "MobaXterm" / "MobaXterm.ini"}));
    auto r = import_user_mobaxterm(home.path().string());
    ASSERT_EQ(r.candidates.size(), 2u);
    EXPECT_EQ(r.candidates[0].session.host, "one");
    EXPECT_EQ(r.candidates[1].session.name, "b\xC3\xA9");
    EXPECT_EQ(r.warnings.size(), 1u);

    ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(mobaxterm_ini_paths(""), std::vector<std::filesystem::path>{});
    EXPECT_EQ(mobaxterm_ini_paths("/h"),
              (std::vector<std::filesystem::path>{"/h/Documents/MobaXterm/MobaXterm.ini",
                                                  "/h/.config/MobaXterm/MobaXterm.ini"}));
}

}  // namespace
}  // namespace tav
