#pragma once
// The permission bits of a file or folder, for the tests of the files the tools write.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace tav::test {

// Links are followed; a failing stat fails the test.
inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace tav::test
