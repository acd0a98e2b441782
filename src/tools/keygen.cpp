#include "tools/keygen.hpp"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/unicode.hpp"
#include "tools/bcrypt_pbkdf.hpp"

namespace tav {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string crypto_error(const char* what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

void put_u32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_string(Bytes& out, std::span<const std::uint8_t> s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

void put_string(Bytes& out, std::string_view s) {
    put_string(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// An mpint: big-endian two's complement, a zero byte in front when the top bit is set.
void put_mpint(Bytes& out, const BIGNUM* bn) {
    Bytes mag(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, mag.data());
    if (!mag.empty() && (mag[0] & 0x80)) mag.insert(mag.begin(), 0);
    put_string(out, mag);
    OPENSSL_cleanse(mag.data(), mag.size());
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::expected<std::uint32_t, std::string> random_u32() {
    std::uint8_t b[4];
    if (RAND_bytes(b, 4) != 1) return std::unexpected(crypto_error("no random data"));
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

std::expected<PrivateKeyParts, std::string> make_ed25519() {
    std::array<std::uint8_t, 32> seed{};
    if (RAND_bytes(seed.data(), 32) != 1) return std::unexpected(crypto_error("no random data"));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) {
        OPENSSL_cleanse(seed.data(), seed.size());
        return std::unexpected(crypto_error("Ed25519 key generation failed"));
    }
    std::array<std::uint8_t, 32> pub{};
    std::size_t pub_len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pub_len) != 1 || pub_len != 32) {
        OPENSSL_cleanse(seed.data(), seed.size());
        return std::unexpected(crypto_error("Ed25519 public key unavailable"));
    }
    PrivateKeyParts parts;
    parts.algorithm = "ssh-ed25519";
    put_string(parts.public_blob, parts.algorithm);
    put_string(parts.public_blob, pub);
    // Private fields: the public key, then the 64 bytes of seed and public key.
    put_string(parts.private_fields, pub);
    put_u32(parts.private_fields, 64);
    parts.private_fields.insert(parts.private_fields.end(), seed.begin(), seed.end());
    parts.private_fields.insert(parts.private_fields.end(), pub.begin(), pub.end());
    OPENSSL_cleanse(seed.data(), seed.size());
    return parts;
}

std::expected<PrivateKeyParts, std::string> make_rsa4096() {
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 4096) != 1)
        return std::unexpected(crypto_error("RSA key generation failed"));
    Bn e(BN_new());
    if (!e || BN_set_word(e.get(), 65537) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1)
        return std::unexpected(crypto_error("RSA key generation failed"));
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1 || !raw)
        return std::unexpected(crypto_error("RSA key generation failed"));
    Pkey key(raw);
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,       OSSL_PKEY_PARAM_RSA_E,
                           OSSL_PKEY_PARAM_RSA_D,       OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                           OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
    Bn v[6];
    for (int i = 0; i < 6; ++i) {
        BIGNUM* b = nullptr;
        if (EVP_PKEY_get_bn_param(key.get(), names[i], &b) != 1 || !b)
            return std::unexpected(crypto_error("RSA key parameters unavailable"));
        v[i].reset(b);
    }
    const BIGNUM* n = v[0].get();
    const BIGNUM* ee = v[1].get();
    PrivateKeyParts parts;
    parts.algorithm = "ssh-rsa";
    put_string(parts.public_blob, parts.algorithm);
    put_mpint(parts.public_blob, ee);
    put_mpint(parts.public_blob, n);
    // Private fields: n, e, d, iqmp, p, q.
    for (const auto& b : v) put_mpint(parts.private_fields, b.get());
    return parts;
}

}  // namespace

std::string key_base64(std::span<const std::uint8_t> data, bool pad) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                            static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    if (!pad)
        while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string public_key_line(std::string_view algorithm, std::span<const std::uint8_t> blob,
                            std::string_view comment) {
    std::string line(algorithm);
    line += ' ';
    line += key_base64(blob);
    if (!comment.empty()) {
        line += ' ';
        line += comment;
    }
    return line;
}

std::string public_key_fingerprint(std::span<const std::uint8_t> blob) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> d{};
    SHA256(blob.data(), blob.size(), d.data());
    return "SHA256:" + key_base64(d, false);
}

std::expected<std::string, std::string> encode_openssh_private_key(const PrivateKeyParts& key,
                                                                   std::uint32_t check,
                                                                   const KeyEncryption& enc) {
    const bool encrypted = !enc.passphrase.empty();
    const std::size_t block = encrypted ? 16 : 8;

    Bytes priv;
    put_u32(priv, check);
    put_u32(priv, check);
    put_string(priv, key.algorithm);
    priv.insert(priv.end(), key.private_fields.begin(), key.private_fields.end());
    put_string(priv, key.comment);
    for (std::uint8_t pad = 1; priv.size() % block != 0; ++pad) priv.push_back(pad);

    Bytes out;
    static constexpr char magic[] = "openssh-key-v1";
    out.insert(out.end(), magic, magic + sizeof magic);  // with its zero byte
    put_string(out, encrypted ? "aes256-ctr" : "none");
    put_string(out, encrypted ? "bcrypt" : "none");
    if (encrypted) {
        Bytes opts;
        put_string(opts, enc.salt);
        put_u32(opts, enc.rounds);
        put_string(out, opts);
        auto derived = bcrypt_pbkdf(enc.passphrase, enc.salt, enc.rounds, 48);
        if (!derived) {
            OPENSSL_cleanse(priv.data(), priv.size());
            return std::unexpected(std::string("key derivation failed"));
        }
        std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
        Bytes sealed(priv.size() + 16);
        int len = 0;
        int fin = 0;
        bool ok = ctx &&
                  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, derived->data(),
                                     derived->data() + 32) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), sealed.data(), &len, priv.data(),
                                    static_cast<int>(priv.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), sealed.data() + len, &fin) == 1;
        OPENSSL_cleanse(derived->data(), derived->size());
        OPENSSL_cleanse(priv.data(), priv.size());
        if (!ok) return std::unexpected(crypto_error("encryption failed"));
        sealed.resize(static_cast<std::size_t>(len + fin));
        priv = std::move(sealed);
    } else {
        put_u32(out, 0);
    }
    put_u32(out, 1);
    put_string(out, key.public_blob);
    put_string(out, priv);
    OPENSSL_cleanse(priv.data(), priv.size());

    std::string b64 = key_base64(out);
    OPENSSL_cleanse(out.data(), out.size());
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 70) {
        text.append(b64, i, 70);
        text += '\n';
    }
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    OPENSSL_cleanse(b64.data(), b64.size());
    return text;
}

std::expected<GeneratedKey, std::string> generate_ssh_key(KeyType type, std::string_view comment,
                                                          std::string_view passphrase) {
    auto check = random_u32();
    if (!check) return std::unexpected(check.error());
    auto parts = type == KeyType::Ed25519 ? make_ed25519() : make_rsa4096();
    if (!parts) return std::unexpected(parts.error());
    parts->comment = std::string(trim_ws(comment));

    GeneratedKey result;
    result.key_type = type;
    result.public_key = public_key_line(parts->algorithm, parts->public_blob, parts->comment);
    result.fingerprint = public_key_fingerprint(parts->public_blob);

    KeyEncryption enc;
    if (!passphrase.empty()) {
        check = random_u32();
        if (!check) return std::unexpected(check.error());
        enc.passphrase = std::string(passphrase);
        enc.salt.resize(16);
        enc.rounds = 16;
        if (RAND_bytes(enc.salt.data(), 16) != 1)
            return std::unexpected(crypto_error("no random data"));
    }
    auto text = encode_openssh_private_key(*parts, *check, enc);
    OPENSSL_cleanse(parts->private_fields.data(), parts->private_fields.size());
    OPENSSL_cleanse(enc.passphrase.data(), enc.passphrase.size());
    if (!text) return std::unexpected(text.error());
    result.private_key = std::move(*text);
    return result;
}

std::filesystem::path public_key_path(const std::filesystem::path& private_key) {
    return std::filesystem::path(private_key.native() + ".pub");
}

namespace {

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view text, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto fail = [&] {
        std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected(why);
    };
    // A file that was already there keeps its own mode, so a private key narrows it before any
    // of the key reaches it.
    if (mode == 0600 && ::fchmod(fd, 0600) != 0) return fail();
    if (::ftruncate(fd, 0) != 0) return fail();
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace

std::expected<void, std::string> save_key_pair(const std::filesystem::path& private_key,
                                               const GeneratedKey& key) {
    if (auto r = write_file(private_key, key.private_key, 0600); !r) return r;
    return write_file(public_key_path(private_key), key.public_key + "\n", 0644);
}

}  // namespace tav
