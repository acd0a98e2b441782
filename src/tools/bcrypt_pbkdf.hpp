#pragma once
// bcrypt-pbkdf: the password-based key derivation of OpenSSH's encrypted private keys.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tav {

// Derives `length` bytes (1..1024) from the passphrase and salt with the given number of rounds
// (at least 1). Nothing for a length, rounds or salt out of range (an empty salt or one longer
// than 1 MiB).
std::optional<std::vector<std::uint8_t>> bcrypt_pbkdf(std::string_view passphrase,
                                                      std::span<const std::uint8_t> salt,
                                                      unsigned rounds, std::size_t length);

}  // namespace tav
