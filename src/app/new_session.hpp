#pragma once
// The new, unsaved session that the toolbar and the tab strip's "➕" menu put into the session
// editor.

#include "app/session_editor.hpp"
#include "session/session.hpp"

namespace tav {

// A fresh id; name, host, user, key file and folder empty; port 22 for SSH, 3389 for RDP;
// password authentication; embedded and full screen, 1920 × 1080; the password not handed to
// the keyring for xfreerdp; no tunnels; no font size.
Session new_session(SessionProtocol protocol);

// The editor on a new session: no password typed, no source session, not an edit.
SessionEditorState new_session_editor(SessionProtocol protocol);

}  // namespace tav
