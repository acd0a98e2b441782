// The session tree. Folders come first at every level, by name in byte order, then the
// sessions of that level in store order. Which folders are open is kept per full path in the
// toolkit's memory; while searching every shown folder is held open under a second id, so the
// remembered state comes back when the search is cleared.
#include "app/session_tree.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/form_widgets.hpp"
#include "app/icons.hpp"
#include "app/keyring_jobs.hpp"
#include "app/new_session.hpp"
#include "app/session_editor.hpp"
#include "app/text_draw.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "session/passwords.hpp"
#include "session/store.hpp"

namespace tav {

namespace {

constexpr float kLabelSize = 13.0f;
constexpr float kBadgeSize = 10.0f;
constexpr float kRowMinHeight = 20.0f;
constexpr float kEmptyAreaMinHeight = 24.0f;
constexpr float kMenuListMaxHeight = 320.0f;

struct TreeContext {
    const std::vector<Session>& sessions;
    const std::vector<std::string>& folders;
    bool searching = false;
    std::optional<TreeAction>& action;
};

FolderNode& insert_path(FolderNode& root, std::string_view path) {
    FolderNode* node = &root;
    for (auto& name : split_folder_path(path)) node = &node->children[name];
    return *node;
}

struct Run {
    ImFont* font;
    float size;
    ImVec2 extent;
};

Run measure(float points, std::string_view text) {
    ImFont* font = gui::ui_font(points);
    const float size = font_draw_size(font, points);
    return {font, size, text_extent(font, size, text)};
}

void draw_run(ImDrawList& dl, const Run& run, ImVec2 pos, ImU32 colour, std::string_view text,
              const ImVec4& clip) {
    if (text.empty()) return;
    dl.AddText(run.font, run.size, pos, colour, text.data(), text.data() + text.size(), 0.0f,
               &clip);
}

// Accepts a dragged session on the last item. While one is over it, `frame` decides whether
// the item gets the accent frame (its rectangle shrunk by `inset`). Returns the id when the
// session is dropped.
std::optional<std::string> accept_session_drop(bool frame, float inset = 0.0f) {
    std::optional<std::string> dropped;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (!ImGui::BeginDragDropTarget()) return dropped;
    constexpr ImGuiDragDropFlags flags =
        ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kSessionPayload, flags)) {
        if (frame) {
            ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + inset, min.y + inset),
                                                ImVec2(max.x - inset, max.y - inset),
                                                palette::accent, 3.0f, ImDrawFlags_None, 1.5f);
        }
        if (p->IsDelivery()) {
            dropped = p->Data ? std::string(static_cast<const char*>(p->Data),
                                            static_cast<std::size_t>(p->DataSize))
                              : std::string();
        }
    }
    ImGui::EndDragDropTarget();
    return dropped;
}

// Opens the popup `id` on a right click released over the item that was hovered.
void context_popup_on(bool hovered, const char* id) {
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(id);
}

void menu_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text);
        ImGui::EndTooltip();
    }
}

float widest(const std::vector<std::string>& texts, std::string_view first) {
    float w = ImGui::CalcTextSize(first.data(), first.data() + first.size()).x;
    for (const auto& t : texts) {
        w = std::max(w, ImGui::CalcTextSize(t.data(), t.data() + t.size()).x);
    }
    return w;
}

void move_to_list(const Session& s, const std::vector<std::string>& folders,
                  std::optional<TreeAction>& action) {
    const std::string current = normalize_folder_path(s.group);
    const char* top = tr("(top level)", "(tingkat atas)");
    std::optional<std::string> picked;
    begin_limited_list("##move_to", folders.size() + 1, widest(folders, top), kMenuListMaxHeight);
    ImGui::PushID(-1);
    if (text_entry(top, !current.empty())) picked = std::string();
    ui_probe::item("move:");
    ImGui::PopID();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (text_entry(folders[i], folders[i] != current)) picked = folders[i];
        ui_probe::item("move:", folders[i]);
        ImGui::PopID();
    }
    end_limited_list();
    if (picked) {
        action = tree_action::MoveSession{s.id, std::move(*picked)};
        ImGui::CloseCurrentPopup();
    }
}

void session_context_menu(const Session& s, const std::vector<std::string>& folders,
                          std::optional<TreeAction>& action) {
    if (ImGui::MenuItem(tr("Connect", "Sambungkan"))) {
        action = tree_action::Connect{clone_session(s)};
    }
    ui_probe::item("menu:connect");
    if (ImGui::MenuItem(tr("Edit", "Ubah"))) action = tree_action::Edit{clone_session(s)};
    ui_probe::item("menu:edit");
    if (ImGui::MenuItem(tr("Duplicate", "Salin"))) {
        action = tree_action::Duplicate{clone_session(s)};
    }
    ui_probe::item("menu:duplicate");
    menu_tooltip(tr("Create a new session with the same settings",
                    "Buat sesi baru dengan pengaturan yang sama"));
    if (ImGui::BeginMenu(tr("Move to", "Pindahkan ke"))) {
        move_to_list(s, folders, action);
        ImGui::EndMenu();
    } else {
        ui_probe::item("menu:move_to");
    }
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Delete", "Hapus"))) action = tree_action::Delete{s.id};
    ui_probe::item("menu:delete");
}

void session_row(std::size_t index, TreeContext& ctx) {
    const Session& s = ctx.sessions[index];
    const std::string label = session_label(s);
    const bool rdp = s.protocol == SessionProtocol::Rdp;
    const char* badge = rdp ? "RDP" : "SSH";
    const std::string text = "  " + label;
    const Run badge_run = measure(kBadgeSize, badge);
    const Run label_run = measure(kLabelSize, text);
    const float height =
        std::max(kRowMinHeight, std::max(badge_run.extent.y, label_run.extent.y) + 4.0f);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);

    ImGui::PushID(s.id.data(), s.id.data() + s.id.size());
    ImGui::PushID(static_cast<int>(index));
    ImGui::InvisibleButton("##row", ImVec2(width, height));
    ui_probe::item("row:", s.id);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();

    if (ImGui::IsItemVisible()) {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        if (hovered || held) {
            dl.AddRectFilled(min, max, with_alpha(palette::accent, held ? 30 : 18), 3.0f);
        }
        const ImVec4 clip(min.x, min.y, max.x, max.y);
        const float cy = (min.y + max.y) * 0.5f;
        const float x = min.x + 4.0f;
        draw_run(dl, badge_run, ImVec2(x, cy - badge_run.extent.y * 0.5f),
                 rdp ? palette::accent : palette::orange, badge, clip);
        draw_run(dl, label_run, ImVec2(x + badge_run.extent.x, cy - label_run.extent.y * 0.5f),
                 palette::ink, text, clip);
    }

    // A row dropped on itself is no move; the toolkit never offers a source to itself either.
    if (auto dropped = accept_session_drop(false); dropped && *dropped != s.id) {
        ctx.action = tree_action::MoveSession{std::move(*dropped), s.group};
    }
    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(kSessionPayload, s.id.data(), s.id.size());
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::EndDragDropSource();
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        ctx.action = tree_action::Connect{clone_session(s)};
    }
    if (hovered && !ImGui::GetDragDropPayload()) {
        const std::string tip =
            fmt::format("{}\n{}@{}", badge, s.username, fmt::format("{}:{}", s.host, s.port));
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
        ImGui::EndTooltip();
    }
    context_popup_on(hovered, "##session_menu");
    if (ImGui::BeginPopup("##session_menu")) {
        session_context_menu(s, ctx.folders, ctx.action);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void tree_level(const FolderNode& node, const std::string& path, TreeContext& ctx);

void folder_node(const std::string& name, const std::string& full, const FolderNode& node,
                 TreeContext& ctx) {
    // Two ids: the user's remembered state, and one held open while searching.
    const char* id = ctx.searching ? "##folder_search" : "##folder";
    if (ctx.searching) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    const bool toggled_open = ImGui::TreeNodeEx(
        id, ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_SpanAvailWidth |
                ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    // A click while searching does not close it, not even for the frame of the click.
    const bool open = ctx.searching || toggled_open;
    ui_probe::item("folder:", full);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (ImGui::IsItemVisible()) {
        static const std::string glyph = gui::with_symbols("📁 ");
        const Run glyph_run = measure(kLabelSize, glyph);
        const Run name_run = measure(kLabelSize, name);
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const ImVec4 clip(min.x, min.y, max.x, max.y);
        const float cy = (min.y + max.y) * 0.5f;
        const float x = min.x + ImGui::GetTreeNodeToLabelSpacing();
        draw_run(dl, glyph_run, ImVec2(x, cy - glyph_run.extent.y * 0.5f), palette::orange, glyph,
                 clip);
        draw_run(dl, name_run, ImVec2(x + glyph_run.extent.x, cy - name_run.extent.y * 0.5f),
                 palette::ink, name, clip);
    }
    if (auto dropped = accept_session_drop(true)) {
        ctx.action = tree_action::MoveSession{std::move(*dropped), full};
    }
    context_popup_on(hovered, "##folder_menu");
    if (ImGui::BeginPopup("##folder_menu")) {
        folder_context_menu(full, ctx.action);
        ImGui::EndPopup();
    }
    if (open) {
        ImGui::Indent();
        tree_level(node, full, ctx);
        ImGui::Unindent();
    }
}

void tree_level(const FolderNode& node, const std::string& path, TreeContext& ctx) {
    for (const auto& [name, child] : node.children) {
        const std::string full = path.empty() ? name : fmt::format("{}/{}", path, name);
        ImGui::PushID(full.data(), full.data() + full.size());
        folder_node(name, full, child, ctx);
        ImGui::PopID();
    }
    // Only the rows in view are submitted: a long list costs no more than what it shows.
    ImGuiListClipper clipper;
    clipper.Begin(int(node.sessions.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            const std::size_t i = node.sessions[std::size_t(k)];
            if (i < ctx.sessions.size()) session_row(i, ctx);
        }
    }
}

// --- carrying out the action --------------------------------------------------------------

struct Applier {
    App& app;
    const GuiHandle& gui;

    void operator()(tree_action::Connect& a) {
        connect_session(app, std::move(a.session), TabPlacement::Append, 0, gui);
    }
    void operator()(tree_action::Edit& a) { app.editor = edit_session_editor(a.session); }
    void operator()(tree_action::Duplicate& a) { app.editor = duplicate_session_editor(a.session); }
    void operator()(tree_action::NewSession& a) {
        SessionEditorState editor = new_session_editor(a.protocol);
        editor.session.group = std::move(a.folder);
        app.editor = std::move(editor);
    }
    void operator()(tree_action::NewFolder& a) {
        app.folder_dialog = FolderDialog{std::move(a.parent), {}, std::nullopt, std::nullopt};
    }
    void operator()(tree_action::RenameFolder& a) {
        const auto slash = a.path.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : a.path.substr(0, slash);
        std::string name = slash == std::string::npos ? a.path : a.path.substr(slash + 1);
        app.folder_dialog = FolderDialog{std::move(parent), std::move(name), a.path, std::nullopt};
    }
    void operator()(tree_action::DeleteFolder& a) {
        const std::string n = normalize_folder_path(a.path);
        const auto slash = n.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : n.substr(0, slash);
        if (auto r = rename_folder(app.store, n, parent); !r) {
            set_status_line(
                app,
                trf("Could not delete the folder: {:#}", "Gagal menghapus folder: {:#}", r.error()),
                StatusKind::Error);
            return;
        }
        set_status(app, trf("Folder {} deleted; what was in it moved up a level.",
                            "Folder {} dihapus; isinya naik satu tingkat.", a.path));
    }
    void operator()(tree_action::Delete& a) {
        auto& sessions = app.store.sessions;
        const bool was_saved = std::any_of(sessions.begin(), sessions.end(),
                                           [&](const Session& s) { return s.id == a.id; });
        // The folder the session leaves stays, now as a folder of its own.
        app.store.folders = collect_folders(app.store);
        std::erase_if(sessions, [&](const Session& s) { return s.id == a.id; });
        if (auto r = save_session_store(app.store); !r) {
            // Neither file changed: the session stays on disk, and so does its password.
            set_status_line(app, trf("Could not delete: {:#}", "Gagal menghapus: {:#}", r.error()),
                            StatusKind::Error);
            return;
        }
        set_status(app, tr("Session deleted.", "Sesi dihapus."));
        if (!was_saved) return;
        // The password goes only once the session is gone from the files, on a thread of its
        // own: the keyring may keep it waiting for an unlock prompt.
        const char* waiting = tr("Session deleted; removing its password from the keyring…",
                                 "Sesi dihapus; menghapus kata sandinya dari keyring…");
        set_status_line(app, waiting, StatusKind::Plain);
        auto job = std::make_shared<KeyringJob<Result<void>>>(KeyringJob<Result<void>>::start(
            [id = a.id] { return remove_password(id); }, app.shell.gui));
        app.keyring_followups.push_back([job, waiting = std::string(waiting)](App& app) {
            auto removed = job->take();
            if (!removed) return false;
            if (!*removed) {
                set_status_line(
                    app,
                    trf("Session deleted, but its password was not removed: {:#}",
                        "Sesi dihapus, tapi kata sandinya gagal dihapus: {:#}", removed->error()),
                    StatusKind::Error);
            } else if (app.status_text == waiting) {
                set_status(app, tr("Session deleted.", "Sesi dihapus."));
            }
            return true;
        });
    }
    void operator()(tree_action::MoveSession& a) {
        auto& sessions = app.store.sessions;
        app.store.folders = collect_folders(app.store);
        auto it = std::find_if(sessions.begin(), sessions.end(),
                               [&](const Session& s) { return s.id == a.id; });
        if (it != sessions.end()) it->group = normalize_folder_path(a.folder);
        if (sessions.size() > 1)
            std::stable_sort(sessions.begin(), sessions.end(), compare_sessions);
        if (auto r = save_session_store(app.store); !r) {
            set_status_line(app, trf("Could not move: {:#}", "Gagal memindahkan: {:#}", r.error()),
                            StatusKind::Error);
            return;
        }
        const std::string where = normalize_folder_path(a.folder).empty()
                                      ? std::string(tr("the top level", "tingkat atas"))
                                      : a.folder;
        set_status(app, trf("Moved to {}.", "Dipindahkan ke {}.", where));
    }
};

}  // namespace

FolderNode build_folder_tree(const std::vector<Session>& sessions, std::string_view search,
                             const std::vector<std::string>& folders) {
    const std::string query = to_lower_full(trim_ws(search));
    FolderNode root;
    if (query.empty()) {
        for (const auto& f : folders) insert_path(root, f);
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Session& s = sessions[i];
        if (!query.empty()) {
            const std::string text = to_lower_full(
                fmt::format("{} {} {} {}", session_label(s), s.host, s.username, s.group));
            if (text.find(query) == std::string::npos) continue;
        }
        insert_path(root, s.group).sessions.push_back(i);
    }
    return root;
}

void session_list(const std::vector<Session>& sessions, const std::string& search,
                  const std::vector<std::string>& folders, std::optional<TreeAction>& action) {
    const FolderNode root = build_folder_tree(sessions, search, folders);
    if (root.sessions.empty() && root.children.empty()) {
        vspace(12.0f);
        const char* text = sessions.empty()
                               ? tr("No sessions yet. Start with the SSH session button above.",
                                    "Belum ada sesi. Mulai dari tombol Sesi SSH di atas.")
                               : tr("No matching sessions.", "Tidak ada sesi yang cocok.");
        // Wrapped: the side panel may be narrower than the line.
        wrapped_text(palette::muted, text, 12.0f);
        ui_probe::item("tree:message:", text);
        return;
    }
    TreeContext ctx{sessions, folders, !trim_ws(search).empty(), action};
    tree_level(root, std::string(), ctx);
}

void folder_context_menu(const std::string& path, std::optional<TreeAction>& action) {
    if (ImGui::MenuItem(tr("New SSH session here", "Sesi SSH baru di sini"))) {
        action = tree_action::NewSession{SessionProtocol::Ssh, path};
    }
    ui_probe::item("menu:new_ssh");
    if (ImGui::MenuItem(tr("New RDP session here", "Sesi RDP baru di sini"))) {
        action = tree_action::NewSession{SessionProtocol::Rdp, path};
    }
    ui_probe::item("menu:new_rdp");
    ImGui::Separator();
    if (path.empty()) {
        if (ImGui::MenuItem(tr("New folder…", "Folder baru…"))) {
            action = tree_action::NewFolder{path};
        }
        ui_probe::item("menu:new_folder");
        return;
    }
    if (ImGui::MenuItem(tr("New subfolder…", "Subfolder baru…"))) {
        action = tree_action::NewFolder{path};
    }
    ui_probe::item("menu:new_folder");
    if (ImGui::MenuItem(tr("Rename…", "Ganti nama…"))) action = tree_action::RenameFolder{path};
    ui_probe::item("menu:rename_folder");
    if (ImGui::MenuItem(tr("Delete folder", "Hapus folder"))) {
        action = tree_action::DeleteFolder{path};
    }
    ui_probe::item("menu:delete_folder");
    menu_tooltip(tr("Its sessions and subfolders move up one level; nothing is deleted",
                    "Sesi dan subfoldernya naik satu tingkat; tidak ada yang terhapus"));
}

void session_tree(App& app, const GuiHandle& gui) {
    coloured_text(palette::accent, "User sessions", 12.0f);
    vspace(4.0f);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##tree_search", tr("Search sessions…", "Cari sesi…"),
                             &app.tree_search);
    ui_probe::item("tree:search");
    vspace(4.0f);
    ImGui::Separator();

    const std::vector<std::string> folders = collect_folders(app.store);
    std::optional<TreeAction> action;

    // The scroll area is as high as the tree was last frame, leaving at least the empty
    // area's height below it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("##tree_height");
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float room =
        std::max(ImGui::GetContentRegionAvail().y - kEmptyAreaMinHeight - spacing, 1.0f);
    const float height = std::clamp(storage->GetFloat(height_key, room), 1.0f, room);
    ImGui::BeginChild("##tree", ImVec2(0.0f, height));
    session_list(app.store.sessions, app.tree_search, folders, action);
    {
        const ImGuiWindow* tree = ImGui::GetCurrentWindow();
        storage->SetFloat(height_key, tree->DC.CursorMaxPos.y - tree->DC.CursorStartPos.y);
    }
    ImGui::EndChild();

    // The empty area below the tree: a drop there moves a session to the top level.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::InvisibleButton("##empty_area",
                           ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, kEmptyAreaMinHeight)));
    ui_probe::item("tree:empty");
    const bool hovered = ImGui::IsItemHovered();
    if (auto dropped = accept_session_drop(true, 2.0f)) {
        action = tree_action::MoveSession{std::move(*dropped), std::string()};
    }
    context_popup_on(hovered, "##empty_menu");
    if (ImGui::BeginPopup("##empty_menu")) {
        folder_context_menu(std::string(), action);
        ImGui::EndPopup();
    }

    if (action) apply_tree_action(app, std::move(*action), gui);
}

void apply_tree_action(App& app, TreeAction action, const GuiHandle& gui) {
    std::visit(Applier{app, gui}, action);
}

}  // namespace tav
