// When the frame loop keeps drawing without new input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/repaint.hpp"

namespace tav {
namespace {

// Runs the loop's decisions over a script: 'i' input arrives and a frame is drawn, a digit a
// frame drawn without input whose picture is that digit. The result lists, after each step,
// whether another frame is due ('+') or the loop sleeps ('.').
std::string run(const std::string& script) {
    FrameSettle s;
    std::string out;
    char picture = '0';
    for (char c : script) {
        if (c == 'i') {
            s.input();
        } else {
            picture = c;
        }
        s.drawn(std::uint64_t(picture));
        out += s.due() ? '+' : '.';
    }
    return out;
}

TEST(FrameSettle, InputGivesThreeFramesAndEveryChangeOneMore) {
    struct Case {
        const char* what;
        const char* script;
        const char* due;
    };
    const Case cases[] = {
        // The first frame counts as a change.
        {"start, nothing changes", "0000", "++.."},
        {"input, same picture", "000i000", "++.++.."},
        {"a change with no input gets one frame", "0001", "++.+"},
        {"one change, then still", "00011", "++.+."},
        {"a window that fits its content: two changes", "0001222", "++.++.."},
        {"input whose result shows late", "000i0011", "++.++.+."},
        {"changes during the frames after input", "000i1233", "++.++++."},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.script), c.due) << c.what;
}

TEST(FrameSettle, APictureThatKeepsChangingStopsAfterTheChain) {
    FrameSettle s;
    int frames = 0;
    for (std::uint64_t picture = 1; frames < 100; ++picture) {
        s.drawn(picture);
        ++frames;
        if (!s.due()) break;
    }
    EXPECT_EQ(frames, FrameSettle::kMaxChain + 1);
    // New input starts a new chain.
    s.input();
    s.drawn(1000);
    EXPECT_TRUE(s.due());
}

TEST(FrameSettle, MoreAsksForFramesWithoutInput) {
    FrameSettle s;
    for (int i = 0; i < 4; ++i) s.drawn(7);
    EXPECT_FALSE(s.due());
    s.more();
    EXPECT_TRUE(s.due());
    s.drawn(7);
    EXPECT_FALSE(s.due());
}

}  // namespace
}  // namespace tav
