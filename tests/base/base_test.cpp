#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

TEST(Error, ChainFormsJoinContextsAndCauses) {
    Error e("No such file or directory");
    e.context("writing sessions.json");
    e.context("saving");
    EXPECT_EQ(fmt::format("{}", e), "saving");
    EXPECT_EQ(fmt::format("{:#}", e), "saving: writing sessions.json: No such file or directory");
    Result<int> r = fail("root");
    r = with_context(std::move(r), "outer");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "outer: root");
}

TEST(Text, PicksTheCurrentLanguage) {
    set_language(Language::Indonesian);
    EXPECT_STREQ(tr("Close", "Tutup"), "Tutup");
    EXPECT_EQ(trf("{} saved sessions", "{} sesi tersimpan", 3), "3 sesi tersimpan");
    set_language(Language::English);
    EXPECT_EQ(trf("{} saved sessions", "{} sesi tersimpan", 0), "0 saved sessions");
}

TEST(Unicode, FullLowerCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ABC", "abc"},
        {"ΟΔΟΣ", "οδος"},           // final sigma at the end of a word
        {"ΣΑΣ ΣΑΣ", "σας σας"},     // medial and final
        {"\xC4\xB0", "i\xCC\x87"},  // U+0130 → i + combining dot (root locale)
        {"Ärger", "ärger"},
        {"bad\xFFZ", "bad\xFFz"},  // invalid byte kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_ws("  a b \t\n"), "a b");
    EXPECT_EQ(trim_ws("\xC2\xA0x\xE3\x80\x80"), "x");  // NBSP and ideographic space
    EXPECT_EQ(trim_ws("   "), "");
    EXPECT_EQ(trim_ws("\xE2\x80\x8B"
                      "x"),
              "\xE2\x80\x8B"
              "x");  // zero-width space is not White_Space
}

TEST(Uuid, Version4LowerCaseHyphenated) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Channel, DeliversInOrderAndReportsDisconnect) {
    auto [tx, rx] = make_channel<int>();
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    std::thread t([tx = tx] {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    t.join();
    tx.reset();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Disconnected);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.send("a"));
    rx.close();
    EXPECT_FALSE(tx.send("b"));
    EXPECT_TRUE(tx.is_closed());
}

TEST(Fs, AtomicWriteReplacesWholeFile) {
    test::TempDir dir;
    auto path = dir / "sessions.json";
    ASSERT_TRUE(write_file_atomic(path, "[]"));
    ASSERT_TRUE(write_file_atomic(path, "[1]"));
    EXPECT_EQ(read_file(path).value(), "[1]");
    // Nothing but the file itself is left in the folder.
    int count = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
    EXPECT_EQ(count, 1);
}

TEST(Fs, FailedWriteLeavesOldFileIntact) {
    // A file-size limit makes the write fail half-way, as a full disk would.
    test::TempDir dir;
    auto path = dir / "sessions.json";
    ASSERT_TRUE(write_file_atomic(path, "[\"old\"]"));
    auto r = [&] {
        const test::FileSizeLimit limit(4);
        return write_file_atomic(path, std::string(1000, 'x'));
    }();
    EXPECT_FALSE(r);
    EXPECT_EQ(read_file(path).value(), "[\"old\"]");
    int count = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
    EXPECT_EQ(count, 1) << "the temporary file is removed";
}

TEST(Fs, WriteIntoMissingFolderFailsWithOsText) {
    test::TempDir dir;
    auto r = write_file_atomic(dir / "missing" / "x.json", "[]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "No such file or directory");
}

TEST(Fs, KeepAsideBrokenFile) {
    test::TempDir dir;
    auto path = dir / "sessions.json";
    test::write_text(path, "{broken");
    auto moved = keep_aside_broken(path);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::read_text(*moved), "{broken");
    EXPECT_TRUE(moved->filename().string().starts_with("sessions.json.broken-"));
}

}  // namespace
}  // namespace tav
