// Searching the terminal's history: the matcher, and the find bar in headless frames.
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "find/find.hpp"
#include "terminal/headless.hpp"
#include "terminal/paint.hpp"

namespace tav {
namespace {

using test::bytes_text;
using test::feed;

std::vector<FindEntry> row_of(std::u32string_view text, std::vector<std::uint16_t> cols = {}) {
    std::vector<FindEntry> row;
    for (std::size_t i = 0; i < text.size(); ++i)
        row.push_back({text[i], cols.empty() ? std::uint16_t(i) : cols[i]});
    return row;
}

TEST(FindInRows, Matches) {
    struct Case {
        std::vector<std::vector<FindEntry>> rows;
        std::string query;
        bool match_case;
        std::vector<FindMatch> expected;
    };
    const Case cases[] = {
        {{row_of(U"aaaa")}, "aa", false, {{0, 0, 1}, {0, 2, 3}}},  // never overlapping
        {{row_of(U"xabc abc")}, "ABC", false, {{0, 1, 3}, {0, 5, 7}}},
        {{row_of(U"xabc")}, "ABC", true, {}},
        {{row_of(U"ABC")}, "ABC", true, {{0, 0, 2}}},
        {{row_of(U"\u0130stanbul")}, "is", false, {{0, 0, 1}}},  // first of the lower case
        {{row_of(U"ΟΔΟΣ")}, "οσ", false, {{0, 2, 3}}},
        // A wide character is one entry at its first column.
        {{row_of(U"中a", {0, 2})}, "中a", false, {{0, 0, 2}}},
        {{row_of(U"中a", {0, 2})}, "中", false, {{0, 0, 0}}},
        // Blank cells are blank entries; a combining mark shares its base's column.
        {{row_of(U"a  b", {0, 1, 2, 3})}, "a  b", false, {{0, 0, 3}}},
        {{row_of(U"e\u0301x", {0, 0, 1})}, "\u0301x", false, {{0, 0, 1}}},
        // Matches never span two rows.
        {{row_of(U"ab"), row_of(U"cd")}, "bc", false, {}},
        {{row_of(U"ab"), row_of(U"ab")}, "ab", false, {{0, 0, 1}, {1, 0, 1}}},
        {{row_of(U"abc")}, "", false, {}},
        {{row_of(U"ab")}, "abc", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_in_rows(c.rows, c.query, c.match_case), c.expected) << c.query;
}

// A 10 x 40 terminal with 40 lines, 7 of which hold "needle".
class FindBar : public ::testing::Test {
  protected:
    FindBar() : term(10, 40, kScrollbackLines, 13) {
        const ImVec2 size(12 + 40 * test::Headless::cell_width(term), 8 + 10 * 13.0f);
        size_ = size;
        frame();
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += (i % 6 == 1 ? "a needle " : "hay ") + std::to_string(i) + "\r\n";
        feed(term, s);
        frame();
    }
    TerminalInput frame(bool interactive = true) { return h.frame(term, interactive, size_); }
    // Opens the bar and types the query into its box.
    void search(std::u32string_view query) {
        h.key(GLFW_KEY_F, ModCtrl | ModShift);
        EXPECT_TRUE(frame().bytes.empty());
        ASSERT_TRUE(term.find);
        frame();  // the query box takes the focus
        h.text(query);
        EXPECT_TRUE(frame().bytes.empty());
    }
    std::uint64_t centred_offset(std::size_t match) const {
        const auto& f = *term.find;
        const std::int64_t off = std::int64_t(f.rows_at_refresh) + term.grid_rows / 2 -
                                 std::int64_t(f.matches[match].row);
        return std::uint64_t(std::clamp<std::int64_t>(off, 0, std::int64_t(f.rows_at_refresh)));
    }

    test::Headless h;
    TerminalState term;
    ImVec2 size_;
};

TEST_F(FindBar, TypingMakesTheLastMatchCurrentAndCentred) {
    search(U"NEEDLE");
    const FindState& f = *term.find;
    EXPECT_EQ(f.query, "NEEDLE");
    ASSERT_EQ(f.matches.size(), 7u);
    EXPECT_EQ(f.current, 6u);
    EXPECT_EQ(find_counter_text(f), "7/7");
    EXPECT_EQ(term.scroll_offset, centred_offset(6));
    // The bottom-most occurrence is line 37 (nothing has left the scrollback yet).
    EXPECT_EQ(f.matches[6].row, 37u);
    EXPECT_EQ(f.matches[6].first_col, 2);
    EXPECT_EQ(f.matches[6].last_col, 7);
}

TEST_F(FindBar, EnterGoesUpShiftEnterDownAndBothWrap) {
    search(U"needle");
    auto enter = [&](int mods) {
        h.key(GLFW_KEY_ENTER, mods);
        EXPECT_TRUE(frame().bytes.empty());  // Enter in the box never reaches the server
        frame();                             // the box takes the focus back
    };
    enter(0);
    EXPECT_EQ(term.find->current, 5u);
    EXPECT_EQ(find_counter_text(*term.find), "6/7");
    EXPECT_EQ(term.scroll_offset, centred_offset(5));
    enter(ModShift);
    enter(ModShift);
    EXPECT_EQ(term.find->current, 0u);  // from the last, next wraps to the first
    enter(0);
    EXPECT_EQ(term.find->current, 6u);  // from the first, previous wraps to the last
    enter(0);
    EXPECT_EQ(term.find->current, 5u);
}

TEST_F(FindBar, F3MovesWhileTheBarIsOpenWhereverTheFocusIs) {
    open_find_bar(term);
    term.find->focus_request = false;
    term.find->query = "needle";
    refresh_find_matches(term, true);
    h.key(GLFW_KEY_F3);
    EXPECT_TRUE(frame().bytes.empty());
    EXPECT_EQ(term.find->current, 5u);
    h.key(GLFW_KEY_F3, ModShift);
    h.frame(term, true, size_);
    EXPECT_EQ(term.find->current, 6u);
    // Other keys still reach the server: the terminal holds the focus.
    h.text(U"q");
    EXPECT_EQ(bytes_text(frame().bytes), "q");
}

TEST_F(FindBar, EscapeInTheBoxClosesAndReopeningStartsEmpty) {
    search(U"needle");
    h.key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(frame().bytes.empty());
    EXPECT_FALSE(term.find);
    search(U"");
    EXPECT_EQ(term.find->query, "");
    EXPECT_EQ(find_counter_text(*term.find), "");
    h.text(U"zzz");
    frame();
    EXPECT_EQ(find_counter_text(*term.find), "no matches");
    set_language(Language::Indonesian);
    EXPECT_EQ(find_counter_text(*term.find), "tidak ada");
    set_language(Language::English);
}

TEST_F(FindBar, NewOutputHidesTheHitsUntilTheThrottledRefresh) {
    search(U"needle");
    const std::size_t before = term.find->matches.size();
    term.repaint.state()->take_deadline_ns();
    feed(term, "one more needle\r\n");
    ASSERT_TRUE(term.find->dirty);
    std::vector<CellLook> looks;
    for (std::uint16_t r = 0; r < term.grid_rows; ++r) {
        row_looks(term, r, false, looks);
        for (const CellLook& l : looks) ASSERT_NE(l.fg, kFindHitText);
    }
    // Within 300 ms of the last refresh: the old numbers stay and a repaint is asked for.
    frame();
    EXPECT_TRUE(term.find->dirty);
    EXPECT_EQ(term.find->matches.size(), before);
    EXPECT_EQ(find_counter_text(*term.find), "7/7");
    EXPECT_NE(term.repaint.state()->take_deadline_ns(), 0);
    // Later, the refresh runs and keeps the current match.
    *term.find->last_refresh -= std::chrono::seconds(1);
    frame();
    EXPECT_FALSE(term.find->dirty);
    EXPECT_EQ(term.find->matches.size(), before + 1);
    EXPECT_EQ(term.find->current, 6u);
}

TEST_F(FindBar, ANavigationRefreshesStaleHitsAtOnce) {
    search(U"needle");
    feed(term, "needle\r\n");
    h.key(GLFW_KEY_F3);
    frame();
    EXPECT_FALSE(term.find->dirty);
    ASSERT_EQ(term.find->matches.size(), 8u);
    EXPECT_EQ(term.find->current, 5u);
}

TEST_F(FindBar, MatchCaseAndWideCharacters) {
    TerminalState t(5, 20, 100, 13);
    feed(t, "abc ABC \xe4\xb8\xad!");
    open_find_bar(t);
    t.find->query = "ABC";
    refresh_find_matches(t, true);
    EXPECT_EQ(t.find->matches.size(), 2u);
    t.find->match_case = true;
    refresh_find_matches(t, true);
    ASSERT_EQ(t.find->matches.size(), 1u);
    EXPECT_EQ(t.find->matches[0].first_col, 4);
    // A wide character is found at its first cell, and only that cell is highlighted.
    t.find->query = "\xe4\xb8\xad";
    refresh_find_matches(t, true);
    ASSERT_EQ(t.find->matches.size(), 1u);
    std::vector<CellLook> looks;
    row_looks(t, 0, false, looks);
    EXPECT_EQ(looks[8].bg, kCurrentHitBackground);
    EXPECT_EQ(looks[9].bg, kViewBackground);
}

TEST_F(FindBar, UpWithTheOnlyMatchKeepsItAndScrollsItIntoViewAgain) {
    open_find_bar(term);
    term.find->query = "needle 37";
    refresh_find_matches(term, true);
    ASSERT_EQ(term.find->matches.size(), 1u);
    const std::uint64_t centred = term.scroll_offset;
    term.scroll_offset = 0;
    apply_scroll_offset(term);
    find_step(term, FindDirection::Previous);
    EXPECT_EQ(term.find->current, 0u);
    EXPECT_EQ(term.scroll_offset, centred);
    // With no matches at all a navigation chooses nothing.
    term.find->query = "absent";
    refresh_find_matches(term, true);
    find_step(term, FindDirection::Next);
    EXPECT_FALSE(term.find->current);
}

}  // namespace
}  // namespace tav
