// The system tables' loads, their window (filter, sort, the end question), ending a process
// with its checks, and the administrator shell's start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "base/text.hpp"
#include "gui/ui_probe.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/headless_imgui.hpp"
#include "support/temp_dir.hpp"
#include "tool_frames.hpp"
#include "tools/proc_tables.hpp"
#include "tools/system_table_window.hpp"
#include "tools/system_tables.hpp"
#include "tools/tool_open.hpp"
#include "tools/tool_window.hpp"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SystemTable table_of(std::vector<std::vector<std::string>> rows) {
    SystemTable t;
    t.headers = {"A", "B"};
    t.rows = std::move(rows);
    return t;
}

std::vector<std::string> column(const SystemTable& t, const std::vector<std::size_t>& view,
                                std::size_t c) {
    std::vector<std::string> out;
    for (auto i : view) out.push_back(c < t.rows[i].size() ? t.rows[i][c] : "<none>");
    return out;
}

TEST(TableView, FilterAndStableSort) {
    const SystemTable t = table_of({{"sshd", "12,345 K"},
                                    {"Bash", "9,876 K"},
                                    {"bash", "9,876 K"},
                                    {"cron"},
                                    {"Xorg", "n/a"}});
    const struct {
        const char* filter;
        std::size_t col;
        SortDirection dir;
        std::vector<std::string> names;
    } cases[] = {
        {"", 0, SortDirection::Unsorted, {"sshd", "Bash", "bash", "cron", "Xorg"}},
        {"   ", 0, SortDirection::Unsorted, {"sshd", "Bash", "bash", "cron", "Xorg"}},
        {"BASH", 0, SortDirection::Unsorted, {"Bash", "bash"}},
        {" xorg ", 0, SortDirection::Unsorted, {"Xorg"}},
        {"9,8", 0, SortDirection::Unsorted, {"Bash", "bash"}},
        // equal keys keep the table's order, also descending
        {"", 0, SortDirection::Ascending, {"Bash", "bash", "cron", "sshd", "Xorg"}},
        {"", 0, SortDirection::Descending, {"Xorg", "sshd", "cron", "Bash", "bash"}},
        // numbers by value before text; a missing cell is empty text
        {"", 1, SortDirection::Ascending, {"Bash", "bash", "sshd", "cron", "Xorg"}},
        {"", 1, SortDirection::Descending, {"Xorg", "cron", "sshd", "Bash", "bash"}},
        {"nothing", 0, SortDirection::Ascending, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(column(t, table_view(t, c.filter, c.col, c.dir), 0), c.names);
    }
}

TEST(EndProcess, RefusesWhatIsNotAnotherProcess) {
    const std::string self = std::to_string(::getpid());
    const struct {
        std::string pid;
        std::string text;
    } cases[] = {
        {"", "Not a process id: "},
        {"12a", "Not a process id: 12a"},
        {"-5", "Not a process id: -5"},
        {" 5", "Not a process id:  5"},
        {"0", "Not a process id: 0"},
        {"99999999999999999999", "Not a process id: 99999999999999999999"},
        {"1", "Process 1 keeps the system running; it is not ended."},
        {self, "Process " + self + " is this program; it is not ended."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const EndOutcome out = end_process_checked(c.pid, process_start_time("/", ::getpid()));
        EXPECT_TRUE(out.is_error);
        EXPECT_EQ(out.text, c.text);
    }
}

// A sleeping child under a name of its own, so its row can be found.
struct Sleeper {
    TempDir dir;
    std::string name;
    std::optional<ChildProcess> child;
    Sleeper() {
        name = "tav-end-" + std::to_string(::getpid() % 100000);
        fs::create_symlink("/bin/sleep", dir / name);
        auto started = ChildProcess::start({(dir / name).string(), "60"});
        if (started) child.emplace(std::move(*started));
    }
    std::string pid() const { return std::to_string(child->pid()); }
};

TEST(EndProcess, APidThatNamesAnotherProcessNowIsRefused) {
    Sleeper s;
    ASSERT_TRUE(s.child);
    std::optional<std::uint64_t> start;
    ASSERT_TRUE(eventually([&] {
        start = process_start_time("/", s.child->pid());
        return start.has_value();
    }));
    for (auto wrong : {std::optional<std::uint64_t>(*start + 1), std::optional<std::uint64_t>()}) {
        const EndOutcome out = end_process_checked(s.pid(), wrong);
        EXPECT_TRUE(out.is_error);
        EXPECT_EQ(out.text,
                  "Process " + s.pid() + " is no longer the one listed; it was not ended.");
    }
    EXPECT_FALSE(s.child->wait_for(200ms)) << "the refused process must keep running";
    const EndOutcome out = end_process_checked(s.pid(), start);
    EXPECT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.text, "Process " + s.pid() + " ended.");
    ASSERT_TRUE(s.child->wait_for(5s));
    EXPECT_EQ(s.child->exit_status()->signal, 9);
    const EndOutcome again = end_process_checked(s.pid(), start);
    EXPECT_TRUE(again.is_error);
    EXPECT_EQ(again.text, "Process " + s.pid() + " has already ended.");
}

TEST(EndProcess, AProcessThatHasEndedButIsNotReapedIsNeitherListedNorEndedAgain) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(0);
    // Until its parent reaps it, an ended process keeps its entry in /proc.
    std::optional<ProcStat> st;
    ASSERT_TRUE(eventually([&] {
        st = read_proc_stat("/", pid);
        return st && st->state == 'Z';
    }));
    auto procs = load_system_table(ToolKind::Processes);
    ASSERT_TRUE(std::holds_alternative<SystemTable>(procs));
    for (const auto& row : std::get<SystemTable>(procs).rows) {
        EXPECT_NE(row.at(1), std::to_string(pid)) << "an ended process is listed";
    }
    const EndOutcome out = end_process_checked(std::to_string(pid), st->start_time);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.text, "Process " + std::to_string(pid) + " has already ended.");
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST(EndProcess, AProcessThatIgnoresTheSignalIsNotReportedEnded) {
    // The kernel's thread starter takes no signals; only root may send them to it.
    const auto st = process_start_time("/", 2);
    std::string name;
    for (const auto& p : read_processes("/")) {
        if (p.pid == 2) name = p.stat.name;
    }
    if (::geteuid() != 0 || !st || name != "kthreadd") GTEST_SKIP() << "needs root and kthreadd";
    const EndOutcome out = end_process_checked("2", st);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.text, "Process 2 did not end.");
    EXPECT_EQ(process_start_time("/", 2), st);
}

TEST(Loads, TheHeadersAndRowsOfEachMode) {
    set_language(Language::Indonesian);
    auto ports = load_system_table(ToolKind::OpenPorts);
    set_language(Language::English);
    ASSERT_TRUE(std::holds_alternative<SystemTable>(ports));
    const auto& p = std::get<SystemTable>(ports);
    EXPECT_EQ(p.headers, (std::vector<std::string>{"Proto", "Alamat", "Port", "PID", "Proses"}));
    EXPECT_EQ(p.end_columns, (std::pair<std::size_t, std::size_t>{3, 4}));
    EXPECT_EQ(p.start_times.size(), p.rows.size());

    auto procs = load_system_table(ToolKind::Processes);
    ASSERT_TRUE(std::holds_alternative<SystemTable>(procs));
    const auto& t = std::get<SystemTable>(procs);
    EXPECT_EQ(t.headers, (std::vector<std::string>{"Process", "PID", "Memory"}));
    EXPECT_EQ(t.end_columns, (std::pair<std::size_t, std::size_t>{1, 0}));
    auto self = std::find_if(t.rows.begin(), t.rows.end(), [](const auto& r) {
        return r.size() == 3 && r[1] == std::to_string(::getpid());
    });
    ASSERT_NE(self, t.rows.end());
    EXPECT_EQ((*self)[0], "test_tools");
    EXPECT_TRUE(parse_mem_usage((*self)[2])) << (*self)[2];
    EXPECT_EQ(t.start_times[static_cast<std::size_t>(self - t.rows.begin())],
              process_start_time("/", ::getpid()));
}

TEST(Loads, HardwareFromATestTreeAndItsEmptyCase) {
    TempDir dir;
    const fs::path dev = dir / "sys/bus/pci/devices/0000:00:02.0";
    fs::create_directories(dev);
    write_text(dev / "vendor", "0x8086\n");
    write_text(dev / "device", "0x1234\n");
    write_text(dev / "class", "0x030000\n");
    write_text(dir / "pci.ids",
               "8086  Intel Corporation\n\t1234  Fancy Graphics\nC 03  Display controller\n");
    SystemSources src{dir.path(), dir / "pci.ids", dir / "usb.ids"};
    for (auto lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        auto r = load_system_table(ToolKind::Hardware, src);
        ASSERT_TRUE(std::holds_alternative<SystemTable>(r));
        const auto& t = std::get<SystemTable>(r);
        EXPECT_FALSE(t.end_columns);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(t.rows[0], (std::vector<std::string>{
                                 "Display controller", "Fancy Graphics", "Intel Corporation",
                                 lang == Language::English ? "no driver" : "tanpa driver"}));
        auto none = load_system_table(ToolKind::Hardware, SystemSources{dir / "empty", "", ""});
        ASSERT_TRUE(std::holds_alternative<std::string>(none));
        EXPECT_EQ(std::get<std::string>(none), lang == Language::English
                                                   ? "The system reported no devices."
                                                   : "Sistem tidak melaporkan perangkat apa pun.");
    }
    set_language(Language::English);
}

// The table window in headless frames, with the host's polling of the slots.
class TableFrames : public ::testing::Test {
  protected:
    TableFrames() : ctx_(create_headless_context({1280, 800})) {
        ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
            items_[std::string(key)] = ImRect(min, max);
        });
    }
    ~TableFrames() override {
        ui_probe::set_recorder({});
        ImGui::DestroyContext(ctx_);
    }

    void frame() {
        items_.clear();
        ImGui::NewFrame();
        if (tool) {
            if (tool->loading_slot) {
                if (auto v = (*tool->loading_slot)->take()) {
                    tool->loading_slot.reset();
                    if (auto* t = std::get_if<SystemTable>(&*v)) {
                        tool->table = std::move(*t);
                        tool->error.reset();
                    } else {
                        tool->error = std::get<std::string>(*v);
                    }
                }
            }
            if (tool->end_slot) {
                if (auto v = (*tool->end_slot)->take()) {
                    tool->end_slot.reset();
                    tool->end_message = ToolMessage{v->text, !v->is_error};
                    refresh_system_table(*tool, gui_);
                }
            }
            tool_window(tool->mode, "table", [&] { system_table_tool(*tool, gui_); });
        }
        ImGui::Render();
    }
    void click(const std::string& key) {
        ASSERT_TRUE(items_.count(key)) << key;
        press_at(items_[key].GetCenter(), [this] { frame(); });
        frame();  // what the click changed is drawn
    }
    // The process table, loaded and filtered down to the sleeper's row.
    void processes_filtered_to(const Sleeper& s) {
        ASSERT_TRUE(s.child);
        ASSERT_TRUE(
            eventually([&] { return process_start_time("/", s.child->pid()).has_value(); }));
        tool = new_table_tool(ToolKind::Processes);
        refresh_system_table(*tool, gui_);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(tool->table);
        tool->filter = s.name;
    }
    bool idle() { return tool && !tool->loading_slot && !tool->end_slot; }
    bool settle() {
        return eventually([&] {
            frame();
            return idle();
        });
    }

    ImGuiContext* ctx_;
    GuiHandle gui_;
    std::optional<TableTool> tool;
    std::map<std::string, ImRect> items_;
};

TEST_F(TableFrames, AProcessStartedByTheTestIsShownAndEndedThroughTheQuestion) {
    Sleeper s;
    ASSERT_NO_FATAL_FAILURE(processes_filtered_to(s));
    frame();
    frame();  // the grid's columns take the widths of the filtered rows
    ASSERT_TRUE(items_.count("table-end0"));
    EXPECT_FALSE(items_.count("table-end1"));
    click("table-end0");
    ASSERT_TRUE(tool->pending_end);
    EXPECT_EQ(tool->pending_end->pid, s.pid());
    EXPECT_EQ(tool->pending_end->name, s.name);
    // Cancel takes the question away; End asks again.
    click("table-cancel-end");
    EXPECT_FALSE(tool->pending_end);
    click("table-end0");
    click("table-confirm-end");
    EXPECT_FALSE(tool->pending_end);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(tool->end_message);
    EXPECT_EQ(tool->end_message->text, "Process " + s.pid() + " ended.");
    EXPECT_TRUE(tool->end_message->ok);
    ASSERT_TRUE(s.child->wait_for(5s));
    EXPECT_EQ(s.child->exit_status()->signal, 9);
    // The reload after the end no longer lists it.
    tool->end_message.reset();
    click("table-refresh");
    ASSERT_TRUE(settle());
    frame();
    EXPECT_FALSE(items_.count("table-end0"));
}

TEST_F(TableFrames, ARowWhosePidWasReusedIsNotEnded) {
    Sleeper s;
    ASSERT_NO_FATAL_FAILURE(processes_filtered_to(s));
    // The row was shown for an earlier process with the same pid.
    for (auto& st : tool->table->start_times) {
        if (st) *st += 1;
    }
    frame();
    frame();
    click("table-end0");
    click("table-confirm-end");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(tool->end_message);
    EXPECT_FALSE(tool->end_message->ok);
    EXPECT_EQ(tool->end_message->text,
              "Process " + s.pid() + " is no longer the one listed; it was not ended.");
    EXPECT_FALSE(s.child->wait_for(100ms));
}

TEST_F(TableFrames, HeadersSortAndRefreshWaitsForTheLoad) {
    tool = new_table_tool(ToolKind::Hardware);
    tool->table = table_of({{"b", "2"}, {"a", "10"}, {"c", "1a"}});
    frame();
    frame();
    click("table-header1");
    EXPECT_EQ(tool->sort_column, 1u);
    EXPECT_EQ(tool->sort_direction, SortDirection::Ascending);
    click("table-header1");
    EXPECT_EQ(tool->sort_direction, SortDirection::Descending);
    click("table-header1");
    EXPECT_EQ(tool->sort_direction, SortDirection::Ascending);
    click("table-header0");
    EXPECT_EQ(tool->sort_column, 0u);
    EXPECT_EQ(tool->sort_direction, SortDirection::Ascending);
    EXPECT_FALSE(items_.count("table-end0"));  // devices cannot be ended

    // While a load runs Refresh does nothing; when idle it clears the end message and loads.
    auto running = std::make_shared<ResultSlot<TableLoadResult>>();
    tool->loading_slot = running;
    tool->end_message = ToolMessage{"kept", true};
    click("table-refresh");
    EXPECT_EQ(tool->loading_slot->get(), running.get());
    EXPECT_TRUE(tool->end_message);
    EXPECT_TRUE(items_.count("spinner"));
    tool->loading_slot.reset();
    frame();
    click("table-refresh");
    EXPECT_FALSE(tool->end_message);
    EXPECT_TRUE(tool->loading_slot || tool->table);
}

TEST_F(TableFrames, AColumnIsNeverNarrowerThanItsTitleAndSortMark) {
    // Cells much narrower than the titles: the columns still fit " ^" and " v".
    tool = new_table_tool(ToolKind::Processes);
    SystemTable t;
    t.headers = {"Process", "PID", "Memory"};
    t.end_columns = std::pair<std::size_t, std::size_t>{1, 0};
    t.rows.push_back({"p", "2", "1 K"});
    tool->table = t;
    for (auto dir :
         {SortDirection::Unsorted, SortDirection::Ascending, SortDirection::Descending}) {
        for (std::size_t sorted = 0; sorted < 3; ++sorted) {
            SCOPED_TRACE(fmt::format("column {} direction {}", sorted, static_cast<int>(dir)));
            tool->sort_column = sorted;
            tool->sort_direction = dir;
            frame();
            frame();
            for (int c = 0; c < 3; ++c) {
                const std::string next =
                    c < 2 ? "table-header" + std::to_string(c + 1) : std::string("table-end0");
                ASSERT_TRUE(items_.count(next));
                EXPECT_LE(items_["table-header" + std::to_string(c)].Max.x, items_[next].Min.x)
                    << "the title of column " << c << " runs under the next column";
            }
        }
    }
}

TEST_F(TableFrames, AtMostThreeThousandRowsAreLaidOut) {
    tool = new_table_tool(ToolKind::Processes);
    SystemTable t;
    t.headers = {"Process", "PID", "Memory"};
    t.end_columns = std::pair<std::size_t, std::size_t>{1, 0};
    for (int i = 0; i < 3001; ++i) t.rows.push_back({"p", std::to_string(i + 2), "1 K"});
    tool->table = t;
    frame();
    frame();
    EXPECT_TRUE(items_.count("table-end2999"));
    EXPECT_FALSE(items_.count("table-end3000"));
    EXPECT_TRUE(items_.count("table-more"));
    tool->table->rows.pop_back();
    frame();
    EXPECT_FALSE(items_.count("table-more"));
}

// Stand-ins for the terminal emulator, pkexec and sudo.
class AdminPrompt : public ::testing::Test {
  protected:
    void program(const std::string& name, const std::string& body) {
        write_text(dir / name, "#!/bin/sh\n" + body + "\n");
        ::chmod((dir / name).c_str(), 0755);
    }
    void terminal(int code = 0) {
        program("x-terminal-emulator", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           (dir / "args").string() + "'\nexit " +
                                           std::to_string(code));
    }
    std::string args() {
        std::string text;
        eventually([&] {
            text = fs::exists(dir / "args") ? read_text(dir / "args") : "";
            return !text.empty();
        });
        return text;
    }
    TempDir dir;
};

TEST_F(AdminPrompt, TheTerminalRunsPkexecElseSudo) {
    terminal();
    program("pkexec", "exit 0");
    program("sudo", "exit 0");
    const std::string shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
    EXPECT_EQ(start_admin_terminal(dir.path().string()), std::nullopt);
    EXPECT_EQ(args(), "-e\n" + (dir / "pkexec").string() + "\n" + shell + "\n");
    fs::remove(dir / "args");
    fs::remove(dir / "pkexec");
    EXPECT_EQ(start_admin_terminal("relative:" + dir.path().string()), std::nullopt);
    EXPECT_EQ(args(), "-e\n" + (dir / "sudo").string() + "\n-i\n");
}

TEST_F(AdminPrompt, FailuresSayWhyAndStartNothing) {
    program("pkexec", "exit 0");
    auto missing = start_admin_terminal(dir.path().string());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "no terminal emulator (x-terminal-emulator) is installed");

    fs::remove(dir / "pkexec");
    terminal();
    auto neither = start_admin_terminal(dir.path().string());
    ASSERT_TRUE(neither);
    EXPECT_EQ(*neither, "neither pkexec nor sudo is installed");
    EXPECT_FALSE(fs::exists(dir / "args"));

    program("sudo", "exit 0");
    terminal(3);
    auto failed = start_admin_terminal(dir.path().string());
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, (dir / "x-terminal-emulator").string() + ": exit code: 3");
}

TEST_F(AdminPrompt, TheWorkerStoresItsOutcomeAndAsksForARepaint) {
    ScopedEnv path("PATH", dir.path().c_str());
    auto slot = std::make_shared<ResultSlot<std::optional<std::string>>>();
    GuiHandle gui;
    start_admin_cmd(slot, gui);
    auto v = slot->take();
    ASSERT_TRUE(v);
    ASSERT_TRUE(*v);
    EXPECT_EQ(**v, "no terminal emulator (x-terminal-emulator) is installed");
    EXPECT_GE(gui.state()->request_count(), 1u);
}

}  // namespace
}  // namespace tav::test
