// The side panel driven through whole frames: its tab strip, the session tree with its search,
// folders, drag and drop and context menus, and what the tree's actions leave in the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/session_tree.hpp"
#include "base/text.hpp"
#include "keyring_gate.hpp"
#include "session/passwords.hpp"
#include "session/store.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

Session make(std::string name, std::string host, std::string user, std::string group,
             SessionProtocol protocol = SessionProtocol::Ssh) {
    Session s = key_session(name);
    s.host = std::move(host);
    s.username = std::move(user);
    s.group = std::move(group);
    s.protocol = protocol;
    return s;
}

const Session* by_id(const std::vector<Session>& sessions, const std::string& id) {
    auto it = std::find_if(sessions.begin(), sessions.end(),
                           [&](const Session& s) { return s.id == id; });
    return it == sessions.end() ? nullptr : &*it;
}

// Puts the language back to English when a case of another language ends.
struct EnglishAfter {
    ~EnglishAfter() { set_language(Language::English); }
};

class SidePanel : public UiDriver {
  protected:
    // Starts the App on these saved sessions (and folders) and draws two frames, so that the
    // tree has its height.
    void start_with(const std::vector<Session>& sessions,
                    const std::vector<std::string>& folders = {}) {
        SessionStore store;
        store.sessions = sessions;
        store.folders = folders;
        store.path = sessions_json();
        ASSERT_TRUE(save_session_store(store).has_value());
        start();
        steps(2);
    }
    // The store as the files hold it now.
    SessionStore on_disk() const { return load_session_store(sessions_json()); }
    std::string group_on_disk(const std::string& id) const {
        const SessionStore s = on_disk();
        const Session* found = by_id(s.sessions, id);
        return found ? found->group : "<missing>";
    }
    std::set<std::string> shown_rows() const {
        std::set<std::string> out;
        for (auto& k : keys_from_top("row:")) out.insert(k.substr(4));
        return out;
    }
    std::string message() const {
        auto keys = keys_from_top("tree:message:");
        return keys.empty() ? std::string() : keys.front().substr(13);
    }
};

// ---------------------------------------------------------------------------------------------
// Tab strip

TEST_F(SidePanel, FilesIsGreyedWithoutAnActiveSshTabAndFallsBackToSessions) {
    start_with({});
    app().side_tab = SideTab::Files;
    step();
    EXPECT_EQ(app().side_tab, SideTab::Sessions);
    click("side_tab:files");
    EXPECT_EQ(app().side_tab, SideTab::Sessions);

    click("side_tab:tools");
    EXPECT_EQ(app().side_tab, SideTab::Tools);
    EXPECT_FALSE(drawn("tree:search"));

    // An SSH tab makes Files available, connected or not.
    open_tab("web");
    click("side_tab:files");
    EXPECT_EQ(app().side_tab, SideTab::Files);
    click("side_tab:sessions");
    EXPECT_EQ(app().side_tab, SideTab::Sessions);
    EXPECT_TRUE(drawn("tree:search"));
}

// ---------------------------------------------------------------------------------------------
// Building and showing the tree

TEST_F(SidePanel, SearchMatchesLabelHostUserAndFolderJoinedBySpaces) {
    const Session db = make("db prod", "web-db.example", "admin", "Jakarta/Core");
    const Session web = make("frontend", "web1.example", "deploy", "");
    const Session mail = make("", "mail.example", "Root", "Ops");
    start_with({db, web, mail});

    // Typed through the search box once.
    click("tree:search");
    type("prod web");
    step();
    EXPECT_EQ(app().tree_search, "prod web");
    EXPECT_EQ(shown_rows(), std::set<std::string>{db.id});
    click(ImVec2(900, 400));  // leaves the field, so the cases below can set the text

    struct Case {
        const char* query;
        std::set<std::string> rows;
    };
    const Case cases[] = {
        {"", {db.id, web.id, mail.id}}, {"   ", {db.id, web.id, mail.id}},
        {"WEB", {db.id, web.id}},    // host, any case
        {"root@mail", {mail.id}},    // the label of a nameless session
        {"jakarta/core", {db.id}},   // the folder path
        {"deploy", {web.id}},        // the user name
        {"admin jakarta", {db.id}},  // user, then folder
        {"  frontend  ", {web.id}},  // the query is trimmed
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        app().tree_search = c.query;
        step();
        EXPECT_EQ(shown_rows(), c.rows) << c.query;
    }
    EXPECT_EQ(message(), "No matching sessions.");

    // While searching only the folders that lead to matches are shown.
    app().tree_search = "deploy";
    step();
    EXPECT_TRUE(keys_from_top("folder:").empty());
    app().tree_search = "admin";
    step();
    EXPECT_EQ(keys_from_top("folder:"),
              (std::vector<std::string>{"folder:Jakarta", "folder:Jakarta/Core"}));
}

TEST_F(SidePanel, EmptyStoreTextOrItsExplicitFolder) {
    start_with({});
    EXPECT_EQ(message(), "No sessions yet. Start with the SSH session button above.");
    stop();

    start_with({}, {"Lab"});
    EXPECT_EQ(message(), "");
    EXPECT_EQ(keys_from_top("folder:"), std::vector<std::string>{"folder:Lab"});
}

TEST_F(SidePanel, TheEmptyStoreTextWrapsInsideThePanel) {
    const EnglishAfter english;
    for (const Language language : {Language::English, Language::Indonesian}) {
        set_language(language);
        start_with({});
        ASSERT_FALSE(message().empty());
        const auto text = rect("tree:message:" + message());
        const auto search = rect("tree:search");
        ASSERT_TRUE(text && search);
        // The search field spans the panel's content width; the text stays within it, on more
        // than one line.
        EXPECT_LE(text->Max.x, search->Max.x + 0.5f) << message();
        EXPECT_GT(text->GetHeight(), 1.5f * 12.0f) << message();
        stop();
    }
}

TEST_F(SidePanel, FoldersInByteOrderAndSessionsInStoreOrderBelowThem) {
    const Session top = make("top", "h", "u", "");
    const Session deep = make("deep", "h", "u", " a / b ");  // spaces around the names
    start_with({top, deep}, {"b", "B", "\xc3\x84rger", "a"});
    EXPECT_EQ(keys_from_top("folder:"),
              (std::vector<std::string>{"folder:B", "folder:a", "folder:a/b", "folder:b",
                                        "folder:\xc3\x84rger"}));
    // Subfolders of a level come before its sessions; a nested row sits under its folder.
    const auto below = [&](const std::string& upper, const std::string& lower) {
        return rect(upper)->Min.y < rect(lower)->Min.y;
    };
    EXPECT_TRUE(below("folder:\xc3\x84rger", "row:" + top.id));
    EXPECT_TRUE(below("folder:a/b", "row:" + deep.id));
    EXPECT_TRUE(below("row:" + deep.id, "folder:b"));
    EXPECT_GT(rect("row:" + deep.id)->Min.x, rect("row:" + top.id)->Min.x);  // indented
}

TEST_F(SidePanel, ACollapsedFolderOpensWhileSearchingAndClosesAgainAfter) {
    const Session inside = make("inside", "srv.example", "u", "Lab");
    start_with({inside});
    ASSERT_TRUE(drawn("row:" + inside.id));
    click("folder:Lab");
    EXPECT_FALSE(drawn("row:" + inside.id));

    app().tree_search = "srv";
    step();
    EXPECT_TRUE(drawn("row:" + inside.id));
    // A click on the header while searching does not close it.
    click("folder:Lab");
    EXPECT_TRUE(drawn("row:" + inside.id));

    app().tree_search.clear();
    step();
    EXPECT_FALSE(drawn("row:" + inside.id));
    click("folder:Lab");
    EXPECT_TRUE(drawn("row:" + inside.id));
}

// ---------------------------------------------------------------------------------------------
// Rows: double-click, drag and drop

TEST_F(SidePanel, DoubleClickConnectsASingleClickDoesNothing) {
    const Session s = make("router", "127.0.0.1", "root", "");
    start_with({s});
    click("row:" + s.id);
    EXPECT_TRUE(app().tabs.empty());
    pause();
    double_click("row:" + s.id);
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].title, "router");
    EXPECT_EQ(app().tabs[0].session.id, s.id);
}

TEST_F(SidePanel, DroppingASessionMovesItAndSavesTheFiles) {
    const Session a = make("alpha", "h1", "u", "");
    const Session b = make("beta", "h2", "u", "Prod/Web");
    const Session c = make("gamma", "h3", "u", "Lab");
    start_with({a, b, c});

    drag("row:" + a.id, "folder:Lab");  // onto a folder header
    EXPECT_EQ(group_on_disk(a.id), "Lab");
    EXPECT_EQ(app().status_text, "Moved to Lab.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);

    drag("row:" + a.id, "row:" + b.id);  // onto another session's row: into its folder
    EXPECT_EQ(group_on_disk(a.id), "Prod/Web");
    EXPECT_EQ(app().status_text, "Moved to Prod/Web.");
    // The folder it left stays as a folder of its own.
    const auto folders = on_disk().folders;
    EXPECT_NE(std::find(folders.begin(), folders.end(), "Lab"), folders.end());

    drag("row:" + a.id, "tree:empty");  // onto the empty area: the top level
    EXPECT_EQ(group_on_disk(a.id), "");
    EXPECT_EQ(app().status_text, "Moved to the top level.");
}

TEST_F(SidePanel, DroppingARowOnItselfDoesNothing) {
    const Session a = make("alpha", "h1", "u", "Lab");
    start_with({a});
    set_status(app(), "before");
    const std::string before = read_text(sessions_json());
    const auto mtime = std::filesystem::last_write_time(sessions_json());

    drag("row:" + a.id, "row:" + a.id);
    EXPECT_EQ(app().status_text, "before");
    EXPECT_EQ(read_text(sessions_json()), before);
    EXPECT_EQ(std::filesystem::last_write_time(sessions_json()), mtime);
    EXPECT_EQ(app().store.sessions.at(0).group, "Lab");
}

// ---------------------------------------------------------------------------------------------
// Context menus

TEST_F(SidePanel, MoveToListDisablesTheCurrentFolder) {
    const Session top = make("top", "h1", "u", "");
    const Session lab = make("lab", "h2", "u", " Lab ");
    start_with({top, lab}, {"Other"});
    auto open_move_to = [&](const Session& s) {
        click(ImVec2(900, 400));  // closes any open menu
        right_click("row:" + s.id);
        step();
        hover("menu:move_to");
        step();
    };

    // The folder it is in (in normal form) is greyed: a click there changes nothing.
    set_status(app(), "before");
    open_move_to(lab);
    click("move:Lab");
    EXPECT_EQ(group_on_disk(lab.id), " Lab ");
    open_move_to(top);
    click("move:");  // "(top level)": already there
    EXPECT_EQ(app().status_text, "before");

    open_move_to(top);
    click("move:Other");
    EXPECT_EQ(group_on_disk(top.id), "Other");
    EXPECT_EQ(app().status_text, "Moved to Other.");
    // The menu closed with the click.
    step();
    EXPECT_FALSE(drawn("menu:connect"));

    // Moving the spaced session to the top level stores an empty folder.
    open_move_to(lab);
    click("move:");
    EXPECT_EQ(group_on_disk(lab.id), "");
    EXPECT_EQ(app().status_text, "Moved to the top level.");
}

TEST_F(SidePanel, DeletingASessionKeepsItsFolderAndRemovesItsPassword) {
    const Session a = make("alpha", "h1", "u", "Lab");
    const Session b = make("beta", "h2", "u", "");
    start_with({a, b});
    ASSERT_TRUE(store_password(a.id, "secret").has_value());

    right_click("row:" + a.id);
    step();
    click("menu:delete");
    settle_keyring();
    const SessionStore disk = on_disk();
    EXPECT_EQ(by_id(disk.sessions, a.id), nullptr);
    EXPECT_NE(by_id(disk.sessions, b.id), nullptr);
    EXPECT_EQ(disk.folders, std::vector<std::string>{"Lab"});
    EXPECT_EQ(load_password(a.id), std::nullopt);
    EXPECT_EQ(app().status_text, "Session deleted.");
    step();
    EXPECT_TRUE(drawn("folder:Lab"));
}

TEST_F(SidePanel, ADuplicateGetsANewIdTheCopyNameAndTheSourcesPassword) {
    Session src = make("", "db.example", "postgres", "Data");
    src.auth = AuthMethod::Password;
    src.forwards = {Forward{ForwardKind::Dynamic, 1080, "", 0}};
    start_with({src});
    ASSERT_TRUE(store_password(src.id, "hunter2").has_value());

    right_click("row:" + src.id);
    step();
    click("menu:duplicate");
    ASSERT_TRUE(app().editor);
    const SessionEditorState& ed = *app().editor;
    EXPECT_NE(ed.session.id, src.id);
    EXPECT_EQ(ed.session.id.size(), 36u);
    EXPECT_EQ(ed.session.id[14], '4');  // a version 4 UUID
    EXPECT_EQ(ed.session.name, "postgres@db.example (copy)");
    EXPECT_FALSE(ed.editing);
    ASSERT_TRUE(ed.source);
    EXPECT_EQ(ed.source->id, src.id);
    Session expected = src;
    expected.id = ed.session.id;
    expected.name = ed.session.name;
    EXPECT_EQ(ed.session, expected);
    // Nothing is saved before the editor saves.
    EXPECT_EQ(on_disk().sessions.size(), 1u);
    const std::string copy_id = ed.session.id;

    step();
    click("editor:save");
    settle_keyring();
    EXPECT_FALSE(app().editor);
    EXPECT_EQ(app().status_text, "Session saved.");
    ASSERT_EQ(on_disk().sessions.size(), 2u);
    EXPECT_NE(by_id(on_disk().sessions, copy_id), nullptr);
    EXPECT_EQ(load_password(copy_id), "hunter2");
    EXPECT_EQ(load_password(src.id), "hunter2");
}

TEST_F(SidePanel, EditAndNewSessionHereOpenTheEditor) {
    const Session s = make("alpha", "h1", "u", "Lab");
    start_with({s});
    right_click("row:" + s.id);
    step();
    click("menu:edit");
    ASSERT_TRUE(app().editor);
    EXPECT_TRUE(app().editor->editing);
    EXPECT_EQ(app().editor->session, s);
    EXPECT_FALSE(app().editor->source);

    right_click("folder:Lab");
    step();
    click("menu:new_rdp");  // replaces the open editor without asking
    ASSERT_TRUE(app().editor);
    const Session& n = app().editor->session;
    EXPECT_FALSE(app().editor->editing);
    EXPECT_EQ(n.protocol, SessionProtocol::Rdp);
    EXPECT_EQ(n.group, "Lab");
    EXPECT_EQ(n.port, 3389);
    EXPECT_EQ(n.rdp_width, 1920u);
    EXPECT_EQ(n.rdp_height, 1080u);
    EXPECT_TRUE(n.rdp_embedded);
    EXPECT_NE(n.id, s.id);
}

TEST_F(SidePanel, DeletingFolderABMovesItsContentUpALevel) {
    const Session direct = make("direct", "h1", "u", "a/b");
    const Session nested = make("nested", "h2", "u", "a/b/c");
    const Session other = make("other", "h3", "u", "a");
    start_with({direct, nested, other}, {"a/b/empty"});

    right_click("folder:a/b");
    step();
    click("menu:delete_folder");
    EXPECT_EQ(group_on_disk(direct.id), "a");
    EXPECT_EQ(group_on_disk(nested.id), "a/c");
    EXPECT_EQ(group_on_disk(other.id), "a");
    EXPECT_EQ(on_disk().folders, (std::vector<std::string>{"a", "a/c", "a/empty"}));
    EXPECT_EQ(app().status_text, "Folder a/b deleted; what was in it moved up a level.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
}

TEST_F(SidePanel, FolderMenusOpenTheFolderWindow) {
    start_with({make("x", "h", "u", "Prod/Web")});
    right_click("tree:empty");
    step();
    EXPECT_FALSE(drawn("menu:rename_folder"));  // the empty area has no folder to rename
    click("menu:new_folder");
    ASSERT_TRUE(app().folder_dialog);
    EXPECT_EQ(app().folder_dialog->parent, "");
    EXPECT_FALSE(app().folder_dialog->rename_from);
    app().folder_dialog.reset();

    right_click("folder:Prod/Web");
    step();
    click("menu:rename_folder");
    ASSERT_TRUE(app().folder_dialog);
    EXPECT_EQ(app().folder_dialog->parent, "Prod");
    EXPECT_EQ(app().folder_dialog->name, "Web");
    EXPECT_EQ(app().folder_dialog->rename_from, "Prod/Web");
    app().folder_dialog.reset();

    right_click("folder:Prod");
    step();
    click("menu:new_folder");
    ASSERT_TRUE(app().folder_dialog);
    EXPECT_EQ(app().folder_dialog->parent, "Prod");
    EXPECT_EQ(app().folder_dialog->name, "");
}

TEST_F(SidePanel, DeletingWaitsForTheKeyringWithoutStoppingTheFrames) {
    const Session a = make("alpha", "h1", "u", "");
    start_with({a});
    ASSERT_TRUE(store_password(a.id, "secret").has_value());
    {
        KeyringGate gate;
        apply_tree_action(app(), tree_action::Delete{a.id}, gui);
        steps(10);
        EXPECT_TRUE(on_disk().sessions.empty()) << "the session is gone at once";
        EXPECT_EQ(app().status_text, "Session deleted; removing its password from the keyring…");
        gate.release();
        settle_keyring();
    }
    EXPECT_EQ(app().status_text, "Session deleted.");
    EXPECT_EQ(load_password(a.id), std::nullopt);
}

TEST_F(SidePanel, ADeleteThatCannotBeSavedKeepsThePassword) {
    const Session a = make("alpha", "h1", "u", "");
    start_with({a});
    ASSERT_TRUE(store_password(a.id, "secret").has_value());
    // sessions.json cannot be replaced by a file while a folder stands in its place.
    const auto before = on_disk();
    app().store.path = dir / "elsewhere" / "sessions.json";
    std::filesystem::create_directories(dir / "elsewhere" / "folders.json");

    apply_tree_action(app(), tree_action::Delete{a.id}, gui);
    EXPECT_TRUE(app().status_text.starts_with("Could not delete: ")) << app().status_text;
    EXPECT_EQ(load_password(a.id), "secret") << "the session is still saved, so is its password";
    EXPECT_EQ(on_disk().sessions, before.sessions);
}

TEST_F(SidePanel, FailedStoreWritesReportTheErrorAndKeepTheChangeInMemory) {
    const Session s = make("alpha", "h1", "u", "a/b");
    start_with({s});
    write_text(dir / "blocker", "a file where the folder should be");
    app().store.path = dir / "blocker" / "sessions.json";

    apply_tree_action(app(), tree_action::MoveSession{s.id, "Lab"}, gui);
    EXPECT_TRUE(app().status_text.starts_with("Could not move: "));
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(app().store.sessions.at(0).group, "Lab");

    apply_tree_action(app(), tree_action::DeleteFolder{"Lab"}, gui);
    EXPECT_TRUE(app().status_text.starts_with("Could not delete the folder: "));

    apply_tree_action(app(), tree_action::Delete{s.id}, gui);
    EXPECT_TRUE(app().status_text.starts_with("Could not delete: "));
    EXPECT_TRUE(app().store.sessions.empty());
}

TEST_F(SidePanel, StatusTextsOfTheTreeActionsInBothLanguages) {
    const Session a = make("alpha", "h1", "u", "Lab");
    const Session b = make("beta", "h2", "u", "");
    const Session c = make("gamma", "h3", "u", "");
    start_with({a, b, c});
    write_text(dir / "blocker", "a file where the folder should be");
    struct Case {
        Language lang;
        TreeAction action;
        bool store_fails;
        const char* text;  // the whole line, or its start when the error chain follows
        StatusKind kind;
    };
    const Case cases[] = {
        {Language::English, tree_action::MoveSession{b.id, "Lab"}, false, "Moved to Lab.",
         StatusKind::Success},
        {Language::Indonesian, tree_action::MoveSession{b.id, "Ops"}, false, "Dipindahkan ke Ops.",
         StatusKind::Success},
        {Language::English, tree_action::MoveSession{b.id, ""}, false, "Moved to the top level.",
         StatusKind::Success},
        {Language::Indonesian, tree_action::MoveSession{b.id, ""}, false,
         "Dipindahkan ke tingkat atas.", StatusKind::Success},
        {Language::Indonesian, tree_action::DeleteFolder{"Ops"}, false,
         "Folder Ops dihapus; isinya naik satu tingkat.", StatusKind::Success},
        {Language::Indonesian, tree_action::Delete{c.id}, false, "Sesi dihapus.",
         StatusKind::Success},
        {Language::Indonesian, tree_action::MoveSession{b.id, "X"}, true,
         "Gagal memindahkan: ", StatusKind::Error},
        {Language::Indonesian, tree_action::DeleteFolder{"Lab"}, true,
         "Gagal menghapus folder: ", StatusKind::Error},
        {Language::Indonesian, tree_action::Delete{b.id}, true,
         "Gagal menghapus: ", StatusKind::Error},
    };
    for (const auto& k : cases) {
        const EnglishAfter english;
        set_language(k.lang);
        app().store.path = k.store_fails ? dir / "blocker" / "sessions.json" : sessions_json();
        apply_tree_action(app(), k.action, gui);
        settle_keyring();
        if (k.store_fails) {
            EXPECT_TRUE(app().status_text.starts_with(k.text)) << app().status_text;
            EXPECT_GT(app().status_text.size(), std::string_view(k.text).size()) << k.text;
        } else {
            EXPECT_EQ(app().status_text, k.text);
        }
        EXPECT_EQ(app().status_kind, k.kind) << k.text;
    }
}

TEST_F(SidePanel, EmptyListTextsInIndonesian) {
    const EnglishAfter english;
    set_language(Language::Indonesian);
    start_with({});
    EXPECT_EQ(message(), "Belum ada sesi. Mulai dari tombol Sesi SSH di atas.");
    stop();
    start_with({make("alpha", "h1", "u", "")});
    app().tree_search = "zzz";
    step();
    EXPECT_EQ(message(), "Tidak ada sesi yang cocok.");
}

// ---------------------------------------------------------------------------------------------
// One action per frame

class TreeFrame : public UiDriver {
  protected:
    // One frame that draws only the tree, in a window of its own.
    void draw(std::optional<TreeAction>& action) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 400));
        ImGui::Begin("tree test", nullptr, ImGuiWindowFlags_NoDecoration);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        first_row = ImVec2(origin.x + 20, origin.y + 8);
        session_list(sessions, "", {}, action);
        ImGui::End();
        ImGui::Render();
    }
    std::vector<Session> sessions{key_session("one"), key_session("two")};
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    ImVec2 first_row;
    bool down = false;
};

TEST_F(TreeFrame, TheLastRequestOfAFrameWins) {
    std::optional<TreeAction> action;
    draw(action);
    mouse = first_row;
    draw(action);
    EXPECT_FALSE(action);
    // An earlier request of the frame stands until a later widget asks for something.
    action = tree_action::Delete{sessions[1].id};
    for (bool d : {true, false}) {
        down = d;
        draw(action);
    }
    ASSERT_TRUE(std::holds_alternative<tree_action::Delete>(*action));
    // A double-click on the first row replaces it.
    down = true;
    draw(action);
    ASSERT_TRUE(std::holds_alternative<tree_action::Connect>(*action));
    EXPECT_EQ(std::get<tree_action::Connect>(*action).session.id, sessions[0].id);
}

}  // namespace
}  // namespace tav::test
