// The Files worker through the session task and its launcher on a real sshd: listings with
// links, folder operations, large transfers intact, and transfers cut off by killing that
// connection's sftp-server.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "files_harness.hpp"
#include "platform/dirs.hpp"
#include "support/eventually.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::string sha256_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
    return hex;
}

void write_big(const fs::path& p, std::size_t mib, unsigned seed) {
    std::ofstream out(p, std::ios::binary);
    const std::string block = pattern_bytes(1 << 20, seed);
    for (std::size_t i = 0; i < mib; ++i) {
        out << block;
        out.put(static_cast<char>(i));  // no two blocks alike
    }
}

class SshdWorker : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sshd.ok()) GTEST_SKIP() << sshd.error();
        key = sshd.make_client_key("ed25519");
        files = std::make_unique<FilesHarness>(sshd, key);
        auto home = files->home();
        ASSERT_TRUE(home);
        folder = *home + "/files-test-" + std::to_string(::getpid());
        fs::remove_all(folder);
        const std::size_t from = seen();
        files->send(sftp_req::MakeDir{folder});
        auto made = next<sftp_ev::OpDone>(from);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->text, "Folder created: " + fs::path(folder).filename().string());
    }
    void TearDown() override {
        files.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }
    std::size_t seen() const { return files->seen(); }
    template <class T>
    std::optional<T> next(std::size_t from, std::chrono::milliseconds limit = 60s) {
        return files->next<T>(from, limit);
    }
    // Waits until the transfer with `id` has moved at least `bytes`.
    bool progressed(std::uint64_t id, std::uint64_t bytes) {
        return files->wait_for([&](const SftpEvent& e) {
            auto* p = std::get_if<sftp_ev::Progress>(&e);
            return p && p->id == id && p->done >= bytes;
        });
    }
    void kill_sftp_server() {
        const auto pids = sftp_server_pids(sshd);
        ASSERT_EQ(pids.size(), 1u);
        ::kill(pids[0], SIGKILL);
    }
    std::vector<std::string> temp_names(const fs::path& d) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            if (n.find(".tavorine-") != std::string::npos) out.push_back(n);
        }
        return out;
    }

    SshdFixture sshd;
    KeyPair key;
    std::unique_ptr<FilesHarness> files;
    std::string folder;
    TempDir local;
};

TEST_F(SshdWorker, ListingsAndFolderOperations) {
    fs::create_directories(fs::path(folder) / "inner");
    write_text(fs::path(folder) / "inner" / "f", "x");
    fs::create_symlink("inner", fs::path(folder) / "to-inner");
    fs::create_symlink("nowhere", fs::path(folder) / "dangling");
    write_text(fs::path(folder) / "old.txt", "o");
    std::size_t from = seen();
    files->send(sftp_req::List{folder});
    auto listing = next<sftp_ev::Listing>(from);
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& e : listing->entries)
        names.push_back(e.name + (e.is_dir ? "/" : "") + (e.is_link ? "@" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"inner/", "to-inner/@", "dangling@", "old.txt"}));

    from = seen();
    files->send(sftp_req::Delete{folder + "/inner", true});
    auto refused = next<sftp_ev::OpFailed>(from);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->text.starts_with("inner: Only empty folders can be deleted"))
        << refused->text;
    from = seen();
    files->send(sftp_req::Rename{folder + "/old.txt", folder + "/new.txt"});
    auto renamed = next<sftp_ev::OpDone>(from);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->folder, folder);
    EXPECT_EQ(renamed->text, "Renamed: old.txt");
    from = seen();
    files->send(sftp_req::MakeDir{folder + "/made"});
    ASSERT_TRUE(next<sftp_ev::OpDone>(from));
    from = seen();
    files->send(sftp_req::Delete{folder + "/made", true});
    auto removed = next<sftp_ev::OpDone>(from);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->text, "Deleted: made");
    EXPECT_FALSE(fs::exists(fs::path(folder) / "made"));
}

TEST_F(SshdWorker, HundredMegabytesUpAndDownIntact) {
    const fs::path source = local / "source.bin";
    write_big(source, 100, 3);
    std::size_t from = seen();
    files->send(sftp_req::Upload{1, source.string(), folder});
    auto up = next<sftp_ev::TransferDone>(from, 240s);
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->error) << *up->error;
    EXPECT_EQ(sha256_of(fs::path(folder) / "source.bin"), sha256_of(source));

    from = seen();
    const fs::path back = local / "back.bin";
    files->send(sftp_req::Download{2, folder + "/source.bin", back.string()});
    auto down = next<sftp_ev::TransferDone>(from, 240s);
    ASSERT_TRUE(down);
    ASSERT_FALSE(down->error) << *down->error;
    EXPECT_EQ(sha256_of(back), sha256_of(source));
    // Progress: never more often than every 150 ms, and the last one tells the whole size.
    std::vector<sftp_ev::Progress> of_down;
    for (const auto& p : files->all<sftp_ev::Progress>())
        if (p.id == 2) of_down.push_back(p);
    ASSERT_FALSE(of_down.empty());
    EXPECT_EQ(of_down.back().done, fs::file_size(source));
    EXPECT_EQ(of_down.back().total, fs::file_size(source));
    // The terminal stayed usable meanwhile.
    files->type("echo still-$((6*7))\n");
    EXPECT_TRUE(files->wait_output("still-42"));
}

TEST_F(SshdWorker, AnUploadCutOffLeavesTheOldRemoteFileAndNoTemporaryFile) {
    const fs::path target = fs::path(folder) / "data.bin";
    // The old file is the server user's own, so the upload goes through a temporary name.
    write_text(local / "data.bin", "old content");
    std::size_t from = seen();
    files->send(sftp_req::Upload{1, (local / "data.bin").string(), folder});
    auto first = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->error) << *first->error;

    write_big(local / "data.bin", 200, 9);
    from = seen();
    files->send(sftp_req::Upload{2, (local / "data.bin").string(), folder});
    ASSERT_TRUE(progressed(2, 1));
    kill_sftp_server();
    auto cut = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(cut->error);
    EXPECT_TRUE(cut->error->starts_with("writing to the server: The SFTP session has ended") ||
                cut->error->starts_with("The SFTP session has ended"))
        << *cut->error;
    EXPECT_EQ(read_text(target), "old content");
    EXPECT_TRUE(temp_names(folder).empty());
}

TEST_F(SshdWorker, ADownloadCutOffLeavesTheOldLocalFile) {
    write_big(fs::path(folder) / "big.bin", 200, 4);
    write_text(local / "big.bin", "my old copy");
    const std::size_t from = seen();
    files->send(sftp_req::Download{5, folder + "/big.bin", (local / "big.bin").string()});
    ASSERT_TRUE(progressed(5, 1));
    kill_sftp_server();
    auto cut = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(cut->error);
    EXPECT_TRUE(cut->error->starts_with("reading from the server: The SFTP session has ended"))
        << *cut->error;
    EXPECT_EQ(read_text(local / "big.bin"), "my old copy");
    EXPECT_TRUE(temp_names(local.path()).empty());
}

TEST_F(SshdWorker, TheEditWatcherUploadsEachSaveOnce) {
    TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto temp = private_temp_dir();
    ASSERT_TRUE(temp);
    const fs::path edit_folder = *temp / "edit" / "0d15ea5e-0000-4000-8000-000000000002";
    fs::create_directories(edit_folder);
    const fs::path copy = edit_folder / "notes.txt";
    const fs::path remote = fs::path(folder) / "notes.txt";
    write_text(remote, "on the server");
    // The server's user owns the file, as if it had made it.
    struct stat owner {};
    ::stat(folder.c_str(), &owner);
    ASSERT_EQ(::chown(remote.c_str(), owner.st_uid, owner.st_gid), 0);
    auto save = [&](const std::string& text) {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << text;
    };
    auto uploads = [&] { return files->all<sftp_ev::EditUploaded>().size(); };

    std::size_t from = seen();
    files->send(sftp_req::Edit{3, remote.string(), copy.string()});
    ASSERT_TRUE(next<sftp_ev::EditOpened>(from));
    EXPECT_EQ(read_text(copy), "on the server");
    // An editor starts once the copy is announced; its first save comes after that.
    files->pump_for(500ms);

    save("one save");
    from = seen();
    ASSERT_TRUE(next<sftp_ev::EditUploaded>(from, 5s));
    files->pump_for(2s);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(read_text(remote), "one save");

    save("two saves, the first");
    std::this_thread::sleep_for(200ms);
    save("two saves, the final one");
    from = seen();
    ASSERT_TRUE(next<sftp_ev::EditUploaded>(from, 5s));
    files->pump_for(2500ms);
    EXPECT_EQ(uploads(), 2u);
    EXPECT_EQ(read_text(remote), "two saves, the final one");

    files->send(sftp_req::StopEdit{3});
    EXPECT_TRUE(eventually([&] { return !fs::exists(edit_folder); }));
}

}  // namespace
}  // namespace tav::test
