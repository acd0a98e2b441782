#include "ssh/auth.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"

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

struct KeyGuard {
    ssh_key key = nullptr;
    ~KeyGuard() {
        if (key != nullptr) ssh_key_free(key);
    }
};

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

asio::awaitable<std::expected<std::uint32_t, AgentQueryError>> agent_identity_count(
    std::string socket_path) {
    auto ex = co_await asio::this_coro::executor;
    asio::local::stream_protocol::socket sock(ex);
    // A path too long for a socket address cannot be reached (asio throws for it).
    asio::local::stream_protocol::endpoint endpoint;
    try {
        endpoint = asio::local::stream_protocol::endpoint(socket_path);
    } catch (const std::system_error& e) {
        co_return std::unexpected(AgentQueryError{true, e.code().message()});
    }
    auto [cec] = co_await sock.async_connect(endpoint, use_tuple);
    if (cec) co_return std::unexpected(AgentQueryError{true, cec.message()});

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
    if (body[0] != kAgentIdentitiesAnswer)
        co_return std::unexpected(AgentQueryError{
            false, trf("the agent answered with message {}", "agent menjawab dengan pesan {}",
                       static_cast<int>(body[0]))});
    if (body.size() < 5)
        co_return std::unexpected(
            AgentQueryError{false, tr("malformed answer", "jawaban tidak sah")});
    co_return be32(body.data() + 1);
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
            std::string text;
            Wipe wipe_text{text};
            if (auto read = read_key_file(path, text); !read)
                co_return fail(key_read_error(session, read.error()));
            if (!is_valid_utf8(text))
                co_return fail(key_read_error(
                    session, tr("the file is not UTF-8 text", "berkas bukan teks UTF-8")));
            KeyGuard key;
            const int irc =
                ssh_pki_import_privkey_base64(text.c_str(), password ? password->c_str() : nullptr,
                                              &no_prompt, nullptr, &key.key);
            if (irc != SSH_OK || key.key == nullptr) {
                co_return fail(key_read_error(
                    session, password
                                 ? tr("not a private key, or the passphrase is wrong",
                                      "bukan kunci privat, atau frasa sandinya salah")
                                 : tr("not a private key, or it is encrypted and no passphrase "
                                      "is stored",
                                      "bukan kunci privat, atau terenkripsi tanpa frasa sandi "
                                      "tersimpan")));
            }
            rc = co_await conn.retry(
                [&] { return ssh_userauth_publickey(s, user.c_str(), key.key); });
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
            rc = co_await conn.retry([&] { return ssh_userauth_agent(s, user.c_str()); });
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
