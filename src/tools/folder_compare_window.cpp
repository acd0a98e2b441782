// The folder comparison window: the two folders, Compare, and the rows of the last result.
#include "tools/folder_compare_window.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "platform/dialogs.hpp"
#include "tools/folder_compare.hpp"
#include "tools/system_table_window.hpp"

namespace tav {

namespace {

struct KindStyle {
    const char* en;
    const char* id;
    ImU32 colour;
};

KindStyle kind_style(DiffKind kind) {
    switch (kind) {
        case DiffKind::OnlyLeft:
            return {"only left", "hanya kiri", palette::accent};
        case DiffKind::OnlyRight:
            return {"only right", "hanya kanan", palette::green};
        case DiffKind::Different:
            return {"different", "berbeda", palette::orange};
        case DiffKind::Identical:
            break;
    }
    return {"identical", "sama", palette::muted};
}

void folder_row(const char* label, const char* id, std::string& text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(420.0f);
    ImGui::InputText(fmt::format("##{}", id).c_str(), &text);
    ui_probe::item("diff-field-", id);
    ImGui::TableSetColumnIndex(2);
    const bool browse =
        ImGui::Button(fmt::format("{}##browse-{}", tr("Browse…", "Pilih…"), id).c_str());
    ui_probe::item("diff-browse-", id);
    if (browse) {
        FolderOptions options;
        const std::string_view current = trim_ws(text);
        if (!current.empty()) options.start_folder = std::filesystem::path(current);
        if (auto chosen = pick_folder_dialog(options)) text = chosen->string();
    }
}

}  // namespace

void show_diff_paths(DiffState& state) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4.0f, 3.0f});
    if (ImGui::BeginTable("##diff-paths", 3, ImGuiTableFlags_SizingFixedFit)) {
        folder_row(tr("Left", "Kiri"), "left", state.left);
        folder_row(tr("Right", "Kanan"), "right", state.right);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_diff_controls(DiffState& state, const GuiHandle& gui) {
    const std::string left(trim_ws(state.left));
    const std::string right(trim_ws(state.right));
    const bool can_compare = !left.empty() && !right.empty() && !state.slot;
    ImGui::BeginDisabled(!can_compare);
    const bool compare =
        ImGui::Button(fmt::format("{}##compare", tr("Compare", "Bandingkan")).c_str());
    ImGui::EndDisabled();
    ui_probe::item("diff-compare");
    if (compare && can_compare) {
        auto slot = std::make_shared<ResultSlot<DiffResult>>();
        state.slot = slot;
        std::thread(diff_folders, left, right, slot, gui).detach();
    }
    if (state.slot) {
        ImGui::SameLine();
        tool_spinner(gui);
    }
    ImGui::SameLine();
    ImGui::Checkbox(
        fmt::format("{}##identical", tr("Show identical files", "Tampilkan berkas yang sama"))
            .c_str(),
        &state.show_identical);
    ui_probe::item("diff-identical");
}

void show_diff_rows(const DiffState& state) {
    if (!state.rows) return;
    ImGui::BeginChild("##diff-scroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {7.0f, 1.5f});
    if (ImGui::BeginTable("##diff-rows", 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImFont* ui = gui::ui_font(12.0f);
        ImFont* mono = gui::mono_font(12.0f);
        std::size_t drawn = 0;
        for (const DiffRow& row : *state.rows) {
            if (row.kind == DiffKind::Identical && !state.show_identical) continue;
            if (drawn == kDiffRowsShown) break;
            ++drawn;
            const KindStyle style = kind_style(row.kind);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushFont(ui);
            ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
            ImGui::TextUnformatted(tr(style.en, style.id));
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::TableSetColumnIndex(1);
            ImGui::PushFont(mono);
            ImGui::TextUnformatted(row.path.data(), row.path.data() + row.path.size());
            ImGui::PopFont();
            ui_probe::item("diff-row:", row.path);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void show_diff_window(DiffState& state, const GuiHandle& gui) {
    show_diff_paths(state);
    show_diff_controls(state, gui);
    if (state.error) wrapped_text(palette::red, *state.error);
    if (state.rows) {
        std::size_t counts[4] = {};
        for (const DiffRow& row : *state.rows) ++counts[static_cast<std::size_t>(row.kind) & 3];
        const std::string summary = trf("{} only left, {} only right, {} different, {} identical",
                                        "{} hanya di kiri, {} hanya di kanan, {} berbeda, {} sama",
                                        counts[0], counts[1], counts[2], counts[3]);
        coloured_text(palette::muted, summary, 11.5f);
        ui_probe::item("diff-summary:", summary);
        ImGui::Separator();
        show_diff_rows(state);
    }
}

}  // namespace tav
