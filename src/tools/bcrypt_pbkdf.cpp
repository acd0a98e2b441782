#include "tools/bcrypt_pbkdf.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/blowfish.hpp"

namespace tav {

namespace {

using Digest = std::array<std::uint8_t, SHA512_DIGEST_LENGTH>;
using Block = std::array<std::uint8_t, 32>;

Digest sha512(std::span<const std::uint8_t> data) {
    Digest d{};
    SHA512(data.data(), data.size(), d.data());
    return d;
}

// The core hash: Blowfish keyed by the hashed passphrase and salt in 64 rounds of the expensive
// key schedule, then "OxychromaticBlowfishSwatDynamite" encrypted 64 times. The output words are
// written little-endian.
Block bcrypt_hash(const Digest& pass, const Digest& salt) {
    static constexpr char magic[] = "OxychromaticBlowfishSwatDynamite";
    Blowfish bf;
    bf.expand(salt, pass);
    for (int i = 0; i < 64; ++i) {
        bf.expand({}, salt);
        bf.expand({}, pass);
    }
    std::uint32_t words[8];
    std::size_t pos = 0;
    std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(magic), 32);
    for (auto& w : words) w = Blowfish::stream_word(text, pos);
    for (int i = 0; i < 64; ++i)
        for (int b = 0; b < 8; b += 2) bf.encrypt(words[b], words[b + 1]);
    Block out{};
    for (int i = 0; i < 8; ++i) {
        out[4 * i + 0] = static_cast<std::uint8_t>(words[i]);
        out[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        out[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        out[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    }
    OPENSSL_cleanse(words, sizeof words);
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> bcrypt_pbkdf(std::string_view passphrase,
                                                      std::span<const std::uint8_t> salt,
                                                      unsigned rounds, std::size_t length) {
    if (rounds < 1 || length < 1 || length > 1024 || salt.empty() || salt.size() > (1u << 20))
        return std::nullopt;
    const std::size_t stride = (length + 31) / 32;
    std::size_t amount = (length + stride - 1) / stride;

    Digest pass =
        sha512({reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()});
    std::vector<std::uint8_t> count_salt(salt.begin(), salt.end());
    count_salt.resize(salt.size() + 4);
    std::vector<std::uint8_t> key(length);

    std::size_t left = length;
    for (std::uint32_t count = 1; left > 0; ++count) {
        count_salt[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
        count_salt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
        count_salt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
        count_salt[salt.size() + 3] = static_cast<std::uint8_t>(count);
        Block tmp = bcrypt_hash(pass, sha512(count_salt));
        Block out = tmp;
        for (unsigned r = 1; r < rounds; ++r) {
            tmp = bcrypt_hash(pass, sha512(tmp));
            for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= tmp[i];
        }
        // The output bytes are spread over the key with the stride, so that every block of
        // output depends on all rounds.
        amount = std::min(amount, left);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            std::size_t dest = i * stride + (count - 1);
            if (dest >= length) break;
            key[dest] = out[i];
        }
        left -= i;
        OPENSSL_cleanse(tmp.data(), tmp.size());
        OPENSSL_cleanse(out.data(), out.size());
    }
    OPENSSL_cleanse(pass.data(), pass.size());
    return key;
}

}  // namespace tav
