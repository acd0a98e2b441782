#pragma once
// The floating windows of the frame and what their buttons lead to. Each window is open while
// its slot in the App holds something; its body only fills requests, which are carried out
// right after the window.

#include <vector>

#include "app/session_editor.hpp"
#include "app/tabs.hpp"
#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

class App;

// Whether a dialog is open: the session editor, the password prompt, the import or export
// dialog, the folder-name window, About, or a host-key question of any tab.
bool dialog_open(const App& app);
// The floating windows, in their order: session editor, password prompt, host-key window,
// import, export, folder name, About, updates.
void draw_windows(App& app);

// Save in the session editor. The password goes to the keyring first: the typed one, else for
// a duplicate the source session's stored one; an empty field otherwise leaves the stored
// password alone. Then the session is saved. When saving fails, the store and the keyring
// are put back as they were and the editor stays open with the edits and the error. When the
// keyring is needed, its part runs on a thread of its own: the editor stays open and shows
// that it waits, and a later frame finishes the save.
void save_editor(App& app, SessionEditorState state);

// Connect in the password prompt: remembers the password when asked (only for a saved
// session; the prompt waits for the keyring meanwhile), then opens the session with the typed
// password where the parked request said.
void connect_with_password(App& app, PendingPassword pending);

// Whether some keyring work of the windows or the tree is still under way.
bool keyring_busy(const App& app);

// OK in the folder-name window: checks the name (the window stays open with the error) or
// closes the window and creates or renames the folder.
void confirm_folder_dialog(App& app);

// Import in the import dialog: appends the selected candidates' sessions to the store,
// sorts and saves it.
void import_selected(App& app, ImportResult result);

// Drops the export dialog's entries whose session is no longer saved, keeping the order.
void prune_export_selection(ExportSelection& selection, const std::vector<Session>& sessions);

}  // namespace tav
