// The VT engine: what server output does to the screen, the replies to queries, the bounds
// that keep hostile output from breaking or freezing the terminal, and resizing.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "terminal/terminal.hpp"

namespace tav {
namespace {

std::string feed(VtParser& p, std::string_view s) {
    return p.process({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// The characters of a cell as UTF-8.
std::string cell_text(const VtParser& p, const Cell& c) {
    char32_t chars[kMaxCellChars];
    const int n = p.cell_chars(c, chars);
    std::string out;
    for (int i = 0; i < n; ++i) append_utf8(out, chars[i]);
    return out;
}

std::string line(const VtParser& p, std::uint64_t abs) {
    return row_text(p, abs, 0, std::uint16_t(p.cols() - 1));
}
std::string screen_line(const VtParser& p, int r) {
    return line(p, p.scrollback_rows() + std::uint64_t(r));
}

// Every row of the history and the screen joined into logical lines (soft wraps undone),
// trailing empty lines dropped.
std::vector<std::string> logical_lines(const VtParser& p) {
    std::vector<std::string> out;
    std::string cur;
    for (std::uint64_t r = 0; r < p.total_rows(); ++r) {
        cur += line(p, r);
        if (!p.row_wrapped(r)) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(cur);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

void expect_cursor_on_screen(const VtParser& p) {
    const auto c = p.cursor();
    EXPECT_LT(c.row, p.rows());
    EXPECT_LT(c.col, p.cols());
}

TEST(Engine, OutputThatBrokeTheOldParserIsHandled) {
    struct Step {
        std::string bytes;  // fed as is
        int rows = 0;       // then resized to rows x cols when not 0
        int cols = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string kept;  // text that must still be on screen or in the scrollback
    };
    const std::string many(40, ';');
    const Case cases[] = {
        {"17 parameters", {{"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1mA"}}, "A"},
        {"empty parameters", {{"\x1b[" + many + "mB\x1b\x0e"}, {std::string("\x00C", 2)}}, "B"},
        {"sub-parameters",
         {{"\x1b[38:2:1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8:9:1:2:3:4:5mD"}},
         "D"},
        {"repeat with nothing before it", {{"\x1b[b\x1b[65535bE"}}, "E"},
        {"scroll region before a shrink", {{"top\x1b[10r"}, {"", 5, 80}, {"\x1b[S\x1b[Tx"}}, ""},
        {"shrink with the cursor low",
         {{"\x1b[20;1Hlow line"}, {"", 5, 80}, {"\x1b[Aup\r\n"}},
         "low line"},
        {"huge counts",
         {{"\x1b[65535;65535H\x1b[65535A\x1b[99999999999Bz\x1b[65535@\x1b[65535P\x1b[65535L"
           "\x1b[65535M\x1b[65535X\x1b[65535S\x1b[65535T\x1b[65535I\x1b[65535Z"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VtParser p(24, 80, 1000);
        for (const Step& s : c.steps) {
            feed(p, s.bytes);
            expect_cursor_on_screen(p);
            if (s.rows != 0) p.set_size(std::uint16_t(s.rows), std::uint16_t(s.cols));
            expect_cursor_on_screen(p);
        }
        std::string all;
        for (const auto& l : logical_lines(p)) all += l + "\n";
        EXPECT_NE(all.find(c.kept), std::string::npos) << all;
        // The terminal still works afterwards.
        feed(p, "\x1b[r\x1b[H\x1b[2Jok");
        EXPECT_EQ(screen_line(p, 0), "ok");
    }
}

TEST(Engine, ShrinkingKeepsTheCursorRowAndNothingIsLost) {
    VtParser p(30, 100, 5000);
    for (int i = 0; i < 20; ++i) feed(p, "line " + std::to_string(i) + "\r\n");
    feed(p, "$ ");
    p.set_size(5, 100);
    EXPECT_EQ(p.cursor().row, 4);
    EXPECT_EQ(p.cursor().col, 2);
    EXPECT_EQ(screen_line(p, 4), "$ ");
    const auto lines = logical_lines(p);
    ASSERT_EQ(lines.size(), 21u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[std::size_t(i)], "line " + std::to_string(i));
    p.set_size(30, 100);
    EXPECT_EQ(p.scrollback_rows(), 0u);  // the rows come back from the scrollback
    EXPECT_EQ(screen_line(p, 0), "line 0");
    EXPECT_EQ(p.cursor().row, 20);
}

TEST(Engine, NarrowingAndWideningRewrapsWithoutLoss) {
    VtParser p(10, 80, 100);
    std::string text;
    for (int i = 0; i < 63; ++i) text += char('a' + i % 26);
    feed(p, "\x1b[31m" + text + "\x1b[0m\r\nnext\r\n$ ");
    struct Size {
        int cols;
    };
    for (const int cols : {20, 40, 7, 63, 62, 80, 20, 100}) {
        SCOPED_TRACE(cols);
        p.set_size(10, std::uint16_t(cols));
        const auto lines = logical_lines(p);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], text);
        EXPECT_EQ(lines[1], "next");
        EXPECT_EQ(lines[2], "$ ");
        // The cursor stays behind the prompt.
        const auto c = p.cursor();
        EXPECT_EQ(screen_line(p, c.row), "$ ");
        EXPECT_EQ(c.col, 2);
        // The colour travels with the characters.
        EXPECT_EQ(p.row(0)[0].fg.kind, CellColor::Indexed);
    }
    // Typing goes on where the cursor is.
    feed(p, "ls");
    EXPECT_EQ(logical_lines(p).back(), "$ ls");
}

TEST(Engine, RewrapKeepsWideCharactersAndMarksWhole) {
    VtParser p(5, 10, 100);
    feed(p,
         "ab\xe4\xb8\xad\xe6\x96\x87"
         "cde\xcc\x81"
         "fgh\xe4\xb8\xad");  // 2 + 4 + 3 + 3 + 2 columns
    for (const int cols : {5, 3, 2, 9, 14}) {
        SCOPED_TRACE(cols);
        p.set_size(5, std::uint16_t(cols));
        EXPECT_EQ(logical_lines(p).at(0),
                  "ab\xe4\xb8\xad\xe6\x96\x87"
                  "cde\xcc\x81"
                  "fgh\xe4\xb8\xad");
    }
}

TEST(Engine, RepliesToQueries) {
    struct Case {
        const char* send;
        const char* reply;
    };
    const Case cases[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>1;10;0c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[6n", "\x1b[1;1R"},
        {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"\x1b[3;7H\x1b[?6n", "\x1b[?3;7R"},
        // With origin mode the row counts from the scroll region's top.
        {"\x1b[5;20r\x1b[?6h\x1b[2;4H\x1b[6n", "\x1b[2;4R"},
        {"\x1b[?1h\x1b[?1$p", "\x1b[?1;1$y"},
        {"\x1b[?1$p", "\x1b[?1;2$y"},
        {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"\x1b[?25l\x1b[?25$p", "\x1b[?25;2$y"},
        {"\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
        {"\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"\x1b[6n\x1b[5n", "\x1b[1;1R\x1b[0n"},
        {"\x1b]11;?\x07\x1b[?u", ""},
    };
    for (const auto& c : cases) {
        VtParser p(24, 80, 0);
        EXPECT_EQ(feed(p, c.send), c.reply) << c.send;
    }
    // A query split over two writes is answered once, by the write that completes it.
    VtParser p(24, 80, 0);
    EXPECT_EQ(feed(p, "ab\x1b["), "");
    EXPECT_EQ(feed(p, "6n"), "\x1b[1;3R");
}

TEST(Engine, SgrColoursAndAttributes) {
    struct Case {
        const char* sgr;
        CellColor fg;
        CellColor bg;
        std::uint8_t attrs;
        std::uint8_t flags;
    };
    const CellColor def{};
    auto idx = [](int i) { return CellColor{CellColor::Indexed, std::uint8_t(i), 0, 0}; };
    auto rgb = [](int r, int g, int b) {
        return CellColor{CellColor::Rgb, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
    };
    const Case cases[] = {
        {"", def, def, 0, 0},
        {"31", idx(1), def, 0, 0},
        {"1;34;47", idx(4), idx(7), AttrBold, 0},
        {"91;105", idx(9), idx(13), 0, 0},
        {"38;5;208", idx(208), def, 0, 0},
        {"38:5:208", idx(208), def, 0, 0},
        {"48;2;10;20;30", def, rgb(10, 20, 30), 0, 0},
        {"48:2::10:20:30", def, rgb(10, 20, 30), 0, 0},
        {"48:2:10:20:30", def, rgb(10, 20, 30), 0, 0},
        {"38;2;300;20;30", rgb(255, 20, 30), def, 0, 0},
        {"4", def, def, 1, 0},
        {"4:3", def, def, 3, 0},
        {"4:0", def, def, 0, 0},
        {"21", def, def, 2, 0},
        {"7;3;9;5", def, def, AttrReverse | AttrItalic | AttrStrike | AttrBlink, 0},
        {"2;8;53", def, def, 0, CellFaint | CellConceal | CellOverline},
        {"1;2;22", def, def, 0, 0},
        {"31;39;41;49", def, def, 0, 0},
        {"1;4;7;0", def, def, 0, 0},
        {"38;5;1;4", idx(1), def, 1, 0},
        {"58;5;3;1", def, def, AttrBold, 0},
    };
    for (const auto& c : cases) {
        VtParser p(2, 10, 0);
        feed(p, std::string("\x1b[") + c.sgr + "mX");
        const Cell& cell = p.row(0)[0];
        EXPECT_EQ(cell.ch, U'X');
        EXPECT_EQ(cell.fg, c.fg) << c.sgr;
        EXPECT_EQ(cell.bg, c.bg) << c.sgr;
        EXPECT_EQ(cell.attrs, c.attrs) << c.sgr;
        EXPECT_EQ(cell.flags & CellAttrFlags, c.flags) << c.sgr;
    }
}

TEST(Engine, ScreenOperations) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<std::string> rows;  // the screen's rows after it (4 x 10)
    };
    const Case cases[] = {
        {"cursor moves",
         "a\x1b[2;3Hb\x1b[Ac\x1b[2Bd\x1b[5De\x1b[Cf\x1b[4Gg",
         {"a  c", "  b", "e fgd"}},
        {"line drawing", "\x1b(0lqqk\x1b(Bq\x1b)0\x0ex\x0fx", {"┌──┐q│x"}},
        {"erase",
         "abcdefghij\x1b[1;5H\x1b[K\r\nabcdef\x1b[3D\x1b[1K\r\nxyz\x1b[2K",
         {"abcd", "    ef"}},
        {"erase display", "aaaa\r\nbbbb\r\ncccc\x1b[2;2H\x1b[J", {"aaaa", "b"}},
        {"erase characters", "abcdef\x1b[1;2H\x1b[2X", {"a  def"}},
        {"insert and delete characters", "abcdef\x1b[1;2H\x1b[2@XY\x1b[1;5H\x1b[P", {"aXYbdef"}},
        {"insert and delete lines",
         "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M",
         {"1", "", "2", ""}},
        {"insert mode", "abc\x1b[1;2H\x1b[4hXY\x1b[4lZ", {"aXYZc"}},
        {"tabs", "a\tb\x1b[3g\r\tc\x1b[1;4H\x1bH\r\td", {"a  d    bc"}},
        {"repeat", "ab\x1b[3b\x1b[2;1H\xe4\xb8\xad\x1b[2b", {"abbbb", "中中中"}},
        // 1 + 40 characters: the screen's worth, then one more row.
        {"repeat limited to the screen",
         "x\x1b[65535b",
         {"xxxxxxxxxx", "xxxxxxxxxx", "xxxxxxxxxx", "x"}},
        {"autowrap", "0123456789ab", {"0123456789", "ab"}},
        {"autowrap off", "\x1b[?7l0123456789ab\x1b[?7h", {"012345678b"}},
        {"pending wrap then CR", "0123456789\rX", {"X123456789"}},
        {"wide at the last column", "012345678\xe4\xb8\xad", {"012345678", "中"}},
        {"wide overwritten", "\xe4\xb8\xad\xe6\x96\x87\x1b[1;2Hx", {" x文"}},
        {"combining",
         "e\xcc\x81\xcc\xa3 \xe4\xb8\xad\xcc\x81",
         {"e\xcc\x81\xcc\xa3 \xe4\xb8\xad\xcc\x81"}},
        {"scroll region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n\nX\x1b[r", {"1", "", "X", "4"}},
        {"reverse index at the top", "1\r\n2\x1b[H\x1bMtop", {"top", "1", "2"}},
        {"save and restore",
         "ab\x1b"
         "7\x1b[3;3Hcd\x1b"
         "8ef\x1b[s\x1b[4;1Hg\x1b[uh",
         {"abefh", "", "  cd", "g"}},
        {"origin mode", "\x1b[2;3r\x1b[?6h\x1b[1;1Ha\x1b[9;1Hb\x1b[?6l", {"", "a", "b"}},
        {"alignment test", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}},
        {"full reset",
         "abc\x1b[31m\x1b"
         "cd",
         {"d"}},
        {"soft reset", "\x1b[?7l\x1b[4h\x1b[!p0123456789ab", {"0123456789", "ab"}},
        {"titles and strings ignored",
         "\x1b]0;title\x07"
         "a\x1b]2;t\x1b\\b\x1bP1$qm\x1b\\c\x1b_apc\x1b\\d\x1b^pm\x1b\\e",
         {"abcde"}},
        {"invalid UTF-8",
         "a\xff"
         "b\xc3(\xe4\xb8"
         "c\xed\xa0\x80",
         {"a\xef\xbf\xbd"
          "b\xef\xbf\xbd(\xef\xbf\xbd"
          "c\xef\xbf\xbd"}},
        {"C1 controls",
         "a\xc2\x9b"
         "2Cb\xc2\x85"
         "c",
         {"a  b", "c"}},
        {"cancel",
         "\x1b[31\x18"
         "a\x1b]0;x\x1a"
         "b",
         {"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VtParser p(4, 10, 10);
        feed(p, c.bytes);
        for (int r = 0; r < 4; ++r) {
            const std::string want = r < int(c.rows.size()) ? c.rows[std::size_t(r)] : "";
            EXPECT_EQ(screen_line(p, r), want) << "row " << r;
        }
    }
}

TEST(Engine, AlternateScreens) {
    struct Case {
        const char* mode;
        bool restores_cursor;
        bool cleared_on_entry;
    };
    const Case cases[] = {{"47", false, false}, {"1047", false, false}, {"1049", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        VtParser p(4, 10, 10);
        feed(p, "main\x1b[2;3H");
        feed(p, std::string("\x1b[?") + c.mode + "h");
        EXPECT_TRUE(p.alternate_screen());
        feed(p, "\x1b[H");
        EXPECT_EQ(screen_line(p, 0), "");
        feed(p, "alt\x1b[4;4H");
        feed(p, std::string("\x1b[?") + c.mode + "l");
        EXPECT_FALSE(p.alternate_screen());
        EXPECT_EQ(screen_line(p, 0), "main");
        EXPECT_EQ(p.cursor().row, c.restores_cursor ? 1 : 3);
        // Coming back shows what the alternate screen held, unless it is cleared.
        feed(p, std::string("\x1b[?") + c.mode + "h");
        const bool kept = std::string(c.mode) == "47";
        EXPECT_EQ(screen_line(p, 0), kept ? "alt" : "");
    }
}

TEST(Engine, ModesSeenByTheView) {
    VtParser p(4, 10, 10);
    EXPECT_FALSE(p.app_cursor_keys());
    EXPECT_FALSE(p.app_keypad());
    feed(p, "\x1b[?1h\x1b=\x1b[?25l\x1b[?2004h");
    EXPECT_TRUE(p.app_cursor_keys());
    EXPECT_TRUE(p.app_keypad());
    EXPECT_TRUE(p.cursor_hidden());
    EXPECT_TRUE(p.bracketed_paste());
    feed(p, "\x1b[?1l\x1b>");
    EXPECT_FALSE(p.app_cursor_keys());
    EXPECT_FALSE(p.app_keypad());
    feed(p,
         "\x1b[?1h\x1b=\x1b"
         "c");
    EXPECT_FALSE(p.app_cursor_keys());
    EXPECT_FALSE(p.app_keypad());
    EXPECT_FALSE(p.cursor_hidden());
    EXPECT_FALSE(p.bracketed_paste());
}

TEST(Engine, LongStringsEndAtTheirBound) {
    VtParser p(4, 10, 10);
    // An OSC that never ends gives the terminal back after 64 KiB.
    feed(p, "\x1b]0;" + std::string(70000, 'x') + "\x1b[H\x1b[2Jafter");
    EXPECT_EQ(screen_line(p, 0), "after");
    // A shorter one is swallowed whole.
    VtParser q(4, 10, 10);
    feed(q, "\x1b]0;" + std::string(60000, 'x') + "\x07ok");
    EXPECT_EQ(screen_line(q, 0), "ok");
}

TEST(Engine, MarksStayOnEveryCellOfALongHistory) {
    // 80000 accented letters: far more than one pool of 16-bit indexes could hold at once.
    VtParser p(24, 80, 5000);
    std::string row;
    for (int i = 0; i < 80; ++i) row += "a\xcc\x81";
    for (int i = 0; i < 1000; ++i) feed(p, row);
    ASSERT_GE(p.total_rows(), 1000u);
    for (std::uint64_t r = 0; r < p.total_rows(); r += 97) {
        if (line(p, r).empty()) continue;
        for (int c = 0; c < 80; c += 13) EXPECT_EQ(cell_text(p, p.row(r)[c]), "a\xcc\x81");
    }
    // Overwriting the same cell again and again does not pile marks up.
    VtParser q(2, 4, 0);
    for (int i = 0; i < 100000; ++i) feed(q, "\re\xcc\x81");
    EXPECT_EQ(cell_text(q, q.row(0)[0]), "e\xcc\x81");
}

TEST(Engine, ScrollbackAndEraseOfIt) {
    VtParser p(3, 10, 100);
    for (int i = 0; i < 10; ++i) feed(p, std::to_string(i) + "\r\n");
    EXPECT_EQ(p.scrollback_rows(), 8u);
    feed(p, "\x1b[3J");
    EXPECT_EQ(p.scrollback_rows(), 0u);
    EXPECT_EQ(screen_line(p, 0), "8");
    // Delete line at the top never feeds the scrollback.
    feed(p, "\x1b[H\x1b[M");
    EXPECT_EQ(p.scrollback_rows(), 0u);
    EXPECT_EQ(screen_line(p, 0), "9");
}

}  // namespace
}  // namespace tav
