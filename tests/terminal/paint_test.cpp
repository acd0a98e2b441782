// How a cell's colours are worked out: palette, inverse video, selection, find hits, cursor.
#include <gtest/gtest.h>

#include "headless.hpp"
#include "terminal/paint.hpp"

namespace tav {
namespace {

using test::feed;

TEST(Paint, Palette) {
    struct Case {
        int index;
        std::uint32_t rgb;
    };
    const Case cases[] = {{0, 0x1C1F24},   {1, 0xE55151},   {7, 0xCCCCCC},   {8, 0x555A63},
                          {15, 0xFFFFFF},  {16, 0x000000},  {17, 0x00005F},  {196, 0xFF0000},
                          {231, 0xFFFFFF}, {232, 0x080808}, {244, 0x808080}, {255, 0xEEEEEE}};
    for (const auto& c : cases) EXPECT_EQ(palette_rgb(std::uint8_t(c.index)), c.rgb) << c.index;
    EXPECT_EQ(cell_rgb({CellColor::Rgb, 1, 2, 3}, true), 0x010203u);
    EXPECT_EQ(cell_rgb({}, true), kDefaultText);
    EXPECT_EQ(cell_rgb({}, false), kViewBackground);
}

std::vector<CellLook> looks(const TerminalState& t, int row, bool cursor = false) {
    std::vector<CellLook> out;
    row_looks(t, std::uint16_t(row), cursor, out);
    return out;
}

TEST(Paint, InverseVideoSwapsTheCellsColours) {
    TerminalState t(5, 20, 100, 13);
    feed(t, "\x1b[37mA\x1b[0m\x1b[7mB\x1b[31;42mC\x1b[0m");
    const auto l = looks(t, 0);
    EXPECT_EQ(l[0], (CellLook{0xCCCCCC, kViewBackground, false}));  // colour 7 looks default
    EXPECT_EQ(l[1], (CellLook{kViewBackground, kDefaultText, false}));
    EXPECT_EQ(l[2], (CellLook{0x4CAF50, 0xE55151, false}));
    EXPECT_EQ(l[3], CellLook{});
}

TEST(Paint, SelectionThenFindHitsThenCursor) {
    TerminalState t(5, 20, 100, 13);
    feed(t, "\x1b[4mfind\x1b[0m me here");
    t.selection = Selection{0, 2, 0, 8};
    open_find_bar(t);
    t.find->query = "me";
    refresh_find_matches(t, false);
    ASSERT_EQ(t.find->matches.size(), 1u);
    auto l = looks(t, 0);
    EXPECT_EQ(l[0], (CellLook{kDefaultText, kViewBackground, true}));
    EXPECT_EQ(l[2].bg, kSelectionBackground);
    EXPECT_EQ(l[2].fg, kDefaultText);
    EXPECT_TRUE(l[2].underline);
    // The find colours win over the selection's.
    EXPECT_EQ(l[5], (CellLook{kFindHitText, kCurrentHitBackground, false}));
    EXPECT_EQ(l[8].bg, kSelectionBackground);
    EXPECT_EQ(l[9].bg, kViewBackground);

    // The cursor swaps whatever the cell shows.
    feed(t, "\x1b[1;6H");
    t.find->dirty = false;
    t.selection = Selection{0, 2, 0, 8};
    l = looks(t, 0, true);
    EXPECT_EQ(l[5], (CellLook{kCurrentHitBackground, kFindHitText, false}));
    // While the hits are stale they are not drawn.
    t.find->dirty = true;
    l = looks(t, 0);
    EXPECT_EQ(l[5].bg, kSelectionBackground);
}

}  // namespace
}  // namespace tav
