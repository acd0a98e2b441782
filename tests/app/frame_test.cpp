// One frame of the application in its order: connection events and notices, the update
// thread's messages, dropped files, remote desktop polling, the panels, tool actions and the
// saving of a changed terminal font size.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include <imgui_internal.h>

#include "app/panels.hpp"
#include "app/tool_windows.hpp"
#include "app/updates.hpp"
#include "app_fixture.hpp"
#include "base/input.hpp"
#include "session/store.hpp"

namespace tav::test {
namespace {

class Frame : public AppTest {
  protected:
    Frame() { start(); }
};

// ---------------------------------------------------------------------------------------------
// Connection events and notices

TEST_F(Frame, EventsDriveTheTabStatusInArrivalOrder) {
    const std::uint64_t id = open_tab("web").id;
    peer(id).events.send(ssh_ev::Status{"Authenticating…"});
    frame();
    EXPECT_EQ(tab_by_id(id)->status, TabStatus::connecting("Authenticating…"));

    peer(id).events.send(ssh_ev::ShellReady{});
    frame();
    EXPECT_EQ(tab_by_id(id)->status, TabStatus::connected());

    // Output and the end in one frame: both are applied, the link goes.
    peer(id).events.send(ssh_ev::Output{{'h', 'i'}});
    peer(id).events.send(ssh_ev::Exited{130});
    frame();
    const Tab& t = *tab_by_id(id);
    EXPECT_EQ(t.status, TabStatus::closed("Session closed (code 130)."));
    EXPECT_FALSE(t.link);
    ASSERT_TRUE(std::holds_alternative<sftp_status::Unavailable>(t.files.status));
    EXPECT_EQ(std::get<sftp_status::Unavailable>(t.files.status).reason,
              "The SSH session has closed.");
    // Nothing the task sends now reaches the tab.
    EXPECT_FALSE(peer(id).events.send(ssh_ev::ShellReady{}));
}

TEST_F(Frame, ExitTextsAndFailure) {
    struct Case {
        SshEvent event;
        std::string text;
    };
    const Case cases[] = {
        {ssh_ev::Exited{0}, "Session closed."},
        {ssh_ev::Exited{std::nullopt}, "Session closed."},
        {ssh_ev::Exited{2}, "Session closed (code 2)."},
        {ssh_ev::Failed{"connecting: refused"}, "connecting: refused"},
    };
    for (const auto& c : cases) {
        const std::uint64_t id = open_tab("t").id;
        peer(id).events.send(c.event);
        // Events after the end are still applied when they were drained in the same frame.
        peer(id).events.send(ssh_ev::Notice{"late", true});
        frame();
        EXPECT_EQ(tab_by_id(id)->status, TabStatus::closed(c.text));
        EXPECT_FALSE(tab_by_id(id)->link);
        EXPECT_EQ(app().status_text, "t: late");
    }
}

TEST_F(Frame, TheLastNoticeOfAFrameWins) {
    const std::uint64_t a = open_tab("alpha").id;
    const std::uint64_t b = open_tab("beta").id;
    peer(b).events.send(ssh_ev::Notice{"from beta", false});
    peer(a).events.send(ssh_ev::Notice{"first of alpha", true});
    peer(a).events.send(ssh_ev::Notice{"second of alpha", true});
    frame();
    // Strip order decides between tabs, arrival order within one.
    EXPECT_EQ(app().status_text, "beta: from beta");
    EXPECT_EQ(app().status_kind, StatusKind::Error);

    peer(a).events.send(ssh_ev::Notice{"tunnel up", true});
    frame();
    EXPECT_EQ(app().status_text, "alpha: tunnel up");
    EXPECT_EQ(app().status_kind, StatusKind::Success);

    // A frame without notices leaves the line alone.
    frame();
    EXPECT_EQ(app().status_text, "alpha: tunnel up");
}

TEST_F(Frame, ASecondHostKeyQuestionRejectsTheFirst) {
    const std::uint64_t id = open_tab("h").id;
    auto [reply1, answer1] = make_oneshot<HostKeyAnswer>();
    auto [reply2, answer2] = make_oneshot<HostKeyAnswer>();
    auto q1 = std::make_shared<HostKeyQuestion>(
        HostKeyQuestion{"h:22", "ssh-ed25519", "SHA256:x", std::move(reply1), false});
    auto q2 = std::make_shared<HostKeyQuestion>(
        HostKeyQuestion{"h:22", "ssh-ed25519", "SHA256:y", std::move(reply2), true});
    peer(id).events.send(ssh_ev::HostKey{std::move(q1)});
    frame();
    EXPECT_EQ(tab_by_id(id)->status,
              TabStatus::connecting("Waiting for you to check the host key…"));
    HostKeyAnswer got{};
    EXPECT_EQ(answer1.try_recv(got), RecvStatus::Empty);

    peer(id).events.send(ssh_ev::HostKey{std::move(q2)});
    frame();
    EXPECT_EQ(answer1.try_recv(got), RecvStatus::Disconnected);  // dropped = rejected
    EXPECT_EQ(answer2.try_recv(got), RecvStatus::Empty);
    ASSERT_TRUE(tab_by_id(id)->host_key_question);
    EXPECT_EQ(tab_by_id(id)->host_key_question->fingerprint, "SHA256:y");
}

// ---------------------------------------------------------------------------------------------
// The update thread's messages

class Updates : public Frame {
  protected:
    Updates() {
        auto [tx, rx] = make_channel<UpdateMsg>();
        to_app = std::move(tx);
        app().update_rx = std::move(rx);
    }
    Sender<UpdateMsg> to_app;
};

TEST_F(Updates, AFailedAutomaticCheckOnlyGreysTheStatusLine) {
    set_status(app(), "before");
    to_app.send(update_msg::Failed{"no network", false});
    frame();
    EXPECT_EQ(app().status_text, "Update check failed: no network");
    EXPECT_EQ(app().status_kind, StatusKind::Plain);
    EXPECT_FALSE(app().update_notice);
    EXPECT_FALSE(app().update_window_open);
}

TEST_F(Updates, AFailedCheckTheUserAskedForAnswersInTheWindow) {
    for (const bool requested_flag : {true, false}) {
        set_status(app(), "before");
        app().update_check_running = !requested_flag;  // asked from the menu, still running
        to_app.send(update_msg::Failed{"timeout", requested_flag});
        frame();
        EXPECT_EQ(app().update_notice, "Could not check for updates: timeout");
        EXPECT_FALSE(app().update_check_running);
        EXPECT_EQ(app().status_text, "before");
        EXPECT_EQ(app().status_kind, StatusKind::Success);
    }
}

TEST_F(Updates, AFailureWhileDownloadingReturnsToIdle) {
    to_app.send(update_msg::Downloading{"1.2.0", {Notes{"1.2.0", {"new"}, {"baru"}}}});
    frame();
    EXPECT_EQ(app().update_state, UpdateState(update_state::Downloading{"1.2.0"}));
    EXPECT_EQ(app().changelog.size(), 1u);
    to_app.send(update_msg::Failed{"broken download", false});
    frame();
    EXPECT_EQ(app().update_state, UpdateState(update_state::Idle{}));
}

TEST_F(Updates, AReadyInstallerBringsTheBannerBack) {
    to_app.send(update_msg::Available{"1.2.0", {}});
    frame();
    EXPECT_TRUE(update_banner_shown(app()));
    app().update_banner_hidden = true;  // "Later"
    frame();
    EXPECT_FALSE(update_banner_shown(app()));

    app().update_check_running = true;
    app().update_notice = "old";
    to_app.send(update_msg::Ready{"1.2.0", "/tmp/setup", {Notes{"1.2.0", {"a"}, {"b"}}}});
    frame();
    EXPECT_FALSE(app().update_banner_hidden);
    EXPECT_EQ(app().update_state, UpdateState(update_state::Ready{"1.2.0", "/tmp/setup"}));
    EXPECT_FALSE(app().update_check_running);
    EXPECT_FALSE(app().update_notice);
}

TEST_F(Updates, UpToDateAnswersWithTheOwnVersion) {
    app().update_check_running = true;
    to_app.send(update_msg::UpToDate{});
    to_app.send(update_msg::Blocked{"1.3.0", {}});
    frame();
    EXPECT_EQ(app().update_notice, std::nullopt);  // Blocked came after and cleared it
    EXPECT_EQ(app().update_state, UpdateState(update_state::Blocked{"1.3.0"}));

    app().update_check_running = true;
    to_app.send(update_msg::UpToDate{});
    frame();
    EXPECT_EQ(app().update_notice, "Tavorine 1.1.20 is the latest version.");
    EXPECT_FALSE(app().update_check_running);
}

TEST_F(Updates, AClosedUpdateChannelIsNoMessage) {
    to_app.reset();
    frame();
    EXPECT_EQ(app().update_state, UpdateState(update_state::Idle{}));
}

TEST_F(Updates, StartingTheInstallerNeedsAReadyInstaller) {
    start_installer(app(), gui);
    EXPECT_FALSE(close_requested);
    EXPECT_FALSE(app().installer_started);

    app().update_state = update_state::Ready{"1.2.0", dir.path() / "setup"};
    start_installer(app(), gui);
    // Installing is not built yet: the failure is reported and the state stays Ready.
    EXPECT_FALSE(close_requested);
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(
        app().status_text.rfind("The update could not be started: starting the installer: ", 0), 0u)
        << app().status_text;
    EXPECT_TRUE(std::holds_alternative<update_state::Ready>(app().update_state));
}

// ---------------------------------------------------------------------------------------------
// Dropped files, remote desktops, panels, tools

TEST_F(Frame, DroppedFilesLastOneFrameAndOpenTheReadyFilesPanel) {
    open_tab("files");
    frame_input().dropped_paths = {"/tmp/a.txt", "", "/tmp/b.txt"};
    frame();
    EXPECT_EQ(app().dropped_files, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"}));
    // The Files panel is still opening: the side panel stays.
    EXPECT_EQ(app().side_tab, SideTab::Sessions);

    app().tabs[0].files.status = sftp_status::Ready{};
    frame_input().dropped_paths = {"/tmp/c.txt"};
    frame();
    EXPECT_EQ(app().side_tab, SideTab::Files);

    frame();
    EXPECT_TRUE(app().dropped_files.empty());
}

TEST_F(Frame, ARemoteDesktopGetsFiveSecondsThenEnds) {
    Tab& tab = open_tab("desk");
    tab.rdp = std::make_unique<RdpHost>();
    gui.state()->take_deadline_ns();
    frame();
    EXPECT_EQ(app().tabs[0].status, TabStatus::connecting("Connecting RDP…"));
    ASSERT_TRUE(app().tabs[0].rdp);
    // While a remote desktop exists a frame comes at least every 500 ms.
    const auto deadline = gui.state()->take_deadline_ns();
    ASSERT_NE(deadline, 0);
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    EXPECT_LE(deadline - now, 500'000'000);

    app().tabs[0].rdp->created -= std::chrono::seconds(6);
    frame();
    EXPECT_EQ(app().tabs[0].status, TabStatus::closed("The RDP session was disconnected."));
    EXPECT_FALSE(app().tabs[0].rdp);

    // A session that had connected ends at once.
    app().tabs[0].rdp = std::make_unique<RdpHost>();
    app().tabs[0].rdp->was_connected = true;
    frame();
    EXPECT_EQ(app().tabs[0].status, TabStatus::closed("The RDP session was disconnected."));
}

TEST_F(Frame, RemoteDesktopWindowsOfInactiveTabsAreHidden) {
    open_tab("a").rdp = std::make_unique<RdpHost>();
    open_tab("b").rdp = std::make_unique<RdpHost>();
    app().tabs[0].rdp->shown = true;
    app().tabs[1].rdp->shown = true;
    app().active_tab = 1;
    frame();
    EXPECT_FALSE(app().tabs[0].rdp->shown);
    EXPECT_TRUE(app().tabs[1].rdp->shown);
}

TEST_F(Frame, PaneSizeFollowsTheCentralAreaOnlyWhileATabIsOpen) {
    frame();
    EXPECT_EQ(app().pane_size, (PaneSize{1280, 800}));
    open_tab("a");
    frame();
    const PaneSize with_tab = app().pane_size;
    EXPECT_GT(with_tab.width, 700u);
    EXPECT_LT(with_tab.width, 1180u - 260u);
    EXPECT_GT(with_tab.height, 400u);
    EXPECT_LT(with_tab.height, 760u - 79u);
    app().pending_close = PendingClose{0, false};
    frame();
    frame();
    EXPECT_EQ(app().pane_size, with_tab);
}

TEST_F(Frame, PanelsTakeTheirSizes) {
    app().update_state = update_state::Available{"9.9.9"};
    frame();
    auto rect = [](const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        EXPECT_NE(w, nullptr) << name;
        return w ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
    };
    const ImRect stripe = rect("###accent_stripe");
    const ImRect toolbar = rect("###toolbar");
    const ImRect banner = rect("###update_banner");
    const ImRect side = rect("###side_panel");
    const ImRect status = rect("###status_bar");
    const ImRect central = rect("###central");
    EXPECT_EQ(stripe.Min.y, 0.0f);
    EXPECT_EQ(stripe.GetHeight(), 3.0f);
    EXPECT_EQ(stripe.GetWidth(), 1180.0f);
    EXPECT_EQ(toolbar.Min.y, 3.0f);
    EXPECT_EQ(toolbar.GetHeight(), 76.0f);
    EXPECT_EQ(banner.Min.y, 79.0f);
    EXPECT_GE(banner.GetHeight(), 20.0f);
    // The side panel runs to the bottom edge; the status bar spans only the rest.
    EXPECT_EQ(side.Min.y, banner.Max.y);
    EXPECT_EQ(side.Max.y, 760.0f);
    EXPECT_EQ(side.GetWidth(), 260.0f);
    EXPECT_EQ(status.Min.x, 260.0f);
    EXPECT_EQ(status.Max.x, 1180.0f);
    EXPECT_EQ(status.Max.y, 760.0f);
    EXPECT_GE(status.GetHeight(), 20.0f);
    EXPECT_EQ(central.Min.x, 260.0f);
    EXPECT_EQ(central.Min.y, banner.Max.y);
    EXPECT_EQ(central.Max.y, status.Min.y);

    app().update_banner_hidden = true;
    frame();
    EXPECT_EQ(rect("###side_panel").Min.y, 79.0f);
}

TEST_F(Frame, TheStatusBarHasASeparatorLineAlongItsUpperEdge) {
    for (StatusKind kind : {StatusKind::Plain, StatusKind::Success, StatusKind::Error}) {
        app().status_kind = kind;
        frame();
        ImGuiWindow* bar = ImGui::FindWindowByName("###status_bar");
        ASSERT_NE(bar, nullptr);
        const ImU32 line = ImGui::GetColorU32(ImGuiCol_Separator);
        const float top = bar->Pos.y;
        float left = 1e9f, right = -1e9f;
        for (const ImDrawVert& v : bar->DrawList->VtxBuffer) {
            if (v.col != line || v.pos.y < top - 2.0f || v.pos.y > top + 2.0f) continue;
            left = std::min(left, v.pos.x);
            right = std::max(right, v.pos.x);
        }
        EXPECT_LE(left, bar->Pos.x + 0.5f) << int(kind);
        EXPECT_GE(right, bar->Pos.x + bar->Size.x - 0.5f) << int(kind);
    }
}

TEST_F(Frame, TheSidePanelResizesByItsEdgeWithinItsLimits) {
    ImGuiIO& io = ImGui::GetIO();
    auto drag_to = [&](float from_x, float to_x) {
        io.MousePos = ImVec2(from_x, 400);
        io.MouseDown[0] = false;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MousePos = ImVec2(to_x, 400);
        frame();
        io.MouseDown[0] = false;
        frame();
        frame();
        return ImGui::FindWindowByName("###side_panel")->Size.x;
    };
    // The edge follows the pointer from where it was grabbed.
    EXPECT_EQ(drag_to(258, 400), 402.0f);
    EXPECT_EQ(drag_to(400, 1000), 640.0f);
    EXPECT_EQ(drag_to(638, 10), 190.0f);
    // Away from the edge a drag changes nothing.
    EXPECT_EQ(drag_to(100, 600), 190.0f);
}

TEST_F(Frame, ToolActionsEditOrConnectStoredSessionsOnly) {
    Session stored = key_session("stored");
    app().store.sessions.push_back(stored);
    apply_tool_actions(app(),
                       {tool_action::EditSession{"nope"}, tool_action::ConnectSession{"nope"}});
    EXPECT_FALSE(app().editor);
    EXPECT_FALSE(app().pending_connect);

    apply_tool_actions(
        app(), {tool_action::EditSession{stored.id}, tool_action::ConnectSession{stored.id}});
    ASSERT_TRUE(app().editor);
    EXPECT_TRUE(app().editor->editing);
    EXPECT_EQ(app().editor->session, stored);
    EXPECT_TRUE(app().editor->password.empty());
    EXPECT_FALSE(app().editor->source);
    ASSERT_TRUE(app().pending_connect);
    frame();
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].title, "stored");
}

TEST_F(Frame, ToolNoticesReachTheStatusLine) {
    app().tools.notices.push_back(ToolNotice{"first", true});
    app().tools.notices.push_back(ToolNotice{"process ended", false});
    frame();
    EXPECT_EQ(app().status_text, "process ended");
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_TRUE(app().tools.notices.empty());
}

TEST_F(Frame, EveryTabStatusDraws) {
    open_tab("connecting");
    open_tab("connected").status = TabStatus::connected();
    open_tab("closed").status = TabStatus::closed("gone");
    for (std::size_t i = 0; i < 3; ++i) {
        app().active_tab = i;
        frame();
    }
    EXPECT_EQ(app().tabs.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Saving a changed terminal font size

class FontSize : public AppTest {
  protected:
    FontSize() {
        stored = key_session("saved");
        save_sessions({stored});
        start();
    }
    std::string file() { return read_text(sessions_json()); }
    Session stored;
};

TEST_F(FontSize, AChangedSizeIsSavedAndThe13DefaultRemoved) {
    open_ssh_tab(app(), stored, std::nullopt, TabPlacement::Append, 0, gui);
    frame();
    EXPECT_EQ(file().find("font_size"), std::string::npos);

    app().tabs[0].terminal.font_size = 14.0f;
    frame();
    EXPECT_NE(file().find("\"font_size\": 14.0"), std::string::npos) << file();
    EXPECT_EQ(app().tabs[0].session.font_size, 14.0f);
    EXPECT_EQ(app().tabs[0].saved_font_size, 14.0f);
    EXPECT_EQ(app().store.sessions[0].font_size, 14.0f);

    app().tabs[0].terminal.font_size = 13.0f;
    frame();
    EXPECT_EQ(file().find("font_size"), std::string::npos) << file();
    EXPECT_FALSE(app().tabs[0].session.font_size);
}

TEST_F(FontSize, ASizeThatIsNotANumberIsNeverSaved) {
    open_ssh_tab(app(), stored, std::nullopt, TabPlacement::Append, 0, gui);
    app().tabs[0].terminal.font_size = 15.0f;
    frame();
    const std::string before = file();
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        app().tabs[0].terminal.font_size = bad;
        frame();
        frame();
        EXPECT_EQ(file(), before);
        EXPECT_EQ(app().tabs[0].saved_font_size, 15.0f);
        EXPECT_EQ(app().tabs[0].session.font_size, 15.0f);
    }
}

TEST_F(FontSize, AnUnsavedSessionChangesOnlyItsTab) {
    open_tab("quick");
    app().tabs[0].terminal.font_size = 20.0f;
    const std::string before = file();
    set_status(app(), "kept");
    frame();
    EXPECT_EQ(app().tabs[0].session.font_size, 20.0f);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(app().status_text, "kept");
}

TEST_F(FontSize, AFailedSaveIsReported) {
    open_ssh_tab(app(), stored, std::nullopt, TabPlacement::Append, 0, gui);
    write_text(dir.path() / "plain-file", "x");
    app().store.path = dir.path() / "plain-file" / "sessions.json";
    app().tabs[0].terminal.font_size = 18.0f;
    frame();
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(app().status_text.rfind("Font size not saved: ", 0), 0u) << app().status_text;
    // Tried once: the next frame sees no change.
    set_status(app(), "later");
    frame();
    EXPECT_EQ(app().status_text, "later");
}

}  // namespace
}  // namespace tav::test
