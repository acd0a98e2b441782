#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bcrypt_pbkdf.hpp"
#include "tools/blowfish.hpp"

namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Eric Young's published Blowfish vectors (key, plain, cipher).
TEST(Blowfish, PublishedVectorsEncryptAndDecrypt) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const auto& c : cases) {
        tav::Blowfish bf;
        bf.set_key(from_hex(c.key));
        auto plain = from_hex(c.plain);
        auto cipher = from_hex(c.cipher);
        std::uint32_t l = word(plain, 0), r = word(plain, 4);
        bf.encrypt(l, r);
        EXPECT_EQ(l, word(cipher, 0)) << c.key;
        EXPECT_EQ(r, word(cipher, 4)) << c.key;
        bf.decrypt(l, r);
        EXPECT_EQ(l, word(plain, 0)) << c.key;
        EXPECT_EQ(r, word(plain, 4)) << c.key;
    }
}

// The vectors published with OpenBSD's bcrypt_pbkdf.
TEST(BcryptPbkdf, PublishedVectors) {
    struct Case {
        std::string pass;
        std::string salt;
        unsigned rounds;
        const char* out;
    } cases[] = {
        {"password", "salt", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
        {"password", std::string(1, '\0'), 4, "c12b566235eee04c212598970a579a67"},
        {std::string(1, '\0'), "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
        {std::string("password\0", 9), std::string("salt\0", 5), 4,
         "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> salt(c.salt.begin(), c.salt.end());
        std::size_t len = std::string(c.out).size() / 2;
        auto key = tav::bcrypt_pbkdf(c.pass, salt, c.rounds, len);
        ASSERT_TRUE(key);
        EXPECT_EQ(to_hex(*key), c.out) << c.pass.size() << " " << c.rounds;
    }
}

TEST(BcryptPbkdf, LongerOutputKeepsItsPrefixStrided) {
    // Each output byte depends on its own block of the hash, so a longer key is not an
    // extension of a shorter one, but the same request always gives the same key.
    std::vector<std::uint8_t> salt{1, 2, 3, 4, 5, 6, 7, 8};
    auto a = tav::bcrypt_pbkdf("pw", salt, 2, 48);
    auto b = tav::bcrypt_pbkdf("pw", salt, 2, 48);
    auto c = tav::bcrypt_pbkdf("pw", salt, 2, 32);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->size(), 48u);
    EXPECT_NE(std::vector<std::uint8_t>(a->begin(), a->begin() + 32), *c);
}

TEST(BcryptPbkdf, RejectsArgumentsOutOfRange) {
    std::vector<std::uint8_t> salt{1};
    EXPECT_FALSE(tav::bcrypt_pbkdf("pw", salt, 0, 32));
    EXPECT_FALSE(tav::bcrypt_pbkdf("pw", salt, 1, 0));
    EXPECT_FALSE(tav::bcrypt_pbkdf("pw", salt, 1, 1025));
    EXPECT_FALSE(tav::bcrypt_pbkdf("pw", {}, 1, 32));
}

}  // namespace
