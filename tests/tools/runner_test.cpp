#include "tools/runner.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

using test::TempDir;
using test::write_text;

struct RunCase {
    const char* name;
    std::string script;  // run by /bin/sh -c
    bool ok;
    std::string text;  // the output on success, the error text on failure
};

TEST(RunHidden, OutcomeTable) {
    const std::vector<RunCase> cases = {
        {"exit 0 keeps output untrimmed", "printf '  hi \\n'", true, "  hi \n"},
        {"exit 0 with empty output", "true", true, ""},
        {"non-zero with output is success", "echo result; exit 5", true, "result\n"},
        {"blank output uses trimmed stderr", "printf '  \\n'; echo 'bad thing' >&2; exit 1", false,
         "bad thing"},
        {"nothing written gives exit code", "exit 1", false, "/bin/sh: exit code: 1"},
        {"signal", "kill -9 $$", false, "/bin/sh: ended by signal 9"},
        {"invalid bytes replaced", "printf 'a\\377b\\303'", true,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"stderr decoded too", "printf '\\377 x' >&2; exit 2", false, "\xEF\xBF\xBD x"},
        {"valid UTF-8 kept", "printf 'caf\\303\\251'", true, "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_hidden("/bin/sh", {"-c", c.script});
        ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error().message());
        EXPECT_EQ(c.ok ? *r : r.error().message(), c.text);
    }
}

TEST(RunHidden, TheExitCodeTextIsTheSameInBothLanguages) {
    for (auto lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        auto r = run_hidden("/bin/sh", {"-c", "exit 3"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "/bin/sh: exit code: 3");
    }
    set_language(Language::English);
}

TEST(RunHidden, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {
        "-c", "printf '%s|' \"$@\"", "sh", "a b", "\"q\"", "$HOME", "", "x\ny"};
    auto r = run_hidden("/bin/sh", args);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "a b|\"q\"|$HOME||x\ny|");
}

TEST(RunHidden, AProgramThatCannotStartNamesItTheReasonAndTheCode) {
    TempDir dir;
    write_text(dir / "not-runnable", "#!/bin/sh\n");
    ::chmod((dir / "not-runnable").c_str(), 0644);
    const struct {
        std::string program;
        std::string text;
    } cases[] = {
        {"/nonexistent/tavorine-no-such-program",
         "/nonexistent/tavorine-no-such-program: No such file or directory (os error 2)"},
        {"tavorine-no-such-program-on-path",
         "tavorine-no-such-program-on-path: No such file or directory (os error 2)"},
        {(dir / "not-runnable").string(),
         (dir / "not-runnable").string() + ": Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto r = run_hidden(c.program, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text);
    }
}

TEST(RunHidden, LargeOutputOnBothStreamsDoesNotStall) {
    auto r = run_hidden("/bin/sh", {"-c",
                                    "head -c 300000 /dev/zero | tr '\\0' e >&2 & "
                                    "head -c 300000 /dev/zero | tr '\\0' o; wait"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), 300000u);
}

TEST(RunHidden, ProgramPastTheLimitIsKilledAndReaped) {
    const auto start = std::chrono::steady_clock::now();
    auto r = run_hidden("sleep", {"30"}, std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("sleep: timed out", 0), 0u) << r.error().message();
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(RunHidden, DefaultLimitIsOneMinute) {
    EXPECT_EQ(kRunHiddenLimit, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tav
