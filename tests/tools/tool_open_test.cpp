// The tools' starting values and the ASCII table's labels and columns.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "support/temp_dir.hpp"
#include "tool_frames.hpp"
#include "tools/ascii_window.hpp"
#include "tools/tool_open.hpp"
#include "tools/tools_list.hpp"

namespace tav::test {
namespace {

using Address = std::optional<std::array<std::uint8_t, 4>>;

TEST(ToolOpen, ScanRangeIsTheLocalSlash24OrTheFallback) {
    const struct {
        Address local;
        const char* range;
    } cases[] = {
        {std::array<std::uint8_t, 4>{10, 1, 2, 3}, "10.1.2.0/24"},
        {std::array<std::uint8_t, 4>{192, 168, 50, 254}, "192.168.50.0/24"},
        {std::array<std::uint8_t, 4>{0, 0, 0, 0}, "192.168.1.0/24"},  // unspecified
        {std::nullopt, "192.168.1.0/24"},                             // no route
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan_range_of(c.local), c.range);
        auto previous = set_local_address_probe([&] { return c.local; });
        EXPECT_EQ(new_net_scan_state().addresses, c.range);
        set_local_address_probe(std::move(previous));
    }
}

TEST(ToolOpen, KeyCommentFromUserAndHost) {
    EXPECT_EQ(key_comment("Admin", "LAB-PC"), "admin@lab-pc");
    EXPECT_EQ(key_comment("ÉMILE", "ΣΟΦΙΑ"), "émile@σοφια");  // full lower-casing, final sigma
    {
        ScopedEnv user("USER", "Admin");
        ScopedEnv host("HOSTNAME", "LAB-PC");
        EXPECT_EQ(new_keygen_state().comment, "admin@lab-pc");
    }
    {
        // A variable that is set counts even when empty.
        ScopedEnv user("USER", "");
        ScopedEnv host("HOSTNAME", "");
        EXPECT_EQ(default_key_comment(), "@");
    }
    {
        // Missing: the password database and the system's host name stand in.
        ScopedEnv user("USER", nullptr);
        ScopedEnv host("HOSTNAME", nullptr);
        const std::string c = default_key_comment();
        const auto at = c.find('@');
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, 0u);
        EXPECT_GT(c.size(), at + 1);
    }
    {
        // Not valid UTF-8 passes on to the next source.
        ScopedEnv host("HOSTNAME", "\xFF\xFE");
        ScopedEnv user("USER", "x");
        EXPECT_EQ(default_key_comment().find("\xFF"), std::string::npos);
    }
}

TEST(ToolOpen, ANewTableToolHasLoadedNothing) {
    for (ToolKind mode : {ToolKind::Processes, ToolKind::Hardware, ToolKind::OpenPorts}) {
        const TableTool t = new_table_tool(mode);
        EXPECT_EQ(t.mode, mode);
        EXPECT_FALSE(t.table || t.error || t.pending_end || t.end_message || t.loading_slot ||
                     t.end_slot);
        EXPECT_TRUE(t.filter.empty());
        EXPECT_EQ(t.sort_direction, SortDirection::Unsorted);
    }
}

TEST(ToolsList, GroupsAndTitlesInBothLanguages) {
    ASSERT_EQ(tool_groups_en().size(), 3u);
    const std::array<std::size_t, 3> sizes{3, 3, 5};
    std::size_t total = 0;
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(tool_groups_en()[g].tools.size(), sizes[g]);
        total += tool_groups_en()[g].tools.size();
    }
    EXPECT_EQ(total, kToolCount);
    EXPECT_STREQ(tool_groups_id()[2].title, "Jaringan");
    set_language(Language::Indonesian);
    EXPECT_STREQ(tool_title(ToolKind::NetworkScanner), "Network scanner");
    EXPECT_STREQ(tool_title(ToolKind::TextEditor), "Editor teks");
    set_language(Language::English);
    EXPECT_STREQ(tool_title(ToolKind::NetworkScanner), "Network scanner");
    EXPECT_STREQ(tool_title(ToolKind::PortScanner), "Ports scanner");
}

TEST(AsciiTable, LabelsOfCodes) {
    const struct {
        std::uint8_t code;
        const char* label;
        bool control;
    } cases[] = {
        {0, "NUL", true}, {10, "LF", true},  {27, "ESC", true},
        {31, "US", true}, {32, "SP", false}, {64, "@", false},
        {96, "`", false}, {126, "~", false}, {127, "DEL", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_char_label(c.code), c.label) << int(c.code);
        EXPECT_EQ(ascii_is_control(c.code), c.control) << int(c.code);
    }
}

class AsciiFrames : public ToolFrames {
  protected:
    void draw() override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 780});
        ImGui::Begin("ascii", nullptr, ImGuiWindowFlags_NoSavedSettings);
        show_ascii_window();
        ImGui::End();
    }
};

TEST_F(AsciiFrames, EveryHeaderFitsItsColumn) {
    for (Language lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        // The window asks for its 12-point fonts in the first frame; they are baked before
        // the next, as the program's loop does.
        step();
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        steps(3);
        ASSERT_EQ(GImGui->Tables.GetAliveCount(), 1);
        const ImGuiTable* table = GImGui->Tables.GetByIndex(0);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->ColumnsCount, 16);
        ImFont* font = gui::ui_font(ascii_metrics::cell_size);
        const std::array<const char*, 4> headers{"Dec", "Hex", tr("Char", "Kar"), ""};
        for (int c = 0; c < 16; ++c) {
            // (The bold copy one pixel to the right stays inside the cell's padding.)
            const float need =
                font->CalcTextSizeA(ascii_metrics::cell_size, FLT_MAX, 0.0f, headers[c % 4]).x;
            EXPECT_GE(table->Columns[c].WidthGiven, need) << c << " " << headers[c % 4];
        }
        // The stripes end with the last column instead of running on to the window's edge.
        EXPECT_LE(table->OuterRect.Max.x, table->Columns[15].MaxX + 1.0f);
    }
    set_language(Language::English);
}

}  // namespace
}  // namespace tav::test
