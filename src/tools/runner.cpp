#include "tools/runner.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/process.hpp"

namespace tav {

namespace {

// A program that could not be started: "<program>: <system's reason> (os error N)".
std::string start_failure(std::string_view program, const std::string& message) {
    const std::string prefix = std::string(program) + ": ";
    std::string_view reason = message;
    if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
    for (int code = 1; code < 256; ++code) {
        if (reason == std::generic_category().message(code)) {
            return fmt::format("{}{} (os error {})", prefix, reason, code);
        }
    }
    return prefix + std::string(reason);
}

}  // namespace

Result<std::string> run_hidden(std::string_view program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.time_limit = limit;
    auto done = run_process(argv, options);
    if (!done) return fail(start_failure(program, done.error().message()));
    std::string out = utf8_or_replacement(done->out);
    if (done->exit_code == 0 && done->signal == 0) return out;
    if (!trim_ws(out).empty()) return out;
    std::string err = utf8_or_replacement(done->err);
    std::string_view trimmed = trim_ws(err);
    if (!trimmed.empty()) return fail(std::string(trimmed));
    if (done->signal != 0) {
        return fail(
            trf("{}: ended by signal {}", "{}: diakhiri oleh sinyal {}", program, done->signal));
    }
    // The exit code's text is the same in both languages.
    return fail(fmt::format("{}: exit code: {}", program, done->exit_code));
}

}  // namespace tav
