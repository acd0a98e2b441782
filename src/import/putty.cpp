#include "import/putty.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/candidates.hpp"
#include "import/ssh_config.hpp"
#include "import/text_lines.hpp"
#include "platform/dirs.hpp"
#include "session/session.hpp"

namespace tav {

namespace {

constexpr std::size_t kMaxSessionFileSize = 1u << 20;

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One PuTTY session as read, before it is judged.
struct PuttyValues {
    std::string key;
    std::string host_name;
    std::optional<std::uint32_t> port;
    std::string protocol;
    std::string user_name;
    std::string public_key_file;
    std::string port_forwardings;
};

struct Tunnels {
    std::vector<Forward> forwards;
    std::size_t remote = 0;
};

// "L8080=intranet:80,D1080,R2222=localhost:22", each entry optionally after 4 or 6.
Tunnels parse_port_forwardings(std::string_view value) {
    Tunnels out;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view entry = trim_ws(value.substr(start, comma - start));
        start = comma + 1;
        while (!entry.empty() && (entry.front() == '4' || entry.front() == '6'))
            entry.remove_prefix(1);
        if (entry.empty()) continue;
        const char type = entry.front();
        const std::string_view rest = entry.substr(1);
        const std::size_t eq = rest.find('=');
        const std::string_view listen = rest.substr(0, eq);
        const std::string_view dest =
            eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
        if (type == 'D') {
            if (auto port = parse_trailing_port(listen))
                out.forwards.push_back(Forward{ForwardKind::Dynamic, *port, {}, 0});
        } else if (type == 'L') {
            std::string spec(listen);
            spec += ' ';
            spec.append(dest);
            if (auto f = parse_local_forward(spec)) out.forwards.push_back(std::move(*f));
        } else if (type == 'R') {
            ++out.remote;
        }
    }
    return out;
}

std::optional<ImportCandidate> build_candidate(const PuttyValues& v, std::size_t& non_ssh) {
    const std::string name = decode_putty_name(v.key);
    const std::string_view host_name = trim_ws(v.host_name);
    if (name == "Default Settings" || host_name.empty()) return std::nullopt;
    if (!iequals_ascii(v.protocol, "ssh")) {
        ++non_ssh;
        return std::nullopt;
    }

    Session s = new_session(SessionProtocol::Ssh);
    s.name = name;
    s.group = "PuTTY";
    if (const std::size_t at = host_name.rfind('@'); at != std::string_view::npos) {
        s.username = std::string(host_name.substr(0, at));
        s.host = std::string(host_name.substr(at + 1));
    } else {
        s.host = std::string(host_name);
        s.username = std::string(trim_ws(v.user_name));
    }
    s.port = v.port && *v.port >= 1 && *v.port <= 65535 ? static_cast<std::uint16_t>(*v.port) : 22;

    bool ppk = false;
    const std::string_view key = trim_ws(v.public_key_file);
    if (!key.empty()) {
        if (to_lower_full(key).ends_with(".ppk")) {
            s.auth = AuthMethod::Agent;
            ppk = true;
        } else {
            s.auth = AuthMethod::Key;
            s.key_path = std::string(key);
        }
    }

    Tunnels tunnels = parse_port_forwardings(v.port_forwardings);
    s.forwards = std::move(tunnels.forwards);

    std::vector<std::string> notes;
    if (s.username.empty())
        notes.emplace_back(tr("no user name: add one before connecting",
                              "tanpa nama pengguna: isi dulu sebelum menyambung"));
    if (ppk)
        notes.emplace_back(
            tr(".ppk key: uses Pageant (or convert it in PuTTYgen to OpenSSH and "
               "choose it as Key)",
               "kunci .ppk: memakai Pageant (atau ubah di PuTTYgen ke format "
               "OpenSSH lalu pilih sebagai Kunci)"));
    if (tunnels.remote > 0)
        notes.push_back(trf("{} remote forward(s) not supported",
                            "{} remote forward belum didukung", tunnels.remote));

    return make_candidate(std::move(s), ImportSource::Putty, notes);
}

}  // namespace

std::optional<std::filesystem::path> putty_sessions_dir() {
    if (auto dir = env("PUTTYSESSIONS")) return std::filesystem::path(*dir);
    if (auto dir = env("PUTTYDIR")) return std::filesystem::path(*dir) / "sessions";
    const std::string home = home_dir();
    std::optional<std::filesystem::path> xdg;
    if (auto config = env("XDG_CONFIG_HOME"))
        xdg = std::filesystem::path(*config) / "putty" / "sessions";
    else if (!home.empty())
        xdg = std::filesystem::path(home) / ".config" / "putty" / "sessions";
    if (xdg && is_dir(*xdg)) return xdg;
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".putty" / "sessions";
}

std::vector<std::pair<std::string, std::string>> parse_putty_session_file(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    TextLines lines(text);
    for (std::string_view line; lines.next(line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return out;
}

std::optional<PuttySessions> PuttySessions::open(const std::filesystem::path& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    d.reset();
    std::sort(names.begin(), names.end());
    std::vector<PuttyRecord> records;
    for (auto& name : names) {
        // Folders, FIFOs and devices are not sessions.
        auto text = read_regular_file(dir / name, kMaxSessionFileSize);
        if (!text) continue;
        records.push_back(PuttyRecord{std::move(name), parse_putty_session_file(*text)});
    }
    return PuttySessions(std::move(records));
}

PuttySessions::PuttySessions(std::vector<PuttyRecord> records) : records_(std::move(records)) {
    for (std::size_t i = 0; i < records_.size(); ++i) index_.emplace(records_[i].key, i);
}

const PuttyRecord* PuttySessions::find(std::string_view subkey) const {
    const auto it = index_.find(subkey);
    return it == index_.end() ? nullptr : &records_[it->second];
}

std::vector<std::string> PuttySessions::list_subkeys() const {
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.key);
    return out;
}

std::string PuttySessions::read_value(std::string_view subkey, std::string_view name) const {
    const PuttyRecord* r = find(subkey);
    if (!r) return {};
    for (const auto& [k, v] : r->values)
        if (k == name) return utf8_or_replacement(v);
    return {};
}

std::optional<std::uint32_t> PuttySessions::read_number(std::string_view subkey,
                                                        std::string_view name) const {
    const PuttyRecord* r = find(subkey);
    if (!r) return std::nullopt;
    for (const auto& [k, v] : r->values) {
        if (k != name) continue;
        std::string_view digits = v;
        const bool negative = !digits.empty() && digits.front() == '-';
        if (negative) digits.remove_prefix(1);
        if (digits.empty() || digits.size() > 10) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (n > (negative ? 0x80000000ull : 0xFFFFFFFFull)) return std::nullopt;
        return static_cast<std::uint32_t>(negative ? (0x100000000ull - n) & 0xFFFFFFFFull : n);
    }
    return std::nullopt;
}

std::string decode_putty_name(std::string_view key) {
    std::string bytes;
    bytes.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size()) {
            const int hi = hex_digit(key[i + 1]);
            const int lo = hex_digit(key[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(key[i]);
    }
    return utf8_or_replacement(bytes);
}

ImportResult import_putty(const PuttySessions& sessions) {
    // Every record is read whole before any session is built.
    std::vector<PuttyValues> records;
    for (auto& key : sessions.list_subkeys()) {
        PuttyValues v;
        v.host_name = sessions.read_value(key, "HostName");
        v.port = sessions.read_number(key, "PortNumber");
        v.protocol = sessions.read_value(key, "Protocol");
        v.user_name = sessions.read_value(key, "UserName");
        v.public_key_file = sessions.read_value(key, "PublicKeyFile");
        v.port_forwardings = sessions.read_value(key, "PortForwardings");
        v.key = std::move(key);
        records.push_back(std::move(v));
    }
    ImportResult result;
    std::size_t non_ssh = 0;
    for (const auto& v : records)
        if (auto c = build_candidate(v, non_ssh)) result.candidates.push_back(std::move(*c));
    if (non_ssh > 0)
        result.warnings.push_back(trf("PuTTY: {} non-SSH session(s) (Telnet, serial…) skipped",
                                      "PuTTY: {} sesi non-SSH (Telnet, serial…) dilewati",
                                      non_ssh));
    return result;
}

ImportResult import_user_putty() {
    const auto dir = putty_sessions_dir();
    if (!dir) return {};
    const auto sessions = PuttySessions::open(*dir);
    if (!sessions) return {};
    return import_putty(*sessions);
}

}  // namespace tav
