#pragma once
// The error message box and the fatal reports that use it: a crash on any thread, or a window
// that cannot open, writes "startup-error.log" in the local data folder and shows the report.

#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tav {

// A modal error box without owner: caption "Tavorine", the text, the error icon and one OK
// button; returns when the user closes it. When no display can be opened the text goes to
// standard error instead, and so it does whenever the environment variable
// TAVORINE_NO_ERROR_BOX is set (to any value): tests set it so that nothing waits for a click.
void show_error_box(std::string_view text);

// What a fatal report wrote and what its box shows.
struct FatalReport {
    std::optional<std::filesystem::path> log_path;  // none without a local data folder
    std::string box_text;
};

// Writes the report text whole to "startup-error.log" in the local data folder (creating the
// folder; write errors are ignored) and builds the box text: the report followed by
// "\n\nLogged in:\n<path>" whenever the folder is known, also when writing failed.
FatalReport write_fatal_report(std::string_view text);

// write_fatal_report, then show_error_box with its text.
void report_fatal(std::string_view text);

// "Tavorine stopped because of an internal error.\n\n{where}:\n{message}" in the current
// language; without a message only the place follows the first line.
std::string internal_error_text(std::string_view where, std::string_view message);

// An internal error on a thread other than the UI thread, or in a task: the description
// goes to standard error, then report_fatal shows it. The caller's work then ends; the
// program goes on.
void report_internal_error(std::string_view where, std::string_view message);
// The same for an exception that escaped a thread body or a task.
void report_internal_error(std::string_view where, std::exception_ptr error);

// A failed invariant. It carries the place where it was raised, which the report shows.
class InternalError : public std::logic_error {
  public:
    explicit InternalError(const std::string& message,
                           std::source_location where = std::source_location::current())
        : std::logic_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

  private:
    std::source_location where_;
};

// "file:line:column" of a source location.
std::string location_text(const std::source_location& where);

// Runs a thread body; an exception that escapes it is reported as an internal error of
// `where` and the thread ends normally.
template <class F>
void guarded(std::string_view where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        report_internal_error(where, std::current_exception());
    }
}

// A completion handler for asio::co_spawn that reports the exception that ended a task
// (asio::detached would swallow it).
inline auto report_task_failure(std::string where) {
    return [where = std::move(where)](std::exception_ptr error, auto&&...) {
        if (error) report_internal_error(where, error);
    };
}

}  // namespace tav
