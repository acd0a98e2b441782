#include "import/dialogs.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"

namespace tav {

namespace {

constexpr float kListMaxHeight = 340.0f;

const char* source_heading(ImportSource source) {
    switch (source) {
        case ImportSource::OpenSsh:
            return "OpenSSH (~/.ssh/config)";
        case ImportSource::Putty:
            return "PuTTY";
        case ImportSource::MobaXterm:
            return "MobaXterm";
        case ImportSource::ExportFile:
            return "Tavorine";
    }
    return "";
}

constexpr ImportSource kSourceOrder[] = {ImportSource::OpenSsh, ImportSource::Putty,
                                         ImportSource::MobaXterm, ImportSource::ExportFile};

float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// A vertical scroll area as high as its content (given), at most 340 points, and as wide as
// the widest line or the window, whichever is more. Pair with ImGui::EndChild().
void begin_list(const char* id, float content_height, float content_width) {
    const float bar = content_height > kListMaxHeight ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    const float width = std::max(ImGui::GetContentRegionAvail().x, content_width + bar);
    const float height = std::clamp(content_height, ImGui::GetTextLineHeight(), kListMaxHeight);
    ImGui::BeginChild(id, ImVec2(width, height), false);
}

// The height the layout gives a gap of `points` (vspace) and a line of text or of widgets.
float gap_height(float points) {
    return std::max(points, ImGui::GetStyle().ItemSpacing.y);
}
float text_line() {
    return ImGui::GetTextLineHeightWithSpacing();
}
float widget_line() {
    return ImGui::GetFrameHeightWithSpacing();
}

// The width of a row with a check box, the session's label and its details.
float session_row_width(const Session& s) {
    const float check = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    return check + gap + text_width(session_label(s)) + gap + text_width(session_details(s));
}

// A button that reports its rectangle to the probe; enabled only when `enabled`.
bool button(const char* label, std::string_view probe, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    ui_probe::item(probe);
    return clicked && enabled;
}

bool select_all_buttons(std::string_view prefix, bool& none) {
    const bool all = button(tr("Select all", "Pilih semua"), fmt::format("{}/select_all", prefix));
    ImGui::SameLine();
    none = button(tr("Select none", "Kosongkan"), fmt::format("{}/select_none", prefix));
    return all;
}

const std::string kNoteIndent = "      ";

void import_candidate_row(ImportCandidate& c, std::size_t index) {
    ImGui::PushID(static_cast<int>(index));
    ImGui::BeginDisabled(c.already_saved);
    bool selected = c.selected;
    if (ImGui::Checkbox("##selected", &selected) && !c.already_saved) c.selected = selected;
    ImGui::EndDisabled();
    ui_probe::item("import/candidate/", std::to_string(index));
    ImGui::SameLine();
    coloured_text(palette::ink, session_label(c.session));
    ImGui::SameLine();
    coloured_text(palette::muted, session_details(c.session));
    if (c.already_saved) {
        ImGui::SameLine();
        coloured_text(palette::muted, tr("already saved", "sudah tersimpan"));
        ui_probe::item("import/already_saved/", std::to_string(index));
    }
    if (c.note) {
        coloured_text(palette::orange, kNoteIndent + *c.note);
        ui_probe::item("import/note/", std::to_string(index));
    }
    if (const std::string brings = candidate_brings(c.session); !brings.empty()) {
        coloured_text(palette::muted, kNoteIndent + brings);
        ui_probe::item("import/brings/", std::to_string(index));
    }
    ImGui::PopID();
}

void import_candidate_list(ImportResult& result) {
    for (ImportSource source : kSourceOrder) {
        bool any = false;
        for (std::size_t i = 0; i < result.candidates.size(); ++i) {
            ImportCandidate& c = result.candidates[i];
            if (c.source != source) continue;
            if (!any) {
                vspace(4.0f);
                coloured_text(palette::accent, source_heading(source));
                ui_probe::item("import/heading/", source_heading(source));
                any = true;
            }
            import_candidate_row(c, i);
        }
    }
}

// The list's height and width before it is drawn, line by line as the list draws them.
ImVec2 import_list_extent(const ImportResult& result) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float height = 0.0f, width = 0.0f;
    for (ImportSource source : kSourceOrder) {
        bool any = false;
        for (const auto& c : result.candidates) {
            if (c.source != source) continue;
            if (!any) {
                height += gap_height(4.0f) + text_line();
                width = std::max(width, text_width(source_heading(source)));
                any = true;
            }
            height += widget_line();
            float row = session_row_width(c.session);
            if (c.already_saved) row += gap + text_width(tr("already saved", "sudah tersimpan"));
            width = std::max(width, row);
            if (c.note) {
                height += text_line();
                width = std::max(width, text_width(kNoteIndent + *c.note));
            }
            if (const std::string brings = candidate_brings(c.session); !brings.empty()) {
                height += text_line();
                width = std::max(width, text_width(kNoteIndent + brings));
            }
        }
    }
    return ImVec2(width, height - ImGui::GetStyle().ItemSpacing.y);
}

void export_session_row(ExportSelection::Entry& entry, const Session& s, std::size_t index) {
    ImGui::PushID(static_cast<int>(index));
    ImGui::Checkbox("##checked", &entry.checked);
    ui_probe::item("export/entry/", std::to_string(index));
    ImGui::SameLine();
    coloured_text(palette::ink, session_label(s));
    ImGui::SameLine();
    coloured_text(palette::muted, session_details(s));
    ImGui::PopID();
}

std::string folder_heading(const Session& s) {
    return s.group.empty() ? std::string(tr("(top level)", "(tingkat atas)")) : s.group;
}

}  // namespace

std::string session_details(const Session& s) {
    const std::string user = s.username.empty() ? std::string() : s.username + "@";
    return fmt::format("{} {}{}:{}", s.protocol == SessionProtocol::Rdp ? "RDP" : "SSH", user,
                       s.host, s.port);
}

std::string candidate_brings(const Session& s) {
    std::string out;
    if (!s.key_path.empty()) out = trf("Key file: {}", "Berkas kunci: {}", s.key_path);
    if (!s.forwards.empty()) {
        std::string tunnels;
        for (const auto& f : s.forwards) {
            if (!tunnels.empty()) tunnels += ", ";
            tunnels += tunnel_description(f);
        }
        if (!out.empty()) out += "; ";
        out += trf("Tunnels: {}", "Tunnel: {}", tunnels);
    }
    return out;
}

std::size_t selected_count(const ImportResult& result) {
    return static_cast<std::size_t>(std::count_if(result.candidates.begin(),
                                                  result.candidates.end(),
                                                  [](const auto& c) { return c.selected; }));
}

std::size_t checked_count(const ExportSelection& selection) {
    return static_cast<std::size_t>(std::count_if(selection.entries.begin(),
                                                  selection.entries.end(),
                                                  [](const auto& e) { return e.checked; }));
}

void import_dialog(ImportResult& result, ImportRequests& requests) {
    coloured_text(
        palette::muted,
        tr("Host, port, user, key file and tunnels come across; passwords never do.",
           "Host, port, pengguna, berkas kunci dan tunnel ikut; kata sandi tidak pernah."));
    vspace(6.0f);
    if (!result.candidates.empty()) {
        bool none = false;
        if (select_all_buttons("import", none)) {
            for (auto& c : result.candidates)
                if (!c.already_saved) c.selected = true;
        }
        if (none)
            for (auto& c : result.candidates) c.selected = false;
        const ImVec2 extent = import_list_extent(result);
        begin_list("##import_candidates", extent.y, extent.x);
        import_candidate_list(result);
        ImGui::EndChild();
    } else {
        // Long texts wrap at the window's width instead of widening it past the screen.
        wrapped_text(
            ImGui::GetColorU32(ImGuiCol_Text),
            tr("Nothing found in ~/.ssh/config, PuTTY or MobaXterm. Portable MobaXterm keeps "
               "MobaXterm.ini beside its .exe: choose it with \"Open file…\".",
               "Tidak ada yang ditemukan di ~/.ssh/config, PuTTY atau MobaXterm. MobaXterm "
               "portabel menyimpan MobaXterm.ini di samping .exe-nya: pilih lewat \"Buka "
               "berkas…\"."));
        ui_probe::item("import/nothing_found");
    }
    for (std::size_t i = 0; i < result.warnings.size(); ++i) {
        wrapped_text(palette::muted, result.warnings[i]);
        ui_probe::item("import/warning/", std::to_string(i));
    }
    vspace(10.0f);

    const std::size_t n = selected_count(result);
    const std::string import_label = trf("Import {}###import", "Impor {}###import", n);
    requests.import = button(import_label.c_str(), "import/import", n > 0);
    ImGui::SameLine();
    requests.open_file = button(tr("Open file…", "Buka berkas…"), "import/open_file");
    item_tooltip(tr("A Tavorine export (.json), MobaXterm.ini, or an OpenSSH config file",
                    "Ekspor Tavorine (.json), MobaXterm.ini, atau berkas config OpenSSH"));
    ImGui::SameLine();
    requests.close = button(tr("Close", "Tutup"), "window:close");
}

void export_dialog(ExportSelection& selection, const std::vector<Session>& sessions,
                   ExportRequests& requests) {
    wrapped_text(palette::muted,
                 tr("Folders, hosts, users, key file paths and tunnels are saved; passwords are "
                    "not. Key files are not copied — only their paths.",
                    "Folder, host, pengguna, lokasi berkas kunci dan tunnel disimpan; kata sandi "
                    "tidak. Berkas kunci tidak ikut — hanya lokasinya."));
    vspace(6.0f);
    bool none = false;
    if (select_all_buttons("export", none))
        for (auto& e : selection.entries) e.checked = true;
    if (none)
        for (auto& e : selection.entries) e.checked = false;

    std::unordered_map<std::string_view, const Session*> by_id;
    for (const auto& s : sessions) by_id.emplace(s.id, &s);  // the first of an id wins

    // Measure first: the same walk as the drawing below.
    float height = 0.0f, width = 0.0f;
    {
        std::optional<std::string> heading;
        for (const auto& e : selection.entries) {
            const auto it = by_id.find(e.id);
            if (it == by_id.end()) continue;
            if (!heading || *heading != it->second->group) {
                heading = it->second->group;
                height += gap_height(4.0f) + text_line();
                width = std::max(width, text_width(folder_heading(*it->second)));
            }
            height += widget_line();
            width = std::max(width, session_row_width(*it->second));
        }
    }
    begin_list("##export_sessions", height - ImGui::GetStyle().ItemSpacing.y, width);
    std::optional<std::string> heading;
    for (std::size_t i = 0; i < selection.entries.size(); ++i) {
        const auto it = by_id.find(selection.entries[i].id);
        if (it == by_id.end()) continue;
        const Session& s = *it->second;
        if (!heading || *heading != s.group) {
            heading = s.group;
            vspace(4.0f);
            coloured_text(palette::accent, folder_heading(s));
            ui_probe::item("export/heading/", s.group);
        }
        export_session_row(selection.entries[i], s, i);
    }
    ImGui::EndChild();
    vspace(10.0f);

    const std::size_t n = checked_count(selection);
    const std::string export_label = trf("Export {}…###export", "Ekspor {}…###export", n);
    requests.export_file = button(export_label.c_str(), "export/export", n > 0);
    ImGui::SameLine();
    requests.close = button(tr("Close", "Tutup"), "window:close");
}

}  // namespace tav
