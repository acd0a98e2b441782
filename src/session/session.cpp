#include "session/session.hpp"

#include <fmt/format.h>

#include "base/unicode.hpp"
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

std::string tunnel_description(const Forward& f) {
    if (f.kind == ForwardKind::Dynamic) return fmt::format("SOCKS 127.0.0.1:{}", f.local_port);
    return fmt::format("127.0.0.1:{} -> {}:{}", f.local_port, trim_ws(f.target_host),
                       f.target_port);
}

bool forward_is_usable(const Forward& f) {
    if (f.local_port == 0) return false;
    if (f.kind == ForwardKind::Dynamic) return true;
    return !trim_ws(f.target_host).empty() && f.target_port != 0;
}

std::string session_label(const Session& s) {
    auto name = trim_ws(s.name);
    if (!name.empty()) return std::string(name);
    // A user name of spaces still counts: the label then shows it untrimmed.
    if (!s.username.empty()) return s.username + "@" + s.host;
    return s.host;
}

Session clone_session(const Session& s) {
    return s;  // every field is a value type: the copy is deep
}

bool compare_sessions(const Session& a, const Session& b) {
    // std::string compares as unsigned bytes (char_traits<char>::compare), which is UTF-8
    // code point order; a proper prefix sorts first.
    const auto ga = to_lower_full(a.group);
    const auto gb = to_lower_full(b.group);
    if (ga != gb) return ga < gb;
    return to_lower_full(session_label(a)) < to_lower_full(session_label(b));
}

const char* fmt_protocol(SessionProtocol p) {
    return p == SessionProtocol::Rdp ? "Rdp" : "Ssh";
}

}  // namespace tav
