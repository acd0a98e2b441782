// The network and port scanner windows.
#include "tools/scanner_window.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "tools/tool_form.hpp"
#include "tools/tool_window.hpp"
#include "tools/tools_list.hpp"

namespace tav {

namespace {

using namespace scanner_metrics;
using namespace std::chrono_literals;

struct Service {
    std::uint16_t port;
    std::string_view name;
};
constexpr std::array<Service, 30> kServices{{
    {21, "ftp"},
    {22, "ssh"},
    {23, "telnet"},
    {25, "smtp"},
    {53, "dns"},
    {80, "http"},
    {110, "pop3"},
    {135, "msrpc"},
    {139, "netbios"},
    {143, "imap"},
    {443, "https"},
    {445, "smb"},
    {465, "smtps"},
    {587, "submission"},
    {993, "imaps"},
    {995, "pop3s"},
    {1433, "mssql"},
    {1521, "oracle"},
    {2049, "nfs"},
    {3306, "mysql"},
    {3389, "rdp"},
    {5432, "postgresql"},
    {5900, "vnc"},
    {5985, "winrm"},
    {5986, "winrm"},
    {6379, "redis"},
    {8080, "http-alt"},
    {8443, "https-alt"},
    {9200, "elasticsearch"},
    {27017, "mongodb"},
}};

void note(std::string_view text) {
    wrapped_text(palette::muted, text, note_size);
}

// "Scan", or "Stop" while the scan runs; true when clicked while it read "Scan". "Stop" sets
// the record's stop flag and keeps reading "Stop" until the scan task has finished.
bool scan_button(const std::shared_ptr<ScanProgress>& progress, std::string_view key,
                 bool scan_enabled) {
    if (scan_running(progress)) {
        if (tool_form::button(tr("Stop", "Hentikan"), key, ".stop")) progress->stop.store(true);
        return false;
    }
    ImGui::BeginDisabled(!scan_enabled);
    const bool clicked = tool_form::button(tr("Scan", "Pindai"), key, ".scan");
    ImGui::EndDisabled();
    return clicked;
}

void start_netscan(NetScanState& state, asio::io_context& io, const GuiHandle& gui) {
    auto addresses = parse_address_range(state.addresses);
    if (!addresses) {
        state.error = std::move(addresses.error());
        return;
    }
    auto ports = parse_port_list(state.ports);
    if (!ports) {
        state.error = std::move(ports.error());
        return;
    }
    state.error.reset();
    state.progress = start_scan(io, gui, ScanTarget{ScanTarget::Addresses{std::move(*addresses)}},
                                std::move(*ports), network_probe_timeout);
}

void start_portscan(PortScanState& state, asio::io_context& io, const GuiHandle& gui) {
    auto ports = parse_port_list(state.ports);
    if (!ports) {
        state.error = std::move(ports.error());
        return;
    }
    state.error.reset();
    const std::string host(trim_ws(state.host));
    ScanTarget target;
    if (auto v4 = parse_dotted_ipv4(host)) {
        target.value = ScanTarget::Addresses{{*v4}};
    } else {
        target.value = ScanTarget::Host{host};
    }
    state.progress = start_scan(io, gui, std::move(target), std::move(*ports), port_probe_timeout);
}

void show_netscan_form(NetScanState& state) {
    if (!tool_form::begin_grid("##netscan_form", 2, {10.0f, 6.0f})) return;
    tool_form::label(tr("Addresses", "Alamat"));
    ImGui::SetNextItemWidth(field_width);
    ImGui::InputTextWithHint("##addresses", "192.168.1.0/24", &state.addresses);
    ui_probe::item("netscan.addresses");
    tool_form::label(tr("Probe ports", "Port yang dicoba"));
    ImGui::SetNextItemWidth(field_width);
    ImGui::InputText("##probe_ports", &state.ports);
    ui_probe::item("netscan.ports");
    tool_form::end_grid();
}

void show_host_actions(const std::string& address, const std::vector<std::uint16_t>& ports,
                       std::vector<ToolAction>& actions) {
    const auto has = [&](std::uint16_t p) {
        return std::binary_search(ports.begin(), ports.end(), p);
    };
    bool first = true;
    if (has(22)) {
        if (tool_form::button("SSH", "netscan.ssh.", address))
            actions.push_back(tool_action::NewSession{address, 22, false});
        first = false;
    }
    if (has(3389)) {
        if (!first) ImGui::SameLine();
        if (tool_form::button("RDP", "netscan.rdp.", address))
            actions.push_back(tool_action::NewSession{address, 3389, true});
    }
}

void show_netscan_results(const ScanProgress::Results& results, std::vector<ToolAction>& actions) {
    ImGui::BeginChild("##netscan_results", {0, 0}, false);
    if (tool_form::begin_grid("##netscan_rows", 3, {14.0f, 4.0f}, ImGuiTableFlags_RowBg)) {
        for (const auto& [address, ports] : results) {
            const std::string text = address.to_string();
            ImGui::PushID(text.c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::PushFont(gui::mono_font(gui::DefaultMonoSize));
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopFont();
            ui_probe::item("netscan.row.", text);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            coloured_text(palette::ink, open_ports_text(ports), ports_text_size);
            ImGui::TableNextColumn();
            show_host_actions(text, ports, actions);
            ImGui::PopID();
        }
        tool_form::end_grid();
    }
    ImGui::EndChild();
}

void show_port_presets(PortScanState& state) {
    ImGui::SetNextItemWidth(port_field_width);
    ImGui::InputText("##ports", &state.ports);
    ui_probe::item("portscan.ports");
    const std::pair<const char*, std::string_view> presets[] = {
        {tr("Common", "Umum"), kCommonPorts},
        {"1-1024", "1-1024"},
        {tr("All", "Semua"), "1-65535"},
    };
    int i = 0;
    for (const auto& [label, ports] : presets) {
        ImGui::SameLine();
        ImGui::PushID(i);
        if (tool_form::button(label, "portscan.preset.", std::to_string(i))) state.ports = ports;
        ImGui::PopID();
        ++i;
    }
}

void show_portscan_form(PortScanState& state) {
    if (!tool_form::begin_grid("##portscan_form", 2, {10.0f, 6.0f})) return;
    tool_form::label("Host");
    ImGui::SetNextItemWidth(field_width);
    ImGui::InputTextWithHint("##host", "192.168.1.10 / server.lan", &state.host);
    ui_probe::item("portscan.host");
    tool_form::label("Port");
    show_port_presets(state);
    tool_form::end_grid();
}

// A text drawn twice, one pixel apart, for the weight the monospace font does not have.
void heavy_text(const std::string& text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::GetWindowDrawList()->AddText({at.x + 1.0f, at.y}, ImGui::GetColorU32(ImGuiCol_Text),
                                        text.c_str(), text.c_str() + text.size());
}

void show_portscan_results(const std::vector<std::uint16_t>& ports) {
    ImGui::BeginChild("##portscan_results", {0, 0}, false);
    if (tool_form::begin_grid("##portscan_rows", 2, {18.0f, 4.0f}, ImGuiTableFlags_RowBg)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(ports.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const std::uint16_t port = ports[static_cast<std::size_t>(i)];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::PushFont(gui::mono_font(gui::DefaultMonoSize));
                heavy_text(std::to_string(port));
                ImGui::PopFont();
                ui_probe::item("portscan.port.", std::to_string(port));
                ImGui::TableNextColumn();
                coloured_text(palette::muted, service_name(port));
            }
        }
        tool_form::end_grid();
    }
    ImGui::EndChild();
}

}  // namespace

std::string_view service_name(std::uint16_t port) {
    for (const auto& s : kServices) {
        if (s.port == port) return s.name;
    }
    return {};
}

std::string open_ports_text(const std::vector<std::uint16_t>& ports) {
    if (ports.empty()) return "-";
    std::string out;
    for (std::uint16_t p : ports) {
        if (!out.empty()) out += ", ";
        const std::string_view name = service_name(p);
        out += name.empty() ? fmt::format("{}", p) : fmt::format("{} {}", p, name);
    }
    return out;
}

bool scan_running(const std::shared_ptr<ScanProgress>& progress) {
    return progress && !progress->finished.load();
}

void show_scan_progress(ScanProgress& progress, const GuiHandle& gui) {
    const std::uint64_t done = progress.done.load();
    const float fraction =
        progress.total == 0
            ? 1.0f
            : std::min(1.0f, static_cast<float>(static_cast<double>(done) /
                                                static_cast<double>(progress.total)));
    ImGui::ProgressBar(fraction, {bar_width, 0.0f});
    ui_probe::item("scan.progress");
    if (!progress.finished.load()) gui.request_repaint_after(250ms);
}

void show_netscan_window(NetScanState& state, asio::io_context& io, const GuiHandle& gui,
                         std::vector<ToolAction>& actions) {
    show_netscan_form(state);
    if (scan_button(state.progress, "netscan", true)) start_netscan(state, io, gui);
    if (state.progress) {
        ImGui::SameLine();
        show_scan_progress(*state.progress, gui);
    }
    note(
        tr("A machine shows up when it answers on one of these ports, even with a refusal. One "
           "behind a firewall that drops everything stays hidden.",
           "Mesin muncul bila menjawab di salah satu port ini, walau menolak. Mesin di balik "
           "firewall yang membuang semua paket tidak terlihat."));
    if (state.error) wrapped_text(palette::red, *state.error);
    if (!state.progress) return;
    const ScanProgress::Results results = state.progress->results_copy();
    note(trf("{} machines found", "{} mesin ditemukan", results.size()));
    ImGui::Separator();
    show_netscan_results(results, actions);
}

void show_portscan_window(PortScanState& state, asio::io_context& io, const GuiHandle& gui) {
    show_portscan_form(state);
    if (scan_button(state.progress, "portscan", !trim_ws(state.host).empty()))
        start_portscan(state, io, gui);
    if (state.progress) {
        ImGui::SameLine();
        show_scan_progress(*state.progress, gui);
    }
    note(tr("Scan only machines you manage or have permission to test.",
            "Pindai hanya mesin yang Anda kelola atau yang Anda diizinkan untuk diuji."));
    if (state.error) wrapped_text(palette::red, *state.error);
    if (!state.progress) return;
    if (auto error = state.progress->error_copy()) wrapped_text(palette::red, *error);
    std::vector<std::uint16_t> open;
    {
        std::lock_guard lock(state.progress->results_mutex);
        for (const auto& [address, ports] : state.progress->results)
            open.insert(open.end(), ports.begin(), ports.end());
    }
    note(trf("{} open ports", "{} port terbuka", open.size()));
    ImGui::Separator();
    show_portscan_results(open);
}

void netscan_tool(std::optional<NetScanState>& state, asio::io_context& io, const GuiHandle& gui,
                  std::vector<ToolAction>& actions) {
    if (!state) return;
    const bool open = tool_window(ToolKind::NetworkScanner, tool_title(ToolKind::NetworkScanner),
                                  [&] { show_netscan_window(*state, io, gui, actions); });
    if (!open) {
        if (state->progress) state->progress->stop.store(true);
        state.reset();
    }
}

void portscan_tool(std::optional<PortScanState>& state, asio::io_context& io,
                   const GuiHandle& gui) {
    if (!state) return;
    if (state->ports.empty()) state->ports = "1-1024";
    const bool open = tool_window(ToolKind::PortScanner, tool_title(ToolKind::PortScanner),
                                  [&] { show_portscan_window(*state, io, gui); });
    if (!open) {
        if (state->progress) state->progress->stop.store(true);
        state.reset();
    }
}

}  // namespace tav
