// Editing a file of a real server through the Files panel: an SSH tab on sshd with its Files
// worker, the panel driven with the pointer in headless frames. The context menu starts an edit
// in the text editor (a stand-in script through $VISUAL that saves twice, 3 s apart) and
// remembers that editor; each save reaches the server; Stop ends the watcher, which removes the
// copy's folder; a double-click then starts a new edit.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/files_edit.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

class EditSession : public UiDriver {
  protected:
    EditSession() {
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        start();
    }
    ~EditSession() override {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }

    SftpPanel& panel() { return app().tabs.at(0).files; }
    std::string remote_text() const {
        std::error_code ec;
        return fs::exists(remote, ec) ? read_text(remote) : std::string();
    }
    // The upload time of the edit row, empty while it shows no upload.
    std::string uploaded_at(std::size_t row) {
        const auto* up = std::get_if<edit_status::Uploaded>(&panel().edits.at(row).status);
        return up ? up->time : std::string();
    }
    std::string why_not(std::size_t row) {
        if (panel().edits.size() <= row) return panel().error.value_or("no row");
        const auto* stopped = std::get_if<edit_status::Stopped>(&panel().edits[row].status);
        return stopped ? stopped->reason : panel().error.value_or("");
    }

    SshdFixture sshd;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir.path() / "run").c_str()};
    fs::path folder;  // the test's folder in the server user's home, on this machine
    fs::path remote;
};

TEST_F(EditSession, EverySaveOfTheEditorReachesTheServerUntilStop) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    const fs::path editor = dir / "editor.sh";
    write_text(editor,
               "#!/bin/sh\n"
               "exec 2>/dev/null\n"  // a save after Stop finds no folder any more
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
    ASSERT_TRUE(
        until([&] { return !app().tabs.empty() && app().tabs[0].host_key_question != nullptr; }));
    app().tabs[0].host_key_question->reply.send(HostKeyAnswer::ConnectOnce);
    app().tabs[0].host_key_question.reset();
    ASSERT_TRUE(until([&] { return panel().ready() && !panel().loading; }))
        << app().tabs[0].status.text;

    // The server runs on this machine: the file is made in its user's home, owned by them.
    struct stat owner {};
    ASSERT_EQ(::stat(panel().path.c_str(), &owner), 0) << panel().path;
    folder = fs::path(panel().path) / ("edit-session-" + std::to_string(::getpid()));
    remote = folder / "notes.txt";
    fs::create_directories(folder);
    write_text(remote, "as on the server\n");
    for (const fs::path& p : {folder, remote}) {
        ASSERT_EQ(::chown(p.c_str(), owner.st_uid, owner.st_gid), 0);
    }
    panel().path_input.clear();  // typing adds to the box's text
    step();
    enter_text("files:path", folder.string());
    ASSERT_TRUE(until([&] { return panel().path == folder.string() && !panel().loading; }));
    step();

    // The context menu's text editor item: remembered, and the edit starts.
    const std::string row = "files:row/" + remote.string();
    right_click(row);
    click("files:menu_edit_plain");
    const auto settings = read_text(config_dir() / "settings.json");
    EXPECT_EQ(nlohmann::json::parse(settings).value("editor", ""), "plain") << settings;
    ASSERT_EQ(panel().edits.size(), 1u) << panel().error.value_or("");
    const std::uint64_t id = panel().edits[0].id;
    const fs::path copy = panel().edits[0].local;

    // The copy arrives, the editor starts on it and saves; the save is uploaded.
    ASSERT_TRUE(until([&] { return !uploaded_at(0).empty(); })) << why_not(0);
    EXPECT_EQ(read_text(fs::path(editor.string() + ".seen")), "as on the server\n");
    EXPECT_EQ(remote_text(), "as on the server\nfirst save\n");
    const std::string first = uploaded_at(0);

    // The second save, 3 s later, is a second upload.
    ASSERT_TRUE(until([&] { return uploaded_at(0) != first && !uploaded_at(0).empty(); }))
        << why_not(0);
    EXPECT_EQ(remote_text(), "second save\n");
    EXPECT_FALSE(panel().error);

    // Stop: the row says so at once, and the watcher ends and removes the copy's folder.
    click("edits/stop/" + std::to_string(id));
    EXPECT_EQ(why_not(0), "stopped — later saves are not uploaded");
    EXPECT_TRUE(until([&] { return !fs::exists(copy.parent_path()); }));
    EXPECT_TRUE(fs::exists(copy.parent_path().parent_path()));  // the edit folder itself stays

    // A double-click edits the file again in a new row with the remembered editor.
    pause();
    double_click(row);
    ASSERT_EQ(panel().edits.size(), 2u) << panel().error.value_or("");
    EXPECT_GT(panel().edits[1].id, id);
    EXPECT_TRUE(panel().edits[1].use_notepad);
    EXPECT_NE(panel().edits[1].local.parent_path(), copy.parent_path());
    ASSERT_TRUE(until([&] { return !uploaded_at(1).empty(); })) << why_not(1);
    EXPECT_EQ(remote_text(), "second save\nfirst save\n");
    click("edits/stop/" + std::to_string(panel().edits[1].id));
    EXPECT_TRUE(until([&] { return !fs::exists(panel().edits[1].local.parent_path()); }));
    stop();
}

}  // namespace
}  // namespace tav::test
