#include "tools/proc_tables.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <tuple>

#include "base/unicode.hpp"

namespace tav {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_small(const fs::path& path, std::size_t limit = 1 << 20) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string first_line(std::string_view text) {
    auto end = text.find('\n');
    return std::string(trim_ws(text.substr(0, end)));
}

template <class T>
std::optional<T> parse_num(std::string_view s, int base = 10) {
    T value{};
    if (s.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<pid_t> pid_name(const std::string& name) {
    auto pid = parse_num<pid_t>(name);
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::uint64_t page_kib() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint64_t>(page) / 1024 : 4;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    if (!parse_num<pid_t>(trim_ws(text.substr(0, open)))) return std::nullopt;
    ProcStat st;
    st.name = std::string(text.substr(open + 1, close - open - 1));
    auto fields = split_ws(text.substr(close + 1));
    // fields[0] is field 3 (state); field n is fields[n - 3].
    if (fields.size() < 22 || fields[0].size() != 1) return std::nullopt;
    st.state = fields[0][0];
    auto start = parse_num<std::uint64_t>(fields[19]);
    auto rss = parse_num<std::int64_t>(trim_ws(fields[21]));
    if (!start || !rss) return std::nullopt;
    st.start_time = *start;
    st.rss_pages = *rss > 0 ? static_cast<std::uint64_t>(*rss) : 0;
    return st;
}

std::string memory_text(std::uint64_t kib) {
    std::string digits = std::to_string(kib);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + " K";
}

std::optional<std::uint64_t> parse_mem_usage(std::string_view text) {
    std::string_view t = trim_ws(text);
    if (t.empty()) return std::nullopt;
    std::string digits;
    for (char c : t) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty()) return std::nullopt;
    if (t.back() == 'K' || t.back() == 'k') {
        std::size_t pos = 0;
        while (pos < t.size()) {
            char32_t cp = next_code_point(t, pos);
            bool fits = (cp >= '0' && cp <= '9') || cp == ' ' || cp == ',' || cp == '.' ||
                        cp == 0xA0 || cp == 'K' || cp == 'k';
            if (!fits) return std::nullopt;
        }
    } else if (digits.size() != t.size()) {
        return std::nullopt;
    }
    return parse_num<std::uint64_t>(digits);
}

std::optional<ProcStat> read_proc_stat(const fs::path& root, pid_t pid) {
    auto text = read_small(root / "proc" / std::to_string(pid) / "stat", 4096);
    if (!text) return std::nullopt;
    return parse_proc_stat(*text);
}

bool has_ended(const ProcStat& stat) {
    return stat.state == 'Z' || stat.state == 'X';
}

std::optional<std::uint64_t> process_start_time(const fs::path& root, pid_t pid) {
    auto st = read_proc_stat(root, pid);
    if (!st) return std::nullopt;
    return st->start_time;
}

std::vector<ProcessRow> read_processes(const fs::path& root) {
    std::vector<ProcessRow> rows;
    std::error_code ec;
    const std::uint64_t kib_per_page = page_kib();
    for (fs::directory_iterator it(root / "proc", ec), end; !ec && it != end; it.increment(ec)) {
        auto pid = pid_name(it->path().filename().string());
        if (!pid) continue;
        auto text = read_small(it->path() / "stat", 4096);
        if (!text) continue;
        auto st = parse_proc_stat(*text);
        if (!st) continue;
        ProcessRow row;
        row.pid = *pid;
        row.rss_kib = st->rss_pages * kib_per_page;
        row.stat = std::move(*st);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return rows;
}

std::vector<SocketRow> parse_proc_net(std::string_view text, bool ipv6) {
    std::vector<SocketRow> rows;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        auto f = split_ws(line);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (f.size() < 10 || f[0].empty() || f[0].back() != ':') continue;
        auto colon = f[1].find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view hex = f[1].substr(0, colon);
        auto port = parse_num<std::uint16_t>(f[1].substr(colon + 1), 16);
        auto state = parse_num<int>(f[3], 16);
        auto inode = parse_num<std::uint64_t>(f[9]);
        if (!port || !state || !inode || hex.size() != (ipv6 ? 32u : 8u)) continue;
        // The kernel writes each 32-bit word of the address as the host reads it.
        unsigned char bytes[16];
        bool good = true;
        for (std::size_t w = 0; w < hex.size() / 8; ++w) {
            auto word = parse_num<std::uint32_t>(hex.substr(w * 8, 8), 16);
            if (!word) {
                good = false;
                break;
            }
            std::memcpy(bytes + w * 4, &*word, 4);
        }
        if (!good) continue;
        char buf[INET6_ADDRSTRLEN] = {};
        if (!inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf)) continue;
        rows.push_back(SocketRow{buf, *port, *state, *inode});
    }
    return rows;
}

std::map<std::uint64_t, pid_t> socket_owners(const fs::path& root) {
    std::map<std::uint64_t, pid_t> owners;
    std::error_code ec;
    for (fs::directory_iterator it(root / "proc", ec), end; !ec && it != end; it.increment(ec)) {
        auto pid = pid_name(it->path().filename().string());
        if (!pid) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
             fd.increment(fd_ec)) {
            std::error_code link_ec;
            std::string target = fs::read_symlink(fd->path(), link_ec).string();
            if (link_ec || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
            auto inode =
                parse_num<std::uint64_t>(std::string_view(target).substr(8, target.size() - 9));
            if (inode) owners.try_emplace(*inode, *pid);
        }
    }
    return owners;
}

std::vector<PortRow> read_ports(const fs::path& root) {
    struct Source {
        const char* file;
        const char* proto;
        bool ipv6;
        int state;
    };
    static constexpr Source sources[] = {{"tcp", "TCP", false, 0x0A},
                                         {"tcp6", "TCP", true, 0x0A},
                                         {"udp", "UDP", false, 0x07},
                                         {"udp6", "UDP", true, 0x07}};
    std::vector<PortRow> rows;
    std::vector<std::pair<std::size_t, std::uint64_t>> inodes;
    for (const auto& src : sources) {
        auto text = read_small(root / "proc" / "net" / src.file, 64 << 20);
        if (!text) continue;
        for (auto& s : parse_proc_net(*text, src.ipv6)) {
            if (s.state != src.state) continue;
            inodes.emplace_back(rows.size(), s.inode);
            rows.push_back(
                PortRow{src.proto, std::move(s.address), s.port, std::nullopt, {}, std::nullopt});
        }
    }
    if (rows.empty()) return rows;
    auto owners = socket_owners(root);
    std::map<pid_t, std::optional<ProcStat>> stats;
    for (auto [index, inode] : inodes) {
        if (inode == 0) continue;
        auto owner = owners.find(inode);
        if (owner == owners.end()) continue;
        PortRow& row = rows[index];
        row.pid = owner->second;
        auto st = stats.find(owner->second);
        if (st == stats.end()) {
            st = stats.emplace(owner->second, read_proc_stat(root, owner->second)).first;
        }
        if (st->second) {
            row.process = st->second->name;
            row.start_time = st->second->start_time;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PortRow& a, const PortRow& b) {
        return std::tie(a.proto, a.port, a.address) < std::tie(b.proto, b.port, b.address);
    });
    return rows;
}

IdNames IdNames::parse(std::string_view text) {
    IdNames ids;
    enum class Section { None, Vendor, Class, Other } section = Section::None;
    unsigned current = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        auto name_after = [&](std::size_t at) {
            return std::string(trim_ws(line.substr(std::min(at, line.size()))));
        };
        if (line[0] != '\t') {
            if (line.size() > 6 && line.substr(4, 2) == "  ") {
                if (auto v = parse_num<unsigned>(line.substr(0, 4), 16)) {
                    section = Section::Vendor;
                    current = *v;
                    ids.vendors_[*v] = name_after(6);
                    continue;
                }
            }
            if (line.starts_with("C ") && line.size() > 6 && line.substr(4, 2) == "  ") {
                if (auto c = parse_num<unsigned>(line.substr(2, 2), 16)) {
                    section = Section::Class;
                    current = *c;
                    ids.classes_[*c] = name_after(6);
                    continue;
                }
            }
            section = Section::Other;
            continue;
        }
        if (line.size() > 1 && line[1] == '\t') continue;  // subsystems, programming interfaces
        if (section == Section::Vendor && line.size() > 7 && line.substr(5, 2) == "  ") {
            if (auto d = parse_num<unsigned>(line.substr(1, 4), 16)) {
                ids.devices_[(current << 16) | *d] = name_after(7);
            }
        }
    }
    return ids;
}

IdNames IdNames::load(const fs::path& file) {
    auto text = read_small(file, 64 << 20);
    return text ? parse(*text) : IdNames{};
}

std::optional<std::string> IdNames::vendor(unsigned v) const {
    auto it = vendors_.find(v);
    return it == vendors_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> IdNames::device(unsigned v, unsigned d) const {
    auto it = devices_.find((static_cast<std::uint32_t>(v & 0xFFFF) << 16) | (d & 0xFFFF));
    return it == devices_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> IdNames::device_class(unsigned c) const {
    auto it = classes_.find(c);
    return it == classes_.end() ? std::nullopt : std::optional(it->second);
}

namespace {

std::optional<unsigned> read_hex(const fs::path& file) {
    auto text = read_small(file, 256);
    if (!text) return std::nullopt;
    std::string s = first_line(*text);
    std::string_view v = s;
    if (v.starts_with("0x")) v.remove_prefix(2);
    return parse_num<unsigned>(v, 16);
}

std::optional<std::string> read_line(const fs::path& file) {
    auto text = read_small(file, 4096);
    if (!text) return std::nullopt;
    std::string s = first_line(*text);
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<std::string> bound_driver(const fs::path& dev) {
    std::error_code ec;
    auto target = fs::read_symlink(dev / "driver", ec);
    if (ec || target.filename().empty()) return std::nullopt;
    return target.filename().string();
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

std::vector<fs::path> sorted_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<DeviceRow> read_devices(const fs::path& root, const IdNames& pci, const IdNames& usb) {
    std::vector<DeviceRow> rows;
    for (const auto& dev : sorted_entries(root / "sys" / "bus" / "pci" / "devices")) {
        auto vendor = read_hex(dev / "vendor");
        auto device = read_hex(dev / "device");
        if (!vendor || !device) continue;
        DeviceRow row;
        if (auto cls = read_hex(dev / "class")) {
            unsigned base = (*cls >> 16) & 0xFF;
            row.device_class = pci.device_class(base).value_or("");
        }
        row.manufacturer = pci.vendor(*vendor).value_or(hex4(*vendor));
        row.name = pci.device(*vendor, *device).value_or(hex4(*vendor) + ":" + hex4(*device));
        row.driver = bound_driver(dev);
        rows.push_back(std::move(row));
    }
    for (const auto& dev : sorted_entries(root / "sys" / "bus" / "usb" / "devices")) {
        // Devices have ids; their interfaces ("1-1:1.0") do not.
        auto vendor = read_hex(dev / "idVendor");
        auto product = read_hex(dev / "idProduct");
        if (!vendor || !product) continue;
        std::optional<unsigned> cls = read_hex(dev / "bDeviceClass");
        std::optional<std::string> driver;
        // A device of class 0 says its class in its interfaces, whose drivers do its work.
        const std::string prefix = dev.filename().string() + ":";
        for (const auto& sub : sorted_entries(dev)) {
            if (!sub.filename().string().starts_with(prefix)) continue;
            if (!cls || *cls == 0) {
                if (auto c = read_hex(sub / "bInterfaceClass")) cls = c;
            }
            if (!driver) driver = bound_driver(sub);
        }
        if (!driver) driver = bound_driver(dev);
        DeviceRow row;
        row.device_class = cls ? usb.device_class(*cls).value_or("") : "";
        row.manufacturer = usb.vendor(*vendor)
                               .or_else([&] { return read_line(dev / "manufacturer"); })
                               .value_or(hex4(*vendor));
        row.name = usb.device(*vendor, *product)
                       .or_else([&] { return read_line(dev / "product"); })
                       .value_or(hex4(*vendor) + ":" + hex4(*product));
        row.driver = std::move(driver);
        rows.push_back(std::move(row));
    }
    // Ignoring case, as people read a list; the exact text breaks ties.
    struct Keyed {
        std::string device_class;
        std::string name;
        DeviceRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) {
        keyed.push_back({to_lower_full(row.device_class), to_lower_full(row.name), std::move(row)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.device_class, a.name, a.row.device_class, a.row.name) <
               std::tie(b.device_class, b.name, b.row.device_class, b.row.name);
    });
    rows.clear();
    for (auto& k : keyed) rows.push_back(std::move(k.row));
    return rows;
}

bool cell_less(std::string_view a, std::string_view b) {
    const auto na = parse_mem_usage(a);
    const auto nb = parse_mem_usage(b);
    if (na && nb) return *na < *nb;
    if (na || nb) return na.has_value();  // a number sorts before any text
    return to_lower_full(a) < to_lower_full(b);
}

bool compare_table_rows(std::size_t column, bool ascending, const std::vector<std::string>& a,
                        const std::vector<std::string>& b) {
    std::string_view ca = column < a.size() ? std::string_view(a[column]) : std::string_view();
    std::string_view cb = column < b.size() ? std::string_view(b[column]) : std::string_view();
    return ascending ? cell_less(ca, cb) : cell_less(cb, ca);
}

}  // namespace tav
