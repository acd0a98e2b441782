#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The umask is process-wide: each test that depends on it sets it and puts it back.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(AtomicWrite, SecondFileFailingLeavesBothFilesAsTheyWere) {
    test::TempDir dir;
    const auto a = dir / "sessions.json";
    const auto b = dir / "folders.json";
    test::write_text(a, "[\"old a\"]");
    test::write_text(b, "[\"old b\"]");
    const std::string big(5000, 'x');
    const FileWrite files[] = {{a, "[\"new a\"]", FileAccess::Private},
                               {b, big, FileAccess::Private}};
    auto r = [&] {
        // The first file fits under the limit, the second stops half-way as on a full disk.
        const test::FileSizeLimit limit(1000);
        return write_files_atomic(files);
    }();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().index, 1u);
    EXPECT_EQ(r.error().error.full(), "File too large");
    EXPECT_EQ(test::read_text(a), "[\"old a\"]");
    EXPECT_EQ(test::read_text(b), "[\"old b\"]");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folders.json", "sessions.json"}))
        << "no temporary file is left";

    ASSERT_TRUE(write_files_atomic(files));
    EXPECT_EQ(test::read_text(a), "[\"new a\"]");
    EXPECT_EQ(test::read_text(b), big);
}

TEST(AtomicWrite, LinksStayLinksAndTheirTargetsGetTheContent) {
    struct Case {
        const char* what;
        // Makes the link at `link` inside `root`; returns the file that must get the content.
        fs::path (*make)(const fs::path& root, const fs::path& link);
    };
    const Case cases[] = {
        {"relative link to another folder",
         [](const fs::path& root, const fs::path& link) {
             fs::create_directory(root / "real");
             test::write_text(root / "real" / "store.json", "old");
             fs::create_symlink("real/store.json", link);
             return root / "real" / "store.json";
         }},
        {"absolute link",
         [](const fs::path& root, const fs::path& link) {
             test::write_text(root / "abs.json", "old");
             fs::create_symlink(root / "abs.json", link);
             return root / "abs.json";
         }},
        {"chain of two links",
         [](const fs::path& root, const fs::path& link) {
             fs::create_directory(root / "deep");
             test::write_text(root / "deep" / "end.json", "old");
             fs::create_symlink("end.json", root / "deep" / "middle");
             fs::create_symlink("deep/middle", link);
             return root / "deep" / "end.json";
         }},
        {"link to a file not made yet",
         [](const fs::path& root, const fs::path& link) {
             fs::create_symlink("later.json", link);
             return root / "later.json";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto link = dir / "sessions.json";
        const fs::path target = c.make(dir.path(), link);
        ASSERT_TRUE(write_file_atomic(link, "new", FileAccess::Private));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(test::read_text(target), "new");
        EXPECT_EQ(test::read_text(link), "new");
        EXPECT_EQ(mode_of(target), 0600u);
        for (auto& e : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(AtomicWrite, ModesOfPrivateAndSharedFiles) {
    const ScopedUmask mask(022);
    struct Case {
        const char* what;
        FileAccess access;
        int existing_mode;  // -1: no file yet
        unsigned expected;
    };
    const Case cases[] = {
        {"new private file", FileAccess::Private, -1, 0600},
        {"wider private file narrowed", FileAccess::Private, 0644, 0600},
        {"world-writable private file narrowed", FileAccess::Private, 0666, 0600},
        {"new shared file follows the umask", FileAccess::Shared, -1, 0644},
        {"shared file keeps its mode", FileAccess::Shared, 0640, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto path = dir / "settings.json";
        if (c.existing_mode >= 0) {
            test::write_text(path, "{}");
            ASSERT_EQ(::chmod(path.c_str(), mode_t(c.existing_mode)), 0);
        }
        ASSERT_TRUE(write_file_atomic(path, "{\"a\": 1}", c.access));
        EXPECT_EQ(mode_of(path), c.expected);
    }
}

TEST(AtomicWrite, ConcurrentWritesNeverChangeTheProcessUmask) {
    const ScopedUmask mask(027);
    test::TempDir dir;
    std::atomic<bool> stop{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!stop) {
            if (current_umask() != 027) ++changed;
        }
    });
    auto saver = [&](const char* name) {
        for (int i = 0; i < 150; ++i) {
            const auto path = dir / (name + std::to_string(i));
            ASSERT_TRUE(write_file_atomic(path, "x"));
            EXPECT_EQ(mode_of(path), 0640u);
        }
    };
    std::thread one(saver, "one-");
    std::thread two(saver, "two-");
    one.join();
    two.join();
    stop = true;
    watcher.join();
    EXPECT_EQ(changed.load(), 0);
    EXPECT_EQ(current_umask(), 027u);
}

TEST(AtomicWrite, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
    test::TempDir dir;
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead);
    const std::string me = std::to_string(getpid());
    const std::string kept[] = {
        "sessions.json",
        ".sessions.json.tmp-" + me + "-a1b2c3",  // a save of this running process
        ".folders.json.tmp-" + d + "-a1b2c3",    // another file's
        ".sessions.json.tmp-Xa1b2c",             // no pid in the name
        "sessions.json.tmp-" + d + "-a1b2c3",    // not a name our writes use
    };
    const std::string removed[] = {".sessions.json.tmp-" + d + "-a1b2c3",
                                   ".sessions.json.tmp-" + d + "-zzzzzz"};
    for (const auto& n : kept) test::write_text(dir / n, "x");
    for (const auto& n : removed) test::write_text(dir / n, "x");

    remove_stale_temp_files(dir / "sessions.json");
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
    for (const auto& n : removed) EXPECT_FALSE(fs::exists(dir / n)) << n;
}

TEST(AtomicWrite, PrivateFoldersAreCreated0700) {
    const ScopedUmask mask(022);
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(create_private_dirs(dir / "a" / "b"));
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(dir.path()), 0755u) << "an existing folder is left as it is";
    test::write_text(dir / "file", "x");
    EXPECT_FALSE(create_private_dirs(dir / "file" / "c"));
}

}  // namespace
}  // namespace tav
