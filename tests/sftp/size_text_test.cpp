// Byte counts as the Files panel writes them.

#include <gtest/gtest.h>

#include "sftp/size_text.hpp"

namespace tav::test {
namespace {

TEST(SizeText, BytesThenOneDecimalInTheLargestUnitUpToTerabytes) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1024.0 KB"},  // rounds up in its unit, never moves on a unit
        {1048576, "1.0 MB"},
        {20971520, "20.0 MB"},
        {20971521, "20.0 MB"},
        {1073741824, "1.0 GB"},
        {1099511627776, "1.0 TB"},
        {1ull << 60, "1048576.0 TB"},
        {~0ull, "16777216.0 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tav::test
