#include "import/candidates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/scan.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include "home_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_text;

Session ssh(std::string host, std::uint16_t port, std::string user,
            SessionProtocol protocol = SessionProtocol::Ssh) {
    Session s;
    s.id = host + "-id";
    s.protocol = protocol;
    s.host = std::move(host);
    s.port = port;
    s.username = std::move(user);
    return s;
}

ImportCandidate candidate(Session s) {
    ImportCandidate c;
    c.session = std::move(s);
    return c;
}

TEST(DedupeKey, Table) {
    struct Case {
        Session session;
        const char* key;
    };
    const Case cases[] = {
        {ssh("Web.Example ", 22, "Root"), "Ssh|web.example|22|root"},
        {ssh("\u00A0\tweb.example\u3000", 22, " root\n"), "Ssh|web.example|22|root"},
        {ssh("ÆBLE.dk", 2222, "ΣΑΣ"), "Ssh|æble.dk|2222|σας"},
        {ssh("İ", 0, ""), "Ssh|i\u0307|0|"},
        {ssh("rdp.host", 3389, "Admin", SessionProtocol::Rdp), "Rdp|rdp.host|3389|admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(dedupe_key(c.session), c.key);
    }
}

TEST(MarkAlreadySaved, StoreAndEarlierCandidatesWin) {
    const std::vector<Session> saved = {ssh("web.example", 22, "root")};
    std::vector<ImportCandidate> cands = {
        candidate(ssh(" Web.Example", 22, "ROOT")),  // saved already
        candidate(ssh("db", 22, "root")),
        candidate(ssh("DB", 22, "Root ")),  // same as the one before
        candidate(ssh("db", 2222, "root")),
        candidate(ssh("db", 22, "admin")),
        candidate(ssh("db", 22, "root", SessionProtocol::Rdp)),
        candidate(ssh("web.example", 22, "root")),
    };
    cands[1].selected = false;
    cands[2].selected = true;
    mark_already_saved(cands, saved);
    const bool expected_saved[] = {true, false, true, false, false, false, true};
    for (std::size_t i = 0; i < cands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cands[i].already_saved, expected_saved[i]);
        EXPECT_EQ(cands[i].selected, !expected_saved[i]);
    }
}

TEST(AppendImportResult, KeepsOrder) {
    ImportResult target;
    target.candidates.push_back(candidate(ssh("a", 22, "")));
    target.warnings.push_back("w1");
    ImportResult other;
    other.candidates.push_back(candidate(ssh("b", 22, "")));
    other.candidates.push_back(candidate(ssh("c", 22, "")));
    other.warnings = {"w2", "w3"};
    append_import_result(target, std::move(other));
    ASSERT_EQ(target.candidates.size(), 3u);
    EXPECT_EQ(target.candidates[0].session.host, "a");
    EXPECT_EQ(target.candidates[1].session.host, "b");
    EXPECT_EQ(target.candidates[2].session.host, "c");
    EXPECT_EQ(target.warnings, (std::vector<std::string>{"w1", "w2", "w3"}));
}

TEST(ReadTextLossy, Utf8KeptLatin1Converted) {
    TempDir dir;
    write_text(dir / "utf8", "caf\xC3\xA9\n");
    write_text(dir / "latin1", "caf\xE9 \xFF\n");
    EXPECT_EQ(read_text_lossy(dir / "utf8"), "caf\xC3\xA9\n");
    EXPECT_EQ(read_text_lossy(dir / "latin1"), "caf\xC3\xA9 \xC3\xBF\n");
    EXPECT_EQ(read_text_lossy(dir / "missing"), std::nullopt);
}

TEST(ReadRegularFile, OnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    write_text(dir / "small", "12345");
    std::filesystem::create_symlink(dir / "small", dir / "link");
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::size_t limit;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {dir / "small", 5, "12345"},          {dir / "small", 4, std::nullopt},
        {dir / "link", 100, "12345"},         {dir / "folder", 100, std::nullopt},
        {dir / "fifo", 100, std::nullopt},  // opening must not wait for a writer
        {"/dev/zero", 100, std::nullopt},     {"/dev/null", 100, std::nullopt},
        {dir / "missing", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_regular_file(c.path, c.limit), c.bytes);
    }
    EXPECT_EQ(read_text_lossy(dir / "fifo"), std::nullopt);
}

class ScanTest : public test::ImportHomeTest {
  protected:
    ScopedEnv user_{"USER", "alice"};
};

TEST_F(ScanTest, SourcesInOrderAndMarkedTogether) {
    std::filesystem::create_directories(home_ / ".ssh");
    write_text(home_ / ".ssh" / "config", "Host cfg\n HostName same.example\n User u\n");
    std::filesystem::create_directories(home_ / ".putty" / "sessions");
    write_text(home_ / ".putty" / "sessions" / "pt", "HostName=u@same.example\nProtocol=ssh\n");
    write_text(home_ / ".putty" / "sessions" / "tel", "HostName=t\nProtocol=telnet\n");
    std::filesystem::create_directories(home_ / "Documents" / "MobaXterm");
    write_text(home_ / "Documents" / "MobaXterm" / "MobaXterm.ini",
               "[Bookmarks]\nm=#109#0%moba.example%22%u\n");
    std::filesystem::create_directories(xdg_ / "MobaXterm");
    write_text(xdg_ / "MobaXterm" / "MobaXterm.ini",
               "[Bookmarks]\nm=#109#0%moba.example%22%u\nv=#128#0%x\n");

    auto r = scan_import_sources({});
    ASSERT_EQ(r.candidates.size(), 4u);
    const ImportSource sources[] = {ImportSource::OpenSsh, ImportSource::Putty,
                                    ImportSource::MobaXterm, ImportSource::MobaXterm};
    const bool saved[] = {false, true, false, true};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.candidates[i].source, sources[i]);
        EXPECT_EQ(r.candidates[i].already_saved, saved[i]);
        EXPECT_EQ(r.candidates[i].selected, !saved[i]);
    }
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "PuTTY: 1 non-SSH session(s) (Telnet, serial…) skipped",
                  "MobaXterm: 1 session(s) of other types (Telnet, VNC, FTP…) skipped"}));
}

TEST_F(ScanTest, OpenSshCandidatesMarkedAgainstStore) {
    std::filesystem::create_directories(home_ / ".ssh");
    write_text(home_ / ".ssh" / "config",
               "Include other\nHost web\n HostName Web.Example\n User root\nHost web2\n"
               " HostName web.example\n User root\nHost db\n");
    write_text(home_ / ".ssh" / "id_rsa", "k");

    auto r = scan_import_sources({ssh("web.example ", 22, "Root")});
    ASSERT_EQ(r.candidates.size(), 3u);
    EXPECT_EQ(r.candidates[0].session.name, "web");
    EXPECT_TRUE(r.candidates[0].already_saved);
    EXPECT_FALSE(r.candidates[0].selected);
    EXPECT_TRUE(r.candidates[1].already_saved);
    EXPECT_FALSE(r.candidates[2].already_saved);
    EXPECT_TRUE(r.candidates[2].selected);
    EXPECT_EQ(r.candidates[2].session.key_path, (home_ / ".ssh" / "id_rsa").string());
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"~/.ssh/config: Include other was not followed"});
}

TEST_F(ScanTest, NothingFoundIsEmptyAndSilent) {
    auto r = scan_import_sources({});
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_TRUE(r.warnings.empty());

    std::filesystem::create_directories(home_ / ".ssh");
    write_text(home_ / ".ssh" / "config", "Host web\n User caf\xE9\n");
    r = scan_import_sources({});
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_TRUE(r.warnings.empty());
}

}  // namespace
}  // namespace tav
