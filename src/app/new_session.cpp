#include "app/new_session.hpp"

#include "base/uuid.hpp"

namespace tav {

Session new_session(SessionProtocol protocol) {
    Session s;
    s.id = new_uuid_v4();
    s.protocol = protocol;
    s.port = protocol == SessionProtocol::Rdp ? 3389 : 22;
    s.auth = AuthMethod::Password;
    s.rdp_embedded = true;
    s.rdp_fullscreen = true;
    s.rdp_width = 1920;
    s.rdp_height = 1080;
    s.rdp_store_credential = false;
    return s;
}

SessionEditorState new_session_editor(SessionProtocol protocol) {
    return SessionEditorState{new_session(protocol), std::string(), std::nullopt, false};
}

}  // namespace tav
