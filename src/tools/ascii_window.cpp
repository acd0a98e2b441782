// The ASCII table window.
#include "tools/ascii_window.hpp"

#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"

namespace tav {

namespace {

constexpr std::array<const char*, 32> kControlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

void cell(ImFont* font, ImU32 colour, const std::string& text) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The monospace font, bolded by drawing it twice a pixel apart (the mono face has no bold cut
// baked).
void bold_cell(ImFont* font, const std::string& text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    cell(font, palette::ink, text);
    ImGui::GetWindowDrawList()->AddText(font, ascii_metrics::cell_size, {at.x + 1.0f, at.y},
                                        palette::ink, text.c_str());
}

}  // namespace

bool ascii_is_control(std::uint8_t code) {
    return code < 32 || code == 127;
}

std::string ascii_char_label(std::uint8_t code) {
    if (code < 32) return kControlNames[code];
    if (code == 32) return "SP";
    if (code == 127) return "DEL";
    return std::string(1, static_cast<char>(code));
}

void show_ascii_table() {
    namespace m = ascii_metrics;
    ImFont* ui = gui::ui_font(m::cell_size);
    ImFont* mono = gui::mono_font(m::cell_size);
    const std::array<const char*, 4> headers{"Dec", "Hex", tr("Char", "Kar"), ""};
    // A plain row: the table sizes its columns by the widths of body rows only, and the
    // headers are wider than some of their cells ("Char" over "SP").
    ImGui::TableNextRow();
    for (int g = 0; g < 4; ++g) {
        for (int c = 0; c < 4; ++c) {
            ImGui::TableNextColumn();
            if (headers[c][0] == '\0') continue;
            const ImVec2 at = ImGui::GetCursorScreenPos();
            cell(ui, palette::ink, headers[c]);
            ImGui::GetWindowDrawList()->AddText(ui, m::cell_size, {at.x + 1.0f, at.y}, palette::ink,
                                                headers[c]);
        }
    }
    for (int r = 0; r < 32; ++r) {
        ImGui::TableNextRow();
        for (int g = 0; g < 4; ++g) {
            const auto code = static_cast<std::uint8_t>(r + 32 * g);
            ImGui::TableNextColumn();
            cell(mono, palette::ink, fmt::format("{}", code));
            ImGui::TableNextColumn();
            cell(mono, palette::muted, fmt::format("{:02X}", code));
            ImGui::TableNextColumn();
            const std::string label = ascii_char_label(code);
            if (ascii_is_control(code)) {
                cell(mono, palette::orange, label);
            } else {
                bold_cell(mono, label);
            }
            ImGui::TableNextColumn();
        }
    }
}

void show_ascii_window() {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                        {ascii_metrics::spacing_x * 0.5f, ascii_metrics::spacing_y * 0.5f});
    // As wide as its columns: the stripes end with the last one.
    if (ImGui::BeginTable("##ascii", 16,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                              ImGuiTableFlags_NoHostExtendX)) {
        show_ascii_table();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    coloured_text(palette::muted,
                  tr("Ctrl+letter sends the control code: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC).",
                     "Ctrl+huruf mengirim kode kontrol: Ctrl+C = 3 (ETX), Ctrl+[ = 27 (ESC)."),
                  ascii_metrics::note_size);
}

}  // namespace tav
