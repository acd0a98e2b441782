#pragma once
// The last line of defence: an exception that nobody catches, on any thread, ends in
// std::terminate; the hook installed here describes it on standard error, writes the report
// to "startup-error.log" and shows it in the error box, then ends the program with exit code
// 101. Thread bodies and tasks that must not end the program catch their own failures with
// tav::guarded / tav::report_task_failure (platform/message_box.hpp).
//
// A fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), also one raised inside a library,
// writes its report with async-signal-safe calls only: the texts and paths are prepared when
// the hook is installed. No box can be shown then, so the report is marked as waiting and the
// next start shows it. The process then ends as the signal would have ended it (a handler
// installed before ours, such as AddressSanitizer's, runs first).

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tav {

// Installs both: the terminate hook and the fatal-signal handler. The report texts of the
// handler are prepared in both languages; the language in force when the signal comes picks.
void install_crash_hook();

// The place and message a failure is reported with: an InternalError's source location and
// text, another exception's type and what(), or "std::terminate" for a call without one.
std::pair<std::string, std::string> describe_failure(std::exception_ptr error);

// The report a fatal signal writes, in the current language: internal_error_text of the
// signal's name and its description ("SIGSEGV", "Segmentation fault").
std::string signal_report_text(int signal);

// When an earlier run left a report of a fatal signal that no start has shown yet: takes the
// mark away and gives the box text (a first line saying the last run ended so, the report,
// and where it is logged). The mark is "crash-report-waiting" beside "startup-error.log".
std::optional<std::string> take_waiting_crash_report();

}  // namespace tav
