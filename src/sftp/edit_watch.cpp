#include "sftp/edit_watch.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/dirs.hpp"
#include "sftp/local_io.hpp"
#include "sftp/transfer.hpp"

namespace tav {

namespace fs = std::filesystem;

std::optional<FileStamp> read_file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp s;
    s.modified_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.size = static_cast<std::uint64_t>(st.st_size);
    return s;
}

asio::awaitable<std::optional<FileStamp>> local_file_stamp(asio::any_io_executor pool,
                                                           fs::path path) {
    co_return co_await on_pool(pool, [&] { return read_file_stamp(path); });
}

EditFolderGuard::EditFolderGuard(const fs::path& local) {
    if (local.has_parent_path()) folder_ = local.parent_path();
}

EditFolderGuard::~EditFolderGuard() {
    if (!folder_) return;
    std::error_code ec;
    auto temp = private_temp_dir();
    if (!temp) return;
    const fs::path base = fs::weakly_canonical(*temp, ec);
    if (ec) return;
    // The folder itself must not be a link, and its parent must be the edit folder.
    const fs::path folder = fs::absolute(*folder_, ec).lexically_normal();
    if (ec || folder.filename().empty()) return;
    const fs::path parent = fs::weakly_canonical(folder.parent_path(), ec);
    if (ec || (parent != base && parent != base / "edit")) return;
    const auto st = fs::symlink_status(folder, ec);
    if (ec || st.type() != fs::file_type::directory) return;
    fs::remove_all(folder, ec);
}

namespace {

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> edit_watch_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                      std::uint64_t id, std::string remote, std::string local) {
    EditFolderGuard guard{fs::path(local)};
    auto down = co_await download_file(session, remote, local, sink, id);
    if (!down) {
        send_event(sink, ssh_ev::Sftp{sftp_ev::EditFailed{id, down.error().full()}});
        co_return;
    }
    send_event(sink, ssh_ev::Sftp{sftp_ev::EditOpened{id}});
    std::optional<FileStamp> baseline = co_await local_file_stamp(session->blocking, local);
    for (;;) {
        co_await sleep_for(std::chrono::milliseconds(700));
        const auto current = co_await local_file_stamp(session->blocking, local);
        if (!current || (baseline && *current == *baseline)) continue;
        // Let a save in progress finish.
        co_await sleep_for(std::chrono::milliseconds(400));
        const auto second = co_await local_file_stamp(session->blocking, local);
        if (!second || *second != *current) continue;
        auto up = co_await upload_file(session, local, remote, sink, id);
        baseline = current;
        std::optional<std::string> error;
        if (!up) error = up.error().full();
        send_event(sink, ssh_ev::Sftp{sftp_ev::EditUploaded{id, std::move(error)}});
    }
}

}  // namespace tav
