#include "app/quick_connect.hpp"

#include <arpa/inet.h>

#include <cstdint>

#include "base/port.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"

namespace tav {

namespace {

bool has_white_space(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size())
        if (is_white_space(next_code_point(s, pos))) return true;
    return false;
}

// An IPv6 address, with an optional zone ("fe80::1%eth0").
bool is_ipv6_address(std::string_view s) {
    const std::size_t pct = s.find('%');
    if (pct != std::string_view::npos) {
        if (pct + 1 == s.size()) return false;
        s = s.substr(0, pct);
    }
    const std::string addr(s);
    in6_addr out{};
    return inet_pton(AF_INET6, addr.c_str(), &out) == 1;
}

struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;
};

// "[address]" or "[address]:port"; a bare IPv6 address is a host without a port; otherwise
// the last colon separates the port.
std::optional<HostPort> split_host_port(std::string_view rest) {
    if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inner = rest.substr(1, close - 1);
        if (inner.empty() || inner.find('[') != std::string_view::npos) return std::nullopt;
        const std::string_view after = rest.substr(close + 1);
        if (after.empty()) return HostPort{std::string(inner), std::nullopt};
        if (after.front() != ':') return std::nullopt;
        auto port = parse_port(after.substr(1));
        if (!port) return std::nullopt;
        return HostPort{std::string(inner), port};
    }
    if (is_ipv6_address(rest)) return HostPort{std::string(rest), std::nullopt};
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return HostPort{std::string(rest), std::nullopt};
    const std::string_view host = rest.substr(0, colon);
    if (host.empty()) return std::nullopt;
    auto port = parse_port(rest.substr(colon + 1));
    if (!port) return std::nullopt;
    return HostPort{std::string(host), port};
}

Session new_quick_session(std::string host) {
    Session s = new_session(SessionProtocol::Ssh);
    s.host = std::move(host);
    s.username = quick_connect_default_user();
    return s;
}

}  // namespace

std::string quick_connect_error_text() {
    return tr("Quick connect format: user@host, user@host:port, or a ~/.ssh/config alias",
              "Format quick connect: pengguna@host, pengguna@host:port, atau alias ~/.ssh/config");
}

std::string quick_connect_default_user() {
    std::string user = user_name();
    if (user.empty() || !is_valid_utf8(user)) return "root";
    return user;
}

Result<Session> parse_quick_connect(std::string_view entry, const AliasResolver& resolve) {
    std::string_view t = trim_ws(entry);
    if (t.size() >= 4 && t.starts_with("ssh ")) t = trim_ws(t.substr(4));
    if (t.empty() || has_white_space(t)) return fail(quick_connect_error_text());

    std::optional<std::string_view> user;
    std::string_view rest = t;
    if (const std::size_t at = t.find('@'); at != std::string_view::npos) {
        user = t.substr(0, at);
        rest = t.substr(at + 1);
        if (user->empty() || rest.empty()) return fail(quick_connect_error_text());
    }

    auto hp = split_host_port(rest);
    if (!hp) return fail(quick_connect_error_text());

    std::optional<Session> alias = resolve ? resolve(hp->host) : std::nullopt;
    Session s = alias ? std::move(*alias) : new_quick_session(hp->host);
    if (user) s.username = std::string(*user);
    if (hp->port) s.port = *hp->port;
    return s;
}

}  // namespace tav
