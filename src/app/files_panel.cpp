#include "app/files_panel.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/files_edit.hpp"
#include "app/files_lists.hpp"
#include "app/form_widgets.hpp"
#include "app/text_draw.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "app/widgets.hpp"
#include "base/input.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "platform/dialogs.hpp"
#include "sftp/size_text.hpp"

namespace tav {

namespace {

constexpr float kSmall = 11.5f;
constexpr float kRowHeight = 20.0f;
constexpr ImU32 kSelectedFill = rgb(0xE4EFFA);
constexpr ImU32 kHoverFill = rgb(0xF4F6F8);
constexpr ImU32 kFolderColour = rgb(0xD97206);

std::uint64_t next_id(SftpPanel& panel) {
    return ++panel.next_id;
}

// The selected entry when it is a file of the folder shown.
const RemoteEntry* selected_file(const SftpPanel& panel) {
    if (!panel.selected) return nullptr;
    for (const auto& e : panel.entries) {
        if (e.path == *panel.selected) return e.is_dir ? nullptr : &e;
    }
    return nullptr;
}

bool escape_pressed() {
    for (const auto& e : frame_input().events) {
        if (e.kind == InputKind::KeyPress && e.key == GLFW_KEY_ESCAPE) return true;
    }
    return false;
}

std::size_t count_replacements(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (next_code_point(text, pos) == 0xFFFD) ++n;
    }
    return n;
}

void draw_entry_icon(ImDrawList& dl, const RemoteEntry& entry, ImVec2 row_min, float centre_y) {
    const float x = row_min.x + 4.0f;
    const float y = centre_y - 6.0f;
    if (entry.is_dir) {
        dl.AddRectFilled(ImVec2(x, y + 1.0f), ImVec2(x + 14.0f, y + 11.0f), kFolderColour, 2.0f);
        dl.AddRectFilled(ImVec2(x, y - 1.0f), ImVec2(x + 6.0f, y + 2.0f), kFolderColour, 1.0f);
    } else {
        dl.AddRect(ImVec2(x + 2.0f, y), ImVec2(x + 12.0f, y + 12.0f), palette::muted, 1.5f, 0,
                   1.2f);
    }
}

// The made-up row of the parent folder.
RemoteEntry parent_entry(const SftpPanel& panel) {
    RemoteEntry e;
    e.name = "..";
    e.path = parent_path(panel.path);
    e.is_dir = true;
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Requests and transfers

void flush_requests(SftpPanel& panel, const std::optional<SshLink>& link) {
    std::vector<SftpRequest> requests = std::exchange(panel.requests, {});
    if (!link) return;
    for (auto& r : requests) {
        // A closed channel drops it: the worker has ended.
        (void)link->sftp_requests.send(std::move(r));
    }
}

void navigate_to(SftpPanel& panel, std::string folder) {
    panel.loading = true;
    panel.notice.reset();
    panel.requests.push_back(sftp_req::List{std::move(folder)});
}

std::string join_remote(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

void queue_upload(SftpPanel& panel, const std::string& local) {
    const std::filesystem::path p(local);
    const std::string name = utf8_or_replacement(p.filename().native());
    if (p.has_parent_path()) {
        panel.last_local_folder = p.parent_path();
    } else {
        panel.last_local_folder.reset();
    }
    const std::uint64_t id = next_id(panel);
    std::uint64_t total = 0;
    struct stat st {};
    if (::stat(local.c_str(), &st) == 0) total = static_cast<std::uint64_t>(st.st_size);
    panel.transfers.push_back(
        Transfer{name, panel.path, transfer_state::Running{}, id, 0, total, true});
    panel.requests.push_back(sftp_req::Upload{id, local, panel.path});
}

std::optional<std::filesystem::path> default_download_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    const std::filesystem::path downloads = std::filesystem::path(home) / "Downloads";
    std::error_code ec;
    if (std::filesystem::is_directory(downloads, ec)) return downloads;
    return std::filesystem::path(home);
}

void save_from_server(SftpPanel& panel, const RemoteEntry& entry) {
    SaveFileOptions options;
    options.title = tr("Save from the server", "Simpan dari server");
    options.proposed_name = entry.name;
    if (panel.last_local_folder && !panel.last_local_folder->empty()) {
        options.start_folder = panel.last_local_folder;
    } else {
        options.start_folder = default_download_folder();
    }
    const auto chosen = save_file_dialog(options);
    if (!chosen) return;
    if (chosen->has_parent_path()) {
        panel.last_local_folder = chosen->parent_path();
    } else {
        panel.last_local_folder.reset();
    }
    const std::uint64_t id = next_id(panel);
    panel.transfers.push_back(
        Transfer{entry.name, "", transfer_state::Running{}, id, 0, entry.size, false});
    panel.requests.push_back(sftp_req::Download{id, entry.path, chosen->native()});
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string modified_text(std::optional<std::int64_t> modified) {
    if (!modified) return "—";
    const auto t = static_cast<std::time_t>(*modified);
    if (static_cast<std::int64_t>(t) != *modified) return "—";
    std::tm local{};
    if (!localtime_r(&t, &local)) return "—";
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    if (n == 0) return "—";
    return std::string(buf, n);
}

std::string entry_tooltip(const RemoteEntry& entry) {
    const std::string date = modified_text(entry.modified);
    if (entry.is_dir) {
        const char* kind =
            entry.is_link ? tr("folder (link)", "folder (tautan)") : tr("folder", "folder");
        return trf("{}\nmodified {}", "{}\ndiubah {}", kind, date);
    }
    const char* kind = entry.is_link ? tr("file (link)", "berkas (tautan)") : tr("file", "berkas");
    return trf("{} · {}\nmodified {}", "{} · {}\ndiubah {}", kind, size_text(entry.size), date);
}

std::string delete_question(const RemoteEntry& entry) {
    const char* kind = entry.is_dir ? tr("folder", "folder") : tr("file", "berkas");
    return trf("Delete {} \"{}\"? This cannot be undone.",
               "Hapus {} \"{}\"? Tidak bisa dibatalkan.", kind, entry.name);
}

std::optional<std::string> lossy_name_error(std::string_view before, std::string_view after) {
    if (count_replacements(after) <= count_replacements(before)) return std::nullopt;
    return std::string(
        tr("The name holds a character this field cannot take (such as an emoji "
           "above U+FFFF); nothing was changed.",
           "Nama memuat karakter yang tidak bisa diterima kolom ini (seperti emoji "
           "di atas U+FFFF); tidak ada yang diubah."));
}

// ---------------------------------------------------------------------------------------------
// Widgets

void files_toolbar(SftpPanel& panel) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    if (icon_button(IconKind::Up, tr("Up — parent folder", "Naik — folder induk"), true).clicked) {
        navigate_to(panel, parent_path(panel.path));
    }
    ui_probe::item("files:up");
    ImGui::SameLine();
    if (icon_button(IconKind::Reload, tr("Reload", "Muat ulang"), true).clicked) {
        navigate_to(panel, panel.path);
    }
    ui_probe::item("files:reload");
    ImGui::SameLine();
    if (icon_button(IconKind::NewFolder, tr("New folder", "Folder baru"), true).clicked) {
        panel.dialog = name_kind::NewFolder{};
    }
    ui_probe::item("files:new_folder");
    ImGui::SameLine();
    if (icon_button(IconKind::Upload,
                    tr("Upload — choose files, or drag them from the file manager onto the list",
                       "Unggah — pilih berkas, atau seret dari pengelola berkas ke daftar"),
                    true)
            .clicked) {
        OpenFileOptions options;
        options.title = tr("Upload to the server", "Unggah ke server");
        if (panel.last_local_folder && !panel.last_local_folder->empty()) {
            options.start_folder = panel.last_local_folder;
        }
        for (const auto& file : open_files_dialog(options)) queue_upload(panel, file.native());
    }
    ui_probe::item("files:upload");
    ImGui::SameLine();
    const RemoteEntry* file = selected_file(panel);
    if (icon_button(IconKind::Download,
                    file ? tr("Download the selected file", "Unduh berkas yang dipilih")
                         : tr("Download — select a file first", "Unduh — pilih sebuah berkas dulu"),
                    file != nullptr)
            .clicked &&
        file) {
        const RemoteEntry chosen = *file;
        save_from_server(panel, chosen);
    }
    ui_probe::item("files:download");
    ImGui::PopStyleVar();
}

void path_box(SftpPanel& panel) {
    text_field("##files_path", panel.path_input, ImGui::GetContentRegionAvail().x, "");
    ui_probe::item("files:path");
    if (ImGui::IsItemDeactivated() && enter_pressed()) {
        const std::string_view typed = trim_ws(panel.path_input);
        if (!typed.empty()) navigate_to(panel, std::string(typed));
    }
}

std::optional<SftpRequest> name_dialog(SftpPanel& panel) {
    if (!panel.dialog) return std::nullopt;
    auto* folder = std::get_if<name_kind::NewFolder>(&*panel.dialog);
    auto* rename = std::get_if<name_kind::Rename>(&*panel.dialog);
    std::string& text = folder ? folder->text : rename->text;

    coloured_text(palette::muted,
                  folder ? tr("New folder name", "Nama folder baru") : tr("New name", "Nama baru"),
                  kSmall);
    const bool entered = focused_field("##files_name", text, ImGui::GetContentRegionAvail().x, "");
    ui_probe::item("files:name");
    // The delete confirmation below has a Cancel of its own.
    ImGui::PushID("name_dialog");
    const bool save = ImGui::Button(tr("Save", "Simpan"));
    ui_probe::item("files:name_save");
    ImGui::SameLine();
    const bool cancel = ImGui::Button(tr("Cancel", "Batal")) || escape_pressed();
    ui_probe::item("files:name_cancel");
    ImGui::PopID();

    if (cancel) {
        panel.dialog.reset();
        return std::nullopt;
    }
    if (!save && !entered) return std::nullopt;

    const std::string name(trim_ws(text));
    std::optional<SftpRequest> request;
    if (!name.empty() && name.find('/') == std::string::npos) {
        if (auto refused = lossy_name_error(rename ? rename->entry.name : "", name)) {
            // The dialog stays open so the name can be put right.
            panel.error = std::move(*refused);
            return std::nullopt;
        }
        if (folder) {
            request = sftp_req::MakeDir{join_remote(panel.path, name)};
        } else {
            request = sftp_req::Rename{rename->entry.path,
                                       join_remote(parent_path(rename->entry.path), name)};
        }
    }
    panel.dialog.reset();
    return request;
}

void delete_confirm(SftpPanel& panel) {
    if (!panel.pending_delete) return;
    wrapped_text(palette::red, delete_question(*panel.pending_delete), kSmall);
    ImGui::PushID("delete_confirm");
    const bool yes = ImGui::Button(tr("Delete", "Hapus"));
    ui_probe::item("files:delete_yes");
    ImGui::SameLine();
    const bool no = ImGui::Button(tr("Cancel", "Batal"));
    ui_probe::item("files:delete_cancel");
    ImGui::PopID();
    if (yes) {
        RemoteEntry e = std::move(*panel.pending_delete);
        panel.pending_delete.reset();
        panel.requests.push_back(sftp_req::Delete{std::move(e.path), e.is_dir});
    } else if (no) {
        panel.pending_delete.reset();
    }
}

void file_context_menu(SftpPanel& panel, const RemoteEntry& entry) {
    if (!ImGui::BeginPopupContextItem("##entry_menu")) return;
    if (entry.is_dir) {
        if (ImGui::MenuItem(tr("Open", "Buka"))) navigate_to(panel, entry.path);
        ui_probe::item("files:menu_open");
    } else {
        const bool have_code = find_vscode().has_value();
        const char* every_save = tr("Every save is uploaded back to the server",
                                    "Setiap kali disimpan, berkas diunggah kembali ke server");
        const std::string code_label = trf("Edit with {}", "Sunting dengan {}", editor_name(false));
        if (ImGui::MenuItem(code_label.c_str(), nullptr, false, have_code)) {
            remember_editor("vscode");
            open_for_edit(panel, entry, false);
        }
        item_tooltip(have_code ? every_save : tr("Not installed", "Tidak terpasang"));
        ui_probe::item("files:menu_edit_vscode");
        const std::string plain_label = trf("Edit with {}", "Sunting dengan {}", editor_name(true));
        if (ImGui::MenuItem(plain_label.c_str())) {
            remember_editor("plain");
            open_for_edit(panel, entry, true);
        }
        item_tooltip(every_save);
        ui_probe::item("files:menu_edit_plain");
        if (ImGui::MenuItem(tr("Download", "Unduh"))) save_from_server(panel, entry);
        ui_probe::item("files:menu_download");
    }
    if (ImGui::MenuItem(tr("Rename", "Ganti nama"))) {
        panel.dialog = name_kind::Rename{entry, entry.name};
    }
    ui_probe::item("files:menu_rename");
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Delete", "Hapus"))) panel.pending_delete = entry;
    ui_probe::item("files:menu_delete");
    // The terminal keeps the keyboard, so a click elsewhere does not move the focus that would
    // close the menu.
    close_popup_on_outside_release();
    ImGui::EndPopup();
}

void entry_row(SftpPanel& panel, const RemoteEntry& entry, bool is_parent) {
    if (is_parent) {
        ImGui::PushID("..");
    } else {
        ImGui::PushID(entry.path.data(), entry.path.data() + entry.path.size());
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::InvisibleButton("##row", ImVec2(width, kRowHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ui_probe::item(
        is_parent ? std::string_view("files:row_parent") : std::string_view("files:row/"),
        is_parent ? std::string_view() : std::string_view(entry.path));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max(min.x + width, min.y + kRowHeight);
    const float centre_y = min.y + kRowHeight * 0.5f;

    ImDrawList& dl = *ImGui::GetWindowDrawList();
    if (!is_parent && panel.selected == entry.path) {
        dl.AddRectFilled(min, max, kSelectedFill, 3.0f);
    } else if (hovered) {
        dl.AddRectFilled(min, max, kHoverFill, 3.0f);
    }
    draw_entry_icon(dl, entry, min, centre_y);

    float name_right = max.x;
    if (!entry.is_dir) {
        const std::string size = size_text(entry.size);
        ImFont* font = gui::ui_font(11.0f);
        const float px = font_draw_size(font, 11.0f);
        const ImVec2 ext = text_extent(font, px, size);
        const ImVec2 pos(max.x - 6.0f - ext.x, centre_y - ext.y * 0.5f);
        draw_text(dl, font, px, pos, palette::muted, size);
        name_right = pos.x - 6.0f;
    }
    {
        ImFont* font = gui::ui_font(13.0f);
        const float px = font_draw_size(font, 13.0f);
        const ImVec2 ext = text_extent(font, px, entry.name);
        const ImVec2 pos(min.x + 24.0f, centre_y - ext.y * 0.5f);
        // A long name is cut at the size column rather than drawn over it.
        dl.PushClipRect(ImVec2(pos.x, min.y), ImVec2(std::max(pos.x, name_right), max.y), true);
        draw_text(dl, font, px, pos, entry.is_link ? palette::accent : palette::ink, entry.name);
        dl.PopClipRect();
    }

    if (!is_parent) {
        if (hovered) item_tooltip(entry_tooltip(entry), 0);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) panel.selected = entry.path;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (entry.is_dir) {
            navigate_to(panel, entry.path);
        } else {
            const RemoteEntry copy = entry;
            open_for_edit(panel, copy, preferred_editor());
        }
    }
    if (!is_parent) file_context_menu(panel, entry);
    ImGui::PopID();
}

void file_list(SftpPanel& panel, const GuiHandle& gui) {
    if (panel.loading && panel.entries.empty()) {
        arc_spinner(gui, palette::muted);
        return;
    }
    // Only the rows in view are laid out: a folder may hold many thousands of entries. No row
    // action changes the entries (a new listing arrives in a later frame), so they are drawn
    // in place.
    const bool with_parent = panel.path != "/";
    const int rows = static_cast<int>(panel.entries.size()) + (with_parent ? 1 : 0);
    ImGuiListClipper clipper;
    clipper.Begin(rows, kRowHeight + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            if (with_parent && i == 0) {
                entry_row(panel, parent_entry(panel), true);
            } else {
                entry_row(panel, panel.entries[static_cast<std::size_t>(i - (with_parent ? 1 : 0))],
                          false);
            }
        }
    }
    clipper.End();
    if (panel.entries.empty() && !panel.loading) {
        coloured_text(palette::muted, tr("Empty folder.", "Folder kosong."), kSmall);
    }
    if (panel.skipped > 0) {
        wrapped_text(palette::muted,
                     trf("{} entries with unusable names were skipped",
                         "{} entri dengan nama yang tidak dapat dipakai dilewati", panel.skipped),
                     kSmall);
    }
}

// ---------------------------------------------------------------------------------------------
// The panel

namespace {

// The room the Editing and Transfer lists below the file list take.
float lists_reserve(const SftpPanel& panel) {
    float reserve = 0.0f;
    if (!panel.transfers.empty()) {
        reserve +=
            30.0f + 26.0f * static_cast<float>(std::min<std::size_t>(panel.transfers.size(), 5));
    }
    if (!panel.edits.empty()) {
        reserve += 30.0f + 40.0f * static_cast<float>(std::min<std::size_t>(panel.edits.size(), 4));
    }
    return reserve;
}

void ready_panel(SftpPanel& panel, std::vector<std::string> dropped, const GuiHandle& gui) {
    for (const auto& path : dropped) queue_upload(panel, path);

    vspace(4.0f);
    files_toolbar(panel);
    path_box(panel);
    std::optional<SftpRequest> named = name_dialog(panel);
    delete_confirm(panel);
    // The deletion is queued before the name dialog's request of the same frame.
    if (named) panel.requests.push_back(std::move(*named));

    if (panel.error) {
        wrapped_text(palette::red, *panel.error, kSmall);
    } else if (panel.notice) {
        wrapped_text(palette::green, *panel.notice, kSmall);
    }

    vspace(2.0f);
    const float available = ImGui::GetContentRegionAvail().y;
    const float height = std::max(80.0f, available - lists_reserve(panel));
    ImGui::BeginChild("##files_list", ImVec2(0.0f, height), false);
    file_list(panel, gui);
    ImGui::EndChild();
    ui_probe::item("files:list");

    if (!panel.edits.empty()) edit_list(panel);
    if (!panel.transfers.empty()) transfer_list(panel);
}

}  // namespace

void files_panel(App& app, const GuiHandle& gui) {
    std::vector<std::string> dropped = std::exchange(app.dropped_files, {});
    if (app.active_tab >= app.tabs.size()) return;
    Tab& tab = app.tabs[app.active_tab];
    SftpPanel& panel = tab.files;

    coloured_text(palette::muted, tab.title, kSmall);
    std::visit(
        [&](auto& status) {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, sftp_status::Opening>) {
                vspace(10.0f);
                arc_spinner(gui, palette::muted);
                ImGui::SameLine();
                ImGui::AlignTextToFramePadding();
                coloured_text(palette::muted, tr("Opening SFTP…", "Membuka SFTP…"));
            } else if constexpr (std::is_same_v<S, sftp_status::Unavailable>) {
                vspace(10.0f);
                coloured_text(palette::ink, tr("Files are not available for this tab.",
                                               "Berkas tidak tersedia untuk tab ini."));
                wrapped_text(palette::muted, status.reason, kSmall);
                // Rows left from the connection stay in view, so that the failed ones can be
                // read and cleared.
                if (!panel.edits.empty()) edit_list(panel);
                if (!panel.transfers.empty()) transfer_list(panel);
            } else {
                ready_panel(panel, std::move(dropped), gui);
            }
        },
        panel.status);
    flush_requests(panel, tab.link);
}

}  // namespace tav
