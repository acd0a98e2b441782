// The import and export windows in headless frames: grouping, check boxes and texts of the
// rows, and what their buttons do, with the file dialogs answered by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "import/export_file.hpp"
#include "platform/dialogs.hpp"
#include "session/store.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

Session saved_session(const std::string& name, const std::string& group) {
    Session s = key_session(name);
    s.group = group;
    s.host = name + ".example";
    return s;
}

ImportCandidate candidate(ImportSource source, const std::string& host, bool already_saved) {
    ImportCandidate c;
    c.session = new_session();
    c.session.name = host;
    c.session.host = host;
    c.source = source;
    c.already_saved = already_saved;
    c.selected = !already_saved;
    return c;
}

// Answers every file dialog with `answer` (empty: cancelled) and keeps what was asked.
struct DialogAnswer {
    explicit DialogAnswer(std::vector<std::filesystem::path> a = {}) : answer(std::move(a)) {}
    std::vector<std::filesystem::path> answer;
    std::vector<DialogRequest> asked;
    ScopedDialogProvider provider{[this](const DialogRequest& r) {
        asked.push_back(r);
        return answer;
    }};
};

class ImportExport : public UiDriver {
  protected:
    ImportExport() {
        start();
        step();
    }
    bool drawn_below(std::string_view upper, std::string_view lower) const {
        const auto a = rect(upper), b = rect(lower);
        return a && b && b->Min.y >= a->Max.y;
    }
};

TEST_F(ImportExport, NothingFoundShowsTheHintTheWarningsAndNoImport) {
    app().import_result =
        ImportResult{{}, {"PuTTY: 2 non-SSH session(s) (Telnet, serial…) skipped"}};
    steps(2);
    EXPECT_TRUE(drawn("import/nothing_found"));
    EXPECT_FALSE(drawn("import/select_all"));
    EXPECT_TRUE(drawn_below("import/nothing_found", "import/warning/0"));
    click("import/import");  // disabled: Import 0
    ASSERT_TRUE(app().import_result);
    EXPECT_TRUE(app().store.sessions.empty());
}

TEST_F(ImportExport, LongTextsWrapInsideTheDefaultWidth) {
    struct Case {
        Language language;
        const char* title;
    };
    const std::string warning =
        "~/.ssh/config: Include /home/someone/.ssh/config.d/a-rather-long-name-of-an-included-"
        "file was not followed, and neither was /etc/ssh/ssh_config.d/another-long-name.conf";
    for (const Case& c :
         {Case{Language::English, "Import sessions"}, Case{Language::Indonesian, "Impor sesi"}}) {
        set_language(c.language);
        app().import_result = ImportResult{{}, {warning}};
        steps(3);
        const ImGuiWindow* w = open_window(c.title);
        ASSERT_NE(w, nullptr) << c.title;
        EXPECT_LE(w->Size.x, 560.5f) << c.title;
        for (const char* key : {"import/nothing_found", "import/warning/0"}) {
            const auto r = rect(key);
            ASSERT_TRUE(r) << key;
            EXPECT_LE(r->Max.x, w->Pos.x + w->Size.x) << key;
        }
        app().import_result.reset();
        steps(2);
    }
    // The export window's note wraps the same way.
    app().store.sessions = {saved_session("web", "")};
    for (const Case& c :
         {Case{Language::English, "Export sessions"}, Case{Language::Indonesian, "Ekspor sesi"}}) {
        set_language(c.language);
        app().export_selection = ExportSelection{{{app().store.sessions[0].id, true}}};
        steps(3);
        const ImGuiWindow* w = open_window(c.title);
        ASSERT_NE(w, nullptr) << c.title;
        EXPECT_LE(w->Size.x, 520.5f) << c.title;
        app().export_selection.reset();
        steps(2);
    }
    set_language(Language::English);
}

TEST_F(ImportExport, CandidatesBySourceWithNotesKeysAndTunnels) {
    ImportResult r;
    r.candidates.push_back(candidate(ImportSource::Putty, "putty.example", false));
    ImportCandidate cfg = candidate(ImportSource::OpenSsh, "cfg.example", false);
    cfg.note = "no User set; using alice";
    cfg.session.key_path = "/home/alice/.ssh/id_ed25519";
    cfg.session.forwards = {{ForwardKind::Local, 8080, "db", 80}};
    r.candidates.push_back(cfg);
    r.candidates.push_back(candidate(ImportSource::OpenSsh, "saved.example", true));
    r.candidates.push_back(candidate(ImportSource::ExportFile, "file.example", false));
    r.warnings = {"~/.ssh/config: Include other was not followed"};
    app().import_result = std::move(r);
    steps(2);

    EXPECT_EQ(keys_from_top("import/heading/"),
              (std::vector<std::string>{"import/heading/OpenSSH (~/.ssh/config)",
                                        "import/heading/PuTTY", "import/heading/Tavorine"}));
    EXPECT_EQ(keys_from_top("import/candidate/"),
              (std::vector<std::string>{"import/candidate/1", "import/candidate/2",
                                        "import/candidate/0", "import/candidate/3"}));
    EXPECT_TRUE(drawn_below("import/candidate/1", "import/note/1"));
    EXPECT_TRUE(drawn_below("import/note/1", "import/brings/1"));
    EXPECT_TRUE(drawn_below("import/brings/1", "import/candidate/2"));
    EXPECT_FALSE(drawn("import/note/0"));
    EXPECT_FALSE(drawn("import/brings/0"));
    EXPECT_TRUE(drawn("import/already_saved/2"));
    EXPECT_FALSE(drawn("import/already_saved/1"));

    auto selected = [&] {
        std::vector<bool> out;
        for (const auto& c : app().import_result->candidates) out.push_back(c.selected);
        return out;
    };
    click("import/candidate/2");  // already saved: cannot be ticked
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false, true}));
    click("import/select_none");
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, false}));
    click("import/select_all");
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false, true}));
    click("import/candidate/0");
    click("import/candidate/3");
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false}));

    click("import/import");
    EXPECT_FALSE(app().import_result);
    ASSERT_EQ(app().store.sessions.size(), 1u);
    EXPECT_EQ(app().store.sessions[0].host, "cfg.example");
    EXPECT_EQ(app().status_text, "1 sessions imported.");
    EXPECT_EQ(load_session_store(sessions_json()).sessions.size(), 1u);
}

TEST_F(ImportExport, OpenFileReplacesTheListAndCancelKeepsIt) {
    write_text(dir / "portable.INI", "[Bookmarks]\na=#109#0%moba.example%22%u\n");
    app().import_result = ImportResult{{candidate(ImportSource::OpenSsh, "old", false)}, {"w"}};
    steps(2);
    {
        DialogAnswer cancel;
        click("import/open_file");
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0].kind, DialogKind::OpenFile);
        EXPECT_EQ(cancel.asked[0].title, "Import sessions from a file");
        EXPECT_TRUE(cancel.asked[0].filters.empty());
        ASSERT_TRUE(app().import_result);
        EXPECT_EQ(app().import_result->candidates.size(), 1u);
        EXPECT_EQ(app().import_result->warnings, std::vector<std::string>{"w"});
    }
    DialogAnswer chosen({dir / "portable.INI"});
    click("import/open_file");
    ASSERT_TRUE(app().import_result);
    ASSERT_EQ(app().import_result->candidates.size(), 1u);
    EXPECT_EQ(app().import_result->candidates[0].session.host, "moba.example");
    EXPECT_TRUE(app().import_result->candidates[0].selected);
    EXPECT_TRUE(app().import_result->warnings.empty());
    step();
    EXPECT_EQ(keys_from_top("import/heading/"),
              std::vector<std::string>{"import/heading/MobaXterm"});
}

TEST_F(ImportExport, ExportWritesTheCheckedSessionsAndCloses) {
    app().store.sessions = {saved_session("a", ""), saved_session("b", "Prod"),
                            saved_session("c", "Prod")};
    ExportSelection selection;
    for (const auto& s : app().store.sessions) selection.entries.push_back({s.id, true});
    app().export_selection = selection;
    steps(2);
    EXPECT_EQ(keys_from_top("export/heading/"),
              (std::vector<std::string>{"export/heading/", "export/heading/Prod"}));
    click("export/entry/1");
    ASSERT_FALSE(app().export_selection->entries[1].checked);

    const auto target = dir / "out" / "tavorine-sessions.json";
    std::filesystem::create_directories(target.parent_path());
    DialogAnswer answer({target});
    click("export/export");
    ASSERT_EQ(answer.asked.size(), 1u);
    EXPECT_EQ(answer.asked[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(answer.asked[0].title, "Export sessions");
    EXPECT_EQ(answer.asked[0].proposed_name, "tavorine-sessions.json");
    ASSERT_EQ(answer.asked[0].filters.size(), 1u);
    EXPECT_EQ(answer.asked[0].filters[0].name, "JSON");
    EXPECT_EQ(answer.asked[0].filters[0].extensions, std::vector<std::string>{"json"});

    EXPECT_FALSE(app().export_selection);
    EXPECT_EQ(app().status_text, "2 sessions exported to " + target.string());
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    const auto written = read_export_file(read_text(target));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, (std::vector<Session>{app().store.sessions[0], app().store.sessions[2]}));
}

TEST_F(ImportExport, ACancelledOrFailedExportKeepsTheDialog) {
    app().store.sessions = {saved_session("a", "")};
    app().export_selection = ExportSelection{{{app().store.sessions[0].id, true}}};
    steps(2);
    {
        DialogAnswer cancel;
        click("export/export");
        EXPECT_EQ(cancel.asked.size(), 1u);
        EXPECT_TRUE(app().export_selection);
    }
    const auto target = dir / "missing" / "x.json";
    DialogAnswer answer({target});
    click("export/export");
    ASSERT_TRUE(app().export_selection);
    EXPECT_TRUE(app().export_selection->entries[0].checked);
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_TRUE(app().status_text.starts_with("Export failed: " + target.string() + ": "))
        << app().status_text;
    EXPECT_FALSE(std::filesystem::exists(target));

    // Nothing checked: the export button does nothing.
    click("export/select_none");
    const std::size_t asked = answer.asked.size();
    click("export/export");
    EXPECT_EQ(answer.asked.size(), asked);
    click("export/select_all");
    EXPECT_TRUE(app().export_selection->entries[0].checked);
}

TEST_F(ImportExport, AFailedExportLeavesTheFileItWouldReplaceAndALinkKeepsItsTarget) {
    app().store.sessions = {saved_session("a", ""), saved_session("b", "")};
    app().export_selection =
        ExportSelection{{{app().store.sessions[0].id, true}, {app().store.sessions[1].id, true}}};
    steps(2);
    const auto target = dir / "exports" / "sessions.json";
    const auto link = dir / "link.json";
    std::filesystem::create_directories(target.parent_path());
    write_text(target, "old");
    std::filesystem::create_symlink(target, link);
    DialogAnswer answer({link});
    {
        const FileSizeLimit limit(64);  // the export is longer: its write fails half-way
        click("export/export");
    }
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_TRUE(app().status_text.starts_with("Export failed: " + link.string() + ": "))
        << app().status_text;
    ASSERT_TRUE(app().export_selection);
    EXPECT_EQ(read_text(target), "old");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    click("export/export");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    EXPECT_FALSE(app().export_selection);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const auto written = read_export_file(read_text(target));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), 2u);
}

}  // namespace
}  // namespace tav::test
