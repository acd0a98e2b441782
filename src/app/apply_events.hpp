#pragma once
// Applying one tab's connection events, in arrival order, once per frame.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/status_bar.hpp"
#include "ssh/link.hpp"

namespace tav {

class App;
struct Tab;

// What applying the events of all tabs leaves for the rest of the frame.
struct EventOutcome {
    std::vector<std::pair<std::string, StatusKind>> notices;  // in arrival order
    bool show_files_tab = false;  // the Files panel of the active tab became ready
};

// Takes every waiting event of the tab's link without blocking.
std::vector<SshEvent> drain_tab_events(Tab& tab);
// Applies the events to the tab; `index` and `active_at_start` decide whether an SFTP start
// asks for the Files tab.
void apply_tab_events(Tab& tab, std::size_t index, std::size_t active_at_start,
                      std::vector<SshEvent>& events, EventOutcome& out);
// After all tabs: the Files tab when asked for, then the notices in order.
void finish_tab_events(App& app, EventOutcome outcome);

}  // namespace tav
