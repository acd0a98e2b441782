#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

TEST(RunProcess, CollectsBothStreamsAndTheExitCode) {
    auto r = run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->out, "out");
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->signal, 0);
}

TEST(RunProcess, ArgumentsReachTheProgramUnchanged) {
    const std::string tricky = "a b 'c' \"d\" $HOME; `true` | *";
    auto r = run_process({"printf", "%s|%s", tricky, ""});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, tricky + "|");
    EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, StandardInputIsEmpty) {
    auto r = run_process({"cat"});  // would wait forever on an inherited terminal or pipe
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // 2 MB on each stream, far more than a pipe holds, written interleaved.
    auto r = run_process({"sh", "-c",
                          "i=0; while [ $i -lt 32 ]; do head -c 65536 /dev/zero; "
                          "head -c 65536 /dev/zero >&2; i=$((i+1)); done"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.size(), 32u * 65536u);
    EXPECT_EQ(r->err.size(), 32u * 65536u);
}

TEST(RunProcess, ASignalEndsTheProgram) {
    auto r = run_process({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, -1);
    EXPECT_EQ(r->signal, SIGTERM);
}

TEST(RunProcess, AMissingProgramIsAnError) {
    auto r = run_process({"tavorine-no-such-program"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("tavorine-no-such-program"), std::string::npos);
    EXPECT_FALSE(run_process({}));
}

// Child processes of this test that have ended but were not reaped.
int zombie_children() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == getpid() && state == 'Z') ++count;
    }
    return count;
}

bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p) && fs::file_size(p) > 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class OpenUrl : public ::testing::Test {
  protected:
    void SetUp() override {
        // A stand-in xdg-open that records how it was called.
        fs::create_directories(tmp / "bin");
        test::write_text(tmp / "bin/xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$OUT.tmp\"\n"
                         "mv \"$OUT.tmp\" \"$OUT\"\n");
        chmod((tmp / "bin/xdg-open").c_str(), 0755);
    }
    TempDir tmp;
};

TEST_F(OpenUrl, TargetWithBlanksIsOneArgumentAndTheChildIsReaped) {
    ScopedEnv path("PATH", ((tmp / "bin").string() + ":/usr/bin:/bin").c_str());
    ScopedEnv out("OUT", (tmp / "called").c_str());
    const std::string target = "/home/me/My Files/notes \"draft\".txt";
    open_url(target);
    ASSERT_TRUE(wait_for_file(tmp / "called", 5s));
    EXPECT_EQ(test::read_text(tmp / "called"), "1\n" + target + "\n");
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (zombie_children() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(OpenUrl, AMissingHandlerIsIgnored) {
    ScopedEnv path("PATH", (tmp / "empty").c_str());
    open_url("https://example.invalid/");  // nothing to start: no error, no exception
    SUCCEED();
}

TEST(SpawnDetached, ChildRunsInItsOwnSession) {
    TempDir tmp;
    const fs::path out = tmp / "sid";
    ASSERT_TRUE(spawn_detached(
        {"sh", "-c",
         "s=$(cut -d' ' -f6 /proc/$$/stat); echo \"$$ $s\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"",
         out.string()}));
    ASSERT_TRUE(wait_for_file(out, 5s));
    int pid = 0, sid = 0;
    ASSERT_EQ(std::sscanf(test::read_text(out).c_str(), "%d %d", &pid, &sid), 2);
    EXPECT_EQ(pid, sid);
    EXPECT_NE(sid, getsid(0));
    EXPECT_FALSE(spawn_detached({"tavorine-no-such-program"}));
}

}  // namespace
}  // namespace tav
