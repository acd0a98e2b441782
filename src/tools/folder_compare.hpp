#pragma once
// Comparing two local folder trees by relative path: what exists on one side only, what
// differs and what is identical.
//
// The listing never follows a symbolic link, lists only folders and regular files (a FIFO, a
// socket or a device never ends a read), does not enter folders of another file system, and
// opens everything read-only: nothing is ever written.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

inline constexpr std::size_t kTreeEntryLimit = 200000;  // entries per tree
inline constexpr std::size_t kDiffChunk = 65536;        // bytes compared at a time
inline constexpr std::size_t kDiffRowsShown = 5000;     // rows drawn per frame

// One path of a tree listing.
struct TreeEntry {
    std::uint64_t size = 0;  // bytes; 0 for a folder
    bool is_folder = false;
    std::string raw;  // the relative path as the file system spells it (the key is UTF-8)
};

// Relative path text ("/" between names, invalid UTF-8 replaced) → entry, in byte order.
using TreeListing = std::map<std::string, TreeEntry>;

// Lists the tree below `root`. Fails with "<root>: <reason>" when the root cannot be opened as
// a folder, or when it holds more than `limit` entries. Folders below it that cannot be read are
// listed without their content.
std::variant<TreeListing, std::string> walk_tree(const std::string& root,
                                                 std::size_t limit = kTreeEntryLimit);

// Compares the two trees; the rows in byte order of their paths, or the first error.
DiffResult compare_folders(const std::string& left, const std::string& right);

// Worker body: compare_folders, the result into the slot, then a repaint.
void diff_folders(std::string left, std::string right, SharedSlot<DiffResult> slot, GuiHandle gui);

}  // namespace tav
