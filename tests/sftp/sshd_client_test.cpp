// The SFTP client on the Files channel of a real connection to sshd.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "harness.hpp"
#include "peer.hpp"
#include "support/eventually.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

class SshdClient : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sshd.ok()) GTEST_SKIP() << sshd.error();
        key = sshd.make_client_key("ed25519");
        SessionServices services;
        services.sftp = capturing_launcher(captured);
        harness.start(sshd_session(sshd, AuthMethod::Key, key.private_key.string()), std::nullopt,
                      services);
        ASSERT_TRUE(harness.wait_shell_ready()) << harness.failed().value_or("");
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard lock(captured->mutex);
                return captured->done;
            },
            15s));
        client = captured->get();
        ASSERT_TRUE(client) << (captured->error ? captured->error->full() : "");
        {
            std::lock_guard lock(captured->mutex);
            captured->client.reset();
        }
        strand = client->executor();
        auto home = run_on(strand, client->realpath("."));
        ASSERT_TRUE(home) << home.error().full();
        folder = *home + "/sftp-client-test-" + std::to_string(::getpid());
        fs::remove_all(folder);
        ASSERT_TRUE(run_on(strand, client->mkdir(folder)));
    }
    void TearDown() override {
        drop_on_strand(client);
        if (!folder.empty()) fs::remove_all(folder);
    }

    SshdFixture sshd;
    KeyPair key;
    TaskHarness harness;
    std::shared_ptr<CapturedClient> captured = std::make_shared<CapturedClient>();
    std::shared_ptr<SftpClient> client;
    asio::any_io_executor strand;
    std::string folder;
};

TEST_F(SshdClient, FilesAndFoldersOverTheChannel) {
    EXPECT_TRUE(client->server().posix_rename);
    EXPECT_EQ(client->write_chunk(), 261120u);
    const std::string data = pattern_bytes((8u << 20) + 13, 5);
    const std::string path = folder + "/data.bin";
    auto put = run_on(strand, put_file(client, path, data));
    ASSERT_TRUE(put) << put.error().full();
    EXPECT_EQ(fs::file_size(path), data.size());
    auto got = run_on(strand, get_file(client, path));
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_TRUE(*got == data);

    ASSERT_TRUE(run_on(strand, client->posix_rename(path, folder + "/moved.bin")));
    auto listing = run_on(strand, client->list_dir(folder));
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& i : listing->items) names.push_back(i.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "moved.bin"}));
    auto refused = run_on(strand, client->rmdir(folder));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the server reported a failure");
    // The terminal of the same connection keeps working.
    harness.type("echo after-$((3+4))\n");
    EXPECT_TRUE(harness.wait_output("after-7"));
}

TEST_F(SshdClient, KillingTheConnectionsServerFailsWaitingRequests) {
    const std::string path = folder + "/big.bin";
    write_pattern_file(path, 256);
    // Only this connection's sftp-server ends.
    auto outcomes = run_on(strand, read_until_killed(client, path, [this] {
                               const auto pids = sftp_server_pids(sshd);
                               if (pids.size() != 1) return false;
                               ::kill(pids[0], SIGKILL);
                               return true;
                           }));
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& o : outcomes) {
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error().message(), "The SFTP session has ended") << o.error().full();
    }
    // Only the Files channel ended: the terminal still answers.
    harness.type("echo alive-$((5+6))\n");
    EXPECT_TRUE(harness.wait_output("alive-11"));
}

}  // namespace
}  // namespace tav::test
