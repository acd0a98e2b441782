#include "sftp/panel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "base/text.hpp"
#include "platform/process.hpp"

namespace tav {

namespace {

// Asks the worker for the folder shown again; loading and the notice stay as they are.
void refresh(SftpPanel& panel) {
    panel.requests.push_back(sftp_req::List{panel.path});
}

Transfer* transfer_by_id(SftpPanel& panel, std::uint64_t id) {
    auto it = std::find_if(panel.transfers.begin(), panel.transfers.end(),
                           [id](const Transfer& t) { return t.id == id; });
    return it == panel.transfers.end() ? nullptr : &*it;
}

EditEntry* edit_by_id(SftpPanel& panel, std::uint64_t id) {
    auto it = std::find_if(panel.edits.begin(), panel.edits.end(),
                           [id](const EditEntry& e) { return e.id == id; });
    return it == panel.edits.end() ? nullptr : &*it;
}

bool is_stopped(const EditEntry& edit) {
    return std::holds_alternative<edit_status::Stopped>(edit.status);
}

std::string local_clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    const std::size_t n = std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return std::string(buf, n);
}

struct EventApplier {
    SftpPanel& panel;

    bool operator()(sftp_ev::Ready& e) {
        panel.status = sftp_status::Ready{};
        panel.path = e.home;
        panel.path_input = e.home;
        panel.loading = true;
        panel.requests.push_back(sftp_req::List{std::move(e.home)});
        return true;
    }
    bool operator()(sftp_ev::Unavailable& e) {
        panel.status = sftp_status::Unavailable{std::move(e.reason)};
        return false;
    }
    bool operator()(sftp_ev::Listing& e) {
        panel.path = e.path;
        panel.path_input = std::move(e.path);
        panel.entries = std::move(e.entries);
        panel.skipped = e.skipped;
        panel.loading = false;
        panel.error.reset();
        panel.selected.reset();
        return false;
    }
    bool operator()(sftp_ev::ListFailed& e) {
        // The box goes back to the folder still shown; its entries stay.
        panel.loading = false;
        panel.path_input = panel.path;
        panel.error = fmt::format("{}: {}", e.path, e.error);
        return false;
    }
    bool operator()(sftp_ev::Progress& e) {
        if (Transfer* t = transfer_by_id(panel, e.id)) {
            t->done = e.done;
            t->total = e.total;
        }
        return false;
    }
    bool operator()(sftp_ev::TransferDone& e) {
        Transfer* t = transfer_by_id(panel, e.id);
        if (!t) return false;
        const bool ok = !e.error;
        if (e.error) {
            t->state = transfer_state::Failed{std::move(*e.error)};
        } else {
            t->state = transfer_state::Done{};
        }
        if (ok && t->is_upload && t->remote_folder == panel.path) refresh(panel);
        return false;
    }
    bool operator()(sftp_ev::OpDone& e) {
        panel.notice = std::move(e.text);
        panel.error.reset();
        if (e.folder == panel.path) refresh(panel);
        return false;
    }
    bool operator()(sftp_ev::OpFailed& e) {
        panel.error = std::move(e.text);
        return false;
    }
    bool operator()(sftp_ev::EditOpened& e) {
        EditEntry* edit = edit_by_id(panel, e.id);
        // A stopped row has no watcher any more: its saves would not be uploaded, so it stays
        // stopped and no editor is started on its copy.
        if (!edit || is_stopped(*edit)) return false;
        edit->status = edit_status::Open{};
        // A failed start leaves the row open: the user can start the editor again from it.
        if (auto r = open_in_editor(edit->use_notepad, edit->local); !r) {
            panel.error = r.error().full();
        }
        return false;
    }
    bool operator()(sftp_ev::EditUploaded& e) {
        EditEntry* edit = edit_by_id(panel, e.id);
        if (!edit) return false;
        if (is_stopped(*edit)) {
            // An upload that was under way when the row stopped: the folder may have changed,
            // the row still says that later saves are not uploaded.
        } else if (e.error) {
            edit->status = edit_status::UploadFailed{std::move(*e.error)};
        } else {
            edit->status = edit_status::Uploaded{local_clock_text()};
        }
        if (parent_path(edit->remote) == panel.path) refresh(panel);
        return false;
    }
    bool operator()(sftp_ev::EditFailed& e) {
        if (EditEntry* edit = edit_by_id(panel, e.id)) {
            edit->status = edit_status::Stopped{std::move(e.error)};
        }
        return false;
    }
};

// The first folder of PATH that holds an executable of that name.
std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? path : "");
}

// Editors that draw inside a terminal and so need one of their own.
bool runs_in_terminal(const std::vector<std::string>& argv) {
    const std::string program = std::filesystem::path(argv.front()).filename().string();
    for (const char* name : {"vi", "vim", "nvim", "nano", "micro", "joe", "ne", "mcedit"}) {
        if (program == name) return true;
    }
    if (program == "emacs") {
        return std::any_of(argv.begin() + 1, argv.end(), [](const std::string& a) {
            return a == "-nw" || a == "--no-window-system";
        });
    }
    return false;
}

// The plain text editor's command line: $VISUAL split at blanks (no shell is involved; a
// terminal editor gets a terminal window, "x-terminal-emulator -e …"), else the first of gedit
// and mousepad found, else the desktop's handler.
std::vector<std::string> text_editor_command() {
    std::vector<std::string> argv;
    if (const char* visual = std::getenv("VISUAL")) {
        std::istringstream words(visual);
        for (std::string w; words >> w;) argv.push_back(std::move(w));
        if (!argv.empty() && runs_in_terminal(argv)) {
            argv.insert(argv.begin(), {"x-terminal-emulator", "-e"});
        }
        if (!argv.empty()) return argv;
    }
    for (const char* name : {"gedit", "mousepad"}) {
        if (auto found = find_on_path(name)) return {found->string()};
    }
    return {"xdg-open"};
}

}  // namespace

void mark_sftp_closed(SftpPanel& panel, const std::string& reason) {
    panel.status = sftp_status::Unavailable{reason};
    for (auto& e : panel.edits) {
        if (!std::holds_alternative<edit_status::Stopped>(e.status)) {
            e.status = edit_status::Stopped{tr("connection closed — saves are no longer uploaded",
                                               "koneksi tertutup — simpanan tidak diunggah lagi")};
        }
    }
    // No result reaches these rows any more: left running they could never be cleared.
    for (auto& t : panel.transfers) {
        if (std::holds_alternative<transfer_state::Running>(t.state)) {
            t.state = transfer_state::Failed{tr("connection closed", "koneksi tertutup")};
        }
    }
}

bool apply_sftp_event(SftpPanel& panel, SftpEvent event) {
    return std::visit(EventApplier{panel}, event);
}

const char* editor_name(bool use_notepad) {
    return use_notepad ? tr("the text editor", "editor teks") : "VS Code";
}

std::optional<std::filesystem::path> find_vscode() {
    return find_on_path("code");
}

Result<void> open_in_editor(bool use_notepad, const std::filesystem::path& file) {
    std::vector<std::string> argv;
    if (use_notepad) {
        argv = text_editor_command();
    } else {
        auto code = find_vscode();
        if (!code) {
            return fail(tr("VS Code was not found on this computer",
                           "VS Code tidak ditemukan di komputer ini"));
        }
        argv = {code->string()};
    }
    argv.push_back(file.string());
    return with_context(spawn_detached(argv),
                        trf("starting {}", "menjalankan {}", editor_name(use_notepad)));
}

}  // namespace tav
