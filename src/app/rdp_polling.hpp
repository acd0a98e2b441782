#pragma once

namespace tav {

class App;
struct Tab;

// Remembers the main window's X11 handle; embedded remote desktops are children of it.
void record_main_window(App& app);
// While a remote desktop exists, a frame comes at least every 500 ms so it is polled.
void request_rdp_repaint(App& app);
// Reads the tab's remote desktop state into its status; tears it down once it has ended.
void poll_rdp_host(Tab& tab);
// Hides the remote desktop windows of every tab but the active one.
void hide_inactive_rdp_windows(App& app);

}  // namespace tav
