#pragma once
// SSH key pairs made here: Ed25519 or 4096-bit RSA, written as OpenSSH private key text
// ("openssh-key-v1", optionally encrypted with aes256-ctr under bcrypt-pbkdf) and a public key
// line, with the SHA-256 fingerprint.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

enum class KeyType : std::uint8_t {
    Ed25519 = 0,
    Rsa4096 = 1,  // also made for every other value
};

struct GeneratedKey {
    std::string private_key;  // the whole private key file, LF line ends, last line ended
    std::string public_key;   // "type base64[ comment]", no line end
    std::string fingerprint;  // "SHA256:" and 43 base64 characters
    KeyType key_type = KeyType::Ed25519;
};

// Makes a new key pair. The comment is trimmed of white space at both ends; a non-empty
// passphrase (taken as typed) encrypts the private key. The error is the crypto library's text.
std::expected<GeneratedKey, std::string> generate_ssh_key(KeyType type, std::string_view comment,
                                                          std::string_view passphrase);

// The pieces of a private key, for the encoder below.
struct PrivateKeyParts {
    std::string algorithm;                     // "ssh-ed25519" or "ssh-rsa"
    std::vector<std::uint8_t> public_blob;     // SSH public key encoding
    std::vector<std::uint8_t> private_fields;  // the type's private fields, already encoded
    std::string comment;
};

struct KeyEncryption {
    std::string passphrase;  // empty: not encrypted
    std::vector<std::uint8_t> salt;
    std::uint32_t rounds = 16;
};

// The OpenSSH private key text for the parts, with the check value; armoured base64 lines of 70
// characters, each ended with LF. The error is the crypto library's text.
std::expected<std::string, std::string> encode_openssh_private_key(const PrivateKeyParts& key,
                                                                   std::uint32_t check,
                                                                   const KeyEncryption& enc);

// "type base64[ comment]".
std::string public_key_line(std::string_view algorithm, std::span<const std::uint8_t> blob,
                            std::string_view comment);
// "SHA256:" and the unpadded base64 of the blob's SHA-256.
std::string public_key_fingerprint(std::span<const std::uint8_t> blob);

// Standard base64 with or without padding.
std::string key_base64(std::span<const std::uint8_t> data, bool pad = true);

// The public key file beside a private key: ".pub" added to the whole name.
std::filesystem::path public_key_path(const std::filesystem::path& private_key);

// Writes the private key file (created with mode 0600; an existing file is narrowed to 0600
// before anything is written and its content replaced) and then the public key file (the line
// and LF). The error is the system's text; a failure at the public file leaves the private file
// written.
std::expected<void, std::string> save_key_pair(const std::filesystem::path& private_key,
                                               const GeneratedKey& key);

}  // namespace tav
