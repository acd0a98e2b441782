#include "session/passwords.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/credentials.hpp"

#ifndef TAVORINE_VERSION
#define TAVORINE_VERSION "unknown"
#endif

namespace tav {

namespace {

Error too_long(const char* attribute, std::size_t limit) {
    return Error(
        fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit));
}

Error invalid(const char* attribute, const char* reason) {
    return Error(fmt::format("Attribute {} is invalid: {}", attribute, reason));
}

std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) units += next_code_point(text, pos) >= 0x10000 ? 2 : 1;
    return units;
}

std::optional<Error> check_names(const PasswordEntry& e) {
    if (e.account.size() > kMaxUserName) return too_long("user", kMaxUserName);
    // Names travel to the keyring as text: a zero character would cut them short and let
    // two sessions share one entry.
    if (e.account.find('\0') != std::string::npos)
        return invalid("user", "cannot contain a zero character");
    if (!is_valid_utf8(e.account)) return invalid("user", "is not valid UTF-8");
    if (e.target.empty()) return invalid("target", "cannot be empty");
    if (e.target.size() > kMaxTargetName) return too_long("target", kMaxTargetName);
    if (e.target_alias.size() > kMaxString) return too_long("target alias", kMaxString);
    if (e.comment.size() > kMaxString) return too_long("comment", kMaxString);
    return std::nullopt;
}

std::string opening_context() {
    return trf("opening {}", "membuka {}", password_store_name());
}

}  // namespace

const char* password_store_name() {
    return tr("the keyring", "keyring");
}

Result<PasswordEntry> open_password_entry(const std::string& id) {
    PasswordEntry e;
    e.service = kPasswordService;
    e.account = id;
    e.target = id + "." + kPasswordService;
    e.comment = fmt::format("Tavorine {} password for service '{}', user '{}'", TAVORINE_VERSION,
                            kPasswordService, id);
    if (auto err = check_names(e)) return fail(std::move(*err).context(opening_context()));
    return e;
}

Result<void> store_password(const std::string& id, const std::string& password) {
    if (password.empty()) return remove_password(id);
    auto entry = open_password_entry(id);
    if (!entry) return fail(std::move(entry.error()));
    const auto context = trf("saving to {}", "menyimpan ke {}", password_store_name());
    if (!is_valid_utf8(password))
        return fail(invalid("password", "is not valid UTF-8").context(context));
    if (utf16_units(password) * 2 > kMaxPasswordBytes)
        return fail(too_long("password", kMaxPasswordBytes).context(context));
    auto r = keyring_store(entry->service, entry->account, entry->target, password);
    if (!r) return fail(Error(std::move(r.error().text)).context(context));
    return {};
}

Result<void> remove_password(const std::string& id) {
    auto entry = open_password_entry(id);
    if (!entry) return fail(std::move(entry.error()));
    auto r = keyring_delete(entry->service, entry->account);
    if (!r && r.error().kind != SecretFailure::NotFound) {
        return fail(
            Error(std::move(r.error().text))
                .context(trf("removing from {}", "menghapus dari {}", password_store_name())));
    }
    return {};
}

std::optional<std::string> load_password(const std::string& id) {
    auto entry = open_password_entry(id);
    if (!entry) return std::nullopt;
    auto r = keyring_load(entry->service, entry->account);
    if (!r) return std::nullopt;
    // An empty secret is a present, empty password; bytes that are not text are none.
    if (!is_valid_utf8(*r)) return std::nullopt;
    return std::move(*r);
}

}  // namespace tav
