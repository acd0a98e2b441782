#pragma once
// Reads an OpenSSH client configuration (~/.ssh/config) into import candidates: one per
// concrete Host alias, built from the options of every block that matches it, the first value
// of each keyword winning. Only the keywords that map onto a session are interpreted; jump
// hosts, proxy commands and remote forwards become notes, Include lines warnings. Nothing in
// the file is ever run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/candidates.hpp"
#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// One Host or Match block. Keywords are lower-cased; values have their outer quotes removed.
struct ConfigBlock {
    std::vector<std::string> patterns;  // empty for a Match block, which applies to nobody
    std::vector<std::pair<std::string, std::string>> options;
};

// The blocks of a configuration, the implicit "*" block first. Every Include line adds its
// warning to `warnings`.
std::vector<ConfigBlock> parse_ssh_config(std::string_view text,
                                          std::vector<std::string>& warnings);

// Whole-text match by characters: "*" any run, "?" one character, A–Z ignoring case.
bool glob_match(std::string_view pattern, std::string_view text);

// The blocks whose patterns accept the alias, in file order; a matching "!pattern" excludes
// the block.
std::vector<const ConfigBlock*> matching_blocks(const std::vector<ConfigBlock>& blocks,
                                                std::string_view alias);

// "[bind:]port host:hostport" as a local tunnel; none when it does not read.
std::optional<Forward> parse_local_forward(std::string_view value);

// The port after the last ":" (or the whole text), 1 to 65535.
std::optional<std::uint16_t> parse_trailing_port(std::string_view text);

// One candidate per concrete alias, source OpenSsh, not yet marked; the Include warnings.
ImportResult import_ssh_config(std::string_view text, std::string_view home,
                               const std::optional<std::string>& default_key);

// The first regular file of id_ed25519, id_ecdsa, id_rsa in the folder ".ssh" of `home`;
// none when the home folder is unknown.
std::optional<std::string> default_key(std::string_view home);

// "<home>/.ssh/config"; none when the home folder is unknown (nothing is read from the
// current folder then).
std::optional<std::filesystem::path> ssh_config_path(std::string_view home);

// What the user's own ~/.ssh/config offers: nothing when it cannot be read as UTF-8.
ImportResult import_user_ssh_config(std::string_view home);

// The session the import would make of the Host alias equal to `text` (ASCII case ignored)
// in the user's ~/.ssh/config; none without such an alias or a readable file.
std::optional<Session> resolve_ssh_alias(std::string_view text);

}  // namespace tav
