// The tools host: polls the tool workers' result slots, draws the open tool windows, applies
// what they asked of the shell, then moves the tools' notices into the status line.
#include "app/tool_windows.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "base/text.hpp"
#include "tools/ascii_window.hpp"
#include "tools/editor_window.hpp"
#include "tools/folder_compare_window.hpp"
#include "tools/keygen_window.hpp"
#include "tools/scanner_window.hpp"
#include "tools/system_table_window.hpp"
#include "tools/system_tables.hpp"
#include "tools/tool_window.hpp"
#include "tools/tools_list.hpp"
#include "tools/tunnels_window.hpp"

namespace tav {

namespace {

const Session* stored_session(const App& app, const std::string& id) {
    auto it = std::find_if(app.store.sessions.begin(), app.store.sessions.end(),
                           [&](const Session& s) { return s.id == id; });
    return it == app.store.sessions.end() ? nullptr : &*it;
}

struct ActionApplier {
    App& app;

    // The editor on a copy of the saved session: empty password, no source, editing.
    void operator()(const tool_action::EditSession& a) {
        if (const Session* s = stored_session(app, a.id)) {
            app.editor = SessionEditorState{clone_session(*s), {}, std::nullopt, true};
        }
    }
    // Connected at the end of the frame, in a new tab.
    void operator()(const tool_action::ConnectSession& a) {
        if (const Session* s = stored_session(app, a.id)) app.pending_connect = clone_session(*s);
    }
    // A new session for a found host, in the editor as a new one.
    void operator()(const tool_action::NewSession& a) {
        Session s = new_session(a.rdp ? SessionProtocol::Rdp : SessionProtocol::Ssh);
        s.name = a.host;
        s.host = a.host;
        s.port = a.port;
        app.editor = SessionEditorState{std::move(s), {}, std::nullopt, false};
    }
};

// Takes a finished worker's value out of the slot; the slot is let go once it has one.
template <class T>
std::optional<T> poll(std::optional<SharedSlot<T>>& slot) {
    if (!slot) return std::nullopt;
    std::optional<T> value = (*slot)->take();
    if (value) slot.reset();
    return value;
}

void poll_admin(ToolsState& t) {
    if (auto outcome = poll(t.admin_slot); outcome && *outcome) {
        t.notices.push_back({trf("Could not start it: {}", "Gagal membuka: {}", **outcome), false});
    }
}

void table_tool(std::optional<TableTool>& state, const GuiHandle& gui) {
    if (!state) return;
    TableTool& t = *state;
    if (auto loaded = poll(t.loading_slot)) {
        if (auto* table = std::get_if<SystemTable>(&*loaded)) {
            t.table = std::move(*table);
            t.error.reset();
        } else {
            t.error = std::get<std::string>(*loaded);
        }
    }
    if (auto ended = poll(t.end_slot)) {
        t.end_message = ToolMessage{ended->text, !ended->is_error};
        refresh_system_table(t, gui);
    }
    const char* title = tool_title(t.mode);
    const bool open = tool_window(t.mode, title, [&] { system_table_tool(t, gui); });
    if (!open) state.reset();
}

// A tool whose window is not built yet; closing drops its state.
template <class State>
void stand_in_tool(std::optional<State>& state, ToolKind kind) {
    if (!state) return;
    const char* title = tool_title(kind);
    if (!tool_window(kind, title, [&] { not_built_body(title); })) state.reset();
}

}  // namespace

void show_tool_windows(App& app, const GuiHandle& gui) {
    ToolsState& t = app.tools;
    std::vector<ToolAction> actions;

    poll_admin(t);
    table_tool(t.processes, gui);
    table_tool(t.devices, gui);
    table_tool(t.ports, gui);

    if (t.editor) editor_tool(t.editor);

    if (t.diff) {
        if (auto result = poll(t.diff->slot)) {
            if (auto* rows = std::get_if<std::vector<DiffRow>>(&*result)) {
                t.diff->rows = std::move(*rows);
                t.diff->error.reset();
            } else {
                t.diff->error = std::get<std::string>(*result);
            }
        }
        if (!tool_window(ToolKind::FolderDiff, tool_title(ToolKind::FolderDiff),
                         [&] { show_diff_window(*t.diff, gui); })) {
            t.diff.reset();
        }
    }

    if (t.ascii_open) {
        t.ascii_open = tool_window(ToolKind::AsciiTable, tool_title(ToolKind::AsciiTable), [] {
            ImGui::BeginChild("##ascii_scroll", {0, 0}, false,
                              ImGuiWindowFlags_HorizontalScrollbar);
            show_ascii_window();
            ImGui::EndChild();
        });
    }

    if (t.tunnels_open) {
        t.tunnels_open = tool_window(ToolKind::Tunnels, tool_title(ToolKind::Tunnels),
                                     [&] { tunnels_window(app.store.sessions, actions); });
    }

    keygen_tool(t.keygen, gui);
    netscan_tool(t.net_scan, app.runtime.io(), gui, actions);
    portscan_tool(t.port_scan, app.runtime.io(), gui);

    apply_tool_actions(app, std::move(actions));

    for (auto& notice : t.notices) {
        set_status_line(app, std::move(notice.text),
                        notice.ok ? StatusKind::Success : StatusKind::Error);
    }
    t.notices.clear();
}

void apply_tool_actions(App& app, std::vector<ToolAction> actions) {
    ActionApplier applier{app};
    for (const auto& a : actions) std::visit(applier, a);
}

}  // namespace tav
