#include "base/fs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace tav {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

namespace {

std::string os_error(int err) {
    return std::strerror(err);
}

fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string temp_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

bool write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

mode_t mode_for(const fs::path& target, FileAccess access) {
    if (access == FileAccess::Private) return 0600;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0666 & ~mode_t(current_umask());
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Rewrites the file itself: for a folder that takes no new file.
int write_in_place(const fs::path& target, std::string_view content, mode_t mode) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    if (!write_all(fd, content) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    return ::close(fd) != 0 ? errno : 0;
}

bool process_alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

unsigned current_umask() {
    if (auto status = read_file("/proc/self/status")) {
        std::string_view text = *status;
        const auto at = text.find("\nUmask:");
        if (at != std::string_view::npos) {
            std::size_t pos = at + 7;
            while (pos < text.size() && (text[pos] == '\t' || text[pos] == ' ')) ++pos;
            unsigned mask = 0;
            const auto [end, ec] =
                std::from_chars(text.data() + pos, text.data() + text.size(), mask, 8);
            if (ec == std::errc() && end != text.data() + pos) return mask & 0777;
        }
    }
    return 022;
}

fs::path resolve_links(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) return p;
        p = target.is_absolute() ? target : folder_of(p) / target;
    }
    return p;
}

std::expected<void, FileWriteFailure> write_files_atomic(std::span<const FileWrite> files) {
    struct Written {
        fs::path target;
        std::string temp;
    };
    std::vector<Written> written;
    auto failure = [&](std::size_t index, int err) {
        for (const auto& w : written) ::unlink(w.temp.c_str());
        return std::unexpected(FileWriteFailure{index, Error(os_error(err))});
    };
    const std::string pid = std::to_string(::getpid());

    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path target = resolve_links(files[i].path);
        // A folder in the file's place would refuse the rename only after other files were
        // already replaced.
        if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return failure(i, EISDIR);
        std::string temp = (folder_of(target) / (temp_prefix(target) + pid + "-XXXXXX")).string();
        // mkstemp creates the file 0600; the final mode is set on the open file, so the
        // process's umask is never touched.
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            const int err = errno;
            if (files.size() == 1 && files[i].fallback == WriteFallback::InPlace &&
                (err == EACCES || err == EPERM)) {
                const int in_place =
                    write_in_place(target, files[i].content, mode_for(target, files[i].access));
                if (in_place != 0) return failure(i, in_place);
                return {};
            }
            return failure(i, err);
        }
        written.push_back({target, temp});
        if (::fchmod(fd, mode_for(target, files[i].access)) != 0 ||
            !write_all(fd, files[i].content) || ::fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            return failure(i, err);
        }
        if (::close(fd) != 0) return failure(i, errno);
    }

    std::set<fs::path> folders;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (::rename(written[i].temp.c_str(), written[i].target.c_str()) != 0) {
            const int err = errno;
            for (std::size_t k = i; k < written.size(); ++k) ::unlink(written[k].temp.c_str());
            return std::unexpected(FileWriteFailure{i, Error(os_error(err))});
        }
        folders.insert(folder_of(written[i].target));
    }
    for (const auto& dir : folders) sync_folder(dir);
    return {};
}

Result<void> write_file_atomic(const fs::path& path, std::string_view content, FileAccess access,
                               WriteFallback fallback) {
    const FileWrite file{path, content, access, fallback};
    auto r = write_files_atomic(std::span(&file, 1));
    if (!r) return fail(std::move(r.error().error));
    return {};
}

void remove_stale_temp_files(const fs::path& path) {
    std::set<fs::path> targets{path, resolve_links(path)};
    for (const auto& target : targets) {
        const std::string prefix = temp_prefix(target);
        std::error_code ec;
        for (fs::directory_iterator it(folder_of(target), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix)) continue;
            std::string_view rest = std::string_view(name).substr(prefix.size());
            const auto dash = rest.find('-');
            if (dash == 0 || dash == std::string_view::npos) continue;
            pid_t pid = 0;
            const auto [end_pid, perr] = std::from_chars(rest.data(), rest.data() + dash, pid);
            if (perr != std::errc() || end_pid != rest.data() + dash || pid <= 0) continue;
            if (process_alive(pid)) continue;
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
            ::unlink(it->path().c_str());
        }
    }
}

Result<void> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    fs::path p;
    for (const auto& part : dir) {
        p /= part;
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return fail(os_error(ENOTDIR));
            continue;
        }
        if (::mkdir(p.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return fail(os_error(errno));
        }
        (void)::chmod(p.c_str(), 0700);
    }
    return {};
}

std::optional<fs::path> keep_aside_broken(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    auto target = path;
    target += std::string(".broken-") + stamp;
    for (int i = 1; fs::exists(target, ec); ++i) {
        target = path;
        target += std::string(".broken-") + stamp + "-" + std::to_string(i);
    }
    fs::rename(path, target, ec);
    if (ec) return std::nullopt;
    return target;
}

}  // namespace tav
