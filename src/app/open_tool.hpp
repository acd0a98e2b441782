#pragma once
// Opening the tool picked in the Tools tab: its state is created with its starting values and
// its first piece of work starts. A tool that is already open is left as it is.

#include <cstdint>

#include "base/repaint.hpp"

namespace tav {

class App;

// `kind` is a ToolKind value; 255 and unknown values open nothing.
void open_tool(App& app, std::uint8_t kind, const GuiHandle& gui);

}  // namespace tav
