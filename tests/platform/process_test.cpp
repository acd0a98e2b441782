#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using namespace std::chrono_literals;

std::string proc_file(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The state letter of /proc/<pid>/stat, or 0 when there is no such process (it was reaped).
char proc_state(pid_t pid) {
    const std::string stat = proc_file(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

// Gone from /proc: ended and reaped (a zombie still has its entry, in state Z).
bool reaped(pid_t pid) {
    return test::eventually([&] { return proc_state(pid) == 0; });
}

// The pids of this process's children that have ended and are not reaped.
std::vector<pid_t> zombie_children() {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = proc_file(std::stoi(name), "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (state == 'Z' && ppid == ::getpid()) out.push_back(std::stoi(name));
    }
    return out;
}

TEST(ChildProcess, CatEchoesWhatThePipeWrote) {
    const std::string big(300 * 1024, 'x');  // more than a pipe holds: written as cat reads
    for (const std::string& input : {std::string("hello\n"), std::string("a\0b", 3), big}) {
        auto child =
            ChildProcess::start({"cat"}, {.input_pipe = true, .output = ChildOutput::Collect});
        ASSERT_TRUE(child) << child.error().full();
        ASSERT_TRUE(child->write_input(input));
        child->close_input();
        const auto how = child->wait();
        EXPECT_EQ(how.exit_code, 0);
        EXPECT_EQ(how.signal, 0);
        EXPECT_EQ(child->take_output().out, input);
        EXPECT_FALSE(child->running());
        EXPECT_FALSE(child->write_input("late")) << "the input is closed";
        EXPECT_TRUE(reaped(child->pid()));
    }
}

TEST(ChildProcess, SecretOnStandardInputLeavesNoTraceInCmdlineOrEnvironment) {
    const std::string secret = "s3cr3t-Pa55w0rd-7d1f";
    // The child reads one line, then waits, so that /proc can be looked at while it runs.
    auto child = ChildProcess::start({"sh", "-c", "read -r line; echo got; sleep 30"},
                                     {.input_pipe = true, .output = ChildOutput::Collect});
    ASSERT_TRUE(child) << child.error().full();
    ASSERT_TRUE(child->write_input(secret + "\n"));
    child->close_input();
    ASSERT_TRUE(test::eventually([&] { return child->take_output().out.find("got") == 0; }));
    const std::string cmdline = proc_file(child->pid(), "cmdline");
    const std::string environ_text = proc_file(child->pid(), "environ");
    EXPECT_FALSE(cmdline.empty());
    EXPECT_FALSE(environ_text.empty());
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(environ_text.find(secret), std::string::npos);
    const pid_t pid = child->pid();
    child->end(0ms);
    EXPECT_EQ(child->wait().signal, SIGKILL);
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, EndingStopsAndReapsTheProgram) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::chrono::milliseconds grace;
        int signal;  // what ended it
    };
    const Case cases[] = {
        {"sleep ends on SIGTERM", {"sleep", "60"}, 10s, SIGTERM},
        {"a program trapping SIGTERM gets SIGKILL after the grace",
         {"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
         300ms,
         SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = ChildProcess::start(c.argv, {.output = ChildOutput::Collect});
        ASSERT_TRUE(child) << child.error().full();
        EXPECT_TRUE(child->running());
        if (c.signal == SIGKILL) {  // the trap must be set before the signal comes
            ASSERT_TRUE(test::eventually([&] { return !child->take_output().out.empty(); }));
        }
        const auto before = std::chrono::steady_clock::now();
        child->end(c.grace);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms) << "end() never blocks";
        ASSERT_TRUE(child->wait_for(20s));
        EXPECT_EQ(child->exit_status()->signal, c.signal);
        EXPECT_EQ(child->exit_status()->exit_code, -1);
        EXPECT_TRUE(reaped(child->pid()));
    }
}

TEST(ChildProcess, DroppedHandleEndsAndReapsTheProgram) {
    pid_t pid = -1;
    {
        auto child = ChildProcess::start({"sleep", "60"});
        ASSERT_TRUE(child) << child.error().full();
        pid = child->pid();
        EXPECT_EQ(proc_state(pid) != 0, true);
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, DetachedProgramRunsOnAndIsReapedWhenItEnds) {
    test::TempDir dir;
    const auto flag = dir / "flag";
    pid_t pid = -1;
    {
        auto child = ChildProcess::start({"sh", "-c", "sleep 0.3; touch \"$0\"", flag.string()});
        ASSERT_TRUE(child) << child.error().full();
        pid = child->pid();
        child->detach();
    }
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(flag); }));
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, ProgramClosingItsInputEarlyDoesNotKillUs) {
    // head reads one line and leaves; the rest of our bytes meet a closed pipe (EPIPE, and
    // a SIGPIPE that must not end this test program).
    auto child = ChildProcess::start({"head", "-c", "1"},
                                     {.input_pipe = true, .output = ChildOutput::Collect});
    ASSERT_TRUE(child) << child.error().full();
    ASSERT_TRUE(child->write_input("x"));
    ASSERT_TRUE(test::eventually([&] { return !child->running(); }));
    (void)child->write_input(std::string(1 << 20, 'y'));
    child->close_input();
    EXPECT_EQ(child->wait().exit_code, 0);
    EXPECT_EQ(child->take_output().out, "x");
    // A second child that closes its input at once while a megabyte waits for it.
    auto again = ChildProcess::start({"sh", "-c", "exec 0<&-; sleep 0.2"}, {.input_pipe = true});
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->write_input(std::string(1 << 20, 'z')));
    EXPECT_EQ(again->wait().exit_code, 0);
}

TEST(ChildProcess, StartFailuresNameTheReason) {
    test::TempDir dir;
    const auto not_executable = dir / "script.sh";
    test::write_text(not_executable, "#!/bin/sh\necho hi\n");
    ::chmod(not_executable.c_str(), 0644);
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no program to run"},
        {{""}, "no program to run"},
        {{"tavorine-no-such-program-xyz"},
         "tavorine-no-such-program-xyz: No such file or directory"},
        {{not_executable.string()}, not_executable.string() + ": Permission denied"},
        {{dir.path().string()}, dir.path().string() + ": Permission denied"},
    };
    for (bool own_session : {false, true}) {
        for (const auto& c : cases) {
            auto child = ChildProcess::start(c.argv, {.own_session = own_session});
            ASSERT_FALSE(child);
            EXPECT_EQ(child.error().full(), c.message);
        }
    }
}

TEST(ChildProcess, OwnSessionAndOutputModes) {
    // In a session of its own the child leads it: its session id is its pid.
    auto child = ChildProcess::start({"sh", "-c", "ps -o sid= -p $$; echo err >&2"},
                                     {.output = ChildOutput::Collect, .own_session = true});
    ASSERT_TRUE(child) << child.error().full();
    child->wait();
    auto out = child->take_output();
    EXPECT_EQ(std::stoi(out.out), child->pid());
    EXPECT_EQ(out.err, "err\n");
    // Without one it shares ours.
    auto same =
        ChildProcess::start({"sh", "-c", "ps -o sid= -p $$"}, {.output = ChildOutput::Collect});
    ASSERT_TRUE(same);
    same->wait();
    EXPECT_EQ(std::stoi(same->take_output().out), int(::getsid(0)));
    // A session's other members end with it.
    auto group = ChildProcess::start({"sh", "-c", "sleep 60 & echo $!; wait"},
                                     {.output = ChildOutput::Collect, .own_session = true});
    ASSERT_TRUE(group);
    std::string grandchild;
    ASSERT_TRUE(test::eventually([&] {
        grandchild += group->take_output().out;
        return grandchild.find('\n') != std::string::npos;
    }));
    const pid_t sleeper = std::stoi(grandchild);
    group->end(5s);
    group->wait();
    EXPECT_TRUE(test::eventually([&] {
        const char s = proc_state(sleeper);
        return s == 0 || s == 'Z';  // ended; its parent (ended too) leaves it to init
    }));
}

RunOptions limited(std::chrono::milliseconds limit) {
    RunOptions o;
    o.time_limit = limit;
    return o;
}

TEST(RunProcess, InputAndTimeLimitNotReached) {
    RunOptions with_input;
    with_input.input = std::string_view("piped\n\0x", 8);
    auto r = run_process({"cat"}, with_input);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->out, std::string("piped\n\0x", 8));
    auto quick = run_process({"sh", "-c", "echo fast; exit 4"}, limited(20s));
    ASSERT_TRUE(quick) << quick.error().full();
    EXPECT_EQ(quick->exit_code, 4);
    EXPECT_EQ(quick->out, "fast\n");
}

TEST(RunProcess, TimeLimitKillsAndReaps) {
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"sleep", "60"}, {"sh", "-c", "trap '' TERM; echo $$; while :; do sleep 1; done"}}) {
        const auto before = std::chrono::steady_clock::now();
        auto r = run_process(argv, limited(300ms));
        const auto took = std::chrono::steady_clock::now() - before;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), argv.front() + ": timed out after 300 ms");
        EXPECT_LT(took, 10s);
    }
    EXPECT_TRUE(zombie_children().empty());
}

}  // namespace
}  // namespace tav
