#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "main/crash_hook.hpp"
#include "platform/message_box.hpp"
#include "platform/ui_language.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

class FatalReportTest : public ::testing::Test {
  protected:
    ~FatalReportTest() override { set_language(Language::English); }
    TempDir tmp;
};

TEST_F(FatalReportTest, WritesTheLogAndNamesItInTheBox) {
    ScopedEnv data("XDG_DATA_HOME", (tmp / "data").c_str());
    const fs::path log = tmp / "data" / "Tavorine" / "startup-error.log";
    auto first = write_fatal_report("first report\nwith two lines");
    ASSERT_EQ(first.log_path, log);
    EXPECT_EQ(test::read_text(log), "first report\nwith two lines");  // no newline added
    EXPECT_EQ(first.box_text, "first report\nwith two lines\n\nLogged in:\n" + log.string());

    set_language(Language::Indonesian);
    auto second = write_fatal_report("second");
    EXPECT_EQ(test::read_text(log), "second");  // the earlier report is replaced whole
    EXPECT_EQ(second.box_text, "second\n\nDicatat di:\n" + log.string());
}

TEST_F(FatalReportTest, WithoutALocalDataFolderOnlyTheBoxShowsIt) {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    auto report = write_fatal_report("the report");
    EXPECT_FALSE(report.log_path);
    EXPECT_EQ(report.box_text, "the report");
}

TEST_F(FatalReportTest, AFolderThatCannotBeWrittenStillNamesThePath) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directories(tmp / "ro");
    chmod((tmp / "ro").c_str(), 0500);
    ScopedEnv data("XDG_DATA_HOME", (tmp / "ro").c_str());
    auto report = write_fatal_report("x");
    EXPECT_FALSE(fs::exists(tmp / "ro" / "Tavorine"));
    EXPECT_TRUE(report.box_text.ends_with("/ro/Tavorine/startup-error.log"));
}

TEST_F(FatalReportTest, AFileInPlaceOfTheFolderIsIgnored) {
    test::write_text(tmp / "Tavorine", "not a folder");
    ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    auto report = write_fatal_report("x");
    EXPECT_EQ(test::read_text(tmp / "Tavorine"), "not a folder");
    EXPECT_EQ(report.box_text,
              "x\n\nLogged in:\n" + (tmp / "Tavorine" / "startup-error.log").string());
}

TEST_F(FatalReportTest, ReportFatalWithoutBoxPrintsTheBoxText) {
    ScopedEnv data("XDG_DATA_HOME", (tmp / "d").c_str());
    ScopedEnv no_box("TAVORINE_NO_ERROR_BOX", "");  // set, even empty, keeps the box away
    testing::internal::CaptureStderr();
    report_fatal("boom");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "boom\n\nLogged in:\n" + (tmp / "d/Tavorine/startup-error.log").string() + "\n");
    EXPECT_EQ(test::read_text(tmp / "d/Tavorine/startup-error.log"), "boom");
}

TEST(InternalError, TextNamesThePlaceAndTheMessage) {
    set_language(Language::English);
    EXPECT_EQ(internal_error_text("src/app/frame.cpp:10:5", "tab index out of range"),
              "Tavorine stopped because of an internal error.\n\nsrc/app/frame.cpp:10:5:\n"
              "tab index out of range");
    EXPECT_EQ(internal_error_text("thread pembaruan", ""),
              "Tavorine stopped because of an internal error.\n\nthread pembaruan");
    set_language(Language::Indonesian);
    EXPECT_EQ(internal_error_text("here", "what"),
              "Tavorine berhenti karena kesalahan internal.\n\nhere:\nwhat");
    set_language(Language::English);
}

TEST(InternalError, DescriptionsOfFailures) {
    const int line = __LINE__ + 1;
    auto internal = std::make_exception_ptr(InternalError("building the runtime failed"));
    auto [where, message] = describe_failure(internal);
    EXPECT_NE(where.find("report_test.cpp:" + std::to_string(line) + ":"), std::string::npos)
        << where;
    EXPECT_EQ(message, "building the runtime failed");

    auto other = describe_failure(std::make_exception_ptr(std::out_of_range("index 7")));
    EXPECT_EQ(other.first, "uncaught std::out_of_range");
    EXPECT_EQ(other.second, "index 7");
    EXPECT_EQ(describe_failure(std::make_exception_ptr(42)).first, "uncaught int");
    EXPECT_EQ(describe_failure(nullptr).first, "std::terminate");
}

TEST_F(FatalReportTest, GuardedThreadBodyReportsAndReturns) {
    ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    ScopedEnv no_box("TAVORINE_NO_ERROR_BOX", "1");
    testing::internal::CaptureStderr();
    bool after = false;
    guarded("thread pembaruan", [] { throw std::runtime_error("lost the channel"); });
    after = true;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    EXPECT_NE(err.find("internal error: thread pembaruan: lost the channel\n"), std::string::npos);
    EXPECT_EQ(test::read_text(tmp / "Tavorine/startup-error.log"),
              "Tavorine stopped because of an internal error.\n\nthread pembaruan:\nlost the "
              "channel");

    // A task's completion handler reports only when the task ended by an exception.
    testing::internal::CaptureStderr();
    auto on_done = report_task_failure("ssh task");
    on_done(nullptr);
    on_done(nullptr, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    on_done(std::make_exception_ptr(InternalError("bad state")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad state"), std::string::npos);
    EXPECT_EQ(test::read_text(tmp / "Tavorine/startup-error.log").find("ssh task"),
              std::string::npos);  // an InternalError names its own source location
}

// A death test runs its test's body again in a new process: both share the folder named by
// TAV_CRASH_TEST_DIR, which the first one makes and removes. The crash log goes there and no
// message box opens.
class CrashFolder {
  public:
    CrashFolder() {
        if (std::getenv("TAV_CRASH_TEST_DIR") == nullptr) {
            own_.emplace();
            setenv("TAV_CRASH_TEST_DIR", own_->path().c_str(), 1);
        }
        dir_ = std::getenv("TAV_CRASH_TEST_DIR");
        data_.emplace("XDG_DATA_HOME", dir_.c_str());
        no_box_.emplace("TAVORINE_NO_ERROR_BOX", "1");
    }
    ~CrashFolder() {
        if (own_) unsetenv("TAV_CRASH_TEST_DIR");
    }
    CrashFolder(const CrashFolder&) = delete;
    CrashFolder& operator=(const CrashFolder&) = delete;
    const fs::path& dir() const { return dir_; }

  private:
    std::optional<TempDir> own_;
    fs::path dir_;
    std::optional<ScopedEnv> data_;
    std::optional<ScopedEnv> no_box_;
};

TEST(CrashHook, AnUncaughtFailureIsReportedAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashFolder folder;
    const fs::path& dir = folder.dir();
    EXPECT_EXIT(
        {
            install_crash_hook();
            std::thread([] { throw InternalError("tab index out of range"); }).join();
        },
        testing::ExitedWithCode(101),
        "internal error at .*report_test.cpp:[0-9]+:[0-9]+: tab index out of range");
    const std::string log = test::read_text(dir / "Tavorine/startup-error.log");
    EXPECT_TRUE(log.starts_with("Tavorine stopped because of an internal error.\n\n")) << log;
    EXPECT_NE(log.find("report_test.cpp:"), std::string::npos) << log;  // where it was raised
    EXPECT_TRUE(log.ends_with(":\ntab index out of range")) << log;
}

TEST(CrashHook, FailuresOnSeveralThreadsAtOnceLeaveTheFirstReportWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashFolder folder;
    const fs::path& dir = folder.dir();
    // The other threads fail while the first report is still being written: the program
    // must not end before that report has reached the log and the box.
    EXPECT_EXIT(
        {
            install_crash_hook();
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&ready] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    throw InternalError("worker failed");
                });
            }
            for (auto& t : threads) t.join();
        },
        testing::ExitedWithCode(101), "worker failed.*Logged in:\n.*startup-error\\.log");
    const std::string log = test::read_text(dir / "Tavorine/startup-error.log");
    EXPECT_TRUE(log.starts_with("Tavorine stopped because of an internal error.\n\n")) << log;
    EXPECT_TRUE(log.ends_with(":\nworker failed")) << log;
}

// ---- Fatal signals ----

// Puts the default action back for the fatal signals, so that only our handler runs in the
// child (AddressSanitizer's own handlers would end it with their exit code instead).
void default_fatal_handlers() {
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
}

// Deeper than any stack: the limit is only there to keep the compiler from seeing that.
volatile int g_stack_limit = 1 << 30;

[[gnu::noinline]] int overflow_stack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > g_stack_limit) return frame[0];
    return overflow_stack(depth + 1) + frame[0];
}

TEST(CrashSignal, AFatalSignalWritesTheReportAndEndsTheProcessByThatSignal) {
    // The child is forked at each case, so that it runs none of the checks of the cases
    // before.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* what;
        int signal;
        void (*crash)();
    };
    const Case cases[] = {
        {"raised SIGSEGV", SIGSEGV, [] { std::raise(SIGSEGV); }},
        {"write to an unmapped address", SIGSEGV,
         [] {
             // Not null, which the sanitizers would catch before the processor does.
             volatile int* volatile nowhere = reinterpret_cast<int*>(std::uintptr_t{16});
             *nowhere = 1;
         }},
        {"stack overflow", SIGSEGV, [] { (void)overflow_stack(0); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"raised SIGBUS", SIGBUS, [] { std::raise(SIGBUS); }},
        {"raised SIGFPE", SIGFPE, [] { std::raise(SIGFPE); }},
        {"raised SIGILL", SIGILL, [] { std::raise(SIGILL); }},
        {"SIGSEGV on another thread", SIGSEGV,
         [] { std::thread([] { std::raise(SIGSEGV); }).join(); }},
    };
    const CrashFolder folder;
    const fs::path log = folder.dir() / "Tavorine/startup-error.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(log, ec);
        EXPECT_EXIT(
            {
                default_fatal_handlers();
                install_crash_hook();
                c.crash();
            },
            testing::KilledBySignal(c.signal), "tavorine: internal error at SIG");
        EXPECT_EQ(test::read_text(log), signal_report_text(c.signal));

        // The next start shows it once.
        const auto waiting = take_waiting_crash_report();
        ASSERT_TRUE(waiting);
        EXPECT_EQ(*waiting, "Tavorine ended with a crash the last time it ran.\n\n" +
                                signal_report_text(c.signal) + "\n\nLogged in:\n" + log.string());
        EXPECT_FALSE(take_waiting_crash_report());
    }
}

TEST(CrashSignal, TheReportTextNamesTheSignalInTheCurrentLanguage) {
    EXPECT_EQ(signal_report_text(SIGSEGV),
              "Tavorine stopped because of an internal error.\n\nSIGSEGV:\nSegmentation fault");
    EXPECT_EQ(signal_report_text(SIGABRT),
              "Tavorine stopped because of an internal error.\n\nSIGABRT:\nAborted");
    set_language(Language::Indonesian);
    EXPECT_EQ(signal_report_text(SIGFPE),
              "Tavorine berhenti karena kesalahan internal.\n\nSIGFPE:\nFloating point exception");
    set_language(Language::English);
}

TEST(CrashSignal, TheLanguageInForceWhenTheSignalComesWritesTheReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashFolder folder;
    EXPECT_EXIT(
        {
            default_fatal_handlers();
            install_crash_hook();
            set_language(Language::Indonesian);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(test::read_text(folder.dir() / "Tavorine/startup-error.log")
                    .starts_with("Tavorine berhenti karena kesalahan internal.\n\nSIGSEGV:"));
    set_language(Language::Indonesian);
    const auto waiting = take_waiting_crash_report();
    set_language(Language::English);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->starts_with("Tavorine berhenti mendadak saat terakhir dijalankan.\n\n"))
        << *waiting;
    EXPECT_NE(waiting->find("\n\nDicatat di:\n"), std::string::npos) << *waiting;
}

TEST(CrashSignal, AHandlerInstalledBeforeRunsAfterTheReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashFolder folder;
    EXPECT_EXIT(
        {
            default_fatal_handlers();
            std::signal(SIGSEGV, [](int) { _exit(42); });
            install_crash_hook();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(42), "");
    EXPECT_EQ(test::read_text(folder.dir() / "Tavorine/startup-error.log"),
              signal_report_text(SIGSEGV));
}

TEST(CrashSignal, NoReportWaitingWithoutAMark) {
    TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    fs::create_directories(tmp / "Tavorine");
    // A report that was already shown (the crash hook's own box, a window that cannot open).
    std::ofstream(tmp / "Tavorine/startup-error.log") << "an earlier report";
    EXPECT_FALSE(take_waiting_crash_report());
    // A mark whose report is gone shows nothing and is removed.
    fs::remove(tmp / "Tavorine/startup-error.log");
    std::ofstream(tmp / "Tavorine/crash-report-waiting").flush();
    EXPECT_FALSE(take_waiting_crash_report());
    EXPECT_FALSE(fs::exists(tmp / "Tavorine/crash-report-waiting"));
}

TEST(UiLanguage, LocaleValues) {
    struct Case {
        const char* value;
        bool indonesian;
    };
    const Case cases[] = {
        {"id", true},    {"id_ID.UTF-8", true}, {"id_ID", true},        {"id.UTF-8", true},
        {"id:en", true}, {"id@x", true},        {"en_US.UTF-8", false}, {"ido", false},
        {"C", false},    {"", false},           {"ID_ID", false},       {"de:id", false},
    };
    for (const auto& c : cases) EXPECT_EQ(locale_is_indonesian(c.value), c.indonesian) << c.value;
}

TEST(UiLanguage, FirstSetVariableDecides) {
    ScopedEnv a("LANGUAGE", nullptr), b("LC_ALL", nullptr), c("LC_MESSAGES", nullptr),
        d("LANG", nullptr);
    EXPECT_FALSE(system_language_is_indonesian());
    setenv("LANG", "id_ID.UTF-8", 1);
    EXPECT_TRUE(system_language_is_indonesian());
    setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    EXPECT_FALSE(system_language_is_indonesian());
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_FALSE(system_language_is_indonesian());
    setenv("LANGUAGE", "id", 1);
    EXPECT_TRUE(system_language_is_indonesian());
}

}  // namespace
}  // namespace tav
