// Opening a tool: each tool's state with its starting values, and its first piece of work.
#include "app/open_tool.hpp"

#include <memory>
#include <thread>

#include "app/app.hpp"
#include "tools/system_tables.hpp"
#include "tools/tool_open.hpp"

namespace tav {

namespace {

void open_table(std::optional<TableTool>& slot, ToolKind mode, const GuiHandle& gui) {
    if (slot) return;
    TableTool tool = new_table_tool(mode);
    refresh_system_table(tool, gui);  // the first load runs before the window first draws
    slot = std::move(tool);
}

}  // namespace

void open_tool(App& app, std::uint8_t kind, const GuiHandle& gui) {
    ToolsState& t = app.tools;
    switch (static_cast<ToolKind>(kind)) {
        case ToolKind::Processes:
            open_table(t.processes, ToolKind::Processes, gui);
            break;
        case ToolKind::Hardware:
            open_table(t.devices, ToolKind::Hardware, gui);
            break;
        case ToolKind::OpenPorts:
            open_table(t.ports, ToolKind::OpenPorts, gui);
            break;
        case ToolKind::AdminCmd:
            if (!t.admin_slot) {
                auto slot = std::make_shared<ResultSlot<std::optional<std::string>>>();
                t.admin_slot = slot;
                std::thread(start_admin_cmd, slot, gui).detach();
            }
            break;
        case ToolKind::TextEditor:
            if (!t.editor) t.editor.emplace();
            break;
        case ToolKind::FolderDiff:
            if (!t.diff) t.diff.emplace();
            break;
        case ToolKind::AsciiTable:
            t.ascii_open = true;
            break;
        case ToolKind::Tunnels:
            t.tunnels_open = true;
            break;
        case ToolKind::KeyGenerator:
            if (!t.keygen) t.keygen = new_keygen_state();
            break;
        case ToolKind::NetworkScanner:
            if (!t.net_scan) t.net_scan = new_net_scan_state();
            break;
        case ToolKind::PortScanner:
            if (!t.port_scan) t.port_scan.emplace();
            break;
        case ToolKind::None:
            break;
    }
}

}  // namespace tav
