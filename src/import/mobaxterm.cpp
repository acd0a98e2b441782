#include "import/mobaxterm.hpp"

#include <cstdlib>

#include "base/port.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/candidates.hpp"
#include "import/text_lines.hpp"
#include "session/session.hpp"

namespace tav {

namespace {

std::string_view trim_end_ws(std::string_view s) {
    // Trailing white space only: the start of the line keeps its blanks.
    const std::string_view trimmed = trim_ws(s);
    if (trimmed.empty()) return {};
    const std::size_t end = static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size();
    return s.substr(0, end);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

ImportResult import_mobaxterm_ini(std::string_view text, std::string_view home) {
    ImportResult result;
    bool in_bookmarks = false;
    std::string folder;
    std::size_t other_types = 0;

    TextLines lines(text);
    for (std::string_view line; lines.next(line);) {
        line = trim_end_ws(line);

        if (!line.empty() && line.front() == '[') {
            in_bookmarks = line.starts_with("[Bookmarks");
            folder.clear();
            continue;
        }
        if (!in_bookmarks) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);

        if (key == "SubRep") {
            folder = replace_all(trim_ws(value), "\\", "/");
            continue;
        }
        if (value.empty() || value.front() != '#') continue;

        const auto fields = split(value, '#');
        const bool ssh = fields.size() >= 2 && fields[1] == "109";
        const bool rdp = fields.size() >= 2 && fields[1] == "91";
        if (!ssh && !rdp) {
            ++other_types;
            continue;
        }
        const auto parts = split(fields.size() > 2 ? fields[2] : std::string_view(), '%');
        if (parts.size() < 2 || trim_ws(parts[1]).empty()) continue;

        Session s = new_session(ssh ? SessionProtocol::Ssh : SessionProtocol::Rdp);
        s.name = std::string(trim_ws(key));
        s.host = std::string(trim_ws(parts[1]));
        const auto port = parts.size() > 2 ? parse_port(trim_ws(parts[2])) : std::nullopt;
        s.port = port && *port >= 1 ? *port : (ssh ? 22 : 3389);
        if (parts.size() >= 4) s.username = std::string(trim_ws(parts[3]));
        s.group = folder.empty() ? std::string("MobaXterm") : "MobaXterm/" + folder;

        ImportCandidate c;
        if (ssh) {
            const std::string_view raw = parts.size() >= 15 ? trim_ws(parts[14]) : "";
            // This system has no drive letters: the drive placeholder goes away.
            const std::string path =
                replace_all(replace_all(raw, "_ProfileDir_", home), "_CurrentDrive_:", "");
            if (path.find_first_of("/\\") != std::string::npos) {
                if (to_lower_full(path).ends_with(".ppk")) {
                    s.auth = AuthMethod::Agent;
                    c.note =
                        tr(".ppk key: uses Pageant (or convert it to OpenSSH and choose it "
                           "as Key)",
                           "kunci .ppk: memakai Pageant (atau ubah ke OpenSSH lalu pilih "
                           "sebagai Kunci)");
                } else {
                    s.auth = AuthMethod::Key;
                    s.key_path = replace_all(path, "\\", "/");
                }
            }
            if (s.username.empty())
                c.note = tr("no user name: add one before connecting",
                            "tanpa nama pengguna: isi dulu sebelum menyambung");
        }
        c.session = std::move(s);
        c.source = ImportSource::MobaXterm;
        result.candidates.push_back(std::move(c));
    }

    if (other_types > 0)
        result.warnings.push_back(
            trf("MobaXterm: {} session(s) of other types (Telnet, VNC, FTP…) skipped",
                "MobaXterm: {} sesi jenis lain (Telnet, VNC, FTP…) dilewati", other_types));
    return result;
}

std::vector<std::filesystem::path> mobaxterm_ini_paths(std::string_view home) {
    std::vector<std::filesystem::path> out;
    if (!home.empty())
        out.push_back(std::filesystem::path(home) / "Documents" / "MobaXterm" / "MobaXterm.ini");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        out.push_back(std::filesystem::path(config) / "MobaXterm" / "MobaXterm.ini");
    else if (!home.empty())
        out.push_back(std::filesystem::path(home) / ".config" / "MobaXterm" / "MobaXterm.ini");
    return out;
}

ImportResult import_user_mobaxterm(std::string_view home) {
    ImportResult result;
    for (const auto& path : mobaxterm_ini_paths(home))
        if (auto text = read_text_lossy(path))
            append_import_result(result, import_mobaxterm_ini(*text, home));
    return result;
}

}  // namespace tav
