// The folder-name window, the password prompt and the slots of the other frame windows in
// headless frames: keys and buttons, the folder checks, what reaches the files and the
// keyring, the import action and the export list's pruning.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/new_session.hpp"
#include "app/windows.hpp"
#include "base/text.hpp"
#include "keyring_gate.hpp"
#include "session/passwords.hpp"
#include "session/store.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

// Puts the language back to English when a case of another language ends.
struct EnglishAfter {
    ~EnglishAfter() { set_language(Language::English); }
};

// Whether the toolkit's own edit buffers still hold the text (in UTF-8 or as wide characters).
bool toolkit_holds_text(std::string_view text) {
    const ImGuiInputTextState& st = GImGui->InputTextState;
    auto holds = [&](const char* data, std::size_t bytes) {
        return data && std::string_view(data, bytes).find(text) != std::string_view::npos;
    };
    std::u16string wide;
    for (char c : text) wide.push_back(static_cast<char16_t>(c));
    const std::string_view wide_bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    auto holds_wide = [&](const ImWchar* data, int capacity) {
        return data && std::string_view(reinterpret_cast<const char*>(data),
                                        static_cast<std::size_t>(capacity) * sizeof(ImWchar))
                               .find(wide_bytes) != std::string_view::npos;
    };
    return holds(st.TextA.Data, static_cast<std::size_t>(st.TextA.Capacity)) ||
           holds(st.InitialTextA.Data, static_cast<std::size_t>(st.InitialTextA.Capacity)) ||
           holds_wide(st.TextW.Data, st.TextW.Capacity);
}

class Dialogs : public UiDriver {
  protected:
    Dialogs() {
        start();
        step();
    }
    SessionStore on_disk() const { return load_session_store(sessions_json()); }
    bool folder_on_disk(const std::string& path) const {
        const auto folders = collect_folders(on_disk());
        return std::find(folders.begin(), folders.end(), path) != folders.end();
    }
    Session in_folder(const std::string& name, const std::string& group) {
        Session s = key_session(name);
        s.group = group;
        return s;
    }
    void open_folder_dialog(FolderDialog d) {
        app().folder_dialog = std::move(d);
        steps(3);  // the field takes the keyboard focus
    }
};

// ---------------------------------------------------------------------------------------------
// Folder-name window

TEST_F(Dialogs, EnterInTheNameFieldConfirmsLikeOk) {
    open_folder_dialog(FolderDialog{"", "", std::nullopt, std::nullopt});
    ASSERT_TRUE(open_window("###folder_name_window"));
    EXPECT_STREQ(folder_dialog_title(*app().folder_dialog), "New folder");
    EXPECT_FALSE(drawn("folder_dialog:parent"));  // at the top level
    // Typing goes to the field without clicking it first.
    type("  Lab ");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(app().folder_dialog);
    EXPECT_TRUE(folder_on_disk("Lab"));
    EXPECT_EQ(app().status_text, "Folder Lab saved.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    step();
    EXPECT_FALSE(open_window("###folder_name_window"));

    // OK does the same for a subfolder.
    open_folder_dialog(FolderDialog{"Lab", "", std::nullopt, std::nullopt});
    EXPECT_STREQ(folder_dialog_title(*app().folder_dialog), "New subfolder");
    EXPECT_TRUE(drawn("folder_dialog:parent"));
    type("DB");
    click("folder_dialog:ok");
    EXPECT_FALSE(app().folder_dialog);
    EXPECT_TRUE(folder_on_disk("Lab/DB"));
    EXPECT_EQ(app().status_text, "Folder Lab/DB saved.");
}

TEST_F(Dialogs, TheFieldTakesTheFocusBackAfterAClickElsewhere) {
    open_folder_dialog(FolderDialog{"", "", std::nullopt, std::nullopt});
    click(ImVec2(900, 700));  // the central area
    steps(2);
    type("x");
    ASSERT_TRUE(app().folder_dialog);
    EXPECT_EQ(app().folder_dialog->name, "x");
    // A click on Cancel completes although the field wants the focus.
    click("folder_dialog:cancel");
    EXPECT_FALSE(app().folder_dialog);
}

TEST_F(Dialogs, FolderNamesAreChecked) {
    ASSERT_TRUE(upsert_session(app().store, in_folder("w", "Prod/Web")).has_value());
    ASSERT_TRUE(upsert_session(app().store, in_folder("d", "Prod/DB")).has_value());
    struct Case {
        FolderDialog dialog;
        const char* en;  // the error line; nullptr: accepted
        const char* id;
    };
    const Case cases[] = {
        {{"", "", std::nullopt, std::nullopt}, "The folder needs a name.", "Folder perlu nama."},
        {{"", " \t ", std::nullopt, std::nullopt},
         "The folder needs a name.",
         "Folder perlu nama."},
        {{"", "a/b", std::nullopt, std::nullopt},
         "A folder name cannot contain /. Make a subfolder instead.",
         "Nama folder tidak boleh berisi /. Buat subfolder saja."},
        {{"Prod", "Web", std::nullopt, std::nullopt},
         "There is already a folder with that name here.",
         "Sudah ada folder dengan nama itu di sini."},
        {{"Prod", " DB ", "Prod/Web", std::nullopt},
         "There is already a folder with that name here.",
         "Sudah ada folder dengan nama itu di sini."},
        // Renaming a folder to its own name passes the check.
        {{"Prod", "Web", "Prod/Web", std::nullopt}, nullptr, nullptr},
    };
    for (const Language lang : {Language::English, Language::Indonesian}) {
        const EnglishAfter english;
        set_language(lang);
        const bool en = lang == Language::English;
        for (const auto& c : cases) {
            app().folder_dialog = c.dialog;
            confirm_folder_dialog(app());
            if (c.en) {
                ASSERT_TRUE(app().folder_dialog) << c.en;
                EXPECT_EQ(app().folder_dialog->error, en ? c.en : c.id);
                EXPECT_EQ(app().folder_dialog->name, c.dialog.name);
            } else {
                EXPECT_FALSE(app().folder_dialog);
                EXPECT_EQ(app().status_text,
                          en ? "Folder Prod/Web saved." : "Folder Prod/Web disimpan.");
                EXPECT_EQ(app().status_kind, StatusKind::Success);
            }
        }
    }
    // The error shows in the window, which stays open.
    app().folder_dialog = FolderDialog{"", "", std::nullopt, std::nullopt};
    steps(2);
    click("folder_dialog:ok");
    ASSERT_TRUE(app().folder_dialog);
    EXPECT_EQ(app().folder_dialog->error, "The folder needs a name.");
    step();
    EXPECT_TRUE(open_window("###folder_name_window"));
}

TEST_F(Dialogs, RenamingMovesTheFolderWithItsContent) {
    const Session web = in_folder("w", "Prod/Web");
    ASSERT_TRUE(upsert_session(app().store, web).has_value());
    open_folder_dialog(FolderDialog{"", "Prod", "Prod", std::nullopt});
    EXPECT_STREQ(folder_dialog_title(*app().folder_dialog), "Rename folder");
    key(GLFW_KEY_END);  // the name comes selected
    type("uction");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(app().folder_dialog);
    EXPECT_EQ(on_disk().sessions.at(0).group, "Production/Web");
    EXPECT_FALSE(folder_on_disk("Prod"));
    EXPECT_EQ(app().status_text, "Folder Production saved.");
}

TEST_F(Dialogs, AFolderThatCannotBeSavedIsReported) {
    ASSERT_TRUE(upsert_session(app().store, in_folder("w", "Prod")).has_value());
    write_text(dir / "blocker", "a file where the folder should be");
    app().store.path = dir / "blocker" / "sessions.json";
    struct Case {
        Language lang;
        FolderDialog dialog;
        const char* prefix;
    };
    const Case cases[] = {
        {Language::English, {"", "Lab", std::nullopt, std::nullopt}, "Could not save the folder: "},
        {Language::English, {"", "Stage", "Prod", std::nullopt}, "Could not save the folder: "},
        {Language::Indonesian,
         {"", "Lab2", std::nullopt, std::nullopt},
         "Gagal menyimpan folder: "},
        {Language::Indonesian, {"", "Test", "Stage", std::nullopt}, "Gagal menyimpan folder: "},
    };
    for (const auto& c : cases) {
        const EnglishAfter english;
        set_language(c.lang);
        app().folder_dialog = c.dialog;
        confirm_folder_dialog(app());
        EXPECT_FALSE(app().folder_dialog);
        // The error's whole chain follows the text.
        EXPECT_TRUE(app().status_text.starts_with(c.prefix)) << app().status_text;
        EXPECT_GT(app().status_text.size(), std::string_view(c.prefix).size());
        EXPECT_EQ(app().status_kind, StatusKind::Error);
    }
}

// ---------------------------------------------------------------------------------------------
// Password prompt

TEST_F(Dialogs, EnterInThePasswordFieldConnectsAndRemembers) {
    Session s = key_session("box");
    s.auth = AuthMethod::Password;
    s.username = "";
    app().store.sessions = {s};
    app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    steps(3);
    ASSERT_TRUE(open_window("Password"));
    EXPECT_TRUE(drawn("prompt:who:@127.0.0.1:1"));  // an empty user leaves the at sign first
    type("s3cret");
    key(GLFW_KEY_ENTER);
    settle_keyring();
    EXPECT_FALSE(app().pending_password);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].session.id, s.id);
    EXPECT_EQ(load_password(s.id), "s3cret");
    EXPECT_FALSE(toolkit_holds_text("s3cret")) << "the field's copies are wiped on close";
}

TEST_F(Dialogs, RememberingWaitsForTheKeyringWithoutStoppingTheFrames) {
    Session s = key_session("box");
    s.auth = AuthMethod::Password;
    app().store.sessions = {s};
    KeyringGate gate;
    app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    steps(3);
    type("slow");
    key(GLFW_KEY_ENTER);
    steps(10);
    ASSERT_TRUE(app().pending_password);
    EXPECT_TRUE(drawn("prompt:waiting"));
    EXPECT_TRUE(app().tabs.empty()) << "the connection opens once the keyring answered";
    gate.release();
    settle_keyring();
    EXPECT_FALSE(app().pending_password);
    EXPECT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(load_password(s.id), "slow");
}

TEST_F(Dialogs, ThePromptForgetsWhenAskedAndCancelOpensNothing) {
    Session s = key_session("box");
    s.auth = AuthMethod::Password;
    app().store.sessions = {s};
    app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    steps(3);
    EXPECT_TRUE(drawn("prompt:who:root@127.0.0.1:1"));
    click("prompt:remember");
    EXPECT_FALSE(app().pending_password->remember);
    type("once");
    click("prompt:connect");
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(load_password(s.id), std::nullopt);

    app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    steps(3);
    click("prompt:cancel");
    EXPECT_FALSE(app().pending_password);
    EXPECT_EQ(app().tabs.size(), 1u);
}

TEST_F(Dialogs, AnUnsavedSessionIsNeverRemembered) {
    // A quick connect's session is not in the store: the prompt offers no Remember, and even
    // a request that asks for it stores nothing.
    Session s = key_session("quick");
    s.auth = AuthMethod::Password;
    app().pending_password = PendingPassword{TabPlacement::Append, 0, s, {}, true};
    steps(3);
    ASSERT_TRUE(open_window("Password"));
    EXPECT_TRUE(drawn("prompt:password"));
    EXPECT_FALSE(drawn("prompt:remember"));
    type("typed");
    key(GLFW_KEY_ENTER);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(load_password(s.id), std::nullopt);
    EXPECT_EQ(read_password(s.id).kind, PasswordRead::Kind::Missing);
}

TEST_F(Dialogs, APasswordThatCannotBeRememberedStillConnects) {
    Session s = key_session("box");
    s.auth = AuthMethod::Password;
    app().store.sessions = {s};
    struct Case {
        Language lang;
        const char* prefix;
    };
    const Case cases[] = {{Language::English, "Password not saved: "},
                          {Language::Indonesian, "Kata sandi tidak tersimpan: "}};
    for (const auto& c : cases) {
        const EnglishAfter english;
        set_language(c.lang);
        const std::size_t tabs = app().tabs.size();
        connect_with_password(app(), PendingPassword{TabPlacement::Append, 0, s,
                                                     Secret(std::string(1300, 'x')), true});
        settle_keyring();
        EXPECT_EQ(app().tabs.size(), tabs + 1);
        EXPECT_TRUE(app().status_text.starts_with(c.prefix)) << app().status_text;
        EXPECT_EQ(app().status_kind, StatusKind::Error);
    }
}

// ---------------------------------------------------------------------------------------------
// Import, export and the other windows' slots

ImportCandidate candidate(Session s, bool selected, bool already_saved = false) {
    ImportCandidate c;
    c.session = std::move(s);
    c.selected = selected;
    c.already_saved = already_saved;
    c.source = ImportSource::OpenSsh;
    return c;
}

TEST_F(Dialogs, ImportAppendsTheSelectedSessionsSortedAndSaves) {
    const Session kept = in_folder("kept", "");
    ASSERT_TRUE(upsert_session(app().store, kept).has_value());
    app().store.folders = {"Empty"};
    ImportResult result;
    result.candidates = {candidate(in_folder("zulu", ""), true),
                         candidate(in_folder("skipped", ""), false),
                         candidate(in_folder("alpha", "OpenSSH"), true),
                         candidate(clone_session(kept), true, true)};  // imported anyway
    result.warnings = {"a warning"};
    import_selected(app(), std::move(result));
    EXPECT_EQ(app().status_text, "3 sessions imported.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    const SessionStore disk = on_disk();
    std::vector<std::string> names;
    for (const auto& s : disk.sessions) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "kept", "zulu", "alpha"}));
    EXPECT_NE(std::find(disk.folders.begin(), disk.folders.end(), "Empty"), disk.folders.end());

    import_selected(app(), ImportResult{{candidate(in_folder("no", ""), false)}, {}});
    EXPECT_EQ(app().status_text, "0 sessions imported.");
    EXPECT_EQ(on_disk().sessions.size(), 4u);

    write_text(dir / "blocker", "a file where the folder should be");
    app().store.path = dir / "blocker" / "sessions.json";
    import_selected(app(), ImportResult{{candidate(in_folder("mem", ""), true)}, {}});
    EXPECT_TRUE(app().status_text.starts_with("Could not save: "));
    EXPECT_EQ(app().store.sessions.size(), 5u);  // kept in memory
}

TEST_F(Dialogs, ExportEntriesOfDeletedSessionsAreDropped) {
    const Session a = key_session("a");
    const Session b = key_session("b");
    app().store.sessions = {a, b};
    app().export_selection = ExportSelection{{{b.id, false}, {"gone", true}, {a.id, true}}};
    step();
    ASSERT_TRUE(app().export_selection);
    const auto& entries = app().export_selection->entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, b.id);
    EXPECT_FALSE(entries[0].checked);
    EXPECT_EQ(entries[1].id, a.id);
}

TEST_F(Dialogs, EachSlotOpensItsWindowAndCloseEmptiesIt) {
    struct Case {
        const char* window;
        std::function<void(App&)> open;
        std::function<bool(const App&)> is_open;
        bool title_bar_close = false;  // closed with the title bar's button only
    };
    const Case cases[] = {
        {"Import sessions", [](App& a) { a.import_result = ImportResult{}; },
         [](const App& a) { return a.import_result.has_value(); }},
        {"Export sessions", [](App& a) { a.export_selection = ExportSelection{}; },
         [](const App& a) { return a.export_selection.has_value(); }},
        {"###update_window", [](App& a) { a.update_window_open = true; },
         [](const App& a) { return a.update_window_open; }, true},
    };
    for (const auto& c : cases) {
        c.open(app());
        steps(2);
        ImGuiWindow* w = open_window(c.window);
        EXPECT_TRUE(w) << c.window;
        if (c.title_bar_close && w) {
            const float size = ImGui::GetFontSize();
            const ImRect bar = w->TitleBarRect();
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            click(ImVec2(bar.Max.x - pad.x - size * 0.5f, bar.Min.y + pad.y + size * 0.5f));
        } else {
            click("window:close");
        }
        EXPECT_FALSE(c.is_open(app())) << c.window;
        step();
        EXPECT_FALSE(open_window(c.window)) << c.window;
    }
}

// The names of the active floating windows that have no fixed id. (A window with a fixed id
// keeps the title it was first drawn with as its name, so those titles are checked on their
// title functions.)
std::vector<std::string> window_titles() {
    std::vector<std::string> out;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow) ||
            (w->Flags & ImGuiWindowFlags_Tooltip) || !(w->Flags & ImGuiWindowFlags_NoMove) ||
            (w->Flags & ImGuiWindowFlags_NoTitleBar)) {
            continue;
        }
        const std::string_view name(w->Name);
        if (name.find("###") == std::string_view::npos) out.emplace_back(name);
    }
    return out;
}

TEST_F(Dialogs, EachWindowHasItsTitleInBothLanguages) {
    const Session saved = key_session("web");
    app().store.sessions = {saved};
    struct Case {
        std::function<void(App&)> open;
        const char* en;
        const char* id;
    };
    const Case cases[] = {
        {[&](App& a) { a.editor = edit_session_editor(saved); }, "Edit session", "Ubah sesi"},
        {[&](App& a) { a.editor = duplicate_session_editor(saved); }, "Duplicate session",
         "Salin sesi"},
        {[](App& a) { a.editor = new_session_editor(SessionProtocol::Rdp); }, "New session",
         "Sesi baru"},
        {[&](App& a) {
             a.pending_password = PendingPassword{TabPlacement::Append, 0, saved, {}, true};
         },
         "Password", "Kata sandi"},
        {[](App& a) { a.import_result = ImportResult{}; }, "Import sessions", "Impor sesi"},
        {[](App& a) { a.export_selection = ExportSelection{}; }, "Export sessions", "Ekspor sesi"},
    };
    struct Folder {
        FolderDialog dialog;
        const char* en;
        const char* id;
    };
    const Folder folders[] = {
        {{"Prod", "Web", "Prod/Web", std::nullopt}, "Rename folder", "Ganti nama folder"},
        {{"Prod", "", std::nullopt, std::nullopt}, "New subfolder", "Subfolder baru"},
        {{"", "", std::nullopt, std::nullopt}, "New folder", "Folder baru"},
    };
    for (const Language lang : {Language::English, Language::Indonesian}) {
        const EnglishAfter english;
        set_language(lang);
        const bool en = lang == Language::English;
        for (const auto& c : cases) {
            c.open(app());
            steps(2);
            EXPECT_EQ(window_titles(), std::vector<std::string>{en ? c.en : c.id}) << c.en;
            app().editor.reset();
            app().pending_password.reset();
            app().import_result.reset();
            app().export_selection.reset();
            step();
        }
        for (const auto& f : folders) {
            EXPECT_STREQ(folder_dialog_title(f.dialog), en ? f.en : f.id);
        }
    }
}

}  // namespace
}  // namespace tav::test
