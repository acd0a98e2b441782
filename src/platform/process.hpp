#pragma once
// Child programs: always an argument vector handed to posix_spawn, never a shell, and every
// child is reaped.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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

struct RunOptions {
    // The longest the program may run; on expiry it is ended (SIGTERM, SIGKILL a second
    // later), reaped, and the call fails saying that it timed out. None: no limit.
    std::optional<std::chrono::milliseconds> time_limit{};
    // Bytes for the program's standard input, which is closed after them; none: /dev/null.
    // The way to hand a program a secret: never on its command line or in its environment.
    std::optional<std::string_view> input{};
};

// Runs argv[0] (looked up in PATH) with the remaining arguments, standard input /dev/null
// (or the given input), and collects both output streams until the program ends. Blocks the
// calling thread: call it from a worker thread. Fails when argv is empty, the program cannot
// be started or it runs past the time limit; a program that runs and fails is a success with
// its exit code.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, RunOptions options = {});

// How a child ended.
struct ChildExit {
    int exit_code = -1;  // the program's exit status; -1 when a signal ended it
    int signal = 0;      // the signal that ended it, 0 when it exited
};

// Where a child's standard output and error go.
enum class ChildOutput {
    Null,     // /dev/null
    Inherit,  // ours
    Collect,  // read into memory while it runs (take_output)
};

struct ChildOptions {
    bool input_pipe = false;  // standard input is a pipe we write to; else /dev/null
    ChildOutput output = ChildOutput::Null;
    bool own_session = false;  // a session of its own (setsid): not ended with our terminal
};

// A running program we started. A background thread of its own waits for it, reads its
// collected output, writes the bytes handed to write_input, carries out end() and reaps it, so
// no call here blocks (but wait). The program is reaped in every case, also when the handle
// goes away first; dropping the handle ends the program unless detach() was called.
// Writing to a program that closed its standard input never raises SIGPIPE in this process.
class ChildProcess {
  public:
    // Starts argv[0] (looked up in PATH; never through a shell) with the other arguments and
    // the environment of this process. Fails with the system's reason when it cannot be
    // started: a missing program, no permission to run it (EACCES, EPERM), a failed setsid.
    static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                      ChildOptions options = {});

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();  // end() unless detached; never blocks

    pid_t pid() const;

    // Queues bytes for the program's standard input; they are written as it reads them and
    // wiped from memory once written. Fails when there is no input pipe or it was closed.
    // Bytes the program no longer takes (it closed its input or ended) are dropped.
    Result<void> write_input(std::string_view bytes);
    // Closes the standard input once the queued bytes are written.
    void close_input();

    // True until the program has ended and been reaped (and its collected output read).
    bool running() const;
    // How it ended; none while it runs.
    std::optional<ChildExit> exit_status() const;
    // Waits at most `timeout` for the end; true when it has ended. For worker threads.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // Waits for the end. For worker threads.
    ChildExit wait() const;

    // Asks the program to end: SIGTERM now (to its whole session when it has one of its
    // own), SIGKILL when it still runs after `grace` (at once for a grace of 0). Returns at
    // once.
    void end(std::chrono::milliseconds grace = std::chrono::seconds(2));

    // The output collected so far, taken out of the handle (ChildOutput::Collect).
    ProcessOutput take_output();

    // Lets the program run on when the handle goes away; it is still reaped.
    void detach();

    struct State;

  private:
    explicit ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
    bool detached_ = false;
};

// Starts argv[0] (looked up in PATH) in a session of its own, standard input /dev/null and
// the standard output and error streams inherited, and does not wait for it: a background
// thread reaps it when it ends. Fails when it cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// The full path of `name` in a search path (directories separated by ':'; empty and relative
// entries, the current folder, are passed over); a name holding a '/' is taken as it is. None
// when no executable regular file of that name is found.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path);

// Hands a web address or a file path to the desktop's handler: "xdg-open" with the target as
// its one argument, not waited for. A failure to start it is ignored.
void open_url(std::string_view target);

}  // namespace tav
