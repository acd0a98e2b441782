#include "terminal/view_parts.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "base/input.hpp"
#include "base/text.hpp"
#include "terminal/keys.hpp"

namespace tav {

namespace {

constexpr auto kRefreshInterval = std::chrono::milliseconds(300);

struct BarResult {
    bool changed = false;
    FindDirection direction = FindDirection::None;
    bool close = false;
    bool focus_before = false;
    bool focus_after = false;
};

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The bar: query box, counter, Up, Down, match case, Close, in one row of a pop-up frame.
BarResult find_bar(FindState& f, const ImRect& area) {
    BarResult res;
    const ImGuiStyle& st = ImGui::GetStyle();
    const std::string counter = find_counter_text(f);
    const char* up = tr("Up", "Atas");
    const char* down = tr("Down", "Bawah");
    const char* close = tr("Close", "Tutup");
    auto button_w = [&](const char* label) {
        return ImGui::CalcTextSize(label, nullptr, true).x + st.FramePadding.x * 2;
    };
    const float check_w =
        ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + ImGui::CalcTextSize("Aa").x;
    const float width = st.WindowPadding.x * 2 + 180.0f + ImGui::CalcTextSize(counter.c_str()).x +
                        button_w(up) + button_w(down) + check_w + button_w(close) +
                        st.ItemSpacing.x * 5 + 2.0f;
    const float height = ImGui::GetFrameHeight() + st.WindowPadding.y * 2 + 2.0f;

    ImGuiWindow* host = ImGui::GetCurrentWindow();
    const ImVec2 saved_cursor = host->DC.CursorPos;
    const ImVec2 saved_max = host->DC.CursorMaxPos;
    ImGui::SetCursorScreenPos(ImVec2(area.Max.x - 8.0f - width, area.Min.y + 6.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, st.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, st.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, st.PopupBorderSize);
    ImGui::BeginChild("##find_bar", ImVec2(width, height), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoSavedSettings);

    const ImGuiID query_id = ImGui::GetID("##query");
    res.focus_before = ImGui::GetActiveID() == query_id;
    if (f.focus_request) {
        ImGui::SetKeyboardFocusHere(0);
        f.focus_request = false;
    }
    ImGui::SetNextItemWidth(180.0f);
    if (ImGui::InputTextWithHint("##query", tr("Find", "Cari"), &f.query)) res.changed = true;
    if (ImGui::IsItemDeactivated()) {
        bool enter = false, shift = false, escape = false;
        for (const InputEvent& e : frame_input().events) {
            if (e.kind != InputKind::KeyPress && e.kind != InputKind::KeyRepeat) continue;
            if (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) {
                enter = true;
                shift = shift || (e.mods & ModShift);
            } else if (e.key == GLFW_KEY_ESCAPE) {
                escape = true;
            }
        }
        if (enter) {
            res.direction = shift ? FindDirection::Next : FindDirection::Previous;
            ImGui::SetKeyboardFocusHere(-1);
        } else if (escape) {
            res.close = true;
        }
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x8C, 0x8C, 0x8C, 0xFF));
    ImGui::TextUnformatted(counter.c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::Button(up)) res.direction = FindDirection::Previous;
    tooltip("Enter / F3");
    ImGui::SameLine();
    if (ImGui::Button(down)) res.direction = FindDirection::Next;
    tooltip("Shift+Enter / Shift+F3");
    ImGui::SameLine();
    if (ImGui::Checkbox("Aa", &f.match_case)) res.changed = true;
    tooltip(tr("Match case", "Cocokkan huruf besar/kecil"));
    ImGui::SameLine();
    if (ImGui::Button(close)) res.close = true;
    tooltip("Esc");
    res.focus_after = ImGui::GetActiveID() == query_id;

    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    host->DC.CursorPos = saved_cursor;
    host->DC.CursorMaxPos = saved_max;
    return res;
}

}  // namespace

std::string find_counter_text(const FindState& f) {
    if (f.matches.empty()) return f.query.empty() ? std::string() : tr("no matches", "tidak ada");
    if (f.current) return fmt::format("{}/{}", *f.current + 1, f.matches.size());
    return fmt::format("{}", f.matches.size());
}

void open_find_bar(TerminalState& term) {
    if (!term.find) term.find.emplace();
    term.find->focus_request = true;
}

void scroll_match_into_view(TerminalState& term, const FindMatch& match) {
    const std::int64_t rows_at = std::int64_t(term.find ? term.find->rows_at_refresh : 0);
    std::int64_t off = rows_at + term.grid_rows / 2 - std::int64_t(match.row);
    off = std::clamp<std::int64_t>(off, 0, rows_at);
    term.parser.set_scrollback_offset(std::uint64_t(off));
    term.scroll_offset = term.parser.scrollback_offset();
}

void refresh_find_matches(TerminalState& term, bool jump) {
    if (!term.find) return;
    FindState& f = *term.find;
    const VtParser& p = term.parser;
    const std::uint64_t total = p.total_rows();
    const std::uint64_t scrollback = p.scrollback_rows();
    const std::u32string query = prepare_query(f.query, f.match_case);
    std::vector<FindMatch> matches;
    if (!query.empty()) {
        std::vector<FindEntry> entries;
        entries.reserve(std::size_t(p.cols()) * 2);
        char32_t chars[kMaxCellChars];
        for (std::uint64_t row = 0; row < total; ++row) {
            entries.clear();
            const Cell* cells = p.row(row);
            for (std::uint16_t c = 0; c < p.cols(); ++c) {
                if (cells[c].flags & CellWideCont) continue;
                const int n = p.cell_chars(cells[c], chars);
                if (n == 0) entries.push_back({U' ', c});
                for (int i = 0; i < n; ++i) entries.push_back({chars[i], c});
            }
            find_in_row(entries, row, query, f.match_case, matches);
        }
    }
    apply_scroll_offset(term);
    const bool keep = !jump && f.current && *f.current < matches.size();
    if (!keep) {
        f.current.reset();
        if (!matches.empty()) f.current = matches.size() - 1;
    }
    f.matches = std::move(matches);
    f.rows_at_refresh = scrollback;
    f.dirty = false;
    f.last_refresh = std::chrono::steady_clock::now();
    if (jump && f.current) {
        scroll_match_into_view(term, f.matches[std::size_t(*f.current)]);
        if (!term.dragging) term.selection.reset();
    }
}

void find_step(TerminalState& term, FindDirection dir) {
    if (!term.find || dir == FindDirection::None) return;
    FindState& f = *term.find;
    const std::uint64_t n = f.matches.size();
    if (n == 0) {
        f.current.reset();
        return;
    }
    if (!f.current) {
        f.current = n - 1;
    } else if (dir == FindDirection::Previous) {
        f.current = (*f.current % n + n - 1) % n;
    } else {
        f.current = (*f.current + 1) % n;
    }
    scroll_match_into_view(term, f.matches[std::size_t(*f.current)]);
    if (!term.dragging) term.selection.reset();
}

bool find_bar_frame(TerminalState& term, const ImRect& area) {
    if (!term.find) return false;
    const BarResult bar = find_bar(*term.find, area);
    FindDirection dir = bar.direction;
    auto& events = frame_input().events;
    if (take_shortcut(events, GLFW_KEY_F3, ModShift)) {
        dir = FindDirection::Next;
    } else if (take_shortcut(events, GLFW_KEY_F3, 0)) {
        dir = FindDirection::Previous;
    }
    const bool query_focus = bar.focus_before || bar.focus_after;
    if (bar.close) {
        term.find.reset();
        return query_focus;
    }
    FindState& f = *term.find;
    if (bar.changed) {
        refresh_find_matches(term, true);
    } else if (f.dirty) {
        const auto now = std::chrono::steady_clock::now();
        if (f.last_refresh && now - *f.last_refresh < kRefreshInterval &&
            dir == FindDirection::None) {
            term.repaint.request_repaint_after(kRefreshInterval);
        } else {
            refresh_find_matches(term, false);
        }
    }
    find_step(term, dir);
    return query_focus;
}

}  // namespace tav
