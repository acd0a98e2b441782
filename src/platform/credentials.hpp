#pragma once
// The user's secret store (the Secret Service of the desktop keyring): one secret per
// (service, account) pair. The calls block until the service answers. Secrets are never
// logged.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace tav {

enum class SecretFailure : std::uint8_t {
    NotFound,  // no entry with these names
    NoAccess,  // the service cannot be reached or the keyring stays locked
    Other,
};

struct SecretStoreError {
    SecretFailure kind = SecretFailure::Other;
    // "No matching entry found in secure storage", "Couldn't access platform secure storage:
    // {}" or "Platform secure storage failure: {}" with the service's own text.
    std::string text;
};

template <class T>
using SecretResult = std::expected<T, SecretStoreError>;

// Called at the start of every keyring call below, on the calling thread; empty by default.
// Lets tests stand in for a keyring that keeps the caller waiting (a prompt the user has not
// answered yet).
void set_keyring_call_hook(std::function<void()> hook);

// Stores the secret under (service, account) in the default keyring, replacing an entry of
// the same names; label is the entry's name shown by keyring managers.
SecretResult<void> keyring_store(std::string_view service, std::string_view account,
                                 std::string_view label, std::string_view secret);

// The secret's bytes; NotFound when there is no entry.
SecretResult<Secret> keyring_load(std::string_view service, std::string_view account);

// Removes the entry; NotFound when there was none.
SecretResult<void> keyring_delete(std::string_view service, std::string_view account);

}  // namespace tav
