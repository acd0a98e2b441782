#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "updater/updater.hpp"

namespace tav {
namespace {

TEST(Version, ParsingAndOrder) {
    struct Parse {
        std::string text;
        std::vector<std::uint64_t> parts;
    };
    const Parse parses[] = {
        {"1.2.3", {1, 2, 3}},
        {"  v1.2 ", {1, 2}},
        {"vv3", {3}},
        {"1.2-beta", {1, 2}},
        {"1.x", {1, 0}},
        {"", {0}},
        {"1.", {1, 0}},
        {"V1", {0}},  // only a lower-case v is dropped
        {"18446744073709551615.18446744073709551616", {18446744073709551615ull, 0}},
    };
    for (const auto& p : parses) EXPECT_EQ(parse_version(p.text), p.parts) << p.text;

    struct Newer {
        std::string a, b;
        bool newer;
    };
    const Newer cases[] = {
        {"1.10", "1.9", true},       {"1.9", "1.10", false},     {"2", "1.99.99", true},
        {"v1.2", "1.2.0", false},    {"1.2.0", "v1.2", false},   {"1.1.21", "1.1.20", true},
        {"1.1.20", "1.1.20", false}, {"1.2-beta", "1.2", false}, {"", "0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Version, ReleaseRecord) {
    struct Case {
        std::string json;
        bool ok;
        std::string version;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {R"({"versi":"1.1.21","url_pemasang":"https://x/a"})", true, "1.1.21", "https://x/a"},
        {R"({"versi":"1.1.21","url_pemasang":null,"other":{"versi":1,"versi":2}})", true, "1.1.21",
         std::nullopt},
        {R"({"versi":"1.1.21"})", true, "1.1.21", std::nullopt},
        {R"(["1.1.22", "https://x/b"])", true, "1.1.22", "https://x/b"},
        {R"(["1.1.22", null])", true, "1.1.22", std::nullopt},
        {"  {\"versi\":\"2\"}\n\t ", true, "2", std::nullopt},
        {R"({"versi":"1","versi":"2"})", false, "", std::nullopt},
        {R"({"url_pemasang":"https://x"})", false, "", std::nullopt},
        {R"({"versi":1.2})", false, "", std::nullopt},
        {R"({"versi":"1","url_pemasang":5})", false, "", std::nullopt},
        {R"(["1.1.22"])", false, "", std::nullopt},
        {R"(["1", null, 3])", false, "", std::nullopt},
        {R"({"versi":"1"} x)", false, "", std::nullopt},
        {R"("1.2")", false, "", std::nullopt},
        {"", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_release(c.json);
        ASSERT_EQ(bool(r), c.ok) << c.json;
        if (!r) continue;
        EXPECT_EQ(r->version, c.version);
        EXPECT_EQ(r->installer_url, c.url);
    }
}

TEST(Version, ChangeLogKeepsTheVersionsBetweenNewestFirst) {
    const std::string log = R"([
        {"versi":"1.1.19","en":["old"],"id":["lama"]},
        {"versi":"1.1.21","en":["a1"],"id":["b1"],"extra":true},
        {"versi":"1.1.22","en":["first","second"],"id":["pertama","kedua"]},
        {"versi":"1.1.23","en":["future"],"id":["nanti"]},
        {"versi":"1.1.21","en":["a2"],"id":["b2"]}
    ])";
    auto all = parse_changelog(log);
    ASSERT_TRUE(all) << all.error().full();
    ASSERT_EQ(all->size(), 5u);
    EXPECT_EQ((*all)[2].en, (std::vector<std::string>{"first", "second"}));
    const auto kept = notes_between(*all, "1.1.20", "1.1.22");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].version, "1.1.22");
    EXPECT_EQ(kept[1].en, std::vector<std::string>{"a1"});  // equal versions keep file order
    EXPECT_EQ(kept[2].en, std::vector<std::string>{"a2"});

    for (const std::string bad : {
             R"({"versi":"1"})",
             R"([{"versi":"1","en":["a"]}])",
             R"([{"versi":"1","en":"a","id":["b"]}])",
             R"([{"versi":"1","en":["a",2],"id":["b"]}])",
             R"([{"versi":"1","versi":"2","en":[],"id":[]}])",
             R"([1])",
         }) {
        EXPECT_FALSE(parse_changelog(bad)) << bad;
    }
}

TEST(Version, ChecksumFileAndHex) {
    const std::string digest(64, 'a');
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    struct Case {
        std::string text;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {digest, digest},
        {upper + "  tavorine-setup\n",
         std::string("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789")},
        {"\n\t " + digest + "\n", digest},
        {"\xE2\x80\x83" + digest + "\xC2\xA0name", digest},  // Unicode white space around it
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {std::string(63, 'a'), std::nullopt},
        {std::string(65, 'a'), std::nullopt},
        {std::string(63, 'a') + "g", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(checksum_token(c.text), c.token) << c.text;

    EXPECT_EQ(hex_lower(std::span<const unsigned char>()), "");
    const std::array<unsigned char, 4> bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_lower(bytes), "000fa0ff");
}

TEST(Version, BlockedMarker) {
    test::TempDir data;
    test::ScopedEnv env("XDG_DATA_HOME", data.path().c_str());
    const auto marker = data / "Tavorine" / "pembaruan-diblokir.txt";
    EXPECT_FALSE(update_blocked_for("1.1.21")) << "no marker";
    write_blocked_marker("1.1.21");
    EXPECT_EQ(test::read_text(marker), "1.1.21");
    EXPECT_TRUE(update_blocked_for("1.1.21"));
    EXPECT_FALSE(update_blocked_for("1.1.22"));
    test::write_text(marker, "  1.1.22\r\n");
    EXPECT_TRUE(update_blocked_for("1.1.22"));
    test::write_text(marker, "1.1.22\xff");
    EXPECT_FALSE(update_blocked_for("1.1.22")) << "not UTF-8";
    test::ScopedEnv no_data("XDG_DATA_HOME", nullptr);
    test::ScopedEnv no_home("HOME", nullptr);
    EXPECT_FALSE(update_blocked_for("1.1.22"));
}

TEST(Version, InstallKind) {
    struct Case {
        std::vector<std::string> entries;
        bool installed;
    };
    const Case cases[] = {
        {{"tavorine", "uninstall.sh"}, true},
        {{"UNINS000.EXE"}, true},
        {{"unins000"}, true},
        {{"tavorine", "README", "my-unins"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& e : c.entries) test::write_text(dir / e, "");
        EXPECT_EQ(is_installed_in(dir.path()), c.installed) << testing::PrintToString(c.entries);
    }
    EXPECT_FALSE(is_installed_in("/nonexistent/folder"));
    EXPECT_FALSE(is_installed()) << "the test program's folder holds no uninstaller";
}

TEST(Version, ServiceAddresses) {
    const auto s = UpdateService::at("https://127.0.0.1:8443/");
    EXPECT_EQ(s.version_url, "https://127.0.0.1:8443/api/aplikasi/tavorine");
    EXPECT_EQ(s.changelog_url, "https://127.0.0.1:8443/apps/tavorine/linux/changelog.json");
    EXPECT_EQ(s.installer_base, "https://127.0.0.1:8443/apps/tavorine/linux/");
    test::ScopedEnv none("TAVORINE_UPDATE_BASE", nullptr);
    EXPECT_EQ(UpdateService::from_build().version_url, "https://drevan.id/api/aplikasi/tavorine");
    test::ScopedEnv base("TAVORINE_UPDATE_BASE", "https://localhost:1");
    EXPECT_EQ(UpdateService::from_build().installer_base,
              "https://localhost:1/apps/tavorine/linux/");
}

}  // namespace
}  // namespace tav
