#pragma once
// Stored passwords: one keyring entry per session, found by the session's id. For password
// logins it holds the password, for key logins the key's passphrase, for Remote Desktop the
// remote password. Passwords never go into the program's files.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"

namespace tav {

// The service name of every entry.
inline constexpr const char* kPasswordService = "tavorine";

// Limits of an entry's names, in bytes (the password's in bytes of UTF-16).
inline constexpr std::size_t kMaxUserName = 513;
inline constexpr std::size_t kMaxTargetName = 32767;
inline constexpr std::size_t kMaxString = 256;
inline constexpr std::size_t kMaxPasswordBytes = 2560;  // 1,280 UTF-16 code units

// The names of one session's entry; opening it touches nothing in the keyring.
struct PasswordEntry {
    std::string service;       // "tavorine"
    std::string account;       // the session id (the entry's user name)
    std::string target;        // "<id>.tavorine", also the entry's label
    std::string target_alias;  // empty
};

// Where passwords are kept, as the user's texts name it: "the keyring" / "keyring".
const char* password_store_name();

// Forms and checks the names of the entry of a session id.
Result<PasswordEntry> open_password_entry(const std::string& id);

// Stores (or replaces) the session's password; an empty password removes the entry.
Result<void> store_password(const std::string& id, std::string_view password);

// Removes the session's entry; an id without an entry is a success.
Result<void> remove_password(const std::string& id);

// A read that tells a missing entry from one that could not be read (a locked keyring, a
// keyring that cannot be reached, bytes that are not UTF-8 text).
struct PasswordRead {
    enum class Kind { Found, Missing, Unreadable };
    Kind kind = Kind::Missing;
    Secret password;  // Found only
    Error error;      // Unreadable only
};
PasswordRead read_password(const std::string& id);

// The session's stored password; none when there is none or it cannot be read, for callers
// that only need a password to connect with.
std::optional<Secret> load_password(const std::string& id);

}  // namespace tav
