// The session editor in headless frames: which rows the form shows, when Save is offered, and
// what Save leaves in sessions.json and the keyring, also when saving fails.

#include <gtest/gtest.h>

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/form_widgets.hpp"
#include "app/new_session.hpp"
#include "app/session_editor.hpp"
#include "app/windows.hpp"
#include "base/text.hpp"
#include "keyring_gate.hpp"
#include "platform/credentials.hpp"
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

// ---------------------------------------------------------------------------------------------
// The Save rule

TEST(SaveRule, HostPortUserAndCompleteTunnels) {
    auto ssh = [] {
        Session s = new_session(SessionProtocol::Ssh);
        s.host = "web.example";
        s.username = "root";
        return s;
    };
    auto rdp = [] {
        Session s = new_session(SessionProtocol::Rdp);
        s.host = "desk.example";
        return s;
    };
    const Forward local{ForwardKind::Local, 8080, "localhost", 80};
    const Forward socks{ForwardKind::Dynamic, 1080, "", 0};
    struct Case {
        const char* what;
        Session session;
        bool can_save;
    };
    auto with = [](Session s, auto change) {
        change(s);
        return s;
    };
    const Case cases[] = {
        {"complete SSH", ssh(), true},
        {"empty host", with(ssh(), [](Session& s) { s.host = ""; }), false},
        {"host of spaces", with(ssh(), [](Session& s) { s.host = " \t "; }), false},
        {"port 0", with(ssh(), [](Session& s) { s.port = 0; }), false},
        {"SSH without user", with(ssh(), [](Session& s) { s.username = "  "; }), false},
        {"RDP without user", rdp(), true},
        {"RDP without host", with(rdp(), [](Session& s) { s.host = ""; }), false},
        {"RDP port 0", with(rdp(), [](Session& s) { s.port = 0; }), false},
        {"local tunnel", with(ssh(), [&](Session& s) { s.forwards = {local}; }), true},
        {"local tunnel, blank target",
         with(ssh(),
              [&](Session& s) {
                  s.forwards = {local, {ForwardKind::Local, 1, "   ", 1}};
              }),
         false},
        {"local tunnel, target port 0",
         with(ssh(),
              [&](Session& s) {
                  s.forwards = {{ForwardKind::Local, 1, "db", 0}};
              }),
         false},
        {"local tunnel, local port 0",
         with(ssh(),
              [&](Session& s) {
                  s.forwards = {{ForwardKind::Local, 0, "db", 5432}};
              }),
         false},
        {"SOCKS tunnel without target", with(ssh(), [&](Session& s) { s.forwards = {socks}; }),
         true},
        {"SOCKS tunnel, local port 0",
         with(ssh(),
              [&](Session& s) {
                  s.forwards = {{ForwardKind::Dynamic, 0, "", 0}};
              }),
         false},
        // Tunnels of an RDP session are not looked at.
        {"RDP with a broken tunnel",
         with(rdp(),
              [](Session& s) {
                  s.forwards = {{ForwardKind::Local, 0, "", 0}};
              }),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(session_can_be_saved(c.session), c.can_save) << c.what;
}

// ---------------------------------------------------------------------------------------------
// The form in frames

class Editor : public UiDriver {
  protected:
    Editor() {
        start();
        step();
    }
    void open(SessionEditorState state) {
        app().editor = std::move(state);
        steps(2);
    }
    SessionStore on_disk() const { return load_session_store(sessions_json()); }
    // Clicks into a field and types there; the next frame takes the text.
    void type_into(const std::string& key, std::string_view text) {
        click(key);
        type(text);
    }
};

TEST_F(Editor, SaveIsOfferedOnlyWhenTheSessionCanBeSaved) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.host = "web.example";
    open(std::move(state));
    ASSERT_TRUE(open_window("New session"));

    // Without a user Save is greyed: a click does nothing, hovering explains why.
    click("editor:save");
    EXPECT_TRUE(app().editor);
    EXPECT_TRUE(on_disk().sessions.empty());
    step();
    EXPECT_TRUE(open_window("##Tooltip_00"));

    type_into("editor:user", "deploy");
    EXPECT_EQ(app().editor->session.username, "deploy");
    click("editor:save");
    EXPECT_FALSE(app().editor);
    ASSERT_EQ(on_disk().sessions.size(), 1u);
    EXPECT_EQ(on_disk().sessions[0].username, "deploy");
    EXPECT_EQ(app().status_text, "Session saved.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
}

TEST_F(Editor, CancelAndTheCloseButtonDropTheEdits) {
    Session saved = key_session("web");
    ASSERT_TRUE(upsert_session(app().store, saved).has_value());
    open(edit_session_editor(saved));
    ASSERT_TRUE(open_window("Edit session"));
    type_into("editor:host", "changed");
    click("editor:cancel");
    EXPECT_FALSE(app().editor);
    EXPECT_EQ(on_disk().sessions.at(0).host, saved.host);

    open(duplicate_session_editor(saved));
    ImGuiWindow* w = open_window("Duplicate session");
    ASSERT_TRUE(w);
    // The close button sits at the right end of the title bar.
    const ImRect title = w->TitleBarRect();
    click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - 6.0f, title.GetCenter().y));
    EXPECT_FALSE(app().editor);
    EXPECT_EQ(on_disk().sessions.size(), 1u);
}

TEST_F(Editor, AnEmptyPasswordFieldKeepsTheStoredPasswordATypedOneReplacesIt) {
    Session saved = key_session("db");
    saved.auth = AuthMethod::Password;
    ASSERT_TRUE(upsert_session(app().store, saved).has_value());
    ASSERT_TRUE(store_password(saved.id, "old secret").has_value());

    open(edit_session_editor(saved));
    click("editor:save");
    settle_keyring();
    EXPECT_EQ(load_password(saved.id), "old secret");
    EXPECT_EQ(app().status_text, "Session saved.");

    open(edit_session_editor(saved));
    type_into("editor:password", "new secret");
    click("editor:save");
    settle_keyring();
    EXPECT_EQ(load_password(saved.id), "new secret");
}

TEST_F(Editor, AFailedSaveKeepsTheEditorWithTheEditsAndLeavesNoPasswordBehind) {
    write_text(dir / "blocker", "a file where the folder should be");
    app().store.path = dir / "blocker" / "sessions.json";

    // A new session: nothing of it stays, neither in the store nor in the keyring.
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.host = "new.example";
    state.session.username = "me";
    const std::string id = state.session.id;
    open(std::move(state));
    type_into("editor:password", "typed");
    click("editor:save");
    settle_keyring();
    ASSERT_TRUE(app().editor);
    EXPECT_EQ(app().editor->session.host, "new.example");
    EXPECT_EQ(app().editor->password, "typed");
    ASSERT_TRUE(app().editor->error);
    EXPECT_TRUE(app().editor->error->starts_with("Could not save: "));
    EXPECT_EQ(app().status_text, *app().editor->error);
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_TRUE(app().store.sessions.empty());
    EXPECT_EQ(load_password(id), std::nullopt);
    EXPECT_TRUE(open_window("New session"));

    // An edit: the saved session and its stored password stay as they were.
    Session saved = key_session("kept");
    saved.auth = AuthMethod::Password;
    app().store.sessions = {saved};
    ASSERT_TRUE(store_password(saved.id, "before").has_value());
    SessionEditorState edit = edit_session_editor(saved);
    edit.session.host = "elsewhere";
    edit.password.assign("after");
    save_editor(app(), std::move(edit));
    settle_keyring();
    EXPECT_EQ(app().store.sessions, std::vector<Session>{saved});
    EXPECT_EQ(load_password(saved.id), "before");
    ASSERT_TRUE(app().editor);
    EXPECT_EQ(app().editor->session.host, "elsewhere");

    // Once the store can be written again, Save goes through.
    app().store.path = sessions_json();
    step();
    click("editor:save");
    settle_keyring();
    EXPECT_FALSE(app().editor);
    EXPECT_EQ(on_disk().sessions.at(0).host, "elsewhere");
    EXPECT_EQ(load_password(saved.id), "after");
}

TEST_F(Editor, AKeyringThatKeepsTheSaveWaitingLeavesTheWindowDrawing) {
    struct Case {
        const char* what;
        bool cancel;
    };
    for (const Case c : {Case{"answered", false}, Case{"cancelled while waiting", true}}) {
        SCOPED_TRACE(c.what);
        KeyringGate gate;
        SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
        state.session.host = "slow.example";
        state.session.username = "u";
        const std::string id = state.session.id;
        open(std::move(state));
        type_into("editor:password", "typed");
        click("editor:save");
        const int frame = ImGui::GetFrameCount();
        steps(20);
        EXPECT_EQ(ImGui::GetFrameCount(), frame + 20) << "frames go on while the keyring waits";
        ASSERT_TRUE(app().editor);
        EXPECT_TRUE(drawn("editor:waiting"));
        EXPECT_EQ(app().editor->password, "typed") << "the edits are kept meanwhile";
        if (c.cancel) {
            click("editor:cancel");
            EXPECT_FALSE(app().editor);
        }
        gate.release();
        settle_keyring();
        EXPECT_FALSE(app().editor);
        if (c.cancel) {
            for (const Session& saved : on_disk().sessions) EXPECT_NE(saved.id, id);
            EXPECT_EQ(load_password(id), std::nullopt) << "a cancelled save leaves no password";
        } else {
            EXPECT_EQ(app().status_text, "Session saved.");
            EXPECT_EQ(load_password(id), "typed");
        }
    }
}

TEST_F(Editor, AFailedSaveNeverRemovesAPasswordThatCouldNotBeRead) {
    Session saved = key_session("odd");
    saved.auth = AuthMethod::Password;
    app().store.sessions = {saved};
    // Bytes another program left that are not text: there is an entry, but it cannot be read.
    ASSERT_TRUE(keyring_store(kPasswordService, saved.id, saved.id + ".tavorine", "\xFF\xFE"));
    ASSERT_EQ(read_password(saved.id).kind, PasswordRead::Kind::Unreadable);
    write_text(dir / "blocker", "a file where the folder should be");
    app().store.path = dir / "blocker" / "sessions.json";

    SessionEditorState edit = edit_session_editor(saved);
    edit.password.assign("typed");
    save_editor(app(), std::move(edit));
    settle_keyring();
    ASSERT_TRUE(app().editor);
    EXPECT_NE(read_password(saved.id).kind, PasswordRead::Kind::Missing)
        << "the rollback keeps an entry whose old content it could not read";
    (void)remove_password(saved.id);
}

TEST_F(Editor, APasswordThatCannotBeStoredStillSavesTheSession) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.host = "h.example";
    state.session.username = "u";
    state.password.assign(std::string(1300, 'x'));  // more than the keyring entry may hold
    const std::string id = state.session.id;
    save_editor(app(), std::move(state));
    settle_keyring();
    EXPECT_EQ(on_disk().sessions.size(), 1u);
    EXPECT_TRUE(app().status_text.starts_with("Session saved, but the password was not: "))
        << app().status_text;
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    // The editor stays on the saved session with what was typed, so nothing is lost (a
    // cancelled keyring prompt fails the same way) and Save can be tried again.
    ASSERT_TRUE(app().editor);
    EXPECT_EQ(app().editor->error, app().status_text);
    EXPECT_TRUE(app().editor->editing);
    EXPECT_EQ(app().editor->session.id, id);
    EXPECT_EQ(app().editor->password.size(), 1300u);
    step();
    EXPECT_TRUE(open_window("Edit session"));
}

TEST_F(Editor, RemoteDesktopRowsFollowOpenInside) {
    SessionEditorState state = new_session_editor(SessionProtocol::Rdp);
    state.session.host = "desk";
    open(std::move(state));
    EXPECT_FALSE(drawn("editor:rdp_fullscreen"));
    EXPECT_FALSE(drawn("editor:auth:Password"));
    EXPECT_FALSE(drawn("editor:forwards:Port forwarding (0)"));
    // Greyed while the desktop opens inside a tab.
    click("editor:rdp_store_credential");
    EXPECT_FALSE(app().editor->session.rdp_store_credential);

    click("editor:rdp_embedded");
    EXPECT_FALSE(app().editor->session.rdp_embedded);
    // The rows follow the value the frame began with: they show from the next frame.
    EXPECT_FALSE(drawn("editor:rdp_fullscreen"));
    step();
    EXPECT_TRUE(drawn("editor:rdp_fullscreen"));
    click("editor:rdp_store_credential");
    EXPECT_TRUE(app().editor->session.rdp_store_credential);

    EXPECT_FALSE(drawn("editor:rdp_width"));
    click("editor:rdp_fullscreen");
    EXPECT_FALSE(app().editor->session.rdp_fullscreen);
    EXPECT_TRUE(drawn("editor:rdp_width"));
    EXPECT_TRUE(drawn("editor:password"));
}

TEST_F(Editor, AgentHidesThePasswordRowAndKeepsTheTypedText) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.password.assign("typed");
    open(std::move(state));
    EXPECT_TRUE(drawn("editor:password"));
    EXPECT_FALSE(drawn("editor:key_path"));

    click("editor:auth:Key");
    EXPECT_EQ(app().editor->session.auth, AuthMethod::Key);
    EXPECT_TRUE(drawn("editor:key_path"));
    EXPECT_TRUE(drawn("editor:password"));  // the passphrase

    click("editor:auth:Agent");
    EXPECT_EQ(app().editor->session.auth, AuthMethod::Agent);
    EXPECT_FALSE(drawn("editor:password"));
    EXPECT_FALSE(drawn("editor:key_path"));
    EXPECT_EQ(app().editor->password, "typed");
}

TEST_F(Editor, TheTunnelSectionCountsAndOpensByItsTunnels) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    open(std::move(state));
    EXPECT_TRUE(drawn("editor:forwards:Port forwarding (0)"));
    EXPECT_FALSE(drawn("editor:add_tunnel"));  // collapsed
    click("editor:forwards:Port forwarding (0)");
    click("editor:add_tunnel");
    ASSERT_EQ(app().editor->session.forwards.size(), 1u);
    EXPECT_EQ(app().editor->session.forwards[0],
              (Forward{ForwardKind::Local, 8080, "localhost", 80}));
    // The section keeps its open state while the count in its title changes.
    step();
    EXPECT_TRUE(drawn("editor:forwards:Port forwarding (1)"));
    EXPECT_TRUE(drawn("editor:add_tunnel"));

    SessionEditorState three = new_session_editor(SessionProtocol::Ssh);
    three.session.forwards = {{ForwardKind::Local, 1, "a", 1},
                              {ForwardKind::Dynamic, 2, "", 0},
                              {ForwardKind::Local, 3, "c", 3}};
    open(std::move(three));
    EXPECT_TRUE(drawn("editor:forwards:Port forwarding (3)"));
    EXPECT_TRUE(drawn("editor:add_tunnel"));  // open from the start
    EXPECT_TRUE(drawn("editor:target_host:0"));
    EXPECT_FALSE(drawn("editor:target_host:1"));  // SOCKS has no target
    click("editor:remove:1");
    const auto& f = app().editor->session.forwards;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].local_port, 1);
    EXPECT_EQ(f[1].local_port, 3);
}

TEST_F(Editor, TextsTheFieldsCannotHoldSurviveAnEditElsewhereByteForByte) {
    struct Case {
        const char* what;
        std::string name;
        std::string after_typing;  // the name after End and "X" in its field
    };
    const Case cases[] = {
        {"above U+FFFF", "Сервер 東京 🚀 café", "Сервер 東京 🚀 café"},
        {"within U+FFFF", "Сервер 東京 café", "Сервер 東京 caféX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session saved = key_session("x");
        saved.name = c.name;
        ASSERT_TRUE(upsert_session(app().store, saved).has_value());
        open(edit_session_editor(saved));
        click("editor:name");
        key(GLFW_KEY_END);
        type("X");
        EXPECT_EQ(app().editor->session.name, c.after_typing);
        if (c.name == c.after_typing) {
            // Read-only, and hovering says why.
            away();
            hover("editor:name");
            steps(2);
            EXPECT_TRUE(open_window("##Tooltip_00"));
        }
        type_into("editor:host", "2");
        click("editor:save");
        settle_keyring();
        ASSERT_FALSE(app().editor);
        const SessionStore disk = on_disk();
        const Session* found = nullptr;
        for (const Session& s : disk.sessions)
            if (s.id == saved.id) found = &s;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.after_typing);
        EXPECT_EQ(found->host, saved.host + "2");
        const std::string json = read_text(sessions_json());
        EXPECT_EQ(json.find('\0'), std::string::npos);
        EXPECT_EQ(json.find("\\u0000"), std::string::npos);
    }
}

TEST(TextField, WhatTheFieldsCanHold) {
    struct Case {
        std::string text;
        bool holds;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"Сервер 東京 café", true},
        {"\uFFFF", true},
        {"🚀", false},
        {"a\U00010000", false},
        {std::string("a\0b", 3), false},
        {"\xc3", false},
        {"\xed\xa0\x80", false},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(field_can_hold(c.text), c.holds) << c.text;
}

TEST_F(Editor, TheFolderMenuPicksAFolderOrTheTopLevel) {
    Session a = key_session("a");
    a.group = "Prod/Web";
    ASSERT_TRUE(upsert_session(app().store, a).has_value());
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.group = "Old";
    open(std::move(state));
    click("editor:choose");
    step();
    click("editor:folder:Prod/Web");
    EXPECT_EQ(app().editor->session.group, "Prod/Web");
    step();
    EXPECT_FALSE(drawn("editor:folder:"));  // the menu closed
    click("editor:choose");
    step();
    click("editor:folder:");
    EXPECT_EQ(app().editor->session.group, "");
}

TEST_F(Editor, SaveReportsItsOutcomeInBothLanguages) {
    struct Case {
        Language lang;
        const char* what;
        std::string password;  // typed in the form
        bool store_fails;      // sessions.json cannot be written
        const char* text;      // the whole status line, or its start when the error follows
        StatusKind kind;
        bool error_follows;
    };
    const std::string too_long(1300, 'x');  // more than the keyring entry may hold
    const Case cases[] = {
        {Language::English, "saved", "pw", false, "Session saved.", StatusKind::Success, false},
        {Language::Indonesian, "saved", "pw", false, "Sesi disimpan.", StatusKind::Success, false},
        {Language::English, "password not stored", too_long, false,
         "Session saved, but the password was not: ", StatusKind::Error, true},
        {Language::Indonesian, "password not stored", too_long, false,
         "Sesi disimpan, tapi kata sandi gagal: ", StatusKind::Error, true},
        {Language::English, "store not written", "pw", true, "Could not save: ", StatusKind::Error,
         true},
        {Language::Indonesian, "store not written", "pw", true,
         "Gagal menyimpan: ", StatusKind::Error, true},
        // Both fail: the password's error of the same save is dropped.
        {Language::Indonesian, "both fail", too_long, true, "Gagal menyimpan: ", StatusKind::Error,
         true},
    };
    write_text(dir / "blocker", "a file where the folder should be");
    for (const auto& c : cases) {
        const EnglishAfter english;
        set_language(c.lang);
        app().store.path = c.store_fails ? dir / "blocker" / "sessions.json" : sessions_json();
        app().editor.reset();
        SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
        state.session.host = "h.example";
        state.session.username = "u";
        state.password.assign(c.password);
        save_editor(app(), std::move(state));
        settle_keyring();
        const std::string& line = app().status_text;
        if (c.error_follows) {
            EXPECT_TRUE(line.starts_with(c.text)) << c.what << ": " << line;
            EXPECT_GT(line.size(), std::string_view(c.text).size()) << c.what;
        } else {
            EXPECT_EQ(line, c.text) << c.what;
        }
        EXPECT_EQ(app().status_kind, c.kind) << c.what;
        // The editor stays open on any failure, with the error line.
        const bool failed = c.store_fails || std::string_view(c.what) == "password not stored";
        EXPECT_EQ(app().editor.has_value(), failed) << c.what;
        if (failed) {
            EXPECT_EQ(app().editor->error, line) << c.what;
        }
    }
}

}  // namespace
}  // namespace tav::test
