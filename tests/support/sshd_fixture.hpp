#pragma once
// A real OpenSSH sshd on a free 127.0.0.1 port for tests: its own temporary folder with host
// keys (ed25519, ecdsa, rsa), configuration, authorized_keys and log. Also client key pairs
// made with ssh-keygen and a real ssh-agent. Processes are started from argument vectors
// (posix_spawn, never a shell) and stopped with everything they started.
//
//     tav::test::SshdFixture sshd;
//     if (!sshd.ok()) GTEST_SKIP() << sshd.error();
//     auto key = sshd.make_client_key("ed25519");   // authorised for sshd.user()
//     ... connect to 127.0.0.1:sshd.port() as sshd.user() ...

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/session.hpp"

namespace tav::test {

struct ProcessResult {
    int exit_code = -1;  // -1: could not start or ended by a signal
    std::string output;  // standard output and standard error together
};

// Runs a program and waits for it. `input` goes to its standard input; `env` entries
// ("NAME=value") are added to the environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::vector<std::string>& env = {});

// A background process with its output in a log file.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv, const std::filesystem::path& log,
               const std::vector<std::string>& env = {});
    // Sends the signal to the process and to every process below it.
    void signal_tree(int sig) const;
    // Ends the process and everything it started, and reaps it.
    void stop();
    bool running() const;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_local_port();

struct KeyPair {
    std::filesystem::path private_key;
    std::filesystem::path public_key;
    std::string public_line;  // "type base64 comment"
};

// ssh-keygen: type "ed25519", "ecdsa" or "rsa"; an empty passphrase leaves the key
// unencrypted; `pem` writes the PEM form instead of the OpenSSH form; `rounds` above 0 sets the
// key derivation's rounds of an encrypted OpenSSH key (ssh-keygen -a).
KeyPair generate_key(const std::filesystem::path& private_key, const std::string& type,
                     const std::string& passphrase = {}, bool pem = false, int rounds = 0);

struct SshdOptions {
    bool sftp = true;                       // the "sftp" subsystem
    std::vector<std::string> extra_config;  // further sshd_config lines
};

class SshdFixture {
  public:
    explicit SshdFixture(SshdOptions options = {});
    ~SshdFixture();
    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;

    // False (with the reason in error()) when sshd could not be started here.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::uint16_t port() const { return port_; }
    // The login to use: the test user "tavtest" when it exists, else the current user.
    const std::string& user() const { return user_; }
    // The test user's known password; none (with the reason) when there is no such user.
    std::optional<std::string> password(std::string* why = nullptr) const;
    const std::filesystem::path& dir() const { return dir_; }
    // The server's public host key file for "ed25519", "ecdsa" or "rsa".
    std::filesystem::path host_public_key(const std::string& type) const;
    // "type base64" of that key.
    std::string host_key_text(const std::string& type) const;

    // A new client key pair in the fixture's folder, authorised for user() unless asked not.
    KeyPair make_client_key(const std::string& type, const std::string& passphrase = {},
                            bool pem = false, bool authorize = true);
    void authorize(const KeyPair& key);

    std::string log() const;
    // Established TCP connections to the server's port (server side).
    int established_connections() const;
    // Signals the listener and every process it started (the connections).
    void signal_server(int sig) const;
    // Ends every connection process, leaving the listener running.
    void kill_connections() const;
    void stop();

  private:
    bool start_once();

    SshdOptions options_;
    bool ok_ = false;
    std::string error_;
    std::filesystem::path dir_;
    std::uint16_t port_ = 0;
    std::string user_;
    std::optional<std::string> password_;
    std::string no_password_reason_;
    int key_counter_ = 0;
    ChildProcess sshd_;
};

// A session for the fixture's server: id and name "test", 127.0.0.1 at its port as its user.
Session sshd_session(const SshdFixture& sshd, AuthMethod auth, const std::string& key_path = {});

// OpenSSH's own client for the fixture's server: "ssh", the given options, then the login with
// the key, no configuration file, no host-key check and quiet; `tail` follows the login.
std::vector<std::string> openssh_command(const SshdFixture& sshd,
                                         const std::filesystem::path& private_key,
                                         std::vector<std::string> options,
                                         std::vector<std::string> tail = {});

// A real ssh-agent on a socket in its own folder.
class SshAgent {
  public:
    SshAgent();
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& socket() const { return socket_; }
    // ssh-add of an unencrypted key; false with the tool's output in error().
    bool add(const std::filesystem::path& private_key);
    void stop();

  private:
    bool ok_ = false;
    std::string error_;
    std::filesystem::path dir_;
    std::string socket_;
    ChildProcess agent_;
};

}  // namespace tav::test
