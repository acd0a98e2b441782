// RDP tabs of the whole application against FreeRDP's shadow server: headless frames of the
// App, whose main window is a real X11 window on a display of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/tabs.hpp"
#include "rdp/rdp_control.hpp"
#include "rdp/stand_in.hpp"
#include "support/eventually.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

// Last: the X11 headers define names such as KeyPress, None and Status.
#include "rdp/shadow_server.hpp"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr unsigned long remote_green = 0x2A9D5C;
constexpr unsigned long parent_white = 0xFFFFFF;

class RdpTab : public test::ShadowTest {
  protected:
    void SetUp() override {
        ShadowTest::SetUp();
        if (!ready()) return;
        env->set("TAVORINE_NO_UPDATE", "");
        parent = probe->window(0, 0, 1180, 760, parent_white);
        ctx = test::create_headless_app_context();
        frame_input() = FrameInput{};
        app = create_app(ShellContext{gui, nullptr, [] {}});
        app->main_window = parent;
    }
    void TearDown() override {
        if (app) destroy_app(app);
        if (ctx) ImGui::DestroyContext(ctx);
        frame_input() = FrameInput{};
    }

    Session desk(const std::string& user = "tester") const {
        Session s;
        s.id = "5b0e8a52-3f7e-4b8e-9d55-0c7f4f0a9e11";
        s.name = "desk";
        s.protocol = SessionProtocol::Rdp;
        s.host = " 127.0.0.1 ";
        s.port = server.port();
        s.username = user;
        s.rdp_embedded = true;
        return s;
    }

    // One frame of the App; with `popup`, a popup of its own is open over it.
    void frame() {
        if (!popup) {
            test::headless_frame(*app);
            return;
        }
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("a menu");
            ImGui::EndPopup();
        }
        app_update(*app);
        ImGui::Render();
        frame_input() = FrameInput{};
    }

    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Frames until the screen shows the colour at x, y.
    bool shows(int x, int y, unsigned long colour) {
        return frames_until([&] { return probe->pixel(x, y) == colour; }, 5s);
    }
    static std::pair<int, int> centre(const RdpPlacement& a) {
        return {a.x + a.width / 2, a.y + a.height / 2};
    }

    unsigned long parent = 0;
    ImGuiContext* ctx = nullptr;
    GuiHandle gui;
    std::unique_ptr<App> app;
    bool popup = false;
};

TEST_F(RdpTab, TheSessionFillsTheTabFollowsThePaneAndGivesWayToWindowsAndTabs) {
    open_rdp_tab(*app, desk(), Secret(test::ShadowServer::password()), TabPlacement::Split, 0);
    ASSERT_EQ(app->tabs.size(), 1u);
    EXPECT_EQ(app->status_text, "Connecting RDP to desk…");
    EXPECT_EQ(app->tabs[0].status, TabStatus::connecting("Connecting RDP…"));
    ASSERT_TRUE(app->tabs[0].rdp);
    ASSERT_TRUE(frames_until([&] { return app->tabs[0].status.is_connected(); }));
    RdpHost& host = *app->tabs[0].rdp;
    const pid_t pid = *dynamic_cast<XfreerdpControl&>(*host.control()).pid();

    // The window lies over the central area, whose size the pane keeps.
    const RdpPlacement first = host.last_placement;
    EXPECT_EQ(first.width, std::int32_t(app->pane_size.width));
    EXPECT_EQ(first.height, std::int32_t(app->pane_size.height));
    auto [cx, cy] = centre(first);
    EXPECT_TRUE(shows(cx, cy, remote_green));
    EXPECT_TRUE(shows(first.x + first.width - 3, first.y + first.height - 3, remote_green));
    EXPECT_TRUE(shows(first.x - 3, cy, parent_white));

    // A smaller window: the area, and with it the session, follows.
    ImGui::GetIO().DisplaySize = ImVec2(900.0f, 600.0f);
    ASSERT_TRUE(frames_until([&] { return !(host.last_placement == first); }));
    const RdpPlacement second = host.last_placement;
    EXPECT_LT(second.width, first.width);
    EXPECT_LT(second.height, first.height);
    EXPECT_TRUE(frames_until([&] {
        const auto g = probe->geometry(host.session_window);
        return g && g->width == second.width && g->height == second.height;
    }));
    std::tie(cx, cy) = centre(second);
    EXPECT_TRUE(shows(cx, cy, remote_green));
    EXPECT_TRUE(shows(second.x + second.width + 3, cy, parent_white));

    // A window over the main window hides the session until it closes: a dialog, and the
    // update window, which would be drawn under it.
    for (bool App::*window : {&App::about_open, &App::update_window_open}) {
        (*app).*window = true;
        EXPECT_TRUE(frames_until([&] { return !probe->geometry(host.window)->viewable; }));
        EXPECT_TRUE(shows(cx, cy, parent_white));
        (*app).*window = false;
        EXPECT_TRUE(shows(cx, cy, remote_green));
        EXPECT_EQ(host.last_placement, second);
    }
    // So does an open menu or popup, which would be drawn under it.
    popup = true;
    EXPECT_TRUE(frames_until([&] { return !probe->geometry(host.window)->viewable; }));
    popup = false;
    EXPECT_TRUE(shows(cx, cy, remote_green));

    // Another tab in front hides it as well.
    open_rdp_tab(*app, desk(), Secret(test::ShadowServer::password()), TabPlacement::Append, 0);
    ASSERT_EQ(app->tabs.size(), 2u);
    EXPECT_EQ(app->active_tab, 1u);
    RdpHost& first_host = *app->tabs[0].rdp;
    EXPECT_TRUE(frames_until([&] { return !probe->geometry(first_host.window)->viewable; }));
    app->active_tab = 0;
    EXPECT_TRUE(frames_until([&] { return probe->geometry(first_host.window)->viewable; }));

    // Closing the tab ends its client.
    app->pending_close = PendingClose{0, false};
    frame();
    ASSERT_EQ(app->tabs.size(), 1u);
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

TEST_F(RdpTab, TheTabAsksForTheDesktopOfItsPaneAndPassesOnlyWhatIsSet) {
    // A stand-in client: only what it is started with counts here.
    test::StandInClient client("xfreerdp");
    struct Case {
        PaneSize pane;
        std::uint16_t port;
        std::string user;
        std::string password;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases{
        {{100, 9000},
         3389,
         "tester",
         "pw",
         {"/v:127.0.0.1", "/port:3389", "/u:tester", "/size:640x8192", "/from-stdin:force"}},
        {{1283, 479}, 3390, "   ", "", {"/v:127.0.0.1", "/port:3390", "/size:1280x480"}},
        {{1280, 800},
         3389,
         " ann ",
         "",
         {"/v:127.0.0.1", "/port:3389", "/u:ann", "/size:1280x800"}},
    };
    for (const Case& c : cases) {
        app->tabs.clear();
        app->pane_size = c.pane;
        Session s = desk(c.user);
        s.port = c.port;
        open_rdp_tab(*app, s, Secret(c.password), TabPlacement::Append, 0);
        ASSERT_EQ(app->tabs.size(), 1u);
        ASSERT_TRUE(app->tabs[0].rdp);
        EXPECT_EQ(app->tabs[0].title, session_label(s));
        const std::vector<std::string> argv = xfreerdp_arguments(
            dynamic_cast<XfreerdpControl&>(*app->tabs[0].rdp->control()).settings());
        for (const std::string& a : c.args) {
            EXPECT_NE(std::find(argv.begin(), argv.end(), a), argv.end()) << a;
        }
        for (const char* absent : {"/u:", "/from-stdin:force"}) {
            const bool expected =
                std::any_of(c.args.begin(), c.args.end(),
                            [&](const std::string& a) { return a.rfind(absent, 0) == 0; });
            const bool present = std::any_of(argv.begin(), argv.end(), [&](const std::string& a) {
                return a.rfind(absent, 0) == 0;
            });
            EXPECT_EQ(present, expected) << absent << " " << c.user;
        }
        for (const char* always : {"/smart-sizing", "+clipboard", "+auto-reconnect", "+compression",
                                   "+bitmap-cache", "/cert:tofu", "-decorations", "/bpp:32"}) {
            EXPECT_NE(std::find(argv.begin(), argv.end(), always), argv.end()) << always;
        }
    }
}

TEST_F(RdpTab, ARefusedConnectionClosesTheTabWithTheReason) {
    // xfreerdp's exit status is the reason: 147 for a log-on the server refused, 143 for a
    // server whose certificate is not the one trusted before.
    open_rdp_tab(*app, desk(), Secret("wrong"), TabPlacement::Append, 0);
    ASSERT_EQ(app->tabs.size(), 1u);
    ASSERT_TRUE(frames_until([&] { return app->tabs[0].status.is_closed(); }));
    EXPECT_EQ(app->tabs[0].status,
              TabStatus::closed("The RDP session was disconnected (reason 147)."));
    EXPECT_FALSE(app->tabs[0].rdp);
    EXPECT_TRUE(probe->children(parent).empty());

    // Trusted on first use; then the server comes back with another certificate.
    open_rdp_tab(*app, desk(), Secret(test::ShadowServer::password()), TabPlacement::Replace,
                 app->tabs[0].id);
    ASSERT_EQ(app->tabs.size(), 1u);
    ASSERT_TRUE(frames_until([&] { return app->tabs[0].status.is_connected(); }));
    server.restart_with_new_certificate();
    // A reconnect in its place (the connected tab would try to reconnect by itself).
    open_rdp_tab(*app, desk(), Secret(test::ShadowServer::password()), TabPlacement::Replace,
                 app->tabs[0].id);
    ASSERT_EQ(app->tabs.size(), 1u);
    ASSERT_TRUE(frames_until([&] { return app->tabs[0].status.is_closed(); }));
    EXPECT_EQ(app->tabs[0].status,
              TabStatus::closed("The RDP session was disconnected (reason 143)."));
    EXPECT_TRUE(probe->children(parent).empty());
}

TEST_F(RdpTab, WithoutAHostWindowTheSessionOpensInTheExternalClient) {
    // A main window that is gone by now.
    const unsigned long gone = probe->window(0, 0, 10, 10, 0);
    XDestroyWindow(probe->display(), gone);
    XSync(probe->display(), False);
    app->main_window = gone;
    // Without a handed-over password xfreerdp runs in a terminal, where it can ask.
    test::StandInClient terminal("x-terminal-emulator", false);
    Session s = desk();
    open_rdp_tab(*app, s, Secret(test::ShadowServer::password()), TabPlacement::Append, 0);
    EXPECT_TRUE(app->tabs.empty());
    EXPECT_EQ(app->status_kind, StatusKind::Error);
    EXPECT_EQ(app->status_text,
              "RDP inside a tab is not available (the Remote Desktop window could not be created: "
              "The parent window does not exist.) — opened with xfreerdp.");
    ASSERT_TRUE(eventually([&] { return terminal.has("args"); }));
    EXPECT_NE(test::read_text(terminal.record("args")).find(s.id + ".rdp"), std::string::npos);
}

}  // namespace
}  // namespace tav
