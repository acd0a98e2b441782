// The Tools tab: three groups of tool rows.
#include "tools/tools_list.hpp"

#include <array>
#include <cfloat>
#include <string>

#include <imgui_internal.h>

#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"

namespace tav {

namespace {

struct ToolTexts {
    const char* title_en;
    const char* title_id;
    const char* desc_en;
    const char* desc_id;
};

constexpr std::array<ToolTexts, kToolCount> kTexts{{
    {"List running processes", "Daftar proses berjalan",
     "Programs running on this PC; end one if it hangs",
     "Program yang berjalan di PC ini; akhiri yang macet"},
    {"List hardware devices", "Daftar perangkat keras", "Devices the system knows about",
     "Perangkat yang dikenali sistem"},
    {"Start a terminal as admin", "Buka terminal sebagai admin",
     "A shell with administrator rights (the system asks first)",
     "Shell dengan hak administrator (sistem bertanya dulu)"},
    {"Text editor", "Editor teks", "Edit a text file on this PC", "Sunting berkas teks di PC ini"},
    {"Folders diff", "Bandingkan folder", "Compare two folders: missing and changed files",
     "Bandingkan dua folder: berkas yang hilang dan berubah"},
    {"ASCII table", "Tabel ASCII", "Character codes 0-127", "Kode karakter 0-127"},
    {"SSH tunnels (port forwarding)", "SSH tunnel (port forwarding)",
     "Sessions with tunnels; add or change them", "Sesi yang punya tunnel; tambah atau ubah"},
    {"SSH key generator", "Pembuat SSH key", "New Ed25519 or RSA key pair, OpenSSH format",
     "Pasangan key Ed25519 atau RSA baru, format OpenSSH"},
    {"List open network ports", "Daftar port jaringan terbuka",
     "Ports programs on this PC listen on", "Port yang didengarkan program di PC ini"},
    {"Network scanner", "Network scanner", "Find machines on the local network",
     "Cari mesin di jaringan lokal"},
    {"Ports scanner", "Port scanner", "Which TCP ports a host answers on",
     "Port TCP mana yang dijawab sebuah host"},
}};

constexpr std::array kSystem{ToolKind::Processes, ToolKind::Hardware, ToolKind::AdminCmd};
constexpr std::array kOffice{ToolKind::TextEditor, ToolKind::FolderDiff, ToolKind::AsciiTable};
constexpr std::array kNetwork{ToolKind::Tunnels, ToolKind::KeyGenerator, ToolKind::OpenPorts,
                              ToolKind::NetworkScanner, ToolKind::PortScanner};

const std::array<ToolGroupView, 3> kGroupsEn{{
    {"System", kSystem, rgb(0x1B6EC2)},
    {"Office", kOffice, rgb(0xD97206)},
    {"Network", kNetwork, rgb(0x1A8F53)},
}};
const std::array<ToolGroupView, 3> kGroupsId{{
    {"Sistem", kSystem, rgb(0x1B6EC2)},
    {"Office", kOffice, rgb(0xD97206)},
    {"Jaringan", kNetwork, rgb(0x1A8F53)},
}};

const ToolTexts* texts(ToolKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kTexts.size() ? &kTexts[i] : nullptr;
}

// A text centred in a box, or starting at `left` and centred vertically.
void box_text(ImDrawList* dl, ImFont* font, float size, ImU32 colour, const ImRect& box,
              const char* text, float left = -1.0f) {
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    const float x = left < 0.0f ? box.Min.x + (box.GetWidth() - ext.x) * 0.5f : box.Min.x + left;
    dl->AddText(font, size, {x, box.Min.y + (box.GetHeight() - ext.y) * 0.5f}, colour, text);
}

}  // namespace

const char* tool_title(ToolKind kind) {
    const ToolTexts* t = texts(kind);
    return t ? tr(t->title_en, t->title_id) : "";
}

const char* tool_description(ToolKind kind) {
    const ToolTexts* t = texts(kind);
    return t ? tr(t->desc_en, t->desc_id) : "";
}

std::span<const ToolGroupView> tool_groups_en() {
    return kGroupsEn;
}
std::span<const ToolGroupView> tool_groups_id() {
    return kGroupsId;
}
std::span<const ToolGroupView> tool_groups() {
    return is_indonesian() ? tool_groups_id() : tool_groups_en();
}

void show_tools_list(std::uint8_t& picked) {
    namespace m = tools_list_metrics;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    bool first = true;
    for (const ToolGroupView& group : tool_groups()) {
        if (!first) ImGui::Dummy({0.0f, m::group_gap});
        first = false;
        const float width = ImGui::GetContentRegionAvail().x;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy({width, m::heading_height});
        if (ImGui::IsItemVisible()) {
            const ImRect band(at, {at.x + width, at.y + m::heading_height});
            dl->AddRectFilled(band.Min, band.Max, palette::panel, 3.0f);
            dl->AddRect(band.Min, band.Max, palette::border, 3.0f, 0, 1.0f);
            box_text(dl, gui::ui_font(m::heading_text), m::heading_text, palette::muted, band,
                     group.title);
        }
        ImGui::Dummy({0.0f, m::heading_gap});
        for (ToolKind kind : group.tools) {
            ImGui::PushID(static_cast<int>(kind));
            const ImVec2 row_at = ImGui::GetCursorScreenPos();
            const float row_width = ImGui::GetContentRegionAvail().x;
            const bool clicked = ImGui::InvisibleButton("##tool", {row_width, m::row_height});
            if (clicked) picked = static_cast<std::uint8_t>(kind);
            if (ui_probe::listening()) {
                ui_probe::item("tools.row.", std::to_string(static_cast<int>(kind)));
            }
            if (ImGui::IsItemVisible()) {
                const ImRect row(row_at, {row_at.x + row_width, row_at.y + m::row_height});
                if (ImGui::IsItemHovered()) {
                    dl->AddRectFilled(row.Min, row.Max, rgb(0x1B6EC2, 18), 4.0f);
                }
                const ImVec2 c{row.Min.x + m::marker_centre, row.GetCenter().y};
                const float h = m::marker_size * 0.5f;
                dl->AddRectFilled({c.x - h, c.y - h}, {c.x + h, c.y + h}, group.marker, 2.5f);
                box_text(dl, gui::ui_font(m::row_text), m::row_text, palette::ink, row,
                         tool_title(kind), m::title_left);
            }
            item_tooltip(tool_description(kind), ImGuiHoveredFlags_None);
            ImGui::PopID();
        }
    }
}

}  // namespace tav
