// The side panel. Files is available while the active tab is an SSH session, connected or
// not; otherwise the panel falls back to Sessions.
#include "app/side_panel.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/files_panel.hpp"
#include "app/form_widgets.hpp"
#include "app/open_tool.hpp"
#include "app/session_tree.hpp"
#include "app/ui_probe.hpp"
#include "app/widgets.hpp"
#include "base/text.hpp"
#include "tools/tools_list.hpp"

namespace tav {

namespace {

bool files_available(const App& app) {
    return app.active_tab < app.tabs.size() &&
           app.tabs[app.active_tab].session.protocol == SessionProtocol::Ssh;
}

struct TabButton {
    SideTab tab;
    IconKind icon;
    const char* label;
    const char* tooltip;
    bool enabled;
    const char* probe;
};

}  // namespace

void side_tab_strip(SideTab& tab, bool files) {
    const TabButton buttons[] = {
        {SideTab::Sessions, IconKind::Sessions, tr("Sessions", "Sesi"), nullptr, true,
         "side_tab:sessions"},
        {SideTab::Files, IconKind::Files, tr("Files", "Berkas"),
         files
             ? tr("Files on the active SSH server (SFTP)", "Berkas di server SSH yang aktif (SFTP)")
             : tr("Open an SSH tab to browse its files", "Buka tab SSH untuk menjelajah berkasnya"),
         files, "side_tab:files"},
        {SideTab::Tools, IconKind::Tools, "Tools",
         tr("Utilities: processes, editor, SSH keys, scanners",
            "Utilitas: proses, editor, SSH key, scanner"),
         true, "side_tab:tools"},
    };
    bool first = true;
    for (const auto& b : buttons) {
        if (!first) ImGui::SameLine(0.0f, 4.0f);
        first = false;
        const WidgetResponse r = side_tab_button(b.icon, b.label, tab == b.tab, b.enabled);
        ui_probe::item(b.probe);
        if (b.tooltip && r.hovered) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(b.tooltip);
            ImGui::EndTooltip();
        }
        if (r.clicked && b.enabled) tab = b.tab;
    }
}

void side_panel(App& app, const GuiHandle& gui) {
    vspace(6.0f);
    const bool files = files_available(app);
    if (app.side_tab == SideTab::Files && !files) app.side_tab = SideTab::Sessions;
    side_tab_strip(app.side_tab, files);
    ImGui::Separator();

    switch (app.side_tab) {
        case SideTab::Files:
            files_panel(app, gui);
            return;
        case SideTab::Tools: {
            std::uint8_t picked = static_cast<std::uint8_t>(ToolKind::None);
            ImGui::BeginChild("##tools_list");
            show_tools_list(picked);
            ImGui::EndChild();
            if (picked != static_cast<std::uint8_t>(ToolKind::None)) open_tool(app, picked, gui);
            return;
        }
        case SideTab::Sessions:
            break;
    }
    session_tree(app, gui);
}

}  // namespace tav
