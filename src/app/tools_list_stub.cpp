// Stands in for the tools list: it lists nothing, so nothing is ever picked.
#include "app/tools_list_stub.hpp"

namespace tav {

void show_tools_list(std::uint8_t&) {}

void open_tool(App&, std::uint8_t, const GuiHandle&) {}

}  // namespace tav
