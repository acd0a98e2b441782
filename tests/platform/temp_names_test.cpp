#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/dirs.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(SafeFileName, UnsafeNamesBecomeOneHarmlessName) {
    const std::string long_stem(300, 'a');
    const std::string long_utf8 = std::string(126, 'b') + "\xC3\xA9" + std::string(200, 'c');
    struct Case {
        std::string name, safe;
    };
    const Case cases[] = {
        {"report.txt", "report.txt"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/", "_"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\nnew\x7f", "tab_here_new_"},
        {"...", "..."},
        {".bashrc", ".bashrc"},
        {"caf\xC3\xA9 men\xC3\xBA.md", "caf\xC3\xA9 men\xC3\xBA.md"},
        {long_stem + ".json", std::string(250, 'a') + ".json"},
        {long_stem, std::string(255, 'a')},
        // The cut never splits a character: the two bytes of "é" stay together or go.
        {std::string(254, 'x') + "\xC3\xA9", std::string(254, 'x')},
        // An "extension" longer than 32 bytes is no extension to keep.
        {"x." + long_stem, ("x." + long_stem).substr(0, 255)},
    };
    for (const auto& c : cases) {
        const auto got = safe_file_name(c.name);
        EXPECT_EQ(got, c.safe) << "name: " << c.name;
        EXPECT_LE(got.size(), 255u);
    }
    EXPECT_LE(safe_file_name(long_utf8).size(), 255u);
}

class TempPaths : public ::testing::Test {
  protected:
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    fs::path root = *private_temp_dir();
};

TEST_F(TempPaths, NamesStayInsideTheFolder) {
    for (const std::string name : {"../escape", "..", "/etc/passwd", "a/../../b"}) {
        auto p = temp_file_path(root, name, OnCollision::Replace);
        ASSERT_TRUE(p) << p.error().full();
        EXPECT_EQ(p->parent_path(), root) << name;
        EXPECT_TRUE(check_inside(root, *p)) << name;
    }
}

TEST_F(TempPaths, CollisionsGetASuffixOrAreReplaced) {
    test::write_text(root / "notes.txt", "1");
    test::write_text(root / "notes (2).txt", "2");
    test::write_text(root / "Makefile", "3");
    struct Case {
        std::string name;
        OnCollision collision;
        std::string file;
    };
    const Case cases[] = {
        {"notes.txt", OnCollision::NewName, "notes (3).txt"},
        {"notes.txt", OnCollision::Replace, "notes.txt"},
        {"Makefile", OnCollision::NewName, "Makefile (2)"},
        {"fresh.rdp", OnCollision::NewName, "fresh.rdp"},
        {"fresh.rdp", OnCollision::Replace, "fresh.rdp"},
    };
    for (const auto& c : cases) {
        auto p = temp_file_path(root, c.name, c.collision);
        ASSERT_TRUE(p) << p.error().full();
        EXPECT_EQ(*p, root / c.file);
    }
    // A long taken name keeps its suffix and extension within one file name.
    const std::string long_name = std::string(251, 'n') + ".txt";
    test::write_text(root / long_name, "x");
    auto p = temp_file_path(root, long_name, OnCollision::NewName);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename().string(), std::string(247, 'n') + " (2).txt");
}

TEST_F(TempPaths, LinksPlantedInTheFolderAreRefused) {
    TempDir outside;
    ASSERT_EQ(::symlink((outside / "target").c_str(), (root / "planted.rdp").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (root / "edit").c_str()), 0);
    fs::create_directory(root / "dir.txt");

    auto replaced = temp_file_path(root, "planted.rdp", OnCollision::Replace);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().full(), (root / "planted.rdp").string() + " is a link");
    // With a new name the link is simply not used.
    EXPECT_EQ(temp_file_path(root, "planted.rdp", OnCollision::NewName), root / "planted (2).rdp");
    EXPECT_FALSE(temp_file_path(root, "dir.txt", OnCollision::Replace));

    // A folder reached through a link is refused, for files and for subfolders.
    EXPECT_FALSE(temp_file_path(root / "edit", "a.txt", OnCollision::NewName));
    EXPECT_FALSE(temp_subdir(root, "edit"));
    EXPECT_FALSE(temp_subdir(root / "edit", "x"));
    EXPECT_FALSE(check_inside(root, root / "edit" / "a.txt"));
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(TempPaths, FoldersOutsideThePrivateFolderAreRefused) {
    TempDir other;
    EXPECT_FALSE(temp_file_path(other.path(), "a.txt", OnCollision::NewName));
    EXPECT_FALSE(temp_subdir(other.path(), "edit"));
    EXPECT_FALSE(temp_file_path(root / ".." / "x", "a.txt", OnCollision::NewName));
    struct Case {
        fs::path path;
        bool inside;
    };
    const Case cases[] = {
        {root / "a", true},         {root / "sub" / "deeper" / "a", true},
        {root / "." / "a", true},   {root / "sub" / ".." / "a", true},
        {root / ".." / "a", false}, {root, true},  // the folder itself
        {"/etc/passwd", false},     {root.string() + "-other/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(check_inside(root, c.path)), c.inside) << c.path;
}

TEST_F(TempPaths, SubfoldersArePrivateAndNest) {
    auto edit = temp_subdir(root, "edit");
    ASSERT_TRUE(edit) << edit.error().full();
    EXPECT_EQ(*edit, root / "edit");
    EXPECT_EQ(fs::status(*edit).permissions() & fs::perms::all, fs::perms::owner_all);
    auto inner = temp_subdir(*edit, "../42");
    ASSERT_TRUE(inner) << inner.error().full();
    EXPECT_EQ(*inner, root / "edit" / ".._42");
    EXPECT_EQ(temp_subdir(root, "edit"), root / "edit") << "an existing folder is fine";
    test::write_text(root / "plain", "x");
    EXPECT_FALSE(temp_subdir(root, "plain"));
}

}  // namespace
}  // namespace tav
