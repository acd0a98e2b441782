#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DialogProvider, AnswersEveryKindAndSeesTheRequest) {
    std::vector<DialogRequest> asked;
    std::vector<fs::path> answer;
    ScopedDialogProvider provider([&](const DialogRequest& r) {
        asked.push_back(r);
        return answer;
    });

    answer = {"/home/ana/a.txt", "/home/ana/b.txt"};
    EXPECT_EQ(open_file_dialog({"Open", fs::path("/srv"), {}}), fs::path("/home/ana/a.txt"));
    EXPECT_EQ(open_files_dialog({"Upload", std::nullopt, {}}), answer);
    SaveFileOptions save;
    save.title = "Export sessions";
    save.proposed_name = "tavorine-sessions.json";
    save.filters = {{"JSON", {"json"}}};
    EXPECT_EQ(save_file_dialog(save), fs::path("/home/ana/a.txt"));
    save.confirm_replace = false;
    (void)save_file_dialog(save);
    EXPECT_EQ(pick_folder_dialog({"Left", fs::path("/tmp")}), fs::path("/home/ana/a.txt"));

    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].kind, DialogKind::OpenFile);
    EXPECT_EQ(asked[0].title, "Open");
    EXPECT_EQ(asked[0].start_folder, fs::path("/srv"));
    EXPECT_EQ(asked[1].kind, DialogKind::OpenFiles);
    EXPECT_FALSE(asked[1].start_folder);
    EXPECT_EQ(asked[2].kind, DialogKind::SaveFile);
    EXPECT_EQ(asked[2].proposed_name, "tavorine-sessions.json");
    ASSERT_EQ(asked[2].filters.size(), 1u);
    EXPECT_EQ(asked[2].filters[0].name, "JSON");
    EXPECT_TRUE(asked[2].confirm_replace);
    EXPECT_FALSE(asked[3].confirm_replace);
    EXPECT_EQ(asked[4].kind, DialogKind::PickFolder);

    // Cancelled: nothing chosen, for every kind.
    answer = {};
    EXPECT_FALSE(open_file_dialog({}));
    EXPECT_TRUE(open_files_dialog({}).empty());
    EXPECT_FALSE(save_file_dialog({}));
    EXPECT_FALSE(pick_folder_dialog({}));
}

TEST(DialogProvider, ScopesNestAndRestore) {
    ScopedDialogProvider outer(
        [](const DialogRequest&) { return std::vector<fs::path>{"/outer"}; });
    {
        ScopedDialogProvider inner(
            [](const DialogRequest&) { return std::vector<fs::path>{"/inner"}; });
        EXPECT_EQ(open_file_dialog({}), fs::path("/inner"));
    }
    EXPECT_EQ(open_file_dialog({}), fs::path("/outer"));
}

// Keys typed into the dialog window titled `title` by xdotool, once it is on the screen:
// each entry of `keys` is one xdotool key name, with a pause between them.
ChildProcess type_into(const std::string& title, const std::vector<std::string>& keys) {
    std::string script =
        "for i in $(seq 1 100); do"
        "  w=$(xdotool search --onlyvisible --name \"$0\" | head -n 1);"
        "  [ -n \"$w\" ] && break; sleep 0.1; done;"
        "[ -n \"$w\" ] || exit 1;"
        "xdotool windowfocus --sync \"$w\"; sleep 0.5;";
    for (const auto& key : keys) script += "xdotool key " + key + "; sleep 0.7;";
    auto child = ChildProcess::start({"sh", "-c", script, title}, {.output = ChildOutput::Collect});
    EXPECT_TRUE(child) << child.error().full();
    return std::move(*child);
}

// The dialogs get an X server of their own, started once for this test program: keys typed
// with xdotool go to the window with the focus, which the windows of other tests running at
// the same time must not take.
bool own_display() {
    static const bool ok = [] {
        // "-terminate": the server leaves by itself once GTK, its last client, has gone when
        // this program ends.
        auto xvfb = ChildProcess::start({"Xvfb", "-displayfd", "1", "-terminate", "-screen", "0",
                                         "1024x768x24", "-nolisten", "tcp"},
                                        {.output = ChildOutput::Collect});
        if (!xvfb) return false;
        std::string number;
        for (int i = 0; i < 200 && number.find('\n') == std::string::npos && xvfb->running(); ++i) {
            number += xvfb->take_output().out;
            std::this_thread::sleep_for(50ms);
        }
        xvfb->detach();
        if (number.find('\n') == std::string::npos) return false;
        number.pop_back();
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        // No accessibility bus helpers that would outlive this program on that display.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        return true;
    }();
    return ok;
}

class NativeDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!own_display()) GTEST_SKIP() << "no X server";
    }
    test::TempDir dir;
};

TEST_F(NativeDialog, EscapeCancelsTheOpenDialog) {
    auto keys = type_into("Tavorine open test", {"Escape"});
    OpenFileOptions options;
    options.title = "Tavorine open test";
    options.start_folder = dir.path();
    EXPECT_FALSE(open_file_dialog(options));
    EXPECT_EQ(keys.wait().exit_code, 0) << keys.take_output().err;
}

TEST_F(NativeDialog, SaveOffersTheProposedNameInTheStartFolder) {
    auto keys = type_into("Tavorine save test", {"Return"});
    SaveFileOptions options;
    options.title = "Tavorine save test";
    options.start_folder = dir.path();
    options.proposed_name = "id_ed25519";
    EXPECT_EQ(save_file_dialog(options), dir.path() / "id_ed25519");
    EXPECT_EQ(keys.wait().exit_code, 0) << keys.take_output().err;
}

TEST_F(NativeDialog, SaveAsksBeforeReplacingUnlessTurnedOff) {
    test::write_text(dir / "keep.txt", "precious");
    SaveFileOptions options;
    options.title = "Tavorine replace test";
    options.start_folder = dir.path();
    options.proposed_name = "keep.txt";
    {
        // Return asks; Escape answers the question with no, Escape again leaves the dialog.
        auto keys = type_into(options.title, {"Return", "Escape", "Escape"});
        EXPECT_FALSE(save_file_dialog(options));
        EXPECT_EQ(keys.wait().exit_code, 0) << keys.take_output().err;
    }
    options.confirm_replace = false;
    auto keys = type_into(options.title, {"Return"});
    EXPECT_EQ(save_file_dialog(options), dir / "keep.txt");
    EXPECT_EQ(keys.wait().exit_code, 0) << keys.take_output().err;
    EXPECT_EQ(test::read_text(dir / "keep.txt"), "precious");
}

TEST_F(NativeDialog, WorksWhileTheProgramsGlfwWindowIsOpen) {
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(320, 200, "Tavorine main window", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    glfwPollEvents();
    for (int round = 0; round < 2; ++round) {  // GTK starts once and serves again
        auto keys = type_into("Tavorine over GLFW", {"Escape"});
        FolderOptions options;
        options.title = "Tavorine over GLFW";
        options.start_folder = dir.path();
        EXPECT_FALSE(pick_folder_dialog(options));
        EXPECT_EQ(keys.wait().exit_code, 0) << keys.take_output().err;
        glfwPollEvents();
        EXPECT_FALSE(glfwWindowShouldClose(window));
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}

}  // namespace
}  // namespace tav
