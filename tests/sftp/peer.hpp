#pragma once
// Test peers of the SFTP client: OpenSSH's sftp-server as a child on two pipes, a loop that the
// test thread drives itself (so every coroutine and destructor runs on that one thread), and
// small whole-file helpers built on the client.

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "sftp/client.hpp"

namespace tav::test {

// /usr/lib/openssh/sftp-server with its standard input and output on pipes. When the tests run
// as root it runs as "nobody", so that file permissions mean something.
class LocalSftpServer {
  public:
    explicit LocalSftpServer(std::vector<std::string> args = {});
    ~LocalSftpServer();
    LocalSftpServer(const LocalSftpServer&) = delete;
    LocalSftpServer& operator=(const LocalSftpServer&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The stream to the server (once).
    std::unique_ptr<ByteStream> stream(asio::any_io_executor ex);
    void kill_now();
    // The uid the server runs as.
    static uid_t server_uid();

  private:
    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
};

// Gives the folder to the server's user (when the tests run as root).
void hand_to_server(const std::filesystem::path& p);

// An io_context run by the test thread while it waits for one task.
class Loop {
  public:
    template <class T>
    T run(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::optional<T> out;
        std::exception_ptr ex;
        bool done = false;
        asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
            ex = e;
            if (!e) out.emplace(std::move(v));
            done = true;
        });
        drive(done, limit);
        if (ex) std::rethrow_exception(ex);
        return std::move(*out);
    }
    void run(asio::awaitable<void> task, std::chrono::seconds limit = std::chrono::seconds(60));
    // Runs ready handlers for a moment (lets detached tasks finish).
    void settle(std::chrono::milliseconds d = std::chrono::milliseconds(50));

    asio::io_context io;

  private:
    void drive(const bool& done, std::chrono::seconds limit);
};

std::string pattern_bytes(std::size_t n, unsigned seed = 1);

// Whole-file helpers on the pipelined reader and writer.
asio::awaitable<Result<void>> put_file(std::shared_ptr<SftpClient> client, std::string path,
                                       std::string bytes);
asio::awaitable<Result<std::string>> get_file(std::shared_ptr<SftpClient> client, std::string path);

// A file of `mib` blocks of pattern_bytes(1 MiB).
void write_pattern_file(const std::string& path, int mib);

// Reads the file until its first piece has come, then calls `kill` (which ends the server;
// false when it could not) while the reader's window is in flight, and reads on. The outcomes
// of the read that failed and of a stat after it; none when the read could not start or
// `kill` failed.
asio::awaitable<std::vector<Result<void>>> read_until_killed(std::shared_ptr<SftpClient> c,
                                                             std::string path,
                                                             std::function<bool()> kill);

}  // namespace tav::test

#include <future>
#include <mutex>

#include "ssh/session_task.hpp"
#include "support/run_on.hpp"
#include "support/sshd_fixture.hpp"

namespace tav::test {

// The sftp-server processes started for connections to the fixture's sshd.
std::vector<pid_t> sftp_server_pids(const SshdFixture& sshd);

// A launcher for the session task that starts our client on the Files channel and hands it out
// (the request receiver stays with the task).
struct CapturedClient {
    std::mutex mutex;
    std::shared_ptr<SftpClient> client;
    std::optional<Error> error;
    bool done = false;
    std::shared_ptr<SftpClient> get() {
        std::lock_guard lock(mutex);
        return client;
    }
};
SftpLauncher capturing_launcher(std::shared_ptr<CapturedClient> out);

// Drops the client on its strand.
void drop_on_strand(std::shared_ptr<SftpClient>& client);

}  // namespace tav::test
