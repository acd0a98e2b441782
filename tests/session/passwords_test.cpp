#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/text.hpp"
#include "platform/credentials.hpp"
#include "session/passwords.hpp"
#include "support/keyring_fixture.hpp"

namespace tav {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += piece;
    return out;
}

TEST(PasswordEntryNames, FormedAndCheckedWithoutTouchingTheKeyring) {
    const std::string id = "2f1c9a4e-3b7d-4c2a-9e8f-1a2b3c4d5e6f";
    auto e = open_password_entry(id);
    ASSERT_TRUE(e) << e.error().full();
    EXPECT_EQ(e->service, "tavorine");
    EXPECT_EQ(e->account, id);
    EXPECT_EQ(e->target, id + ".tavorine");
    EXPECT_EQ(e->target_alias, "");
    // Ids up to the user name's limit are fine: the entry has no comment to run over.
    for (std::size_t n : {200u, 300u, 513u}) EXPECT_TRUE(open_password_entry(std::string(n, 'x')));

    struct Case {
        std::string id;
        const char* error;
    };
    const Case cases[] = {
        {std::string(514, 'x'),
         "opening the keyring: Attribute 'user' is longer than platform limit of 513 chars"},
        {std::string("a\0b", 3),
         "opening the keyring: Attribute user is invalid: cannot contain a "
         "zero character"},
    };
    for (const auto& c : cases) {
        auto r = open_password_entry(c.id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), c.error);
    }
    set_language(Language::Indonesian);
    auto r = open_password_entry(std::string(514, 'x'));
    set_language(Language::English);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "membuka keyring");
    EXPECT_STREQ(password_store_name(), "the keyring");
}

// Session ids are accounts of the program's own keyring service.
class Passwords : public test::KeyringTest {
  protected:
    Passwords() : KeyringTest(kPasswordService) {}
    // The entry as the keyring holds it, bypassing the checks above it.
    static SecretResult<Secret> raw(const std::string& id) {
        return keyring_load(kPasswordService, id);
    }
};

TEST_F(Passwords, StoreLoadReplaceRemove) {
    const auto id = fresh();
    EXPECT_EQ(load_password(id), std::nullopt);
    ASSERT_TRUE(store_password(id, "first"));
    EXPECT_EQ(load_password(id), "first");
    ASSERT_TRUE(store_password(id, "second"));
    EXPECT_EQ(load_password(id), "second");
    ASSERT_TRUE(remove_password(id));
    EXPECT_EQ(load_password(id), std::nullopt);
    EXPECT_EQ(raw(id).error().kind, SecretFailure::NotFound);
    EXPECT_TRUE(remove_password(id)) << "removing a missing entry succeeds";
}

TEST_F(Passwords, EmptyPasswordRemoves) {
    const auto id = fresh();
    ASSERT_TRUE(store_password(id, "pw"));
    ASSERT_TRUE(store_password(id, ""));
    EXPECT_EQ(load_password(id), std::nullopt);
    // Nothing there: still a success, and nothing is written.
    ASSERT_TRUE(store_password(id, ""));
    EXPECT_EQ(raw(id).error().kind, SecretFailure::NotFound);
}

TEST_F(Passwords, SessionsNeverShareAnEntry) {
    const auto a = fresh();
    const auto b = fresh();
    ASSERT_TRUE(store_password(a, "pa"));
    ASSERT_TRUE(store_password(b, "pb"));
    ASSERT_TRUE(remove_password(a));
    EXPECT_EQ(load_password(a), std::nullopt);
    EXPECT_EQ(load_password(b), "pb");
}

TEST_F(Passwords, CharactersOutsideTheBasicPlaneRoundTrip) {
    const auto id = fresh();
    const std::string pw = "p\xC3\xA4\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E\"\\\t";  // pä😀 𝄞"\ tab
    ASSERT_TRUE(store_password(id, pw));
    EXPECT_EQ(load_password(id), pw);
}

TEST_F(Passwords, LimitIsCountedInUtf16AndRefusedBeforeAnyWrite) {
    const auto id = fresh();
    ASSERT_TRUE(store_password(id, "old"));
    struct Case {
        std::string password;
        bool fits;
    };
    const Case cases[] = {
        {std::string(1280, 'a'), true},
        {std::string(1281, 'a'), false},
        {repeat("\xC3\xA9", 1280), true},         // é: two UTF-8 bytes, one code unit
        {repeat("\xF0\x9F\x98\x80", 640), true},  // 😀: a surrogate pair each
        {repeat("\xF0\x9F\x98\x80", 640) + "a", false},
    };
    std::string last = "old";
    for (const auto& c : cases) {
        auto r = store_password(id, c.password);
        if (c.fits) {
            ASSERT_TRUE(r) << r.error().full();
            last = c.password;
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().full(),
                      "saving to the keyring: Attribute 'password' is longer than platform limit "
                      "of 2560 chars");
        }
        EXPECT_EQ(load_password(id), last) << "a refused password changes nothing";
    }

    // A new session whose password is refused gets no entry at all.
    const auto other = fresh();
    EXPECT_FALSE(store_password(other, std::string(2000, 'x')));
    EXPECT_EQ(raw(other).error().kind, SecretFailure::NotFound);

    set_language(Language::Indonesian);
    auto r = store_password(id, std::string(1281, 'a'));
    set_language(Language::English);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "menyimpan ke keyring");
}

TEST_F(Passwords, InvalidIdsTouchNothing) {
    const std::string long_id(514, 'x');
    auto r = store_password(long_id, "pw");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(),
              "opening the keyring: Attribute 'user' is longer than platform limit of 513 chars");
    EXPECT_EQ(raw(long_id).error().kind, SecretFailure::NotFound);
    EXPECT_EQ(load_password(long_id), std::nullopt);
    EXPECT_FALSE(remove_password(long_id));
    // A zero character would cut the name short and let "a" read the password of "a\0b".
    ASSERT_TRUE(store_password(fresh(), "pw"));
    EXPECT_FALSE(store_password(std::string("a\0b", 3), "pw"));
}

TEST_F(Passwords, EntryFromAnotherProgramWithAnEmptySecretIsAnEmptyPassword) {
    const auto id = fresh();
    ASSERT_TRUE(keyring_store(kPasswordService, id, id + ".tavorine", ""));
    EXPECT_EQ(load_password(id), std::string());
    // Bytes that are not text read as no password.
    ASSERT_TRUE(keyring_store(kPasswordService, id, id + ".tavorine", "\xFF\xFE"));
    EXPECT_EQ(load_password(id), std::nullopt);
}

TEST_F(Passwords, LongIdsUpToTheUserNameLimitKeepTheirPasswords) {
    for (std::size_t n : {201u, 300u, 513u}) {
        const std::string id = fresh() + std::string(n - 36, 'x');
        ASSERT_TRUE(store_password(id, "pw")) << n;
        EXPECT_EQ(load_password(id), "pw") << n;
        ASSERT_TRUE(remove_password(id));
    }
}

TEST_F(Passwords, ReadTellsAMissingEntryFromOneThatCannotBeRead) {
    const auto id = fresh();
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // raw bytes; none = no entry
        PasswordRead::Kind kind;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, PasswordRead::Kind::Missing},
        {"a password", "s3cret", PasswordRead::Kind::Found},
        {"an empty password", "", PasswordRead::Kind::Found},
        {"bytes that are not text", "\xFF\xFE", PasswordRead::Kind::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)keyring_delete(kPasswordService, id);
        if (c.stored) {
            ASSERT_TRUE(keyring_store(kPasswordService, id, id + ".tavorine", *c.stored));
        }
        const PasswordRead r = read_password(id);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == PasswordRead::Kind::Found) {
            EXPECT_EQ(r.password, *c.stored);
        }
        if (c.kind == PasswordRead::Kind::Unreadable) {
            EXPECT_EQ(r.error.full(),
                      "reading from the keyring: the stored password is not UTF-8 text");
            EXPECT_EQ(load_password(id), std::nullopt) << "connecting still sees no password";
        }
    }
    EXPECT_EQ(read_password(std::string(514, 'x')).kind, PasswordRead::Kind::Unreadable);
}

TEST(PasswordsUnreachable, LoadGivesNoneAndStoreReportsTheChain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            unsetenv("DISPLAY");
            if (load_password("x")) std::_Exit(1);
            if (read_password("x").kind != PasswordRead::Kind::Unreadable) std::_Exit(4);
            auto r = store_password("x", "pw");
            if (r) std::_Exit(2);
            auto d = remove_password("x");
            if (d) std::_Exit(3);
            fprintf(stderr, "%s\n%s\n", r.error().full().c_str(), d.error().full().c_str());
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(42),
        "saving to the keyring: Couldn't access platform secure storage: .*\n"
        "removing from the keyring: Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace tav
