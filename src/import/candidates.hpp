#pragma once
// Import candidates shared by every import source: merging results, and marking candidates
// that are already saved. An imported session starts from new_session's defaults.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// Moves every candidate and then every warning of `other` onto the end of `target`.
void append_import_result(ImportResult& target, ImportResult&& other);

// "Ssh|web.example|22|root": protocol, then host and user trimmed and fully lower-cased.
std::string dedupe_key(const Session& session);

// A candidate is already saved when a stored session or an earlier candidate has its key;
// only the others start selected.
void mark_already_saved(std::vector<ImportCandidate>& candidates,
                        const std::vector<Session>& saved);

// Import sources are small text files; anything larger is not one of them.
inline constexpr std::size_t kMaxImportFileSize = 16u << 20;

// The bytes of a regular file (symbolic links followed) of at most `limit` bytes; none for a
// folder, a FIFO, a device, a larger file or one that cannot be read. Opening never waits on a
// FIFO and reading stops after `limit` bytes even when the file grows meanwhile.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t limit = kMaxImportFileSize);

// The whole file as text: unchanged when it is valid UTF-8, otherwise every byte read as
// Latin-1. None when the file cannot be read (see read_regular_file).
std::optional<std::string> read_text_lossy(const std::filesystem::path& path);

// A candidate from one source, its notes joined into one line with "; ".
ImportCandidate make_candidate(Session session, ImportSource source,
                               const std::vector<std::string>& notes);

}  // namespace tav
