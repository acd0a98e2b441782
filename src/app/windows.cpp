// The floating windows, each open while its slot in the App holds something, drawn once per
// frame in a fixed order. What a window's body asks for is carried out after the window.
#include "app/windows.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/about_window.hpp"
#include "app/app.hpp"
#include "app/folder_dialog.hpp"
#include "app/form_widgets.hpp"
#include "app/help_menu.hpp"
#include "app/host_key_prompt.hpp"
#include "app/password_prompt.hpp"
#include "app/ui_probe.hpp"
#include "app/updates.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/dialogs.hpp"
#include "import/file_actions.hpp"
#include "platform/process.hpp"
#include "session/passwords.hpp"
#include "session/store.hpp"
#include "updater/update_views.hpp"

namespace tav {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const char* editor_title(const SessionEditorState& st) {
    if (st.editing) return tr("Edit session", "Ubah sesi");
    if (st.source) return tr("Duplicate session", "Salin sesi");
    return tr("New session", "Sesi baru");
}

bool session_is_saved(const App& app, const std::string& id) {
    return std::any_of(app.store.sessions.begin(), app.store.sessions.end(),
                       [&](const Session& s) { return s.id == id; });
}

void session_editor_window(App& app) {
    if (!app.editor) return;
    const std::vector<std::string> folders = collect_folders(app.store);
    bool open = true;
    EditorRequests requests;
    if (begin_floating_window(editor_title(*app.editor), &open, 420.0f)) {
        if (app.editor->error) coloured_text(palette::red, *app.editor->error);
        session_editor(app.editor->session, app.editor->password, folders, requests);
    }
    ImGui::End();
    if (requests.save) {
        SessionEditorState state = std::move(*app.editor);
        app.editor.reset();
        forget_edited_text();
        save_editor(app, std::move(state));
    } else if (requests.cancel || !open) {
        app.editor.reset();
        forget_edited_text();
    }
}

void password_prompt_window(App& app) {
    if (!app.pending_password) return;
    bool open = true;
    DialogRequests requests;
    if (begin_floating_window(tr("Password", "Kata sandi"), &open)) {
        PendingPassword& p = *app.pending_password;
        password_prompt(p.session, p.password, p.remember, session_is_saved(app, p.session.id),
                        requests);
    }
    ImGui::End();
    if (requests.confirm) {
        PendingPassword pending = std::move(*app.pending_password);
        app.pending_password.reset();
        forget_edited_text();
        connect_with_password(app, std::move(pending));
    } else if (requests.cancel || !open) {
        app.pending_password.reset();
        forget_edited_text();
    }
}

void import_window(App& app) {
    if (!app.import_result) return;
    bool open = true;
    ImportRequests requests;
    if (begin_floating_window(tr("Import sessions", "Impor sesi"), &open, 560.0f)) {
        import_dialog(*app.import_result, requests);
    }
    ImGui::End();
    if (requests.open_file) {
        if (auto chosen = choose_import_file(app.store.sessions))
            app.import_result = std::move(chosen);
    } else if (requests.import) {
        ImportResult result = std::move(*app.import_result);
        app.import_result.reset();
        import_selected(app, std::move(result));
    } else if (requests.close || !open) {
        app.import_result.reset();
    }
}

void export_window(App& app) {
    if (!app.export_selection) return;
    prune_export_selection(*app.export_selection, app.store.sessions);
    bool open = true;
    ExportRequests requests;
    if (begin_floating_window(tr("Export sessions", "Ekspor sesi"), &open, 520.0f)) {
        export_dialog(*app.export_selection, app.store.sessions, requests);
    }
    ImGui::End();
    if (requests.export_file) {
        ExportOutcome outcome = export_sessions(*app.export_selection, app.store.sessions);
        if (outcome.kind == ExportOutcome::Kind::Exported) {
            app.export_selection.reset();
            set_status_line(app, std::move(outcome.status), StatusKind::Success);
        } else if (outcome.kind == ExportOutcome::Kind::Failed) {
            set_status_line(app, std::move(outcome.status), StatusKind::Error);
        }
    } else if (requests.close || !open) {
        app.export_selection.reset();
    }
}

void folder_name_window(App& app) {
    if (!app.folder_dialog) return;
    bool open = true;
    DialogRequests requests;
    const std::string title =
        fmt::format("{}###folder_name_window", folder_dialog_title(*app.folder_dialog));
    if (begin_floating_window(title.c_str(), &open)) {
        FolderDialog& d = *app.folder_dialog;
        folder_dialog_body(d.parent, d.name, d.error, requests);
    }
    ImGui::End();
    if (requests.confirm) {
        confirm_folder_dialog(app);
    } else if (requests.cancel || !open) {
        app.folder_dialog.reset();
    }
}

void update_window(App& app) {
    if (!app.update_window_open) return;
    bool open = true;
    UpdateButton clicked = UpdateButton::None;
    bool animating = false;
    const std::string title = fmt::format("{}###update_window", tr("Updates", "Pembaruan"));
    if (begin_floating_window(title.c_str(), &open)) {
        std::size_t open_sessions = 0;
        for (const auto& t : app.tabs) open_sessions += t.is_open_session() ? 1 : 0;
        ImGui::Dummy(ImVec2(420.0f, 0.0f));
        clicked = draw_update_items(
            update_window_items(app.update_state, app.installer_started, app.changelog,
                                app.update_check_running, app.update_notice, open_sessions),
            false, app.changelog, animating);
    }
    ImGui::End();
    if (animating) app.shell.gui.request_repaint_after(std::chrono::milliseconds(50));
    if (!open) app.update_window_open = false;
    if (clicked == UpdateButton::OpenDownloadPage) open_url(program_page);
    if (clicked == UpdateButton::UpdateNow) start_installer(app, app.shell.gui);
}

}  // namespace

bool dialog_open(const App& app) {
    if (app.editor || app.pending_password || app.import_result || app.export_selection ||
        app.folder_dialog || app.about_open) {
        return true;
    }
    for (const auto& t : app.tabs) {
        if (t.host_key_question) return true;
    }
    return false;
}

void draw_windows(App& app) {
    session_editor_window(app);
    password_prompt_window(app);
    host_key_window(app);
    import_window(app);
    export_window(app);
    folder_name_window(app);
    about_window(app);
    update_window(app);
}

void save_editor(App& app, SessionEditorState state) {
    const std::string id = state.session.id;

    // The password first: the typed one, else a duplicate's copy of its source's.
    std::optional<Secret> password;
    if (!state.password.empty()) {
        password = state.password.clone();
    } else if (state.source) {
        password = load_password(state.source->id);
    }
    // What the entry held before, so a failed save can put it back. An entry that could not
    // be read is never removed or overwritten by the rollback.
    PasswordRead previous;
    Result<void> password_saved;
    if (password) {
        previous = read_password(id);
        password_saved = store_password(id, password->view());
    }

    std::vector<Session> sessions_before = app.store.sessions;
    std::vector<std::string> folders_before = app.store.folders;
    if (auto saved = upsert_session(app.store, clone_session(state.session)); !saved) {
        // Nothing of this save is kept: both files are as they were, the session is not in
        // the store, and no password is left under an id that no saved session has.
        app.store.sessions = std::move(sessions_before);
        app.store.folders = std::move(folders_before);
        if (password && password_saved) {
            if (previous.kind == PasswordRead::Kind::Found)
                (void)store_password(id, previous.password.view());
            else if (previous.kind == PasswordRead::Kind::Missing)
                (void)remove_password(id);
        }
        std::string text = trf("Could not save: {:#}", "Gagal menyimpan: {:#}", saved.error());
        set_status_line(app, text, StatusKind::Error);
        state.error = std::move(text);
        app.editor = std::move(state);
        return;
    }
    if (!password_saved) {
        set_status_line(app,
                        trf("Session saved, but the password was not: {:#}",
                            "Sesi disimpan, tapi kata sandi gagal: {:#}", password_saved.error()),
                        StatusKind::Error);
        return;
    }
    set_status(app, tr("Session saved.", "Sesi disimpan."));
}

void connect_with_password(App& app, PendingPassword p) {
    std::optional<std::string> not_saved;
    // Only a saved session's password is remembered: under the id of a session that is not
    // in the store it could never be used again.
    if (p.remember && session_is_saved(app, p.session.id)) {
        if (auto r = store_password(p.session.id, p.password.view()); !r) {
            not_saved =
                trf("Password not saved: {:#}", "Kata sandi tidak tersimpan: {:#}", r.error());
        }
    }
    if (p.session.protocol == SessionProtocol::Rdp) {
        open_rdp_tab(app, std::move(p.session), std::move(p.password), p.placement, p.target);
    } else {
        open_ssh_tab(app, std::move(p.session), std::move(p.password), p.placement, p.target,
                     app.shell.gui);
    }
    // Reported after opening, so the line of the opening step does not hide it.
    if (not_saved) set_status_line(app, std::move(*not_saved), StatusKind::Error);
}

void confirm_folder_dialog(App& app) {
    if (!app.folder_dialog) return;
    FolderDialog& d = *app.folder_dialog;
    const std::string name(trim_ws(d.name));
    const std::string full = d.parent.empty() ? name : fmt::format("{}/{}", d.parent, name);
    if (name.empty()) {
        d.error = tr("The folder needs a name.", "Folder perlu nama.");
        return;
    }
    if (name.find('/') != std::string::npos) {
        d.error = tr("A folder name cannot contain /. Make a subfolder instead.",
                     "Nama folder tidak boleh berisi /. Buat subfolder saja.");
        return;
    }
    const bool keeps_own_path = d.rename_from && *d.rename_from == full;
    if (!keeps_own_path && contains(collect_folders(app.store), full)) {
        d.error = tr("There is already a folder with that name here.",
                     "Sudah ada folder dengan nama itu di sini.");
        return;
    }

    const std::optional<std::string> rename_from = std::move(d.rename_from);
    app.folder_dialog.reset();
    Result<void> r;
    if (rename_from) {
        r = rename_folder(app.store, *rename_from, full);
    } else if (const std::string normal = normalize_folder_path(full); normal.empty()) {
        r = fail(tr("The folder needs a name", "Folder perlu nama"));
    } else {
        app.store.folders = collect_folders(app.store);
        if (!contains(app.store.folders, normal)) app.store.folders.push_back(normal);
        r = save_session_store(app.store);
    }
    if (!r) {
        set_status_line(
            app, trf("Could not save the folder: {:#}", "Gagal menyimpan folder: {:#}", r.error()),
            StatusKind::Error);
        return;
    }
    set_status(app, trf("Folder {} saved.", "Folder {} disimpan.", full));
}

void import_selected(App& app, ImportResult result) {
    std::vector<Session> kept;
    for (auto& c : result.candidates) {
        if (c.selected) kept.push_back(std::move(c.session));
    }
    const std::size_t count = kept.size();
    auto& sessions = app.store.sessions;
    app.store.folders = collect_folders(app.store);
    for (auto& s : kept) sessions.push_back(std::move(s));
    if (sessions.size() >= 2) std::stable_sort(sessions.begin(), sessions.end(), compare_sessions);
    if (auto r = save_session_store(app.store); !r) {
        set_status_line(app, trf("Could not save: {:#}", "Gagal menyimpan: {:#}", r.error()),
                        StatusKind::Error);
        return;
    }
    set_status(app, trf("{} sessions imported.", "{} sesi diimpor.", count));
}

void prune_export_selection(ExportSelection& selection, const std::vector<Session>& sessions) {
    std::erase_if(selection.entries, [&](const ExportSelection::Entry& e) {
        return std::none_of(sessions.begin(), sessions.end(),
                            [&](const Session& s) { return s.id == e.id; });
    });
}

}  // namespace tav
