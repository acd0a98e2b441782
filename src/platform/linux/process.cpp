#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string.h>  // explicit_bzero
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/text.hpp"

extern char** environ;

namespace tav {

namespace {

using Clock = std::chrono::steady_clock;

// Called through syscall(): glibc 2.36's <sys/pidfd.h> lacks the C++ linkage block.
int open_pidfd(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfd_signal(int pidfd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::string errno_text(int err) {
    return std::strerror(err);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes a descriptor when it goes out of scope unless it was released.
class Fd {
  public:
    Fd() = default;
    ~Fd() { close_fd(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() { close_fd(fd_); }
    int* out() { return &fd_; }

  private:
    int fd_ = -1;
};

// A pipe; both ends close on exec (posix_spawn's dup2 clears that on the child's copy).
bool make_pipe(Fd& read_end, Fd& write_end) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    *read_end.out() = p[0];
    *write_end.out() = p[1];
    return true;
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Spawn attributes every child gets: default signal dispositions and an empty signal mask,
// whatever this process has blocked or ignored; optionally a new session.
class SpawnAttr {
  public:
    explicit SpawnAttr(bool new_session) {
        posix_spawnattr_init(&attr_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (new_session) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&fa_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &fa_; }

  private:
    posix_spawn_file_actions_t fa_;
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Bytes waiting for a child's standard input. They may be a secret: every copy is wiped
// before its memory is given back.
class InputBuffer {
  public:
    ~InputBuffer() { clear(); }
    bool empty() const { return pos_ == bytes_.size(); }
    std::string_view pending() const { return {bytes_.data() + pos_, bytes_.size() - pos_}; }
    void append(std::string_view more) {
        std::vector<char> grown;
        grown.reserve(bytes_.size() - pos_ + more.size());
        grown.insert(grown.end(), bytes_.begin() + std::ptrdiff_t(pos_), bytes_.end());
        grown.insert(grown.end(), more.begin(), more.end());
        clear();
        bytes_.swap(grown);
    }
    void consume(std::size_t n) {
        pos_ += n;
        if (empty()) clear();
    }
    void clear() {
        if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
        bytes_.clear();
        bytes_.shrink_to_fit();
        pos_ = 0;
    }

  private:
    std::vector<char> bytes_;
    std::size_t pos_ = 0;
};

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return trf("{} s", "{} detik", d.count() / 1000);
    return trf("{} ms", "{} milidetik", d.count());
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    bool own_session = false;
    int pidfd = -1;  // readable once the child has ended; -1 where the kernel has none
    int wake = -1;   // eventfd: the handle has news for the watcher thread
    // Owned by the watcher thread once it runs.
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable ended_cv;
    // Guarded by mutex.
    InputBuffer input;
    bool input_open = false;
    bool close_input = false;
    bool end_asked = false;
    Clock::time_point kill_at{};
    ProcessOutput collected;
    std::optional<ChildExit> exit;

    ~State() {
        close_fd(pidfd);
        close_fd(wake);
        close_fd(in_fd);
        close_fd(out_fd);
        close_fd(err_fd);
    }

    void poke() const {
        const uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    }

    void signal_child(int sig) const {
        // Only the watcher thread signals, and only before it has reaped the child, so the
        // pid (and the session's group) still belong to our child.
        if (own_session && ::kill(-pid, sig) == 0) return;
        if (pidfd >= 0 && pidfd_signal(pidfd, sig) == 0) return;
        ::kill(pid, sig);
    }

    // Reads what a stream has; false when it is closed.
    bool read_stream(int fd, std::string ProcessOutput::*sink) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(mutex);
                (collected.*sink).append(buf, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void write_pending() {
        std::lock_guard lock(mutex);
        while (in_fd >= 0 && !input.empty()) {
            const auto bytes = input.pending();
            const ssize_t n = ::write(in_fd, bytes.data(), bytes.size());
            if (n > 0) {
                input.consume(std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // The child closed its end: the rest can never arrive. SIGPIPE is blocked in this
            // thread; take the one the write raised so that it never reaches anyone.
            if (n < 0 && errno == EPIPE) {
                sigset_t pipe_set;
                sigemptyset(&pipe_set);
                sigaddset(&pipe_set, SIGPIPE);
                const timespec zero{};
                (void)sigtimedwait(&pipe_set, nullptr, &zero);
            }
            input.clear();
            close_fd(in_fd);
            input_open = false;
        }
        if (in_fd >= 0 && input.empty() && close_input) {
            close_fd(in_fd);
            input_open = false;
        }
    }

    // Waits for the child without blocking anyone else: the only waitpid for this pid.
    void watch() {
        bool term_sent = false, kill_sent = false;
        for (;;) {
            Clock::time_point kill_at_copy{};
            bool end_asked_copy = false;
            bool want_write = false;
            {
                std::lock_guard lock(mutex);
                end_asked_copy = end_asked;
                kill_at_copy = kill_at;
                want_write = in_fd >= 0 && (!input.empty() || close_input);
            }
            if (end_asked_copy && !term_sent) {
                // No grace at all: straight to SIGKILL.
                if (Clock::now() < kill_at_copy) signal_child(SIGTERM);
                term_sent = true;
            }
            if (end_asked_copy && !kill_sent && Clock::now() >= kill_at_copy) {
                signal_child(SIGKILL);
                kill_sent = true;
            }
            if (want_write) write_pending();

            int status = 0;
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            if (got == pid || (got < 0 && errno == ECHILD)) {
                ChildExit how;
                if (got == pid && WIFEXITED(status)) how.exit_code = WEXITSTATUS(status);
                if (got == pid && WIFSIGNALED(status)) how.signal = WTERMSIG(status);
                // What the child wrote before it ended is in the pipes already.
                if (out_fd >= 0) read_stream(out_fd, &ProcessOutput::out);
                if (err_fd >= 0) read_stream(err_fd, &ProcessOutput::err);
                close_fd(out_fd);
                close_fd(err_fd);
                std::lock_guard lock(mutex);
                input.clear();
                close_fd(in_fd);
                input_open = false;
                collected.exit_code = how.exit_code;
                collected.signal = how.signal;
                exit = how;
                ended_cv.notify_all();
                return;
            }

            std::array<pollfd, 5> fds{};
            std::size_t count = 0;
            fds[count++] = {wake, POLLIN, 0};
            if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
            const std::size_t first_stream = count;
            if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
            if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
            {
                std::lock_guard lock(mutex);
                if (in_fd >= 0 && !input.empty()) fds[count++] = {in_fd, POLLOUT, 0};
            }
            int timeout = pidfd >= 0 ? -1 : 50;
            if (end_asked_copy && !kill_sent) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      kill_at_copy - Clock::now())
                                      .count();
                const int left_ms = int(std::clamp<long long>(left + 1, 0, 60'000));
                timeout = timeout < 0 ? left_ms : std::min(timeout, left_ms);
            }
            if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
                // Nothing sensible is left to wait on: fall back to plain polling.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (fds[0].revents != 0) {
                uint64_t n = 0;
                (void)!::read(wake, &n, sizeof n);
            }
            for (std::size_t i = first_stream; i < count; ++i) {
                if (fds[i].revents == 0 || fds[i].events != POLLIN) continue;
                const bool is_out = fds[i].fd == out_fd;
                if (!read_stream(fds[i].fd, is_out ? &ProcessOutput::out : &ProcessOutput::err))
                    close_fd(is_out ? out_fd : err_fd);
            }
        }
    }
};

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         ChildOptions options) {
    if (argv.empty() || argv.front().empty()) return fail("no program to run");
    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    const bool collect = options.output == ChildOutput::Collect;
    if (options.input_pipe && !make_pipe(in_r, in_w)) return fail(errno_text(errno));
    if (collect && (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)))
        return fail(errno_text(errno));
    Fd wake;
    *wake.out() = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake.get() < 0) return fail(errno_text(errno));

    FileActions fa;
    if (options.input_pipe)
        posix_spawn_file_actions_adddup2(fa.get(), in_r.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (collect) {
        posix_spawn_file_actions_adddup2(fa.get(), out_w.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(fa.get(), err_w.get(), STDERR_FILENO);
    } else if (options.output == ChildOutput::Null) {
        posix_spawn_file_actions_addopen(fa.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(fa.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    SpawnAttr attr(options.own_session);
    auto args = c_argv(argv);
    pid_t pid = -1;
    // glibc reports a failed exec (and a failed setsid) as the result of posix_spawn.
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return fail(argv.front() + ": " + errno_text(rc));
    in_r.reset();
    out_w.reset();
    err_w.reset();

    auto state = std::make_shared<State>();
    state->pid = pid;
    state->own_session = options.own_session;
    state->pidfd = open_pidfd(pid);  // not reaped yet, so this is our child
    state->wake = wake.release();
    if (in_w.get() >= 0) set_nonblocking(in_w.get());
    if (out_r.get() >= 0) set_nonblocking(out_r.get());
    if (err_r.get() >= 0) set_nonblocking(err_r.get());
    state->in_fd = in_w.release();
    state->out_fd = out_r.release();
    state->err_fd = err_r.release();
    state->input_open = options.input_pipe;

    // The watcher runs with every signal blocked: the program's handlers run on its own
    // threads, and a SIGPIPE of a write to the child stays with the watcher.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool started = true;
    try {
        std::thread([state] { state->watch(); }).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail(
            argv.front() + ": " +
            tr("no thread to watch the program", "tidak ada thread untuk mengawasi program"));
    }
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : state_(std::move(other.state_)), detached_(other.detached_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (state_ && !detached_) end();
        state_ = std::move(other.state_);
        detached_ = other.detached_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (state_ && !detached_) end();
}

pid_t ChildProcess::pid() const {
    return state_ ? state_->pid : -1;
}

Result<void> ChildProcess::write_input(std::string_view bytes) {
    if (!state_) return fail("no program");
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->input_open || state_->close_input)
            return fail(tr("the program's input is closed", "masukan program sudah ditutup"));
        state_->input.append(bytes);
    }
    state_->poke();
    return {};
}

void ChildProcess::close_input() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->close_input = true;
    }
    state_->poke();
}

bool ChildProcess::running() const {
    return state_ && !exit_status();
}

std::optional<ChildExit> ChildProcess::exit_status() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return state_->exit;
}

bool ChildProcess::wait_for(std::chrono::milliseconds timeout) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->ended_cv.wait_for(lock, timeout, [&] { return state_->exit.has_value(); });
}

ChildExit ChildProcess::wait() const {
    if (!state_) return {};
    std::unique_lock lock(state_->mutex);
    state_->ended_cv.wait(lock, [&] { return state_->exit.has_value(); });
    return *state_->exit;
}

void ChildProcess::end(std::chrono::milliseconds grace) {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->exit) return;
        const auto at = Clock::now() + std::max(grace, std::chrono::milliseconds(0));
        // A later, shorter grace may hurry an earlier request; it never delays one.
        if (!state_->end_asked || at < state_->kill_at) state_->kill_at = at;
        state_->end_asked = true;
    }
    state_->poke();
}

ProcessOutput ChildProcess::take_output() {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    ProcessOutput out = std::move(state_->collected);
    state_->collected = {};
    state_->collected.exit_code = out.exit_code;
    state_->collected.signal = out.signal;
    return out;
}

void ChildProcess::detach() {
    detached_ = true;
}

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, RunOptions options) {
    ChildOptions child_options;
    child_options.output = ChildOutput::Collect;
    child_options.input_pipe = options.input.has_value();
    auto child = ChildProcess::start(argv, child_options);
    if (!child) return fail(std::move(child.error()));
    if (options.input) {
        (void)child->write_input(*options.input);
        child->close_input();
    }
    if (options.time_limit && !child->wait_for(*options.time_limit)) {
        child->end(std::chrono::seconds(1));
        child->wait();
        return fail(trf("{}: timed out after {}", "{}: waktu habis setelah {}", argv.front(),
                        duration_text(*options.time_limit)));
    }
    child->wait();
    return child->take_output();
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
    ChildOptions options;
    options.output = ChildOutput::Inherit;
    options.own_session = true;
    auto child = ChildProcess::start(argv, options);
    if (!child) return fail(std::move(child.error()));
    child->detach();  // its watcher reaps it when it ends
    return {};
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path) {
    auto runnable = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path p(name);
        return runnable(p) ? std::optional(p) : std::nullopt;
    }
    std::size_t pos = 0;
    while (pos <= search_path.size()) {
        auto end = search_path.find(':', pos);
        if (end == std::string_view::npos) end = search_path.size();
        std::string_view dir = search_path.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty() || dir.front() != '/') continue;  // never the current folder
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (runnable(p)) return p;
    }
    return std::nullopt;
}

void open_url(std::string_view target) {
    (void)spawn_detached({"xdg-open", std::string(target)});
}

}  // namespace tav
