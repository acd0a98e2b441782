#include "app/dropped_files.hpp"

#include "app/app.hpp"
#include "base/input.hpp"

namespace tav {

void collect_dropped_files(App& app) {
    app.dropped_files.clear();
    for (const auto& path : frame_input().dropped_paths) {
        if (!path.empty()) app.dropped_files.push_back(path);
    }
    // The window system reports no drag over the window, only the drop itself.
    app.files_hovered = false;
    if (app.active_tab < app.tabs.size() && app.tabs[app.active_tab].files.ready() &&
        (app.files_hovered || !app.dropped_files.empty())) {
        app.side_tab = SideTab::Files;
    }
}

}  // namespace tav
