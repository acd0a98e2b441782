#pragma once
// The system table tools' loads, ending a process, and the administrator prompt's start. Each
// runs on a worker thread and hands its one result back through a result slot, then asks for a
// repaint.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/repaint.hpp"
#include "platform/process.hpp"
#include "tools/proc_tables.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// Where a load reads the system: the folder /proc and /sys hang below and the id lists.
struct SystemSources {
    std::filesystem::path root = "/";
    std::filesystem::path pci_ids = kPciIds;
    std::filesystem::path usb_ids = kUsbIds;
};

// One load of the table of `mode` (Processes, Hardware, anything else: listening ports), with
// the headers in the current language. Blocks on file reads: call it from a worker thread.
TableLoadResult load_system_table(ToolKind mode, const SystemSources& sources = {});

// Gives the tool a new loading slot and starts the load of its mode on a new worker thread.
// The table and error shown stay until the result is taken.
void refresh_system_table(TableTool& tool, const GuiHandle& gui);

// How long ending a process waits for it to be gone.
inline constexpr std::chrono::milliseconds kEndWait = std::chrono::seconds(3);

// Ends process `pid_text` by force (SIGKILL) once it is sure the pid still names the process
// the row showed: it holds the process through a pidfd, and its start time must equal
// `start_time`. Refuses texts that are not a pid, pid 0 and 1, and this program. Succeeds only
// once the process has ended (at most kEndWait). Blocks: call it from a worker thread.
EndOutcome end_process_checked(std::string_view pid_text, std::optional<std::uint64_t> start_time);

// Worker body of the End button: end_process_checked, then the outcome into the slot and a
// repaint.
void end_process(std::string pid_text, std::optional<std::uint64_t> start_time,
                 SharedSlot<EndOutcome> slot, GuiHandle gui);

// The command that opens an administrator shell in a terminal window: the terminal emulator
// with "-e" and pkexec with a shell, else sudo -i. Fails with a clear text, before anything is
// started, when the terminal emulator or both pkexec and sudo are missing.
Result<std::vector<std::string>> admin_terminal_command(std::string_view search_path);

// Starts that command in a session of its own. Success means the terminal started (and did
// not fail at once); the error text otherwise.
std::optional<std::string> start_admin_terminal(std::string_view search_path);

// Worker body: starts the administrator shell with this process's PATH and stores the outcome
// (nothing on success, else the error text) in the slot, then asks for a repaint.
void start_admin_cmd(SharedSlot<std::optional<std::string>> slot, GuiHandle gui);

}  // namespace tav
