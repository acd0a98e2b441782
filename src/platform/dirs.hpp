#pragma once
// The program's folders and the user's identity.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tav {

// "$XDG_CONFIG_HOME/Tavorine", else "$HOME/.config/Tavorine"; none when neither variable
// gives a folder. Never creates the folder.
std::optional<std::filesystem::path> config_dir();
// "$XDG_DATA_HOME/Tavorine", else "$HOME/.local/share/Tavorine"; none as above.
std::optional<std::filesystem::path> local_data_dir();
// The user's home folder: $HOME, else the passwd entry; empty when unknown.
std::string home_dir();
// The login name: $USER, else the passwd entry; empty when unknown.
std::string user_name();
// The machine's host name; empty when unknown.
std::string host_name();
// The folder of the running executable; none when it cannot be read.
std::optional<std::filesystem::path> executable_dir();
// A private per-user temporary folder "Tavorine": $XDG_RUNTIME_DIR/Tavorine, else
// /tmp/Tavorine-<uid>; created with mode 0700, its owner checked, links refused.
Result<std::filesystem::path> private_temp_dir();

}  // namespace tav
