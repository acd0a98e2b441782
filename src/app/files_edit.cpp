#include "app/files_edit.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/settings.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "platform/dirs.hpp"
#include "sftp/size_text.hpp"

namespace tav {

namespace {

// The "editor" value of settings.json; none when the file is missing or says nothing usable.
std::optional<std::string> editor_setting() {
    auto path = settings_path();
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    return editor_in_settings(*text);
}

// A new folder of its own for one edit's copy: <private temp>/edit/<new v4 UUID>, each 0700.
Result<std::filesystem::path> new_edit_folder() {
    auto temp = private_temp_dir();
    if (!temp) return fail(std::move(temp.error()));
    auto edit = temp_subdir(*temp, "edit");
    if (!edit) return fail(std::move(edit.error()));
    return temp_subdir(*edit, new_uuid_v4());
}

// The copy's path directly inside `folder`, its name made safe from the remote name, and
// confirmed to stay inside the private temporary folder before the worker writes it.
Result<std::filesystem::path> copy_path(const std::filesystem::path& folder,
                                        const std::string& remote_name) {
    auto local = temp_file_path(folder, remote_name, OnCollision::Replace);
    if (!local) return local;
    if (local->parent_path() != folder) {
        return fail(
            trf("{} is outside {}", "{} berada di luar {}", local->string(), folder.string()));
    }
    auto temp = private_temp_dir();
    if (!temp) return fail(std::move(temp.error()));
    if (auto inside = check_inside(*temp, *local); !inside) return fail(std::move(inside.error()));
    return local;
}

}  // namespace

std::optional<std::string> editor_in_settings(std::string_view text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find("editor");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool preferred_editor() {
    if (editor_setting() == "plain") return true;
    return !find_vscode().has_value();
}

void remember_editor(std::string_view value) {
    save_setting("editor", value);
}

void open_for_edit(SftpPanel& panel, const RemoteEntry& entry, bool use_notepad) {
    auto open = std::find_if(panel.edits.begin(), panel.edits.end(), [&](const EditEntry& e) {
        return e.remote == entry.path && !std::holds_alternative<edit_status::Stopped>(e.status);
    });
    if (open != panel.edits.end()) {
        open->use_notepad = use_notepad;
        // Still downloading: the editor starts when the copy is there.
        if (std::holds_alternative<edit_status::Downloading>(open->status)) return;
        if (auto started = open_in_editor(use_notepad, open->local); !started) {
            panel.error = started.error().full();
        }
        return;
    }
    if (entry.size > max_edit_size) {
        panel.error = trf("{} is {} — too large to edit here. Download it instead.",
                          "{} berukuran {} — terlalu besar untuk disunting di sini. Unduh saja.",
                          entry.name, size_text(entry.size));
        return;
    }
    auto folder = new_edit_folder();
    if (!folder) {
        panel.error = folder.error().full();
        return;
    }
    auto local = copy_path(*folder, entry.name);
    if (!local) {
        std::error_code ec;
        std::filesystem::remove(*folder, ec);  // still empty: nothing was written into it
        panel.error = local.error().full();
        return;
    }
    const std::uint64_t id = ++panel.next_id;
    panel.edits.push_back(
        EditEntry{edit_status::Downloading{}, entry.name, entry.path, *local, id, use_notepad});
    panel.notice.reset();
    panel.requests.push_back(sftp_req::Edit{id, entry.path, local->string()});
}

}  // namespace tav
