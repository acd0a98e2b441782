#include "terminal/view_parts.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "base/input.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "terminal/keys.hpp"
#include "terminal/paint.hpp"
namespace tav {

namespace {

// GLFW reports the wheel in lines; the terminal counts it in points, 50 to a line.
constexpr float kPointsPerWheelLine = 50.0f;
constexpr auto kAutoscrollRepaint = std::chrono::milliseconds(40);
constexpr double kAutoscrollInterval = 0.04;
constexpr std::uint64_t kMaxScrollOffset = 5000;

ImU32 to_imgui(std::uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

float step_font_size(float size, float delta) {
    return std::clamp(std::round(size + delta), kMinFontSize, kMaxFontSize);
}

// What the pointer did to the view in this frame, tracked in the window's storage.
struct MouseReport {
    bool drag_started = false;
    bool dragged = false;
    bool drag_ended = false;
    bool click = false;
    bool secondary_click = false;
    bool pressed = false;  // a primary press that began on the view is still held
};

MouseReport track_mouse(ImGuiID id, bool hovered) {
    ImGuiIO& io = ImGui::GetIO();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* st = window->DC.StateStorage;
    const ImGuiID k_pressed = ImHashStr("pressed", 0, id);
    const ImGuiID k_drag = ImHashStr("drag", 0, id);
    const ImGuiID k_secondary = ImHashStr("secondary", 0, id);
    bool pressed = st->GetBool(k_pressed);
    bool drag = st->GetBool(k_drag);
    bool secondary = st->GetBool(k_secondary);
    MouseReport m;

    if (hovered && io.MouseClicked[0]) {
        pressed = true;
        drag = false;
        ImGui::SetActiveID(id, window);
        ImGui::FocusWindow(window);
    }
    if (pressed) {
        if (io.MouseDown[0]) {
            if (drag) {
                m.dragged = true;
            } else if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                drag = true;
                m.drag_started = true;
                m.dragged = true;
            }
        } else {
            // Released (or the release went by while the view was not drawn).
            if (drag) {
                m.drag_ended = true;
            } else if (io.MouseReleased[0]) {
                m.click = true;
            }
            pressed = false;
            drag = false;
        }
    }
    if (hovered && io.MouseClicked[1]) secondary = true;
    if (secondary && !io.MouseDown[1]) {
        const float t = io.MouseDragThreshold;
        if (io.MouseReleased[1] && io.MouseDragMaxDistanceSqr[1] < t * t) m.secondary_click = true;
        secondary = false;
    }
    m.pressed = pressed;
    st->SetBool(k_pressed, pressed);
    st->SetBool(k_drag, drag);
    st->SetBool(k_secondary, secondary);
    return m;
}

struct Grid {
    ImRect text;
    float cell_w = 1.0f;
    float cell_h = 1.0f;
};

std::pair<std::uint64_t, std::uint16_t> cell_at(const TerminalState& t, const Grid& g, ImVec2 p) {
    const float fx = std::floor((p.x - g.text.Min.x) / g.cell_w);
    const float fy = std::floor((p.y - g.text.Min.y) / g.cell_h);
    const int col = int(std::clamp(fx, 0.0f, float(t.grid_cols - 1)));
    const int row = int(std::clamp(fy, 0.0f, float(t.grid_rows - 1)));
    return {t.parser.view_top() + std::uint64_t(row), std::uint16_t(col)};
}

// Mouse selection: autoscroll, drag start, drag, drag end, click.
void handle_selection(TerminalState& t, const Grid& g, const MouseReport& m) {
    ImGuiIO& io = ImGui::GetIO();
    const bool pointer = ImGui::IsMousePosValid();

    if (t.dragging && m.dragged && io.MouseDown[0] && pointer) {
        const float y = io.MousePos.y;
        float d = 0.0f;
        if (y < g.text.Min.y) {
            d = (g.text.Min.y - y) / g.cell_h;
        } else if (y > g.text.Max.y) {
            d = -(y - g.text.Max.y) / g.cell_h;
        }
        if (d != 0.0f) {
            const double now = ImGui::GetTime();
            if (now - t.last_autoscroll >= kAutoscrollInterval) {
                t.last_autoscroll = now;
                const std::uint64_t n =
                    std::uint64_t(std::clamp(std::ceil(std::fabs(d)), 1.0f, 10.0f));
                std::uint64_t off = t.scroll_offset;
                off = d > 0 ? off + n : (off > n ? off - n : 0);
                t.parser.set_scrollback_offset(std::min(off, kMaxScrollOffset));
                t.scroll_offset = t.parser.scrollback_offset();
            }
            t.repaint.request_repaint_after(kAutoscrollRepaint);
        }
    }

    if (m.drag_started && io.MouseDown[0]) {
        ImVec2 p;
        bool known = true;
        if (ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
            p = io.MouseClickedPos[0];
        } else if (pointer) {
            p = io.MousePos;
        } else {
            known = false;
        }
        if (known) {
            const auto c = cell_at(t, g, p);
            if (!(io.KeyShift && t.selection)) t.selection = Selection{c.first, c.second};
            t.selection->end_row = c.first;
            t.selection->end_col = c.second;
            t.dragging = true;
        }
    } else if (m.dragged && t.dragging && io.MouseDown[0] && t.selection && pointer) {
        const auto c = cell_at(t, g, io.MousePos);
        t.selection->end_row = c.first;
        t.selection->end_col = c.second;
    }

    if (t.dragging && m.drag_ended) {
        t.dragging = false;
        copy_selection(t);
    }

    if (m.click) {
        if (pointer) {
            const auto c = cell_at(t, g, io.MousePos);
            if (io.KeyShift && t.selection) {
                t.selection->end_row = c.first;
                t.selection->end_col = c.second;
                copy_selection(t);
            } else {
                t.selection = Selection{c.first, c.second, c.first, c.second};
            }
        } else {
            t.selection.reset();
        }
    }
}

void paint(const TerminalState& t, const Grid& g, ImFont* font, bool cursor_shown) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    std::vector<CellLook> looks;
    char32_t chars[kMaxCellChars];
    const float x0 = g.text.Min.x;
    const int cols = t.grid_cols;
    for (std::uint16_t r = 0; r < t.grid_rows; ++r) {
        row_looks(t, r, cursor_shown, looks);
        const float y = g.text.Min.y + float(r) * g.cell_h;
        // Backgrounds in runs of one colour.
        for (int c = 0; c < cols;) {
            const std::uint32_t bg = looks[std::size_t(c)].bg;
            int e = c + 1;
            while (e < cols && looks[std::size_t(e)].bg == bg) ++e;
            if (bg != kViewBackground)
                dl->AddRectFilled(ImVec2(x0 + float(c) * g.cell_w, y),
                                  ImVec2(x0 + float(e) * g.cell_w, y + g.cell_h), to_imgui(bg));
            c = e;
        }
        // Each cell's characters at its own column, so wide characters and combining marks
        // cannot push the rest of the row off the grid.
        if (r < t.parser.rows()) {
            const Cell* cells = t.parser.view_row(r);
            const int n = std::min<int>(cols, t.parser.cols());
            for (int c = 0; c < n; ++c) {
                const int k = t.parser.cell_chars(cells[c], chars);
                const ImVec2 pos(x0 + float(c) * g.cell_w, y);
                const ImU32 fg = to_imgui(looks[std::size_t(c)].fg);
                for (int i = 0; i < k; ++i) {
                    const char32_t ch = chars[i];
                    if (ch == U' ') continue;
                    const ImWchar w = ch > 0xFFFF ? ImWchar(0xFFFD) : ImWchar(ch);
                    font->RenderChar(dl, g.cell_h, pos, fg, w);
                }
            }
        }
        // Underlines in runs of one text colour.
        for (int c = 0; c < cols;) {
            const CellLook& l = looks[std::size_t(c)];
            int e = c + 1;
            if (l.underline) {
                while (e < cols && looks[std::size_t(e)].underline &&
                       looks[std::size_t(e)].fg == l.fg)
                    ++e;
                dl->AddRectFilled(ImVec2(x0 + float(c) * g.cell_w, y + g.cell_h - 1.0f),
                                  ImVec2(x0 + float(e) * g.cell_w, y + g.cell_h), to_imgui(l.fg));
            }
            c = e;
        }
    }
}

void scroll_notice(const TerminalState& t, const ImRect& area) {
    if (t.scroll_offset == 0) return;
    const std::string text =
        trf("— scrolled {} lines up —", "— menggulir {} baris ke atas —", t.scroll_offset);
    ImFont* font = gui::mono_font(11.0f);
    const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, text.c_str());
    const float top = area.Min.y + (t.find ? 44.0f : 6.0f);
    ImGui::GetWindowDrawList()->AddText(font, 11.0f, ImVec2(area.Max.x - 8.0f - size.x, top),
                                        to_imgui(kScrollNoticeText), text.c_str());
}

}  // namespace

void copy_selection(const TerminalState& term) {
    if (auto text = selection_text(term)) ImGui::SetClipboardText(text->c_str());
}

TerminalInput terminal_view(TerminalState& t, bool interactive) {
    TerminalInput out;
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = ImGui::GetIO();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID("##terminal_view");

    // 1. Cell size from the monospace font at the terminal's size.
    ImFont* font = gui::mono_font(t.font_size);
    Grid grid;
    grid.cell_w = std::max(1.0f, font->CalcTextSizeA(t.font_size, FLT_MAX, 0.0f, "M").x);
    grid.cell_h = std::max(1.0f, t.font_size);

    // 2. The whole space offered, cut to the visible clip rectangle; margins 6 and 4.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImMax(ImGui::GetContentRegionAvail(), ImVec2(0.0f, 0.0f));
    ImRect area(origin, origin + avail);
    area.ClipWithFull(window->ClipRect);
    grid.text = ImRect(area.Min + ImVec2(6.0f, 4.0f), area.Max - ImVec2(6.0f, 4.0f));

    // 3. The grid: at least 20 x 5.
    auto cells_in = [](float span, float cell, int least) {
        const double n = std::floor(double(std::max(span, 0.0f)) / double(cell));
        return std::clamp<double>(std::max<double>(n, least), 0.0, 65535.0);
    };
    const auto cols = std::uint16_t(cells_in(grid.text.GetWidth(), grid.cell_w, 20));
    const auto rows = std::uint16_t(cells_in(grid.text.GetHeight(), grid.cell_h, 5));
    if (cols != t.grid_cols || rows != t.grid_rows) {
        t.parser.set_size(rows, cols);
        t.grid_cols = cols;
        t.grid_rows = rows;
        t.selection.reset();
        if (t.find) t.find->dirty = true;
        out.resized = true;
    }
    out.grid_valid = true;
    out.cols = cols;
    out.rows = rows;

    // 4. The view claims its area for clicks and drags.
    ImGui::ItemSize(avail);
    ImGui::ItemAdd(area, id);
    const bool hovered = ImGui::IsMouseHoveringRect(area.Min, area.Max) &&
                         g.HoveredWindow == window &&
                         (g.HoveredId == 0 || g.HoveredId == id || g.HoveredIdAllowOverlap);
    if (hovered) {
        ImGui::SetHoveredID(id);
        ImGui::SetItemUsingMouseWheel();
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(area.Min, area.Max, true);
    dl->AddRectFilled(area.Min, area.Max, to_imgui(kViewBackground));
    dl->PopClipRect();

    // 5. Selection with the mouse.
    const MouseReport mouse = track_mouse(id, hovered);
    apply_scroll_offset(t);
    handle_selection(t, grid, mouse);

    // 6. and 7. The find bar.
    if (interactive && take_shortcut(frame_input().events, GLFW_KEY_F, ModCtrl | ModShift))
        open_find_bar(t);
    bool query_focus = false;
    if (interactive && t.find) query_focus = find_bar_frame(t, area);

    // 8. Keyboard focus: taken whenever no other widget holds it, never taken from one.
    bool has_focus = false;
    if (interactive && !query_focus) {
        if (g.ActiveId == 0 || g.ActiveId == id) {
            if (g.ActiveId != id) ImGui::SetActiveID(id, window);
            // Tab, the arrows and Escape come to the terminal instead of moving the focus.
            g.ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right) |
                                         (1u << ImGuiDir_Up) | (1u << ImGuiDir_Down);
            g.ActiveIdUsingNavInputMask |= (1u << ImGuiNavInput_Cancel);
            g.ActiveIdUsingKeyInputMask |=
                (ImU64(1) << ImGuiKey_Tab) | (ImU64(1) << ImGuiKey_Escape) |
                (ImU64(1) << ImGuiKey_LeftArrow) | (ImU64(1) << ImGuiKey_RightArrow) |
                (ImU64(1) << ImGuiKey_UpArrow) | (ImU64(1) << ImGuiKey_DownArrow);
        }
        has_focus = g.ActiveId == id;
    } else if (g.ActiveId == id && !mouse.pressed) {
        ImGui::ClearActiveID();
    }
    if (g.ActiveId == id) {
        ImGui::KeepAliveID(id);
        // Other widgets stay hoverable and clickable while the terminal holds the keyboard.
        g.ActiveIdAllowOverlap = true;
    }

    // 9. The wheel: scrolling back, or with Ctrl the font size.
    const float dy = io.MouseWheel * kPointsPerWheelLine;
    if (hovered && std::fabs(dy) > 0.5f) {
        if (io.KeyCtrl) {
            t.font_size = step_font_size(t.font_size, dy > 0 ? 1.0f : -1.0f);
            t.repaint.request_repaint();
        } else {
            const auto lines = std::int64_t(std::round(dy / grid.cell_h));
            const std::int64_t next = std::clamp<std::int64_t>(
                std::int64_t(t.scroll_offset) + lines, 0, std::int64_t(kMaxScrollOffset));
            if (std::uint64_t(next) != t.scroll_offset) {
                t.parser.set_scrollback_offset(std::uint64_t(next));
                t.scroll_offset = t.parser.scrollback_offset();
            }
        }
    }

    // 10. Secondary click, font-size keys, keys and clipboard.
    if (mouse.secondary_click) {
        if (t.selection && !t.selection->empty()) {
            copy_selection(t);
            t.selection.reset();
            t.dragging = false;
        } else if (has_focus) {
            const char* clip = ImGui::GetClipboardText();
            if (clip != nullptr && *clip != 0) {
                const auto bytes = prepare_paste(clip, t.parser.bracketed_paste());
                out.bytes.insert(out.bytes.begin(), bytes.begin(), bytes.end());
            }
        }
    }
    if (has_focus) {
        // Only the keys that arrived while the view held the keyboard are its own: the Enter or
        // Escape that just closed a field drawn earlier in this frame stays that field's.
        std::vector<InputEvent> events = events_owned_by(frame_input().events, id);
        const bool zero = take_shortcut(events, GLFW_KEY_0, ModCtrl);
        const bool plus = take_shortcut(events, GLFW_KEY_KP_ADD, ModCtrl) |
                          take_shortcut(events, GLFW_KEY_EQUAL, ModCtrl);
        // Ctrl+Shift+Minus is Ctrl+_ (undo in readline and emacs): it goes to the server.
        const bool minus = take_shortcut(events, GLFW_KEY_MINUS, ModCtrl, ModShift) |
                           take_shortcut(events, GLFW_KEY_KP_SUBTRACT, ModCtrl);
        if (zero) {
            t.font_size = kDefaultFontSize;
        } else {
            if (plus) t.font_size = step_font_size(t.font_size, 1.0f);
            if (minus) t.font_size = step_font_size(t.font_size, -1.0f);
        }
        if (zero || plus || minus) t.repaint.request_repaint();

        // Enter or Space on the focused view is its keyboard activation: it removes the
        // selection, and the key still goes to the server.
        for (const InputEvent& e : events)
            if ((e.kind == InputKind::KeyPress || e.kind == InputKind::KeyRepeat) &&
                (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER || e.key == GLFW_KEY_SPACE))
                t.selection.reset();

        const auto translated = translate_events(events, &ImGui::GetClipboardText);
        const KeyModes modes{t.parser.app_cursor_keys(), t.parser.app_keypad()};
        const auto bytes = encode_events(translated, t.parser.bracketed_paste(), modes);
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }

    // 11. Paint, with the changes of this frame already in the offset.
    apply_scroll_offset(t);
    dl->PushClipRect(area.Min, area.Max, true);
    const bool cursor_shown = t.scroll_offset == 0 && has_focus && !t.parser.cursor_hidden();
    paint(t, grid, font, cursor_shown);
    // 12. The scroll notice.
    scroll_notice(t, area);
    dl->PopClipRect();
    return out;
}

}  // namespace tav
