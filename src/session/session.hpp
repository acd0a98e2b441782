#pragma once
// One saved connection and its tunnels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav {

enum class SessionProtocol : std::uint8_t { Ssh = 0, Rdp = 1 };
enum class AuthMethod : std::uint8_t { Password = 0, Key = 1, Agent = 2 };
enum class ForwardKind : std::uint8_t { Local = 0, Dynamic = 1 };

struct Forward {
    ForwardKind kind = ForwardKind::Local;
    std::uint16_t local_port = 0;
    std::string target_host;
    std::uint16_t target_port = 0;

    bool operator==(const Forward&) const = default;
};

// A session never holds a password: that lives in the keyring under the session's id.
struct Session {
    std::string id;
    std::string name;
    SessionProtocol protocol = SessionProtocol::Ssh;
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    AuthMethod auth = AuthMethod::Password;
    std::string key_path;
    std::string group;  // folder path, names joined by "/"; empty = top level
    bool rdp_embedded = true;
    bool rdp_fullscreen = true;
    std::uint32_t rdp_width = 0;
    std::uint32_t rdp_height = 0;
    bool rdp_store_credential = false;
    std::vector<Forward> forwards;
    std::optional<float> font_size;  // absent = the terminal default 13

    bool operator==(const Session&) const = default;
};

// A new session before anything fills it in: a fresh id; name, host, user, key file and folder
// empty; port 22 for SSH, 3389 for RDP; password authentication; embedded and full screen,
// 1920 × 1080; the password not handed to the keyring for xfreerdp; no tunnels; no font size.
Session new_session(SessionProtocol protocol = SessionProtocol::Ssh);

// One tunnel in words, as notices and the tunnels window show it: "SOCKS 127.0.0.1:{port}" or
// "127.0.0.1:{port} -> {target host, trimmed}:{target port}".
std::string tunnel_description(const Forward& forward);

// Whether a tunnel is complete: a local port, and a target host (not only white space) and
// port unless it is a SOCKS proxy. Only complete tunnels are saved and opened.
bool forward_is_usable(const Forward& forward);

// Trimmed name, else "user@host", else the host.
std::string session_label(const Session& s);
Session clone_session(const Session& s);
// Sessions sort by folder, then by label, both fully lower-cased and compared as UTF-8 bytes.
bool compare_sessions(const Session& a, const Session& b);
// "Ssh" or "Rdp".
const char* fmt_protocol(SessionProtocol p);

}  // namespace tav
