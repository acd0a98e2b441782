// Opening, placing and closing tabs, and the pending tab actions at the end of a frame.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/central_panel.hpp"
#include "app/requests.hpp"
#include "app_fixture.hpp"
#include "base/text.hpp"
#include "rdp/stand_in.hpp"
#include "session/passwords.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

std::vector<std::string> titles(const App& app) {
    std::vector<std::string> out;
    for (const auto& t : app.tabs) out.push_back(t.title);
    return out;
}

class Tabs : public AppTest {
  protected:
    Tabs() { start(); }
};

TEST_F(Tabs, NewSshTabsGetConsecutiveIdsAndStartConnecting) {
    Tab& first = open_tab("a");
    EXPECT_EQ(first.id, 1u);
    Tab& second = open_tab("b");
    EXPECT_EQ(second.id, 2u);
    EXPECT_EQ(app().next_tab_id, 2u);
    EXPECT_EQ(app().active_tab, 1u);

    const Tab& t = app().tabs[1];
    EXPECT_EQ(t.title, "b");
    EXPECT_EQ(t.status, TabStatus::connecting("Connecting…"));
    EXPECT_EQ(t.last_grid, (GridSize{100, 30}));
    EXPECT_FLOAT_EQ(t.split_fraction, 0.5f);
    EXPECT_FALSE(t.partner);
    EXPECT_FALSE(t.rdp);
    EXPECT_FALSE(t.host_key_question);
    EXPECT_TRUE(std::holds_alternative<sftp_status::Opening>(t.files.status));
}

TEST_F(Tabs, ConnectingTextFollowsTheLanguage) {
    set_language(Language::Indonesian);
    open_ssh_tab(app(), key_session("a"), std::nullopt, TabPlacement::Append, 0, gui);
    set_language(Language::English);
    EXPECT_EQ(app().tabs[0].status.text, "Menghubungi…");
}

TEST_F(Tabs, FontSizeOfANewTabIsRoundedAndClamped) {
    struct Case {
        std::optional<float> stored;
        float expected;
    };
    const Case cases[] = {
        {12.5f, 13.0f}, {40.0f, 32.0f},
        {7.4f, 8.0f},   {std::nullopt, 13.0f},
        {13.5f, 14.0f}, {8.0f, 8.0f},
        {32.4f, 32.0f}, {std::numeric_limits<float>::quiet_NaN(), 13.0f},
    };
    for (const auto& c : cases) {
        Session s = key_session("f");
        s.font_size = c.stored;
        open_ssh_tab(app(), s, std::nullopt, TabPlacement::Append, 0, gui);
        const Tab& t = app().tabs.back();
        EXPECT_EQ(t.terminal.font_size, c.expected) << (c.stored ? *c.stored : -1.0f);
        EXPECT_EQ(t.saved_font_size, c.expected);
        // The tab keeps the session as it was given.
        EXPECT_EQ(t.session.font_size.has_value(), c.stored.has_value());
    }
}

TEST_F(Tabs, SplitPairsTheTargetOnlyOnce) {
    Tab& left = open_tab("left");
    const std::uint64_t left_id = left.id;
    open_tab("right", TabPlacement::Split, left_id);
    EXPECT_EQ(tab_by_id(left_id)->partner, std::optional<std::uint64_t>(2));
    EXPECT_EQ(app().active_tab, 1u);
    EXPECT_FALSE(app().tabs[1].partner);

    // Splitting again beside a tab that has a partner adds a plain tab.
    open_tab("third", TabPlacement::Split, left_id);
    EXPECT_EQ(tab_by_id(left_id)->partner, std::optional<std::uint64_t>(2));
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"left", "right", "third"}));

    // Split beside a tab that is gone appends without a pair.
    open_tab("orphan", TabPlacement::Split, 99);
    EXPECT_EQ(app().tabs.size(), 4u);
    for (const auto& t : app().tabs) {
        if (t.id != left_id) {
            EXPECT_FALSE(t.partner) << t.title;
        }
    }
}

TEST_F(Tabs, ReplaceTakesOverIdPartnerAndFractionAndClosesTheOldLink) {
    open_tab("a");
    Tab& b = open_tab("b");
    const std::uint64_t b_id = b.id;
    b.partner = 1;  // b is the left tab of a pair with a
    b.split_fraction = 0.7f;
    open_tab("c");
    app().active_tab = 0;

    open_tab("b2", TabPlacement::Replace, b_id);
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"a", "b2", "c"}));
    const Tab& replaced = app().tabs[1];
    EXPECT_EQ(replaced.id, b_id);
    EXPECT_EQ(replaced.partner, std::optional<std::uint64_t>(1));
    EXPECT_FLOAT_EQ(replaced.split_fraction, 0.7f);
    EXPECT_EQ(app().active_tab, 1u);
    EXPECT_EQ(replaced_peer(b_id).take_closes(), 1);
    // The id the builder took is not handed out again.
    EXPECT_EQ(app().next_tab_id, 4u);
    EXPECT_EQ(open_tab("d").id, 5u);

    // A replace whose tab is gone appends.
    open_tab("e", TabPlacement::Replace, 42);
    EXPECT_EQ(app().tabs.back().title, "e");
    EXPECT_EQ(app().active_tab, app().tabs.size() - 1);
}

TEST_F(Tabs, ClosingKeepsTheActiveTabWhereTheUserExpectsIt) {
    struct Case {
        std::size_t active;
        std::size_t close;
        std::vector<std::string> left;
        std::string active_title;
    };
    const Case cases[] = {
        {1, 1, {"a", "c"}, "c"},  // the active middle tab: its successor takes its place
        {2, 2, {"a", "b"}, "b"},  // the active last tab: the new last
        {2, 0, {"b", "c"}, "c"},  // an inactive tab: the active one stays, its index shifts
        {0, 2, {"a", "b"}, "a"}, {1, 3, {"a", "b", "c"}, "b"},  // out of range: nothing happens
    };
    for (const auto& c : cases) {
        app().tabs.clear();
        open_tab("a");
        open_tab("b");
        open_tab("c");
        app().active_tab = c.active;
        app().pending_close = PendingClose{c.close, true};
        frame();
        EXPECT_EQ(titles(app()), c.left) << c.active << " " << c.close;
        ASSERT_LT(app().active_tab, app().tabs.size());
        EXPECT_EQ(app().tabs[app().active_tab].title, c.active_title) << c.active << " " << c.close;
        EXPECT_FALSE(app().pending_close);
    }
}

TEST_F(Tabs, ClosingTheLastTabLeavesIndexZero) {
    open_tab("only");
    app().pending_close = PendingClose{0, false};
    frame();
    EXPECT_TRUE(app().tabs.empty());
    EXPECT_EQ(app().active_tab, 0u);
}

TEST_F(Tabs, ClosingASplitPairFromTheStripClosesBothAndSendsEachAClose) {
    const std::uint64_t a = open_tab("a").id;
    const std::uint64_t b = open_tab("b", TabPlacement::Split, a).id;
    const std::uint64_t c = open_tab("c").id;
    app().pending_close = PendingClose{0, true};
    frame();
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"c"}));
    EXPECT_EQ(peer(a).take_closes(), 1);
    EXPECT_EQ(peer(b).take_closes(), 1);
    EXPECT_EQ(peer(c).take_closes(), 0);
    EXPECT_EQ(app().active_tab, 0u);
}

TEST_F(Tabs, ClosingOnePaneLeavesTheOtherAsAPlainTab) {
    const std::uint64_t a = open_tab("a").id;
    const std::uint64_t b = open_tab("b", TabPlacement::Split, a).id;
    // The pane's own Close button asks through the central area's request.
    CentralRequests requests;
    requests.close_pane = 1;
    apply_central_requests(app(), requests);
    frame();
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(app().tabs[0].partner);
    EXPECT_EQ(peer(a).take_closes(), 0);
    EXPECT_EQ(peer(b).take_closes(), 1);
}

TEST_F(Tabs, PendingActionsRunOnceAndConnectsOpenInTheOrderAsked) {
    const std::uint64_t old_id = open_tab("old").id;
    const std::uint64_t other_id = open_tab("other").id;
    app().pending_connect = key_session("connected");
    app().pending_reconnect = PendingReconnect{old_id, key_session("reconnected")};
    app().pending_close = PendingClose{1, false};
    frame();
    // The close is done in the frame; the connects wait for the keyring without holding it.
    EXPECT_EQ(peer(other_id).take_closes(), 1);
    EXPECT_FALSE(app().pending_connect);
    EXPECT_FALSE(app().pending_reconnect);
    EXPECT_FALSE(app().pending_close);

    ASSERT_TRUE(frames_until([&] { return app().connecting.empty(); }));
    // The connect appends, then the reconnect replaces the old tab in its place.
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"reconnected", "connected"}));
    EXPECT_EQ(app().tabs[0].id, old_id);
    EXPECT_EQ(peer(old_id).take_closes(), 1);
    const std::uint64_t next = app().next_tab_id;
    frame();
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"reconnected", "connected"}));
    EXPECT_EQ(app().next_tab_id, next);
}

TEST_F(Tabs, AReconnectWhoseTabClosesWhileThePasswordIsReadIsDropped) {
    const std::uint64_t id = open_tab("old").id;
    connect_session(app(), key_session("again"), TabPlacement::Replace, id, gui);
    close_tabs(app(), PendingClose{0, false});
    ASSERT_TRUE(frames_until([&] { return app().connecting.empty(); }));
    EXPECT_TRUE(app().tabs.empty()) << "a closed tab came back";

    // A reconnect of a tab that is still there goes on.
    const std::uint64_t kept = open_tab("kept").id;
    connect_session(app(), key_session("again"), TabPlacement::Replace, kept, gui);
    ASSERT_TRUE(frames_until([&] { return app().connecting.empty(); }));
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"again"}));
    EXPECT_EQ(app().tabs[0].id, kept);
}

TEST_F(Tabs, PaneActionsPairAndUnpairTabs) {
    const std::uint64_t a = open_tab("a").id;
    const std::uint64_t b = open_tab("b").id;
    CentralRequests with;
    with.pane_action = pane_action::SplitWith{a, b};
    apply_central_requests(app(), with);
    EXPECT_EQ(tab_by_id(a)->partner, std::optional<std::uint64_t>(b));
    EXPECT_EQ(app().active_tab, 0u);

    CentralRequests unsplit;
    unsplit.pane_action = pane_action::Unsplit{a};
    apply_central_requests(app(), unsplit);
    EXPECT_FALSE(tab_by_id(a)->partner);

    CentralRequests missing;
    missing.pane_action = pane_action::SplitWith{77, b};
    apply_central_requests(app(), missing);
    EXPECT_FALSE(tab_by_id(a)->partner);

    CentralRequests split_new;
    split_new.pane_action = pane_action::SplitNew{key_session("c"), b};
    apply_central_requests(app(), split_new);
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 3u);
    EXPECT_EQ(tab_by_id(b)->partner, std::optional<std::uint64_t>(app().tabs[2].id));
    EXPECT_EQ(app().active_tab, 2u);
}

TEST_F(Tabs, AConnectionThatCannotBeMadeClosesItsTabWithTheReason) {
    // The tab's own task runs on the runtime: a refused connection ends as its Failed event.
    connect_now(app(), key_session("refused"), TabPlacement::Append, 0, gui);
    ASSERT_EQ(app().tabs.size(), 1u);
    for (int i = 0; i < 500 && !app().tabs[0].status.is_closed(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame();
    }
    const Tab& t = app().tabs[0];
    ASSERT_TRUE(t.status.is_closed()) << t.status.text;
    EXPECT_FALSE(t.status.text.empty());
    EXPECT_FALSE(t.link);
    EXPECT_TRUE(std::holds_alternative<sftp_status::Unavailable>(t.files.status));
}

TEST_F(Tabs, SetStatusIsASuccess) {
    set_status(app(), "done");
    EXPECT_EQ(app().status_text, "done");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
}

TEST_F(Tabs, EmbeddedRemoteDesktopWithoutAMainWindowOpensTheExternalClient) {
    test::TempDir runtime;
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    test::StandInClient client("xfreerdp", false);
    test::StandInClient terminal("x-terminal-emulator", false);
    Session s = key_session("desk");
    s.protocol = SessionProtocol::Rdp;
    s.port = 3389;
    app().status_kind = StatusKind::Plain;
    ASSERT_FALSE(app().main_window);
    open_rdp_tab(app(), s, Secret("pw"), TabPlacement::Append, 0);
    EXPECT_TRUE(app().tabs.empty());
    EXPECT_EQ(app().status_kind, StatusKind::Success);
    EXPECT_EQ(app().status_text, "xfreerdp started for desk (" +
                                     (runtime.path() / "Tavorine" / (s.id + ".rdp")).string() +
                                     ")");
    EXPECT_FALSE(app().pending_password);
}

TEST_F(Tabs, ExternalRemoteDesktopStartsXfreerdpWithTheStoredPasswordOnItsInput) {
    test::TempDir runtime;
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    for (const bool hand_over : {true, false}) {
        test::StandInClient client("xfreerdp", false);
        test::StandInClient terminal("x-terminal-emulator", false);
        Session s = key_session("desk");
        s.protocol = SessionProtocol::Rdp;
        s.rdp_embedded = false;
        s.rdp_store_credential = hand_over;
        s.auth = AuthMethod::Password;
        ASSERT_TRUE(store_password(s.id, "secret"));
        connect_now(app(), s, TabPlacement::Append, 0, gui);
        const std::string file = (runtime.path() / "Tavorine" / (s.id + ".rdp")).string();
        EXPECT_TRUE(app().tabs.empty());
        EXPECT_FALSE(app().pending_password);
        EXPECT_EQ(app().status_kind, StatusKind::Success);
        EXPECT_EQ(app().status_text, "xfreerdp started for desk (" + file + ")");
        if (hand_over) {
            ASSERT_TRUE(test::eventually([&] { return client.has("stdin"); }));
            EXPECT_EQ(test::read_text(client.record("stdin")), "secret\n");
            EXPECT_FALSE(terminal.has("args"));
        } else {
            // Not handed over: xfreerdp asks for it in a terminal.
            ASSERT_TRUE(test::eventually([&] { return terminal.has("stdin"); }));
            EXPECT_EQ(test::read_text(terminal.record("stdin")), "");
            EXPECT_EQ(test::read_text(terminal.record("args")).rfind("-e\nxfreerdp\n" + file, 0),
                      0u);
        }
        EXPECT_TRUE(remove_password(s.id));
    }
}

TEST_F(Tabs, ConnectDispatchByProtocolLoginAndStoredPassword) {
    enum class Outcome { Tab, Prompt, External };
    struct Case {
        SessionProtocol protocol;
        bool embedded;
        AuthMethod auth;
        bool stored;
        Outcome outcome;
    };
    const Case cases[] = {
        {SessionProtocol::Ssh, false, AuthMethod::Password, true, Outcome::Tab},
        {SessionProtocol::Ssh, false, AuthMethod::Password, false, Outcome::Prompt},
        {SessionProtocol::Ssh, false, AuthMethod::Key, true, Outcome::Tab},
        {SessionProtocol::Ssh, false, AuthMethod::Key, false, Outcome::Tab},
        {SessionProtocol::Ssh, false, AuthMethod::Agent, true, Outcome::Tab},
        // The external client never asks here, stored password or not.
        {SessionProtocol::Rdp, false, AuthMethod::Password, true, Outcome::External},
        {SessionProtocol::Rdp, false, AuthMethod::Password, false, Outcome::External},
        // Inside a tab only once the main window is known: before, the external client.
        {SessionProtocol::Rdp, true, AuthMethod::Password, true, Outcome::External},
        {SessionProtocol::Rdp, true, AuthMethod::Key, false, Outcome::Prompt},
    };
    test::TempDir runtime;
    test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
    test::StandInClient client("xfreerdp", false);
    test::StandInClient terminal("x-terminal-emulator", false);
    for (const Case& c : cases) {
        app().tabs.clear();
        app().pending_password.reset();
        set_status(app(), "before");
        Session s = key_session("s");
        s.protocol = c.protocol;
        s.rdp_embedded = c.embedded;
        s.auth = c.auth;
        if (c.stored) {
            ASSERT_TRUE(store_password(s.id, "secret"));
        }
        connect_now(app(), s, TabPlacement::Replace, 5, gui);
        const std::string label = std::to_string(int(c.protocol)) + std::to_string(c.embedded) +
                                  std::to_string(int(c.auth)) + std::to_string(c.stored);
        EXPECT_EQ(app().tabs.size(), c.outcome == Outcome::Tab ? 1u : 0u) << label;
        EXPECT_EQ(app().pending_password.has_value(), c.outcome == Outcome::Prompt) << label;
        if (c.outcome == Outcome::Prompt) {
            EXPECT_EQ(app().pending_password->session.id, s.id) << label;
            EXPECT_EQ(app().pending_password->placement, TabPlacement::Replace) << label;
            EXPECT_EQ(app().pending_password->target, 5u) << label;
        }
        if (c.outcome == Outcome::External) {
            EXPECT_EQ(app().status_text.rfind("xfreerdp started for s (", 0), 0u) << label;
        } else {
            EXPECT_EQ(app().status_text, "before") << label;
        }
        if (c.stored) {
            EXPECT_TRUE(remove_password(s.id));
        }
    }
}

TEST_F(Tabs, PasswordSessionWithoutStoredPasswordWaitsForThePrompt) {
    Session first = key_session("first");
    first.auth = AuthMethod::Password;
    Session second = key_session("second");
    second.auth = AuthMethod::Password;
    app().store.sessions = {second};
    connect_now(app(), first, TabPlacement::Split, 7, gui);
    connect_now(app(), second, TabPlacement::Replace, 9, gui);
    EXPECT_TRUE(app().tabs.empty());
    ASSERT_TRUE(app().pending_password);
    // Only the second stays parked.
    EXPECT_EQ(app().pending_password->session.name, "second");
    EXPECT_EQ(app().pending_password->placement, TabPlacement::Replace);
    EXPECT_EQ(app().pending_password->target, 9u);
    EXPECT_TRUE(app().pending_password->password.empty());
    EXPECT_TRUE(app().pending_password->remember) << "a saved session is remembered";
    // A session that is not in the store (quick connect) has nothing to remember it by.
    connect_now(app(), first, TabPlacement::Split, 7, gui);
    EXPECT_FALSE(app().pending_password->remember);

    // Key and agent logins open at once.
    Session agent = key_session("agent");
    agent.auth = AuthMethod::Agent;
    connect_now(app(), agent, TabPlacement::Append, 0, gui);
    connect_now(app(), key_session("key"), TabPlacement::Append, 0, gui);
    EXPECT_EQ(titles(app()), (std::vector<std::string>{"agent", "key"}));
}

}  // namespace
}  // namespace tav::test
