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

// Output bytes one frame feeds into a tab's terminal at most: a flood of output leaves every
// frame time to answer typing and the mouse, and the rest waits for the next frames.
inline constexpr std::size_t kFrameOutputBudget = std::size_t(1) << 20;

// Takes the tab's waiting events in order without blocking, until their output reaches the
// budget: output held back from an earlier frame first, then the link's events. Of an output
// event that crosses the budget the rest is held in the terminal for the next frame, and the
// events behind it (an end of the connection included) stay in the link, so they are applied
// only after the output before them. When something is left, another frame is asked for.
std::vector<SshEvent> drain_tab_events(Tab& tab, std::size_t budget = kFrameOutputBudget);
// Applies the events to the tab; `index` and `active_at_start` decide whether an SFTP start
// asks for the Files tab.
void apply_tab_events(Tab& tab, std::size_t index, std::size_t active_at_start,
                      std::vector<SshEvent>& events, EventOutcome& out);
// After all tabs: the Files tab when asked for, then the notices in order.
void finish_tab_events(App& app, EventOutcome outcome);

}  // namespace tav
