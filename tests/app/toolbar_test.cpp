// The toolbar in headless frames: which buttons show and where the rest move, what each
// button puts into the App, and quick connect typed into the field.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/quick_connect.hpp"
#include "app/widgets.hpp"
#include "session/store.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

class Toolbar : public UiDriver {
  protected:
    Toolbar() {
        std::filesystem::create_directories(dir.path() / ".ssh");
        write_text(dir.path() / ".ssh" / "config",
                   "Host wsl\n"
                   "  HostName 172.20.0.5\n"
                   "  User dev\n"
                   "  Port 2022\n"
                   "  IdentityFile ~/.ssh/wsl_key\n");
        start();
        step();
    }

    float x(const std::string& key) { return rect(key)->Min.x; }

    // The session a submitted entry went to: a new tab, or the password prompt.
    std::optional<Session> connected() {
        wait_for_connects(app(), gui);
        if (app().pending_password) return app().pending_password->session;
        if (!app().tabs.empty()) return app().tabs.back().session;
        return std::nullopt;
    }
    void forget_connection() {
        app().pending_password.reset();
        app().tabs.clear();
        app().active_tab = 0;
    }
};

TEST_F(Toolbar, HiddenButtonsTakeNoRoomAndTheRestMoveLeft) {
    // No tab and no saved session: Close, Reconnect and Export are not there.
    for (const char* k : {"toolbar/close", "toolbar/reconnect", "toolbar/export"}) {
        EXPECT_FALSE(drawn(k)) << k;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float group_gap = 4.0f + 6.0f + 4.0f;
    // The spaces on both sides of the hidden buttons stay.
    EXPECT_EQ(x("toolbar/reload"), rect("toolbar/rdp")->Max.x + 2.0f * group_gap);
    EXPECT_EQ(x("toolbar/help"), rect("toolbar/import")->Max.x + spacing);
    const float reload_alone = x("toolbar/reload");

    save_sessions({key_session("saved")});
    click("toolbar/reload");
    open_tab("a");
    step();
    for (const char* k : {"toolbar/close", "toolbar/reconnect", "toolbar/export"}) {
        ASSERT_TRUE(drawn(k)) << k;
    }
    EXPECT_EQ(x("toolbar/close"), rect("toolbar/rdp")->Max.x + group_gap);
    EXPECT_EQ(x("toolbar/reload"), rect("toolbar/reconnect")->Max.x + group_gap);
    EXPECT_EQ(x("toolbar/reload") - reload_alone,
              rect("toolbar/close")->GetWidth() + spacing + rect("toolbar/reconnect")->GetWidth());
    EXPECT_EQ(x("toolbar/help"), rect("toolbar/export")->Max.x + spacing);
    // Every button is 58 high and at least 64 wide.
    for (const char* k : {"toolbar/ssh", "toolbar/rdp", "toolbar/close", "toolbar/reconnect",
                          "toolbar/reload", "toolbar/import", "toolbar/export", "toolbar/help"}) {
        EXPECT_EQ(rect(k)->GetHeight(), 58.0f) << k;
        EXPECT_GE(rect(k)->GetWidth(), 64.0f) << k;
    }
    // Quick connect comes 12 points after Help, 210 wide.
    EXPECT_EQ(x("toolbar/quick_connect"), rect("toolbar/help")->Max.x + 12.0f);
    EXPECT_EQ(rect("toolbar/quick_connect")->GetWidth(), 210.0f);
}

TEST_F(Toolbar, NewSessionButtonsReplaceTheEditor) {
    click("toolbar/ssh");
    ASSERT_TRUE(app().editor);
    const Session ssh = app().editor->session;
    EXPECT_EQ(ssh.protocol, SessionProtocol::Ssh);
    EXPECT_EQ(ssh.port, 22);
    EXPECT_EQ(ssh.auth, AuthMethod::Password);
    EXPECT_EQ(ssh.id.size(), 36u);
    EXPECT_TRUE(ssh.host.empty() && ssh.name.empty() && ssh.username.empty());
    EXPECT_FALSE(ssh.font_size);
    EXPECT_FALSE(app().editor->editing);

    app().editor->session.name = "typed but not saved";
    click("toolbar/rdp");
    ASSERT_TRUE(app().editor);
    EXPECT_EQ(app().editor->session.protocol, SessionProtocol::Rdp);
    EXPECT_EQ(app().editor->session.port, 3389);
    EXPECT_EQ(app().editor->session.name, "");
    EXPECT_NE(app().editor->session.id, ssh.id);
}

TEST_F(Toolbar, CloseAndReconnectActOnTheActiveTab) {
    const std::uint64_t a = open_tab("a").id;
    const std::uint64_t b = open_tab("b").id;
    app().active_tab = 0;
    step();
    click("toolbar/reconnect");
    wait_for_connects(app(), gui);
    // The reconnect replaced tab a under its id with a copy of its session.
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_EQ(app().tabs[0].id, a);
    EXPECT_EQ(peer(a).take_closes(), 1);

    // An active index past the end is read as the last tab.
    app().active_tab = 7;
    click("toolbar/close");
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].id, a);
    EXPECT_EQ(peer(b).take_closes(), 1);
}

TEST_F(Toolbar, ReloadImportAndExport) {
    open_tab("open");
    step();
    Session one = key_session("one");
    Session two = key_session("two");
    save_sessions({one, two});
    click("toolbar/reload");
    EXPECT_EQ(app().store.sessions.size(), 2u);
    EXPECT_EQ(app().status_text, "2 sessions reloaded.");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    // Open tabs keep their own copies.
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].title, "open");

    click("toolbar/export");
    ASSERT_TRUE(app().export_selection);
    ASSERT_EQ(app().export_selection->entries.size(), 2u);
    EXPECT_EQ(app().export_selection->entries[0].id, app().store.sessions[0].id);
    EXPECT_EQ(app().export_selection->entries[1].id, app().store.sessions[1].id);
    for (const auto& e : app().export_selection->entries) EXPECT_TRUE(e.checked);
    app().export_selection.reset();

    click("toolbar/import");
    ASSERT_TRUE(app().import_result);
    ASSERT_FALSE(app().import_result->candidates.empty());
    EXPECT_EQ(app().import_result->candidates[0].session.host, "172.20.0.5");
    app().import_result.reset();

    // A broken file is kept aside and the status says so.
    write_text(sessions_json(), "{ not json");
    click("toolbar/reload");
    EXPECT_TRUE(app().store.sessions.empty());
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_NE(app().status_text.find("0 sessions reloaded"), std::string::npos);
}

TEST_F(Toolbar, QuickConnectThroughTheField) {
    struct Case {
        const char* entry;
        const char* host;  // nullptr: the entry is refused
        const char* user;
        std::uint16_t port;
    };
    const std::string me = quick_connect_default_user();
    const Case cases[] = {
        {"ssh root@web.example:+22", "web.example", "root", 22},
        {"  ops@db:2222 ", "db", "ops", 2222},
        {"a@b@c", "b@c", "a", 22},
        {"ssh", "ssh", me.c_str(), 22},
        {"web:0", "web", me.c_str(), 0},
        // The alias of ~/.ssh/config, in any case, with a typed user and port on top.
        {"WSL", "172.20.0.5", "dev", 2022},
        {"root@wsl:2200", "172.20.0.5", "root", 2200},
        // IPv6: brackets hold the address apart from the port; a bare address has no port.
        {"[::1]:2222", "::1", me.c_str(), 2222},
        {"admin@[fe80::1]", "fe80::1", "admin", 22},
        {"::1", "::1", me.c_str(), 22},
        {"web:-1", nullptr, "", 0},
        {"web:65536", nullptr, "", 0},
        {"web:+", nullptr, "", 0},
        {"web:", nullptr, "", 0},
        {"@web", nullptr, "", 0},
        {"root@", nullptr, "", 0},
        {"root@web x", nullptr, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        app().quick_connect.clear();
        set_status_line(app(), "", StatusKind::Plain);
        enter_text("toolbar/quick_connect", c.entry);
        if (c.host == nullptr) {
            EXPECT_FALSE(connected());
            EXPECT_EQ(app().status_text,
                      "Quick connect format: user@host, user@host:port, or a "
                      "~/.ssh/config alias");
            EXPECT_EQ(app().status_kind, StatusKind::Error);
            // The field keeps the entry so it can be corrected.
            EXPECT_EQ(app().quick_connect, c.entry);
            continue;
        }
        const auto s = connected();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->username, c.user);
        EXPECT_EQ(s->port, c.port);
        EXPECT_EQ(s->protocol, SessionProtocol::Ssh);
        EXPECT_TRUE(app().quick_connect.empty());
        EXPECT_FALSE(app().pending_connect);
        // Not saved in the store.
        EXPECT_TRUE(app().store.sessions.empty());
        forget_connection();
        step();
    }
}

TEST_F(Toolbar, EnterInAnEmptyFieldReportsTheFormatAndLeavingWithoutEnterDoesNothing) {
    enter_text("toolbar/quick_connect", "");
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_FALSE(connected());

    set_status_line(app(), "", StatusKind::Plain);
    click("toolbar/quick_connect");
    type("root@web");
    // A click elsewhere takes the focus without submitting.
    click(ImVec2(700.0f, 500.0f));
    EXPECT_EQ(app().quick_connect, "root@web");
    EXPECT_FALSE(connected());
    EXPECT_EQ(app().status_kind, StatusKind::Plain);
}

}  // namespace
}  // namespace tav::test
