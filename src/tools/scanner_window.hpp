#pragma once
// The network scanner and the port scanner windows. Each starts a scan on the runtime with a
// button that reads "Stop" while the scan runs, shows its progress, and draws what the shared
// progress record holds on every frame. UI thread only; nothing here waits for a scan.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

namespace scanner_metrics {
inline constexpr float field_width = 260.0f;       // address, probe ports and host fields
inline constexpr float port_field_width = 180.0f;  // the port scanner's ports field
inline constexpr float bar_width = 260.0f;
inline constexpr float note_size = 11.5f;
inline constexpr float ports_text_size = 12.0f;
}  // namespace scanner_metrics

// The port presets of the port scanner.
inline constexpr std::string_view kCommonPorts =
    "21,22,23,25,53,80,110,135,139,143,443,445,993,995,1433,3306,3389,5432,5900,5985,6379,8080,"
    "8443,27017";

// The usual service on a port ("ssh" for 22); empty for a port without one.
std::string_view service_name(std::uint16_t port);
// An address's open ports as the network scanner lists them: "22 ssh, 8081"; "-" for none.
std::string open_ports_text(const std::vector<std::uint16_t>& ports);
// True while the record's scan has not finished.
bool scan_running(const std::shared_ptr<ScanProgress>& progress);

// The progress bar of a scan; keeps frames coming every 250 ms while it runs.
void show_scan_progress(ScanProgress& progress, const GuiHandle& gui);

// The network scanner's content. Its "SSH" and "RDP" buttons add new sessions to `actions`.
void show_netscan_window(NetScanState& state, asio::io_context& io, const GuiHandle& gui,
                         std::vector<ToolAction>& actions);
// The port scanner's content.
void show_portscan_window(PortScanState& state, asio::io_context& io, const GuiHandle& gui);

// The host's steps: the window in its frame; closing stops the running scan and drops the
// state. The port scanner's emptied ports field is filled with "1-1024" first.
void netscan_tool(std::optional<NetScanState>& state, asio::io_context& io, const GuiHandle& gui,
                  std::vector<ToolAction>& actions);
void portscan_tool(std::optional<PortScanState>& state, asio::io_context& io, const GuiHandle& gui);

}  // namespace tav
