#pragma once
// The toolbar's quick-connect entry: "user@host", "user@host:port", "[v6 address]:port", a
// bare host or IPv6 address, or a Host alias of ~/.ssh/config, optionally after "ssh ".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "session/session.hpp"

namespace tav {

// Looks a typed host up as a Host alias; the real one is resolve_ssh_alias.
using AliasResolver = std::function<std::optional<Session>(std::string_view host)>;

// The session a quick-connect entry names: the alias's session when the host is an alias,
// otherwise a new SSH session; a typed user and port override it. The error's message is the
// format hint for the status line.
Result<Session> parse_quick_connect(std::string_view entry, const AliasResolver& resolve);

// "Quick connect format: user@host, user@host:port, or a ~/.ssh/config alias", in the current
// language.
std::string quick_connect_error_text();

// The user name of a quick-connect session without a typed user: the login name when it is
// known and valid UTF-8, otherwise "root".
std::string quick_connect_default_user();

}  // namespace tav
