// The tools host: draws the open tool windows, moves their result lines into the status line
// and applies their requests after all of them.
#include "app/tool_windows.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "base/text.hpp"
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
};

// The form of the tool windows: a title bar with a close button, neither collapsible nor
// resizable, anchored at the centre of the program's window. The title's id stays the same in
// both languages. Returns false once the close button was used.
template <class Body>
bool tool_window(const char* title, const char* id, Body body) {
    bool open = true;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    const std::string label = fmt::format("{}###{}", title, id);
    if (ImGui::Begin(label.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        body();
    }
    ImGui::End();
    return open;
}

}  // namespace

void show_tool_windows(App& app, const GuiHandle&) {
    std::vector<ToolAction> actions;
    if (app.tools.tunnels_open) {
        const bool open =
            tool_window(tr("SSH tunnels (port forwarding)", "SSH tunnel (port forwarding)"),
                        "ssh-tunnels", [&] { tunnels_window(app.store.sessions, actions); });
        if (!open) app.tools.tunnels_open = false;
    }
    for (auto& notice : app.tools.notices) {
        set_status_line(app, std::move(notice.text),
                        notice.ok ? StatusKind::Success : StatusKind::Error);
    }
    app.tools.notices.clear();
    apply_tool_actions(app, std::move(actions));
}

void apply_tool_actions(App& app, std::vector<ToolAction> actions) {
    ActionApplier applier{app};
    for (const auto& a : actions) std::visit(applier, a);
}

}  // namespace tav
