#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace tav {

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int* out() { return &fd_; }

  private:
    int fd_ = -1;
};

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

int wait_for(pid_t pid, int& status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return fail("no program to run");
    Fd out_r, out_w, err_r, err_w;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(errno_text(errno));
    *out_r.out() = p[0];
    *out_w.out() = p[1];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(errno_text(errno));
    *err_r.out() = p[0];
    *err_w.out() = p[1];

    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(fa.get(), out_w.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(fa.get(), err_w.get(), STDERR_FILENO);
    SpawnAttr attr(false);
    auto args = c_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return fail(argv.front() + ": " + errno_text(rc));
    out_w.reset();
    err_w.reset();

    // Drain both streams together so that a child filling one pipe never blocks.
    ProcessOutput result;
    std::array<pollfd, 2> fds{{{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    char buf[65536];
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, std::size_t(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_streams;
            }
        }
    }
    int status = 0;
    if (int e = wait_for(pid, status); e != 0) return fail(errno_text(e));
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return fail("no program to run");
    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    SpawnAttr attr(true);
    auto args = c_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return fail(argv.front() + ": " + errno_text(rc));
    // The reaper waits for this one child only, so no other waiter loses its status.
    try {
        std::thread([pid] {
            int status = 0;
            wait_for(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child becomes a zombie until we exit, which is harmless.
    }
    return {};
}

void open_url(std::string_view target) {
    (void)spawn_detached({"xdg-open", std::string(target)});
}

}  // namespace tav
