// The tools host: draws the open tool windows (none exists yet), moves their result lines
// into the status line and applies their requests after all of them.
#include "app/tool_windows.hpp"

#include <algorithm>

#include "app/app.hpp"

namespace tav {

namespace {

const Session* stored_session(const App& app, const std::string& id) {
    auto it = std::find_if(app.store.sessions.begin(), app.store.sessions.end(),
                           [&](const Session& s) { return s.id == id; });
    return it == app.store.sessions.end() ? nullptr : &*it;
}

struct ActionApplier {
    App& app;

    void operator()(const tool_action::EditSession& a) {
        if (const Session* s = stored_session(app, a.id)) {
            app.editor = SessionEditorState{clone_session(*s), {}, std::nullopt, true};
        }
    }
    void operator()(const tool_action::ConnectSession& a) {
        if (const Session* s = stored_session(app, a.id)) app.pending_connect = clone_session(*s);
    }
};

}  // namespace

void show_tool_windows(App& app, const GuiHandle&) {
    std::vector<ToolAction> actions;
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
