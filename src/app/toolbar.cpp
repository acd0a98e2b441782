#include "app/toolbar.hpp"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/help_menu.hpp"
#include "app/new_session.hpp"
#include "app/quick_connect.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "app/widgets.hpp"
#include "base/input.hpp"
#include "import/scan.hpp"
#include "import/ssh_config.hpp"

namespace tav {

namespace {

constexpr float quick_connect_width = 210.0f;

// The toolbar's row, left to right: buttons the toolkit's spacing apart; fixed spaces and
// separators exactly as wide as given, so that two spaces around a hidden button add up.
class Row {
  public:
    // Before each item that is drawn.
    void item() {
        if (!first_) ImGui::SameLine(0.0f, after_space_ ? 0.0f : -1.0f);
        first_ = false;
        after_space_ = false;
    }
    void space(float width) {
        after_space_ = true;
        item();
        ImGui::Dummy(ImVec2(width, 0.0f));
        after_space_ = true;
    }
    // Space of 4, a vertical separator line with 6 points of spacing, space of 4.
    void separator() {
        space(4.0f);
        item();
        vertical_separator(widget_metrics::toolbar_height, 6.0f);
        after_space_ = true;
        space(4.0f);
    }
    // A toolbar button that may be hidden; a hidden one takes no room.
    bool button(const char* glyph, const char* label, const char* key, const char* tooltip,
                bool shown, ImU32 colour) {
        if (!shown) return false;
        item();
        const bool clicked = toolbar_button(glyph, label, tooltip, colour).clicked;
        ui_probe::item(key);
        return clicked;
    }

  private:
    bool first_ = true;
    bool after_space_ = false;
};

bool enter_pressed() {
    for (const InputEvent& e : frame_input().events) {
        if (e.kind == InputKind::KeyPress &&
            (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER)) {
            return true;
        }
    }
    return false;
}

// The tab Close and Reconnect act on: the active one, read as the last when past the end.
std::optional<std::size_t> active_index(const App& app) {
    if (app.tabs.empty()) return std::nullopt;
    return std::min(app.active_tab, app.tabs.size() - 1);
}

}  // namespace

void reload_sessions(App& app) {
    app.store = load_session_store();
    const std::size_t count = app.store.sessions.size();
    if (app.store.kept_aside.empty()) {
        set_status_line(app, trf("{} sessions reloaded.", "{} sesi dimuat ulang.", count),
                        StatusKind::Success);
    } else {
        // A file that could not be read was moved aside rather than overwritten: say where.
        set_status_line(app,
                        trf("{} sessions reloaded; an unreadable file was kept as {}",
                            "{} sesi dimuat ulang; berkas yang tidak terbaca disimpan sebagai {}",
                            count, kept_aside_text(app.store)),
                        StatusKind::Error);
    }
}

void toolbar(App& app) {
    const bool have_tabs = !app.tabs.empty();

    Row row;
    if (row.button("➕", tr("SSH session", "Sesi SSH"), "toolbar/ssh",
                   tr("Create a new SSH session", "Buat sesi SSH baru"), true, palette::orange)) {
        app.editor = new_session_editor(SessionProtocol::Ssh);
    }
    if (row.button("🖥", tr("RDP session", "Sesi RDP"), "toolbar/rdp",
                   tr("Create a new RDP session", "Buat sesi RDP baru"), true, palette::accent)) {
        app.editor = new_session_editor(SessionProtocol::Rdp);
    }
    row.separator();
    if (row.button("✖", tr("Close", "Tutup"), "toolbar/close",
                   tr("Close the active tab", "Tutup tab yang aktif"), have_tabs, palette::red)) {
        if (auto i = active_index(app)) app.pending_close = PendingClose{*i, false};
    }
    if (row.button(
            "⟳", tr("Reconnect", "Sambung ulang"), "toolbar/reconnect",
            tr("Disconnect and connect this tab again", "Putuskan lalu sambungkan lagi tab ini"),
            have_tabs, palette::green)) {
        if (auto i = active_index(app)) {
            const Tab& tab = app.tabs[*i];
            app.pending_reconnect = PendingReconnect{tab.id, clone_session(tab.session)};
        }
    }
    row.separator();
    if (row.button("📂", tr("Reload", "Muat ulang"), "toolbar/reload",
                   tr("Read sessions.json again", "Baca ulang sessions.json"), true,
                   palette::accent)) {
        reload_sessions(app);
    }
    if (row.button("📥", tr("Import", "Impor"), "toolbar/import",
                   tr("Import sessions from OpenSSH, PuTTY or MobaXterm",
                      "Impor sesi dari OpenSSH, PuTTY atau MobaXterm"),
                   true, palette::orange)) {
        app.import_result = scan_import_sources(app.store.sessions);
    }
    if (row.button("📤", tr("Export", "Ekspor"), "toolbar/export",
                   tr("Save sessions to a file another Tavorine can import",
                      "Simpan sesi ke berkas yang bisa diimpor Tavorine lain"),
                   !app.store.sessions.empty(), palette::orange)) {
        ExportSelection selection;
        for (const Session& s : app.store.sessions) selection.entries.push_back({s.id, true});
        app.export_selection = std::move(selection);
    }
    row.item();
    const WidgetResponse help = toolbar_button(
        "ℹ", tr("Help", "Bantuan"),
        tr("Updates, language, about Tavorine", "Pembaruan, bahasa, tentang Tavorine"),
        palette::accent);
    ui_probe::item("toolbar/help");
    help_popup(app, help.clicked, help.held, help.min, help.max);

    row.space(12.0f);
    row.item();
    quick_connect(app);
}

void quick_connect(App& app) {
    ImGui::BeginGroup();
    add_space(14.0f - ImGui::GetStyle().ItemSpacing.y);
    sized_text("Quick connect", 10.5f, palette::accent);
    ImGui::SetNextItemWidth(quick_connect_width);
    ImGui::InputTextWithHint("##quick_connect", tr("user@host:port", "pengguna@host:port"),
                             &app.quick_connect);
    ui_probe::item("toolbar/quick_connect");
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tr("user@host, user@host:port, or a Host alias from ~/.ssh/config "
                                   "(e.g. wsl, as in `ssh wsl`)",
                                   "pengguna@host, pengguna@host:port, atau alias Host dari "
                                   "~/.ssh/config (mis. wsl, seperti `ssh wsl`)"));
    }
    // The entry is taken when Enter makes the field give up the keyboard focus.
    const bool submitted = ImGui::IsItemDeactivated() && enter_pressed();
    ImGui::EndGroup();
    if (!submitted) return;

    Result<Session> session = parse_quick_connect(app.quick_connect, resolve_ssh_alias);
    if (!session) {
        // The field keeps its text so the entry can be corrected.
        set_status_line(app, session.error().message(), StatusKind::Error);
        return;
    }
    app.quick_connect.clear();
    app.pending_connect = std::move(*session);
}

}  // namespace tav
