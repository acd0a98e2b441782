#pragma once

namespace tav {

class App;

// This frame's dropped files and whether files are dragged over the window; both switch the
// side panel to the active tab's ready Files panel.
void collect_dropped_files(App& app);

}  // namespace tav
