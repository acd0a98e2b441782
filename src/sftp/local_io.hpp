#pragma once
// Local file work for the transfers, run on the runtime's pool for blocking work so that a slow
// disk never stalls the connection's strand. Each call hops to the pool and back.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "base/error.hpp"

namespace tav {

// Runs f() on `pool` and resumes the caller on its own executor with the result.
template <class F>
auto on_pool(asio::any_io_executor pool, F f) -> asio::awaitable<decltype(f())> {
    using R = decltype(f());
    co_return co_await asio::co_spawn(
        pool, [f = std::move(f)]() mutable -> asio::awaitable<R> { co_return f(); },
        asio::use_awaitable);
}

// The operating system's text for errno.
Error os_error(int err);

struct LocalInfo {
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // permission bits and type bits as stat(2) gives them
    bool is_dir = false;
};

// stat(2) of a path, links followed.
Result<LocalInfo> local_info(const std::filesystem::path& path);

// An open local file descriptor, closed when dropped.
class LocalFd {
  public:
    LocalFd() = default;
    explicit LocalFd(int fd) : fd_(fd) {}
    LocalFd(LocalFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    LocalFd& operator=(LocalFd&& o) noexcept;
    ~LocalFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    Result<void> close();

  private:
    int fd_ = -1;
};

Result<LocalFd> open_local_for_reading(const std::filesystem::path& path);
// Up to out.size() bytes; 0 at the end.
Result<std::size_t> read_local(const LocalFd& fd, std::span<std::uint8_t> out);
Result<void> write_local(const LocalFd& fd, std::span<const std::uint8_t> data);

// A new file beside `target` under a temporary name (".<name>.tavorine-XXXXXXXX"), created
// exclusively with `mode` (the umask applies). finish() renames it over the target; dropping it
// unfinished removes it.
class LocalPartFile {
  public:
    static Result<LocalPartFile> create(const std::filesystem::path& target, std::uint32_t mode);
    LocalPartFile() = default;
    LocalPartFile(LocalPartFile&& o) noexcept;
    LocalPartFile& operator=(LocalPartFile&&) = delete;
    ~LocalPartFile();
    const LocalFd& fd() const { return fd_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    Result<void> finish();
    void discard();

  private:
    LocalFd fd_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

// Eight random lower-case hex digits for temporary names.
std::string random_suffix();

}  // namespace tav
