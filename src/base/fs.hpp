#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tav {

// The file's bytes; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes the file whole: a temporary file in the same folder is written, flushed to disk and
// renamed over the target, so a crash or a full disk never leaves a broken file behind. The
// error carries the operating system's text.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Moves an unreadable or broken file aside as "<name>.broken-<YYYYmmdd-HHMMSS>" so that the
// next save cannot destroy it. Returns the new path, none when nothing was moved.
std::optional<std::filesystem::path> keep_aside_broken(const std::filesystem::path& path);

}  // namespace tav
