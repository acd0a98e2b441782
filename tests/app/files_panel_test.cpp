// The Files panel in headless frames of the whole application, with the test holding the far
// end of each tab's link in place of the SFTP worker: what reaches the worker and when, the
// texts of each state, the toolbar, path box, rows, context menu, name dialog and delete
// confirmation driven with the pointer and keys, uploads of dropped files and the two file
// dialogs answered by a provider.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/files_panel.hpp"
#include "base/input.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "platform/dialogs.hpp"
#include "support/temp_dir.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

struct EnglishAfter {
    ~EnglishAfter() { set_language(Language::English); }
};

RemoteEntry file(std::string folder, std::string name, std::uint64_t size = 10) {
    RemoteEntry e;
    e.name = name;
    e.path = join_remote(folder, name);
    e.size = size;
    e.modified = 1700000000;
    return e;
}

RemoteEntry folder(std::string parent, std::string name) {
    RemoteEntry e = file(std::move(parent), std::move(name), 0);
    e.is_dir = true;
    return e;
}

class FilesPanel : public UiDriver {
  protected:
    FilesPanel() {
        start();
        step();
    }

    void send_sftp(std::uint64_t id, SftpEvent ev) {
        ASSERT_TRUE(peer(id).events.send(ssh_ev::Sftp{std::move(ev)}));
    }
    // What reached the tab's worker since the last call.
    std::vector<SftpRequest> sent(std::uint64_t id) {
        std::vector<SftpRequest> out;
        SftpRequest r;
        while (peer(id).sftp_requests.try_recv(r) == RecvStatus::Value) out.push_back(r);
        return out;
    }
    // An SSH tab whose panel is ready and shows `entries` of `path`, with the side panel on
    // Files and the first listing request taken.
    std::uint64_t ready_tab(const std::string& name, const std::string& path,
                            std::vector<RemoteEntry> entries) {
        const std::uint64_t id = open_tab(name).id;
        send_sftp(id, sftp_ev::Ready{path});
        send_sftp(id, sftp_ev::Listing{path, std::move(entries)});
        steps(2);
        (void)sent(id);
        return id;
    }
    SftpPanel& panel(std::uint64_t id) { return tab_by_id(id)->files; }

    // The text of the Files panel (not of the rows, which paint their own) drawn alone in a
    // window of the side panel's width, as the toolkit's text log records it. The log ends with
    // the window that started it, so it is read inside the window.
    std::string drawn_text() {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(300.0f, 600.0f));
        ImGui::Begin("files test");
        ImGui::LogToBuffer();
        files_panel(app(), gui);
        std::string out = GImGui->LogBuffer.c_str();
        ImGui::End();
        ImGui::Render();
        frame_input() = FrameInput{};
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// What reaches the worker, and when

TEST_F(FilesPanel, AReadyTabThatIsNotActiveKeepsItsListingUntilItsPanelIsDrawn) {
    const std::uint64_t first = open_tab("one").id;
    const std::uint64_t second = open_tab("two").id;
    send_sftp(first, sftp_ev::Ready{"/home/one"});
    steps(3);
    EXPECT_EQ(app().side_tab, SideTab::Sessions);
    EXPECT_TRUE(sent(first).empty());
    EXPECT_EQ(panel(first).requests.size(), 1u);

    // The other tab's panel being drawn sends nothing of this one.
    send_sftp(second, sftp_ev::Ready{"/root"});
    step();
    EXPECT_EQ(app().side_tab, SideTab::Files);
    ASSERT_EQ(sent(second).size(), 1u);
    EXPECT_TRUE(sent(first).empty());

    app().active_tab = 0;
    step();
    const auto got = sent(first);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::List>(got[0]).path, "/home/one");
    EXPECT_TRUE(panel(first).requests.empty());
}

TEST_F(FilesPanel, TheListingOfTheActiveTabLeavesInTheFrameItsReadyArrives) {
    const std::uint64_t id = open_tab("web").id;
    send_sftp(id, sftp_ev::Ready{"/home/ana"});
    step();
    EXPECT_EQ(app().side_tab, SideTab::Files);
    const auto got = sent(id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::List>(got[0]).path, "/home/ana");
}

TEST_F(FilesPanel, RequestsQueuedAfterTheConnectionEndedAreDropped) {
    const std::uint64_t id = ready_tab("web", "/srv", {});
    tab_by_id(id)->link.reset();
    panel(id).requests.push_back(sftp_req::List{"/srv"});
    step();
    EXPECT_TRUE(panel(id).requests.empty());
}

TEST_F(FilesPanel, RowsLeftRunningWhenTheConnectionEndsFailAndCanBeClearedThere) {
    EnglishAfter english;
    struct Case {
        const char* label;
        SshEvent end;
        std::string reason;
    };
    const Case cases[] = {
        {"exited", ssh_ev::Exited{std::nullopt}, "The SSH session has closed."},
        {"failed", ssh_ev::Failed{"Connection reset by peer"}, "Connection reset by peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::uint64_t id = ready_tab(c.label, "/srv", {file("/srv", "a.txt")});
        SftpPanel& p = panel(id);
        queue_upload(p, (dir / "up.txt").string());
        p.transfers.push_back(
            Transfer{"down.txt", "", transfer_state::Running{}, ++p.next_id, 5, 10, false});
        p.edits.push_back(EditEntry{edit_status::Open{}, "e.conf", "/srv/e.conf", dir / "e.conf",
                                    ++p.next_id, true});
        step();
        ASSERT_TRUE(peer(id).events.send(c.end));
        steps(2);

        ASSERT_TRUE(std::holds_alternative<sftp_status::Unavailable>(p.status));
        const std::string text = drawn_text();
        EXPECT_NE(text.find("Files are not available for this tab."), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("Upload up.txt failed: connection closed"), std::string::npos) << text;
        EXPECT_NE(text.find("Download down.txt failed: connection closed"), std::string::npos)
            << text;
        EXPECT_NE(text.find("connection closed — saves are no longer uploaded"), std::string::npos)
            << text;
        EXPECT_EQ(keys_from_top("transfers/row/").size(), 2u);

        click("transfers/clear");
        EXPECT_TRUE(p.transfers.empty());
        click("edits/clear");
        EXPECT_TRUE(p.edits.empty());
        step();
        EXPECT_FALSE(drawn("transfers/clear"));
        EXPECT_FALSE(drawn("edits/clear"));
    }
}

// ---------------------------------------------------------------------------------------------
// States and their texts

TEST_F(FilesPanel, EachStateShowsItsTexts) {
    EnglishAfter english;
    struct Case {
        Language language;
        SftpStatus status;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {Language::English, sftp_status::Opening{}, {"Opening SFTP…"}},
        {Language::Indonesian, sftp_status::Opening{}, {"Membuka SFTP…"}},
        {Language::English,
         sftp_status::Unavailable{"subsystem request failed"},
         {"Files are not available for this tab.", "subsystem request failed"}},
        {Language::Indonesian,
         sftp_status::Unavailable{"gagal"},
         {"Berkas tidak tersedia untuk tab ini.", "gagal"}},
    };
    const std::uint64_t id = open_tab("db").id;
    app().side_tab = SideTab::Files;
    for (const Case& c : cases) {
        set_language(c.language);
        panel(id).status = c.status;
        const std::string text = drawn_text();
        EXPECT_NE(text.find("db"), std::string::npos) << text;
        for (const auto& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << text;
    }
}

TEST_F(FilesPanel, TheMessageLineListingTextsAndSkippedNames) {
    EnglishAfter english;
    const std::uint64_t id = ready_tab("web", "/srv", {});
    SftpPanel& p = panel(id);
    std::string text = drawn_text();
    EXPECT_NE(text.find("Empty folder."), std::string::npos) << text;

    // The error hides the notice; a listing clears the error and the notice shows again.
    p.notice = "Folder made.";
    p.error = "/nope: No such file";
    text = drawn_text();
    EXPECT_NE(text.find("/nope: No such file"), std::string::npos);
    EXPECT_EQ(text.find("Folder made."), std::string::npos);
    send_sftp(id, sftp_ev::Listing{"/srv", {file("/srv", "a.txt")}, 3});
    step();
    text = drawn_text();
    EXPECT_NE(text.find("Folder made."), std::string::npos);
    EXPECT_EQ(text.find("Empty folder."), std::string::npos);
    EXPECT_NE(text.find("3 entries with unusable names were skipped"), std::string::npos) << text;
    set_language(Language::Indonesian);
    text = drawn_text();
    EXPECT_NE(text.find("3 entri dengan nama yang tidak dapat dipakai dilewati"),
              std::string::npos);
    // The next listing without such names says nothing of them.
    send_sftp(id, sftp_ev::Listing{"/srv", {file("/srv", "a.txt")}});
    step();
    EXPECT_EQ(drawn_text().find("dilewati"), std::string::npos);
}

TEST_F(FilesPanel, TheFileListLeavesRoomForTheListsBelowIt) {
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    auto list_height = [&] {
        steps(2);
        return rect("files:list")->GetHeight();
    };
    const float alone = list_height();
    auto add_transfers = [&](int n) {
        for (int i = 0; i < n; ++i) {
            panel(id).transfers.push_back(
                Transfer{"t", "/srv", transfer_state::Running{}, ++panel(id).next_id, 0, 0, true});
        }
    };
    auto add_edits = [&](int n) {
        for (int i = 0; i < n; ++i) {
            panel(id).edits.push_back(EditEntry{edit_status::Downloading{}, "e", "/srv/e",
                                                dir / "e", ++panel(id).next_id, true});
        }
    };
    add_transfers(3);
    EXPECT_FLOAT_EQ(alone - list_height(), 30.0f + 26.0f * 3);
    add_transfers(4);  // seven: five are drawn
    EXPECT_FLOAT_EQ(alone - list_height(), 30.0f + 26.0f * 5);
    add_edits(2);
    EXPECT_FLOAT_EQ(alone - list_height(), 30.0f + 26.0f * 5 + 30.0f + 40.0f * 2);
    add_edits(5);  // seven: four are drawn
    EXPECT_FLOAT_EQ(alone - list_height(), 30.0f + 26.0f * 5 + 30.0f + 40.0f * 4);
    // The lists are drawn under it, Editing first, and fit in the window.
    const auto rows = keys_from_top("transfers/row/");
    ASSERT_EQ(rows.size(), 5u);
    const auto edit_rows = keys_from_top("edits/name/");
    ASSERT_EQ(edit_rows.size(), 4u);
    EXPECT_GE(rect(edit_rows.front())->Min.y, rect("files:list")->Max.y);
    EXPECT_GT(rect(rows.front())->Min.y, rect(edit_rows.back())->Max.y);
    EXPECT_LE(rect(rows.back())->Max.y, ImGui::GetIO().DisplaySize.y);
}

// ---------------------------------------------------------------------------------------------
// Navigation

TEST_F(FilesPanel, ToolbarRowsAndPathBoxAskForTheRightFolders) {
    const std::uint64_t id =
        ready_tab("web", "/home/ana", {folder("/home/ana", "logs"), file("/home/ana", "a.txt")});
    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<std::string> listed;
    };
    const Case cases[] = {
        {"up", [&] { click("files:up"); }, "/home"},
        {"reload", [&] { click("files:reload"); }, "/home/ana"},
        {"folder double-click", [&] { double_click("files:row//home/ana/logs"); },
         "/home/ana/logs"},
        {"parent double-click", [&] { double_click("files:row_parent"); }, "/home"},
        {"typed path",
         [&] {
             panel(id).path_input.clear();
             step();
             enter_text("files:path", "  /var/log  ");
         },
         "/var/log"},
        {"only blanks",
         [&] {
             panel(id).path_input.clear();
             step();
             enter_text("files:path", "   ");
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel(id).path_input = panel(id).path;
        panel(id).loading = false;
        panel(id).notice = "old notice";
        pause();
        c.act();
        step();
        const auto got = sent(id);
        if (!c.listed) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::get<sftp_req::List>(got[0]).path, *c.listed);
        EXPECT_TRUE(panel(id).loading);
        EXPECT_FALSE(panel(id).notice);
    }
}

TEST_F(FilesPanel, AFailedListingPutsTheBoxBackToTheFolderShown) {
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    panel(id).path_input.clear();
    step();
    enter_text("files:path", "/nope");
    step();
    ASSERT_EQ(sent(id).size(), 1u);
    EXPECT_EQ(panel(id).path_input, "/nope");
    send_sftp(id, sftp_ev::ListFailed{"/nope", "No such file"});
    step();
    const std::string text = drawn_text();
    EXPECT_EQ(panel(id).path_input, "/srv");
    EXPECT_EQ(panel(id).entries.size(), 1u);
    EXPECT_NE(text.find("/nope: No such file"), std::string::npos);
}

TEST_F(FilesPanel, AFolderOfManyEntriesLaysOutOnlyTheRowsInView) {
    std::vector<RemoteEntry> many;
    for (int i = 0; i < 20000; ++i) many.push_back(file("/big", "f" + std::to_string(i)));
    const std::uint64_t id = ready_tab("web", "/big", std::move(many));
    step();
    const auto rows = keys_from_top("files:row/");
    EXPECT_GT(rows.size(), 5u);
    EXPECT_LT(rows.size(), 60u);
    EXPECT_TRUE(drawn("files:row_parent"));
    EXPECT_TRUE(drawn("files:row//big/f0"));
    // Scrolled to the end, the last entries are the ones drawn and still answer the pointer.
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find("files_list") != std::string_view::npos) list = w;
    }
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, list->ScrollMax.y);
    steps(2);
    ASSERT_TRUE(drawn("files:row//big/f19999"));
    EXPECT_FALSE(drawn("files:row//big/f0"));
    click("files:row//big/f19999");
    EXPECT_EQ(panel(id).selected, "/big/f19999");
}

TEST_F(FilesPanel, AtTheRootThereIsNoParentRowAndUpListsTheRootAgain) {
    const std::uint64_t id = ready_tab("web", "/", {folder("/", "etc")});
    EXPECT_FALSE(drawn("files:row_parent"));
    EXPECT_TRUE(drawn("files:row//etc"));
    click("files:up");
    const auto got = sent(id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::List>(got[0]).path, "/");
}

TEST_F(FilesPanel, AClickSelectsARowButNeverTheParentRow) {
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    click("files:row_parent");
    EXPECT_FALSE(panel(id).selected);
    pause();
    click("files:row//srv/a.txt");
    EXPECT_EQ(panel(id).selected, "/srv/a.txt");
    // A new listing clears the selection.
    send_sftp(id, sftp_ev::Listing{"/srv", {file("/srv", "a.txt")}});
    step();
    EXPECT_FALSE(panel(id).selected);
}

// ---------------------------------------------------------------------------------------------
// Downloads and uploads through the dialogs

TEST_F(FilesPanel, DownloadIsOfferedOnlyForASelectedFile) {
    const std::uint64_t id =
        ready_tab("web", "/srv", {folder("/srv", "logs"), file("/srv", "a.txt", 2048)});
    std::vector<DialogRequest> asked;
    std::vector<fs::path> answer;
    ScopedDialogProvider dialogs([&](const DialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    ScopedEnv home("HOME", dir.path().c_str());

    // Nothing selected, then a folder selected: the button does nothing.
    click("files:download");
    panel(id).selected = "/srv/logs";
    step();
    click("files:download");
    EXPECT_TRUE(asked.empty());

    // A file: the dialog proposes its name and starts at home (no Downloads folder there).
    panel(id).selected = "/srv/a.txt";
    step();
    click("files:download");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(asked[0].title, "Save from the server");
    EXPECT_EQ(asked[0].proposed_name, "a.txt");
    EXPECT_EQ(asked[0].start_folder, dir.path());
    // Cancelled: nothing at all, not even the folder remembered.
    EXPECT_TRUE(panel(id).transfers.empty());
    EXPECT_FALSE(panel(id).last_local_folder);
    EXPECT_TRUE(sent(id).empty());

    // With ~/Downloads the dialog starts there; the chosen file becomes a download row.
    fs::create_directories(dir / "Downloads");
    answer = {dir / "Downloads" / "copy.txt"};
    click("files:download");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].start_folder, dir / "Downloads");
    ASSERT_EQ(panel(id).transfers.size(), 1u);
    const Transfer& t = panel(id).transfers[0];
    EXPECT_FALSE(t.is_upload);
    EXPECT_EQ(t.name, "a.txt");
    EXPECT_EQ(t.total, 2048u);
    EXPECT_TRUE(t.remote_folder.empty());
    EXPECT_EQ(panel(id).last_local_folder, dir / "Downloads");
    const auto got = sent(id);
    ASSERT_EQ(got.size(), 1u);
    const auto& d = std::get<sftp_req::Download>(got[0]);
    EXPECT_EQ(d.id, t.id);
    EXPECT_EQ(d.remote, "/srv/a.txt");
    EXPECT_EQ(d.local, (dir / "Downloads" / "copy.txt").string());

    // The next dialog starts in the folder used last.
    answer.clear();
    click("files:download");
    EXPECT_EQ(asked.back().start_folder, dir / "Downloads");
}

TEST_F(FilesPanel, UploadsOfChosenAndDroppedFilesTakeConsecutiveIdsInOrder) {
    const std::uint64_t id = ready_tab("web", "/srv", {});
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    write_text(dir / "a" / "one.txt", "1");
    write_text(dir / "b" / "two.txt", "22");
    write_text(dir / "b" / "three.txt", "333");
    std::vector<DialogRequest> asked;
    ScopedDialogProvider dialogs([&](const DialogRequest& r) {
        asked.push_back(r);
        return std::vector<fs::path>{dir / "a" / "one.txt", dir / "b" / "two.txt"};
    });

    click("files:upload");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::OpenFiles);
    EXPECT_EQ(asked[0].title, "Upload to the server");
    EXPECT_FALSE(asked[0].start_folder);
    EXPECT_EQ(panel(id).last_local_folder, dir / "b");

    // Three dropped files, one of which is gone already.
    frame_input().dropped_paths = {(dir / "b" / "three.txt").string(),
                                   (dir / "a" / "one.txt").string(),
                                   (dir / "missing.txt").string()};
    step();
    const auto& rows = panel(id).transfers;
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"one.txt", 1}, {"two.txt", 2}, {"three.txt", 3}, {"one.txt", 1}, {"missing.txt", 0}};
    const auto got = sent(id);
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].id, i + 1);
        EXPECT_EQ(rows[i].name, expected[i].first);
        EXPECT_EQ(rows[i].total, expected[i].second);
        EXPECT_TRUE(rows[i].is_upload);
        EXPECT_EQ(rows[i].remote_folder, "/srv");
        const auto& u = std::get<sftp_req::Upload>(got[i]);
        EXPECT_EQ(u.id, i + 1);
        EXPECT_EQ(u.remote_dir, "/srv");
    }
    EXPECT_EQ(panel(id).last_local_folder, dir.path());

    // The next upload dialog starts in the folder used last.
    click("files:upload");
    EXPECT_EQ(asked.back().start_folder, dir.path());
}

TEST_F(FilesPanel, FilesDroppedWhileThePanelIsNotReadyAreDiscarded) {
    const std::uint64_t id = open_tab("web").id;
    app().side_tab = SideTab::Files;
    write_text(dir / "x.txt", "x");
    frame_input().dropped_paths = {(dir / "x.txt").string()};
    step();
    EXPECT_TRUE(app().dropped_files.empty());
    send_sftp(id, sftp_ev::Ready{"/srv"});
    steps(2);
    EXPECT_TRUE(panel(id).transfers.empty());
    for (const auto& r : sent(id)) EXPECT_TRUE(std::holds_alternative<sftp_req::List>(r));
}

// ---------------------------------------------------------------------------------------------
// The name dialog, the context menu and the delete confirmation

TEST_F(FilesPanel, TheNameDialogQueuesWhatItsNameAsks) {
    struct Case {
        const char* what;
        std::string folder;
        std::optional<RemoteEntry> renamed;  // none: a new folder
        std::string typed;
        std::optional<SftpRequest> expected;
    };
    const Case cases[] = {
        {"folder in the root", "/", {}, "logs", sftp_req::MakeDir{"/logs"}},
        {"folder in a folder", "/home/ana", {}, "  logs ", sftp_req::MakeDir{"/home/ana/logs"}},
        {"rename", "/srv", file("/srv", "a.txt"), "b.txt",
         sftp_req::Rename{"/srv/a.txt", "/srv/b.txt"}},
        {"rename in the root", "/", file("/", "x"), "y", sftp_req::Rename{"/x", "/y"}},
        {"empty name", "/srv", {}, "   ", std::nullopt},
        {"name with a slash", "/srv", file("/srv", "a.txt"), "c/d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t id = ready_tab(c.what, c.folder, {});
        if (c.renamed) {
            panel(id).dialog = name_kind::Rename{*c.renamed, ""};
        } else {
            click("files:new_folder");
            ASSERT_TRUE(panel(id).dialog);
        }
        steps(2);  // the field takes the keyboard
        type(c.typed);
        key(GLFW_KEY_ENTER);
        step();
        EXPECT_FALSE(panel(id).dialog);
        const auto got = sent(id);
        if (!c.expected) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        if (const auto* m = std::get_if<sftp_req::MakeDir>(&*c.expected)) {
            EXPECT_EQ(std::get<sftp_req::MakeDir>(got[0]).path, m->path);
        } else {
            const auto& want = std::get<sftp_req::Rename>(*c.expected);
            EXPECT_EQ(std::get<sftp_req::Rename>(got[0]).from, want.from);
            EXPECT_EQ(std::get<sftp_req::Rename>(got[0]).to, want.to);
        }
    }
}

TEST_F(FilesPanel, ANameTheFieldCouldNotHoldIsRefusedInsteadOfChanged) {
    EnglishAfter english;
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    panel(id).dialog = name_kind::Rename{file("/srv", "a.txt"), "a.txt"};
    steps(2);
    // The field's 16-bit characters turn the emoji into U+FFFD.
    type("\U0001F600");
    key(GLFW_KEY_ENTER);
    step();
    EXPECT_TRUE(sent(id).empty());
    ASSERT_TRUE(panel(id).error);
    EXPECT_NE(panel(id).error->find("U+FFFF"), std::string::npos);
    EXPECT_TRUE(panel(id).dialog);  // open, to put the name right

    // A name that held U+FFFD before may keep it.
    EXPECT_FALSE(lossy_name_error("a\xEF\xBF\xBD", "b\xEF\xBF\xBD"));
    EXPECT_TRUE(lossy_name_error("a\xEF\xBF\xBD", "b\xEF\xBF\xBD\xEF\xBF\xBD"));
    EXPECT_FALSE(lossy_name_error("", "plain"));
}

TEST_F(FilesPanel, WithBothOpenEachCancelClosesOnlyItsOwn) {
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    for (const char* cancel : {"files:delete_cancel", "files:name_cancel"}) {
        SCOPED_TRACE(cancel);
        panel(id).dialog = name_kind::NewFolder{"x"};
        panel(id).pending_delete = file("/srv", "a.txt");
        steps(2);
        pause();
        click(cancel);
        step();
        const bool name_cancelled = std::string_view(cancel) == "files:name_cancel";
        EXPECT_EQ(panel(id).dialog.has_value(), !name_cancelled);
        EXPECT_EQ(panel(id).pending_delete.has_value(), name_cancelled);
    }
    EXPECT_TRUE(sent(id).empty());
}

TEST_F(FilesPanel, EscapeAndCancelCloseTheDialogWithoutARequest) {
    const std::uint64_t id = ready_tab("web", "/srv", {});
    click("files:new_folder");
    steps(2);
    type("x");
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(panel(id).dialog);
    click("files:new_folder");
    steps(2);
    type("x");
    click("files:name_cancel");
    EXPECT_FALSE(panel(id).dialog);
    step();
    EXPECT_TRUE(sent(id).empty());
}

TEST_F(FilesPanel, TheContextMenuRenamesAndDeletesAfterConfirmation) {
    EnglishAfter english;
    const std::uint64_t id =
        ready_tab("web", "/srv", {folder("/srv", "old"), file("/srv", "a.txt")});
    right_click("files:row//srv/old");
    step();
    ASSERT_TRUE(drawn("files:menu_open"));
    EXPECT_FALSE(drawn("files:menu_download"));  // folders are not downloaded
    click("files:menu_rename");
    step();
    ASSERT_TRUE(panel(id).dialog);
    const auto& r = std::get<name_kind::Rename>(*panel(id).dialog);
    EXPECT_EQ(r.text, "old");
    EXPECT_EQ(r.entry.path, "/srv/old");
    click("files:name_cancel");

    pause();
    right_click("files:row//srv/a.txt");
    step();
    ASSERT_TRUE(drawn("files:menu_download"));
    click("files:menu_delete");
    step();
    ASSERT_TRUE(panel(id).pending_delete);
    const std::string text = drawn_text();
    EXPECT_NE(text.find("Delete file \"a.txt\"? This cannot be undone."), std::string::npos)
        << text;
    EXPECT_TRUE(sent(id).empty());
    click("files:delete_yes");
    EXPECT_FALSE(panel(id).pending_delete);
    const auto got = sent(id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::Delete>(got[0]).path, "/srv/a.txt");
    EXPECT_FALSE(std::get<sftp_req::Delete>(got[0]).is_dir);

    // A folder is deleted as one; Cancel deletes nothing.
    panel(id).pending_delete = folder("/srv", "old");
    step();
    click("files:delete_cancel");
    EXPECT_FALSE(panel(id).pending_delete);
    panel(id).pending_delete = folder("/srv", "old");
    set_language(Language::Indonesian);
    EXPECT_NE(drawn_text().find("Hapus folder \"old\"? Tidak bisa dibatalkan."), std::string::npos);
    step();
    click("files:delete_yes");
    const auto got2 = sent(id);
    ASSERT_EQ(got2.size(), 1u);
    EXPECT_TRUE(std::get<sftp_req::Delete>(got2[0]).is_dir);
}

TEST_F(FilesPanel, AClickOutsideTheMenuClosesItWhileTheTerminalHasTheKeyboard) {
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    tab_by_id(id)->status = TabStatus::connected();
    steps(2);
    right_click("files:row//srv/a.txt");
    step();
    ASSERT_TRUE(drawn("files:menu_rename"));
    click(ImVec2(900.0f, 500.0f));  // on the terminal
    step();
    EXPECT_FALSE(drawn("files:menu_rename"));
    EXPECT_FALSE(panel(id).dialog);
}

TEST_F(FilesPanel, VsCodeIsOfferedOnlyWhenInstalled) {
    ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    const std::uint64_t id = ready_tab("web", "/srv", {file("/srv", "a.txt")});
    right_click("files:row//srv/a.txt");
    step();
    ASSERT_TRUE(drawn("files:menu_edit_vscode"));
    click("files:menu_edit_vscode");
    EXPECT_TRUE(panel(id).edits.empty());  // disabled: the click does nothing
}

// ---------------------------------------------------------------------------------------------
// Texts of the rows

TEST(FilesPanelTexts, TooltipsSayKindSizeAndDate) {
    EnglishAfter english;
    struct ZoneBack {
        ~ZoneBack() { tzset(); }
    } zone_back;
    ScopedEnv tz("TZ", "UTC");
    tzset();
    RemoteEntry f = file("/srv", "a.txt", 1536);
    RemoteEntry l = f;
    l.is_link = true;
    l.modified.reset();
    RemoteEntry d = folder("/srv", "logs");
    RemoteEntry dl = d;
    dl.is_link = true;
    EXPECT_EQ(entry_tooltip(f), "file · 1.5 KB\nmodified 2023-11-14 22:13");
    EXPECT_EQ(entry_tooltip(l), "file (link) · 1.5 KB\nmodified —");
    EXPECT_EQ(entry_tooltip(d), "folder\nmodified 2023-11-14 22:13");
    EXPECT_EQ(entry_tooltip(dl), "folder (link)\nmodified 2023-11-14 22:13");
    set_language(Language::Indonesian);
    EXPECT_EQ(entry_tooltip(f), "berkas · 1.5 KB\ndiubah 2023-11-14 22:13");
    EXPECT_EQ(entry_tooltip(dl), "folder (tautan)\ndiubah 2023-11-14 22:13");
    EXPECT_EQ(entry_tooltip(l), "berkas (tautan) · 1.5 KB\ndiubah —");
    // Times the calendar cannot hold.
    EXPECT_EQ(modified_text(std::numeric_limits<std::int64_t>::max()), "—");
    EXPECT_EQ(modified_text(0), "1970-01-01 00:00");
}

TEST(FilesPanelTexts, FoldersAndNamesJoinWithOneSlash) {
    EXPECT_EQ(join_remote("/", "a"), "/a");
    EXPECT_EQ(join_remote("/srv", "a"), "/srv/a");
    EXPECT_EQ(join_remote("/srv/", "a"), "/srv/a");
    EXPECT_EQ(join_remote("rel", "a"), "rel/a");
}

}  // namespace
}  // namespace tav::test
