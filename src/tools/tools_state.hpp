#pragma once
// The states of all tool windows, what a tool window asks of the shell, and the result lines
// tools leave for the status bar. A tool is open exactly while its state exists (or, for the
// ASCII table and the tunnels window, while its flag is set).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "tools/keygen.hpp"
#include "tools/scan.hpp"

namespace tav {

// Which tool the tools list picked; 255 = nothing.
enum class ToolKind : std::uint8_t {
    Processes = 0,
    Hardware = 1,
    AdminCmd = 2,
    TextEditor = 3,
    FolderDiff = 4,
    AsciiTable = 5,
    Tunnels = 6,
    KeyGenerator = 7,
    OpenPorts = 8,
    NetworkScanner = 9,
    PortScanner = 10,
    None = 255,
};
inline constexpr std::size_t kToolCount = 11;

// A line of text with the colour it is shown in: ok = green, else red.
struct ToolMessage {
    std::string text;
    bool ok = true;
    bool operator==(const ToolMessage&) const = default;
};

// ---- System tables: running processes, hardware devices, listening ports ----

// One load of a system table.
struct SystemTable {
    // (process id column, name column) when rows can be ended; none for hardware devices.
    std::optional<std::pair<std::size_t, std::size_t>> end_columns;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    // For tables whose rows can be ended: each row's process start time (clock ticks after
    // boot), by which ending checks that the pid still names the process the row showed; none
    // when it could not be read.
    std::vector<std::optional<std::uint64_t>> start_times;
};

// The row whose End button was clicked, awaiting confirmation.
struct PendingEnd {
    std::string pid;
    std::string name;
    std::optional<std::uint64_t> start_time;
};

// What ending a process gave: an is-error flag and the text shown.
struct EndOutcome {
    bool is_error = false;
    std::string text;
};

// Sort direction of a table tool.
enum class SortDirection : std::uint8_t { Descending = 0, Ascending = 1, Unsorted = 2 };

using TableLoadResult = std::variant<SystemTable, std::string>;  // the table, or an error text

struct TableTool {
    std::optional<SystemTable> table;
    std::string filter;
    std::optional<std::string> error;
    std::optional<PendingEnd> pending_end;
    std::optional<ToolMessage> end_message;
    std::size_t sort_column = 0;
    SortDirection sort_direction = SortDirection::Unsorted;
    std::optional<SharedSlot<TableLoadResult>> loading_slot;
    std::optional<SharedSlot<EndOutcome>> end_slot;
    ToolKind mode = ToolKind::Processes;  // Processes, Hardware or OpenPorts
};

// ---- Text editor ----

struct EditorState {
    std::string text;        // as edited; an opened file's CR LF pairs are LF here
    std::string saved_text;  // as last opened or saved
    std::optional<std::filesystem::path> path;
    std::optional<ToolMessage> message;
    bool had_bom = false;
    bool uses_crlf = false;
    bool close_confirmation = false;
    // Set when the opened file holds characters the text field cannot keep; the text then
    // cannot be changed or saved, so the file is never rewritten with them lost.
    bool read_only = false;

    bool modified() const { return text != saved_text; }
};

// ---- Folder comparison ----

enum class DiffKind : std::uint8_t { OnlyLeft = 0, OnlyRight = 1, Different = 2, Identical = 3 };

struct DiffRow {
    std::string path;  // relative, "/" between names
    DiffKind kind = DiffKind::Identical;
    bool operator==(const DiffRow&) const = default;
};

using DiffResult = std::variant<std::vector<DiffRow>, std::string>;  // rows, or an error text

struct DiffState {
    std::string left;
    std::string right;
    std::optional<std::vector<DiffRow>> rows;
    std::optional<std::string> error;
    std::optional<SharedSlot<DiffResult>> slot;
    bool show_identical = false;
};

// ---- SSH key generator ----

using KeygenResult = std::variant<GeneratedKey, std::string>;  // the key, or an error text

struct KeygenState {
    std::string comment;
    std::string passphrase;
    std::string repeat;
    std::optional<GeneratedKey> result;
    std::optional<ToolMessage> message;
    std::optional<SharedSlot<KeygenResult>> slot;
    KeyType key_type = KeyType::Ed25519;
    // The file chosen to save the shown key to while the question whether to replace the key
    // pair already there waits for its answer.
    std::optional<std::filesystem::path> replace_question;
};

// ---- Network and port scanners ----

struct NetScanState {
    std::string addresses;
    std::string ports;
    std::optional<std::string> error;
    std::shared_ptr<ScanProgress> progress;
};

struct PortScanState {
    std::string host;
    std::string ports;
    std::optional<std::string> error;
    std::shared_ptr<ScanProgress> progress;
};

// ---- What the host shares ----

// A result line for the status bar.
struct ToolNotice {
    std::string text;
    bool ok = true;
};

namespace tool_action {
struct EditSession {
    std::string id;
};
struct ConnectSession {
    std::string id;
};
// A new session for a host a scanner found, opened in the session editor.
struct NewSession {
    std::string host;
    std::uint16_t port = 0;
    bool rdp = false;
};
}  // namespace tool_action

// What a tool window asks of the shell; applied after all tool windows are drawn.
using ToolAction =
    std::variant<tool_action::EditSession, tool_action::ConnectSession, tool_action::NewSession>;

struct ToolsState {
    std::optional<TableTool> processes;
    std::optional<TableTool> devices;
    std::optional<TableTool> ports;
    std::optional<EditorState> editor;
    std::optional<DiffState> diff;
    std::optional<KeygenState> keygen;
    std::optional<NetScanState> net_scan;
    std::optional<PortScanState> port_scan;
    // The administrator prompt's outcome: nothing on success, else the error text.
    std::optional<SharedSlot<std::optional<std::string>>> admin_slot;
    std::vector<ToolNotice> notices;
    bool ascii_open = false;
    bool tunnels_open = false;

    // A tool window counts as open while its state exists or its flag is set.
    bool any_open() const {
        return processes || devices || ports || editor || diff || keygen || net_scan || port_scan ||
               ascii_open || tunnels_open;
    }
};

}  // namespace tav
