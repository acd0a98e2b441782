#pragma once
// The toolbar: the row of large buttons under the accent stripe (new SSH and RDP sessions,
// close and reconnect the active tab, reload, import, export, help) and the quick-connect
// field. It only fills the App's request slots and dialog slots; the frame and the dialogs
// carry them out.

namespace tav {

class App;

// The toolbar's row, inside the toolbar panel; applies this frame's clicks.
void toolbar(App& app);
// The quick-connect column, the row's last item: an entry "user@host:port" or a Host alias of
// ~/.ssh/config, connected in a new tab when Enter leaves the field.
void quick_connect(App& app);
// "Reload": reads sessions.json again and reports the count; open tabs keep their copies.
void reload_sessions(App& app);

}  // namespace tav
