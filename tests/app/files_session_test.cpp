// The Files panel of a real SSH tab: sshd and its sftp-server on 127.0.0.1, the panel driven
// with the pointer in headless frames, the file dialogs answered by a provider. The folder
// is listed, a file is uploaded (chosen in the dialog and dropped on the window through the
// window's own drop callback), downloaded, renamed and deleted, and each step is checked on the
// server's disk; the end of the connection turns a transfer that was still running into a
// failed row.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/files_panel.hpp"
#include "base/input.hpp"
#include "main/window.hpp"
#include "main/window_input.hpp"
#include "platform/dialogs.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

class FilesSession : public UiDriver {
  protected:
    FilesSession() { start(); }
    ~FilesSession() override {
        std::error_code ec;
        if (!remote.empty()) fs::remove_all(remote, ec);
    }

    SftpPanel& panel() { return app().tabs.at(0).files; }
    bool listed(const std::string& name) {
        const auto& es = panel().entries;
        return std::any_of(es.begin(), es.end(),
                           [&](const RemoteEntry& e) { return e.name == name; });
    }
    bool transfer_ended(std::size_t i) {
        return panel().transfers.size() > i &&
               !std::holds_alternative<transfer_state::Running>(panel().transfers[i].state);
    }
    std::string transfer_error(std::size_t i) {
        const auto* f = std::get_if<transfer_state::Failed>(&panel().transfers.at(i).state);
        return f ? f->error : std::string();
    }
    // Gives a file or folder made here to the server's user.
    void give(const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), owner.st_uid, owner.st_gid), 0); }

    // Connects to the fixture's server and waits for the panel's first listing.
    void connect() {
        const KeyPair key = sshd.make_client_key("ed25519");
        Session s = sshd_session(sshd, AuthMethod::Key, key.private_key.string());
        s.id = "files-session";
        s.name = "sshd";
        connect_session(app(), s, TabPlacement::Append, 0, gui);
        ASSERT_TRUE(until(
            [&] { return !app().tabs.empty() && app().tabs[0].host_key_question != nullptr; }));
        app().tabs[0].host_key_question->reply.send(HostKeyAnswer::ConnectOnce);
        app().tabs[0].host_key_question.reset();
        // The Files tab opens by itself and lists the home folder.
        ASSERT_TRUE(until([&] { return panel().ready() && !panel().loading; }))
            << app().tabs[0].status.text;
        EXPECT_EQ(app().side_tab, SideTab::Files);
        ASSERT_EQ(::stat(panel().path.c_str(), &owner), 0) << panel().path;
        remote = fs::path(panel().path) / ("files-session-" + std::to_string(::getpid()));
    }

    SshdFixture sshd;
    struct stat owner {};
    fs::path remote;  // the test's folder in the server user's home, on this machine
};

TEST_F(FilesSession, ListUploadDownloadRenameAndDeleteOnARealServer) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    connect();
    fs::create_directories(remote / "sub");
    write_text(remote / "hello.txt", "hello from the server\n");
    for (const fs::path& p : {remote, remote / "sub", remote / "hello.txt"}) give(p);

    // Typing the folder lists it: folders first.
    panel().path_input.clear();
    step();
    enter_text("files:path", remote.string());
    ASSERT_TRUE(until([&] { return panel().path == remote.string() && !panel().loading; }))
        << panel().error.value_or("");
    ASSERT_EQ(panel().entries.size(), 2u);
    EXPECT_EQ(panel().entries[0].name, "sub");
    EXPECT_TRUE(panel().entries[0].is_dir);
    EXPECT_EQ(panel().entries[1].name, "hello.txt");
    EXPECT_EQ(panel().entries[1].size, 22u);

    // Upload: the dialog answers with a local file; the folder is listed again afterwards.
    const fs::path local = dir / "local";
    fs::create_directories(local);
    write_text(local / "up.txt", std::string(300000, 'u'));
    std::vector<fs::path> answer = {local / "up.txt"};
    ScopedDialogProvider dialogs([&](const DialogRequest&) { return answer; });
    click("files:upload");
    ASSERT_TRUE(until([&] { return transfer_ended(0) && listed("up.txt"); })) << transfer_error(0);
    EXPECT_TRUE(std::holds_alternative<transfer_state::Done>(panel().transfers[0].state));
    EXPECT_EQ(panel().transfers[0].done, 300000u);
    EXPECT_EQ(read_text(remote / "up.txt"), std::string(300000, 'u'));

    // Download the selected file to where the save dialog says.
    pause();
    click("files:row/" + (remote / "hello.txt").string());
    EXPECT_EQ(panel().selected, (remote / "hello.txt").string());
    answer = {local / "copy.txt"};
    click("files:download");
    ASSERT_TRUE(until([&] { return transfer_ended(1); }));
    EXPECT_EQ(transfer_error(1), "");
    EXPECT_EQ(read_text(local / "copy.txt"), "hello from the server\n");

    // Rename through the context menu and the name dialog.
    pause();
    right_click("files:row/" + (remote / "hello.txt").string());
    step();
    click("files:menu_rename");
    ASSERT_TRUE(panel().dialog);
    std::get<name_kind::Rename>(*panel().dialog).text.clear();  // before the field shows it
    steps(2);
    type("renamed.txt");
    key(GLFW_KEY_ENTER);
    ASSERT_TRUE(until([&] { return listed("renamed.txt") && !listed("hello.txt"); }))
        << panel().error.value_or("");
    EXPECT_TRUE(panel().notice.has_value());
    EXPECT_FALSE(fs::exists(remote / "hello.txt"));
    EXPECT_EQ(read_text(remote / "renamed.txt"), "hello from the server\n");

    // Delete after the confirmation; a folder that is not empty is refused in the message line.
    pause();
    right_click("files:row/" + (remote / "renamed.txt").string());
    step();
    click("files:menu_delete");
    step();
    click("files:delete_yes");
    ASSERT_TRUE(until([&] { return !listed("renamed.txt"); })) << panel().error.value_or("");
    EXPECT_FALSE(fs::exists(remote / "renamed.txt"));
    write_text(remote / "sub" / "keep.txt", "x");
    give(remote / "sub" / "keep.txt");
    pause();
    right_click("files:row/" + (remote / "sub").string());
    step();
    click("files:menu_delete");
    step();
    click("files:delete_yes");
    ASSERT_TRUE(until([&] { return panel().error.has_value(); }));
    EXPECT_TRUE(fs::exists(remote / "sub" / "keep.txt"));
}

TEST_F(FilesSession, FilesDroppedOnTheWindowUploadToTheFolderShown) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (Xvfb)";
    connect();
    fs::create_directories(remote);
    give(remote);
    navigate_to(panel(), remote.string());
    ASSERT_TRUE(until([&] { return panel().path == remote.string() && !panel().loading; }));

    // The window's own callbacks on a real window: the drop goes in where GLFW delivers it (an
    // XDND drop cannot be made from outside the program under Xvfb).
    ASSERT_TRUE(init_window_system());
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(200, 100, "drop test", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    install_input_callbacks(window);
    GLFWdropfun drop = glfwSetDropCallback(window, nullptr);
    glfwSetDropCallback(window, drop);
    ASSERT_NE(drop, nullptr);

    write_text(dir / "a.txt", "first");
    write_text(dir / "b.txt", "second");
    fs::create_directories(dir / "folder");
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string(),
                      f = (dir / "folder").string();
    const char* paths[] = {a.c_str(), b.c_str(), f.c_str()};
    drop(window, 3, paths);
    remove_input_callbacks(window);
    glfwDestroyWindow(window);
    terminate_window_system();

    step();
    ASSERT_EQ(panel().transfers.size(), 3u);
    ASSERT_TRUE(until([&] { return transfer_ended(0) && transfer_ended(1) && transfer_ended(2); }));
    EXPECT_EQ(transfer_error(0), "");
    EXPECT_EQ(transfer_error(1), "");
    EXPECT_NE(transfer_error(2).find("is a folder"), std::string::npos) << transfer_error(2);
    EXPECT_EQ(read_text(remote / "a.txt"), "first");
    EXPECT_EQ(read_text(remote / "b.txt"), "second");
    ASSERT_TRUE(until([&] { return listed("a.txt") && listed("b.txt"); }));
}

TEST_F(FilesSession, ATransferRunningWhenTheConnectionEndsBecomesAFailedRowThatClears) {
    if (!sshd.ok()) GTEST_SKIP() << sshd.error();
    connect();
    // A download that cannot finish before the server goes: its row is queued, then the
    // connection is cut before the frame sends it.
    RemoteEntry e;
    e.name = "never.txt";
    e.path = (remote / "never.txt").string();
    e.size = 5;
    ScopedDialogProvider dialogs(
        [&](const DialogRequest&) { return std::vector<fs::path>{dir / "never.txt"}; });
    save_from_server(panel(), e);
    ASSERT_EQ(panel().transfers.size(), 1u);
    app().side_tab = SideTab::Sessions;  // the request waits in the panel
    step();
    sshd.kill_connections();
    ASSERT_TRUE(until([&] { return app().tabs[0].status.is_closed(); }));
    ASSERT_TRUE(transfer_ended(0));
    EXPECT_EQ(transfer_error(0), "connection closed");
    EXPECT_FALSE(panel().ready());
}

}  // namespace
}  // namespace tav::test
