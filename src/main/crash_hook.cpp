#include "main/crash_hook.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeinfo>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "platform/dirs.hpp"
#include "platform/message_box.hpp"

namespace tav {

namespace {

constexpr int kInternalErrorExit = 101;

std::string type_name(const std::type_info* type) {
    if (type == nullptr) return "unknown exception";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

[[noreturn]] void on_terminate() {
    // A failure inside the report itself ends the program at once.
    static thread_local bool reporting_here = false;
    if (reporting_here) std::_Exit(kInternalErrorExit);
    reporting_here = true;
    // Failures on other threads wait here: the first report is written and its box closed
    // before the program ends, and it ends then for all of them.
    static std::mutex one_report;
    one_report.lock();
    auto [where, message] = describe_failure(std::current_exception());
    std::fprintf(stderr, "tavorine: internal error at %s%s%s\n", where.c_str(),
                 message.empty() ? "" : ": ", message.c_str());
    std::fflush(stderr);
    report_fatal(internal_error_text(where, message));
    std::_Exit(kInternalErrorExit);
}

// ---- Fatal signals ----

struct FatalSignal {
    int number;
    const char* name;
    const char* description;
};
constexpr std::array<FatalSignal, 5> kFatalSignals{{
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGABRT, "SIGABRT", "Aborted"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
}};

constexpr const char* kWaitingMark = "crash-report-waiting";

// Everything the handler writes, made before any signal can come and never changed after.
struct Prepared {
    bool has_folder = false;
    std::string log_path;
    std::string mark_path;
    // Per signal: the report in English and in Indonesian, and the line for standard error.
    std::array<std::array<std::string, 2>, kFatalSignals.size()> report;
    std::array<std::string, kFatalSignals.size()> stderr_line;
    // The handlers in force before ours.
    std::array<struct sigaction, kFatalSignals.size()> previous{};
    // What an earlier install prepared: kept, since a handler may still be reading it.
    const Prepared* replaced = nullptr;
};

std::atomic<Prepared*> g_prepared{nullptr};
// 0: no signal yet; 1: a thread is writing the report; 2: written.
std::atomic<int> g_report_state{0};

int signal_index(int number) {
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        if (kFatalSignals[i].number == number) return static_cast<int>(i);
    return -1;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Only async-signal-safe calls from here on.
void write_signal_report(const Prepared& p, int index) {
    write_all(STDERR_FILENO, p.stderr_line[index]);
    if (!p.has_folder) return;
    const int lang = current_language() == Language::Indonesian ? 1 : 0;
    const int fd = ::open(p.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        write_all(fd, p.report[index][lang]);
        ::close(fd);
    }
    const int mark = ::open(p.mark_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (mark >= 0) ::close(mark);
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
    Prepared* p = g_prepared.load();
    const int index = signal_index(number);
    if (p != nullptr && index >= 0) {
        int expected = 0;
        if (g_report_state.compare_exchange_strong(expected, 1)) {
            write_signal_report(*p, index);
            g_report_state.store(2);
        } else {
            // Another thread writes the report: the process ends once it is whole.
            const timespec pause{0, 10'000'000};
            while (g_report_state.load() != 2) ::nanosleep(&pause, nullptr);
        }
        // A handler installed before ours (AddressSanitizer's prints its report and ends
        // the process) runs next.
        const struct sigaction& before = p->previous[index];
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            if (before.sa_sigaction != nullptr) before.sa_sigaction(number, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
                   before.sa_handler != nullptr) {
            before.sa_handler(number);
        }
    }
    // End as the signal would: the default action, once this handler returns (a fault
    // happens again, a raised signal is pending).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(number, &dfl, nullptr);
    ::raise(number);
}

// A stack for the handler, so that a stack overflow of the main thread still reports. A stack
// that is already there (AddressSanitizer makes one) is kept.
void ensure_signal_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    constexpr std::size_t kSize = 256 * 1024;
    void* memory =
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) ::munmap(memory, kSize);
}

std::string report_in(Language lang, const FatalSignal& s) {
    const Language before = current_language();
    set_language(lang);
    std::string text = internal_error_text(s.name, s.description);
    set_language(before);
    return text;
}

void install_signal_handler() {
    auto* p = new Prepared;  // lives until the process ends
    if (auto dir = local_data_dir()) {
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        p->has_folder = true;
        p->log_path = (*dir / "startup-error.log").string();
        p->mark_path = (*dir / kWaitingMark).string();
    }
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        const FatalSignal& s = kFatalSignals[i];
        p->report[i][0] = report_in(Language::English, s);
        p->report[i][1] = report_in(Language::Indonesian, s);
        p->stderr_line[i] =
            std::string("tavorine: internal error at ") + s.name + ": " + s.description + "\n";
    }
    ensure_signal_stack();
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        ::sigaction(kFatalSignals[i].number, nullptr, &p->previous[i]);
        // A handler of ours from an earlier install is not chained to itself.
        if ((p->previous[i].sa_flags & SA_SIGINFO) != 0 &&
            p->previous[i].sa_sigaction == on_fatal_signal) {
            if (Prepared* old = g_prepared.load()) p->previous[i] = old->previous[i];
        }
    }
    // The texts are whole before the handler can see them.
    p->replaced = g_prepared.exchange(p);
    // While the handler runs, the other fatal signals wait too: a fault inside it ends the
    // process at once instead of entering it again on the same thread.
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& s : kFatalSignals) sigaddset(&action.sa_mask, s.number);
    for (const FatalSignal& s : kFatalSignals) ::sigaction(s.number, &action, nullptr);
}

}  // namespace

std::pair<std::string, std::string> describe_failure(std::exception_ptr error) {
    if (!error) return {"std::terminate", ""};
    try {
        std::rethrow_exception(error);
    } catch (const InternalError& e) {
        return {location_text(e.where()), e.what()};
    } catch (const std::exception& e) {
        return {"uncaught " + type_name(abi::__cxa_current_exception_type()), e.what()};
    } catch (...) {
        return {"uncaught " + type_name(abi::__cxa_current_exception_type()), ""};
    }
}

std::string signal_report_text(int signal) {
    const int index = signal_index(signal);
    if (index < 0) return internal_error_text("signal " + std::to_string(signal), "");
    return internal_error_text(kFatalSignals[index].name, kFatalSignals[index].description);
}

std::optional<std::string> take_waiting_crash_report() {
    const auto dir = local_data_dir();
    if (!dir) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::remove(*dir / kWaitingMark, ec)) return std::nullopt;
    const auto log = *dir / "startup-error.log";
    const auto text = read_file(log);
    if (!text) return std::nullopt;
    return tr("Tavorine ended with a crash the last time it ran.\n\n",
              "Tavorine berhenti mendadak saat terakhir dijalankan.\n\n") +
           *text + tr("\n\nLogged in:\n", "\n\nDicatat di:\n") + log.string();
}

void install_crash_hook() {
    std::set_terminate(on_terminate);
    install_signal_handler();
}

}  // namespace tav
