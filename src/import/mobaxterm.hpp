#pragma once
// MobaXterm's saved sessions (bookmarks) from its settings file "MobaXterm.ini": the sections
// "[Bookmarks…]" hold one line per bookmark, "name=#type#%host%port%user%…", and "SubRep="
// lines giving the folder of the lines after them. SSH and RDP bookmarks become candidates;
// the other types are counted in one warning.

#include <filesystem>
#include <string_view>
#include <vector>

#include "import/import_types.hpp"

namespace tav {

// The candidates of an ini text (source MobaXterm, folder "MobaXterm" or below it, not yet
// marked) and at most one warning. In key paths "_ProfileDir_" becomes `home`, the Windows
// drive "_CurrentDrive_:" becomes nothing, and backslashes become "/".
ImportResult import_mobaxterm_ini(std::string_view text, std::string_view home);

// Where MobaXterm.ini is looked for, in order: "~/Documents/MobaXterm/MobaXterm.ini", then
// "MobaXterm/MobaXterm.ini" in $XDG_CONFIG_HOME (else ~/.config). Places without a home
// folder or configuration folder are left out.
std::vector<std::filesystem::path> mobaxterm_ini_paths(std::string_view home);

// The bookmarks of the files above, each file parsed by itself; unreadable files add nothing.
ImportResult import_user_mobaxterm(std::string_view home);

}  // namespace tav
