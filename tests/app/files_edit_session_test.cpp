// Editing a file of a real server: an SSH tab on sshd with its Files worker, an edit started on
// the tab's panel, a stand-in editor (through $VISUAL) that saves twice, 3 s apart; each save
// reaches the server, and after Stop the watcher removes its copy's folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/files_edit.hpp"
#include "app/windows.hpp"
#include "app_fixture.hpp"
#include "support/sshd_fixture.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

class EditSession : public AppTest {
  protected:
    EditSession() {
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        start();
    }

    // Hands the panel's queued requests to the tab's worker, as the Files panel does after
    // drawing.
    void flush(Tab& tab) {
        auto requests = std::move(tab.files.requests);
        tab.files.requests.clear();
        for (auto& r : requests) {
            if (tab.link) tab.link->sftp_requests.send(std::move(r));
        }
    }
    // Frames (with the requests flushed) until the condition holds, at most 20 s.
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            frame();
            if (!app().tabs.empty()) flush(app().tabs[0]);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    std::string remote_text() const {
        std::error_code ec;
        return fs::exists(remote, ec) ? read_text(remote) : std::string();
    }

    ~EditSession() override {
        std::error_code ec;
        if (!remote.empty()) fs::remove_all(remote.parent_path(), ec);
    }

    SshdFixture sshd;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir.path() / "run").c_str()};
    fs::path remote;  // in the server user's home, which is on this machine
};

TEST_F(EditSession, EverySaveOfTheEditorReachesTheServer) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const fs::path editor = dir / "editor.sh";
    write_text(editor,
               "#!/bin/sh\n"
               "cp \"$1\" \"$0.seen\"\n"
               "printf 'first save\\n' >> \"$1\"\n"
               "sleep 3\n"
               "printf 'second save\\n' > \"$1\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    ScopedEnv visual("VISUAL", editor.c_str());

    const KeyPair key = sshd.make_client_key("ed25519");
    Session s = sshd_session(sshd, AuthMethod::Key, key.private_key.string());
    s.id = "edit-session";
    s.name = "sshd";
    connect_session(app(), s, TabPlacement::Append, 0, gui);
    // The tab opens once the keyring has said whether a password is stored.
    ASSERT_TRUE(frames_until(
        [&] { return !app().tabs.empty() && app().tabs[0].host_key_question != nullptr; }));
    app().tabs[0].host_key_question->reply.send(HostKeyAnswer::ConnectOnce);
    app().tabs[0].host_key_question.reset();
    ASSERT_TRUE(until([&] { return app().tabs[0].files.ready(); })) << app().tabs[0].status.text;

    // The server runs on this machine: the file is made in its user's home, owned by them.
    const fs::path home = app().tabs[0].files.path;
    struct stat owner {};
    ASSERT_EQ(::stat(home.c_str(), &owner), 0) << home;
    remote = home / ("edit-session-" + std::to_string(::getpid())) / "notes.txt";
    fs::create_directories(remote.parent_path());
    write_text(remote, "as on the server\n");
    for (const fs::path& p : {remote.parent_path(), remote}) {
        ASSERT_EQ(::chown(p.c_str(), owner.st_uid, owner.st_gid), 0);
    }

    RemoteEntry entry;
    entry.name = "notes.txt";
    entry.path = remote.string();
    entry.size = fs::file_size(remote);
    open_for_edit(app().tabs[0].files, entry, true);
    ASSERT_EQ(app().tabs[0].files.edits.size(), 1u) << app().tabs[0].files.error.value_or("");
    const EditEntry& row = app().tabs[0].files.edits[0];
    const fs::path copy = row.local;

    // The copy arrives, the editor starts on it and saves; the save is uploaded.
    ASSERT_TRUE(until([&] { return std::holds_alternative<edit_status::Uploaded>(row.status); }))
        << app().tabs[0].files.error.value_or("") << " / "
        << (std::holds_alternative<edit_status::Stopped>(row.status)
                ? std::get<edit_status::Stopped>(row.status).reason
                : std::to_string(row.status.index()));
    EXPECT_EQ(read_text(fs::path(editor.string() + ".seen")), "as on the server\n");
    EXPECT_EQ(remote_text(), "as on the server\nfirst save\n");
    const std::string first_time = std::get<edit_status::Uploaded>(row.status).time;

    // The second save, 3 s later, is a second upload.
    ASSERT_TRUE(until([&] {
        const auto* up = std::get_if<edit_status::Uploaded>(&row.status);
        return up && up->time != first_time;
    }));
    EXPECT_EQ(remote_text(), "second save\n");
    EXPECT_FALSE(app().tabs[0].files.error);

    // Stop: the watcher ends and removes the copy's folder.
    ASSERT_TRUE(fs::exists(copy));
    app().tabs[0].files.requests.push_back(sftp_req::StopEdit{row.id});
    EXPECT_TRUE(until([&] { return !fs::exists(copy.parent_path()); }));
    EXPECT_TRUE(fs::exists(copy.parent_path().parent_path()));  // the edit folder itself stays
    stop();
}

}  // namespace
}  // namespace tav::test
