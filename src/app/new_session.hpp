#pragma once
// The new, unsaved session that the toolbar and the tab strip's "➕" menu put into the session
// editor.

#include "app/session_editor.hpp"
#include "session/session.hpp"

namespace tav {

// The editor on a new session (new_session's defaults): no password typed, no source session,
// not an edit.
SessionEditorState new_session_editor(SessionProtocol protocol);

}  // namespace tav
