#pragma once
// The Sessions tab of the side panel: the saved sessions as a folder tree with a search box.
// Widgets in the tree never change the store while it is drawn: each records at most one
// TreeAction (the last request of a frame wins), and the tab carries it out after the whole
// tree has been drawn.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/repaint.hpp"
#include "session/session.hpp"

namespace tav {

class App;

// One level of the tree, built anew each frame: sessions (indexes into the store's list, in
// store order) and subfolders by name, in byte order.
struct FolderNode {
    std::vector<std::size_t> sessions;
    std::map<std::string, FolderNode> children;
};

namespace tree_action {
struct Connect {
    Session session;
};
struct Edit {
    Session session;
};
struct Duplicate {
    Session session;
};
struct Delete {
    std::string id;
};
struct NewSession {
    SessionProtocol protocol = SessionProtocol::Ssh;
    std::string folder;
};
struct NewFolder {
    std::string parent;
};
struct RenameFolder {
    std::string path;
};
struct DeleteFolder {
    std::string path;
};
struct MoveSession {
    std::string id;
    std::string folder;  // empty = the top level
};
}  // namespace tree_action

using TreeAction =
    std::variant<tree_action::Connect, tree_action::Edit, tree_action::Duplicate,
                 tree_action::Delete, tree_action::NewSession, tree_action::NewFolder,
                 tree_action::RenameFolder, tree_action::DeleteFolder, tree_action::MoveSession>;

// The drag-and-drop payload type of a dragged session row; the payload is the session's id.
inline constexpr const char* kSessionPayload = "TAV_SESSION_ID";

// The tree for the search text: with an empty (trimmed) query every folder of `folders`
// appears, also empty ones; otherwise only sessions whose label, host, user name and folder,
// joined by single spaces and lower-cased, contain the lower-cased query, with the folders
// leading to them.
FolderNode build_folder_tree(const std::vector<Session>& sessions, std::string_view search,
                             const std::vector<std::string>& folders);

// Draws the tree (or the empty-list text) into the current window; requests go to `action`.
void session_list(const std::vector<Session>& sessions, const std::string& search,
                  const std::vector<std::string>& folders, std::optional<TreeAction>& action);

// The menu of a folder header, and with the empty path of the empty area below the tree.
// Draw it inside an open popup.
void folder_context_menu(const std::string& path, std::optional<TreeAction>& action);

// The whole Sessions tab: heading, search box, tree, the empty area below it, then the
// frame's action.
void session_tree(App& app, const GuiHandle& gui);

// Carries out one action of the tree (opening the editor or the folder window, changing and
// saving the store) and reports it in the status line.
void apply_tree_action(App& app, TreeAction action, const GuiHandle& gui);

}  // namespace tav
