// The text editor window.
#include "tools/editor_window.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/fs.hpp"
#include "base/input.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "platform/dialogs.hpp"
#include "tools/tool_window.hpp"
#include "tools/tools_list.hpp"

namespace tav {

namespace fs = std::filesystem;

namespace {

// Ctrl+S typed while the text field held the keyboard: taken out of the frame's input.
bool take_ctrl_s(bool focused, ImGuiID field) {
    auto& events = frame_input().events;
    bool taken = false;
    std::erase_if(events, [&](const InputEvent& e) {
        const bool hit = (e.kind == InputKind::KeyPress || e.kind == InputKind::KeyRepeat) &&
                         e.key == GLFW_KEY_S && (e.mods & ~ModShift) == ModCtrl &&
                         (focused || (e.owner != 0 && e.owner == field));
        taken = taken || hit;
        return hit;
    });
    return taken;
}

bool probed_button(const char* label, const char* key) {
    const bool clicked = ImGui::Button(label);
    ui_probe::item(key);
    return clicked;
}

const char* untitled() {
    return tr("untitled", "tanpa judul");
}

bool editor_save_as(EditorState& state, std::string_view proposed) {
    SaveFileOptions options;
    options.proposed_name = std::string(proposed);
    if (state.path && state.path->has_parent_path())
        options.start_folder = state.path->parent_path();
    if (auto chosen = save_file_dialog(options)) {
        save_text_file(state, *chosen);
        return true;
    }
    return false;
}

}  // namespace

std::string editor_window_title(const EditorState& state) {
    return fmt::format("{} - {}{}", tool_title(ToolKind::TextEditor), editor_document_name(state),
                       state.modified() ? " *" : "");
}

void show_editor_toolbar(EditorState& state, EditorWindowRequests& requests,
                         std::string_view name) {
    if (probed_button(tr("New", "Baru"), "editor.new") && !state.modified()) state = EditorState{};
    ImGui::SameLine();
    if (probed_button(tr("Open…", "Buka…"), "editor.open")) {
        if (auto chosen = open_file_dialog({})) open_text_file(state, *chosen);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(state.read_only);
    if (probed_button(tr("Save", "Simpan"), "editor.save")) requests.save = true;
    item_tooltip("Ctrl+S");
    ImGui::SameLine();
    if (probed_button(tr("Save as…", "Simpan sebagai…"), "editor.save_as"))
        editor_save_as(state, name);
    ImGui::EndDisabled();
    if (state.path) {
        ImGui::SameLine();
        coloured_text(palette::muted, valid_utf8_or_replace(state.path->string()),
                      editor_metrics::path_size);
    }
}

void confirm_editor_close(EditorState& state, EditorWindowRequests& requests) {
    coloured_text(palette::red, tr("Unsaved changes. Close anyway?",
                                   "Ada perubahan yang belum disimpan. Tetap tutup?"));
    ImGui::SameLine();
    if (probed_button(tr("Discard", "Buang"), "editor.discard")) requests.discard = true;
    ImGui::SameLine();
    if (probed_button(tr("Cancel", "Batal"), "editor.cancel")) state.close_confirmation = false;
}

bool show_editor_text(EditorState& state) {
    ImGui::PushFont(gui::mono_font(editor_metrics::text_size));
    const float rows = ImGui::GetTextLineHeight() * float(editor_metrics::min_rows) +
                       ImGui::GetStyle().FramePadding.y * 2.0f;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput;
    if (state.read_only) flags |= ImGuiInputTextFlags_ReadOnly;
    ImGui::InputTextMultiline("##editor_text", &state.text, {avail.x, std::max(avail.y, rows)},
                              flags);
    const bool focused = ImGui::IsItemActive();
    ui_probe::item("editor.text");
    ImGui::PopFont();
    return focused;
}

void show_editor_window(EditorState& state, EditorWindowRequests& requests, std::string_view name) {
    show_editor_toolbar(state, requests, name);
    if (state.message) {
        wrapped_text(state.message->ok ? palette::green : palette::red, state.message->text);
    }
    if (state.close_confirmation) confirm_editor_close(state, requests);
    ImGui::Separator();
    ImGui::BeginChild("##editor_scroll", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
    const bool focused = show_editor_text(state);
    const ImGuiID field = ImGui::GetItemID();
    ImGui::EndChild();
    if (take_ctrl_s(focused, field) && !state.read_only) requests.save = true;
}

void editor_tool(std::optional<EditorState>& state) {
    if (!state) return;
    EditorWindowRequests requests;
    const std::string name = editor_document_name(*state);
    const bool open = tool_window(ToolKind::TextEditor, editor_window_title(*state),
                                  [&] { show_editor_window(*state, requests, name); });
    if (!open) {
        if (!state->modified()) {
            state.reset();
            return;
        }
        state->close_confirmation = true;
    }
    if (requests.discard) {
        state.reset();
        return;
    }
    if (requests.save) {
        if (state->path) {
            save_text_file(*state, *state->path);
        } else {
            editor_save_as(*state, untitled());
        }
    }
}

}  // namespace tav
