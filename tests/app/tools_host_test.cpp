// The tools list in the side panel, opening each tool, and the tools host's frame.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>

#include "app/open_tool.hpp"
#include "app/tool_windows.hpp"
#include "base/text.hpp"
#include "tools/tool_open.hpp"
#include "tools/tool_window.hpp"
#include "tools/tools_list.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

// Answers the network scanner's probe with a fixed address for the test's lifetime.
class ScopedProbe {
  public:
    explicit ScopedProbe(std::optional<std::array<std::uint8_t, 4>> address)
        : previous_(set_local_address_probe([address] { return address; })) {}
    ~ScopedProbe() { set_local_address_probe(std::move(previous_)); }

  private:
    LocalAddressProbe previous_;
};

std::string window_name(ToolKind kind) {
    return "###tool" + std::to_string(static_cast<int>(kind));
}

class ToolsHost : public UiDriver {
  protected:
    ToolsHost() {
        start();
        app().side_tab = SideTab::Tools;
        steps(2);
    }
    void pick(ToolKind kind) {
        click("tools.row." + std::to_string(static_cast<int>(kind)));
        away();
    }
    ScopedProbe probe{std::array<std::uint8_t, 4>{10, 1, 2, 3}};
    ScopedEnv user{"USER", "Admin"};
    ScopedEnv host{"HOSTNAME", "LAB-PC"};
};

TEST_F(ToolsHost, EveryToolOpensFromTheListInItsOwnResizableWindow) {
    const ToolsState& t = app().tools;
    struct Case {
        ToolKind kind;
        std::function<bool()> opened;
        bool window;
    };
    const Case cases[] = {
        {ToolKind::Processes,
         [&] { return t.processes && t.processes->mode == ToolKind::Processes; }, true},
        {ToolKind::Hardware, [&] { return t.devices && t.devices->mode == ToolKind::Hardware; },
         true},
        {ToolKind::OpenPorts, [&] { return t.ports && t.ports->mode == ToolKind::OpenPorts; },
         true},
        {ToolKind::TextEditor, [&] { return t.editor.has_value(); }, true},
        {ToolKind::FolderDiff, [&] { return t.diff.has_value(); }, true},
        {ToolKind::AsciiTable, [&] { return t.ascii_open; }, true},
        {ToolKind::Tunnels, [&] { return t.tunnels_open; }, true},
        {ToolKind::KeyGenerator, [&] { return t.keygen.has_value(); }, true},
        {ToolKind::NetworkScanner, [&] { return t.net_scan.has_value(); }, true},
        {ToolKind::PortScanner, [&] { return t.port_scan.has_value(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        pick(c.kind);
        EXPECT_TRUE(c.opened());
        steps(2);
        ImGuiWindow* w = open_window(window_name(c.kind).c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::string(w->Name).find(tool_title(c.kind)), 0u) << w->Name;
        EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoResize);
        const ImVec2 size = tool_window_size(c.kind);
        EXPECT_EQ(w->SizeFull.x, size.x);
        EXPECT_EQ(w->SizeFull.y, size.y);
    }
    // The starting values of the states that have them.
    ASSERT_TRUE(t.keygen);
    EXPECT_EQ(t.keygen->comment, "admin@lab-pc");
    EXPECT_EQ(t.keygen->key_type, KeyType::Ed25519);
    ASSERT_TRUE(t.net_scan);
    EXPECT_EQ(t.net_scan->addresses, "10.1.2.0/24");
    EXPECT_EQ(t.net_scan->ports, "22,80,443,445,3389,5900,8080");
    ASSERT_TRUE(t.port_scan);
    EXPECT_EQ(t.port_scan->host, "");
    EXPECT_EQ(t.port_scan->ports, "1-1024");  // an empty ports field is filled each frame
    ASSERT_TRUE(t.processes);
    EXPECT_EQ(t.processes->sort_direction, SortDirection::Unsorted);
}

TEST_F(ToolsHost, PickingAnOpenToolChangesNothingInIt) {
    pick(ToolKind::TextEditor);
    pick(ToolKind::KeyGenerator);
    pick(ToolKind::NetworkScanner);
    pick(ToolKind::Processes);
    ASSERT_TRUE(frames_until([&] { return app().tools.processes->table.has_value(); }));
    app().tools.editor->text = "typed";
    app().tools.keygen->comment = "mine";
    app().tools.net_scan->addresses = "10.9.9.0/24";
    app().tools.processes->filter = "ssh";
    app().tools.processes->sort_column = 1;
    for (ToolKind k : {ToolKind::TextEditor, ToolKind::KeyGenerator, ToolKind::NetworkScanner,
                       ToolKind::Processes}) {
        pick(k);
    }
    EXPECT_EQ(app().tools.editor->text, "typed");
    EXPECT_EQ(app().tools.keygen->comment, "mine");
    EXPECT_EQ(app().tools.net_scan->addresses, "10.9.9.0/24");
    EXPECT_EQ(app().tools.processes->filter, "ssh");
    EXPECT_EQ(app().tools.processes->sort_column, 1u);
    EXPECT_FALSE(app().tools.processes->loading_slot);  // no second load
}

TEST_F(ToolsHost, TheAdminPromptStartsOnceUntilItsOutcomeIsShown) {
    open_tool(app(), static_cast<std::uint8_t>(ToolKind::AdminCmd), gui);
    ASSERT_TRUE(app().tools.admin_slot);
    const auto first = *app().tools.admin_slot;
    open_tool(app(), static_cast<std::uint8_t>(ToolKind::AdminCmd), gui);
    EXPECT_EQ(*app().tools.admin_slot, first);
    ASSERT_TRUE(frames_until([&] { return !app().tools.admin_slot; }));
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(app().status_text.rfind("Could not start it: ", 0), 0u) << app().status_text;
    open_tool(app(), static_cast<std::uint8_t>(ToolKind::AdminCmd), gui);
    EXPECT_TRUE(app().tools.admin_slot);
}

TEST_F(ToolsHost, ClosingAScannerStopsItsScan) {
    pick(ToolKind::PortScanner);
    auto progress = std::make_shared<ScanProgress>();
    app().tools.port_scan->progress = progress;
    steps(2);
    ImGuiWindow* w = open_window(window_name(ToolKind::PortScanner).c_str());
    ASSERT_NE(w, nullptr);
    const ImRect title = w->TitleBarRect();
    const float h = w->TitleBarHeight();
    const float font = h - ImGui::GetStyle().FramePadding.y * 2.0f;
    click(ImVec2{title.Max.x - ImGui::GetStyle().FramePadding.x - font * 0.5f,
                 title.Min.y + h * 0.5f});
    EXPECT_FALSE(app().tools.port_scan);
    EXPECT_TRUE(progress->stop.load());
}

TEST_F(ToolsHost, NewSessionOpensTheEditorAndTheLastNoticeStays) {
    // A NewSession action opens the editor; a notice of the same frame still reaches the
    // status line afterwards.
    apply_tool_actions(app(), {tool_action::NewSession{"10.0.0.7", 3389, true}});
    ASSERT_TRUE(app().editor);
    const Session& s = app().editor->session;
    EXPECT_EQ(s.host, "10.0.0.7");
    EXPECT_EQ(s.name, "10.0.0.7");
    EXPECT_EQ(s.port, 3389);
    EXPECT_EQ(s.protocol, SessionProtocol::Rdp);
    EXPECT_FALSE(app().editor->editing);
    EXPECT_EQ(s.id.size(), 36u);
    EXPECT_EQ(s.rdp_width, 1920u);
    EXPECT_EQ(s.rdp_height, 1080u);

    app().tools.notices.push_back({"first", true});
    app().tools.notices.push_back({"second", false});
    step();
    EXPECT_EQ(app().status_text, "second");
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_TRUE(app().tools.notices.empty());
}

TEST_F(ToolsHost, ALoadErrorKeepsThePreviousTableAndALaterLoadClearsIt) {
    pick(ToolKind::Hardware);
    ASSERT_TRUE(app().tools.devices);
    ASSERT_TRUE(frames_until([&] { return !app().tools.devices->loading_slot; }));
    TableTool& t = *app().tools.devices;
    t.table = SystemTable{std::nullopt, {"Class"}, {{"shown before"}}, {}};
    t.error.reset();
    auto failed = std::make_shared<ResultSlot<TableLoadResult>>();
    failed->put(TableLoadResult{std::string("the load failed")});
    t.loading_slot = failed;
    step();
    EXPECT_EQ(t.error, "the load failed");
    EXPECT_FALSE(t.loading_slot);
    ASSERT_TRUE(t.table);
    EXPECT_EQ(t.table->rows.at(0).at(0), "shown before");
    auto loaded = std::make_shared<ResultSlot<TableLoadResult>>();
    loaded->put(TableLoadResult{SystemTable{std::nullopt, {"Class"}, {{"new"}}, {}}});
    t.loading_slot = loaded;
    step();
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.table->rows.at(0).at(0), "new");
}

}  // namespace
}  // namespace tav::test
