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
#include "app/keyring_jobs.hpp"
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

void finish_save_editor(App& app, SessionEditorState state, EditorPasswordStep step);
void abandon_save(App& app, KeyringJob<EditorPasswordStep> job, std::string id);
void open_parked(App& app, PendingPassword p, std::optional<std::string> not_saved);

bool waiting_cancel_button(const char* probe) {
    const bool clicked = ImGui::Button(tr("Cancel", "Batal"));
    ui_probe::item(probe);
    return clicked;
}

void session_editor_window(App& app) {
    if (!app.editor) return;
    if (app.editor->keyring) {
        if (auto step = app.editor->keyring->take()) {
            SessionEditorState state = std::move(*app.editor);
            app.editor.reset();
            state.keyring.reset();
            finish_save_editor(app, std::move(state), std::move(*step));
            if (!app.editor) return;
        }
    }
    const bool waiting = app.editor->keyring.has_value();
    const std::vector<std::string> folders = collect_folders(app.store);
    bool open = true;
    EditorRequests requests;
    if (begin_floating_window(editor_title(*app.editor), &open, 420.0f)) {
        if (waiting) {
            // The edits stay in the state; the form comes back when the keyring answered.
            coloured_text(palette::muted, waiting_for_keyring_text());
            ui_probe::item("editor:waiting");
            requests.cancel = waiting_cancel_button("editor:cancel");
        } else {
            if (app.editor->error) coloured_text(palette::red, *app.editor->error);
            session_editor(app.editor->session, app.editor->password, folders, requests);
        }
    }
    ImGui::End();
    if (requests.save) {
        SessionEditorState state = std::move(*app.editor);
        app.editor.reset();
        forget_edited_text();
        save_editor(app, std::move(state));
    } else if (requests.cancel || !open) {
        if (waiting) abandon_save(app, std::move(*app.editor->keyring), app.editor->session.id);
        app.editor.reset();
        forget_edited_text();
    }
}

void password_prompt_window(App& app) {
    if (!app.pending_password) return;
    if (app.pending_password->remembering) {
        if (auto r = app.pending_password->remembering->take()) {
            PendingPassword p = std::move(*app.pending_password);
            app.pending_password.reset();
            p.remembering.reset();
            std::optional<std::string> not_saved;
            if (!*r) {
                not_saved =
                    trf("Password not saved: {:#}", "Kata sandi tidak tersimpan: {:#}", r->error());
            }
            open_parked(app, std::move(p), std::move(not_saved));
            return;
        }
    }
    const bool waiting = app.pending_password->remembering.has_value();
    bool open = true;
    DialogRequests requests;
    if (begin_floating_window(tr("Password", "Kata sandi"), &open)) {
        PendingPassword& p = *app.pending_password;
        if (waiting) {
            coloured_text(palette::muted, waiting_for_keyring_text());
            ui_probe::item("prompt:waiting");
            requests.cancel = waiting_cancel_button("prompt:cancel");
        } else {
            password_prompt(p.session, p.password, p.remember, session_is_saved(app, p.session.id),
                            requests);
        }
    }
    ImGui::End();
    if (requests.confirm) {
        PendingPassword pending = std::move(*app.pending_password);
        app.pending_password.reset();
        forget_edited_text();
        connect_with_password(app, std::move(pending));
    } else if (requests.cancel || !open) {
        // A password being remembered is still stored; only the connection is not opened.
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
    // A follow-up may add another (an undo once a cancelled save is written): run the list
    // taken out of the App.
    auto followups = std::move(app.keyring_followups);
    app.keyring_followups.clear();
    std::erase_if(followups, [&](auto& followup) { return followup(app); });
    for (auto& f : followups) app.keyring_followups.push_back(std::move(f));
    session_editor_window(app);
    password_prompt_window(app);
    host_key_window(app);
    import_window(app);
    export_window(app);
    folder_name_window(app);
    about_window(app);
    update_window(app);
}

namespace {

// Puts the entry back as it was before a save wrote it, on a thread of its own (nothing waits
// for it). An entry whose old content could not be read is left as it is: it is never removed.
void undo_password(App& app, const std::string& id, PasswordRead previous) {
    if (previous.kind == PasswordRead::Kind::Unreadable) return;
    auto old = std::make_shared<PasswordRead>(std::move(previous));
    auto job = std::make_shared<KeyringJob<Result<void>>>(KeyringJob<Result<void>>::start(
        [id, old] {
            return old->kind == PasswordRead::Kind::Found ? store_password(id, old->password.view())
                                                          : remove_password(id);
        },
        app.shell.gui));
    app.keyring_followups.push_back([job](App&) { return job->take().has_value(); });
}

void finish_save_editor(App& app, SessionEditorState state, EditorPasswordStep step) {
    std::vector<Session> sessions_before = app.store.sessions;
    std::vector<std::string> folders_before = app.store.folders;
    if (auto saved = upsert_session(app.store, clone_session(state.session)); !saved) {
        // Nothing of this save is kept: both files are as they were, the session is not in
        // the store, and no password is left under an id that no saved session has.
        app.store.sessions = std::move(sessions_before);
        app.store.folders = std::move(folders_before);
        if (step.password && step.saved)
            undo_password(app, state.session.id, std::move(step.previous));
        std::string text = trf("Could not save: {:#}", "Gagal menyimpan: {:#}", saved.error());
        set_status_line(app, text, StatusKind::Error);
        state.error = std::move(text);
        app.editor = std::move(state);
        return;
    }
    if (!step.saved) {
        // The session is saved; the editor stays open on it with the typed password, so a
        // cancelled keyring prompt loses nothing and Save can be tried again.
        std::string text = trf("Session saved, but the password was not: {:#}",
                               "Sesi disimpan, tapi kata sandi gagal: {:#}", step.saved.error());
        set_status_line(app, text, StatusKind::Error);
        state.error = std::move(text);
        state.editing = true;
        app.editor = std::move(state);
        return;
    }
    set_status(app, tr("Session saved.", "Sesi disimpan."));
}

void abandon_save(App& app, KeyringJob<EditorPasswordStep> job, std::string id) {
    // The keyring may still write the password of the cancelled save: once it has, that is
    // undone.
    auto pending = std::make_shared<KeyringJob<EditorPasswordStep>>(std::move(job));
    app.keyring_followups.push_back([pending, id](App& a) {
        auto step = pending->take();
        if (!step) return false;
        if (step->password && step->saved) undo_password(a, id, std::move(step->previous));
        return true;
    });
}

void open_parked(App& app, PendingPassword p, std::optional<std::string> not_saved) {
    if (p.session.protocol == SessionProtocol::Rdp) {
        open_rdp_tab(app, std::move(p.session), std::move(p.password), p.placement, p.target);
    } else {
        open_ssh_tab(app, std::move(p.session), std::move(p.password), p.placement, p.target,
                     app.shell.gui);
    }
    // Reported after opening, so the line of the opening step does not hide it.
    if (not_saved) set_status_line(app, std::move(*not_saved), StatusKind::Error);
}

}  // namespace

void save_editor(App& app, SessionEditorState state) {
    // The password first: the typed one, else a duplicate's copy of its source's. Without
    // either the keyring is not asked at all.
    if (state.password.empty() && !state.source) {
        finish_save_editor(app, std::move(state), EditorPasswordStep{});
        return;
    }
    const std::string id = state.session.id;
    std::optional<std::string> source_id;
    if (state.source) source_id = state.source->id;
    auto typed = std::make_shared<Secret>(state.password.clone());
    state.error.reset();
    state.keyring = KeyringJob<EditorPasswordStep>::start(
        [id, source_id, typed] {
            EditorPasswordStep step;
            if (!typed->empty()) {
                step.password = typed->clone();
            } else if (source_id) {
                step.password = load_password(*source_id);
            }
            if (step.password) {
                // What the entry held before, so a failed save can put it back.
                step.previous = read_password(id);
                step.saved = store_password(id, step.password->view());
            }
            return step;
        },
        app.shell.gui);
    app.editor = std::move(state);
}

void connect_with_password(App& app, PendingPassword p) {
    // Only a saved session's password is remembered: under the id of a session that is not
    // in the store it could never be used again.
    if (p.remember && session_is_saved(app, p.session.id)) {
        const std::string id = p.session.id;
        auto password = std::make_shared<Secret>(p.password.clone());
        p.remembering = KeyringJob<Result<void>>::start(
            [id, password] { return store_password(id, password->view()); }, app.shell.gui);
        app.pending_password = std::move(p);
        return;
    }
    open_parked(app, std::move(p), std::nullopt);
}

bool keyring_busy(const App& app) {
    return (app.editor && app.editor->keyring) ||
           (app.pending_password && app.pending_password->remembering) ||
           !app.keyring_followups.empty() || !app.connecting.empty();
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
