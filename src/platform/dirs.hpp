#pragma once
// The program's folders and the user's identity.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The private temporary folder is where copies of remote files, ".rdp" files and downloads in
// progress go. Their names come from outside (a server's file name, a session's id), so they
// pass through these helpers, which never give a path outside that folder.

// A file name made from an outside name: "/", NUL and other control characters become "_";
// "", "." and ".." become "_"; a name longer than 255 bytes is shortened (at a character
// boundary), keeping its extension.
std::string safe_file_name(std::string_view name);

// What temp_file_path does when the name is taken.
enum class OnCollision {
    Replace,  // the same path again (a file of ours that is written over)
    NewName,  // "name (2).ext", "name (3).ext", … : the first name that is free
};

// The path for the file `name` (made safe first) directly inside `folder`, which must be the
// private temporary folder or a folder inside it. Refused: a folder outside it or reached
// through a link, and for Replace a name that is taken by a link or by anything but a file.
Result<std::filesystem::path> temp_file_path(const std::filesystem::path& folder,
                                             std::string_view name, OnCollision collision);

// The folder `name` (made safe first) inside `folder` (the private temporary folder or a
// folder inside it), created with mode 0700 when missing; a link or a file there is refused.
Result<std::filesystem::path> temp_subdir(const std::filesystem::path& folder,
                                          std::string_view name);

// Succeeds when `path` is `folder` or lies inside it (lexically, after removing "." and "..") and
// no part of it below `folder` that exists is a link. `folder` itself may be anything.
Result<void> check_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace tav
