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

const char* untitled() {
    return tr("untitled", "tanpa judul");
}

// The text with every invalid byte replaced by U+FFFD.
std::string valid_utf8_or_replace(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
    return out;
}

void fail(EditorState& state, std::string text) {
    state.message = ToolMessage{std::move(text), false};
}

// Reads at most `limit` bytes; the system's error text on failure.
std::optional<std::string> read_at_most(const fs::path& path, std::size_t limit,
                                        std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out.append(to);
    }
    out.append(text, pos);
    text = std::move(out);
}

// Why the text field could not keep the text unchanged; none when it can.
std::optional<std::string> read_only_reason(std::string_view text) {
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0xF0; })) {
        return tr(
            "Read-only: this file holds characters above U+FFFF (such as emoji), which "
            "this editor cannot keep.",
            "Hanya baca: berkas ini memuat karakter di atas U+FFFF (misalnya emoji), yang "
            "tidak dapat dipertahankan editor ini.");
    }
    if (text.find('\0') != std::string_view::npos) {
        return tr("Read-only: this file holds NUL characters, which this editor cannot keep.",
                  "Hanya baca: berkas ini memuat karakter NUL, yang tidak dapat dipertahankan "
                  "editor ini.");
    }
    return std::nullopt;
}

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

std::string editor_document_name(const EditorState& state) {
    if (state.path && state.path->has_filename()) {
        return valid_utf8_or_replace(state.path->filename().string());
    }
    return untitled();
}

std::string editor_window_title(const EditorState& state) {
    return fmt::format("{} - {}{}", tool_title(ToolKind::TextEditor), editor_document_name(state),
                       state.modified() ? " *" : "");
}

void open_text_file(EditorState& state, const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return fail(state, ec.message());
    const char* too_big = tr("Larger than 10 MB; too big for this editor.",
                             "Lebih dari 10 MB; terlalu besar untuk editor ini.");
    if (size > kEditorMaxBytes) return fail(state, too_big);
    std::string error;
    auto bytes = read_at_most(path, kEditorMaxBytes, error);
    if (!bytes) return fail(state, error);
    if (bytes->size() > kEditorMaxBytes) return fail(state, too_big);  // grew meanwhile
    if (!is_valid_utf8(*bytes)) {
        return fail(state, tr("Not a UTF-8 text file.", "Bukan berkas teks UTF-8."));
    }
    std::string text = std::move(*bytes);
    state.had_bom = text.size() >= 3 && text.starts_with("\xEF\xBB\xBF");
    if (state.had_bom) text.erase(0, 3);
    state.uses_crlf = text.find("\r\n") != std::string::npos;
    if (state.uses_crlf) replace_all(text, "\r\n", "\n");
    const auto reason = read_only_reason(text);
    state.read_only = reason.has_value();
    state.text = text;
    state.saved_text = std::move(text);
    state.path = path;
    state.message.reset();
    if (reason) state.message = ToolMessage{*reason, false};
    state.close_confirmation = false;
}

std::string editor_file_bytes(const EditorState& state) {
    std::string out = state.had_bom ? "\xEF\xBB\xBF" : "";
    if (state.uses_crlf) {
        std::string text = state.text;
        replace_all(text, "\n", "\r\n");
        out += text;
    } else {
        out += state.text;
    }
    return out;
}

void save_text_file(EditorState& state, const fs::path& path) {
    if (state.read_only) return;
    const std::string bytes = editor_file_bytes(state);
    auto written = write_file_atomic(path, bytes, FileAccess::Shared, WriteFallback::InPlace);
    if (!written) {
        return fail(state,
                    trf("Could not save: {}", "Gagal menyimpan: {}", written.error().message()));
    }
    state.saved_text = state.text;
    state.path = path;
    state.message =
        ToolMessage{trf("Saved {}.", "Tersimpan {}.", valid_utf8_or_replace(path.string())), true};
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
