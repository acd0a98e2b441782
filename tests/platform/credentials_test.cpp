#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/credentials.hpp"
#include "support/keyring_fixture.hpp"

namespace tav {
namespace {

constexpr const char* kService = "tavorine-test";

class KeyringLayer : public test::KeyringTest {
  protected:
    KeyringLayer() : KeyringTest(kService) {}

    struct Item {
        std::string label;
        std::map<std::string, std::string> attributes;
    };
    // Every item with these attributes, whatever program made it.
    static std::vector<Item> items(const std::string& account) {
        SecretSchema any{};
        any.name = "any";
        any.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        any.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        any.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attrs, (gpointer) "service", (gpointer)kService);
        g_hash_table_insert(attrs, (gpointer) "account", (gpointer)account.c_str());
        GError* err = nullptr;
        GList* found = secret_password_searchv_sync(
            &any, attrs, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
            &err);
        g_hash_table_unref(attrs);
        EXPECT_EQ(err, nullptr) << (err ? err->message : "");
        if (err) g_error_free(err);
        std::vector<Item> out;
        for (GList* l = found; l; l = l->next) {
            auto* r = SECRET_RETRIEVABLE(l->data);
            Item item;
            gchar* label = secret_retrievable_get_label(r);
            item.label = label ? label : "";
            g_free(label);
            GHashTable* a = secret_retrievable_get_attributes(r);
            GHashTableIter it;
            gpointer k, v;
            g_hash_table_iter_init(&it, a);
            while (g_hash_table_iter_next(&it, &k, &v))
                item.attributes[static_cast<const char*>(k)] = static_cast<const char*>(v);
            g_hash_table_unref(a);
            out.push_back(std::move(item));
        }
        g_list_free_full(found, g_object_unref);
        return out;
    }
};

TEST_F(KeyringLayer, StoreReplaceLoadDelete) {
    const auto a = fresh();
    auto missing = keyring_load(kService, a);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SecretFailure::NotFound);
    EXPECT_EQ(missing.error().text, "No matching entry found in secure storage");

    ASSERT_TRUE(keyring_store(kService, a, a + ".label", "one"));
    ASSERT_TRUE(keyring_store(kService, a, a + ".label", std::string("two\0three", 9)));
    EXPECT_EQ(keyring_load(kService, a).value(), std::string("two\0three", 9)) << "bytes exact";

    const auto found = items(a);
    ASSERT_EQ(found.size(), 1u) << "storing again replaces the entry";
    EXPECT_EQ(found[0].label, a + ".label");
    EXPECT_EQ(found[0].attributes.at("service"), kService);
    EXPECT_EQ(found[0].attributes.at("account"), a);
    EXPECT_EQ(found[0].attributes.at("xdg:schema"), "org.tavorine.Password");

    ASSERT_TRUE(keyring_delete(kService, a));
    auto gone = keyring_delete(kService, a);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, SecretFailure::NotFound);
    EXPECT_TRUE(items(a).empty());
}

TEST_F(KeyringLayer, AccountsAndServicesAreSeparate) {
    const auto a = fresh();
    const auto b = fresh();
    ASSERT_TRUE(keyring_store(kService, a, "a", "pa"));
    ASSERT_TRUE(keyring_store(kService, b, "b", "pb"));
    EXPECT_EQ(keyring_load(kService, a).value(), "pa");
    EXPECT_EQ(keyring_load(kService, b).value(), "pb");
    EXPECT_FALSE(keyring_load("tavorine-other", a));
}

TEST_F(KeyringLayer, NamesThatCannotTravelAreRefused) {
    auto r = keyring_store(kService, std::string("a\0b", 3), "l", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SecretFailure::Other);
    EXPECT_FALSE(keyring_load(kService, "\xFF"));
}

TEST(KeyringUnreachable, ReportsNoAccess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            unsetenv("DISPLAY");
            auto r = keyring_load(kService, "x");
            if (r) std::_Exit(1);
            fprintf(stderr, "%s\n", r.error().text.c_str());
            std::_Exit(r.error().kind == SecretFailure::NoAccess ? 42 : 2);
        },
        ::testing::ExitedWithCode(42), "Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace tav
