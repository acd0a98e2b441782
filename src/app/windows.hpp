#pragma once

namespace tav {

class App;

// Whether a dialog is open: the session editor, the password prompt, the import or export
// dialog, the folder-name window, About, or a host-key question of any tab.
bool dialog_open(const App& app);
// The floating windows, in their order: session editor, password prompt, host-key window,
// import, export, folder name, About, updates.
void draw_windows(App& app);

}  // namespace tav
