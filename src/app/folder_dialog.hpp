#pragma once
// The folder-name window: the name of a new folder or subfolder of the session tree, or a new
// name for an existing folder. The window around the body and what OK does are in
// windows.hpp.

#include <optional>
#include <string>

namespace tav {

struct FolderDialog {
    std::string parent;                      // where the new folder goes; empty = top level
    std::string name;                        // what the user types
    std::optional<std::string> rename_from;  // the full path of a folder being renamed
    std::optional<std::string> error;        // the last failed confirm
};

// What the body's buttons and keys ask for this frame.
struct DialogRequests {
    bool confirm = false;
    bool cancel = false;
};

// The window's title: renaming, a subfolder (a parent is set) or a folder at the top level.
const char* folder_dialog_title(const FolderDialog& dialog);

// The body: the parent folder, the name field (it keeps the keyboard focus; Enter confirms),
// the error line, OK and Cancel.
void folder_dialog_body(const std::string& parent, std::string& name,
                        const std::optional<std::string>& error, DialogRequests& requests);

}  // namespace tav
