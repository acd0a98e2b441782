#include "sftp/local_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tav {

Error os_error(int err) {
    return Error(std::strerror(err));
}

Result<LocalInfo> local_info(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    LocalInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.mode = static_cast<std::uint32_t>(st.st_mode);
    info.is_dir = S_ISDIR(st.st_mode);
    return info;
}

LocalFd& LocalFd::operator=(LocalFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

LocalFd::~LocalFd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> LocalFd::close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<LocalFd> open_local_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    return LocalFd(fd);
}

Result<std::size_t> read_local(const LocalFd& fd, std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(fd.get(), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

Result<void> write_local(const LocalFd& fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string random_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string s(8, '0');
    std::uint64_t v = rng();
    for (char& c : s) {
        c = hex[v & 15];
        v >>= 4;
    }
    return s;
}

Result<LocalPartFile> LocalPartFile::create(const std::filesystem::path& target,
                                            std::uint32_t mode) {
    LocalPartFile part;
    part.target_ = target;
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temp = folder / ("." + name + ".tavorine-" + random_suffix());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode & 0777));
        if (fd >= 0) {
            part.fd_ = LocalFd(fd);
            part.temp_ = std::move(temp);
            return part;
        }
        if (errno != EEXIST) return std::unexpected(os_error(errno));
    }
    return std::unexpected(os_error(EEXIST));
}

LocalPartFile::LocalPartFile(LocalPartFile&& o) noexcept
    : fd_(std::move(o.fd_)), target_(std::move(o.target_)), temp_(std::move(o.temp_)) {
    o.temp_.clear();
}

LocalPartFile::~LocalPartFile() {
    discard();
}

Result<void> LocalPartFile::finish() {
    if (auto c = fd_.close(); !c) {
        discard();
        return c;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        return std::unexpected(os_error(err));
    }
    temp_.clear();
    return {};
}

void LocalPartFile::discard() {
    (void)fd_.close();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace tav
