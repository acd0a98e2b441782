#pragma once
// The application object: every piece of state that lives longer than one frame, and the
// runtime all network work runs on.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/app_shell.hpp"
#include "app/folder_dialog.hpp"
#include "app/runtime.hpp"
#include "app/session_editor.hpp"
#include "app/status_bar.hpp"
#include "app/tabs.hpp"
#include "base/channel.hpp"
#include "import/import_types.hpp"
#include "session/store.hpp"
#include "tools/tools_state.hpp"
#include "updater/updater.hpp"

namespace tav {

// The side panel's shown tab.
enum class SideTab : std::uint8_t { Sessions = 0, Files = 1, Tools = 2 };

struct PendingReconnect {
    std::uint64_t tab_id = 0;
    Session session;
};

// The central area's size in physical pixels, the size an embedded remote desktop gets.
struct PaneSize {
    std::uint32_t width = 1280;
    std::uint32_t height = 800;
    bool operator==(const PaneSize&) const = default;
};

// The About window's logo texture, made the first time the window is drawn.
struct LogoTexture {
    ImTextureID texture = nullptr;
    int width = 0;
    int height = 0;
};

class App {
  public:
    explicit App(ShellContext shell);
    // Shuts the runtime down first, then releases the rest in the order of the fields below.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One frame, between ImGui::NewFrame and ImGui::Render.
    void update();

    // The window shell's context: repaint requests and closing the window.
    ShellContext shell;

    // Plain values (nothing to release).
    std::optional<unsigned long> main_window;  // the X11 window, once known
    std::optional<PendingClose> pending_close;
    std::size_t active_tab = 0;
    std::uint64_t next_tab_id = 0;  // the last tab id handed out
    PaneSize pane_size;
    bool update_banner_hidden = false;
    bool installer_started = false;
    bool update_window_open = false;
    bool update_check_running = false;
    bool about_open = false;
    bool files_hovered = false;
    StatusKind status_kind = StatusKind::Plain;
    SideTab side_tab = SideTab::Sessions;

    // Owning fields, declared in reverse order of release: the runtime goes first, the tool
    // states last.
    ToolsState tools;
    std::vector<std::string> dropped_files;
    std::optional<LogoTexture> logo;
    std::optional<std::string> update_notice;
    std::vector<Notes> changelog;
    UpdateState update_state;
    Sender<UpdateCheckRequest> update_tx;
    Receiver<UpdateMsg> update_rx;
    std::optional<Session> pending_connect;
    std::deque<PendingConnect> connecting;  // waiting for their stored password, oldest first
    std::optional<PendingReconnect> pending_reconnect;
    std::string status_text;
    std::optional<ExportSelection> export_selection;
    std::optional<FolderDialog> folder_dialog;
    std::optional<ImportResult> import_result;
    std::optional<PendingPassword> pending_password;
    std::optional<SessionEditorState> editor;
    // Keyring work whose outcome comes later (a password removed after a delete, the undoing of
    // a cancelled save): each is asked every frame and returns true once it is done.
    std::vector<std::function<bool(App&)>> keyring_followups;
    std::string quick_connect;
    std::string tree_search;
    std::vector<Tab> tabs;
    SessionStore store;
    Runtime runtime;
};

// Sets the status line.
inline void set_status_line(App& app, std::string text, StatusKind kind) {
    app.status_text = std::move(text);
    app.status_kind = kind;
}

}  // namespace tav
