#pragma once
// User authentication with the session's one method: password, private key file or the SSH
// agent. No fallback to another method and no second attempt.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"
#include "ssh/connection.hpp"

namespace tav {

// `password` is the password for Password, the key's passphrase for Key, unused for Agent.
// The connection, session and password must outlive the call.
// It never appears in an error text.
asio::awaitable<Result<void>> authenticate_session(SshConnection& conn, const Session& session,
                                                   const std::optional<Secret>& password);

Error key_read_error(const Session& session, const std::string& key_error);
Error agent_unreachable_error(const std::string& agent_error);
Error agent_no_key_list_error(const std::string& agent_error);

// The number of keys in the agent's answer to a request for its identities, given the message
// without its length (type 12, the count, then a key and a comment per identity); for any
// other answer, or a count the message cannot hold, the reason.
std::expected<std::uint32_t, std::string> parse_agent_identities(
    std::span<const std::uint8_t> message);

struct AgentQueryError {
    bool unreachable = false;
    std::string text;
};
// Asks the agent at `socket_path` for its identities (request 11, answer 12) and returns how
// many keys it holds. Errors: "unreachable" (connecting failed) or "no list" (the exchange
// failed or the answer was not a list), told apart by `unreachable`.
asio::awaitable<std::expected<std::uint32_t, AgentQueryError>> agent_identity_count(
    std::string socket_path);

}  // namespace tav
