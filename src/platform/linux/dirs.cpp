#include "platform/dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tav {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::string passwd_field(bool home) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    passwd pw{};
    passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr) return {};
    return home ? std::string(pw.pw_dir ? pw.pw_dir : "")
                : std::string(pw.pw_name ? pw.pw_name : "");
}

std::optional<std::filesystem::path> xdg_dir(const char* var, const char* fallback) {
    if (auto v = env(var)) return std::filesystem::path(*v) / "Tavorine";
    if (auto h = env("HOME")) return std::filesystem::path(*h) / fallback / "Tavorine";
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::string home_dir() {
    if (auto h = env("HOME")) return *h;
    return passwd_field(true);
}

std::string user_name() {
    if (auto u = env("USER")) return *u;
    return passwd_field(false);
}

std::string host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

Result<std::filesystem::path> private_temp_dir() {
    std::filesystem::path dir;
    if (auto rt = env("XDG_RUNTIME_DIR"))
        dir = std::filesystem::path(*rt) / "Tavorine";
    else
        dir = std::filesystem::path("/tmp") / ("Tavorine-" + std::to_string(getuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(dir.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return fail(dir.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a folder");
    if (st.st_uid != getuid()) return fail(dir.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return fail(dir.string() + ": " + std::strerror(errno));
    return dir;
}

}  // namespace tav

namespace tav {

namespace {

constexpr std::size_t kNameMax = 255;  // bytes in one file name (NAME_MAX)

// The length of the longest prefix of `text` that is at most `limit` bytes and does not cut
// a UTF-8 sequence.
std::size_t utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Splits "report.tar.gz" into "report.tar" and ".gz"; a leading dot is no extension, and an
// extension too long to keep beside a useful stem counts as part of the stem.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 32) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// stem + suffix + ext cut to one file name, the stem giving way.
std::string fit_name(const std::string& stem, const std::string& suffix, const std::string& ext) {
    const std::size_t room = kNameMax - suffix.size() - ext.size();
    return stem.substr(0, utf8_prefix(stem, room)) + suffix + ext;
}

Result<void> check_owned_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return fail(folder.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return fail(folder.string() + " is a link");
    if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
    if (st.st_uid != getuid()) return fail(folder.string() + " belongs to another user");
    return {};
}

// `folder` must be the private temporary folder or lie inside it, reached without links.
Result<void> check_private_folder(const std::filesystem::path& folder) {
    auto root = private_temp_dir();
    if (!root) return fail(std::move(root.error()));
    if (auto ok = check_inside(*root, folder); !ok) return ok;
    return check_owned_folder(folder);
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..") return "_";
    if (out.size() <= kNameMax) return out;
    auto [stem, ext] = split_extension(out);
    return fit_name(stem, {}, ext);
}

Result<void> check_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const auto base = folder.lexically_normal();
    const auto target = path.lexically_normal();
    const auto rel = target.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..")
        return fail(path.string() + " is outside " + folder.string());
    auto at = base;
    for (const auto& part : rel) {
        if (part == ".") continue;
        at /= part;
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return {};  // nothing below a missing part can be a link
            return fail(at.string() + ": " + std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode)) return fail(at.string() + " is a link");
    }
    return {};
}

Result<std::filesystem::path> temp_file_path(const std::filesystem::path& folder,
                                             std::string_view name, OnCollision collision) {
    if (auto ok = check_private_folder(folder); !ok) return fail(std::move(ok.error()));
    const std::string safe = safe_file_name(name);
    if (collision == OnCollision::Replace) {
        auto path = folder / safe;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return fail(path.string() + " is a link");
            if (!S_ISREG(st.st_mode)) return fail(path.string() + " is not a file");
        } else if (errno != ENOENT) {
            return fail(path.string() + ": " + std::strerror(errno));
        }
        return path;
    }
    const auto [stem, ext] = split_extension(safe);
    for (int n = 1; n < 10000; ++n) {
        auto path = folder / (n == 1 ? safe : fit_name(stem, " (" + std::to_string(n) + ")", ext));
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return fail(path.string() + ": " + std::strerror(errno));
        }
    }
    return fail(std::string("no free name for ") + safe + " in " + folder.string());
}

Result<std::filesystem::path> temp_subdir(const std::filesystem::path& folder,
                                          std::string_view name) {
    if (auto ok = check_private_folder(folder); !ok) return fail(std::move(ok.error()));
    auto dir = folder / safe_file_name(name);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(dir.string() + ": " + std::strerror(errno));
    if (auto ok = check_owned_folder(dir); !ok) return fail(std::move(ok.error()));
    return dir;
}

}  // namespace tav
