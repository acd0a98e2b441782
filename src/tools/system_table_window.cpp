// The table windows of the running processes, the hardware devices and the listening ports.
#include "tools/system_table_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "tools/proc_tables.hpp"
#include "tools/system_tables.hpp"

namespace tav {

namespace {

std::string_view cell_of(const std::vector<std::string>& row, std::size_t column) {
    return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

bool probed_button(const std::string& label, std::string_view key, bool small = false) {
    const bool clicked = small ? ImGui::SmallButton(label.c_str()) : ImGui::Button(label.c_str());
    ui_probe::item(key);
    return clicked;
}

void toolbar_row(TableTool& tool, TableReport& report, const GuiHandle& gui) {
    ImGui::SetNextItemWidth(220.0f);
    ImGui::InputTextWithHint("##filter", tr("Filter…", "Saring…"), &tool.filter);
    ui_probe::item("table-filter");
    ImGui::SameLine();
    if (probed_button(fmt::format("{}##refresh", tr("Refresh", "Muat ulang")), "table-refresh")) {
        report.refresh = true;
    }
    if (tool.loading_slot || tool.end_slot) {
        ImGui::SameLine();
        tool_spinner(gui);
    }
    if (tool.table) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        coloured_text(palette::muted, trf("{} rows", "{} baris", tool.table->rows.size()), 11.5f);
    }
}

void end_question(TableTool& tool, TableReport& report) {
    if (!tool.pending_end) return;
    const PendingEnd& pending = *tool.pending_end;
    ImGui::AlignTextToFramePadding();
    coloured_text(palette::red,
                  trf("End {} (PID {})? Unsaved work in it is lost.",
                      "Akhiri {} (PID {})? Pekerjaan yang belum disimpan akan hilang.",
                      pending.name, pending.pid));
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, palette::red);
    const bool end = probed_button(
        fmt::format("{}##confirm-end", tr("End process", "Akhiri proses")), "table-confirm-end");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    const bool cancel =
        probed_button(fmt::format("{}##cancel-end", tr("Cancel", "Batal")), "table-cancel-end");
    if (end) {
        report.confirmed_end = pending;
    } else if (cancel) {
        tool.pending_end.reset();
    }
}

void grid(TableTool& tool, TableReport& report) {
    const SystemTable& table = *tool.table;
    const auto view = table_view(table, tool.filter, tool.sort_column, tool.sort_direction);
    ImGui::BeginChild("##table-scroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    const int data_columns = static_cast<int>(std::clamp<std::size_t>(table.headers.size(), 1, 60));
    const int columns = data_columns + (table.end_columns ? 1 : 0);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {7.0f, 2.0f});
    const std::string id = fmt::format("tool-grid{}", static_cast<int>(tool.mode));
    if (ImGui::BeginTable(id.c_str(), columns,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        for (int c = 0; c < data_columns; ++c) {
            ImGui::TableSetColumnIndex(c);
            const auto col = static_cast<std::size_t>(c);
            const bool sorted_here =
                tool.sort_direction != SortDirection::Unsorted && tool.sort_column == col;
            const char* arrow = !sorted_here                                      ? ""
                                : tool.sort_direction == SortDirection::Ascending ? " ^"
                                                                                  : " v";
            const std::string header = col < table.headers.size() ? table.headers[col] : "";
            const std::string label = fmt::format("{}{}", header, arrow);
            const ImVec2 size(ImGui::CalcTextSize(label.c_str()).x, 0.0f);
            if (ImGui::Selectable(fmt::format("{}##h{}", label, c).c_str(), false, 0, size)) {
                SortDirection next = SortDirection::Ascending;
                if (sorted_here && tool.sort_direction == SortDirection::Ascending) {
                    next = SortDirection::Descending;
                }
                report.sort = std::pair{col, next};
            }
            // A fitted column takes the width of its cells and only that of titles drawn by
            // the table's own header widget: claim the title's width, so that the column is
            // never narrower than its title and sort mark.
            if (ImGuiTable* current = ImGui::GetCurrentTable()) {
                ImGuiTableColumn& column = current->Columns[current->CurrentColumn];
                column.ContentMaxXHeadersIdeal =
                    std::max(column.ContentMaxXHeadersIdeal, ImGui::GetItemRectMax().x);
            }
            ui_probe::item("table-header", std::to_string(c));
        }
        ImGui::PushFont(gui::ui_font(12.0f));
        const std::size_t shown = std::min(view.size(), kTableRowsShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const std::size_t r = view[i];
            const auto& row = table.rows[r];
            ImGui::TableNextRow();
            for (int c = 0; c < data_columns; ++c) {
                ImGui::TableSetColumnIndex(c);
                const std::string_view cell = cell_of(row, static_cast<std::size_t>(c));
                ImGui::TextUnformatted(cell.data(), cell.data() + cell.size());
            }
            if (table.end_columns) {
                ImGui::TableSetColumnIndex(data_columns);
                ImGui::PushID(static_cast<int>(r));
                if (probed_button(tr("End", "Akhiri"), fmt::format("table-end{}", i), true)) {
                    const auto [pid_col, name_col] = *table.end_columns;
                    tool.pending_end = PendingEnd{
                        std::string(cell_of(row, pid_col)), std::string(cell_of(row, name_col)),
                        r < table.start_times.size() ? table.start_times[r] : std::nullopt};
                }
                ImGui::PopID();
            }
        }
        ImGui::PopFont();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (view.size() > kTableRowsShown) {
        coloured_text(palette::muted,
                      trf("First {} of {} shown; filter to narrow down.",
                          "{} pertama dari {} ditampilkan; saring untuk mempersempit.",
                          kTableRowsShown, view.size()),
                      11.5f);
        ui_probe::item("table-more");
    }
    ImGui::EndChild();
}

}  // namespace

void tool_spinner(const GuiHandle& gui) {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 centre(pos.x + r + 1.0f, pos.y + ImGui::GetFrameHeight() * 0.5f);
    ImGui::Dummy(ImVec2(2.0f * r + 2.0f, ImGui::GetFrameHeight()));
    ui_probe::item("spinner");
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    for (int i = 0; i <= 20; ++i) {
        const float a = start + static_cast<float>(i) / 20.0f * 4.5f;
        dl->PathLineTo(ImVec2(centre.x + std::cos(a) * r, centre.y + std::sin(a) * r));
    }
    dl->PathStroke(palette::accent, 0, 2.0f);
    gui.request_repaint_after(std::chrono::milliseconds(33));
}

std::vector<std::size_t> table_view(const SystemTable& table, std::string_view filter,
                                    std::size_t sort_column, SortDirection direction) {
    const std::string needle = to_lower_full(trim_ws(filter));
    std::vector<std::size_t> view;
    view.reserve(table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        if (needle.empty() || std::any_of(row.begin(), row.end(), [&](const std::string& cell) {
                return to_lower_full(cell).find(needle) != std::string::npos;
            })) {
            view.push_back(i);
        }
    }
    if (direction != SortDirection::Unsorted) {
        const bool ascending = direction == SortDirection::Ascending;
        std::stable_sort(view.begin(), view.end(), [&](std::size_t a, std::size_t b) {
            return compare_table_rows(sort_column, ascending, table.rows[a], table.rows[b]);
        });
    }
    return view;
}

TableReport show_system_table(TableTool& tool, const GuiHandle& gui) {
    TableReport report;
    toolbar_row(tool, report, gui);
    if (tool.end_message) {
        wrapped_text(tool.end_message->ok ? palette::green : palette::red, tool.end_message->text);
    }
    end_question(tool, report);
    if (tool.error) wrapped_text(palette::red, *tool.error);
    ImGui::Separator();
    if (tool.table) grid(tool, report);
    return report;
}

void system_table_tool(TableTool& tool, const GuiHandle& gui) {
    TableReport report = show_system_table(tool, gui);
    if (report.sort) {
        tool.sort_column = report.sort->first;
        tool.sort_direction = report.sort->second;
    }
    if (report.confirmed_end) {
        tool.pending_end.reset();
        auto slot = std::make_shared<ResultSlot<EndOutcome>>();
        tool.end_slot = slot;
        std::thread(end_process, std::move(report.confirmed_end->pid),
                    report.confirmed_end->start_time, slot, gui)
            .detach();
    }
    if (report.refresh && !tool.loading_slot) {
        tool.end_message.reset();
        refresh_system_table(tool, gui);
    }
}

}  // namespace tav
