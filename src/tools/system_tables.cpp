// The system tables' loads from /proc and /sys, ending a process through a pidfd, and the
// administrator shell in a terminal window.
#include "tools/system_tables.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "tools/runner.hpp"

namespace tav {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> headers_of(ToolKind mode) {
    switch (mode) {
        case ToolKind::Processes:
            return {tr("Process", "Proses"), tr("PID", "PID"), tr("Memory", "Memori")};
        case ToolKind::Hardware:
            return {tr("Class", "Kelas"), tr("Name", "Nama"), tr("Manufacturer", "Produsen"),
                    tr("Status", "Status")};
        default:
            return {tr("Proto", "Proto"), tr("Address", "Alamat"), tr("Port", "Port"),
                    tr("PID", "PID"), tr("Process", "Proses")};
    }
}

SystemTable process_table(const fs::path& root) {
    SystemTable t;
    t.end_columns = std::pair<std::size_t, std::size_t>{1, 0};
    t.headers = headers_of(ToolKind::Processes);
    for (const auto& p : read_processes(root)) {
        if (has_ended(p.stat)) continue;  // gone, only not yet reaped by its parent
        t.rows.push_back(
            {utf8_or_replacement(p.stat.name), std::to_string(p.pid), memory_text(p.rss_kib)});
        t.start_times.push_back(p.stat.start_time);
    }
    return t;
}

TableLoadResult device_table(const SystemSources& src) {
    const IdNames pci = IdNames::load(src.pci_ids);
    const IdNames usb = IdNames::load(src.usb_ids);
    auto devices = read_devices(src.root, pci, usb);
    if (devices.empty()) {
        return std::string(
            tr("The system reported no devices.", "Sistem tidak melaporkan perangkat apa pun."));
    }
    SystemTable t;
    t.headers = headers_of(ToolKind::Hardware);
    for (auto& d : devices) {
        t.rows.push_back({utf8_or_replacement(d.device_class), utf8_or_replacement(d.name),
                          utf8_or_replacement(d.manufacturer),
                          d.driver ? utf8_or_replacement(*d.driver)
                                   : std::string(tr("no driver", "tanpa driver"))});
    }
    return t;
}

SystemTable port_table(const fs::path& root) {
    SystemTable t;
    t.end_columns = std::pair<std::size_t, std::size_t>{3, 4};
    t.headers = headers_of(ToolKind::OpenPorts);
    for (auto& p : read_ports(root)) {
        t.rows.push_back({p.proto, p.address, std::to_string(p.port),
                          p.pid ? std::to_string(*p.pid) : std::string(),
                          utf8_or_replacement(p.process)});
        t.start_times.push_back(p.start_time);
    }
    return t;
}

std::string errno_text(int e) {
    return std::generic_category().message(e);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TableLoadResult load_system_table(ToolKind mode, const SystemSources& sources) {
    switch (mode) {
        case ToolKind::Processes:
            return process_table(sources.root);
        case ToolKind::Hardware:
            return device_table(sources);
        default:
            return port_table(sources.root);
    }
}

void refresh_system_table(TableTool& tool, const GuiHandle& gui) {
    auto slot = std::make_shared<ResultSlot<TableLoadResult>>();
    tool.loading_slot = slot;
    std::thread([slot, gui, mode = tool.mode] {
        TableLoadResult result = load_system_table(mode);
        slot->put(std::move(result));
        gui.request_repaint();
    }).detach();
}

EndOutcome end_process_checked(std::string_view pid_text, std::optional<std::uint64_t> start_time) {
    const EndOutcome not_a_pid{true, trf("Not a process id: {}", "Bukan id proses: {}", pid_text)};
    if (pid_text.empty() ||
        !std::all_of(pid_text.begin(), pid_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return not_a_pid;
    pid_t pid = 0;
    auto [ptr, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (ec != std::errc() || ptr != pid_text.data() + pid_text.size() || pid <= 0) return not_a_pid;
    if (pid == 1) {
        return {true, tr("Process 1 keeps the system running; it is not ended.",
                         "Proses 1 menjalankan sistem; tidak diakhiri.")};
    }
    if (pid == ::getpid()) {
        return {true, trf("Process {} is this program; it is not ended.",
                          "Proses {} adalah program ini; tidak diakhiri.", pid)};
    }
    const auto gone = [&] {
        return EndOutcome{true,
                          trf("Process {} has already ended.", "Proses {} sudah berakhir.", pid)};
    };
    // The pidfd names this one process for as long as we hold it, whatever later takes its pid.
    Fd fd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    if (fd.fd < 0) {
        const int e = errno;
        if (e == ESRCH) return gone();
        return {true, trf("Could not end process {}: {}", "Gagal mengakhiri proses {}: {}", pid,
                          errno_text(e))};
    }
    const auto now = read_proc_stat("/", pid);
    if (!now) return gone();
    if (!start_time || now->start_time != *start_time) {
        return {true, trf("Process {} is no longer the one listed; it was not ended.",
                          "Proses {} bukan lagi yang ditampilkan; tidak diakhiri.", pid)};
    }
    if (has_ended(*now)) return gone();  // a zombie takes no signal and stays until reaped
    if (::syscall(SYS_pidfd_send_signal, fd.fd, SIGKILL, nullptr, 0) != 0) {
        const int e = errno;
        if (e == ESRCH) return gone();
        return {true, trf("Could not end process {}: {}", "Gagal mengakhiri proses {}: {}", pid,
                          errno_text(e))};
    }
    // The kernel ignores the signal for some processes (its own threads): "ended" only once
    // the process has really ended.
    pollfd ended{fd.fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&ended, 1, static_cast<int>(kEndWait.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return {true, trf("Process {} did not end.", "Proses {} tidak berakhir.", pid)};
    }
    return {false, trf("Process {} ended.", "Proses {} diakhiri.", pid)};
}

void end_process(std::string pid_text, std::optional<std::uint64_t> start_time,
                 SharedSlot<EndOutcome> slot, GuiHandle gui) {
    EndOutcome outcome = end_process_checked(pid_text, start_time);
    slot->put(std::move(outcome));
    gui.request_repaint();
}

Result<std::vector<std::string>> admin_terminal_command(std::string_view search_path) {
    auto terminal = find_program("x-terminal-emulator", search_path);
    if (!terminal) {
        return fail(tr("no terminal emulator (x-terminal-emulator) is installed",
                       "tidak ada emulator terminal (x-terminal-emulator) yang terpasang"));
    }
    std::vector<std::string> argv = {terminal->string(), "-e"};
    if (auto pkexec = find_program("pkexec", search_path)) {
        const char* shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
        argv.push_back(pkexec->string());
        argv.push_back(shell);
        return argv;
    }
    if (auto sudo = find_program("sudo", search_path)) {
        argv.push_back(sudo->string());
        argv.push_back("-i");
        return argv;
    }
    return fail(tr("neither pkexec nor sudo is installed", "pkexec maupun sudo tidak terpasang"));
}

std::optional<std::string> start_admin_terminal(std::string_view search_path) {
    auto argv = admin_terminal_command(search_path);
    if (!argv) return argv.error().message();
    ChildOptions options;
    options.own_session = true;
    auto child = ChildProcess::start(*argv, options);
    if (!child) return child.error().message();
    // A terminal that cannot open (no display) ends at once with an error; one that hands its
    // window to a server ends at once with 0.
    if (child->wait_for(std::chrono::seconds(1))) {
        auto status = child->exit_status();
        if (status && (status->exit_code != 0 || status->signal != 0)) {
            if (status->signal != 0) {
                return trf("{}: ended by signal {}", "{}: diakhiri oleh sinyal {}", (*argv)[0],
                           status->signal);
            }
            return fmt::format("{}: exit code: {}", (*argv)[0], status->exit_code);
        }
        return std::nullopt;
    }
    child->detach();
    return std::nullopt;
}

void start_admin_cmd(SharedSlot<std::optional<std::string>> slot, GuiHandle gui) {
    const char* path = std::getenv("PATH");
    std::optional<std::string> outcome = start_admin_terminal(path ? path : "/usr/bin:/bin");
    slot->put(std::move(outcome));
    gui.request_repaint();
}

}  // namespace tav
