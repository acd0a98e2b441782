#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tav {

// The file's bytes; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Who may read a written file. Private files (the store, the settings, known_hosts) are
// written 0600, also when the old file was wider; Shared files keep the mode of the file they
// replace, new ones get 0666 less the process's umask.
enum class FileAccess { Shared, Private };

// What a single-file write does when the folder takes no new file (its temporary file cannot
// be created there: no write permission on the folder): None fails; InPlace rewrites the file
// itself (truncated, then written and flushed), which is no longer crash-safe but still saves.
enum class WriteFallback { None, InPlace };

// One file of a write.
struct FileWrite {
    std::filesystem::path path;
    std::string_view content;
    FileAccess access = FileAccess::Shared;
    WriteFallback fallback = WriteFallback::None;  // honoured only in a write of one file
};

// Which file of a write failed, and why (the operating system's text).
struct FileWriteFailure {
    std::size_t index = 0;
    Error error;
};

// Writes the files whole and together: first every file's temporary file in the folder of
// the file it replaces is written completely and flushed to disk; only when all of them are
// written are they renamed over their files, and then the folders are flushed. When any write
// fails nothing is renamed, so every file keeps its old content. A path that is a symbolic
// link keeps the link: the file it points to is the one replaced. The temporary files are
// named ".<name>.tmp-<pid>-XXXXXX".
std::expected<void, FileWriteFailure> write_files_atomic(std::span<const FileWrite> files);

// One file written as above. The error carries the operating system's text.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                               FileAccess access = FileAccess::Shared,
                               WriteFallback fallback = WriteFallback::None);

// The file a path names after following symbolic links (relative links from their own
// folder); the path itself when it is no link. The target need not exist.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// Removes the temporary files that writes of `path` left behind in its folder when they were
// cut short: ".<name>.tmp-<pid>-*" whose pid names no running process. Files of a running
// process (another save that is under way) are left alone.
void remove_stale_temp_files(const std::filesystem::path& path);

// Creates the folder and its missing parents; the folders created are 0700.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// The process's file-mode creation mask, read without changing it.
unsigned current_umask();

// Moves an unreadable or broken file aside as "<name>.broken-<YYYYmmdd-HHMMSS>" so that the
// next save cannot destroy it. Returns the new path, none when nothing was moved.
std::optional<std::filesystem::path> keep_aside_broken(const std::filesystem::path& path);

}  // namespace tav
