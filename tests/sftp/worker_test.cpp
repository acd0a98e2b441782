// The Files worker on OpenSSH's sftp-server over a pipe: listings, folder and file operations,
// transfers with their modes and temporary files, and the edit watcher.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files_harness.hpp"
#include "platform/dirs.hpp"
#include "sftp/edit_watch.hpp"
#include "sftp/transfer.hpp"
#include "support/eventually.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

RemoteEntry entry(std::string name, bool dir) {
    RemoteEntry e;
    e.name = std::move(name);
    e.is_dir = dir;
    return e;
}

TEST(CompareEntries, FoldersFirstThenLowerCasedNames) {
    std::vector<RemoteEntry> v = {entry("C", false),   entry("zeta", true),  entry("a", false),
                                  entry("B", false),   entry("Alpha", true), entry("b", false),
                                  entry("ÉTÉ", false), entry("été2", false)};
    std::stable_sort(v.begin(), v.end(), compare_entries);
    std::vector<std::string> names;
    for (const auto& e : v) names.push_back(e.name);
    // "B" and "b" are equal once lower-cased and keep the server's order.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Alpha", "zeta", "a", "B", "b", "C", "ÉTÉ", "été2"}));
}

TEST(JoinRemote, RootAndOtherFolders) {
    EXPECT_EQ(join_remote("/", "f.txt"), "/f.txt");
    EXPECT_EQ(join_remote("/home/u", "f.txt"), "/home/u/f.txt");
    EXPECT_EQ(join_remote("/home/u/", "f.txt"), "/home/u/f.txt");
}

class Worker : public ::testing::Test {
  protected:
    void SetUp() override {
        hand_to_server(dir.path());
        files = std::make_unique<FilesHarness>(std::vector<std::string>{});
        ASSERT_TRUE(files->home());
    }
    std::string at(const std::string& name) const { return (dir.path() / name).string(); }
    // The first event of type T after `from` events.
    template <class T>
    std::optional<T> next(std::size_t from, std::chrono::milliseconds limit = 30s) {
        return files->next<T>(from, limit);
    }
    std::size_t seen() const { return files->seen(); }
    // Writes a file through the server (so that it has the server's owner), then sets its mode.
    void server_file(const std::string& name, const std::string& content, fs::perms mode) {
        const std::string local = (scratch.path() / name).string();
        write_text(local, content);
        const std::size_t from = seen();
        files->send(sftp_req::Upload{900, local, dir.path().string()});
        auto done = next<sftp_ev::TransferDone>(from);
        ASSERT_TRUE(done);
        ASSERT_FALSE(done->error) << *done->error;
        fs::permissions(dir / name, mode);
    }

    TempDir dir;
    TempDir scratch;
    std::unique_ptr<FilesHarness> files;
};

TEST_F(Worker, ReadyThenListingsSortedWithLinks) {
    fs::create_directories(dir / "sub" / "Zeta");
    for (const char* n : {"C", "a", "B"}) write_text(dir / "sub" / n, n);
    fs::create_symlink("Zeta", dir / "sub" / "lnk-dir");
    fs::create_symlink("missing", dir / "sub" / "broken");
    const std::size_t from = seen();
    files->send(sftp_req::List{at("sub/Zeta/..")});
    auto listing = next<sftp_ev::Listing>(from);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, fs::canonical(dir / "sub").string());
    EXPECT_EQ(listing->skipped, 0u);
    std::vector<std::string> names;
    for (const auto& e : listing->entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"lnk-dir", "Zeta", "a", "B", "broken", "C"}));
    const auto& link = listing->entries[0];
    EXPECT_TRUE(link.is_dir && link.is_link);
    EXPECT_EQ(link.path, listing->path + "/lnk-dir");
    const auto& broken = listing->entries[4];
    EXPECT_TRUE(broken.is_link);
    EXPECT_FALSE(broken.is_dir);
    const auto& a = listing->entries[2];
    EXPECT_EQ(a.size, 1u);
    EXPECT_TRUE(a.modified);
    EXPECT_FALSE(a.is_dir || a.is_link);

    const std::size_t from2 = seen();
    files->send(sftp_req::List{at("nothing-here")});
    auto failed = next<sftp_ev::ListFailed>(from2);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->path, at("nothing-here"));
    EXPECT_TRUE(failed->error.starts_with("reading " + at("nothing-here") + ": ")) << failed->error;
}

TEST_F(Worker, FolderAndFileOperationsReportTheirOutcome) {
    struct Case {
        const char* what;
        SftpRequest request;
        std::optional<std::string> folder;  // none: OpFailed expected
        std::string text;                   // OpDone text, or a piece of the OpFailed text
    };
    fs::create_directories(dir / "full");
    hand_to_server(dir / "full");
    write_text(dir / "full" / "inside", "x");
    const std::string base = dir.path().string();
    const std::vector<Case> cases = {
        {"mkdir", sftp_req::MakeDir{at("made")}, base, "Folder created: made"},
        {"rmdir", sftp_req::Delete{at("made"), true}, base, "Deleted: made"},
        {"rmdir of a full folder", sftp_req::Delete{at("full"), true}, std::nullopt,
         "full: Only empty folders can be deleted: "},
        {"remove a file", sftp_req::Delete{at("full/inside"), false}, base + "/full",
         "Deleted: inside"},
        {"remove a missing file", sftp_req::Delete{at("gone"), false}, std::nullopt,
         "gone: no such file or folder"},
        {"mkdir under the root", sftp_req::MakeDir{"/proc/not-allowed"}, std::nullopt,
         "not-allowed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = seen();
        files->send(c.request);
        ASSERT_TRUE(files->wait_for([&](const SftpEvent& e) {
            return seen() > from && (std::holds_alternative<sftp_ev::OpDone>(e) ||
                                     std::holds_alternative<sftp_ev::OpFailed>(e));
        }));
        const SftpEvent& e = files->events().back();
        if (c.folder) {
            auto* done = std::get_if<sftp_ev::OpDone>(&e);
            ASSERT_TRUE(done) << std::get<sftp_ev::OpFailed>(e).text;
            EXPECT_EQ(done->folder, *c.folder);
            EXPECT_EQ(done->text, c.text);
        } else {
            auto* failed = std::get_if<sftp_ev::OpFailed>(&e);
            ASSERT_TRUE(failed);
            EXPECT_TRUE(failed->text.starts_with(c.text)) << failed->text;
        }
    }
}

TEST_F(Worker, RenameReportsTheOldNameAndRefusesToReplace) {
    server_file("old.txt", "old", fs::perms(0644));
    server_file("taken.txt", "taken", fs::perms(0644));
    std::size_t from = seen();
    files->send(sftp_req::Rename{at("old.txt"), at("taken.txt")});
    auto refused = next<sftp_ev::OpFailed>(from);
    ASSERT_TRUE(refused);
    EXPECT_EQ(read_text(dir / "taken.txt"), "taken");
    from = seen();
    files->send(sftp_req::Rename{at("old.txt"), at("new.txt")});
    auto done = next<sftp_ev::OpDone>(from);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->folder, dir.path().string());
    EXPECT_EQ(done->text, "Renamed: old.txt");
    EXPECT_EQ(read_text(dir / "new.txt"), "old");
}

std::uint32_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}
std::vector<std::string> names_in(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Worker, TransfersKeepModesAndNeverLeaveTemporaryFiles) {
    // A private key stays private both ways.
    server_file("key", "secret-key", fs::perms(0600));
    std::size_t from = seen();
    const fs::path local = scratch / "key-copy";
    files->send(sftp_req::Download{1, at("key"), local.string()});
    auto down = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(down);
    ASSERT_FALSE(down->error) << *down->error;
    EXPECT_EQ(read_text(local), "secret-key");
    EXPECT_EQ(mode_of(local), 0600u);
    auto progress = files->all<sftp_ev::Progress>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().id, 1u);
    EXPECT_EQ(progress.back().done, 10u);
    EXPECT_EQ(progress.back().total, 10u);

    fs::create_directories(scratch / "up");
    write_text(scratch / "up" / "id_new", "new-key");
    fs::permissions(scratch / "up" / "id_new", fs::perms(0600));
    from = seen();
    files->send(
        sftp_req::Upload{2, (scratch / "up" / "id_new").string(), dir.path().string() + "/"});
    auto up = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(up);
    ASSERT_FALSE(up->error) << *up->error;
    EXPECT_EQ(read_text(dir / "id_new"), "new-key");
    EXPECT_EQ(mode_of(dir / "id_new"), 0600u);

    // Over an existing file of the server's user: written beside it and renamed over it,
    // keeping the old file's mode.
    server_file("conf", "old-conf", fs::perms(0640));
    const ino_t before = inode_of(dir / "conf");
    write_text(scratch / "up" / "conf", "new-conf");
    from = seen();
    files->send(sftp_req::Upload{3, (scratch / "up" / "conf").string(), dir.path().string()});
    auto replaced = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(replaced);
    ASSERT_FALSE(replaced->error) << *replaced->error;
    EXPECT_EQ(read_text(dir / "conf"), "new-conf");
    EXPECT_EQ(mode_of(dir / "conf"), 0640u);
    EXPECT_NE(inode_of(dir / "conf"), before);

    // A file owned by someone else (or with a second link) is written in place.
    write_text(dir / "shared", "old-shared");
    fs::permissions(dir / "shared", fs::perms(0666));
    fs::create_hard_link(dir / "shared", dir / "second-link");
    const ino_t shared_before = inode_of(dir / "shared");
    write_text(scratch / "up" / "shared", "new-shared");
    from = seen();
    files->send(sftp_req::Upload{4, (scratch / "up" / "shared").string(), dir.path().string()});
    auto in_place = next<sftp_ev::TransferDone>(from);
    ASSERT_TRUE(in_place);
    ASSERT_FALSE(in_place->error) << *in_place->error;
    EXPECT_EQ(inode_of(dir / "shared"), shared_before);
    EXPECT_EQ(read_text(dir / "second-link"), "new-shared");

    for (const auto& n : names_in(dir.path())) EXPECT_EQ(n.find(".tavorine-"), std::string::npos);
    for (const auto& n : names_in(scratch.path()))
        EXPECT_EQ(n.find(".tavorine-"), std::string::npos);
}

TEST_F(Worker, RefusedTransfersSayWhyAndLeaveFilesAlone) {
    write_text(scratch / "mine", "keep me");
    fs::create_directories(scratch / "folder");
    struct Case {
        const char* what;
        SftpRequest request;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"missing remote", sftp_req::Download{10, at("absent"), (scratch / "mine").string()},
         "opening " + at("absent") + ": no such file or folder"},
        {"folder upload", sftp_req::Upload{11, (scratch / "folder").string(), dir.path().string()},
         "folder is a folder — uploading folders is not supported yet, upload its contents"},
        {"missing local", sftp_req::Upload{12, (scratch / "nope").string(), dir.path().string()},
         "reading " + (scratch / "nope").string() + ": "},
        {"bad name", sftp_req::Upload{13, (scratch / "..").string(), dir.path().string()},
         "invalid file name: "},
        {"into a missing folder",
         sftp_req::Upload{14, (scratch / "mine").string(), at("no/such/folder")},
         "creating " + at("no/such/folder") + "/mine: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = seen();
        files->send(c.request);
        auto done = next<sftp_ev::TransferDone>(from);
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->error);
        EXPECT_TRUE(done->error->starts_with(c.error_start)) << *done->error;
        for (std::size_t i = from; i < seen(); ++i)
            EXPECT_FALSE(std::holds_alternative<sftp_ev::Progress>(files->events()[i]));
    }
    EXPECT_EQ(read_text(scratch / "mine"), "keep me");
    EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"folder", "mine"}));
}

class EditWatch : public Worker {
  protected:
    void SetUp() override {
        runtime_env = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.path().c_str());
        Worker::SetUp();
        auto temp = private_temp_dir();
        ASSERT_TRUE(temp);
        folder = *temp / "edit" / "c0ffee00-0000-4000-8000-000000000001";
        fs::create_directories(folder);
        copy = folder / "notes.txt";
    }
    // Writes the copy as an editor would, with a new modification time.
    void save(const std::string& text) {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::size_t uploads() const { return files->all<sftp_ev::EditUploaded>().size(); }
    bool eventually_gone() const {
        return eventually([&] { return !fs::exists(folder); });
    }

    TempDir runtime;
    std::unique_ptr<ScopedEnv> runtime_env;
    fs::path folder;
    fs::path copy;
};

TEST_F(EditWatch, OneSaveOneUploadTwoQuickSavesOneUploadOfTheLast) {
    server_file("notes.txt", "first", fs::perms(0644));
    std::size_t from = seen();
    files->send(sftp_req::Edit{7, at("notes.txt"), copy.string()});
    ASSERT_TRUE(next<sftp_ev::EditOpened>(from));
    EXPECT_EQ(read_text(copy), "first");
    files->pump_for(1s);
    EXPECT_EQ(uploads(), 0u);  // downloading is no save

    save("second");
    from = seen();
    auto one = next<sftp_ev::EditUploaded>(from, 5s);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->error);
    EXPECT_EQ(read_text(dir / "notes.txt"), "second");
    files->pump_for(2s);
    EXPECT_EQ(uploads(), 1u);

    save("third, longer");
    std::this_thread::sleep_for(200ms);
    save("fourth, final text");
    from = seen();
    ASSERT_TRUE(next<sftp_ev::EditUploaded>(from, 5s));
    files->pump_for(2500ms);
    EXPECT_EQ(uploads(), 2u);
    EXPECT_EQ(read_text(dir / "notes.txt"), "fourth, final text");
    // The edit's downloads and uploads report progress under the edit's id.
    std::size_t edit_progress = 0;
    for (const auto& p : files->all<sftp_ev::Progress>()) edit_progress += p.id == 7 ? 1 : 0;
    EXPECT_GE(edit_progress, 3u);

    files->send(sftp_req::StopEdit{7});
    EXPECT_TRUE(eventually_gone());
}

TEST_F(EditWatch, StoppingMidUploadLeavesNoTemporaryFile) {
    server_file("big.txt", "small", fs::perms(0644));
    std::size_t from = seen();
    files->send(sftp_req::Edit{9, at("big.txt"), copy.string()});
    ASSERT_TRUE(next<sftp_ev::EditOpened>(from));
    files->pump_for(500ms);
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        const std::string block = pattern_bytes(1 << 20, 2);
        for (int i = 0; i < 300; ++i) out << block;
    }
    from = seen();
    // Stopped once the upload is under way.
    ASSERT_TRUE(files->wait_for([&](const SftpEvent& e) {
        auto* p = std::get_if<sftp_ev::Progress>(&e);
        return seen() > from && p && p->id == 9 && p->done > 0;
    }));
    files->send(sftp_req::StopEdit{9});
    files->pump_for(1s);
    const bool finished = !files->all<sftp_ev::EditUploaded>().empty();
    if (!finished) {
        EXPECT_EQ(read_text(dir / "big.txt"), "small");
    }
    EXPECT_TRUE(eventually([&] {
        for (const auto& n : names_in(dir.path()))
            if (n.find(".tavorine-") != std::string::npos) return false;
        return true;
    }));
    EXPECT_TRUE(eventually_gone());
}

TEST_F(EditWatch, AFailedDownloadEndsTheWatcherAndRemovesItsFolder) {
    const std::size_t from = seen();
    files->send(sftp_req::Edit{8, at("absent.txt"), copy.string()});
    auto failed = next<sftp_ev::EditFailed>(from);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->error.starts_with("opening ")) << failed->error;
    EXPECT_TRUE(files->all<sftp_ev::EditOpened>().empty());
    EXPECT_TRUE(eventually_gone());
    // Stopping it afterwards, or an id never used, changes nothing.
    files->send(sftp_req::StopEdit{8});
    files->send(sftp_req::StopEdit{12345});
    files->pump_for(300ms);
}

TEST(EditFolderGuard, RemovesOnlyItsOwnFolderInsideThePrivateTemporaryFolder) {
    TempDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto temp = private_temp_dir();
    ASSERT_TRUE(temp);
    TempDir outside;
    write_text(outside / "precious", "x");
    fs::create_directories(*temp / "edit");
    // A link in the edit folder that points outside: the guard never follows it.
    fs::create_directory_symlink(outside.path(), *temp / "edit" / "link");
    { EditFolderGuard g(*temp / "edit" / "link" / "precious"); }
    EXPECT_TRUE(fs::exists(outside / "precious"));
    // A folder elsewhere is not the guard's to remove.
    { EditFolderGuard g(outside / "precious"); }
    EXPECT_TRUE(fs::exists(outside / "precious"));
    // Its own folder goes with what is in it.
    fs::create_directories(*temp / "edit" / "mine");
    write_text(*temp / "edit" / "mine" / "f", "x");
    { EditFolderGuard g(*temp / "edit" / "mine" / "f"); }
    EXPECT_FALSE(fs::exists(*temp / "edit" / "mine"));
}

TEST(FileStamp, ModificationTimeAndSize) {
    TempDir d;
    write_text(d / "f", "abc");
    auto a = read_file_stamp(d / "f");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size, 3u);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ::utimensat(AT_FDCWD, (d / "f").c_str(), times, 0);
    auto b = read_file_stamp(d / "f");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->modified_ns, 1'700'000'000'123'456'789);
    EXPECT_NE(*a, *b);
    EXPECT_FALSE(read_file_stamp(d / "missing"));
}

}  // namespace
}  // namespace tav::test
