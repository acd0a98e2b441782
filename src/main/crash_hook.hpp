#pragma once
// The last line of defence: an exception that nobody catches, on any thread, ends in
// std::terminate; the hook installed here describes it on standard error, writes the report
// to "startup-error.log" and shows it in the error box, then ends the program with exit code
// 101. Thread bodies and tasks that must not end the program catch their own failures with
// tav::guarded / tav::report_task_failure (platform/message_box.hpp).

#include <exception>
#include <string>
#include <utility>

namespace tav {

void install_crash_hook();

// The place and message a failure is reported with: an InternalError's source location and
// text, another exception's type and what(), or "std::terminate" for a call without one.
std::pair<std::string, std::string> describe_failure(std::exception_ptr error);

}  // namespace tav
