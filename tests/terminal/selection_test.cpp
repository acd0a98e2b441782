// The clipboard text of a selection: the row-text rule, soft wraps, line ends, blanks.
#include <gtest/gtest.h>

#include "headless.hpp"

namespace tav {
namespace {

using test::feed;

std::optional<std::string> text_of(const TerminalState& t, Selection s) {
    TerminalState& m = const_cast<TerminalState&>(t);
    m.selection = s;
    return selection_text(t);
}

TEST(SelectionText, RowTextRuleAndLineEnds) {
    TerminalState t(6, 13, 100, 13);
    // Row 0: ab, three blanks, cd, then six never-written cells. Rows 1 and 2 short lines.
    feed(t, "ab   cd\r\nsecond\r\nthird");
    struct Case {
        Selection sel;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{0, 0, 0, 12}, "ab   cd"},    // blanks between words kept, trailing cells dropped
        {{0, 12, 0, 0}, "ab   cd"},    // the ends in either order
        {{0, 3, 0, 3}, std::nullopt},  // empty
        {{0, 2, 0, 4}, std::nullopt},  // only blanks: nothing to copy
        {{0, 5, 2, 2}, "cd\r\nsecond\r\nthi"},
        {{2, 2, 0, 5}, "cd\r\nsecond\r\nthi"},
        {{1, 3, 1, 40}, "ond"},  // cut to the grid
        {{0, 1, 0, 5}, "b   c"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(t, c.sel), c.text);
}

TEST(SelectionText, ASoftWrappedRowCopiesAsOneLine) {
    TerminalState t(6, 10, 100, 13);
    feed(t, "0123456789abcdef\r\nnext");
    ASSERT_TRUE(t.parser.row_wrapped(0));
    EXPECT_EQ(text_of(t, {0, 0, 2, 9}), "0123456789abcdef\r\nnext");
    EXPECT_EQ(text_of(t, {0, 5, 1, 2}), "56789abc");
}

TEST(SelectionText, WideCharacters) {
    TerminalState t(4, 20, 100, 13);
    feed(t, "x\xe4\xb8\xad\xe6\x96\x87y");  // x 中 文 y: columns 0, 1-2, 3-4, 5
    EXPECT_EQ(text_of(t, {0, 0, 0, 19}), "x中文y");
    // Beginning on the second half of a wide character: from the next column, no blank.
    EXPECT_EQ(text_of(t, {0, 2, 0, 19}), "文y");
    EXPECT_EQ(text_of(t, {0, 1, 0, 3}), "中文");
}

TEST(SelectionText, RowsFromTheScrollback) {
    TerminalState t(3, 20, 100, 13);
    feed(t, "old one\r\nold two\r\na\r\nb\r\nc");
    ASSERT_EQ(t.parser.scrollback_rows(), 2u);
    t.scroll_offset = 2;
    apply_scroll_offset(t);
    EXPECT_EQ(text_of(t, {0, 0, 1, 2}), "old one\r\nold");
    EXPECT_EQ(t.parser.scrollback_offset(), 2u);  // the view stays where it was
}

}  // namespace
}  // namespace tav
