#include "app/new_session.hpp"

namespace tav {

SessionEditorState new_session_editor(SessionProtocol protocol) {
    return SessionEditorState{new_session(protocol), Secret(), std::nullopt, false};
}

}  // namespace tav
