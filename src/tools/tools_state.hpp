#pragma once
// The states of all tool windows, what a tool window asks of the shell, and the result lines
// tools leave for the status bar. The tool windows themselves come later; until then every
// tool stays closed.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"

namespace tav {

// Which tool the tools list picked; 255 = nothing.
enum class ToolKind : std::uint8_t {
    Processes = 0,
    HardwareDevices = 1,
    AdminPrompt = 2,
    TextEditor = 3,
    FolderCompare = 4,
    AsciiTable = 5,
    SshTunnels = 6,
    KeyGenerator = 7,
    OpenPorts = 8,
    NetworkScanner = 9,
    PortScanner = 10,
    None = 255,
};

// The states of the individual tools; each tool window fills in its own.
struct TableTool {
    ToolKind mode = ToolKind::Processes;  // Processes, HardwareDevices or OpenPorts
};
struct EditorState {};
struct DiffState {};
struct KeygenState {};
struct NetScanState {};
struct PortScanState {};

// A result line for the status bar.
struct ToolNotice {
    std::string text;
    bool ok = true;
};

namespace tool_action {
struct EditSession {
    std::string id;
};
struct ConnectSession {
    std::string id;
};
}  // namespace tool_action

// What a tool window asks of the shell; applied after all tool windows are drawn.
using ToolAction = std::variant<tool_action::EditSession, tool_action::ConnectSession>;

struct ToolsState {
    std::optional<TableTool> processes;
    std::optional<TableTool> devices;
    std::optional<TableTool> ports;
    std::optional<EditorState> editor;
    std::optional<DiffState> diff;
    std::optional<KeygenState> keygen;
    std::optional<NetScanState> net_scan;
    std::optional<PortScanState> port_scan;
    // The administrator prompt's outcome: nothing on success, else the error text.
    std::optional<SharedSlot<std::optional<std::string>>> admin_slot;
    std::vector<ToolNotice> notices;
    bool ascii_open = false;
    bool tunnels_open = false;

    // A tool window counts as open while its state exists or its flag is set.
    bool any_open() const {
        return processes || devices || ports || editor || diff || keygen || net_scan || port_scan ||
               ascii_open || tunnels_open;
    }
};

}  // namespace tav
