// The output feed: our VT engine driving the ring-buffer screens.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/paint.hpp"
#include "terminal/terminal.hpp"

namespace tav {
namespace {

void feed(TerminalState& t, std::string_view s) {
    feed_output(t, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

std::string text(const TerminalState& t, std::uint64_t abs) {
    return row_text(t.parser, abs, 0, std::uint16_t(t.parser.cols() - 1));
}

// Text of screen row r (0 = top of the live screen).
std::string screen_line(const TerminalState& t, int r) {
    return text(t, t.parser.scrollback_rows() + std::uint64_t(r));
}

// Every cell of the active screen and the cursor, for comparing two terminals.
std::string dump(const TerminalState& t) {
    const VtParser& p = t.parser;
    std::string out;
    char32_t chars[kMaxCellChars];
    for (std::uint64_t r = 0; r < p.total_rows(); ++r) {
        const Cell* cells = p.row(r);
        for (int c = 0; c < p.cols(); ++c) {
            const Cell& cell = cells[c];
            const int n = p.cell_chars(cell, chars);
            out += std::to_string(n) + ":";
            for (int i = 0; i < n; ++i) out += std::to_string(std::uint32_t(chars[i])) + ",";
            out += std::to_string(cell.fg.kind) + "." + std::to_string(cell.fg.r) + "." +
                   std::to_string(cell.fg.g) + "." + std::to_string(cell.fg.b) + "/" +
                   std::to_string(cell.bg.kind) + "." + std::to_string(cell.bg.r) + "/" +
                   std::to_string(cell.attrs) + "/" + std::to_string(cell.flags) + " ";
        }
        out += p.row_wrapped(r) ? "W\n" : "\n";
    }
    const auto cur = p.cursor();
    out += "cursor " + std::to_string(cur.row) + "," + std::to_string(cur.col);
    return out;
}

// A recorded shell session: prompt colours, ls with SGR, UTF-8 (two-byte, three-byte, wide,
// four-byte, combining), cursor moves, an erase, a scroll region and a title.
const std::string kSession =
    "\x1b]0;user@host: ~\x07\x1b[01;32muser@host\x1b[00m:\x1b[01;34m~\x1b[00m$ ls\r\n"
    "\x1b[0m\x1b[01;34mbin\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  notes.txt  \x1b[38;5;208mcore\x1b[0m"
    "  \x1b[38;2;10;200;30mrgb\x1b[0m\r\n"
    "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x96\xa5 e\xcc\x81 na\xc3\xafve\r\n"
    "\x1b[7m inverse \x1b[27m \x1b[4munder\x1b[24m \x1b[1mbold\x1b[22m\r\n"
    "abc\x1b[2Dx\x1b[K\r\n"
    "\x1b[5;10r\x1b[10;1H\n\n\x1b[r\x1b[H\x1b[2J\x1b[3;5Hmiddle\r\n";

TEST(Feed, SplitSequencesAndUtf8AreProcessedAsIfWhole) {
    TerminalState whole(10, 40, kScrollbackLines, 13);
    feed(whole, kSession);
    TerminalState bytewise(10, 40, kScrollbackLines, 13);
    for (char c : kSession) feed(bytewise, std::string_view(&c, 1));
    EXPECT_EQ(dump(whole), dump(bytewise));

    // Splits at every position of a short stream, in two events.
    const std::string s = "\x1b[38;5;196mR\x1b[0m \xe4\xb8\xad e\xcc\x81\r\n\x1b[1;31mX";
    TerminalState ref(4, 20, 100, 13);
    feed(ref, s);
    for (std::size_t cut = 1; cut < s.size(); ++cut) {
        TerminalState t(4, 20, 100, 13);
        feed(t, s.substr(0, cut));
        feed(t, s.substr(cut));
        EXPECT_EQ(dump(t), dump(ref)) << "cut at " << cut;
    }
}

TEST(Feed, CellsHoldCharactersColoursAndAttributes) {
    TerminalState t(5, 20, 100, 13);
    feed(t,
         "\x1b[38;5;196;48;2;1;2;3mR\x1b[39;49m\xe4\xb8\xad"
         "e\xcc\x81\x1b[7;4mv\x1b[0m");
    const Cell* row = t.parser.row(0);
    EXPECT_EQ(row[0].ch, U'R');
    EXPECT_EQ(row[0].fg, (CellColor{CellColor::Indexed, 196, 0, 0}));
    EXPECT_EQ(row[0].bg, (CellColor{CellColor::Rgb, 1, 2, 3}));
    EXPECT_EQ(cell_rgb(row[0].fg, true), 0xFF0000u);
    // A wide character: its first cell holds it, the second is marked as its second half.
    EXPECT_EQ(row[1].ch, U'中');
    EXPECT_TRUE(row[1].flags & CellWide);
    EXPECT_TRUE(row[2].flags & CellWideCont);
    EXPECT_FALSE(row[2].has_chars());
    EXPECT_EQ(row[1].fg.kind, CellColor::Default);
    // A combining mark joins the cell before it.
    char32_t chars[kMaxCellChars];
    ASSERT_EQ(t.parser.cell_chars(row[3], chars), 2);
    EXPECT_EQ(chars[1], U'\u0301');
    EXPECT_TRUE(row[4].attrs & AttrReverse);
    EXPECT_EQ(row[4].attrs & AttrUnderlineMask, 1);
    EXPECT_FALSE(row[5].has_chars());  // never written: no characters
    EXPECT_EQ(text(t, 0), "R中e\u0301v");
}

TEST(Feed, OverwritingHalfOfAWideCharacterLeavesNoHalfBehind) {
    TerminalState t(3, 10, 10, 13);
    feed(t, "\xe4\xb8\xad\xe4\xb8\xad\r\x1b[2Cx");  // 中中, then x over the second's first half
    const Cell* row = t.parser.row(0);
    EXPECT_TRUE(row[0].flags & CellWide);
    EXPECT_EQ(row[2].ch, U'x');
    EXPECT_EQ(row[3].flags, 0);  // the orphaned second half is an ordinary empty cell
    feed(t, "\r\x1b[1Cy");       // y over the first character's second half
    EXPECT_FALSE(row[0].has_chars());
    EXPECT_EQ(row[1].ch, U'y');
    EXPECT_EQ(text(t, 0), " yx");
}

TEST(Feed, CrLfLineEndsAndLoneLineFeeds) {
    TerminalState t(5, 20, 100, 13);
    feed(t, "ab\r\ncd\r\n");
    EXPECT_EQ(screen_line(t, 0), "ab");
    EXPECT_EQ(screen_line(t, 1), "cd");
    EXPECT_EQ(t.parser.cursor().row, 2);
    EXPECT_EQ(t.parser.cursor().col, 0);
    feed(t, "x\ny");  // a line feed alone keeps the column
    EXPECT_EQ(screen_line(t, 2), "x");
    EXPECT_EQ(screen_line(t, 3), " y");
    EXPECT_FALSE(t.parser.row_wrapped(0));
}

TEST(Feed, ScrollbackKeepsTheNewest5000Lines) {
    TerminalState t(30, 100, kScrollbackLines, 13);
    std::string s;
    for (int i = 0; i < 6000; ++i) s += "line " + std::to_string(i) + "\r\n";
    feed(t, s);
    // 6000 lines and the empty line under the cursor: 6001 rows, of which 5030 are kept.
    ASSERT_EQ(t.parser.scrollback_rows(), 5000u);
    EXPECT_EQ(t.parser.dropped_rows(), 971u);
    for (std::uint64_t r = 0; r < 5029; ++r)
        ASSERT_EQ(text(t, r), "line " + std::to_string(971 + r));
    EXPECT_EQ(screen_line(t, 28), "line 5999");
    EXPECT_EQ(screen_line(t, 29), "");
}

TEST(Feed, RingStaysInOrderAcrossManyTurns) {
    TerminalState t(4, 12, 10, 13);
    for (int i = 0; i < 100; ++i) {
        feed(t, "n" + std::to_string(i) + "\r\n");
        // The newest line sits just above the cursor's empty row; the older ones count down.
        const std::uint64_t cursor = t.parser.scrollback_rows() + t.parser.cursor().row;
        for (std::uint64_t k = 0; k < cursor; ++k)
            ASSERT_EQ(text(t, cursor - 1 - k), "n" + std::to_string(i - int(k))) << i << " " << k;
    }
    EXPECT_EQ(t.parser.scrollback_rows(), 10u);
}

TEST(Feed, AlternateScreenKeepsThePrimaryScrollback) {
    TerminalState t(5, 20, 100, 13);
    std::string s;
    for (int i = 0; i < 12; ++i) s += "p" + std::to_string(i) + "\r\n";
    feed(t, s);
    const std::uint64_t sb = t.parser.scrollback_rows();
    ASSERT_EQ(sb, 8u);
    const std::string before = dump(t);

    feed(t, "\x1b[?1049h\x1b[H\x1b[2Jfull screen\r\n");
    for (int i = 0; i < 20; ++i) feed(t, "alt line\r\n");  // scrolls the alternate screen
    EXPECT_TRUE(t.parser.alternate_screen());
    EXPECT_EQ(t.parser.scrollback_rows(), 0u);  // the alternate screen has none
    t.parser.set_scrollback_offset(3);
    EXPECT_EQ(t.parser.scrollback_offset(), 0u);  // and every offset is clamped to 0
    EXPECT_EQ(screen_line(t, 0), "alt line");

    feed(t, "\x1b[?1049l");
    EXPECT_FALSE(t.parser.alternate_screen());
    EXPECT_EQ(t.parser.scrollback_rows(), sb);
    EXPECT_EQ(dump(t), before);
    EXPECT_EQ(text(t, 0), "p0");
}

TEST(Feed, ScrollRegionFromTheTopFeedsTheScrollbackAndKeepsTheStatusLine) {
    TerminalState t(5, 20, 100, 13);
    feed(t, "\x1b[5;1Hstatus\x1b[1;4r\x1b[1;1H");
    feed(t, "a\r\nb\r\nc\r\nd\r\ne\r\nf");
    EXPECT_EQ(screen_line(t, 0), "c");
    EXPECT_EQ(screen_line(t, 3), "f");
    EXPECT_EQ(screen_line(t, 4), "status");
    ASSERT_EQ(t.parser.scrollback_rows(), 2u);
    EXPECT_EQ(text(t, 0), "a");
    EXPECT_EQ(text(t, 1), "b");

    // A region below the top scrolls inside itself only; insert and delete lines and
    // characters move cells in place.
    TerminalState u(5, 20, 100, 13);
    feed(u, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\nX\x1b[r");
    EXPECT_EQ(u.parser.scrollback_rows(), 0u);
    EXPECT_EQ(screen_line(u, 0), "1");
    EXPECT_EQ(screen_line(u, 1), "3");
    EXPECT_EQ(screen_line(u, 3), "X");
    EXPECT_EQ(screen_line(u, 4), "5");
    feed(u, "\x1b[2;1H\x1b[L");
    EXPECT_EQ(screen_line(u, 1), "");
    EXPECT_EQ(screen_line(u, 2), "3");
    feed(u, "\x1b[1;1Habcdef\x1b[1;2H\x1b[2P\x1b[1;1H\x1b[3@");
    EXPECT_EQ(screen_line(u, 0), "   adef");
}

TEST(Feed, SoftWrapsAreTrackedPerRow) {
    TerminalState t(5, 10, 100, 13);
    feed(t, "0123456789abc\r\n");  // wraps once
    EXPECT_TRUE(t.parser.row_wrapped(0));
    EXPECT_FALSE(t.parser.row_wrapped(1));
    feed(t, "0123456789\r\nx");  // exactly full, then CR LF: no wrap
    EXPECT_FALSE(t.parser.row_wrapped(2));
    feed(t, "\r\n012345678\xe4\xb8\xad");  // a wide character that does not fit wraps
    EXPECT_TRUE(t.parser.row_wrapped(4));
    // A wrap split between two events is still a wrap.
    TerminalState u(5, 10, 100, 13);
    feed(u, "0123456789");
    feed(u, "z");
    EXPECT_TRUE(u.parser.row_wrapped(0));
    // The flag scrolls with its row, and clearing the row to its end drops it.
    feed(u, "\r\n\r\n\r\n\r\n\r\n");
    const std::uint64_t r0 = 0;
    EXPECT_TRUE(u.parser.row_wrapped(r0));
    TerminalState v(5, 10, 100, 13);
    feed(v, "0123456789z\x1b[1;1H\x1b[K");
    EXPECT_FALSE(v.parser.row_wrapped(0));
}

TEST(Feed, ResizeKeepsTheCursorLineAndUsesTheScrollback) {
    TerminalState t(6, 20, 100, 13);
    feed(t, "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n$ ");
    t.parser.set_size(3, 20);  // the three top rows move into the scrollback
    EXPECT_EQ(t.parser.scrollback_rows(), 3u);
    EXPECT_EQ(screen_line(t, 0), "four");
    EXPECT_EQ(screen_line(t, 2), "$ ");  // a blank the shell wrote counts
    EXPECT_EQ(t.parser.cursor().row, 2);
    EXPECT_EQ(t.parser.cursor().col, 2);
    t.parser.set_size(6, 10);  // growing brings them back
    EXPECT_EQ(t.parser.scrollback_rows(), 0u);
    EXPECT_EQ(screen_line(t, 0), "one");
    EXPECT_EQ(t.parser.cursor().row, 5);
    feed(t, "0123456789ABC");  // the new width is used
    EXPECT_EQ(screen_line(t, 4), "$ 01234567");
    EXPECT_EQ(screen_line(t, 5), "89ABC");

    // Blank rows below the cursor go first when the screen shrinks.
    TerminalState u(10, 20, 100, 13);
    feed(u, "top\r\n$ ");
    u.parser.set_size(4, 20);
    EXPECT_EQ(u.parser.scrollback_rows(), 0u);
    EXPECT_EQ(screen_line(u, 0), "top");
}

TEST(Feed, OutputReturnsToTheLiveScreenUnlessASelectionIsDragged) {
    TerminalState t(5, 20, 100, 13);
    std::string s;
    for (int i = 0; i < 20; ++i) s += "l" + std::to_string(i) + "\r\n";
    feed(t, s);
    t.scroll_offset = 4;
    apply_scroll_offset(t);
    t.selection = Selection{2, 0, 3, 1};
    open_find_bar(t);
    feed(t, "more\r\n");
    EXPECT_FALSE(t.selection);
    EXPECT_EQ(t.scroll_offset, 0u);
    EXPECT_EQ(t.parser.scrollback_offset(), 0u);
    EXPECT_TRUE(t.find->dirty);

    // While dragging, the view stays on the same text: the offset grows with the new rows.
    t.scroll_offset = 4;
    apply_scroll_offset(t);
    const std::string top = text(t, t.parser.view_top());
    t.selection = Selection{5, 0, 6, 1};
    t.dragging = true;
    feed(t, "x\r\ny\r\n");
    ASSERT_TRUE(t.selection);
    EXPECT_EQ(t.selection->start_row, 5u);
    EXPECT_EQ(t.scroll_offset, 6u);
    EXPECT_EQ(text(t, t.parser.view_top()), top);
}

TEST(Feed, ADraggedSelectionFollowsItsTextWhenOldRowsAreDropped) {
    TerminalState t(3, 20, 5, 13);
    feed(t, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n");  // the scrollback is full
    ASSERT_EQ(t.parser.scrollback_rows(), 5u);
    t.dragging = true;
    t.selection = Selection{3, 0, 4, 0};
    const std::string first = text(t, 3);
    feed(t, "h\r\ni\r\n");
    EXPECT_EQ(t.selection->start_row, 1u);
    EXPECT_EQ(text(t, t.selection->start_row), first);
}

TEST(Feed, FontSizeAtCreation) {
    struct Case {
        std::optional<float> session;
        float expected;
    };
    const Case cases[] = {{7.6f, 8}, {40.2f, 32}, {std::nullopt, 13}, {14.4f, 14}, {12.5f, 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_font_size(c.session), c.expected);
        TerminalState t(30, 100, kScrollbackLines, terminal_font_size(c.session));
        EXPECT_EQ(t.font_size, c.expected);
        EXPECT_EQ(t.grid_cols, 100);
        EXPECT_EQ(t.grid_rows, 30);
        EXPECT_EQ(t.scroll_offset, 0u);
        EXPECT_FALSE(t.selection || t.find || t.dragging);
    }
}

TEST(Feed, ModesAndQueryAnswersGoNowhere) {
    TerminalState t(5, 20, 100, 13);
    EXPECT_FALSE(t.parser.bracketed_paste());
    feed(t, "\x1b[?2004h\x1b[?25l\x1b[c\x1b[6n");  // the queries' answers are dropped
    EXPECT_TRUE(t.parser.bracketed_paste());
    EXPECT_TRUE(t.parser.cursor_hidden());
    feed(t, "\x1b[?2004l\x1b[?25h");
    EXPECT_FALSE(t.parser.bracketed_paste());
    EXPECT_FALSE(t.parser.cursor_hidden());
}

}  // namespace
}  // namespace tav
