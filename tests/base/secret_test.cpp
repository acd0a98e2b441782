#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/secret.hpp"

namespace tav {
namespace {

static_assert(!std::is_copy_constructible_v<Secret>);
static_assert(!std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret>);

bool inside(const void* object, std::size_t size, const char* p) {
    auto lo = reinterpret_cast<std::uintptr_t>(object);
    auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= lo && at < lo + size;
}

bool all_zero(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(Secret, ShortAndLongTextsLiveOnTheHeapAndReadBack) {
    for (const std::string& text : {std::string("p"), std::string("12-byte pass"),
                                    std::string(300, 'x'), std::string("a\0b", 3)}) {
        Secret s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.c_str()[s.size()], '\0');
        // No inline storage: a move can leave nothing behind in the object itself.
        EXPECT_FALSE(inside(&s, sizeof s, s.c_str()));
    }
    Secret empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(Secret, MovingHandsTheBufferOverAndEmptiesTheSource) {
    Secret a("passphrase");
    const char* buffer = a.c_str();
    Secret b(std::move(a));
    EXPECT_EQ(b.c_str(), buffer) << "no copy is made";
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.data(), nullptr);
    Secret c("other");
    c = std::move(b);
    EXPECT_EQ(c, "passphrase");
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)

    std::vector<Secret> many;
    for (int i = 0; i < 40; ++i) many.emplace_back(std::to_string(i));
    EXPECT_EQ(many[39], "39") << "moves when the vector grows keep every value";
}

TEST(Secret, ClearAndAssignWipeTheBytesInPlace) {
    Secret s("hunter2");
    char* buffer = s.data();
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.data(), buffer);
    EXPECT_TRUE(all_zero(buffer, s.capacity() + 1));

    s.assign("abc");
    EXPECT_EQ(s, "abc");
    s.assign("x");
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(all_zero(s.data() + 1, s.capacity())) << "no tail of the longer text is left";
}

TEST(Secret, TakeWipesTheStringItCameFrom) {
    std::string source = "12-byte pass";  // fits a string's inline storage
    const char* inline_bytes = source.data();
    Secret s = Secret::take(source);
    EXPECT_EQ(s, "12-byte pass");
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(all_zero(inline_bytes, 12));
}

TEST(Secret, EditingInPlaceKeepsTheTextWhenTheBufferGrows) {
    Secret s("abc");
    s.reserve(64);
    ASSERT_GE(s.capacity(), 64u);
    EXPECT_EQ(s, "abc");
    std::char_traits<char>::copy(s.data() + 3, "def", 4);
    s.sync_size();
    EXPECT_EQ(s, "abcdef");
    Secret copy = s.clone();
    s.clear();
    EXPECT_EQ(copy, "abcdef") << "a clone is independent";
}

TEST(Secret, PrintsOnlyItsLength) {
    std::ostringstream os;
    os << Secret("topsecret");
    EXPECT_EQ(os.str(), "<secret of 9 bytes>");
}

}  // namespace
}  // namespace tav
