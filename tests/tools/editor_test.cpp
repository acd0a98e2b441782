// The text editor: opening, the limit, the kept byte-order mark and line ends, safe saving,
// read-only files, and its window in headless frames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <imgui_internal.h>

#include "base/input.hpp"
#include "base/text.hpp"
#include "platform/dialogs.hpp"
#include "support/headless_imgui.hpp"
#include "support/temp_dir.hpp"
#include "tools/editor_window.hpp"
#include "tools/tool_window.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

class Editor : public ::testing::Test {
  protected:
    TempDir dir;
    EditorState state;
};

TEST_F(Editor, TheSizeLimitIsTenMebibytesExactly) {
    const struct {
        std::size_t size;
        bool opens;
    } cases[] = {{kEditorMaxBytes, true}, {kEditorMaxBytes + 1, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EditorState s;
        s.text = s.saved_text = "kept";
        const fs::path p = dir / "big.txt";
        put(p, std::string(c.size, 'a'));
        open_text_file(s, p);
        if (c.opens) {
            EXPECT_EQ(s.text.size(), c.size);
            EXPECT_FALSE(s.message);
            EXPECT_EQ(s.path, p);
        } else {
            ASSERT_TRUE(s.message);
            EXPECT_EQ(s.message->text, "Larger than 10 MB; too big for this editor.");
            EXPECT_FALSE(s.message->ok);
            EXPECT_EQ(s.text, "kept");
            EXPECT_FALSE(s.path);
        }
    }
}

TEST_F(Editor, RefusedFilesLeaveTheDocument) {
    const struct {
        std::string bytes;  // empty name: a missing file
        const char* message;
    } cases[] = {
        {"\xEF\xBB", "Not a UTF-8 text file."},
        {"abc\xC3(", "Not a UTF-8 text file."},
    };
    for (const auto& c : cases) {
        EditorState s;
        s.text = "mine";
        put(dir / "f", c.bytes);
        open_text_file(s, dir / "f");
        ASSERT_TRUE(s.message);
        EXPECT_EQ(s.message->text, c.message);
        EXPECT_EQ(s.text, "mine");
    }
    EditorState s;
    open_text_file(s, dir / "missing");
    ASSERT_TRUE(s.message);
    EXPECT_FALSE(s.message->ok);
    EXPECT_FALSE(s.message->text.empty());
    open_text_file(s, dir.path());  // a folder
    EXPECT_FALSE(s.message->ok);
    EXPECT_FALSE(s.path);
}

TEST_F(Editor, ByteOrderMarkAndLineEndsAreKept) {
    const struct {
        std::string file;
        std::string shown;
        std::string saved;  // after saving unchanged
    } cases[] = {
        {"\xEF\xBB\xBFone\r\ntwo\r\n", "one\ntwo\n", "\xEF\xBB\xBFone\r\ntwo\r\n"},
        {"one\r\ntwo\nthree", "one\ntwo\nthree", "one\r\ntwo\r\nthree"},  // mixed: CR LF all
        {"one\ntwo\n", "one\ntwo\n", "one\ntwo\n"},
        {"lone\rcr\n", "lone\rcr\n", "lone\rcr\n"},
        {"\xEF\xBB\xBF", "", "\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EditorState s;
        const fs::path p = dir / "t.txt";
        put(p, c.file);
        open_text_file(s, p);
        EXPECT_EQ(s.text, c.shown);
        EXPECT_FALSE(s.modified());
        save_text_file(s, p);
        ASSERT_TRUE(s.message);
        EXPECT_TRUE(s.message->ok) << s.message->text;
        EXPECT_EQ(s.message->text, "Saved " + p.string() + ".");
        EXPECT_EQ(bytes_of(p), c.saved);
    }
}

TEST_F(Editor, CharactersAboveTheFieldsRangeOpenReadOnly) {
    const fs::path p = dir / "emoji.txt";
    const std::string bytes = "smile \xF0\x9F\x98\x80\n";
    put(p, bytes);
    open_text_file(state, p);
    EXPECT_TRUE(state.read_only);
    EXPECT_EQ(state.text, bytes);
    ASSERT_TRUE(state.message);
    EXPECT_NE(state.message->text.find("U+FFFF"), std::string::npos);
    state.text += "changed";
    save_text_file(state, p);
    EXPECT_EQ(bytes_of(p), bytes);  // never rewritten
    // A plain file opened next is editable again.
    put(dir / "plain.txt", "plain");
    open_text_file(state, dir / "plain.txt");
    EXPECT_FALSE(state.read_only);
    EXPECT_FALSE(state.message);
}

TEST_F(Editor, SavingKeepsTheModeAndASymlink) {
    const fs::path target = dir / "real.txt";
    put(target, "old");
    ::chmod(target.c_str(), 0600);
    const fs::path link = dir / "link.txt";
    fs::create_symlink("real.txt", link);
    open_text_file(state, link);
    state.text = "new";
    save_text_file(state, link);
    ASSERT_TRUE(state.message && state.message->ok) << state.message->text;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(bytes_of(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(state.modified());
}

TEST_F(Editor, WhereTheFolderTakesNoNewFileTheFileIsWrittenInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const fs::path closed = dir / "closed";
    fs::create_directory(closed);
    put(closed / "f.txt", "old");
    ::chmod(closed.c_str(), 0500);
    EditorState s;
    open_text_file(s, closed / "f.txt");
    s.text = "in place";
    save_text_file(s, closed / "f.txt");
    ::chmod(closed.c_str(), 0700);
    ASSERT_TRUE(s.message && s.message->ok) << s.message->text;
    EXPECT_EQ(bytes_of(closed / "f.txt"), "in place");
    EXPECT_EQ(std::distance(fs::directory_iterator(closed), fs::directory_iterator()), 1);
}

TEST_F(Editor, AFailedSaveKeepsTheDocumentAndSaysWhy) {
    state.text = "x";
    save_text_file(state, dir / "no" / "such" / "folder.txt");
    ASSERT_TRUE(state.message);
    EXPECT_FALSE(state.message->ok);
    EXPECT_EQ(state.message->text.rfind("Could not save: ", 0), 0u);
    EXPECT_TRUE(state.modified());
    EXPECT_FALSE(state.path);
}

TEST_F(Editor, TitleAndDocumentName) {
    EXPECT_EQ(editor_window_title(state), "Text editor - untitled");
    state.text = "a";
    EXPECT_EQ(editor_window_title(state), "Text editor - untitled *");
    state.path = dir / "notes.txt";
    state.saved_text = "a";
    EXPECT_EQ(editor_window_title(state), "Text editor - notes.txt");
    set_language(Language::Indonesian);
    state.path.reset();
    EXPECT_EQ(editor_window_title(state), "Editor teks - tanpa judul");
    set_language(Language::English);
}

// The window in headless frames.
class EditorFrames : public ::testing::Test {
  protected:
    EditorFrames() : ctx_(create_headless_context({1280, 800})) {
        map_text_field_keys(ImGui::GetIO());
        state.emplace();
    }
    ~EditorFrames() override { ImGui::DestroyContext(ctx_); }

    void frame() {
        ImGui::NewFrame();
        editor_tool(state);
        ImGui::Render();
        frame_input().events.clear();
    }
    ImGuiWindow* window() {
        ImGuiWindow* w = ImGui::FindWindowByName("###tool3");
        return w && w->Active ? w : nullptr;
    }
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    void close_cross() {
        ImGuiWindow* w = window();
        ASSERT_NE(w, nullptr);
        const ImRect title = w->TitleBarRect();
        const float h = w->TitleBarHeight();
        const float font = h - ImGui::GetStyle().FramePadding.y * 2.0f;
        click(
            {title.Max.x - ImGui::GetStyle().FramePadding.x - font * 0.5f, title.Min.y + h * 0.5f});
    }
    // The centre of a button by its label, found among the window's items of the last frame.
    ImVec2 text_field_centre() {
        ImGuiWindow* w = window();
        const ImRect r = w->InnerRect;
        return {r.Min.x + r.GetWidth() * 0.5f, r.Min.y + r.GetHeight() * 0.7f};
    }
    void ctrl_s() {
        frame_input().events.push_back({InputKind::KeyPress, GLFW_KEY_S, ModCtrl, 0, 0});
        frame();
    }

    ImGuiContext* ctx_;
    std::optional<EditorState> state;
    TempDir dir;
};

TEST_F(EditorFrames, ClosingAsksOnlyWithUnsavedChanges) {
    frame();
    frame();
    ASSERT_NE(window(), nullptr);
    EXPECT_STREQ(window()->Name, "Text editor - untitled###tool3");
    EXPECT_EQ(window()->SizeFull.x, 720.0f);
    EXPECT_EQ(window()->SizeFull.y, 520.0f);
    state->text = "draft";
    frame();
    close_cross();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->close_confirmation);
    EXPECT_EQ(state->text, "draft");
    state->close_confirmation = false;
    state->saved_text = state->text;
    close_cross();
    EXPECT_FALSE(state);
}

TEST_F(EditorFrames, CtrlSSavesOnlyWhileTheTextHasTheKeyboard) {
    const fs::path p = dir / "doc.txt";
    put(p, "one\n");
    open_text_file(*state, p);
    frame();
    frame();
    state->text = "two\n";
    ctrl_s();  // the field does not have the keyboard
    EXPECT_EQ(bytes_of(p), "one\n");
    click(text_field_centre());
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    ctrl_s();
    EXPECT_EQ(bytes_of(p), "two\n");
    EXPECT_FALSE(state->modified());
}

TEST_F(EditorFrames, SavingAnUntitledDocumentAsksWhereAndCancelDoesNothing) {
    std::vector<DialogRequest> asked;
    std::optional<fs::path> answer;
    ScopedDialogProvider provider([&](const DialogRequest& r) {
        asked.push_back(r);
        return answer ? std::vector<fs::path>{*answer} : std::vector<fs::path>{};
    });
    frame();
    frame();
    state->text = "hello";
    click(text_field_centre());
    ctrl_s();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(asked[0].proposed_name, "untitled");
    EXPECT_TRUE(state->modified());
    EXPECT_FALSE(state->path);
    answer = dir / "hello.txt";
    ctrl_s();
    EXPECT_EQ(bytes_of(dir / "hello.txt"), "hello");
    EXPECT_EQ(state->path, dir / "hello.txt");
}

}  // namespace
}  // namespace tav::test
