// The SFTP client against OpenSSH's sftp-server on a pipe, and against scripted answers for
// what a real server never does on purpose.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "peer.hpp"
#include "scripted.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

class PipeClient : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args = {}) {
        hand_to_server(dir.path());
        server = std::make_unique<LocalSftpServer>(std::move(args));
        ASSERT_TRUE(server->ok());
        auto c = loop.run(SftpClient::start(server->stream(asio::make_strand(loop.io))));
        ASSERT_TRUE(c) << c.error().full();
        client = *c;
    }
    void SetUp() override { start(); }
    void TearDown() override {
        client.reset();
        loop.settle();
    }
    std::string at(const std::string& name) const { return (dir.path() / name).string(); }

    TempDir dir;
    Loop loop;
    std::unique_ptr<LocalSftpServer> server;
    std::shared_ptr<SftpClient> client;
};

TEST_F(PipeClient, VersionExtensionsAndLimits) {
    const SftpServerInfo& s = client->server();
    EXPECT_EQ(s.version, 3u);
    EXPECT_TRUE(s.posix_rename);
    EXPECT_TRUE(s.fsync);
    EXPECT_TRUE(s.limits);
    // OpenSSH 9.2 accepts 261,120-byte writes and closes the session on a 262,144-byte one.
    EXPECT_EQ(s.max_write, 261120u);
    EXPECT_EQ(client->write_chunk(), 261120u);
    EXPECT_EQ(client->read_chunk(), 261120u);
}

TEST_F(PipeClient, FilesRoundTripThroughPipelinedReadsAndWrites) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{32768}, std::size_t{261120},
          std::size_t{261121}, std::size_t{(3u << 20) + 7}}) {
        SCOPED_TRACE(size);
        const std::string data = pattern_bytes(size, static_cast<unsigned>(size));
        const std::string path = at("f" + std::to_string(size));
        auto put = loop.run(put_file(client, path, data));
        ASSERT_TRUE(put) << put.error().full();
        EXPECT_EQ(fs::file_size(path), size);
        auto got = loop.run(get_file(client, path));
        ASSERT_TRUE(got) << got.error().full();
        EXPECT_TRUE(*got == data);
        auto st = loop.run(client->stat(path));
        ASSERT_TRUE(st);
        EXPECT_EQ(st->size, size);
        EXPECT_TRUE(st->is_regular());
    }
}

TEST_F(PipeClient, SingleReadsAndWritesAtOffsets) {
    const std::string path = at("one");
    auto h = loop.run(client->open(path, kSftpWrite | kSftpCreate | kSftpTruncate));
    ASSERT_TRUE(h) << h.error().full();
    const std::string big = pattern_bytes(600'000);  // more than one request
    ASSERT_TRUE(loop.run(client->write(
        *h, 10, std::span(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()))));
    ASSERT_TRUE(loop.run(client->fsync(*h)));
    ASSERT_TRUE(loop.run(client->close(std::move(*h))));
    EXPECT_EQ(fs::file_size(path), 600'010u);

    auto r = loop.run(client->open(path, kSftpRead));
    ASSERT_TRUE(r);
    std::vector<std::uint8_t> buf(1 << 20);
    auto n = loop.run(client->read(*r, 10, buf));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, client->read_chunk());
    EXPECT_EQ(std::memcmp(buf.data(), big.data(), *n), 0);
    auto end = loop.run(client->read(*r, 600'010, buf));
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 0u);
    ASSERT_TRUE(loop.run(client->close(std::move(*r))));
}

TEST_F(PipeClient, FoldersLinksAndAttributes) {
    ASSERT_TRUE(loop.run(client->mkdir(at("sub"))));
    ASSERT_TRUE(loop.run(put_file(client, at("sub/a.txt"), "hello")));
    fs::create_symlink("a.txt", dir / "sub" / "link");
    fs::create_symlink(dir / "sub", dir / "to-sub");
    auto listing = loop.run(client->list_dir(at("sub")));
    ASSERT_TRUE(listing) << listing.error().full();
    std::vector<std::string> names;
    for (const auto& i : listing->items) names.push_back(i.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "link"}));
    EXPECT_EQ(listing->skipped, 0u);

    auto l = loop.run(client->lstat(at("sub/link")));
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->is_link());
    auto s = loop.run(client->stat(at("sub/link")));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->is_regular());
    EXPECT_EQ(s->size, 5u);
    ASSERT_TRUE(s->mtime);
    auto d = loop.run(client->stat(at("to-sub")));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_dir());

    auto real = loop.run(client->realpath(at("sub/../sub/./")));
    ASSERT_TRUE(real);
    EXPECT_EQ(*real, fs::canonical(dir / "sub").string());

    SftpAttrs mode;
    mode.permissions = 0600;
    ASSERT_TRUE(loop.run(client->setstat(at("sub/a.txt"), mode)));
    EXPECT_EQ(fs::status(dir / "sub" / "a.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(loop.run(client->remove(at("sub/link"))));
    ASSERT_TRUE(loop.run(client->remove(at("sub/a.txt"))));
    ASSERT_TRUE(loop.run(client->rmdir(at("sub"))));
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST_F(PipeClient, RenameOverAnExistingFileNeedsPosixRename) {
    write_text(dir / "old", "old");
    write_text(dir / "new", "new");
    auto plain = loop.run(client->rename(at("old"), at("new")));
    ASSERT_FALSE(plain);
    EXPECT_EQ(read_text(dir / "new"), "new");
    ASSERT_TRUE(loop.run(client->posix_rename(at("old"), at("new"))));
    EXPECT_EQ(read_text(dir / "new"), "old");
    EXPECT_FALSE(fs::exists(dir / "old"));
    // A plain rename to a free name works.
    ASSERT_TRUE(loop.run(client->rename(at("new"), at("third"))));
    EXPECT_EQ(read_text(dir / "third"), "old");
    EXPECT_TRUE(client->alive());
}

TEST_F(PipeClient, RefusedOperationsCarryTheStatusText) {
    write_text(dir / "file", "x");
    write_text(dir / "locked", "secret");
    fs::permissions(dir / "locked", fs::perms::none);
    fs::create_directory(dir / "full");
    hand_to_server(dir / "full");
    write_text(dir / "full" / "inside", "x");

    struct Case {
        const char* what;
        std::function<Result<void>()> op;
        const char* text;
    };
    auto v = [](auto r) -> Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { return v(loop.run(client->stat(at("missing")))); },
         "no such file or folder"},
        {"missing folder listing", [&] { return v(loop.run(client->list_dir(at("nothing")))); },
         "no such file or folder"},
        {"permission denied", [&] { return v(loop.run(client->open(at("locked"), kSftpRead))); },
         "permission denied"},
        {"not a folder", [&] { return v(loop.run(client->list_dir(at("file")))); },
         "no such file or folder"},
        {"folder not empty", [&] { return loop.run(client->rmdir(at("full"))); },
         "the server reported a failure"},
        {"folder exists", [&] { return loop.run(client->mkdir(at("full"))); },
         "the server reported a failure"},
        {"rmdir of a file", [&] { return loop.run(client->rmdir(at("file"))); },
         "no such file or folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = c.op();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text) << r.error().full();
    }
    // Refusals leave the session working.
    EXPECT_TRUE(client->alive());
    EXPECT_TRUE(loop.run(client->stat(at("file"))));
}

TEST(PipeClientOptions, ServerWithoutFsyncOrLimits) {
    TempDir dir;
    hand_to_server(dir.path());
    Loop loop;
    LocalSftpServer server({"-P", "fsync,limits"});
    ASSERT_TRUE(server.ok());
    auto c = loop.run(SftpClient::start(server.stream(asio::make_strand(loop.io))));
    ASSERT_TRUE(c) << c.error().full();
    auto client = *c;
    // Without limits every request stays within 32 KiB.
    EXPECT_EQ(client->write_chunk(), kSftpDefaultChunk);
    EXPECT_EQ(client->read_chunk(), kSftpDefaultChunk);
    const std::string path = (dir.path() / "f").string();
    auto h = loop.run(client->open(path, kSftpWrite | kSftpCreate));
    ASSERT_TRUE(h);
    auto synced = loop.run(client->fsync(*h));
    EXPECT_FALSE(synced);
    EXPECT_TRUE(client->alive());
    ASSERT_TRUE(loop.run(client->close(std::move(*h))));
    const std::string data = pattern_bytes(200'000, 7);
    ASSERT_TRUE(loop.run(put_file(client, path, data)));
    auto got = loop.run(get_file(client, path));
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == data);
    client.reset();
    loop.settle();
}

TEST_F(PipeClient, KilledServerFailsEveryWaitingRequest) {
    const std::string path = at("big");
    write_pattern_file(path, 64);
    // The reader's window is in flight; it fails, and so does every later request.
    auto outcomes = loop.run(read_until_killed(client, path, [this] {
        server->kill_now();
        return true;
    }));
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& o : outcomes) {
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error().message(), "The SFTP session has ended") << o.error().full();
    }
    EXPECT_FALSE(client->alive());
}

// --- scripted answers ---

class Scripted : public ::testing::Test {
  protected:
    std::shared_ptr<SftpClient> start(std::vector<ScriptStep> steps) {
        auto stream =
            std::make_unique<ScriptedStream>(asio::make_strand(loop.io), std::move(steps));
        written = stream->written;
        auto c = loop.run(SftpClient::start(std::move(stream)));
        if (!c) {
            start_error = c.error();
            return nullptr;
        }
        return *c;
    }
    Loop loop;
    std::shared_ptr<std::vector<std::vector<std::uint8_t>>> written;
    std::optional<Error> start_error;
};

asio::awaitable<std::vector<std::optional<std::uint64_t>>> three_stats(
    std::shared_ptr<SftpClient> c) {
    // All three are sent before any answer is awaited.
    auto a = c->stat("a");
    auto b = c->stat("b");
    auto d = c->stat("c");
    std::vector<std::optional<std::uint64_t>> sizes;
    using namespace asio::experimental::awaitable_operators;
    auto [ra, rb, rd] = co_await (std::move(a) && std::move(b) && std::move(d));
    for (auto* r : {&ra, &rb, &rd}) sizes.push_back(*r ? (*r)->size : std::nullopt);
    co_return sizes;
}

TEST_F(Scripted, AnswersInAnyOrderReachTheirRequests) {
    // INIT is packet 1; the stats are packets 2..4 with ids 1..3, answered 3, 1, 2.
    auto c = start({{1, version_packet({})},
                    {4, attrs_reply(3, 300)},
                    {4, attrs_reply(1, 100)},
                    {4, attrs_reply(2, 200)}});
    ASSERT_TRUE(c);
    auto sizes = loop.run(three_stats(c));
    EXPECT_EQ(sizes, (std::vector<std::optional<std::uint64_t>>{100, 200, 300}));
}

TEST_F(Scripted, NamesWithSlashOrNulAreSkippedAndCounted) {
    auto handle = packet(sftp_wire::kHandle, [](SftpPacketBuilder& b) { b.u32(1).str("h"); });
    auto names = packet(sftp_wire::kName, [](SftpPacketBuilder& b) {
        b.u32(2).u32(4);
        for (std::string n : {std::string("ok"), std::string("../../etc"), std::string("a\0b", 3),
                              std::string("fine")})
            b.str(n).str("long").attrs({});
    });
    auto c = start({{1, version_packet({})},
                    {2, handle},
                    {3, names},
                    {4, status_reply(3, sftp_wire::kEof, "")},
                    {5, status_reply(4, sftp_wire::kOk, "")}});
    ASSERT_TRUE(c);
    auto listing = loop.run(c->list_dir("/x"));
    ASSERT_TRUE(listing) << listing.error().full();
    ASSERT_EQ(listing->items.size(), 2u);
    EXPECT_EQ(listing->items[0].name, "ok");
    EXPECT_EQ(listing->items[1].name, "fine");
    EXPECT_EQ(listing->skipped, 2u);
}

TEST_F(Scripted, MalformedAnswersEndTheSession) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> answer;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"huge length", {0x7f, 0xff, 0xff, 0xff, 101}, "a packet of 2147483647 bytes"},
        {"empty packet", {0, 0, 0, 0}, "a packet of 0 bytes"},
        {"no id", {0, 0, 0, 2, 105, 0}, "a packet without an id"},
        {"unknown type", packet(77, [](SftpPacketBuilder& b) { b.u32(1); }), "unknown type 77"},
        {"unasked id", attrs_reply(9, 1), "request 9"},
        {"short attributes",
         packet(sftp_wire::kAttrs,
                [](SftpPacketBuilder& b) { b.u32(1).u32(sftp_wire::kAttrSize); }),
         "short attributes"},
        {"wrong type", packet(sftp_wire::kHandle, [](SftpPacketBuilder& b) { b.u32(1).str("h"); }),
         "type 102"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = start({{1, version_packet({})}, {2, c.answer}, {99, {}}});
        ASSERT_TRUE(client);
        auto r = loop.run(client->stat("x"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "The server sent a malformed SFTP packet");
        EXPECT_NE(r.error().full().find(c.detail), std::string::npos) << r.error().full();
        EXPECT_FALSE(client->alive());
        // Later requests fail at once with the same reason.
        auto again = loop.run(client->stat("y"));
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(), "The server sent a malformed SFTP packet");
    }
}

TEST_F(Scripted, StartNeedsAVersionAnswer) {
    EXPECT_FALSE(start({{1, status_reply(0, 0, "")}}));
    ASSERT_TRUE(start_error);
    EXPECT_EQ(start_error->message(), "The server sent a malformed SFTP packet");
    start_error.reset();
    EXPECT_FALSE(start({}));
    ASSERT_TRUE(start_error);
    EXPECT_EQ(start_error->full(), "The SFTP session has ended: the server closed the stream");
}

asio::awaitable<bool> start_within(std::unique_ptr<ByteStream> stream,
                                   std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto r =
        co_await (SftpClient::start(std::move(stream)) || timer.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
}

TEST_F(Scripted, AStartGivenUpClosesTheStream) {
    // The limits are offered but never told: the caller's limit ends the start.
    std::vector<ScriptStep> steps = {{1, version_packet({"limits@openssh.com"})}, {99, {}}};
    auto stream = std::make_unique<ScriptedStream>(asio::make_strand(loop.io), std::move(steps));
    auto closed = stream->closed;
    EXPECT_FALSE(loop.run(start_within(std::move(stream), std::chrono::milliseconds(200))));
    loop.settle();
    EXPECT_TRUE(*closed);
}

TEST_F(Scripted, LimitsAreRespected) {
    auto limits = packet(sftp_wire::kExtendedReply, [](SftpPacketBuilder& b) {
        b.u32(1).u64(34000).u64(16384).u64(1u << 30).u64(0);
    });
    auto c = start({{1, version_packet({"limits@openssh.com"})}, {2, limits}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->read_chunk(), 16384u);
    // The packet limit caps a write below the server's write figure.
    EXPECT_EQ(c->write_chunk(), 34000u - 1024u);
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[0], (std::vector<std::uint8_t>{1, 0, 0, 0, 3}));
}

}  // namespace
}  // namespace tav::test
