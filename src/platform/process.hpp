#pragma once
// Child programs: always an argument vector handed to posix_spawn, never a shell, and every
// child is reaped.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tav {

struct ProcessOutput {
    int exit_code = -1;  // the program's exit status; -1 when a signal ended it
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string out;     // everything it wrote to standard output
    std::string err;     // everything it wrote to standard error
};

// Runs argv[0] (looked up in PATH) with the remaining arguments, standard input /dev/null,
// and collects both output streams until the program ends. Blocks the calling thread: call it
// from a worker thread. Fails when argv is empty or the program cannot be started; a program
// that runs and fails is a success with its exit code.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv);

// Starts argv[0] (looked up in PATH) in a session of its own, standard input /dev/null and
// the standard output and error streams inherited, and does not wait for it: a background
// thread reaps it when it ends. Fails when it cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// Hands a web address or a file path to the desktop's handler: "xdg-open" with the target as
// its one argument, not waited for. A failure to start it is ignored.
void open_url(std::string_view target);

}  // namespace tav
