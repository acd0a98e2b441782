// The folder comparison on temporary trees, and its window in headless frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "base/text.hpp"
#include "gui/ui_probe.hpp"
#include "platform/dialogs.hpp"
#include "support/eventually.hpp"
#include "support/headless_imgui.hpp"
#include "support/temp_dir.hpp"
#include "tool_frames.hpp"
#include "tools/folder_compare.hpp"
#include "tools/folder_compare_window.hpp"
#include "tools/tool_window.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Trees : public ::testing::Test {
  protected:
    Trees() {
        fs::create_directories(left());
        fs::create_directories(right());
    }
    fs::path left() const { return dir / "left"; }
    fs::path right() const { return dir / "right"; }
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        write_text(p, bytes);
    }
    std::vector<DiffRow> rows() {
        auto r = compare_folders(left().string(), right().string());
        if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
        return std::get_if<std::vector<DiffRow>>(&r) ? std::get<std::vector<DiffRow>>(r)
                                                     : std::vector<DiffRow>{};
    }
    TempDir dir;
};

using K = DiffKind;

TEST_F(Trees, EveryKindOfDifference) {
    put(left() / "same.txt", "abc");
    put(right() / "same.txt", "abc");
    put(left() / "last.bin", std::string(70000, 'x') + "a");  // past the first chunk
    put(right() / "last.bin", std::string(70000, 'x') + "b");
    put(left() / "size.txt", "ab");
    put(right() / "size.txt", "abc");
    put(left() / "empty", "");
    put(right() / "empty", "");
    put(left() / "only/a.txt", "1");
    put(left() / "only/deep/b.txt", "2");
    put(right() / "new/c.txt", "3");
    // a folder on the left, a file on the right: its content is one-sided
    put(left() / "x/inner.txt", "4");
    put(left() / "x/sub/more.txt", "5");
    put(right() / "x", "a file");
    put(left() / "Case.txt", "c");
    put(right() / "case.txt", "c");
    put(left() / "both/in.txt", "same");
    put(right() / "both/in.txt", "same");

    const std::vector<DiffRow> want = {
        {"Case.txt", K::OnlyLeft}, {"both/in.txt", K::Identical}, {"case.txt", K::OnlyRight},
        {"empty", K::Identical},   {"last.bin", K::Different},    {"new", K::OnlyRight},
        {"only", K::OnlyLeft},     {"same.txt", K::Identical},    {"size.txt", K::Different},
        {"x", K::Different},       {"x/inner.txt", K::OnlyLeft},  {"x/sub", K::OnlyLeft},
    };
    EXPECT_EQ(rows(), want);
}

TEST_F(Trees, LinksFifosAndSocketsAreNeitherListedNorFollowed) {
    put(left() / "real/file.txt", "a");
    put(right() / "real/file.txt", "a");
    put(dir / "outside/secret.txt", "s");
    fs::create_symlink(dir / "outside", left() / "dirlink");
    fs::create_symlink(left() / "real/file.txt", left() / "filelink");
    fs::create_symlink("missing", right() / "dangling");
    ASSERT_EQ(::mkfifo((left() / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((right() / "fifo").c_str(), 0600), 0);
    // A link on both sides that points at files of equal size but other bytes.
    put(dir / "a.txt", "aaa");
    put(dir / "b.txt", "bbb");
    fs::create_symlink(dir / "a.txt", left() / "same-name");
    fs::create_symlink(dir / "b.txt", right() / "same-name");

    EXPECT_EQ(rows(), (std::vector<DiffRow>{{"real/file.txt", K::Identical}}));
    auto listing = walk_tree(left().string());
    ASSERT_TRUE(std::holds_alternative<TreeListing>(listing));
    std::vector<std::string> paths;
    for (const auto& [p, e] : std::get<TreeListing>(listing)) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"real", "real/file.txt"}));
    EXPECT_TRUE(std::get<TreeListing>(listing).at("real").is_folder);
    EXPECT_EQ(std::get<TreeListing>(listing).at("real/file.txt").size, 1u);
}

TEST_F(Trees, AFifoInPlaceOfAFileIsLeftOut) {
    put(left() / "f", "abc");
    put(right() / "f", "abc");
    // A FIFO opened for reading would block for ever.
    fs::remove(right() / "f");
    ASSERT_EQ(::mkfifo((right() / "f").c_str(), 0600), 0);
    EXPECT_EQ(rows(), (std::vector<DiffRow>{{"f", K::OnlyLeft}}));
}

TEST_F(Trees, IdenticalTreesAndBadRoots) {
    put(left() / "a/b.txt", "same");
    put(right() / "a/b.txt", "same");
    EXPECT_EQ(rows(), (std::vector<DiffRow>{{"a/b.txt", K::Identical}}));

    put(dir / "plain", "x");
    const std::string missing = (dir / "missing").string();
    const std::string file = (dir / "plain").string();
    const struct {
        std::string l, r, error;
    } cases[] = {
        {missing, right().string(), missing + ": No such file or directory"},
        {file, right().string(), file + ": Not a directory"},
        {left().string(), missing, missing + ": No such file or directory"},
        {missing, file, missing + ": No such file or directory"},  // the left is listed first
    };
    for (const auto& c : cases) {
        auto r = compare_folders(c.l, c.r);
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.l << " " << c.r;
        EXPECT_EQ(std::get<std::string>(r), c.error);
    }
}

TEST_F(Trees, AnotherFileSystemIsNotEntered) {
    put(left() / "mnt/keep.txt", "k");
    fs::create_directories(right() / "mnt");
    if (::mount("tavtest", (left() / "mnt").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no permission to mount a tmpfs here";
    }
    put(left() / "mnt/inside.txt", "i");
    const auto got = rows();
    ::umount((left() / "mnt").c_str());
    EXPECT_EQ(got, (std::vector<DiffRow>{}));  // "mnt" is a folder on both sides, not entered
}

TEST_F(Trees, TheEntryLimitIsAnError) {
    put(left() / "a/b/c.txt", "1");
    put(left() / "a/d.txt", "2");
    put(left() / "e.txt", "3");  // five entries: a, a/b, a/b/c.txt, a/d.txt, e.txt
    EXPECT_TRUE(std::holds_alternative<TreeListing>(walk_tree(left().string(), 5)));
    for (auto lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        auto r = walk_tree(left().string(), 4);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_EQ(std::get<std::string>(r),
                  lang == Language::English ? "More than 4 entries under " + left().string() + "."
                                            : "Lebih dari 4 entri di " + left().string() + ".");
    }
    set_language(Language::English);
    EXPECT_EQ(kTreeEntryLimit, 200000u);
}

// The window in headless frames.
class DiffFrames : public Trees {
  protected:
    DiffFrames() : ctx_(create_headless_context({1280, 800})) {
        ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
            items_[std::string(key)] = ImRect(min, max);
            if (key.starts_with("diff-row:")) drawn_.push_back(std::string(key.substr(9)));
            if (key.starts_with("diff-summary:")) summary_ = std::string(key.substr(13));
        });
        state.emplace();
    }
    ~DiffFrames() override {
        ui_probe::set_recorder({});
        ImGui::DestroyContext(ctx_);
    }
    void frame() {
        items_.clear();
        drawn_.clear();
        summary_.clear();
        ImGui::NewFrame();
        if (state->slot) {
            if (auto v = (*state->slot)->take()) {
                state->slot.reset();
                if (auto* r = std::get_if<std::vector<DiffRow>>(&*v)) {
                    state->rows = std::move(*r);
                    state->error.reset();
                } else {
                    state->error = std::get<std::string>(*v);
                }
            }
        }
        tool_window(ToolKind::FolderDiff, "diff", [&] { show_diff_window(*state, gui_); });
        ImGui::Render();
    }
    void click(const std::string& key) {
        ASSERT_TRUE(items_.count(key)) << key;
        press_at(items_[key].GetCenter(), [this] { frame(); });
        frame();  // what the click changed is drawn
    }
    ImGuiContext* ctx_;
    GuiHandle gui_;
    std::optional<DiffState> state;
    std::map<std::string, ImRect> items_;
    std::vector<std::string> drawn_;
    std::string summary_;  // empty while no summary is drawn
};

TEST_F(DiffFrames, SixThousandRowsDrawFiveThousandAndTheSummaryCountsAll) {
    std::vector<DiffRow> many;
    for (int i = 0; i < 6000; ++i) many.push_back({"f" + std::to_string(100000 + i), K::Different});
    many.push_back({"zz-same", K::Identical});
    state->rows = many;
    frame();
    frame();
    ASSERT_EQ(drawn_.size(), 5000u);
    EXPECT_EQ(drawn_.front(), "f100000");
    EXPECT_EQ(drawn_.back(), "f104999");
    EXPECT_EQ(summary_, "0 only left, 0 only right, 6000 different, 1 identical");
    set_language(Language::Indonesian);
    frame();
    EXPECT_EQ(summary_, "0 hanya di kiri, 0 hanya di kanan, 6000 berbeda, 1 sama");
    set_language(Language::English);

    state->rows = std::vector<DiffRow>{{"a", K::Identical}, {"b", K::OnlyLeft}};
    frame();
    EXPECT_EQ(drawn_, (std::vector<std::string>{"b"}));
    EXPECT_EQ(summary_, "1 only left, 0 only right, 0 different, 1 identical");
    click("diff-identical");
    EXPECT_TRUE(state->show_identical);
    EXPECT_EQ(drawn_, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DiffFrames, CompareNeedsTwoFoldersAndRunsOnAWorker) {
    put(left() / "a.txt", "1");
    put(right() / "b.txt", "2");
    frame();
    frame();
    state->left = "  ";
    state->right = right().string();
    frame();
    click("diff-compare");
    EXPECT_FALSE(state->slot) << "disabled while a field holds only blanks";

    // Browse fills the field with the chosen folder; cancelling leaves it.
    std::vector<DialogRequest> asked;
    std::vector<fs::path> answer = {left()};
    ScopedDialogProvider provider([&](const DialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    click("diff-browse-left");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::PickFolder);
    EXPECT_EQ(state->left, left().string());
    answer.clear();
    click("diff-browse-right");
    EXPECT_EQ(state->right, right().string());

    state->left = "  " + state->left + " ";
    click("diff-compare");
    ASSERT_TRUE(eventually([&] {
        frame();
        return !state->slot && state->rows.has_value();
    }));
    EXPECT_EQ(*state->rows,
              (std::vector<DiffRow>{{"a.txt", K::OnlyLeft}, {"b.txt", K::OnlyRight}}));
    EXPECT_EQ(summary_, "1 only left, 1 only right, 0 different, 0 identical");

    // While a comparison runs Compare starts no second one; the fields stay editable.
    const auto running = std::make_shared<ResultSlot<DiffResult>>();
    state->slot = running;
    frame();
    click("diff-compare");
    ASSERT_TRUE(state->slot);
    EXPECT_EQ(*state->slot, running);
    const std::string before = state->left;
    click("diff-field-left");
    ImGui::GetIO().AddInputCharacter('x');
    frame();
    EXPECT_EQ(state->left.size(), before.size() + 1) << state->left;
    EXPECT_EQ(*state->slot, running);
    ImGui::GetIO().MousePos = {1270.0f, 790.0f};  // a click outside lets go of the field
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    state->slot.reset();
    state->left = before;

    // A failure shows above the rows, which stay.
    state->right = (dir / "missing").string();
    frame();
    click("diff-compare");
    ASSERT_TRUE(eventually([&] {
        frame();
        return !state->slot && state->error.has_value();
    }));
    EXPECT_EQ(*state->error, (dir / "missing").string() + ": No such file or directory");
    EXPECT_EQ(state->rows->size(), 2u);
}

}  // namespace
}  // namespace tav::test
