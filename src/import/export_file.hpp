#pragma once
// The export file: chosen sessions as one JSON document of this program's own format, and the
// reading of a file the user picks in the import dialog (an export file, a bare session list,
// a MobaXterm.ini or an OpenSSH configuration, told apart by the file's extension).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// A moment as RFC 3339 local time: "2026-12-26T15:04:05+07:00"; a sub-second part only when
// it is not zero, in the fewest of 3, 6 or 9 digits that show every non-zero digit. The offset
// is in seconds east of UTC (a zero offset is "+00:00").
std::string format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                           std::int32_t utc_offset_seconds);
// The local clock now, in that form.
std::string local_time_rfc3339();

// The whole file: "format", "version" 1, "exported", then the sessions in the layout of
// "sessions.json" one level deeper; two-space indentation, no line break at the end.
std::string export_file_text(const std::vector<Session>& sessions, std::string_view exported);

// The sessions of an export file (an object with "format" and "sessions", or the array
// [format, sessions]), else of a bare session array. Refused: a "format" other than
// "tavorine-sessions", a missing or repeated "format" or "sessions", anything but JSON white
// space around the value (also a byte-order mark). Ids are kept as read.
Result<std::vector<Session>> read_export_file(std::string_view text);

// What a picked file yields, by the extension of its name: "ini" MobaXterm, "json" an export
// file (each session with a new id), anything else an OpenSSH configuration. `shown` is the
// path as the warnings show it. Not yet marked.
ImportResult import_file_text(std::string_view text, const std::filesystem::path& path,
                              std::string_view home);

// Reads the picked file (a regular file of limited size only) and turns it into candidates
// marked against the saved sessions; warnings say when it cannot be read or holds nothing.
ImportResult import_file(const std::filesystem::path& path, const std::vector<Session>& saved);

}  // namespace tav
