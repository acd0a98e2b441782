#pragma once
// The installers this program downloaded and verified, with their digests: only those may be
// started, and only while their bytes still have that digest.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tav {

void remember_verified_installer(const std::filesystem::path& path, std::string sha256);
std::optional<std::string> verified_installer_digest(const std::filesystem::path& path);

// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits.
Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace tav
