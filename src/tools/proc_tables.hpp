#pragma once
// The system tables read straight from the kernel's files: running processes (/proc), listening
// sockets (/proc/net) with the process owning each, and PCI and USB devices (/sys) named from
// the pci.ids and usb.ids lists. Every reader takes the root folder the system files hang
// below ("/" normally), reads nothing else and never fails: what cannot be read is left out.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// The fields of /proc/<pid>/stat the tables use.
struct ProcStat {
    std::string name;              // the command name between the first '(' and the last ')'
    char state = '?';              // field 3
    std::uint64_t start_time = 0;  // field 22, clock ticks after boot
    std::uint64_t rss_pages = 0;   // field 24
};

// Reads one /proc/<pid>/stat line; none when it is not of that form.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// A number of KiB as the memory cells write it: "12,345 K".
std::string memory_text(std::uint64_t kib);

// Reads a memory cell ("12,345 K", "12.345 k", "1234"); none when the text is not a number.
std::optional<std::uint64_t> parse_mem_usage(std::string_view text);

struct ProcessRow {
    pid_t pid = 0;
    ProcStat stat;
    std::uint64_t rss_kib = 0;
};

// The stat line of process `pid` from root/proc/<pid>/stat; none when it cannot be read.
std::optional<ProcStat> read_proc_stat(const std::filesystem::path& root, pid_t pid);

// Whether the process has ended and only waits to be reaped by its parent (zombie or dead).
bool has_ended(const ProcStat& stat);

// The start time of process `pid` from root/proc/<pid>/stat; none when it cannot be read.
std::optional<std::uint64_t> process_start_time(const std::filesystem::path& root, pid_t pid);

// Every process under root/proc, by pid.
std::vector<ProcessRow> read_processes(const std::filesystem::path& root);

// One socket line of /proc/net/{tcp,tcp6,udp,udp6}.
struct SocketRow {
    std::string address;  // 127.0.0.1, ::1, 0.0.0.0, ::
    std::uint16_t port = 0;
    int state = 0;  // 0x0A: listening (TCP); 0x07: unconnected (UDP)
    std::uint64_t inode = 0;
};

// Reads a /proc/net socket table of one address family (the header line and malformed lines
// are skipped).
std::vector<SocketRow> parse_proc_net(std::string_view text, bool ipv6);

// Socket inode → pid of a process holding it, from the root/proc/<pid>/fd links "socket:[N]".
// Processes whose descriptors cannot be read are left out.
std::map<std::uint64_t, pid_t> socket_owners(const std::filesystem::path& root);

struct PortRow {
    std::string proto;  // "TCP" or "UDP"
    std::string address;
    std::uint16_t port = 0;
    std::optional<pid_t> pid;  // none when no readable process holds the socket
    std::string process;
    std::optional<std::uint64_t> start_time;  // the owning process's, when it could be read
};

// Listening TCP sockets and bound, unconnected UDP sockets of both families, sorted by
// protocol, then port, then address.
std::vector<PortRow> read_ports(const std::filesystem::path& root);

// Names from a pci.ids or usb.ids list.
class IdNames {
  public:
    static IdNames parse(std::string_view text);
    static IdNames load(const std::filesystem::path& file);  // empty when it cannot be read
    std::optional<std::string> vendor(unsigned vendor) const;
    std::optional<std::string> device(unsigned vendor, unsigned device) const;
    std::optional<std::string> device_class(unsigned cls) const;

  private:
    std::map<unsigned, std::string> vendors_;
    std::map<std::uint32_t, std::string> devices_;
    std::map<unsigned, std::string> classes_;
};

struct DeviceRow {
    std::string device_class;
    std::string name;
    std::string manufacturer;
    std::optional<std::string> driver;  // none: no driver is bound
};

// PCI devices of root/sys/bus/pci/devices and USB devices of root/sys/bus/usb/devices, sorted
// by class, then name, ignoring case.
std::vector<DeviceRow> read_devices(const std::filesystem::path& root, const IdNames& pci,
                                    const IdNames& usb);

// Where the id lists are installed.
inline const std::filesystem::path kPciIds = "/usr/share/misc/pci.ids";
inline const std::filesystem::path kUsbIds = "/usr/share/misc/usb.ids";

// The table sort's order on two cells: every cell that reads as a number (parse_mem_usage)
// before every other cell; numbers by value; other cells by their full Unicode lower case,
// byte by byte (a prefix first). A strict weak ordering, so any sort may use it: comparing
// numbers with numbers and everything else as text would make "2" < "10" < "1a" < "2".
bool cell_less(std::string_view a, std::string_view b);

// Whether row a sorts before row b by column `column` (a missing cell counts as empty),
// ascending or descending.
bool compare_table_rows(std::size_t column, bool ascending, const std::vector<std::string>& a,
                        const std::vector<std::string>& b);

}  // namespace tav
