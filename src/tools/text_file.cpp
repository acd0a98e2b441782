// Opening and saving the editor's files.
#include "tools/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace tav {

namespace fs = std::filesystem;

namespace {

const char* untitled() {
    return tr("untitled", "tanpa judul");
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

}  // namespace

std::string valid_utf8_or_replace(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
    return out;
}

std::string editor_document_name(const EditorState& state) {
    if (state.path && state.path->has_filename()) {
        return valid_utf8_or_replace(state.path->filename().string());
    }
    return untitled();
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

}  // namespace tav
