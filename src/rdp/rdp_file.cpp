#include "rdp/rdp_file.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "rdp/rdp_control.hpp"

namespace tav {

bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string rdp_file_text(const Session& s) {
    std::vector<std::string> lines{
        fmt::format("full address:s:{}:{}", s.host, s.port),
        "prompt for credentials:i:0",
        "administrative session:i:0",
        "redirectclipboard:i:1",
        "redirectprinters:i:0",
        "audiomode:i:2",
        "autoreconnection enabled:i:1",
        "authentication level:i:2",
        "compression:i:1",
        "bitmapcachepersistenable:i:1",
    };
    const std::string_view user = trim_ws(s.username);
    if (!user.empty()) lines.push_back(fmt::format("username:s:{}", user));
    if (!s.rdp_fullscreen) {
        lines.emplace_back("screen mode id:i:1");
        lines.push_back(
            fmt::format("desktopwidth:i:{}", std::max<std::uint32_t>(s.rdp_width, 640)));
        lines.push_back(
            fmt::format("desktopheight:i:{}", std::max<std::uint32_t>(s.rdp_height, 480)));
    } else {
        lines.emplace_back("screen mode id:i:2");
        lines.emplace_back("use multimon:i:0");
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> external_rdp_command(const Session& s, const std::filesystem::path& file,
                                              bool with_password) {
    std::vector<std::string> argv;
    if (!with_password) argv = {"x-terminal-emulator", "-e"};
    argv.emplace_back("xfreerdp");
    argv.push_back(file.string());
    // The file's "full address" cannot carry an IPv6 host: host and port are given again.
    argv.push_back("/v:" + xfreerdp_host(trim_ws(s.host)));
    argv.push_back(fmt::format("/port:{}", s.port));
    argv.emplace_back("/cert:tofu");
    if (with_password) argv.emplace_back("/from-stdin:force");
    return argv;
}

Result<std::filesystem::path> launch_external_rdp(const Session& s, const Secret* password) {
    if (!is_uuid(s.id)) {
        return fail(tr("The session's id is not a UUID.", "Id sesi bukan UUID."));
    }
    if (auto r = check_rdp_name(tr("host name", "nama host"), s.host); !r) return fail(r.error());
    if (auto r = check_rdp_name(tr("user name", "nama pengguna"), s.username); !r) {
        return fail(r.error());
    }
    // xfreerdp reads the password line first and, only when it has no user name, asks for the
    // user name and the domain after it: without a user name it runs in a terminal, where the
    // user can answer all three.
    const bool with_password = password && !password->empty() && !trim_ws(s.username).empty();
    if (with_password) {
        if (auto r = check_rdp_password(*password); !r) return fail(r.error());
    }
    const auto written = [&]() -> Result<std::filesystem::path> {
        auto dir = private_temp_dir();
        if (!dir) return fail(dir.error());
        auto path = temp_file_path(*dir, s.id + ".rdp", OnCollision::Replace);
        if (!path) return fail(path.error());
        if (auto r = write_file_atomic(*path, rdp_file_text(s)); !r) return fail(r.error());
        return *path;
    }();
    if (!written) {
        return fail(
            Error(written.error()).context(tr("writing the .rdp file", "menulis berkas .rdp")));
    }
    const auto starting = [](Error e) {
        return fail(std::move(e).context(tr("starting xfreerdp", "menjalankan xfreerdp")));
    };
    // The terminal starts without it and closes at once: a missing client is found here.
    if (!with_password) {
        if (auto r = find_rdp_client(); !r) return starting(r.error());
    }
    ChildOptions options;
    options.input_pipe = with_password;
    options.own_session = true;
    auto child = ChildProcess::start(external_rdp_command(s, *written, with_password), options);
    if (!child) return starting(std::move(child.error()));
    if (with_password) {
        (void)child->write_input(password->view());
        (void)child->write_input("\n");
        child->close_input();
    }
    child->detach();
    return *written;
}

}  // namespace tav
