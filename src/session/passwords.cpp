#include "session/passwords.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/credentials.hpp"

namespace tav {

namespace {

Error too_long(const char* attribute, std::size_t limit) {
    return Error(
        fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit));
}

Error invalid(const char* attribute, const char* reason) {
    return Error(fmt::format("Attribute {} is invalid: {}", attribute, reason));
}

std::size_t utf16_units(std::string_view text) {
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
    if (auto err = check_names(e)) return fail(std::move(*err).context(opening_context()));
    return e;
}

Result<void> store_password(const std::string& id, std::string_view password) {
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

PasswordRead read_password(const std::string& id) {
    PasswordRead out;
    auto entry = open_password_entry(id);
    if (!entry) {
        out.kind = PasswordRead::Kind::Unreadable;
        out.error = std::move(entry.error());
        return out;
    }
    auto r = keyring_load(entry->service, entry->account);
    const auto context = trf("reading from {}", "membaca dari {}", password_store_name());
    if (!r) {
        if (r.error().kind == SecretFailure::NotFound) return out;
        out.kind = PasswordRead::Kind::Unreadable;
        out.error = Error(std::move(r.error().text)).context(context);
        return out;
    }
    // An empty secret is a present, empty password; bytes that are not text cannot be used.
    if (!is_valid_utf8(r->view())) {
        out.kind = PasswordRead::Kind::Unreadable;
        out.error = Error(tr("the stored password is not UTF-8 text",
                             "kata sandi tersimpan bukan teks UTF-8"))
                        .context(context);
        return out;
    }
    out.kind = PasswordRead::Kind::Found;
    out.password = std::move(*r);
    return out;
}

std::optional<Secret> load_password(const std::string& id) {
    PasswordRead r = read_password(id);
    if (r.kind != PasswordRead::Kind::Found) return std::nullopt;
    return std::move(r.password);
}

}  // namespace tav
