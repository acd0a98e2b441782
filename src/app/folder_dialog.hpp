#pragma once
// The folder-name window's state; the window itself comes with the session tree.

#include <optional>
#include <string>

namespace tav {

struct FolderDialog {
    std::string parent;                      // where the new folder goes; empty = top level
    std::string name;                        // what the user types
    std::optional<std::string> rename_from;  // the full path of a folder being renamed
    std::optional<std::string> error;        // the last failed confirm
};

}  // namespace tav
