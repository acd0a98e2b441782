#include "import/export_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "session/session_json.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_text;

Session sample(std::string id, std::string host, std::string user = "root") {
    Session s;
    s.id = std::move(id);
    s.name = host;
    s.host = std::move(host);
    s.username = std::move(user);
    return s;
}

TEST(ExportedTime, Rfc3339) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::int32_t offset;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, "1970-01-01T00:00:00+00:00"},
        {1798243200, 0, 7 * 3600, "2026-12-26T07:00:00+07:00"},
        {1798243200, 500000000, 0, "2026-12-26T00:00:00.500+00:00"},
        {1798243200, 120000000, 0, "2026-12-26T00:00:00.120+00:00"},
        {1798243200, 123000, 0, "2026-12-26T00:00:00.000123+00:00"},
        {1798243200, 123400, 0, "2026-12-26T00:00:00.000123400+00:00"},
        {1798243200, 1, 0, "2026-12-26T00:00:00.000000001+00:00"},
        {1798243200, 999999999, -(3 * 3600 + 1800), "2026-12-25T20:30:00.999999999-03:30"},
        {1798243200, 0, 5 * 3600 + 45 * 60, "2026-12-26T05:45:00+05:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_rfc3339(c.seconds, c.nanos, c.offset), c.text);
    }
    // The clock's own text has the same shape.
    const std::string now = local_time_rfc3339();
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_TRUE(now[now.size() - 6] == '+' || now[now.size() - 6] == '-');
    EXPECT_NE(now.back(), 'Z');
}

TEST(ExportFileText, ExactLayout) {
    Session s = sample("id-1", "web", "deploy");
    s.forwards = {{ForwardKind::Dynamic, 1080, "", 0}};
    s.font_size = 15.0f;
    const std::string text = export_file_text({s}, "2026-12-26T07:00:00+07:00");
    EXPECT_EQ(text,
              "{\n"
              "  \"format\": \"tavorine-sessions\",\n"
              "  \"version\": 1,\n"
              "  \"exported\": \"2026-12-26T07:00:00+07:00\",\n"
              "  \"sessions\": [\n"
              "    {\n"
              "      \"id\": \"id-1\",\n"
              "      \"name\": \"web\",\n"
              "      \"protocol\": \"Ssh\",\n"
              "      \"host\": \"web\",\n"
              "      \"port\": 22,\n"
              "      \"username\": \"deploy\",\n"
              "      \"auth\": \"Password\",\n"
              "      \"key_path\": \"\",\n"
              "      \"group\": \"\",\n"
              "      \"rdp_embedded\": true,\n"
              "      \"rdp_fullscreen\": true,\n"
              "      \"rdp_width\": 0,\n"
              "      \"rdp_height\": 0,\n"
              "      \"rdp_store_credential\": false,\n"
              "      \"forwards\": [\n"
              "        {\n"
              "          \"kind\": \"Dynamic\",\n"
              "          \"local_port\": 1080,\n"
              "          \"target_host\": \"\",\n"
              "          \"target_port\": 0\n"
              "        }\n"
              "      ],\n"
              "      \"font_size\": 15.0\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(export_file_text({}, "t"),
              "{\n  \"format\": \"tavorine-sessions\",\n  \"version\": 1,\n  \"exported\": "
              "\"t\",\n  \"sessions\": []\n}");
}

TEST(ReadExportFile, AcceptedForms) {
    const std::string one = sessions_to_json({sample("a", "web")});
    const std::string cases[] = {
        export_file_text({sample("a", "web")}, "x"),
        "{\"sessions\": " + one + ", \"format\": \"tavorine-sessions\"}",
        " \r\n\t{\"version\": 7, \"format\": \"tavorine-sessions\", \"sessions\": " + one + "}\n\n",
        "{\"extra\": {\"a\": [1, -2.5e3, {\"b\": null}, [], {}], \"c\": "
        "\"\\\"\\u00e9\\ud83d\\ude00\"},"
        " \"format\": \"tavorine-sessions\", \"x\": true, \"y\": false, \"sessions\": " +
            one + "}",
        "{\"format\": \"tavorine\\u002dsessions\", \"sessions\": " + one + "}",
        "[\"tavorine-sessions\", " + one + "]",
        one,  // a bare array as in sessions.json
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto r = read_export_file(text);
        ASSERT_TRUE(r.has_value()) << r.error().full();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0], sample("a", "web"));
    }
}

TEST(ReadExportFile, Refused) {
    const std::string one = sessions_to_json({sample("a", "web")});
    struct Case {
        std::string text;
        bool with_cause;  // the bare-array reading's message follows
    };
    const Case cases[] = {
        {"{\"format\": \"tavorine-session\", \"sessions\": []}", false},
        {"{\"format\": \"tavorine-sessions!\", \"sessions\": []}", false},
        {"[\"other\", []]", false},
        {"{\"sessions\": []}", true},
        {"{\"format\": \"tavorine-sessions\"}", true},
        {"{\"format\": \"tavorine-sessions\", \"format\": \"tavorine-sessions\", \"sessions\": []}",
         true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [], \"sessions\": []}", true},
        {"{\"format\": 1, \"sessions\": []}", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": {}}", true},
        {"\xEF\xBB\xBF{\"format\": \"tavorine-sessions\", \"sessions\": []}", true},
        {"\xEF\xBB\xBF" + one, true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": []} x", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [],}", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [], \"v\": 01}", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [], \"v\": [1,]}", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [], \"v\": \"\\ud800\"}", true},
        {"{\"format\": \"tavorine-sessions\", \"sessions\": [], \"v\": tru}", true},
        {"[\"tavorine-sessions\", [], 1]", true},
        {"[\"tavorine-sessions\"]", true},
        {"{}", true},
        {"", true},
        {"[{\"id\": \"a\"}]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read_export_file(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "not a Tavorine sessions file");
        EXPECT_EQ(r.error().chain().size(), c.with_cause ? 2u : 1u);
    }
    set_language(Language::Indonesian);
    auto id = read_export_file("{}");
    set_language(Language::English);
    EXPECT_EQ(id.error().message(), "bukan berkas sesi Tavorine");
}

class ImportFileTest : public ::testing::Test {
  protected:
    TempDir home_;
    TempDir files_;
    ScopedEnv home_env_{"HOME", home_.path().c_str()};
    ScopedEnv user_{"USER", "alice"};

    std::filesystem::path file(const std::string& name, const std::string& text) {
        write_text(files_ / name, text);
        return files_ / name;
    }
};

TEST_F(ImportFileTest, ReaderChosenByExtension) {
    const std::string ini = "[Bookmarks]\nm=#109#0%moba%22%u\n";
    const std::string config = "Host cfg\n User u\n";
    const std::string json = export_file_text({sample("a", "exp")}, "x");
    struct Case {
        const char* name;
        std::string text;
        ImportSource source;
    };
    const Case cases[] = {
        {"MobaXterm.ini", ini, ImportSource::MobaXterm},
        {"settings.Ini", ini, ImportSource::MobaXterm},
        {"export.json", json, ImportSource::ExportFile},
        {"EXPORT.JSON", json, ImportSource::ExportFile},
        {"config", config, ImportSource::OpenSsh},
        {"notes.txt", config, ImportSource::OpenSsh},
        {".json", config, ImportSource::OpenSsh},
        {"a.json.bak", config, ImportSource::OpenSsh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = import_file(file(c.name, c.text), {});
        ASSERT_EQ(r.candidates.size(), 1u);
        EXPECT_EQ(r.candidates[0].source, c.source);
        EXPECT_TRUE(r.candidates[0].selected);
        EXPECT_TRUE(r.warnings.empty());
    }
}

TEST_F(ImportFileTest, WarningsOfFilesThatGiveNothing) {
    const auto dir = files_.path().string();
    struct Case {
        const char* name;
        const char* text;
        std::string warning;
    };
    const Case cases[] = {
        {"empty.json", "", dir + "/empty.json: not a Tavorine sessions file: "},
        {"other.json", "{\"format\": \"x\", \"sessions\": []}",
         dir + "/other.json: not a Tavorine sessions file"},
        {"none.json", "[]", "No sessions found in " + dir + "/none.json"},
        {"empty.txt", "", "No sessions found in " + dir + "/empty.txt"},
        {"empty.ini", "[Other]\n", "No sessions found in " + dir + "/empty.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = import_file(file(c.name, c.text), {});
        EXPECT_TRUE(r.candidates.empty());
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_TRUE(r.warnings[0].starts_with(c.warning)) << r.warnings[0];
    }
}

TEST_F(ImportFileTest, UnreadableFilesAreNeverWaitedOn) {
    ASSERT_EQ(::mkfifo((files_ / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directories(files_ / "folder");
    const std::filesystem::path paths[] = {files_ / "missing.json", files_ / "fifo.json",
                                           files_ / "folder", "/dev/zero"};
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        auto r = import_file(p, {});
        EXPECT_TRUE(r.candidates.empty());
        EXPECT_EQ(r.warnings, std::vector<std::string>{"Could not read " + p.string()});
    }
    set_language(Language::Indonesian);
    auto id = import_file(files_ / "missing", {});
    set_language(Language::English);
    EXPECT_EQ(id.warnings,
              std::vector<std::string>{"Tidak dapat membaca " + (files_ / "missing").string()});
}

TEST_F(ImportFileTest, ReimportingAnExportMarksEverySessionAlreadySaved) {
    Session rdp = sample("c", "Desk.Example", "Admin");
    rdp.protocol = SessionProtocol::Rdp;
    rdp.port = 3389;
    rdp.group = "Office";
    Session keyed = sample("b", "db", "");
    keyed.auth = AuthMethod::Key;
    keyed.key_path = "/home/alice/.ssh/id_ed25519";
    keyed.forwards = {{ForwardKind::Local, 8080, "intranet", 80}};
    const std::vector<Session> saved = {sample("a", "web"), keyed, rdp};

    auto r = import_file(file("back.json", export_file_text(saved, local_time_rfc3339())), saved);
    ASSERT_EQ(r.candidates.size(), 3u);
    EXPECT_TRUE(r.warnings.empty());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        const ImportCandidate& c = r.candidates[i];
        EXPECT_TRUE(c.already_saved);
        EXPECT_FALSE(c.selected);
        EXPECT_EQ(c.source, ImportSource::ExportFile);
        EXPECT_FALSE(c.note);
        EXPECT_NE(c.session.id, saved[i].id);
        EXPECT_EQ(c.session.id.size(), 36u);
        Session same_id = c.session;
        same_id.id = saved[i].id;
        EXPECT_EQ(same_id, saved[i]);  // every other field as exported
    }
    // Into another installation they are all new.
    auto fresh = import_file(files_ / "back.json", {});
    for (const auto& c : fresh.candidates) EXPECT_TRUE(c.selected);
}

}  // namespace
}  // namespace tav
