// The tunnels window in headless frames: what its body lists and asks for, and the tools host
// around it (title, close button, the editor and the connection its buttons lead to).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app_fixture.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "support/headless_imgui.hpp"
#include "tools/tunnels_window.hpp"

namespace tav::test {
namespace {

const ImVec2 far_away{-1000.0f, -1000.0f};

Session ssh_session(const std::string& id, const std::string& name, std::vector<Forward> fw) {
    Session s;
    s.id = id;
    s.name = name;
    s.host = "h-" + id;
    s.port = 2222;
    s.username = "ops";
    s.forwards = std::move(fw);
    return s;
}

Session rdp_session(const std::string& id, std::vector<Forward> fw) {
    Session s = ssh_session(id, "desktop", std::move(fw));
    s.protocol = SessionProtocol::Rdp;
    return s;
}

ImGuiWindow* child_of(ImGuiWindow* parent, ImGuiWindowFlags flag) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->ParentWindow == parent && (w->Flags & flag) && w->Active) return w;
    }
    return nullptr;
}

ImGuiWindow* open_popup() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) return w;
    }
    return nullptr;
}

// The frames of the buttons a window painted, in painting order: runs of vertices in the
// (unhovered) button colour, whatever their alpha (anti-aliased edges fade it out).
std::vector<ImRect> button_rects(const ImGuiWindow* w) {
    const ImU32 rgb = ImGui::GetColorU32(ImGuiCol_Button) & ~IM_COL32_A_MASK;
    std::vector<ImRect> out;
    bool in_run = false;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        const bool button = (v.col & ~IM_COL32_A_MASK) == rgb;
        if (button && !in_run) out.push_back(ImRect(v.pos, v.pos));
        if (button) out.back().Add(v.pos);
        in_run = button;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The body alone, in a window of its own.

class TunnelsBody : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = test::create_headless_context({1000.0f, 800.0f});
        // Bake every size the body asks for.
        frame(far_away, false);
        frame(far_away, false);
    }
    void TearDown() override {
        ImGui::DestroyContext(ctx_);
        set_language(Language::English);
    }

    // One frame; returns what the body asked for and keeps the text it drew (ImGui's log).
    std::vector<ToolAction> frame(ImVec2 mouse, bool down) {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        std::vector<ToolAction> actions;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({20.0f, 20.0f});
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        tunnels_window(sessions, actions);
        text = logged_lines(GImGui->LogBuffer.c_str());
        ImGui::LogFinish();
        last_item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        host_ = ImGui::GetCurrentWindow();
        ImGui::End();
        ImGui::Render();
        return actions;
    }
    // Two frames: a new content's first frame may still clip to the list's old size.
    void show() {
        frame(far_away, false);
        frame(far_away, false);
    }
    // Press and release at a point; what the release frame asked for.
    std::vector<ToolAction> click(ImVec2 at) {
        frame(at, true);
        auto actions = frame(at, false);
        frame(far_away, false);
        return actions;
    }
    ImGuiWindow* list() const { return child_of(host_, ImGuiWindowFlags_ChildWindow); }
    // The list's buttons, two per session row: Connect (drawn first, rightmost), then Edit.
    std::vector<ImRect> list_buttons() const { return button_rects(list()); }

    std::vector<Session> sessions;
    std::string text;
    ImRect last_item;

  private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiWindow* host_ = nullptr;
};

const char* const kNote =
    "Tunnels belong to an SSH session and open while it is connected, on 127.0.0.1 only.";
const char* const kRule = "--------------------------------";

TEST_F(TunnelsBody, ListsSshSessionsWithTunnelsInStoreOrder) {
    sessions = {
        ssh_session("a", "web",
                    {{ForwardKind::Local, 8080, "  db.internal \t", 5432},
                     {ForwardKind::Dynamic, 1080, "", 0}}),
        rdp_session("r", {{ForwardKind::Local, 9000, "x", 1}}),
        ssh_session("b", "", {{ForwardKind::Local, 0, "", 0}}),  // shown although never opened
        ssh_session("c", "no tunnels", {}),
    };
    show();
    // ImGui's log of the frame: one line per row, buttons in brackets, the drop-down's face in
    // braces, a rule for a separator.
    const std::string expected = std::string(kNote) + "\n" + kRule +
                                 "\n"
                                 "web ops@h-a:2222 [ Connect ] [ Edit ]\n"
                                 "    127.0.0.1:8080 -> db.internal:5432\n"
                                 "    SOCKS 127.0.0.1:1080\n"
                                 "ops@h-b:2222 [ Connect ] [ Edit ]\n"
                                 "    127.0.0.1:0 -> :0\n" +
                                 kRule + "\n{ Add a tunnel to a session… }";
    EXPECT_EQ(text, expected);
    // The list fits its content: no scrolling.
    EXPECT_EQ(list()->ScrollMax.y, 0.0f);
}

TEST_F(TunnelsBody, EmptyStatesTellWhatToDo) {
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        Language lang;
        std::string bottom;
    };
    const std::vector<Case> cases = {
        {"no session", {}, Language::English, "Save an SSH session first."},
        {"only remote desktops",
         {rdp_session("r", {{ForwardKind::Dynamic, 1080, "", 0}})},
         Language::English,
         "Save an SSH session first."},
        {"SSH sessions without tunnels",
         {ssh_session("a", "web", {})},
         Language::English,
         "{ Add a tunnel to a session… }"},
        {"Indonesian", {}, Language::Indonesian, "Simpan sesi SSH terlebih dahulu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_language(c.lang);
        sessions = c.sessions;
        show();
        const bool id = c.lang == Language::Indonesian;
        const std::string note =
            id ? "Tunnel milik sebuah sesi SSH dan dibuka selama sesi tersambung, hanya di "
                 "127.0.0.1."
               : kNote;
        const std::string empty =
            id ? "Belum ada sesi yang punya tunnel." : "No session has a tunnel yet.";
        EXPECT_EQ(text, note + "\n" + kRule + "\n" + empty + "\n" + kRule + "\n" + c.bottom);
    }
}

TEST_F(TunnelsBody, RowButtonsAskToConnectOrEditTheirSession) {
    sessions = {ssh_session("a", "web", {{ForwardKind::Dynamic, 1080, "", 0}}),
                rdp_session("r", {{ForwardKind::Dynamic, 1081, "", 0}}),
                ssh_session("b", "db", {{ForwardKind::Local, 5433, "db", 5432}})};
    show();
    const auto buttons = list_buttons();
    ASSERT_EQ(buttons.size(), 4u);
    // Connect sits right of Edit, both at the right edge of the list, one row each.
    EXPECT_GT(buttons[0].Min.x, buttons[1].Max.x);
    EXPECT_NEAR(buttons[0].Max.x, list()->InnerRect.Max.x, 2.0f);
    EXPECT_GT(buttons[2].Min.y, buttons[0].Max.y);

    struct Case {
        std::size_t button;
        ToolAction action;
    };
    const Case cases[] = {
        {0, tool_action::ConnectSession{"a"}},
        {1, tool_action::EditSession{"a"}},
        {2, tool_action::ConnectSession{"b"}},
        {3, tool_action::EditSession{"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const auto actions = click(buttons[c.button].GetCenter());
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].index(), c.action.index());
        const auto id_of = [](const auto& a) -> std::string {
            if constexpr (requires { a.id; }) {
                return a.id;
            } else {
                return {};
            }
        };
        EXPECT_EQ(std::visit(id_of, actions[0]), std::visit(id_of, c.action));
    }
}

TEST_F(TunnelsBody, TheDropDownOffersEverySshSessionForEditing) {
    sessions = {ssh_session("a", "web", {}), rdp_session("r", {}),
                ssh_session("b", "db", {{ForwardKind::Dynamic, 1080, "", 0}})};
    show();
    // The closed face of the drop-down is the body's last item, 300 points wide.
    const ImRect face = last_item;
    EXPECT_EQ(face.GetWidth(), tunnels_metrics::combo_width);
    EXPECT_TRUE(click(face.GetCenter()).empty());
    frame(far_away, false);
    ImGuiWindow* popup = open_popup();
    ASSERT_NE(popup, nullptr);
    // One button per SSH session; the remote desktop is left out.
    const auto buttons = button_rects(popup);
    ASSERT_EQ(buttons.size(), 2u);
    const auto actions = click(buttons[1].GetCenter());
    ASSERT_EQ(actions.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<tool_action::EditSession>(actions[0]));
    EXPECT_EQ(std::get<tool_action::EditSession>(actions[0]).id, "b");
    // A click closes the drop-down.
    frame(far_away, false);
    EXPECT_EQ(open_popup(), nullptr);
}

TEST_F(TunnelsBody, ALongListScrollsWithinItsLimit) {
    for (int i = 0; i < 12; ++i) {
        sessions.push_back(
            ssh_session(std::to_string(i), "s" + std::to_string(i),
                        {{ForwardKind::Dynamic, static_cast<std::uint16_t>(1080 + i), "", 0},
                         {ForwardKind::Local, 80, "web", 80}}));
    }
    show();
    EXPECT_EQ(list()->Size.y, tunnels_metrics::list_max_height);
    EXPECT_GT(list()->ScrollMax.y, 0.0f);
    // The buttons stay inside the list's width beside the scroll bar.
    const auto buttons = list_buttons();
    ASSERT_FALSE(buttons.empty());
    EXPECT_LE(buttons[0].Max.x, list()->InnerRect.Max.x + 1.0f);
}

TEST_F(TunnelsBody, ALongRowWidensTheListInsteadOfHidingItsButtons) {
    struct Case {
        const char* what;
        int sessions;  // enough of them and the list scrolls
    };
    for (const Case c : {Case{"fits", 1}, Case{"scrolls", 12}}) {
        SCOPED_TRACE(c.what);
        sessions.clear();
        for (int i = 0; i < c.sessions; ++i) {
            Session s =
                ssh_session(std::to_string(i), "Production bastion in Frankfurt am Main",
                            {{ForwardKind::Local, 15432,
                              "primary-database.frankfurt.prod.internal.example.com", 5432}});
            s.username = "administrator";
            s.host = "bastion-01.frankfurt.prod.example.com";
            sessions.push_back(s);
        }
        // A content size tells of the frame before: let the new sizes settle first.
        show();
        show();
        const ImRect inner = list()->InnerRect;
        // Nothing of the rows or their tunnel lines is cut off at the right.
        EXPECT_LE(list()->ContentSize.x, inner.GetWidth() + 1.0f);
        const auto buttons = list_buttons();
        ASSERT_GE(buttons.size(), 2u);
        EXPECT_LE(buttons[0].Max.x, inner.Max.x + 1.0f);
        EXPECT_NEAR(buttons[0].Max.x, inner.Max.x, 2.0f);
        // And the buttons still work.
        const auto actions = click(buttons[0].GetCenter());
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<tool_action::ConnectSession>(actions[0]));
    }
}

// ---------------------------------------------------------------------------------------------
// The tools host in the application's frames.

class TunnelsHost : public AppTest {
  protected:
    TunnelsHost() {
        save_sessions({stored});
        start();
    }
    static ImGuiWindow* window() {
        ImGuiWindow* w = ImGui::FindWindowByName("###tool6");
        return w && w->Active ? w : nullptr;
    }
    // Opens the window and lets it settle at its size.
    void open_window() {
        app().tools.tunnels_open = true;
        for (int i = 0; i < 3; ++i) frame();
    }
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = far_away;
        frame();
    }
    // Connect, then Edit, of the one session row.
    std::vector<ImRect> row_buttons() const {
        return button_rects(child_of(window(), ImGuiWindowFlags_ChildWindow));
    }

    // Key login to a closed local port: a connection opens its tab without a prompt.
    Session stored = [] {
        Session s = key_session("jump");
        s.forwards = {{ForwardKind::Dynamic, 1080, "", 0}};
        return s;
    }();
};

TEST_F(TunnelsHost, DrawnWhileItsFlagIsSetWithTheTitleOfTheLanguage) {
    frame();
    EXPECT_EQ(window(), nullptr);
    open_window();
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->Name, "SSH tunnels (port forwarding)###tool6");
    // Centred on the program's window.
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, centre.x, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, centre.y, 1.0f);
}

TEST_F(TunnelsHost, TheListKeepsTheWindowsFullWidth) {
    open_window();
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    // However wide the user makes the window, the row's buttons stay at its right edge.
    for (const float extra : {0.0f, 300.0f}) {
        SCOPED_TRACE(extra);
        ImGui::SetWindowSize(w, {w->Size.x + extra, w->Size.y});
        for (int i = 0; i < 3; ++i) frame();
        const auto buttons = row_buttons();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_NEAR(buttons[0].Max.x, w->ContentRegionRect.Max.x, 2.0f);
    }
}

TEST_F(TunnelsHost, TheTitleIsTheLanguages) {
    set_language(Language::Indonesian);
    open_window();
    ASSERT_NE(window(), nullptr);
    EXPECT_STREQ(window()->Name, "SSH tunnel (port forwarding)###tool6");
    set_language(Language::English);
}

TEST_F(TunnelsHost, TheCloseButtonClearsTheFlag) {
    open_window();
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    const ImRect title = w->TitleBarRect();
    const float h = w->TitleBarHeight();
    const float font = h - ImGui::GetStyle().FramePadding.y * 2.0f;
    click({title.Max.x - ImGui::GetStyle().FramePadding.x - font * 0.5f, title.Min.y + h * 0.5f});
    EXPECT_FALSE(app().tools.tunnels_open);
    EXPECT_EQ(window(), nullptr);
}

TEST_F(TunnelsHost, EditOpensTheSessionEditorOnACopy) {
    open_window();
    const auto buttons = row_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    click(buttons[1].GetCenter());
    ASSERT_TRUE(app().editor);
    EXPECT_EQ(app().editor->session, stored);
    EXPECT_TRUE(app().editor->editing);
    EXPECT_TRUE(app().editor->password.empty());
    EXPECT_FALSE(app().editor->source);
    EXPECT_TRUE(app().tools.tunnels_open);  // the window stays
    EXPECT_TRUE(app().tabs.empty());
}

TEST_F(TunnelsHost, ConnectOpensANewTabEachTime) {
    open_window();
    const auto buttons = row_buttons();
    ASSERT_EQ(buttons.size(), 2u);
    click(buttons[0].GetCenter());
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 1u);
    EXPECT_EQ(app().tabs[0].title, "jump");
    EXPECT_EQ(app().tabs[0].session.forwards, stored.forwards);
    EXPECT_FALSE(app().editor);
    // A session that is open already gets a second tab.
    click(buttons[0].GetCenter());
    wait_for_connects(app(), gui);
    ASSERT_EQ(app().tabs.size(), 2u);
    EXPECT_EQ(app().tabs[1].title, "jump");
}

}  // namespace
}  // namespace tav::test
