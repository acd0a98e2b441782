#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "session/session_json.hpp"
#include "session/store.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;

Session make(std::string id, std::string group, std::string name = "n") {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.host = "h";
    s.group = std::move(group);
    return s;
}

std::vector<std::string> ids(const SessionStore& store) {
    std::vector<std::string> out;
    for (const auto& s : store.sessions) out.push_back(s.id);
    return out;
}

int count_entries(const fs::path& dir) {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// A store whose files live in a fresh temporary folder.
class StoreFiles : public ::testing::Test {
  protected:
    test::TempDir dir;
    fs::path sessions = dir / "cfg" / "sessions.json";
    fs::path folders = dir / "cfg" / "folders.json";

    SessionStore empty_store() {
        SessionStore s;
        s.path = sessions;
        return s;
    }
    std::string read(const fs::path& p) { return test::read_text(p); }
};

TEST(SessionLabel, TrimmedNameElseUserAtHostElseHost) {
    struct Case {
        const char* name;
        const char* user;
        const char* host;
        const char* label;
    };
    const Case cases[] = {
        {"  Web  ", "root", "h", "Web"},
        {"   ", "", "10.0.0.1", "10.0.0.1"},
        {"\xC2\xA0\t", "root", "h", "root@h"},  // NBSP and tab are white space
        {"", " ", "h", " @h"},                  // a user name of spaces still counts
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        Session s;
        s.name = c.name;
        s.username = c.user;
        s.host = c.host;
        EXPECT_EQ(session_label(s), c.label) << c.name;
    }
}

TEST(SessionOrder, FolderThenLabelFullyLowerCasedAndStable) {
    std::vector<Session> list = {
        make("1", "b", "x"),       make("2", "", "zeta"),
        make("3", "ΟΔΟΣ", "Same"),  // capital sigma at the end lower-cases to the final sigma
        make("4", "a/b", "x"),     make("5", "οδος", "sAME"),
        make("6", "ab", "x"),      make("7", "a", "x"),
        make("8", "", "Alpha"),    make("9", "é", "x"),
        make("10", "f", "x"),
    };
    std::stable_sort(list.begin(), list.end(), compare_sessions);
    std::vector<std::string> got;
    for (const auto& s : list) got.push_back(s.id);
    // Top level first; a before a/b before ab; "f" (0x66) before "é" (0xC3 0xA9); the two
    // sessions that differ only by case keep their order.
    EXPECT_EQ(got, (std::vector<std::string>{"8", "2", "7", "4", "6", "1", "10", "9", "3", "5"}));
    EXPECT_FALSE(compare_sessions(make("3", "ΟΔΟΣ", "Same"), make("5", "οδος", "sAME")));
    EXPECT_FALSE(compare_sessions(make("5", "οδος", "sAME"), make("3", "ΟΔΟΣ", "Same")));
}

TEST(SessionOrder, LabelsAreCompared) {
    auto a = make("a", "g", "");
    a.username = "Zed";
    a.host = "h";
    auto b = make("b", "G", "alpha");
    EXPECT_TRUE(compare_sessions(b, a));
    EXPECT_FALSE(compare_sessions(a, b));
}

TEST(SessionClone, IsDeep) {
    auto s = make("i", "g");
    s.forwards.push_back({ForwardKind::Local, 1, "t", 2});
    s.font_size = 15.0f;
    auto c = clone_session(s);
    EXPECT_EQ(c, s);
    c.forwards[0].target_host = "changed";
    EXPECT_EQ(s.forwards[0].target_host, "t");
    EXPECT_STREQ(fmt_protocol(SessionProtocol::Ssh), "Ssh");
    EXPECT_STREQ(fmt_protocol(SessionProtocol::Rdp), "Rdp");
}

TEST(NewSession, Defaults) {
    const Session s = new_session();
    EXPECT_EQ(s.id.size(), 36u);
    EXPECT_EQ(s.port, 22);
    EXPECT_EQ(s.rdp_width, 1920u);
    EXPECT_EQ(s.rdp_height, 1080u);
    EXPECT_EQ(new_session(SessionProtocol::Rdp).port, 3389);
    EXPECT_NE(new_session().id, s.id);
}

TEST(FolderPath, Split) {
    struct Case {
        const char* path;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {" a / a /b/", {"a", "a", "b"}},
        {"", {}},
        {"///", {}},
        {"Production/Jakarta", {"Production", "Jakarta"}},
        {"a\\b/c", {"a\\b", "c"}},  // the backslash is no separator
        {"\xE3\x80\x80x\xC2\xA0/ y", {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_folder_path(c.path), c.names) << c.path;
}

TEST(FolderPath, Remap) {
    struct Case {
        const char* path;
        const char* old_path;
        const char* new_path;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"a", "a", "b", "b"},
        {" a / x ", "a", "b", "b/x"},
        {"a/b", "a", "", "b"},  // an empty new path moves the contents to the top level
        {"a", "a", "", ""},
        {"ab", "a", "b", std::nullopt},  // ab is not under a
        {"c", "a", "b", std::nullopt},
        {"a/x", "a", "a/b", "a/b/x"},
        {"a/b/c", "a/b", "z/", "z/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remap_folder_path(c.path, c.old_path, c.new_path), c.result) << c.path;
}

TEST(FolderPath, FoldersJsonPath) {
    EXPECT_EQ(folders_json_path("sessions.json"), fs::path("folders.json"));
    EXPECT_EQ(folders_json_path("/x/y/sessions.json"), fs::path("/x/y/folders.json"));
    EXPECT_EQ(folders_json_path("/x/y/"), fs::path("/x/y/folders.json"));
    EXPECT_EQ(folders_json_path(""), fs::path("folders.json"));
}

TEST(FolderPath, CollectGivesEveryPrefixSortedByBytes) {
    SessionStore store;
    store.folders = {"b", "a/c", "  ", "ab"};
    store.sessions = {make("1", " a / b "), make("2", ""), make("3", "a/b/c")};
    EXPECT_EQ(collect_folders(store),
              (std::vector<std::string>{"a", "a/b", "a/b/c", "a/c", "ab", "b"}));
}

TEST_F(StoreFiles, EmptyStoreWritesTwoCharactersEach) {
    ASSERT_TRUE(save_session_store(empty_store()));
    EXPECT_EQ(read(sessions), "[]");
    EXPECT_EQ(read(folders), "[]");
}

TEST_F(StoreFiles, FoldersFileLayout) {
    auto store = empty_store();
    store.folders = {"b", "a/c"};
    store.sessions = {make("1", "a / b")};
    ASSERT_TRUE(save_session_store(store));
    EXPECT_EQ(read(folders), "[\n  \"a\",\n  \"a/b\",\n  \"a/c\",\n  \"b\"\n]");
    EXPECT_EQ(store.folders, (std::vector<std::string>{"b", "a/c"})) << "not stored back";
    EXPECT_EQ(read(sessions), sessions_to_json(store.sessions));
}

TEST_F(StoreFiles, SaveAndLoadRoundTripInFileOrder) {
    auto store = empty_store();
    store.sessions = {make("z", "zz"), make("a", "")};  // not sorted: loading keeps file order
    store.sessions[0].font_size = 14.0f;
    store.folders = {"Empty \"folder\""};
    ASSERT_TRUE(save_session_store(store));
    auto loaded = load_session_store(sessions);
    EXPECT_EQ(loaded.sessions, store.sessions);
    EXPECT_EQ(loaded.folders, (std::vector<std::string>{"Empty \"folder\"", "zz"}));
    EXPECT_EQ(loaded.path, sessions);
    EXPECT_TRUE(loaded.kept_aside.empty());
}

TEST_F(StoreFiles, MissingFilesLoadEmptyAndCreateNothing) {
    auto store = load_session_store(sessions);
    EXPECT_TRUE(store.sessions.empty());
    EXPECT_TRUE(store.folders.empty());
    EXPECT_TRUE(store.kept_aside.empty());
    EXPECT_FALSE(fs::exists(dir / "cfg"));
}

TEST_F(StoreFiles, BrokenSessionsFileLoadsEmptyAndIsKeptAside) {
    fs::create_directories(sessions.parent_path());
    const std::string broken = "[{\"id\": \"precious\", \"name\": ";
    test::write_text(sessions, broken);
    test::write_text(folders, "[\"a\"]");
    auto store = load_session_store(sessions);
    EXPECT_TRUE(store.sessions.empty());
    EXPECT_EQ(store.folders, (std::vector<std::string>{"a"}));
    ASSERT_EQ(store.kept_aside.size(), 1u);
    const auto aside = store.kept_aside[0];
    EXPECT_TRUE(aside.filename().string().starts_with("sessions.json.broken-")) << aside;
    EXPECT_EQ(read(aside), broken);
    // The next save writes a fresh file and leaves the kept copy alone.
    ASSERT_TRUE(upsert_session(store, make("1", "")));
    EXPECT_EQ(read(aside), broken);
    EXPECT_EQ(load_session_store(sessions).sessions.size(), 1u);
}

TEST_F(StoreFiles, GoodSessionsBesideBrokenFoldersFile) {
    auto store = empty_store();
    store.sessions = {make("1", "g")};
    ASSERT_TRUE(save_session_store(store));
    test::write_text(folders, "[\"a\", 1]");
    auto loaded = load_session_store(sessions);
    EXPECT_EQ(loaded.sessions.size(), 1u);
    EXPECT_TRUE(loaded.folders.empty());
    ASSERT_EQ(loaded.kept_aside.size(), 1u);
    EXPECT_TRUE(loaded.kept_aside[0].filename().string().starts_with("folders.json.broken-"));
    EXPECT_EQ(read(loaded.kept_aside[0]), "[\"a\", 1]");
}

TEST_F(StoreFiles, FilesThatAreNotStrictJsonAreBroken) {
    fs::create_directories(sessions.parent_path());
    const std::string cases[] = {
        "",                               // empty file
        "\xEF\xBB\xBF[]",                 // byte-order mark
        "[] []",                          // something after the array
        "[\"\xFF\"]",                     // not UTF-8
        "[{\"id\":\"a\",\"id\":\"b\"}]",  // duplicate key
    };
    for (const auto& text : cases) {
        test::write_text(sessions, text);
        test::write_text(folders, text);
        auto store = load_session_store(sessions);
        EXPECT_TRUE(store.sessions.empty());
        EXPECT_TRUE(store.folders.empty());
        EXPECT_EQ(store.kept_aside.size(), 2u) << text;
        EXPECT_FALSE(fs::exists(sessions));
        for (const auto& p : store.kept_aside) fs::remove(p);
    }
    // Trailing white space of every JSON kind is fine.
    test::write_text(sessions, "[] \t\r\n");
    test::write_text(folders, "[\"x\"]\n");
    auto store = load_session_store(sessions);
    EXPECT_TRUE(store.kept_aside.empty());
    EXPECT_EQ(store.folders, (std::vector<std::string>{"x"}));
}

TEST_F(StoreFiles, UnreadableSessionsFileIsKeptAside) {
    // A folder where the file should be cannot be read as a file.
    fs::create_directories(sessions);
    auto store = load_session_store(sessions);
    EXPECT_TRUE(store.sessions.empty());
    ASSERT_EQ(store.kept_aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(store.kept_aside[0]));
    EXPECT_TRUE(save_session_store(store));
}

TEST_F(StoreFiles, NoConfigFolderUsesTheCurrentFolder) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv home("HOME", nullptr);
    const auto old_cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(sessions_json_path(), fs::path("sessions.json"));
    auto store = load_session_store();
    EXPECT_EQ(store.path, fs::path("sessions.json"));
    auto r = upsert_session(store, make("1", "g"));
    fs::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_TRUE(fs::exists(dir / "sessions.json"));
    EXPECT_EQ(read(dir / "folders.json"), "[\n  \"g\"\n]");
}

TEST_F(StoreFiles, ConfigFolderFromTheEnvironmentIsCreatedOnSave) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
    auto store = load_session_store();
    EXPECT_EQ(store.path, dir / "xdg" / "Tavorine" / "sessions.json");
    ASSERT_TRUE(save_session_store(store));
    EXPECT_EQ(read(dir / "xdg" / "Tavorine" / "folders.json"), "[]");
}

TEST_F(StoreFiles, FailedWriteLeavesTheOldFileIntact) {
    auto store = empty_store();
    store.sessions = {make("old", "")};
    ASSERT_TRUE(save_session_store(store));
    const auto before = read(sessions);
    store.sessions.push_back(make("new", "", std::string(4000, 'x')));

    // A file-size limit makes the write fail half-way, as a full disk would.
    auto r = [&] {
        const test::FileSizeLimit limit(1000);
        return save_session_store(store);
    }();

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "writing sessions.json: File too large");
    EXPECT_EQ(read(sessions), before);
    EXPECT_EQ(count_entries(sessions.parent_path()), 2) << "no temporary file is left";
    EXPECT_EQ(load_session_store(sessions).sessions.size(), 1u);
}

TEST_F(StoreFiles, SaveErrorsCarryTheirContextInTheCurrentLanguage) {
    // The settings folder cannot be made under a file.
    test::write_text(dir / "file", "x");
    SessionStore store;
    store.path = dir / "file" / "sessions.json";
    auto r = save_session_store(store);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "creating the settings folder: Not a directory");

    // folders.json is a folder: it fails, and sessions.json is not replaced either.
    fs::create_directories(folders);
    set_language(Language::Indonesian);
    r = save_session_store(empty_store());
    set_language(Language::English);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "menulis folders.json: Is a directory");
    EXPECT_FALSE(fs::exists(sessions));

    set_language(Language::Indonesian);
    store.path = dir / "file" / "sessions.json";
    r = save_session_store(store);
    set_language(Language::English);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "membuat folder konfigurasi");
}

TEST_F(StoreFiles, FailedSecondFileLeavesBothFilesAsTheyWere) {
    auto store = empty_store();
    store.sessions = {make("old", "Old")};
    ASSERT_TRUE(save_session_store(store));
    const auto sessions_before = read(sessions);
    const auto folders_before = read(folders);
    // A small new session, but a folder list far over the limit: sessions.json alone would
    // fit, folders.json stops half-way as on a full disk.
    store.sessions.push_back(make("new", "New"));
    for (int i = 0; i < 100; ++i)
        store.folders.push_back("folder " + std::string(40, 'f') + std::to_string(i));

    auto r = [&] {
        const test::FileSizeLimit limit(1000);
        return save_session_store(store);
    }();

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "writing folders.json: File too large");
    EXPECT_EQ(read(sessions), sessions_before) << "nothing was saved, as the error says";
    EXPECT_EQ(read(folders), folders_before);
    EXPECT_EQ(count_entries(sessions.parent_path()), 2) << "no temporary file is left";
}

TEST_F(StoreFiles, FilesArePrivateAndLinksStayLinks) {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
    auto store = load_session_store();
    store.sessions = {make("1", "g")};
    ASSERT_TRUE(save_session_store(store));
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    const auto cfg = dir / "xdg" / "Tavorine";
    EXPECT_EQ(mode(cfg), fs::perms::owner_all);
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode(cfg / "sessions.json"), rw);
    EXPECT_EQ(mode(cfg / "folders.json"), rw);

    // A sessions.json kept elsewhere through a link, readable by others: the link stays,
    // its target gets the new content and is narrowed to the owner.
    fs::create_directories(dir / "synced");
    fs::rename(cfg / "sessions.json", dir / "synced" / "sessions.json");
    fs::permissions(dir / "synced" / "sessions.json",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read);
    fs::create_symlink(dir / "synced" / "sessions.json", cfg / "sessions.json");
    ASSERT_TRUE(upsert_session(store, make("2", "h")));
    EXPECT_TRUE(fs::is_symlink(cfg / "sessions.json"));
    EXPECT_EQ(load_session_store().sessions.size(), 2u);
    EXPECT_EQ(mode(dir / "synced" / "sessions.json"), rw);
}

TEST_F(StoreFiles, LoadingRemovesTemporaryFilesOfSavesThatWereCutShort) {
    auto store = empty_store();
    ASSERT_TRUE(save_session_store(store));
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const auto cfg = sessions.parent_path();
    const auto stale_sessions = cfg / (".sessions.json.tmp-" + std::to_string(dead) + "-Ab12Cd");
    const auto stale_folders = cfg / (".folders.json.tmp-" + std::to_string(dead) + "-Ab12Cd");
    const auto running = cfg / (".sessions.json.tmp-" + std::to_string(getpid()) + "-Ab12Cd");
    const auto foreign = cfg / (".other.json.tmp-" + std::to_string(dead) + "-Ab12Cd");
    for (const auto& p : {stale_sessions, stale_folders, running, foreign})
        test::write_text(p, std::string(100, 'x'));
    (void)load_session_store(sessions);
    EXPECT_FALSE(fs::exists(stale_sessions));
    EXPECT_FALSE(fs::exists(stale_folders));
    EXPECT_TRUE(fs::exists(running)) << "a save of a running process is left alone";
    EXPECT_TRUE(fs::exists(foreign)) << "only the store's own files";
}

TEST_F(StoreFiles, AFileKeptAsideSaysWhy) {
    fs::create_directories(sessions.parent_path());
    auto store = empty_store();
    store.sessions = {make("a", ""), make("b", "")};
    store.sessions[1].port = 22;
    std::string text = sessions_to_json(store.sessions);
    const auto at = text.rfind("\"port\": 22");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "\"port\": 70000");
    test::write_text(sessions, text);
    test::write_text(folders, "[\"a\",");

    auto loaded = load_session_store(sessions);
    ASSERT_EQ(loaded.kept_aside.size(), 2u);
    ASSERT_EQ(loaded.kept_aside_why.size(), 2u);
    EXPECT_NE(loaded.kept_aside_why[0].find("70000"), std::string::npos)
        << loaded.kept_aside_why[0];
    EXPECT_NE(loaded.kept_aside_why[0].find(" at line "), std::string::npos)
        << loaded.kept_aside_why[0];
    EXPECT_NE(loaded.kept_aside_why[1].find("line 1, column"), std::string::npos)
        << loaded.kept_aside_why[1];
    const std::string shown = kept_aside_text(loaded);
    EXPECT_TRUE(shown.starts_with(loaded.kept_aside[0].string() + " (")) << shown;
    EXPECT_NE(shown.find(loaded.kept_aside_why[0]), std::string::npos) << shown;
}

TEST_F(StoreFiles, UpsertReplacesInPlaceThenSortsStably) {
    auto store = empty_store();
    store.sessions = {make("b", "", "B"), make("a", "", "A")};
    store.folders = {"keep"};
    ASSERT_TRUE(upsert_session(store, make("c", "", "a")));
    // "A" and "a" compare equal and keep their order; "B" goes after them.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(store.folders, (std::vector<std::string>{"keep"}));

    // Replacing "b" with a copy labelled "0" puts it first; the others keep their order.
    ASSERT_TRUE(upsert_session(store, make("b", "", "0")));
    EXPECT_EQ(ids(store), (std::vector<std::string>{"b", "a", "c"}));

    // The folder of a session that moves stays an explicit folder.
    ASSERT_TRUE(upsert_session(store, make("x", "Moved/Away")));
    ASSERT_TRUE(upsert_session(store, make("x", "")));
    EXPECT_EQ(store.folders, (std::vector<std::string>{"Moved", "Moved/Away", "keep"}));
    EXPECT_EQ(load_session_store(sessions).sessions, store.sessions);
}

TEST_F(StoreFiles, UpsertChangesMemoryEvenWhenSavingFails) {
    test::write_text(dir / "file", "x");
    SessionStore store;
    store.path = dir / "file" / "sessions.json";
    EXPECT_FALSE(upsert_session(store, make("1", "")));
    EXPECT_EQ(store.sessions.size(), 1u);
}

TEST_F(StoreFiles, RenameFolderMovesEverythingUnderIt) {
    auto store = empty_store();
    store.sessions = {make("1", " Prod / Web "), make("2", "Prod/Web/x"), make("3", "Prod"),
                      make("4", " Other ")};
    store.folders = {"Prod/Web/empty"};
    ASSERT_TRUE(rename_folder(store, " Prod / Web ", "Web"));
    // Sorted by the groups as stored: " Other " (a space first), Prod, Web, Web/x.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"4", "3", "1", "2"}));
    std::map<std::string, std::string> groups;
    for (const auto& s : store.sessions) groups[s.id] = s.group;
    EXPECT_EQ(groups["1"], "Web");
    EXPECT_EQ(groups["2"], "Web/x");
    EXPECT_EQ(groups["3"], "Prod");
    EXPECT_EQ(groups["4"], " Other ") << "a session outside keeps its group untouched";
    EXPECT_EQ(store.folders,
              (std::vector<std::string>{"Other", "Prod", "Web", "Web/empty", "Web/x"}));
    EXPECT_EQ(load_session_store(sessions).sessions, store.sessions);
}

TEST_F(StoreFiles, RenameFolderToEmptyMovesContentsToTopLevel) {
    auto store = empty_store();
    store.sessions = {make("1", "a"), make("2", "a/b")};
    store.folders = {"a/c"};
    ASSERT_TRUE(rename_folder(store, "a", ""));
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(store.sessions[0].group, "");
    EXPECT_EQ(store.sessions[1].group, "b");
    EXPECT_EQ(store.folders, (std::vector<std::string>{"b", "c"})) << "the folder itself is gone";
}

TEST_F(StoreFiles, RenameFolderIntoItselfAndOntoAnother) {
    auto store = empty_store();
    store.sessions = {make("1", "a"), make("2", "a/x")};
    ASSERT_TRUE(rename_folder(store, "a", "a/b"));
    EXPECT_EQ(store.sessions[0].group, "a/b");
    EXPECT_EQ(store.sessions[1].group, "a/b/x");
    EXPECT_EQ(store.folders, (std::vector<std::string>{"a/b", "a/b/x"}));
    EXPECT_EQ(read(folders), "[\n  \"a\",\n  \"a/b\",\n  \"a/b/x\"\n]") << "a stays as parent";

    // Onto an existing folder: the two merge.
    store.folders.push_back("m/y");
    ASSERT_TRUE(rename_folder(store, "a/b", "m"));
    EXPECT_EQ(store.folders, (std::vector<std::string>{"a", "m", "m/x", "m/y"}));
}

TEST_F(StoreFiles, RenameFolderWithEmptyOldPathDoesNothing) {
    auto store = empty_store();
    store.sessions = {make("1", "a")};
    ASSERT_TRUE(rename_folder(store, " / ", "b"));
    EXPECT_EQ(store.sessions[0].group, "a");
    EXPECT_FALSE(fs::exists(sessions)) << "nothing is written";

    // A new path equal to old still refreshes and saves.
    ASSERT_TRUE(rename_folder(store, "a", " a "));
    EXPECT_EQ(store.folders, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(fs::exists(sessions));
}

TEST(FontSize, StoredFormAndChangeTest) {
    EXPECT_EQ(font_size_for_store(13.0f), std::nullopt);
    EXPECT_EQ(font_size_for_store(14.0f), 14.0f);
    EXPECT_EQ(font_size_for_store(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float current;
        float saved;
        bool save;
    };
    const Case cases[] = {
        {13.0f, 13.0f, false}, {14.0f, 13.0f, true}, {nan, 13.0f, false},
        {nan, nan, false},     {inf, 13.0f, false},  {14.0f, nan, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font_size_needs_saving(c.current, c.saved), c.save)
            << c.current << " " << c.saved;
}

TEST_F(StoreFiles, FontSizeIsSavedIntoTheStoredSession) {
    auto store = empty_store();
    store.sessions = {make("1", "")};
    ASSERT_TRUE(store_font_size(store, "1", 14.0f));
    EXPECT_EQ(store.sessions[0].font_size, 14.0f);
    EXPECT_NE(read(sessions).find("\"forwards\": [],\n    \"font_size\": 14.0\n  }"),
              std::string::npos);

    ASSERT_TRUE(store_font_size(store, "1", 13.0f));
    EXPECT_FALSE(store.sessions[0].font_size);
    EXPECT_EQ(read(sessions).find("font_size"), std::string::npos);
}

TEST_F(StoreFiles, FontSizeOfUnsavedSessionOrNotFiniteChangesNothing) {
    auto store = empty_store();
    store.sessions = {make("1", "")};
    store.sessions[0].font_size = 15.0f;
    ASSERT_TRUE(store_font_size(store, "quick-connect", 20.0f));
    ASSERT_TRUE(store_font_size(store, "1", std::numeric_limits<float>::quiet_NaN()));
    ASSERT_TRUE(store_font_size(store, "1", -std::numeric_limits<float>::infinity()));
    EXPECT_EQ(store.sessions[0].font_size, 15.0f);
    EXPECT_FALSE(fs::exists(sessions)) << "nothing is saved";
}

}  // namespace
}  // namespace tav
