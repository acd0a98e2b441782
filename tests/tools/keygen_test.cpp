#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_mode.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tools/keygen.hpp"

namespace {

using tav::GeneratedKey;
using tav::KeyType;
namespace fs = std::filesystem;

std::string trim_nl(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

GeneratedKey make(KeyType type, const std::string& comment, const std::string& pass) {
    auto key = tav::generate_ssh_key(type, comment, pass);
    EXPECT_TRUE(key) << (key ? "" : key.error());
    return key ? *key : GeneratedKey{};
}

// The bytes under the armour of a private key text.
std::vector<std::uint8_t> armoured_bytes(const std::string& text) {
    std::string b64;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.starts_with("-----")) continue;
        b64 += line;
    }
    std::vector<std::uint8_t> out(b64.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    out.resize(static_cast<std::size_t>(n));
    while (b64.ends_with("=")) {
        b64.pop_back();
        out.pop_back();
    }
    return out;
}

struct Reader {
    const std::vector<std::uint8_t>& b;
    std::size_t pos = 0;
    std::uint32_t u32() {
        std::uint32_t v = (std::uint32_t{b.at(pos)} << 24) | (std::uint32_t{b.at(pos + 1)} << 16) |
                          (std::uint32_t{b.at(pos + 2)} << 8) | b.at(pos + 3);
        pos += 4;
        return v;
    }
    std::string str() {
        auto n = u32();
        std::string s(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
        pos += n;
        return s;
    }
};

struct Variant {
    KeyType type;
    std::string passphrase;
    const char* name;
};

class KeyVariants : public ::testing::TestWithParam<Variant> {};

// OpenSSH reads every kind of key written here, with the passphrase given, and derives from
// it our public key line; it rejects a wrong passphrase; its fingerprint is ours.
TEST_P(KeyVariants, SshKeygenReadsTheKeyAndAgreesOnPublicLineAndFingerprint) {
    const auto& v = GetParam();
    tav::test::TempDir dir;
    auto key = make(v.type, "  alice@example  ", v.passphrase);
    auto path = dir / "id_test";
    ASSERT_TRUE(tav::save_key_pair(path, key));

    auto read =
        tav::test::run_process({"ssh-keygen", "-y", "-f", path.string(), "-P", v.passphrase});
    ASSERT_EQ(read.exit_code, 0) << read.output;
    EXPECT_EQ(trim_nl(read.output), key.public_key);
    EXPECT_TRUE(key.public_key.ends_with(" alice@example")) << key.public_key;
    EXPECT_TRUE(key.public_key.starts_with(v.type == KeyType::Ed25519 ? "ssh-ed25519 AAAA"
                                                                      : "ssh-rsa AAAA"));

    if (!v.passphrase.empty()) {
        auto wrong = tav::test::run_process(
            {"ssh-keygen", "-y", "-f", path.string(), "-P", v.passphrase + "x"});
        EXPECT_NE(wrong.exit_code, 0) << wrong.output;
        auto none = tav::test::run_process({"ssh-keygen", "-y", "-f", path.string(), "-P", ""});
        EXPECT_NE(none.exit_code, 0) << none.output;
    }

    for (const auto& file : {path, tav::public_key_path(path)}) {
        auto fp = tav::test::run_process(
            {"ssh-keygen", "-l", "-E", "sha256", "-f", file.string(), "-P", v.passphrase});
        ASSERT_EQ(fp.exit_code, 0) << fp.output;
        EXPECT_NE(fp.output.find(" " + key.fingerprint + " "), std::string::npos)
            << fp.output << " vs " << key.fingerprint;
        EXPECT_NE(fp.output.find(v.type == KeyType::Ed25519 ? "256 " : "4096 "), std::string::npos)
            << fp.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, KeyVariants,
    ::testing::Values(Variant{KeyType::Ed25519, "", "Ed25519Plain"},
                      Variant{KeyType::Ed25519, "correct horse", "Ed25519Encrypted"},
                      Variant{KeyType::Ed25519, " ", "Ed25519OneSpace"},
                      Variant{KeyType::Rsa4096, "", "RsaPlain"},
                      Variant{KeyType::Rsa4096, "s3cret pass", "RsaEncrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyText, ArmourLinesAndHeaderFields) {
    struct Case {
        std::string passphrase;
        const char* cipher;
        const char* kdf;
    } cases[] = {{"", "none", "none"}, {"pw", "aes256-ctr", "bcrypt"}};
    for (const auto& c : cases) {
        auto key = make(KeyType::Ed25519, "c", c.passphrase);
        const auto& t = key.private_key;
        ASSERT_TRUE(t.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
        ASSERT_TRUE(t.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n"));
        EXPECT_EQ(t.find('\r'), std::string::npos);
        // Base64 lines are 70 long, the last may be shorter.
        std::vector<std::string> lines;
        for (std::size_t pos = 0; pos < t.size();) {
            auto end = t.find('\n', pos);
            lines.push_back(t.substr(pos, end - pos));
            pos = end + 1;
        }
        ASSERT_GE(lines.size(), 3u);
        for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 70u);
        EXPECT_LE(lines[lines.size() - 2].size(), 70u);

        auto bytes = armoured_bytes(t);
        Reader r{bytes};
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 15),
                  std::string("openssh-key-v1\0", 15));
        r.pos = 15;
        EXPECT_EQ(r.str(), c.cipher);
        EXPECT_EQ(r.str(), c.kdf);
        std::string opts = r.str();
        if (c.passphrase.empty()) {
            EXPECT_TRUE(opts.empty());
        } else {
            std::vector<std::uint8_t> ob(opts.begin(), opts.end());
            Reader o{ob};
            EXPECT_EQ(o.str().size(), 16u);  // salt
            EXPECT_EQ(o.u32(), 16u);         // rounds
        }
        EXPECT_EQ(r.u32(), 1u);
        r.str();  // public key
        EXPECT_EQ(r.str().size() % (c.passphrase.empty() ? 8 : 16), 0u);
        EXPECT_EQ(r.pos, bytes.size());
    }
}

TEST(KeyText, CommentIsTrimmedAndAnEmptyOneLeavesNoTrailingSpace) {
    struct Case {
        std::string comment;
        std::string shown;
    } cases[] = {{"  me@box \t", "me@box"}, {"   ", ""}, {"", ""}, {"\u3000x y\u00a0", "x y"}};
    for (const auto& c : cases) {
        auto key = make(KeyType::Ed25519, c.comment, "");
        auto parts = key.public_key;
        if (c.shown.empty()) {
            EXPECT_EQ(std::count(parts.begin(), parts.end(), ' '), 1) << parts;
            EXPECT_NE(parts.back(), ' ');
        } else {
            EXPECT_TRUE(parts.ends_with(" " + c.shown)) << parts;
        }
        // Inside the unencrypted private section: checks, type, public, private, comment.
        auto bytes = armoured_bytes(key.private_key);
        Reader r{bytes};
        r.pos = 15;
        r.str();
        r.str();
        r.str();
        r.u32();
        r.str();
        std::string section = r.str();
        std::vector<std::uint8_t> sb(section.begin(), section.end());
        Reader s{sb};
        auto c1 = s.u32();
        EXPECT_EQ(s.u32(), c1);
        EXPECT_EQ(s.str(), "ssh-ed25519");
        EXPECT_EQ(s.str().size(), 32u);
        EXPECT_EQ(s.str().size(), 64u);
        EXPECT_EQ(s.str(), c.shown);
        for (std::uint8_t pad = 1; s.pos < sb.size(); ++pad) EXPECT_EQ(sb[s.pos++], pad);
    }
}

TEST(KeyText, FingerprintIsSha256WithoutPadding) {
    auto key = make(KeyType::Ed25519, "", "");
    ASSERT_TRUE(key.fingerprint.starts_with("SHA256:"));
    EXPECT_EQ(key.fingerprint.size(), 7u + 43u);
    EXPECT_EQ(key.fingerprint.find('='), std::string::npos);
}

TEST(SaveKeyPair, PrivateFileIsOwnerOnlyAndPublicFileSitsBesideIt) {
    tav::test::TempDir dir;
    auto key = make(KeyType::Ed25519, "x", "");
    ::umask(022);
    for (const char* name : {"work", "key.txt"}) {
        auto path = dir / name;
        ASSERT_TRUE(tav::save_key_pair(path, key));
        EXPECT_EQ(tav::test::file_mode(path), 0600u);
        EXPECT_EQ(tav::test::read_text(path), key.private_key);
        auto pub = dir / (std::string(name) + ".pub");
        EXPECT_EQ(tav::public_key_path(path), pub);
        EXPECT_EQ(tav::test::read_text(pub), key.public_key + "\n");
    }
}

TEST(SaveKeyPair, ReplacingAWideFileNarrowsItAndReplacesAllOfIt) {
    tav::test::TempDir dir;
    auto path = dir / "id_ed25519";
    tav::test::write_text(path, std::string(5000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    auto key = make(KeyType::Ed25519, "x", "");
    ASSERT_TRUE(tav::save_key_pair(path, key));
    EXPECT_EQ(tav::test::file_mode(path), 0600u);
    EXPECT_EQ(tav::test::read_text(path), key.private_key);
}

TEST(SaveKeyPair, FailuresGiveTheSystemText) {
    tav::test::TempDir dir;
    auto key = make(KeyType::Ed25519, "x", "");
    auto r = tav::save_key_pair(dir / "missing" / "id", key);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
    // The public file cannot be written (a folder stands in its place): the private file stays.
    fs::create_directory(dir / "id.pub");
    r = tav::save_key_pair(dir / "id", key);
    ASSERT_FALSE(r);
    EXPECT_EQ(tav::test::read_text(dir / "id"), key.private_key);
}

// A key made here logs in to a real sshd.
TEST(KeyLogin, GeneratedKeyAuthenticatesToSshd) {
    tav::test::SshdFixture sshd;
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    for (KeyType type : {KeyType::Ed25519, KeyType::Rsa4096}) {
        auto key = make(type, "login-test", "");
        auto path = sshd.dir() / (type == KeyType::Ed25519 ? "made_ed25519" : "made_rsa");
        ASSERT_TRUE(tav::save_key_pair(path, key));
        sshd.authorize({path, tav::public_key_path(path), key.public_key});
        auto run = tav::test::run_process({"ssh",
                                           "-F",
                                           "/dev/null",
                                           "-i",
                                           path.string(),
                                           "-o",
                                           "IdentitiesOnly=yes",
                                           "-o",
                                           "BatchMode=yes",
                                           "-o",
                                           "PasswordAuthentication=no",
                                           "-o",
                                           "StrictHostKeyChecking=no",
                                           "-o",
                                           "UserKnownHostsFile=/dev/null",
                                           "-o",
                                           "IdentityAgent=none",
                                           "-p",
                                           std::to_string(sshd.port()),
                                           sshd.user() + "@127.0.0.1",
                                           "echo",
                                           "key-ok"});
        EXPECT_EQ(run.exit_code, 0) << run.output << sshd.log();
        EXPECT_NE(run.output.find("key-ok"), std::string::npos) << run.output;
    }
}

}  // namespace
