#include "support/sshd_fixture.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace tav::test {

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Argv {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> v) : store(std::move(v)) {
        for (auto& s : store) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }
};

Argv make_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    std::set<std::string> overridden;
    for (const auto& e : extra) overridden.insert(e.substr(0, e.find('=')));
    for (char** e = environ; e && *e; ++e) {
        std::string s(*e);
        if (!overridden.count(s.substr(0, s.find('=')))) env.push_back(std::move(s));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return Argv(std::move(env));
}

// Every process whose parent chain leads to `root` (not `root` itself).
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            const std::string stat = slurp(fs::path("/proc") / e->d_name / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            children[ppid].push_back(pid);
        }
        closedir(d);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

fs::path make_temp_dir(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    return tmpl;
}

bool wait_for_banner(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            pollfd p{fd, POLLIN, 0};
            char buf[8] = {};
            if (::poll(&p, 1, 2000) > 0 && ::read(fd, buf, 4) == 4)
                ok = std::memcmp(buf, "SSH-", 4) == 0;
        }
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The test user with a known password: made (as root) when missing.
struct TestUser {
    std::string name;
    std::optional<std::string> password;
    std::string reason;
};

const TestUser& test_user() {
    static const TestUser user = [] {
        TestUser u;
        const char* kName = "tavtest";
        const std::string kPassword = "Tav-test-pw-7";
        const bool root = ::geteuid() == 0;
        // Test processes may run side by side: the user database may be locked for a moment.
        for (int i = 0; i < 20 && ::getpwnam(kName) == nullptr && root; ++i) {
            if (run_process({"useradd", "-m", "-s", "/bin/bash", kName}).exit_code == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (::getpwnam(kName) != nullptr && root) {
            ProcessResult r;
            for (int i = 0; i < 20; ++i) {
                r = run_process({"chpasswd"}, std::string(kName) + ":" + kPassword + "\n");
                if (r.exit_code == 0) {
                    u.name = kName;
                    u.password = kPassword;
                    return u;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            u.reason = "chpasswd failed: " + r.output;
        } else if (!root) {
            u.reason =
                "not running as root: cannot create the test user tavtest with a "
                "known password";
        } else {
            u.reason = "useradd could not create the test user tavtest";
        }
        if (::getpwnam(kName) != nullptr) {
            u.name = kName;
        } else if (const passwd* pw = ::getpwuid(::getuid())) {
            u.name = pw->pw_name;
        }
        return u;
    }();
    return user;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env) {
    ProcessResult result;
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
    Argv args(argv);
    Argv envp = make_env(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args.store[0].c_str(), &fa, nullptr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    ::close(in_pipe[1]);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buf, std::size_t(n));
    }
    ::close(out_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& log,
                         const std::vector<std::string>& env) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    Argv args(argv);
    Argv envp = make_env(env);
    const int rc = posix_spawnp(&pid_, args.store[0].c_str(), &fa, &attr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

void ChildProcess::signal_tree(int sig) const {
    if (pid_ <= 0) return;
    for (pid_t p : descendants(pid_)) ::kill(p, sig);
    ::kill(pid_, sig);
}

bool ChildProcess::running() const {
    if (pid_ <= 0) return false;
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    const auto below = descendants(pid_);
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    for (pid_t p : below) {
        ::kill(p, SIGCONT);
        ::kill(p, SIGKILL);
    }
    // Give it a moment to end by itself, then make sure.
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::vector<std::string> openssh_command(const SshdFixture& sshd,
                                         const std::filesystem::path& private_key,
                                         std::vector<std::string> options,
                                         std::vector<std::string> tail) {
    std::vector<std::string> argv{"ssh"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const char* a :
         {"-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
          "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i"})
        argv.emplace_back(a);
    argv.push_back(private_key.string());
    argv.emplace_back("-p");
    argv.push_back(std::to_string(sshd.port()));
    argv.push_back(sshd.user() + "@127.0.0.1");
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
}

std::uint16_t free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

KeyPair generate_key(const fs::path& private_key, const std::string& type,
                     const std::string& passphrase, bool pem, int rounds) {
    std::vector<std::string> argv{
        "ssh-keygen",        "-q", "-t", type, "-N", passphrase, "-C", "tavorine-test", "-f",
        private_key.string()};
    if (type == "rsa") {
        argv.push_back("-b");
        argv.push_back("2048");
    }
    if (pem) {
        argv.push_back("-m");
        argv.push_back("PEM");
    }
    if (rounds > 0) {
        argv.push_back("-a");
        argv.push_back(std::to_string(rounds));
    }
    std::error_code ec;
    fs::remove(private_key, ec);
    fs::remove(private_key.string() + ".pub", ec);
    run_process(argv);
    KeyPair k;
    k.private_key = private_key;
    k.public_key = private_key.string() + ".pub";
    k.public_line = slurp(k.public_key);
    while (!k.public_line.empty() && (k.public_line.back() == '\n' || k.public_line.back() == '\r'))
        k.public_line.pop_back();
    return k;
}

SshdFixture::SshdFixture(SshdOptions options) : options_(std::move(options)) {
    const TestUser& u = test_user();
    user_ = u.name;
    password_ = u.password;
    no_password_reason_ = u.reason;
    if (::access("/usr/sbin/sshd", X_OK) != 0) {
        error_ = "/usr/sbin/sshd is not installed";
        return;
    }
    dir_ = make_temp_dir("tav-sshd");
    if (dir_.empty()) {
        error_ = "cannot create a temporary folder";
        return;
    }
    // The login user reads authorized_keys through this folder.
    ::chmod(dir_.c_str(), 0755);
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        generate_key(dir_ / (std::string("ssh_host_") + type + "_key"), type);
    }
    {
        std::ofstream(dir_ / "authorized_keys", std::ios::app);
        ::chmod((dir_ / "authorized_keys").c_str(), 0644);
    }
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) ok_ = start_once();
}

bool SshdFixture::start_once() {
    port_ = free_local_port();
    std::ofstream conf(dir_ / "sshd_config", std::ios::trunc);
    conf << "Port " << port_ << "\n"
         << "ListenAddress 127.0.0.1\n";
    for (const char* type : {"ed25519", "ecdsa", "rsa"})
        conf << "HostKey " << (dir_ / (std::string("ssh_host_") + type + "_key")).string() << "\n";
    conf << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
         << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
         << "UsePAM no\n"
         << "PermitRootLogin yes\n"
         << "StrictModes no\n"
         << "PasswordAuthentication yes\n"
         << "KbdInteractiveAuthentication no\n"
         << "PubkeyAuthentication yes\n"
         << "UseDNS no\n"
         << "PrintMotd no\n"
         << "PrintLastLog no\n"
         << "AllowTcpForwarding yes\n"
         << "LogLevel VERBOSE\n";
    if (options_.sftp) conf << "Subsystem sftp /usr/lib/openssh/sftp-server\n";
    for (const auto& line : options_.extra_config) conf << line << "\n";
    conf.close();
    if (!sshd_.start({"/usr/sbin/sshd", "-D", "-f", (dir_ / "sshd_config").string(), "-E",
                      (dir_ / "sshd.log").string()},
                     dir_ / "sshd.out")) {
        error_ = "cannot start /usr/sbin/sshd";
        return false;
    }
    if (wait_for_banner(port_, std::chrono::seconds(10))) return true;
    error_ = "sshd did not start: " + log() + slurp(dir_ / "sshd.out");
    sshd_.stop();
    return false;
}

SshdFixture::~SshdFixture() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void SshdFixture::stop() {
    sshd_.stop();
}

std::optional<std::string> SshdFixture::password(std::string* why) const {
    if (!password_ && why) *why = no_password_reason_;
    return password_;
}

fs::path SshdFixture::host_public_key(const std::string& type) const {
    return dir_ / ("ssh_host_" + type + "_key.pub");
}

std::string SshdFixture::host_key_text(const std::string& type) const {
    std::istringstream in(slurp(host_public_key(type)));
    std::string t, b64;
    in >> t >> b64;
    return t + " " + b64;
}

KeyPair SshdFixture::make_client_key(const std::string& type, const std::string& passphrase,
                                     bool pem, bool authorize_it) {
    auto k = generate_key(dir_ / ("client_" + std::to_string(++key_counter_) + "_" + type), type,
                          passphrase, pem);
    // The test reads keys as itself; the server never needs the private half.
    if (authorize_it) authorize(k);
    return k;
}

void SshdFixture::authorize(const KeyPair& key) {
    std::ofstream out(dir_ / "authorized_keys", std::ios::app);
    out << key.public_line << "\n";
}

std::string SshdFixture::log() const {
    return slurp(dir_ / "sshd.log");
}

int SshdFixture::established_connections() const {
    // The kernel hands /proc/net/tcp out a page at a time and finds its place again for each
    // page by counting sockets, so a socket that another test opens or closes meanwhile can make
    // one reading skip or repeat a line. Two readings in a row that agree are taken as the answer.
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port_);
    const auto count_once = [&] {
        int count = 0;
        std::ifstream in("/proc/net/tcp");
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string slot, local, remote, state;
            ls >> slot >> local >> remote >> state;
            if (state == "01" && local.size() > 5 && local.substr(local.size() - 5) == want)
                ++count;
        }
        return count;
    };
    int last = count_once();
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int now = count_once();
        if (now == last) break;
        last = now;
    }
    return last;
}

void SshdFixture::signal_server(int sig) const {
    sshd_.signal_tree(sig);
}

void SshdFixture::kill_connections() const {
    for (pid_t p : descendants(sshd_.pid())) ::kill(p, SIGKILL);
}

SshAgent::SshAgent() {
    dir_ = make_temp_dir("tav-agent");
    if (dir_.empty()) {
        error_ = "cannot create a temporary folder";
        return;
    }
    socket_ = (dir_ / "agent.sock").string();
    if (!agent_.start({"ssh-agent", "-D", "-a", socket_}, dir_ / "agent.log")) {
        error_ = "cannot start ssh-agent";
        return;
    }
    for (int i = 0; i < 200 && !ok_; ++i) {
        struct stat st {};
        ok_ = ::stat(socket_.c_str(), &st) == 0;
        if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ok_) error_ = "ssh-agent did not create its socket: " + slurp(dir_ / "agent.log");
}

SshAgent::~SshAgent() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool SshAgent::add(const fs::path& private_key) {
    const auto r = run_process({"ssh-add", private_key.string()}, {}, {"SSH_AUTH_SOCK=" + socket_});
    if (r.exit_code != 0) error_ = r.output;
    return r.exit_code == 0;
}

void SshAgent::stop() {
    agent_.stop();
}

Session sshd_session(const SshdFixture& sshd, AuthMethod auth, const std::string& key_path) {
    Session s;
    s.id = "test";
    s.name = "test";
    s.host = "127.0.0.1";
    s.port = sshd.port();
    s.username = sshd.user();
    s.auth = auth;
    s.key_path = key_path;
    return s;
}

}  // namespace tav::test
