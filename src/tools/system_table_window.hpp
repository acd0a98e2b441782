#pragma once
// The content of the process, device and port table windows: filter, Refresh, the end-process
// question, and the sortable grid. UI thread only.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// A small spinning arc on the current line, for work that runs; asks for the next frame.
void tool_spinner(const GuiHandle& gui);

// At most this many rows of a table's view are laid out per frame.
inline constexpr std::size_t kTableRowsShown = 3000;

// What one frame of a table window asks of its host.
struct TableReport {
    std::optional<std::pair<std::size_t, SortDirection>> sort;  // a header was clicked
    std::optional<PendingEnd> confirmed_end;                    // "End process" was clicked
    bool refresh = false;                                       // "Refresh" was clicked
};

// The rows shown, as indexes into the table's rows: those holding the trimmed, lower-cased
// filter in a lower-cased cell (all rows for a blank filter), in table order, then stably
// sorted by the column unless unsorted.
std::vector<std::size_t> table_view(const SystemTable& table, std::string_view filter,
                                    std::size_t sort_column, SortDirection direction);

// Draws the window's content; edits the filter and the pending end in place and reports the
// rest.
TableReport show_system_table(TableTool& tool, const GuiHandle& gui);

// Draws the content and carries out its report: the new sort, a confirmed end on a worker
// thread (the table reloads once it is done), and Refresh, which is honoured only while no
// load runs and clears the end message.
void system_table_tool(TableTool& tool, const GuiHandle& gui);

}  // namespace tav
