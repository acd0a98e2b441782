// Connection events applied by the frame: the tab's status and link, the terminal, the Files
// panel state, the host-key question and the notices; and the Files panel's own rules for the
// worker's results, including starting the editor on an edited file.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/apply_events.hpp"
#include "app/host_key_prompt.hpp"
#include "app_fixture.hpp"
#include "base/text.hpp"

namespace tav::test {
namespace {

class Events : public AppTest {
  protected:
    Events() { start(); }

    void send(std::uint64_t id, SshEvent ev) { ASSERT_TRUE(peer(id).events.send(std::move(ev))); }
    void send_sftp(std::uint64_t id, SftpEvent ev) { send(id, ssh_ev::Sftp{std::move(ev)}); }

    static SshEvent output(const std::string& text) {
        return ssh_ev::Output{std::vector<std::uint8_t>(text.begin(), text.end())};
    }
};

struct ScopedLanguage {
    explicit ScopedLanguage(tav::Language l) { set_language(l); }
    ~ScopedLanguage() { set_language(tav::Language::English); }
};

// ---------------------------------------------------------------------------------------------
// Status, output and the end of a connection

TEST_F(Events, AStatusEventPutsAnyTabBackToConnectingAndLeavesTheStatusLine) {
    const std::uint64_t id = open_tab("web").id;
    app().status_text = "before";
    for (const TabStatus& before :
         {TabStatus::connected(), TabStatus::closed("gone"), TabStatus::connecting("x")}) {
        tab_by_id(id)->status = before;
        send(id, ssh_ev::Status{"Authenticating…"});
        frame();
        EXPECT_EQ(tab_by_id(id)->status, TabStatus::connecting("Authenticating…"));
    }
    send(id, ssh_ev::ShellReady{});
    send(id, ssh_ev::Status{"Connecting to web…"});  // after the shell: connecting again
    frame();
    EXPECT_EQ(tab_by_id(id)->status, TabStatus::connecting("Connecting to web…"));
    EXPECT_EQ(app().status_text, "before");
}

TEST_F(Events, OutputBeforeTheEndStaysOnTheScreenOfTheClosedTab) {
    const std::uint64_t id = open_tab("web").id;
    send(id, ssh_ev::ShellReady{});
    // A sequence split over two events is still one colour change, not text.
    send(id, output("\x1b[3"));
    send(id, output("1mlast words\r\n"));
    send(id, ssh_ev::Exited{std::nullopt});
    frame();
    const Tab& t = *tab_by_id(id);
    EXPECT_TRUE(screen_shows(t, "last words"));
    EXPECT_FALSE(screen_shows(t, "1m"));
    EXPECT_EQ(t.status, TabStatus::closed("Session closed."));
    EXPECT_FALSE(t.link);
}

TEST_F(Events, AFloodOfOutputIsFedOverFramesAndTheEndComesAfterIt) {
    const std::uint64_t id = open_tab("web").id;
    send(id, ssh_ev::ShellReady{});
    std::string flood;
    int lines = 0;
    while (flood.size() < 3 * kFrameOutputBudget)
        flood += "line " + std::to_string(lines++) + "\r\n";
    send(id, output(flood.substr(0, flood.size() / 2)));
    send(id, output(flood.substr(flood.size() / 2) + "the end\r\n"));
    send(id, ssh_ev::Exited{std::nullopt});
    frame();
    // One frame feeds a bounded part; the end of the connection waits behind the output.
    EXPECT_TRUE(tab_by_id(id)->link);
    EXPECT_EQ(tab_by_id(id)->status, TabStatus::connected());
    EXPECT_FALSE(screen_shows(*tab_by_id(id), "the end"));
    int frames = 1;
    while (tab_by_id(id)->link && frames < 20) {
        frame();
        ++frames;
    }
    EXPECT_GE(frames, 3);
    const Tab& t = *tab_by_id(id);
    EXPECT_FALSE(t.link);
    EXPECT_EQ(t.status, TabStatus::closed("Session closed."));
    EXPECT_TRUE(screen_shows(t, "the end"));
    EXPECT_TRUE(screen_shows(t, "line " + std::to_string(lines - 1)));
    EXPECT_TRUE(t.terminal.held_output.empty());
}

TEST_F(Events, TheServersQueriesAreAnsweredOverTheLink) {
    const std::uint64_t id = open_tab("web").id;
    send(id, ssh_ev::ShellReady{});
    send(id, output("ab\x1b[6n\x1b[c"));
    frame();
    std::string sent;
    SshCommand cmd;
    while (peer(id).commands.try_recv(cmd) == RecvStatus::Value)
        if (auto* in = std::get_if<ssh_cmd::Input>(&cmd))
            sent.append(in->bytes.begin(), in->bytes.end());
    EXPECT_EQ(sent, "\x1b[1;3R\x1b[?62;22c");
}

TEST_F(Events, OutputDuringASelectionDragKeepsTheViewAndAfterItJumpsToTheBottom) {
    const std::uint64_t id = open_tab("web").id;
    std::string lines;
    for (int i = 0; i < 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
    send(id, output(lines));
    frame();
    TerminalState& term = tab_by_id(id)->terminal;
    ASSERT_GT(term.parser.scrollback_rows(), 10u);

    // The user has scrolled back and is dragging a selection; the find bar is open.
    term.scroll_offset = 10;
    apply_scroll_offset(term);
    term.dragging = true;
    term.selection = Selection{5, 0, 6, 3};
    term.find = FindState{};
    send(id, output("more\r\n"));
    frame();
    EXPECT_TRUE(term.selection.has_value());
    EXPECT_NE(term.scroll_offset, 0u);
    EXPECT_EQ(term.scroll_offset, term.parser.scrollback_offset());
    EXPECT_TRUE(term.find->dirty);

    // The drag is over: new output drops the selection and returns to the live screen.
    term.dragging = false;
    term.find->dirty = false;
    send(id, output("again\r\n"));
    frame();
    EXPECT_FALSE(term.selection.has_value());
    EXPECT_EQ(term.scroll_offset, 0u);
    EXPECT_EQ(term.parser.scrollback_offset(), 0u);
    EXPECT_TRUE(term.find->dirty);
}

TEST_F(Events, TheEndOfAConnectionClosesTheTabAndItsFilesPanel) {
    struct Case {
        tav::Language language;
        SshEvent event;
        std::string status;
        std::string files_reason;
    };
    const Case cases[] = {
        {tav::Language::English, ssh_ev::Exited{0}, "Session closed.",
         "The SSH session has closed."},
        {tav::Language::English, ssh_ev::Exited{130}, "Session closed (code 130).",
         "The SSH session has closed."},
        {tav::Language::Indonesian, ssh_ev::Exited{130}, "Sesi ditutup (kode 130).",
         "Sesi SSH sudah ditutup."},
        {tav::Language::Indonesian, ssh_ev::Exited{std::nullopt}, "Sesi ditutup.",
         "Sesi SSH sudah ditutup."},
        {tav::Language::English, ssh_ev::Failed{"reading: connection reset"},
         "reading: connection reset", "reading: connection reset"},
    };
    for (const Case& c : cases) {
        ScopedLanguage lang(c.language);
        Tab& tab = open_tab("web");
        const std::uint64_t id = tab.id;
        tab.files.status = sftp_status::Ready{};
        tab.files.edits.push_back(EditEntry{edit_status::Open{}, "a", "/a", "/tmp/a", 1, false});
        tab.files.edits.push_back(
            EditEntry{edit_status::Stopped{"stopped by hand"}, "b", "/b", "/tmp/b", 2, false});
        tab.files.transfers.push_back(
            Transfer{"c", "/", transfer_state::Running{}, 3, 10, 100, true});
        tab.files.transfers.push_back(Transfer{"d", "", transfer_state::Done{}, 4, 5, 5, false});
        send(id, c.event);
        frame();

        const Tab& t = *tab_by_id(id);
        EXPECT_EQ(t.status, TabStatus::closed(c.status));
        EXPECT_FALSE(t.link);
        ASSERT_TRUE(std::holds_alternative<sftp_status::Unavailable>(t.files.status));
        EXPECT_EQ(std::get<sftp_status::Unavailable>(t.files.status).reason, c.files_reason);
        // Open edits stop; one that had stopped keeps its own reason.
        EXPECT_EQ(std::get<edit_status::Stopped>(t.files.edits[0].status).reason,
                  tr("connection closed — saves are no longer uploaded",
                     "koneksi tertutup — simpanan tidak diunggah lagi"));
        EXPECT_EQ(std::get<edit_status::Stopped>(t.files.edits[1].status).reason,
                  "stopped by hand");
        // A running transfer can hear nothing more: it fails, so that Clear can remove it; a
        // finished one stays as it was.
        ASSERT_TRUE(std::holds_alternative<transfer_state::Failed>(t.files.transfers[0].state));
        EXPECT_EQ(std::get<transfer_state::Failed>(t.files.transfers[0].state).error,
                  tr("connection closed", "koneksi tertutup"));
        EXPECT_TRUE(std::holds_alternative<transfer_state::Done>(t.files.transfers[1].state));
        // The task's end of the link sees the tab gone.
        EXPECT_FALSE(peer(id).events.send(ssh_ev::ShellReady{}));
    }
}

// ---------------------------------------------------------------------------------------------
// Host-key questions and notices

TEST_F(Events, AHostKeyQuestionIsHeldByTheTabAndShownInTheWindow) {
    const std::uint64_t id = open_tab("web").id;
    auto [reply, answer] = make_oneshot<HostKeyAnswer>();
    send(id, ssh_ev::HostKey{std::make_shared<HostKeyQuestion>(HostKeyQuestion{
                 "10.0.0.5:22", "ssh-ed25519", "SHA256:abc", std::move(reply), false})});
    frame();
    const Tab& t = *tab_by_id(id);
    EXPECT_EQ(t.status, TabStatus::connecting("Waiting for you to check the host key…"));
    ASSERT_TRUE(t.host_key_question);
    EXPECT_EQ(t.host_key_question->fingerprint, "SHA256:abc");
    HostKeyAnswer got{};
    EXPECT_EQ(answer.try_recv(got), RecvStatus::Empty);  // nobody answered yet

    // The window draws in the next frame too, as long as the question is open.
    frame();
    ImGuiWindow* window = ImGui::FindWindowByName(kHostKeyWindowId);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    EXPECT_EQ(window->Name, std::string("New server") + kHostKeyWindowId);
}

TEST_F(Events, NoticesCarryTheTabTitleAndTheirKind) {
    const std::uint64_t id = open_tab("db").id;
    send(id, ssh_ev::Notice{"Tunnels open: SOCKS 127.0.0.1:1080", true});
    send(id, ssh_ev::Notice{"Tunnel 127.0.0.1:80 not opened: in use", false});
    frame();
    EXPECT_EQ(app().status_text, "db: Tunnel 127.0.0.1:80 not opened: in use");
    EXPECT_EQ(app().status_kind, StatusKind::Error);

    // Across tabs the last notice of the frame, in strip order, stays.
    const std::uint64_t web = open_tab("web").id;
    send(web, ssh_ev::Notice{"Tunnels open: SOCKS 127.0.0.1:1081", true});
    send(id, ssh_ev::Notice{"Tunnel 127.0.0.1:81 not opened: in use", false});
    frame();
    EXPECT_EQ(app().status_text, "web: Tunnels open: SOCKS 127.0.0.1:1081");
    EXPECT_EQ(app().status_kind, StatusKind::Success);
}

// ---------------------------------------------------------------------------------------------
// The Files panel through the frame

TEST_F(Events, SftpReadyOpensTheFilesTabOnlyForTheTabActiveWhenTheFrameBegan) {
    const std::uint64_t first = open_tab("one").id;
    const std::uint64_t second = open_tab("two").id;  // active
    ASSERT_EQ(app().active_tab, 1u);

    send_sftp(first, sftp_ev::Ready{"/home/one"});
    frame();
    EXPECT_EQ(app().side_tab, SideTab::Sessions);
    // The inactive tab's panel is ready and waits with its listing request.
    const SftpPanel& p = tab_by_id(first)->files;
    EXPECT_TRUE(p.ready());
    EXPECT_EQ(p.path, "/home/one");
    EXPECT_EQ(p.path_input, "/home/one");
    EXPECT_TRUE(p.loading);
    ASSERT_EQ(p.requests.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::List>(p.requests[0]).path, "/home/one");

    send_sftp(second, sftp_ev::Ready{"/root"});
    frame();
    EXPECT_EQ(app().side_tab, SideTab::Files);
}

TEST_F(Events, SftpEventsReachThePanelOfTheirOwnTab) {
    const std::uint64_t a = open_tab("a").id;
    const std::uint64_t b = open_tab("b").id;
    send_sftp(a, sftp_ev::Ready{"/a"});
    send_sftp(a, sftp_ev::Listing{"/a", {RemoteEntry{{}, "x", "/a/x", 1, false, false}}});
    send_sftp(b, sftp_ev::Unavailable{"subsystem request failed"});
    frame();
    const SftpPanel& pa = tab_by_id(a)->files;
    EXPECT_FALSE(pa.loading);
    ASSERT_EQ(pa.entries.size(), 1u);
    EXPECT_EQ(pa.entries[0].name, "x");
    const SftpPanel& pb = tab_by_id(b)->files;
    ASSERT_TRUE(std::holds_alternative<sftp_status::Unavailable>(pb.status));
    EXPECT_EQ(std::get<sftp_status::Unavailable>(pb.status).reason, "subsystem request failed");
}

// ---------------------------------------------------------------------------------------------
// The Files panel's rules, one result at a time

// A ready panel showing /srv with one upload into /srv, one into /tmp, a download, and an edit
// of /srv/app.conf.
SftpPanel shown_panel() {
    SftpPanel p;
    p.status = sftp_status::Ready{};
    p.path = "/srv";
    p.path_input = "/srv/typed";
    p.entries = {RemoteEntry{{}, "app.conf", "/srv/app.conf", 10, false, false}};
    p.selected = "/srv/app.conf";
    p.notice = "Folder made.";
    p.transfers = {
        Transfer{"up.txt", "/srv", transfer_state::Running{}, 1, 0, 0, true},
        Transfer{"other.txt", "/tmp", transfer_state::Running{}, 2, 0, 0, true},
        Transfer{"down.txt", "", transfer_state::Running{}, 3, 0, 0, false},
    };
    p.edits = {
        EditEntry{edit_status::Open{}, "app.conf", "/srv/app.conf", "/tmp/e/app.conf", 4, true},
        EditEntry{edit_status::Open{}, "x.conf", "/etc/x.conf", "/tmp/f/x.conf", 5, true}};
    p.next_id = 5;
    return p;
}

int refreshes(const SftpPanel& p) {
    int n = 0;
    for (const auto& r : p.requests) {
        if (const auto* l = std::get_if<sftp_req::List>(&r)) {
            EXPECT_EQ(l->path, p.path);
            ++n;
        }
    }
    return n;
}

TEST(SftpPanelEvents, ListingsReplaceAndFailuresKeepWhatIsShown) {
    SftpPanel p = shown_panel();
    p.loading = true;
    p.error = "old error";
    EXPECT_FALSE(apply_sftp_event(p, sftp_ev::ListFailed{"/nope", "No such file"}));
    EXPECT_FALSE(p.loading);
    EXPECT_EQ(p.path, "/srv");
    EXPECT_EQ(p.path_input, "/srv");  // what was typed is discarded
    EXPECT_EQ(p.error, "/nope: No such file");
    EXPECT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.selected, "/srv/app.conf");

    p.loading = true;
    apply_sftp_event(p, sftp_ev::Listing{"/etc",
                                         {RemoteEntry{{}, "a", "/etc/a", 1, false, false},
                                          RemoteEntry{{}, "b", "/etc/b", 2, true, false}}});
    EXPECT_EQ(p.path, "/etc");
    EXPECT_EQ(p.path_input, "/etc");
    EXPECT_EQ(p.entries.size(), 2u);
    EXPECT_FALSE(p.loading);
    EXPECT_FALSE(p.error);
    EXPECT_FALSE(p.selected);
    EXPECT_EQ(p.notice, "Folder made.");  // shown again now that the error is gone
    EXPECT_TRUE(p.requests.empty());
}

TEST(SftpPanelEvents, FinishedTransfersRefreshOnlyTheFolderShown) {
    struct Case {
        const char* what;
        std::uint64_t id;
        std::optional<std::string> error;
        int refreshes;
    };
    const Case cases[] = {
        {"upload into the folder shown", 1, std::nullopt, 1},
        {"failed upload into the folder shown", 1, "Permission denied", 0},
        {"upload into another folder", 2, std::nullopt, 0},
        {"download", 3, std::nullopt, 0},
        {"no such transfer", 99, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SftpPanel p = shown_panel();
        apply_sftp_event(p, sftp_ev::Progress{c.id, 7, 9});
        apply_sftp_event(p, sftp_ev::TransferDone{c.id, c.error});
        EXPECT_EQ(refreshes(p), c.refreshes);
        for (const Transfer& t : p.transfers) {
            if (t.id != c.id) {
                EXPECT_TRUE(std::holds_alternative<transfer_state::Running>(t.state));
                EXPECT_EQ(t.done, 0u);
                continue;
            }
            EXPECT_EQ(t.done, 7u);
            EXPECT_EQ(t.total, 9u);
            if (c.error) {
                EXPECT_EQ(std::get<transfer_state::Failed>(t.state).error, *c.error);
            } else {
                EXPECT_TRUE(std::holds_alternative<transfer_state::Done>(t.state));
            }
        }
    }
}

TEST(SftpPanelEvents, OperationsSetTheMessageLines) {
    SftpPanel p = shown_panel();
    p.error = "earlier";
    apply_sftp_event(p, sftp_ev::OpDone{"/tmp", "Deleted old.log"});
    EXPECT_EQ(p.notice, "Deleted old.log");
    EXPECT_FALSE(p.error);
    EXPECT_EQ(refreshes(p), 0);  // another folder than the one shown

    apply_sftp_event(p, sftp_ev::OpDone{"/srv", "Folder new made"});
    EXPECT_EQ(refreshes(p), 1);

    apply_sftp_event(p, sftp_ev::OpFailed{"Rename failed: exists"});
    EXPECT_EQ(p.error, "Rename failed: exists");
    EXPECT_EQ(p.notice, "Folder new made");  // kept, hidden behind the error

    apply_sftp_event(p, sftp_ev::Unavailable{"gone"});
    EXPECT_EQ(std::get<sftp_status::Unavailable>(p.status).reason, "gone");
}

TEST(SftpPanelEvents, EditUploadsSetTheRowAndRefreshItsFolder) {
    SftpPanel p = shown_panel();
    apply_sftp_event(p, sftp_ev::EditUploaded{4, std::nullopt});
    const auto* up = std::get_if<edit_status::Uploaded>(&p.edits[0].status);
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(std::regex_match(up->time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << up->time;
    EXPECT_EQ(refreshes(p), 1);

    // A failed upload refreshes as well; an edit elsewhere does not.
    apply_sftp_event(p, sftp_ev::EditUploaded{4, "Write failed"});
    EXPECT_EQ(std::get<edit_status::UploadFailed>(p.edits[0].status).error, "Write failed");
    EXPECT_EQ(refreshes(p), 2);
    apply_sftp_event(p, sftp_ev::EditUploaded{5, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<edit_status::Uploaded>(p.edits[1].status));
    EXPECT_EQ(refreshes(p), 2);
    apply_sftp_event(p, sftp_ev::EditUploaded{77, std::nullopt});
    EXPECT_EQ(refreshes(p), 2);

    apply_sftp_event(p, sftp_ev::EditFailed{5, "Download failed: gone"});
    EXPECT_EQ(std::get<edit_status::Stopped>(p.edits[1].status).reason, "Download failed: gone");
}

// EditOpened starts the editor on the copy; the editor programs come from the environment.
class EditorStart : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedEnv path{"PATH", dir.path().c_str()};  // no VS Code here
};

TEST_F(EditorStart, AnOpenedEditStartsTheEditorAndAFailureStaysInThePanel) {
    struct Case {
        const char* what;
        const char* visual;
        bool use_notepad;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"text editor starts", "/bin/true --wait", true, std::nullopt},
        {"text editor missing", "/nonexistent/editor", true,
         "starting the text editor: /nonexistent/editor: No such file or directory"},
        {"no VS Code", "/bin/true", false, "VS Code was not found on this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv visual("VISUAL", c.visual);
        SftpPanel p = shown_panel();
        p.edits[0].status = edit_status::Downloading{};
        p.edits[0].use_notepad = c.use_notepad;
        apply_sftp_event(p, sftp_ev::EditOpened{4});
        // Open whether or not the editor could start: it can be started again from the row.
        EXPECT_TRUE(std::holds_alternative<edit_status::Open>(p.edits[0].status));
        EXPECT_EQ(p.error, c.error);
    }
}

TEST_F(EditorStart, TheEditorGetsTheCopyAsItsOneArgument) {
    // A stand-in program that writes down its arguments, one per line.
    const std::filesystem::path recorder = dir / "code";
    write_text(recorder,
               "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args.tmp\"\n"
               "/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    auto arguments = [&]() -> std::optional<std::string> {
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(dir / "code.args")) {
                std::string text = read_text(dir / "code.args");
                std::filesystem::remove(dir / "code.args");
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    };

    // VS Code is "code" on PATH.
    EXPECT_EQ(find_vscode(), recorder);
    ASSERT_TRUE(open_in_editor(false, "/tmp/e/my file.conf").has_value());
    EXPECT_EQ(arguments(), "/tmp/e/my file.conf\n");

    // $VISUAL is split at blanks, never handed to a shell.
    const std::string visual = recorder.string() + " --new-window";
    ScopedEnv env("VISUAL", visual.c_str());
    ASSERT_TRUE(open_in_editor(true, "/tmp/e/$(id).txt").has_value());
    EXPECT_EQ(arguments(), "--new-window\n/tmp/e/$(id).txt\n");
}

}  // namespace
}  // namespace tav::test
