#pragma once
// Runs a program hidden from the user and turns its outcome into its output or one error text.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/unicode.hpp"  // utf8_or_replacement, for the tables

namespace tav {

// The longest a program started by run_hidden may run before it is ended.
inline constexpr std::chrono::milliseconds kRunHiddenLimit = std::chrono::seconds(60);

// Runs `program` (looked up in PATH, or a path) with `args` as its argument vector, standard
// input /dev/null, and collects both output streams. Blocks: call it from a worker thread.
// Success: the whole standard output (untrimmed) when the program exits with 0 or writes
// anything but white space to it. Failure: the trimmed standard error when there is any, else
// "<program>: exit code: N" (or "ended by signal N"); a program that cannot be started gives
// "<program>: <system's reason> (os error N)"; one still running after `limit` is killed,
// reaped and gives "<program>: timed out after …".
Result<std::string> run_hidden(std::string_view program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = kRunHiddenLimit);

}  // namespace tav
