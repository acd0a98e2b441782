// The terminal view in headless ImGui frames: grid, focus, keys, mouse selection, clipboard,
// wheel, font size and what the painting puts on the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "headless.hpp"
#include "terminal/paint.hpp"

#include <imgui_stdlib.h>

namespace tav {
namespace {

using test::bytes_text;
using test::feed;

class View : public ::testing::Test {
  protected:
    View() : term(30, 100, kScrollbackLines, 13) {
        ImGui::SetClipboardText("");
        // First frame: the grid settles to the window.
        h.frame(term, true);
    }
    std::string clipboard() const {
        const char* c = ImGui::GetClipboardText();
        return c ? c : "";
    }
    // A press at one cell, a move to another, and the release there.
    void drag(ImVec2 from, ImVec2 to, int mods = 0) {
        h.hold(mods);
        h.mouse(from, true);
        h.frame(term, true);
        h.mouse(to, true);
        h.frame(term, true);
        h.frame(term, true);
        h.mouse(to, false);
        h.frame(term, true);
        h.hold(0);
    }
    void click(ImVec2 at, int mods = 0) {
        h.hold(mods);
        h.mouse(at, true);
        h.frame(term, true);
        h.mouse(at, false);
        h.frame(term, true);
        h.hold(0);
    }
    ImVec2 cell(int col, int row) const { return h.cell_centre(term, col, row); }

    test::Headless h;
    TerminalState term;
};

TEST_F(View, GridFitsTheAreaAndNeverGoesBelow20By5) {
    TerminalState t(30, 100, 100, 13);
    TerminalInput in = h.frame(t, true, ImVec2(50, 30));
    EXPECT_TRUE(in.grid_valid);
    EXPECT_TRUE(in.resized);
    EXPECT_EQ(in.cols, 20);
    EXPECT_EQ(in.rows, 5);
    EXPECT_EQ(t.parser.cols(), 20);
    EXPECT_EQ(t.parser.rows(), 5);

    const float cw = test::Headless::cell_width(t);
    const ImVec2 size(12 + 50 * cw, 8 + 10 * 13.0f);
    in = h.frame(t, true, size);
    EXPECT_TRUE(in.resized);
    EXPECT_EQ(in.cols, 50);
    EXPECT_EQ(in.rows, 10);
    t.selection = Selection{0, 0, 0, 3};
    // A few points more that fit no further cell change nothing.
    in = h.frame(t, true, ImVec2(size.x + 2, size.y + 3));
    EXPECT_FALSE(in.resized);
    EXPECT_TRUE(in.grid_valid);
    EXPECT_TRUE(t.selection);
    // A real change resizes and drops the selection.
    in = h.frame(t, true, ImVec2(size.x + cw, size.y));
    EXPECT_TRUE(in.resized);
    EXPECT_EQ(in.cols, 51);
    EXPECT_FALSE(t.selection);
}

TEST_F(View, KeysBecomeBytesOnlyInAnInteractiveView) {
    h.text(U"ls");
    h.key(GLFW_KEY_ENTER);
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "ls\r");
    h.text(U"ls");
    h.key(GLFW_KEY_ENTER);
    EXPECT_TRUE(h.frame(term, false).bytes.empty());
    // Keys that came while the view did not hold the keyboard stay unsent when it takes it.
    h.text(U"q");
    EXPECT_TRUE(h.frame(term, true).bytes.empty());
    // Escape goes to the server while the terminal holds the focus.
    h.key(GLFW_KEY_ESCAPE);
    h.key(GLFW_KEY_TAB);
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "\x1b\t");
}

TEST_F(View, TheFocusIsNeverTakenFromAnotherTextField) {
    std::string other;
    bool focus_other = true;
    auto side_field = [&] {
        if (focus_other) ImGui::SetKeyboardFocusHere();
        focus_other = false;
        ImGui::InputText("##side", other.data(), 1);
    };
    h.frame(term, true, ImVec2(800, 400), side_field);
    h.text(U"x");
    EXPECT_TRUE(h.frame(term, true, ImVec2(800, 400), side_field).bytes.empty());
    // Once the field lets go, the terminal takes the keyboard back; what is typed from then on
    // is its own.
    ImGui::ClearActiveID();
    EXPECT_TRUE(h.frame(term, true).bytes.empty());
    h.text(U"y");
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "y");
}

TEST_F(View, TheKeyThatClosesAFieldDrawnBeforeItStaysThatFields) {
    // A field drawn before the view in the same window, holding the keyboard: the key that
    // makes it let go arrives in the frame in which the view takes the keyboard back.
    struct Case {
        int key;
        const char* name;
    };
    const Case cases[] = {{GLFW_KEY_ENTER, "Enter"},
                          {GLFW_KEY_KP_ENTER, "keypad Enter"},
                          {GLFW_KEY_ESCAPE, "Escape"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string other;
        bool focus_other = true;
        auto side_field = [&] {
            if (focus_other) ImGui::SetKeyboardFocusHere();
            focus_other = false;
            ImGui::InputText("##side", &other);
        };
        // The field asks for the keyboard and has it from the next frame on.
        h.frame(term, true, ImVec2(800, 400), side_field);
        h.frame(term, true, ImVec2(800, 400), side_field);
        h.text(U"ab");
        EXPECT_TRUE(h.frame(term, true, ImVec2(800, 400), side_field).bytes.empty());
        EXPECT_EQ(other, "ab");
        h.text(U"c");
        h.key(c.key);
        const TerminalInput in = h.frame(term, true, ImVec2(800, 400), side_field);
        EXPECT_NE(ImGui::GetActiveID(), 0u) << "the view took the keyboard back";
        EXPECT_TRUE(in.bytes.empty()) << bytes_text(in.bytes);
        // The next key is the terminal's.
        h.text(U"z");
        EXPECT_EQ(bytes_text(h.frame(term, true, ImVec2(800, 400), side_field).bytes), "z");
    }
}

TEST_F(View, DraggingSelectsAndCopiesOnRelease) {
    feed(term, "hello world\r\nsecond line");
    drag(cell(0, 0), cell(4, 0));
    ASSERT_TRUE(term.selection);
    EXPECT_FALSE(term.dragging);
    EXPECT_EQ(clipboard(), "hello");
    // Across rows, ending inside the second.
    drag(cell(6, 0), cell(5, 1));
    EXPECT_EQ(clipboard(), "world\r\nsecond");
}

TEST_F(View, ClickAnchorsAndShiftClickExtendsAndCopies) {
    feed(term, "hello world");
    click(cell(0, 0));
    ASSERT_TRUE(term.selection);
    EXPECT_TRUE(term.selection->empty());
    EXPECT_EQ(clipboard(), "");
    click(cell(4, 0), ModShift);
    EXPECT_EQ(clipboard(), "hello");
    EXPECT_EQ(term.selection->end_col, 4);
}

TEST_F(View, SecondaryClickCopiesTheSelectionElsePastes) {
    feed(term, "hello world");
    term.selection = Selection{0, 6, 0, 10};
    h.right(true);
    h.mouse(cell(1, 1), false);
    h.frame(term, true);
    h.right(false);
    EXPECT_TRUE(h.frame(term, true).bytes.empty());
    EXPECT_EQ(clipboard(), "world");
    EXPECT_FALSE(term.selection);

    ImGui::SetClipboardText("a\r\nb");
    feed(term, "\x1b[?2004h");
    h.right(true);
    h.frame(term, true);
    h.right(false);
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "\x1b[200~a\rb\x1b[201~");
    // Without the focus nothing is pasted.
    h.right(true);
    h.frame(term, false);
    h.right(false);
    EXPECT_TRUE(h.frame(term, false).bytes.empty());
}

TEST_F(View, EnterOrSpaceRemoveTheSelectionAndStillReachTheServer) {
    feed(term, "hello");
    term.selection = Selection{0, 0, 0, 3};
    h.key(GLFW_KEY_ENTER);
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "\r");
    EXPECT_FALSE(term.selection);
}

TEST_F(View, WheelScrollsBackAndCtrlWheelChangesTheFontSize) {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "line " + std::to_string(i) + "\r\n";
    feed(term, s);
    h.mouse(cell(3, 3), false);
    // 1.6 cell heights scroll two lines back; half a point or less does nothing.
    h.wheel(1.6f * 13.0f / 50.0f);
    h.frame(term, false);  // the wheel works in a read-only view too
    EXPECT_EQ(term.scroll_offset, 2u);
    EXPECT_EQ(term.parser.scrollback_offset(), 2u);
    h.wheel(0.5f / 50.0f);
    h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, 2u);
    h.wheel(-10.0f);
    h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, 0u);

    h.hold(ModCtrl);
    for (int i = 0; i < 25; ++i) {
        h.wheel(3.0f);  // one step per frame whatever the delta
        h.frame(term, true);
        EXPECT_EQ(term.font_size, std::min(13.0f + float(i + 1), 32.0f));
    }
    term.font_size = 9;
    for (int i = 0; i < 3; ++i) {
        h.wheel(-1.0f);
        h.frame(term, true);
    }
    EXPECT_EQ(term.font_size, 8.0f);
    h.hold(0);
}

TEST_F(View, FontSizeKeysNeverReachTheServer) {
    struct Case {
        float before;
        int key;
        int mods;
        float after;
    };
    const Case cases[] = {
        {13, GLFW_KEY_EQUAL, ModCtrl, 14},  {13, GLFW_KEY_EQUAL, ModCtrl | ModShift, 14},
        {13, GLFW_KEY_KP_ADD, ModCtrl, 14}, {13, GLFW_KEY_MINUS, ModCtrl, 12},
        {8, GLFW_KEY_MINUS, ModCtrl, 8},    {32, GLFW_KEY_EQUAL, ModCtrl, 32},
        {27, GLFW_KEY_0, ModCtrl, 13},      {12.6f, GLFW_KEY_EQUAL, ModCtrl, 14},
    };
    for (const auto& c : cases) {
        term.font_size = c.before;
        h.key(c.key, c.mods);
        EXPECT_TRUE(h.frame(term, true).bytes.empty());
        EXPECT_EQ(term.font_size, c.after) << c.key;
    }
}

TEST_F(View, F3GoesToTheServerWhileTheFindBarIsClosed) {
    h.key(GLFW_KEY_F3);
    h.key(GLFW_KEY_F3, ModShift);
    EXPECT_EQ(bytes_text(h.frame(term, true).bytes), "\x1bOR\x1bOR");
}

TEST_F(View, AutoscrollWhileDraggingOutsideTheText) {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "line " + std::to_string(i) + "\r\n";
    feed(term, s);
    const std::uint64_t sb = term.parser.scrollback_rows();
    term.scroll_offset = 50;
    apply_scroll_offset(term);
    ImGui::GetIO().DeltaTime = 0.05f;  // every frame is past the 0.04 s step
    h.mouse(cell(2, 2), true);
    h.frame(term, true);
    h.mouse(cell(2, 5), true);
    h.frame(term, true);
    ASSERT_TRUE(term.dragging);
    // Far below the view: at most 10 lines a step towards the live screen.
    h.mouse(ImVec2(20, 2000), true);
    h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, 40u);
    h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, 30u);
    // Just above the view: one line a step.
    h.mouse(ImVec2(20, h.origin().y + 1), true);
    h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, 31u);
    // Far above: 10 a step until the oldest row.
    h.mouse(ImVec2(20, -5000), true);
    for (int i = 0; i < 30; ++i) h.frame(term, true);
    EXPECT_EQ(term.scroll_offset, sb);
    // The selection's end follows the pointer to the oldest row.
    EXPECT_EQ(term.selection->end_row, 0u);
    h.mouse(ImVec2(20, -5000), false);
    h.frame(term, true);
    EXPECT_FALSE(term.dragging);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
}

// Quads of a glyph: the top left vertex of every quad whose texture corner is the glyph's.
std::vector<ImVec2> glyph_positions(const ImDrawList* dl, ImWchar c) {
    const ImFontGlyph* g = gui::mono_font(13)->FindGlyph(c);
    std::vector<ImVec2> out;
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.uv.x == g->U0 && v.uv.y == g->V0) out.push_back(v.pos);
    return out;
}

TEST_F(View, EveryCellIsDrawnAtItsOwnColumn) {
    // A wide character, a combining mark and an inverse cell before the letters.
    feed(term,
         "\xe4\xb8\xad"
         "a\r\ne\xcc\x81"
         "b\r\n\x1b[7mW\x1b[0m"
         "c");
    h.frame(term, false);
    ImFont* font = gui::mono_font(13);
    const float cw = test::Headless::cell_width(term);
    const float scale = 13.0f / font->FontSize;
    auto expect_at = [&](ImWchar c, int col, int row) {
        const ImFontGlyph* g = font->FindGlyph(c);
        const float x = std::floor(h.origin().x + 6 + float(col) * cw) + g->X0 * scale;
        const float y = std::floor(h.origin().y + 4 + float(row) * 13.0f) + g->Y0 * scale;
        bool found = false;
        for (const ImVec2& p : glyph_positions(h.draw_list(), c))
            found = found || (std::fabs(p.x - x) < 0.01f && std::fabs(p.y - y) < 0.01f);
        std::string seen;
        for (const ImVec2& p : glyph_positions(h.draw_list(), c))
            seen += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        EXPECT_TRUE(found) << char(c) << " not at column " << col << " want " << x << "," << y
                           << " seen " << seen;
    };
    expect_at('a', 2, 0);
    expect_at('b', 1, 1);
    expect_at('c', 1, 2);
}

TEST_F(View, CursorOnlyInAFocusedViewOnTheLiveScreen) {
    feed(term, "ab");
    auto cursor_rects = [&] {
        // The cursor cell is the only default-text-coloured background.
        int n = 0;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (const ImDrawVert& v : h.draw_list()->VtxBuffer)
            if (v.col == IM_COL32(0xCC, 0xCC, 0xCC, 0xFF) && v.uv.x == white.x && v.uv.y == white.y)
                ++n;
        return n / 4;
    };
    h.frame(term, true);
    EXPECT_EQ(cursor_rects(), 1);
    h.frame(term, false);
    EXPECT_EQ(cursor_rects(), 0);
    feed(term, "\x1b[?25l");
    h.frame(term, true);
    EXPECT_EQ(cursor_rects(), 0);
}

}  // namespace
}  // namespace tav
