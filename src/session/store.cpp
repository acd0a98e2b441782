#include "session/store.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"
#include "session/session_json.hpp"

namespace tav {

namespace fs = std::filesystem;

fs::path sessions_json_path() {
    if (auto dir = config_dir()) return *dir / "sessions.json";
    return fs::path("sessions.json");
}

fs::path folders_json_path(const fs::path& sessions_json) {
    fs::path p = sessions_json;
    p.replace_filename("folders.json");
    return p;
}

namespace {

enum class ReadState { Missing, Broken, Good };

// Reads a store file as UTF-8 text; tells a missing file from one that exists but cannot
// be read, and says why in `why`.
ReadState read_store_file(const fs::path& path, std::string& text, std::string& why) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found) return ReadState::Missing;
    auto content = read_file(path);
    if (!content) {
        why = tr("it could not be read", "berkas tidak dapat dibaca");
        return ReadState::Broken;
    }
    if (!is_valid_utf8(*content)) {
        why = tr("it is not UTF-8 text", "berkas bukan teks UTF-8");
        return ReadState::Broken;
    }
    text = std::move(*content);
    return ReadState::Good;
}

Result<std::vector<std::string>> parse_folders(std::string_view text) {
    // The parser would skip a byte-order mark; the file never has one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail(
            tr("a byte-order mark at line 1 column 1", "tanda urutan byte di baris 1 kolom 1"));
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        std::string_view what = e.what();
        if (const auto end = what.find("] "); what.starts_with("[json.") && end != what.npos)
            what.remove_prefix(end + 2);
        return fail(std::string(what));
    }
    if (!value.is_array())
        return fail(tr("the file is not a JSON array", "berkas bukan larik JSON"));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string())
            return fail(trf("item {} is not a text", "butir {} bukan teks", i + 1));
        out.push_back(value[i].get<std::string>());
    }
    return out;
}

void keep_aside(SessionStore& store, const fs::path& path, std::string why) {
    if (auto moved = keep_aside_broken(path)) {
        store.kept_aside.push_back(*moved);
        store.kept_aside_why.push_back(std::move(why));
    }
}

std::string folders_to_json(const std::vector<std::string>& folders) {
    JsonWriter w;
    w.begin_array();
    for (const auto& f : folders) w.string(f);
    w.end_array();
    return w.take();
}

std::string join_names(const std::vector<std::string>& names, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += '/';
        out += names[k];
    }
    return out;
}

void sort_sessions(std::vector<Session>& sessions) {
    if (sessions.size() > 1) std::stable_sort(sessions.begin(), sessions.end(), compare_sessions);
}

}  // namespace

SessionStore load_session_store() {
    return load_session_store(sessions_json_path());
}

SessionStore load_session_store(const fs::path& sessions_json) {
    SessionStore store;
    store.path = sessions_json;

    // Temporary files of saves that were cut short (the process was killed) are removed.
    const auto folders_path = folders_json_path(sessions_json);
    remove_stale_temp_files(sessions_json);
    remove_stale_temp_files(folders_path);

    std::string text;
    std::string why;
    switch (read_store_file(sessions_json, text, why)) {
        case ReadState::Missing:
            break;
        case ReadState::Broken:
            keep_aside(store, sessions_json, std::move(why));
            break;
        case ReadState::Good:
            if (auto list = deserialize_sessions(std::string_view(text)))
                store.sessions = std::move(*list);
            else
                keep_aside(store, sessions_json, list.error().full());
            break;
    }

    text.clear();
    why.clear();
    switch (read_store_file(folders_path, text, why)) {
        case ReadState::Missing:
            break;
        case ReadState::Broken:
            keep_aside(store, folders_path, std::move(why));
            break;
        case ReadState::Good:
            if (auto list = parse_folders(text))
                store.folders = std::move(*list);
            else
                keep_aside(store, folders_path, list.error().full());
            break;
    }
    return store;
}

Result<void> save_session_store(const SessionStore& store) {
    const auto parent = store.path.parent_path();
    if (!parent.empty()) {
        if (auto r = create_private_dirs(parent); !r) {
            return fail(std::move(r.error()).context(
                tr("creating the settings folder", "membuat folder konfigurasi")));
        }
    }
    // Both files are written whole before either replaces its old file: when one cannot be
    // written, neither changes.
    const std::string sessions = sessions_to_json(store.sessions);
    const std::string folders = folders_to_json(collect_folders(store));
    const FileWrite files[] = {{store.path, sessions, FileAccess::Private},
                               {folders_json_path(store.path), folders, FileAccess::Private}};
    if (auto r = write_files_atomic(files); !r) {
        return fail(std::move(r.error().error)
                        .context(r.error().index == 0
                                     ? tr("writing sessions.json", "menulis sessions.json")
                                     : tr("writing folders.json", "menulis folders.json")));
    }
    return {};
}

std::string kept_aside_text(const SessionStore& store) {
    if (store.kept_aside.empty()) return {};
    std::string out = store.kept_aside.front().string();
    if (!store.kept_aside_why.empty() && !store.kept_aside_why.front().empty())
        out += " (" + store.kept_aside_why.front() + ")";
    return out;
}

Result<void> upsert_session(SessionStore& store, Session session) {
    store.folders = collect_folders(store);
    auto it = std::find_if(store.sessions.begin(), store.sessions.end(),
                           [&](const Session& s) { return s.id == session.id; });
    if (it != store.sessions.end())
        *it = std::move(session);
    else
        store.sessions.push_back(std::move(session));
    sort_sessions(store.sessions);
    return save_session_store(store);
}

std::vector<std::string> collect_folders(const SessionStore& store) {
    std::set<std::string> set;
    auto add = [&](std::string_view path) {
        const auto names = split_folder_path(path);
        for (std::size_t k = 1; k <= names.size(); ++k) set.insert(join_names(names, k));
    };
    for (const auto& f : store.folders) add(f);
    for (const auto& s : store.sessions) add(s.group);
    return {set.begin(), set.end()};
}

std::vector<std::string> split_folder_path(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const auto piece = trim_ws(path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!piece.empty()) names.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return names;
}

std::string normalize_folder_path(std::string_view path) {
    const auto names = split_folder_path(path);
    return join_names(names, names.size());
}

std::optional<std::string> remap_folder_path(std::string_view path, std::string_view old_path,
                                             std::string_view new_path) {
    const std::string p = normalize_folder_path(path);
    if (p == old_path) return std::string(new_path);
    if (p.size() > old_path.size() && p.starts_with(old_path) && p[old_path.size()] == '/') {
        const std::string rest = p.substr(old_path.size() + 1);
        return normalize_folder_path(std::string(new_path) + "/" + rest);
    }
    return std::nullopt;
}

Result<void> rename_folder(SessionStore& store, std::string_view old_path,
                           std::string_view new_path) {
    const std::string from = normalize_folder_path(old_path);
    const std::string to = normalize_folder_path(new_path);
    if (from.empty()) return {};
    const auto folders = collect_folders(store);
    for (auto& s : store.sessions) {
        if (auto r = remap_folder_path(s.group, from, to)) s.group = std::move(*r);
    }
    std::vector<std::string> moved;
    for (const auto& entry : folders) {
        auto r = remap_folder_path(entry, from, to);
        std::string v = r ? std::move(*r) : entry;
        if (!v.empty()) moved.push_back(std::move(v));
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    store.folders = std::move(moved);
    sort_sessions(store.sessions);
    return save_session_store(store);
}

std::optional<float> font_size_for_store(float size) {
    if (!std::isfinite(size) || size == 13.0f) return std::nullopt;
    return size;
}

bool font_size_needs_saving(float current, float saved) {
    if (!std::isfinite(current)) return false;
    return !(current == saved);
}

Result<void> store_font_size(SessionStore& store, const std::string& id, float size) {
    if (!std::isfinite(size)) return {};
    auto it = std::find_if(store.sessions.begin(), store.sessions.end(),
                           [&](const Session& s) { return s.id == id; });
    if (it == store.sessions.end()) return {};
    Session copy = clone_session(*it);
    copy.font_size = font_size_for_store(size);
    return upsert_session(store, std::move(copy));
}

}  // namespace tav
