#pragma once
// The Tools tab of the side panel until the tools list and the opening of a picked tool stand
// in their place.

#include <cstdint>

#include "base/repaint.hpp"

namespace tav {

class App;

// Draws the tools list; a clicked entry writes its ToolKind into `picked` (255 = none).
void show_tools_list(std::uint8_t& picked);
// Opens the picked tool: creates its state and starts its first piece of work.
void open_tool(App& app, std::uint8_t kind, const GuiHandle& gui);

}  // namespace tav
