#include "ssh/auth.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "ssh/offload.hpp"

namespace tav {

namespace {

constexpr std::uint8_t kAgentRequestIdentities = 11;
constexpr std::uint8_t kAgentIdentitiesAnswer = 12;

// Refuses every passphrase prompt, so that libssh and OpenSSL never ask on a terminal.
int no_prompt(const char*, char*, std::size_t, int, int, void*) {
    return -1;
}

std::string target_text(const Session& s) {
    return fmt::format("{}:{}", s.host, s.port);
}

Error refused_error(const std::string& user, const Session& s) {
    return Error(trf("Authentication refused for {}@{}", "Autentikasi ditolak untuk {}@{}", user,
                     target_text(s)));
}

struct Wipe {
    std::string& s;
    ~Wipe() {
        if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    }
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Reads the whole file; the error is the system's text (a folder is "Is a directory").
std::expected<void, std::string> read_key_file(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::strerror(errno));
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = errno;
        OPENSSL_cleanse(buf, sizeof buf);
        ::close(fd);
        if (n < 0) return std::unexpected(std::strerror(err));
        return {};
    }
}

struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};

struct DecodedKey {
    std::unique_ptr<ssh_key_struct, KeyFree> key;
    std::string error;  // when there is no key
};

// Reads and decodes a private key file (blocking; runs off the runtime's workers).
DecodedKey decode_key_file(const std::string& path, const Secret* passphrase) {
    DecodedKey d;
    std::string text;
    Wipe wipe_text{text};
    if (auto read = read_key_file(path, text); !read) {
        d.error = read.error();
        return d;
    }
    if (!is_valid_utf8(text)) {
        d.error = tr("the file is not UTF-8 text", "berkas bukan teks UTF-8");
        return d;
    }
    ssh_key key = nullptr;
    const int irc = ssh_pki_import_privkey_base64(
        text.c_str(), passphrase ? passphrase->c_str() : nullptr, &no_prompt, nullptr, &key);
    d.key.reset(key);
    if (irc != SSH_OK || key == nullptr) {
        d.key.reset();
        d.error = passphrase ? tr("not a private key, or the passphrase is wrong",
                                  "bukan kunci privat, atau frasa sandinya salah")
                             : tr("not a private key, or it is encrypted and no passphrase "
                                  "is stored",
                                  "bukan kunci privat, atau terenkripsi tanpa frasa sandi "
                                  "tersimpan");
    }
    return d;
}

// Closes a descriptor at the end of its scope.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(OwnedFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    OwnedFd(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int get() const { return fd; }
};

// A connection to the agent's socket; the error is the system's text.
asio::awaitable<std::expected<asio::local::stream_protocol::socket, std::string>> open_agent_socket(
    std::string socket_path) {
    auto ex = co_await asio::this_coro::executor;
    asio::local::stream_protocol::socket sock(ex);
    // A path too long for a socket address cannot be reached (asio throws for it).
    asio::local::stream_protocol::endpoint endpoint;
    try {
        endpoint = asio::local::stream_protocol::endpoint(socket_path);
    } catch (const std::system_error& e) {
        co_return std::unexpected(e.code().message());
    }
    auto [ec] = co_await sock.async_connect(endpoint, use_tuple);
    Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    if (ec) co_return std::unexpected(ec.message());
    co_return std::move(sock);
}

// A blocking connection to the agent's socket (the connect itself waits on the runtime).
asio::awaitable<std::expected<OwnedFd, std::string>> connect_agent(std::string socket_path) {
    auto sock = co_await open_agent_socket(std::move(socket_path));
    if (!sock) co_return std::unexpected(sock.error());
    std::error_code rec;
    OwnedFd fd(sock->release(rec));
    if (rec) co_return std::unexpected(rec.message());
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    co_return std::move(fd);
}

}  // namespace

Error key_read_error(const Session& session, const std::string& key_error) {
    return Error(trf("Could not read the key {}: {}", "Gagal membaca kunci {}: {}",
                     session.key_path, key_error));
}

Error agent_unreachable_error(const std::string& agent_error) {
    return Error(
        trf("Cannot reach the SSH agent: {}", "Tidak bisa menghubungi SSH agent: {}", agent_error));
}

Error agent_no_key_list_error(const std::string& agent_error) {
    return Error(
        trf("The agent gave no key list: {}", "Agent tidak memberi daftar kunci: {}", agent_error));
}

std::expected<std::uint32_t, std::string> parse_agent_identities(
    std::span<const std::uint8_t> message) {
    if (message.empty()) return std::unexpected(tr("malformed answer", "jawaban tidak sah"));
    if (message[0] != kAgentIdentitiesAnswer)
        return std::unexpected(trf("the agent answered with message {}",
                                   "agent menjawab dengan pesan {}", static_cast<int>(message[0])));
    if (message.size() < 5) return std::unexpected(tr("malformed answer", "jawaban tidak sah"));
    const std::uint32_t count = be32(message.data() + 1);
    // Each identity is two strings, each at least its 4-byte length.
    if (count > (message.size() - 5) / 8)
        return std::unexpected(tr("malformed answer", "jawaban tidak sah"));
    return count;
}

asio::awaitable<std::expected<std::uint32_t, AgentQueryError>> agent_identity_count(
    std::string socket_path) {
    auto opened = co_await open_agent_socket(std::move(socket_path));
    if (!opened) co_return std::unexpected(AgentQueryError{true, opened.error()});
    auto& sock = *opened;

    const std::array<std::uint8_t, 5> request{0, 0, 0, 1, kAgentRequestIdentities};
    auto [wec, wn] = co_await asio::async_write(sock, asio::buffer(request), use_tuple);
    if (wec) co_return std::unexpected(AgentQueryError{false, wec.message()});
    std::array<std::uint8_t, 4> len_bytes{};
    auto [rec, rn] = co_await asio::async_read(sock, asio::buffer(len_bytes), use_tuple);
    if (rec) co_return std::unexpected(AgentQueryError{false, rec.message()});
    const std::uint32_t len = be32(len_bytes.data());
    if (len == 0 || len > 256 * 1024)
        co_return std::unexpected(
            AgentQueryError{false, tr("malformed answer", "jawaban tidak sah")});
    std::vector<std::uint8_t> body(len);
    auto [bec, bn] = co_await asio::async_read(sock, asio::buffer(body), use_tuple);
    if (bec) co_return std::unexpected(AgentQueryError{false, bec.message()});
    auto count = parse_agent_identities(body);
    if (!count) co_return std::unexpected(AgentQueryError{false, std::move(count.error())});
    co_return *count;
}

asio::awaitable<Result<void>> authenticate_session(SshConnection& conn, const Session& session,
                                                   const std::optional<Secret>& password) {
    const std::string user(trim_ws(session.username));
    ssh_session s = conn.raw();
    int rc = SSH_AUTH_ERROR;

    switch (session.auth) {
        case AuthMethod::Password: {
            if (!password) co_return fail(tr("No password entered", "Kata sandi belum diisi"));
            rc = co_await conn.retry(
                [&] { return ssh_userauth_password(s, user.c_str(), password->c_str()); });
            break;
        }
        case AuthMethod::Key: {
            const std::string path(trim_ws(session.key_path));
            if (path.empty())
                co_return fail(
                    tr("No private key file chosen", "Berkas kunci privat belum dipilih"));
            // Decoding an encrypted key takes its key derivation's time (seconds with many
            // rounds): it runs on a thread of its own, and an abort leaves it to finish there.
            // (Named before the wait: a temporary with captures inside a co_await expression
            // is destroyed twice by this compiler.)
            std::shared_ptr<const Secret> passphrase =
                password ? std::make_shared<const Secret>(password->clone()) : nullptr;
            std::function<DecodedKey()> decode = [path, passphrase] {
                return decode_key_file(path, passphrase.get());
            };
            auto decoded = co_await run_on_own_thread<DecodedKey>(std::move(decode));
            if (!decoded.key) co_return fail(key_read_error(session, decoded.error));
            ssh_key key = decoded.key.get();
            rc = co_await conn.retry([&] { return ssh_userauth_publickey(s, user.c_str(), key); });
            break;
        }
        case AuthMethod::Agent: {
            const char* sock = std::getenv("SSH_AUTH_SOCK");
            if (sock == nullptr || *sock == '\0')
                co_return fail(agent_unreachable_error(
                    tr("SSH_AUTH_SOCK is not set", "SSH_AUTH_SOCK tidak diatur")));
            auto count = co_await agent_identity_count(sock);
            if (!count) {
                co_return fail(count.error().unreachable
                                   ? agent_unreachable_error(count.error().text)
                                   : agent_no_key_list_error(count.error().text));
            }
            if (*count == 0)
                co_return fail(tr("The SSH agent is running but holds no keys",
                                  "SSH agent berjalan tapi tidak memuat kunci apa pun"));
            // The agent may take its time to sign (a confirmation, a touch, an unlock), and
            // libssh talks to it blocking: the calls run on a thread of their own, over our own
            // connection to the agent, which closing the tab shuts down to end the wait.
            auto agent = co_await connect_agent(sock);
            if (!agent) co_return fail(agent_unreachable_error(agent.error()));
            const int agent_fd = agent->get();
            const int libssh_fd = ::fcntl(agent_fd, F_DUPFD_CLOEXEC, 0);
            if (libssh_fd < 0) co_return fail(agent_unreachable_error(std::strerror(errno)));
            if (ssh_set_agent_socket(s, libssh_fd) != SSH_OK) {
                ::close(libssh_fd);
                co_return fail(agent_unreachable_error(conn.error_text()));
            }
            std::function<int()> offer = [s, user] { return ssh_userauth_agent(s, user.c_str()); };
            std::function<void()> cut = [agent_fd] { ::shutdown(agent_fd, SHUT_RDWR); };
            rc = co_await conn.retry_off_strand(std::move(offer), std::move(cut));
            break;
        }
    }

    if (rc == SSH_AUTH_SUCCESS) co_return Result<void>{};
    // A connection that ended while the answer was awaited counts as a refusal.
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL || conn.dead())
        co_return fail(refused_error(user, session));
    co_return fail(conn.error_text());
}

}  // namespace tav
