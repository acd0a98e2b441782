#pragma once
// The session editor's working state; the form itself comes with the editor window.

#include <optional>
#include <string>

#include "session/session.hpp"

namespace tav {

struct SessionEditorState {
    Session session;                // the working copy the form edits
    std::string password;           // typed in the form; empty when nothing was typed
    std::optional<Session> source;  // the session a duplicate was copied from
    bool editing = false;           // an existing session, not a new or duplicated one
};

}  // namespace tav
