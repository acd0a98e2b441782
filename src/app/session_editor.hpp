#pragma once
// The session editor: the form in which a saved session is created, edited or duplicated.
// It edits a working copy held in the App; nothing reaches the store until the editor
// window's Save runs (see windows.hpp).

#include <optional>
#include <string>
#include <vector>

#include "app/keyring_jobs.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "session/passwords.hpp"
#include "session/session.hpp"

namespace tav {

// The keyring part of a Save, done on a thread of its own: the password written (none when
// nothing was written), what the entry held before, and whether writing it worked.
struct EditorPasswordStep {
    std::optional<Secret> password;
    PasswordRead previous;
    Result<void> saved;
};

struct SessionEditorState {
    Session session;                // the working copy the form edits
    Secret password;                // typed in the form; empty when nothing was typed
    std::optional<Session> source;  // the session a duplicate was copied from
    bool editing = false;           // an existing session, not a new or duplicated one
    // Why the last Save failed; the window stays open with the edits and shows it.
    std::optional<std::string> error = std::nullopt;
    // Present while a Save waits for the keyring; the window then shows that it waits.
    std::optional<KeyringJob<EditorPasswordStep>> keyring = std::nullopt;
};

// What the form's buttons ask for this frame.
struct EditorRequests {
    bool save = false;
    bool cancel = false;
};

// The editor on a copy of a saved session, and on a duplicate of one: the copy gets a new id
// and the name "<label> (copy)"; its source is the session it was copied from. (New sessions:
// new_session.hpp.)
SessionEditorState edit_session_editor(const Session& saved);
SessionEditorState duplicate_session_editor(const Session& saved);

// Whether Save is offered: a host and a port; for SSH also a user name, and every tunnel
// with a local port and, unless it is a SOCKS tunnel, a target host and port.
bool session_can_be_saved(const Session& s);

// The form, drawn into the current window. `folders` is the folder list of this frame.
void session_editor(Session& session, Secret& password, const std::vector<std::string>& folders,
                    EditorRequests& requests);

}  // namespace tav
