#pragma once
// The saved sessions and folders: "sessions.json" and "folders.json" in the configuration
// folder, and the folder-path rules used wherever a folder is shown or moved.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "session/session.hpp"

namespace tav {

struct SessionStore {
    // After loading in the order of the file; after upsert_session and rename_folder sorted
    // by compare_sessions.
    std::vector<Session> sessions;
    // Folders the user made, also those that hold no session.
    std::vector<std::string> folders;
    // Path of "sessions.json".
    std::filesystem::path path;
    // Files that existed but could not be read when the store was loaded, moved aside
    // ("sessions.json.broken-<timestamp>") so that the next save cannot destroy them.
    std::vector<std::filesystem::path> kept_aside;
    // Why each of them was kept aside, in the same order: the reader's own error with its
    // position ("… at line 4 column 15").
    std::vector<std::string> kept_aside_why;
};

// "sessions.json" in the configuration folder, or in the current folder when there is none.
std::filesystem::path sessions_json_path();
// The same path with its last component replaced by "folders.json".
std::filesystem::path folders_json_path(const std::filesystem::path& sessions_json);

// Reads both files; never fails. A missing file gives an empty list; a file that exists but
// cannot be read or parsed gives an empty list and is kept aside first (see kept_aside).
// Temporary files left by saves of processes that no longer run are removed first.
SessionStore load_session_store();
SessionStore load_session_store(const std::filesystem::path& sessions_json);

// The first file kept aside and why, for the status line: "<path> (<reason>)"; empty when
// nothing was kept aside.
std::string kept_aside_text(const SessionStore& store);

// Creates the folder (0700) and rewrites both files (0600): both are written whole before
// either replaces its old file, so a failure leaves both as they were.
Result<void> save_session_store(const SessionStore& store);

// Adds the session or replaces the one with the same id, re-sorts and saves. The store in
// memory keeps the change even when saving fails.
Result<void> upsert_session(SessionStore& store, Session session);

// Every folder of the store in normal form with all its parents, sorted by bytes, no repeats.
std::vector<std::string> collect_folders(const SessionStore& store);

// The folder names of a path: split at "/", each trimmed of white space, empty ones dropped.
std::vector<std::string> split_folder_path(std::string_view path);
// The names of split_folder_path joined with "/".
std::string normalize_folder_path(std::string_view path);

// Where path goes when folder old becomes new; none when path is not at or under old.
// old and new are expected in normal form.
std::optional<std::string> remap_folder_path(std::string_view path, std::string_view old_path,
                                             std::string_view new_path);

// Renames or moves a folder with everything under it, then saves. An empty old path changes
// nothing and saves nothing.
Result<void> rename_folder(SessionStore& store, std::string_view old_path,
                           std::string_view new_path);

// Terminal font sizes as stored in a session: the default 13 is stored as absent. A size that
// is not finite is never stored (none).
std::optional<float> font_size_for_store(float size);

// Whether a tab's current font size must be saved: it differs from the size last saved and
// is finite (a size that is not finite is never a change, so nothing is saved every frame).
bool font_size_needs_saving(float current, float saved);

// Saves a changed terminal font size into the stored session with this id: the stored copy
// gets font_size_for_store(size) and is upserted. No session with that id (one that was
// never saved) or a size that is not finite: success without any change.
Result<void> store_font_size(SessionStore& store, const std::string& id, float size);

}  // namespace tav
