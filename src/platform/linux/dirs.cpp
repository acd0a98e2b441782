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
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a folder");
    if (st.st_uid != getuid()) return fail(dir.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
    return dir;
}

}  // namespace tav
