// The Editing and Transfer lists under the file list, in headless frames: which rows they draw
// and in what order, their status lines, the Clear buttons, and the Stop and Open buttons of an
// edit driven with the pointer.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/files_lists.hpp"
#include "app/ui_probe.hpp"
#include "app_fixture.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "support/headless_imgui.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {
namespace {

const ImVec2 far_away{-1000.0f, -1000.0f};

Transfer transfer(std::uint64_t id, std::string name, TransferState state, std::uint64_t done = 0,
                  std::uint64_t total = 0, bool upload = false) {
    return Transfer{std::move(name), upload ? "/srv" : "", std::move(state), id, done, total,
                    upload};
}

EditEntry edit(std::uint64_t id, std::string name, EditStatus status, bool notepad = true) {
    return EditEntry{std::move(status), name, "/srv/" + name, "/tmp/copy/" + name, id, notepad};
}

// The lists in a side-panel-sized window of their own.
class FilesLists : public ::testing::Test {
  protected:
    FilesLists() {
        ctx_ = create_headless_context({900.0f, 900.0f});
        ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
            frame_rects_.insert_or_assign(std::string(key), ImRect(min, max));
        });
    }
    ~FilesLists() override {
        ui_probe::set_recorder({});
        ImGui::DestroyContext(ctx_);
        set_language(Language::English);
    }

    // One frame of `body` (by default the two lists of `panel`); keeps the text it drew
    // (ImGui's log, blank lines dropped) and where the named widgets were.
    void frame(ImVec2 mouse = far_away, bool down = false, const std::function<void()>& body = {}) {
        if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        frame_rects_.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({10.0f, 10.0f});
        ImGui::SetNextWindowSize({360.0f, 700.0f});
        ImGui::Begin("side", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        if (body) {
            body();
        } else {
            edit_list(panel);
            transfer_list(panel);
        }
        text = logged_lines(GImGui->LogBuffer.c_str());
        ImGui::LogFinish();
        window_ = ImGui::GetCurrentWindow();
        ImGui::End();
        ImGui::Render();
        rects = std::move(frame_rects_);
    }
    // Two frames, so that every font size asked for is baked.
    void show() {
        frame();
        frame();
    }
    // Press and release on a widget of the last frame, then a frame with the pointer away.
    void click(const std::string& key) {
        ASSERT_TRUE(rects.contains(key)) << "not drawn: " << key;
        const ImVec2 at = rects.at(key).GetCenter();
        frame(at, true);
        frame(at, false);
        frame();
    }
    bool drawn(const std::string& key) const { return rects.contains(key); }
    // The drawn keys with this prefix, top to bottom.
    std::vector<std::string> from_top(const std::string& prefix) const {
        std::vector<std::pair<float, std::string>> found;
        for (const auto& [k, r] : rects) {
            if (k.starts_with(prefix)) found.emplace_back(r.Min.y, k);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    // How far the filled part of a progress bar reaches, as a fraction of the bar.
    float bar_fill(const std::string& key) const {
        const ImRect bar = rects.at(key);
        const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram) & ~IM_COL32_A_MASK;
        float right = bar.Min.x;
        for (const ImDrawVert& v : window_->DrawList->VtxBuffer) {
            if ((v.col & ~IM_COL32_A_MASK) == fill && (v.col >> IM_COL32_A_SHIFT) > 0 &&
                v.pos.x >= bar.Min.x - 0.5f && v.pos.x <= bar.Max.x + 0.5f &&
                v.pos.y >= bar.Min.y - 0.5f && v.pos.y <= bar.Max.y + 0.5f) {
                right = std::max(right, v.pos.x);
            }
        }
        return (right - bar.Min.x) / bar.GetWidth();
    }

    const ImGuiWindow* window() const { return window_; }

    SftpPanel panel;
    std::string text;
    std::map<std::string, ImRect> rects;

  private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiWindow* window_ = nullptr;
    std::map<std::string, ImRect> frame_rects_;
};

// ---------------------------------------------------------------------------------------------
// Transfers

TEST_F(FilesLists, TheFiveNewestTransfersShowNewestFirstAndClearRemovesEveryEndedOne) {
    panel.transfers = {
        transfer(1, "old.tar", transfer_state::Done{}, 2048, 2048),  // not drawn
        transfer(2, "run-a.bin", transfer_state::Running{}, 0, 4096, true),
        transfer(3, "b.txt", transfer_state::Failed{"No such file"}),
        transfer(4, "c.log", transfer_state::Done{}, 1536, 1536, true),
        transfer(5, "run-b.bin", transfer_state::Running{}, 1024, 2048),
        transfer(6, "d.txt", transfer_state::Done{}, 10, 10),
    };
    show();
    EXPECT_EQ(from_top("transfers/row/"),
              (std::vector<std::string>{"transfers/row/6", "transfers/row/5", "transfers/row/4",
                                        "transfers/row/3", "transfers/row/2"}));
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Transfer [ Clear ]\n"
              "✔ Download d.txt (10 B)\n"
              "Download run-b.bin — 1.0 KB / 2.0 KB\n"
              "✔ Upload c.log (1.5 KB)\n"
              "Download b.txt failed: No such file\n"
              "Upload run-a.bin — 0 B / 4.0 KB");
    click("transfers/clear");
    ASSERT_EQ(panel.transfers.size(), 2u);
    EXPECT_EQ(panel.transfers[0].id, 2u);
    EXPECT_EQ(panel.transfers[1].id, 5u);
    // Only running rows left: no Clear any more.
    EXPECT_FALSE(drawn("transfers/clear"));
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Transfer\n"
              "Download run-b.bin — 1.0 KB / 2.0 KB\n"
              "Upload run-a.bin — 0 B / 4.0 KB");
}

TEST_F(FilesLists, TheBarIsFilledByTheShareDoneNeverPastFullAndEmptyWithoutATotal) {
    struct Case {
        std::uint64_t done, total;
        float fill;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0.0f, "Upload a.bin — 0 B / 0 B"},
        {700, 0, 0.0f, "Upload a.bin — 700 B / 0 B"},
        {512, 2048, 0.25f, "Upload a.bin — 512 B / 2.0 KB"},
        {4096, 4096, 1.0f, "Upload a.bin — 4.0 KB / 4.0 KB"},
        {9000, 4096, 1.0f, "Upload a.bin — 8.8 KB / 4.0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        panel.transfers = {transfer(9, "a.bin", transfer_state::Running{}, c.done, c.total, true)};
        show();
        EXPECT_EQ(text, std::string("--------------------------------\nTransfer\n") + c.text);
        EXPECT_NEAR(bar_fill("transfers/row/9"), c.fill, 0.02f);
        EXPECT_NEAR(rects.at("transfers/row/9").GetHeight(), 14.0f, 0.5f);
    }
}

TEST_F(FilesLists, IndonesianTextsKeepTheHeadingTransfer) {
    set_language(Language::Indonesian);
    panel.transfers = {transfer(1, "a.txt", transfer_state::Failed{"Izin ditolak"}),
                       transfer(2, "b.txt", transfer_state::Done{}, 3, 3, true)};
    panel.edits = {edit(3, "x.conf", edit_status::Uploaded{"09:15:02"})};
    show();
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Disunting\n"
              "x.conf [ Berhenti ] [ Buka ]\n"
              "Tersimpan di server pukul 09:15:02\n"
              "--------------------------------\n"
              "Transfer [ Bersihkan ]\n"
              "✔ Unggah b.txt (3 B)\n"
              "Unduh a.txt gagal: Izin ditolak");
}

TEST_F(FilesLists, TheListsFitTheRoomTheFileListLeavesThem) {
    // The file list above keeps 30 + 40 per edit row (at most 4) and 30 + 26 per transfer row
    // (at most 5).
    for (std::size_t n : {1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(n);
        panel.edits.clear();
        panel.transfers.clear();
        for (std::size_t i = 0; i < n; ++i) {
            panel.edits.push_back(edit(i + 1, "e.txt",
                                       i % 2 ? EditStatus{edit_status::Stopped{"stopped"}}
                                             : EditStatus{edit_status::Uploaded{"10:00:00"}}));
            panel.transfers.push_back(transfer(100 + i, "t.bin",
                                               i % 2 ? TransferState{transfer_state::Running{}}
                                                     : TransferState{transfer_state::Done{}},
                                               1, 2));
        }
        float edits_height = 0.0f, transfers_height = 0.0f;
        auto body = [&] {
            const float top = ImGui::GetCursorPosY();
            edit_list(panel);
            const float middle = ImGui::GetCursorPosY();
            transfer_list(panel);
            edits_height = middle - top;
            transfers_height = ImGui::GetCursorPosY() - middle;
        };
        frame(far_away, false, body);
        frame(far_away, false, body);
        EXPECT_LE(edits_height, 30.0f + 40.0f * float(std::min<std::size_t>(n, 4)));
        EXPECT_LE(transfers_height, 30.0f + 26.0f * float(std::min<std::size_t>(n, 5)));
    }
}

TEST_F(FilesLists, EmptyListsDrawNothing) {
    show();
    EXPECT_EQ(text, "");
    EXPECT_TRUE(rects.empty());
}

// ---------------------------------------------------------------------------------------------
// Edits

TEST_F(FilesLists, TheFourNewestEditsShowTheirStatusAndTheButtonsThatApply) {
    panel.edits = {
        edit(1, "oldest.txt", edit_status::Open{}),  // not drawn
        edit(2, "down.txt", edit_status::Downloading{}),
        edit(3, "open.txt", edit_status::Open{}, false),
        edit(4, "saved.txt", edit_status::Uploaded{"14:02:09"}),
        edit(5, "failed.txt", edit_status::UploadFailed{"Permission denied"}),
    };
    show();
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Editing\n"
              "failed.txt [ Stop ] [ Open ]\n"
              "Not uploaded: Permission denied\n"
              "saved.txt [ Stop ] [ Open ]\n"
              "Saved to the server at 14:02:09\n"
              "open.txt [ Stop ] [ Open ]\n"
              "Open in VS Code — saving uploads it\n"
              "down.txt [ Stop ]\n"
              "Downloading…");
    EXPECT_EQ(from_top("edits/name/"), (std::vector<std::string>{"edits/name/5", "edits/name/4",
                                                                 "edits/name/3", "edits/name/2"}));
    // Stop at the right edge, Open left of it, both on the name's row.
    const ImRect stop = rects.at("edits/stop/4"), open = rects.at("edits/open/4"),
                 name = rects.at("edits/name/4");
    EXPECT_NEAR(stop.Max.x, 10.0f + 360.0f - ImGui::GetStyle().WindowPadding.x, 1.0f);
    EXPECT_LT(open.Max.x, stop.Min.x);
    EXPECT_GT(open.Min.x, name.Max.x);
    EXPECT_LT(std::abs(open.GetCenter().y - stop.GetCenter().y), 1.0f);
    EXPECT_FALSE(drawn("edits/clear"));  // nothing has stopped

    // The name's tooltip: the remote path and the editor (measured: the tooltip window ends
    // ImGui's log).
    for (const auto& [key, tip] : {std::pair{"edits/name/3", "/srv/open.txt\nVS Code"},
                                   std::pair{"edits/name/4", "/srv/saved.txt\nthe text editor"}}) {
        SCOPED_TRACE(key);
        const ImVec2 at = rects.at(key).GetCenter();
        frame(at);
        frame(at);
        const ImGuiWindow* tooltip = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tooltip = w;
        }
        ASSERT_NE(tooltip, nullptr);
        const ImVec2 size = ImGui::CalcTextSize(tip);
        EXPECT_NEAR(tooltip->ContentSize.x, size.x, 1.0f);
        EXPECT_NEAR(tooltip->ContentSize.y, size.y, 1.0f);
    }
    frame();

    // The editor's name in the status line of an open edit in the text editor.
    panel.edits = {edit(7, "a.txt", edit_status::Open{}, true),
                   edit(8, "gone.txt",
                        edit_status::Stopped{"connection closed — saves are no "
                                             "longer uploaded"})};
    show();
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Editing [ Clear ]\n"
              "gone.txt\n"
              "connection closed — saves are no longer uploaded\n"
              "a.txt [ Stop ] [ Open ]\n"
              "Open in the text editor — saving uploads it");
    click("edits/clear");
    ASSERT_EQ(panel.edits.size(), 1u);
    EXPECT_EQ(panel.edits[0].id, 7u);
    EXPECT_FALSE(drawn("edits/clear"));
}

TEST_F(FilesLists, ALongNameEndsWhereTheButtonsBegin) {
    panel.edits = {edit(1, std::string(200, 'n') + ".txt", edit_status::Open{})};
    show();
    const ImRect open = rects.at("edits/open/1");
    float right = 0.0f;
    for (const ImDrawVert& v : window()->DrawList->VtxBuffer) {
        if ((v.col & ~IM_COL32_A_MASK) == (palette::ink & ~IM_COL32_A_MASK)) {
            right = std::max(right, v.pos.x);
        }
    }
    EXPECT_GT(right, rects.at("edits/name/1").Min.x + 100.0f);  // the name is drawn
    EXPECT_LE(right, open.Min.x);
}

TEST_F(FilesLists, ALineCutByTheRowsWidthShowsWhollyInItsTooltip) {
    const std::string long_error =
        "writing to the server: the server's disk is full and nothing more can be written to it";
    const std::string long_name = std::string(80, 'n') + ".iso";
    struct Case {
        const char* what;
        std::vector<Transfer> transfers;
        std::vector<EditEntry> edits;
        std::string key;  // the row hovered: a transfer row, or the status line under an edit
        std::string tip;  // none expected when empty
    };
    const Case cases[] = {
        {"a long failure",
         {transfer(1, "huge.iso", transfer_state::Failed{long_error}, 0, 0, true)},
         {},
         "transfers/row/1",
         "Upload huge.iso failed: " + long_error},
        {"a short failure",
         {transfer(1, "a.txt", transfer_state::Failed{"No such file"})},
         {},
         "transfers/row/1",
         ""},
        {"a long name done",
         {transfer(2, long_name, transfer_state::Done{}, 5, 5)},
         {},
         "transfers/row/2",
         "✔ Download " + long_name + " (5 B)"},
        {"a long name running",
         {transfer(3, long_name, transfer_state::Running{}, 1, 2, true)},
         {},
         "transfers/row/3",
         "Upload " + long_name + " — 1 B / 2 B"},
        {"a short running",
         {transfer(3, "a.bin", transfer_state::Running{}, 1, 2)},
         {},
         "transfers/row/3",
         ""},
        {"an edit not uploaded",
         {},
         {edit(4, "a.conf", edit_status::UploadFailed{long_error})},
         "edits/name/4",
         "Not uploaded: " + long_error},
        {"an edit saved",
         {},
         {edit(4, "a.conf", edit_status::Uploaded{"10:00:00"})},
         "edits/name/4",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.transfers = c.transfers;
        panel.edits = c.edits;
        show();
        ImVec2 at = rects.at(c.key).GetCenter();
        // An edit's status line is the line under its name.
        if (c.key.starts_with("edits/")) at = ImVec2(at.x, rects.at(c.key).Max.y + 8.0f);
        frame(at);
        frame(at);
        const ImGuiWindow* tooltip = nullptr;
        for (ImGuiWindow* w : GImGui->Windows) {
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tooltip = w;
        }
        if (c.tip.empty()) {
            EXPECT_EQ(tooltip, nullptr);
        } else {
            ASSERT_NE(tooltip, nullptr);
            // The tooltip holds the whole line (measured: its size is the text's).
            EXPECT_NEAR(tooltip->ContentSize.x, ImGui::CalcTextSize(c.tip.c_str()).x, 1.0f);
        }
        frame();
    }
}

TEST_F(FilesLists, StopOnADownloadingRowStopsItAtOnceAndAsksTheWorkerToStop) {
    panel.edits = {edit(1, "a.txt", edit_status::Open{}),
                   edit(2, "b.txt", edit_status::Downloading{})};
    show();
    click("edits/stop/2");
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(std::get<sftp_req::StopEdit>(panel.requests[0]).id, 2u);
    EXPECT_EQ(std::get<edit_status::Stopped>(panel.edits[1].status).reason,
              "stopped — later saves are not uploaded");
    EXPECT_TRUE(std::holds_alternative<edit_status::Open>(panel.edits[0].status));
    EXPECT_FALSE(drawn("edits/stop/2"));
    EXPECT_FALSE(drawn("edits/open/2"));
    EXPECT_TRUE(drawn("edits/stop/1"));
    EXPECT_EQ(text,
              "--------------------------------\n"
              "Editing [ Clear ]\n"
              "b.txt\n"
              "stopped — later saves are not uploaded\n"
              "a.txt [ Stop ] [ Open ]\n"
              "Open in the text editor — saving uploads it");

    set_language(Language::Indonesian);
    click("edits/stop/1");
    EXPECT_EQ(std::get<edit_status::Stopped>(panel.edits[0].status).reason,
              "dihentikan — simpanan berikutnya tidak diunggah");
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_EQ(std::get<sftp_req::StopEdit>(panel.requests[1]).id, 1u);
}

TEST_F(FilesLists, OpenStartsTheEditorAgainAndAFailureOnlySetsTheErrorLine) {
    TempDir dir;
    ScopedEnv path("PATH", dir.path().c_str());
    ScopedEnv visual("VISUAL", "/nonexistent/editor");
    panel.edits = {edit(1, "a.txt", edit_status::Uploaded{"10:00:00"}),
                   edit(2, "b.txt", edit_status::UploadFailed{"disk full"}, false)};
    show();
    click("edits/open/1");
    EXPECT_EQ(panel.error,
              "starting the text editor: /nonexistent/editor: No such file or directory");
    EXPECT_EQ(std::get<edit_status::Uploaded>(panel.edits[0].status).time, "10:00:00");
    EXPECT_TRUE(panel.requests.empty());
    click("edits/open/2");
    EXPECT_EQ(panel.error, "VS Code was not found on this computer");
    EXPECT_EQ(std::get<edit_status::UploadFailed>(panel.edits[1].status).error, "disk full");
    EXPECT_EQ(panel.edits.size(), 2u);

    // An editor that starts gets the row's copy.
    const std::filesystem::path code = dir / "code";
    write_text(code, "#!/bin/sh\necho \"$1\" > \"$0.tmp\"; /bin/mv \"$0.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(code, std::filesystem::perms::owner_all);
    panel.error.reset();
    click("edits/open/2");
    EXPECT_FALSE(panel.error);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "code.args"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_text(dir / "code.args"), "/tmp/copy/b.txt\n");
}

TEST_F(FilesLists, OfTwoClicksInOneFrameTheRowDrawnLastWins) {
    const EditEntry first = edit(1, "a.txt", edit_status::Open{});
    const EditEntry second = edit(2, "b.txt", edit_status::Open{});
    EditClicks clicks;
    auto rows = [&] {
        ImGui::PushID("1");
        edit_row(first, clicks);
        ImGui::PopID();
        ImGui::PushID("2");
        edit_row(second, clicks);
        ImGui::PopID();
    };
    frame(far_away, false, rows);
    frame(far_away, false, rows);
    // The first row's clicks are recorded before the second row is drawn.
    for (const char* button : {"stop", "open"}) {
        SCOPED_TRACE(button);
        const ImVec2 at = rects.at(std::string("edits/") + button + "/2").GetCenter();
        frame(at, true, rows);
        clicks = EditClicks{1, 1};
        frame(at, false, [&] {
            rows();
            if (std::string(button) == "stop") {
                EXPECT_EQ(clicks.stop, 2u);
                EXPECT_EQ(clicks.open, 1u);
            } else {
                EXPECT_EQ(clicks.stop, 1u);
                EXPECT_EQ(clicks.open, 2u);
            }
        });
        clicks = EditClicks{};
        frame(far_away, false, rows);
    }
}

}  // namespace
}  // namespace tav::test
