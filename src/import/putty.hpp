#pragma once
// PuTTY's saved sessions. On this system PuTTY keeps one file per session in its sessions
// folder, named by the session name with special bytes written as "%XX", holding one
// "Key=Value" line per setting (numbers as decimal text). PuttySessions reads that folder the
// way the registry of its Windows edition is read: a list of session keys in a fixed (sorted)
// order and typed values by name. Nothing here ever writes to PuTTY's files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_types.hpp"

namespace tav {

// The sessions folder: $PUTTYSESSIONS when set; else $PUTTYDIR/sessions; else
// "$XDG_CONFIG_HOME/putty/sessions" (or "~/.config/putty/sessions") when that folder exists;
// else "~/.putty/sessions". None when no variable names a folder.
std::optional<std::filesystem::path> putty_sessions_dir();

// One session's settings, in file order.
struct PuttyRecord {
    std::string key;  // the file name: the session name with PuTTY's "%XX" escapes
    std::vector<std::pair<std::string, std::string>> values;
};

class PuttySessions {
  public:
    // Reads every regular file of the folder (each at most 1 MiB) in byte order of their
    // names; none when the folder cannot be opened.
    static std::optional<PuttySessions> open(const std::filesystem::path& dir);
    // From records already read (tests and the fuzz target).
    explicit PuttySessions(std::vector<PuttyRecord> records);

    // The session keys in their order.
    std::vector<std::string> list_subkeys() const;
    // A value as text; empty when the session or the value is missing. The first line of a
    // name wins.
    std::string read_value(std::string_view subkey, std::string_view name) const;
    // A value read as a 32-bit number: decimal text (PuTTY writes numbers so), a leading "-"
    // wrapping as the registry's unsigned form does; none when it is missing or not a number.
    std::optional<std::uint32_t> read_number(std::string_view subkey, std::string_view name) const;

  private:
    const PuttyRecord* find(std::string_view subkey) const;
    std::vector<PuttyRecord> records_;
    std::map<std::string, std::size_t, std::less<>> index_;  // the first record of a key
};

// The "Key=Value" lines of one session file. A line without "=" is skipped; a carriage
// return before the line feed is dropped.
std::vector<std::pair<std::string, std::string>> parse_putty_session_file(std::string_view text);

// PuTTY's "%XX" escapes undone; any other "%" stays; bytes that are not UTF-8 become U+FFFD.
std::string decode_putty_name(std::string_view key);

// The SSH sessions as candidates (source Putty, folder "PuTTY", not yet marked) and at most
// one warning counting the sessions of other protocols.
ImportResult import_putty(const PuttySessions& sessions);

// The sessions of PuTTY's own folder; nothing when there is none.
ImportResult import_user_putty();

}  // namespace tav
