#pragma once
// The system table tools' loads and the administrator prompt's start. Both run on worker
// threads and hand their one result back through a result slot, then ask for a repaint.

#include <optional>
#include <string>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// Gives the tool a new loading slot and starts the load of its mode on a new worker thread.
void refresh_system_table(TableTool& tool, const GuiHandle& gui);

// Worker body: starts the command prompt with administrator rights and stores the outcome
// (nothing on success, else the error text) in the slot, then asks for a repaint.
void start_admin_cmd(SharedSlot<std::optional<std::string>> slot, GuiHandle gui);

}  // namespace tav
