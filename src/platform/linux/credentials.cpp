// Secret Service through libsecret. Entries carry the attributes service and account and
// the schema name "org.tavorine.Password"; they live in the default collection.

#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "base/unicode.hpp"

namespace tav {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "org.tavorine.Password";
        v.flags = SECRET_SCHEMA_NONE;
        v.attributes[0].name = "service";
        v.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        v.attributes[1].name = "account";
        v.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        v.attributes[2].name = nullptr;
        return v;
    }();
    return &s;
}

struct HashTableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;

// Attribute texts travel as D-Bus strings: valid UTF-8 without a zero character.
bool attribute_text_ok(std::string_view s) {
    return s.find('\0') == std::string_view::npos && is_valid_utf8(s);
}

Attributes attributes(std::string_view service, std::string_view account) {
    Attributes t(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(t.get(), const_cast<char*>("service"),
                        g_strndup(service.data(), service.size()));
    g_hash_table_insert(t.get(), const_cast<char*>("account"),
                        g_strndup(account.data(), account.size()));
    return t;
}

SecretStoreError not_found() {
    return {SecretFailure::NotFound, "No matching entry found in secure storage"};
}

bool is_no_access(const GError* e) {
    if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
    if (e->domain == G_IO_ERROR || e->domain == G_SPAWN_ERROR) return true;
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return true;
            default:
                return false;
        }
    }
    return false;
}

// Turns a GError into our error and frees it.
SecretStoreError from_gerror(GError* e) {
    if (g_dbus_error_is_remote_error(e)) g_dbus_error_strip_remote_error(e);
    SecretStoreError out;
    const std::string msg = e->message ? e->message : "";
    if (is_no_access(e)) {
        out.kind = SecretFailure::NoAccess;
        out.text = "Couldn't access platform secure storage: " + msg;
    } else {
        out.kind = SecretFailure::Other;
        out.text = "Platform secure storage failure: " + msg;
    }
    g_error_free(e);
    return out;
}

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& hook_slot() {
    static std::function<void()> hook;
    return hook;
}
void run_hook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook) hook();
}

SecretStoreError bad_names() {
    return {SecretFailure::Other,
            "Platform secure storage failure: names must be UTF-8 without zero characters"};
}

}  // namespace

void set_keyring_call_hook(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

SecretResult<void> keyring_store(std::string_view service, std::string_view account,
                                 std::string_view label, std::string_view secret) {
    run_hook();
    if (!attribute_text_ok(service) || !attribute_text_ok(account) || !attribute_text_ok(label))
        return std::unexpected(bad_names());
    const auto attrs = attributes(service, account);
    const std::string label_z(label);
    SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
    GError* err = nullptr;
    const gboolean ok = secret_password_storev_binary_sync(
        schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label_z.c_str(), value, nullptr, &err);
    secret_value_unref(value);
    if (err) return std::unexpected(from_gerror(err));
    if (!ok)
        return std::unexpected(SecretStoreError{
            SecretFailure::Other, "Platform secure storage failure: the entry was not stored"});
    return {};
}

SecretResult<Secret> keyring_load(std::string_view service, std::string_view account) {
    run_hook();
    if (!attribute_text_ok(service) || !attribute_text_ok(account))
        return std::unexpected(bad_names());
    const auto attrs = attributes(service, account);
    GError* err = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &err);
    if (err) {
        if (value) secret_value_unref(value);
        return std::unexpected(from_gerror(err));
    }
    if (!value) return std::unexpected(not_found());
    gsize len = 0;
    const gchar* data = secret_value_get(value, &len);
    Secret out(std::string_view(data ? data : "", data ? len : 0));
    secret_value_unref(value);
    return out;
}

SecretResult<void> keyring_delete(std::string_view service, std::string_view account) {
    run_hook();
    if (!attribute_text_ok(service) || !attribute_text_ok(account))
        return std::unexpected(bad_names());
    const auto attrs = attributes(service, account);
    GError* err = nullptr;
    const gboolean removed = secret_password_clearv_sync(schema(), attrs.get(), nullptr, &err);
    if (err) return std::unexpected(from_gerror(err));
    if (!removed) return std::unexpected(not_found());
    return {};
}

}  // namespace tav
