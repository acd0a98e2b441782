#include "sftp/transfer.hpp"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "sftp/local_io.hpp"
#include "sftp/types.hpp"
#include "ssh/async.hpp"

namespace tav {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(150);

// Progress events of one copy: at most one per 150 ms, then the final one.
struct ProgressClock {
    const EventSink& sink;
    std::uint64_t id;
    std::uint64_t total;
    Clock::time_point last = Clock::now();

    void tick(std::uint64_t done) {
        const auto now = Clock::now();
        if (now - last < kProgressEvery) return;
        last = now;
        send_event(sink, ssh_ev::Sftp{sftp_ev::Progress{id, done, total}});
    }
    void final(std::uint64_t done) {
        send_event(sink, ssh_ev::Sftp{sftp_ev::Progress{id, done, std::max(done, total)}});
    }
};

// A local path as text, bytes that are not UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& p) {
    const std::string raw = p.string();
    if (is_valid_utf8(raw)) return raw;
    std::string out;
    for (std::size_t pos = 0; pos < raw.size();) append_utf8(out, next_code_point(raw, pos));
    return out;
}

std::string base_name(const std::string& remote) {
    std::string_view p = remote;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// The link count from a listing's long name ("-rw-r--r--    1 user group …"); none when
// the server's long name does not have that form.
std::optional<unsigned long> link_count(const std::string& longname) {
    std::istringstream in(longname);
    std::string mode, links;
    if (!(in >> mode >> links)) return std::nullopt;
    char* end = nullptr;
    const unsigned long n = std::strtoul(links.c_str(), &end, 10);
    if (end == links.c_str() || *end != '\0') return std::nullopt;
    return n;
}

asio::awaitable<std::optional<unsigned long>> remote_link_count(SftpClient& client,
                                                                std::string remote) {
    auto listing = co_await client.list_dir(parent_path(remote));
    if (!listing) co_return std::nullopt;
    const std::string name = base_name(remote);
    for (const auto& item : listing->items) {
        if (item.name == name) co_return link_count(item.longname);
    }
    co_return std::nullopt;
}

// Removes a remote temporary file, through a second SFTP session when the first has ended.
asio::awaitable<void> remove_remote_temp(std::shared_ptr<SftpSession> session, std::string path) {
    if (session->client->alive()) {
        (void)co_await session->client->remove(path);
        co_return;
    }
    if (!session->reopen) co_return;
    auto other = co_await session->reopen();
    if (!other) co_return;
    (void)co_await (*other)->remove(path);
}

// Whether the io_context behind a (strand) executor has stopped: the runtime is going away.
bool stopping(const asio::any_io_executor& ex) {
    using Inner = asio::io_context::executor_type;
    if (const auto* strand = ex.target<asio::strand<Inner>>())
        return strand->get_inner_executor().context().stopped();
    if (const auto* plain = ex.target<Inner>()) return plain->context().stopped();
    return false;
}

// Removes an upload's remote temporary file when the upload is abandoned midway (its task
// aborted, as when an edit is stopped), in a task of its own, unless the runtime is stopping.
struct AbandonedTempCleanup {
    std::shared_ptr<SftpSession> session;
    std::string temp;
    ~AbandonedTempCleanup() {
        if (temp.empty()) return;
        const asio::any_io_executor ex = session->client->executor();
        if (stopping(ex)) return;
        spawn_detached(ex, remove_remote_temp(session, std::move(temp)), "sftp temp cleanup");
    }
};

struct RemoteTarget {
    SftpHandle handle;
    std::string temp;  // empty: writing in place
};

// Opens the upload's remote file: a temporary beside an existing regular file where the
// server can rename over it, else the file itself (created with `mode` when missing).
asio::awaitable<Result<RemoteTarget>> open_upload_target(std::shared_ptr<SftpSession> session,
                                                         std::string remote, std::uint32_t mode) {
    SftpClient& client = *session->client;
    std::optional<SftpAttrs> old;
    if (client.server().posix_rename) {
        auto st = co_await client.lstat(remote);
        if (st && st->is_regular() && st->uid && st->gid && st->permissions) old = *st;
    }
    if (old) {
        const auto links = co_await remote_link_count(client, remote);
        if (links != 1u) old.reset();
    }
    if (old) {
        const std::string temp = join_remote(
            parent_path(remote), "." + base_name(remote) + ".tavorine-" + random_suffix());
        SftpAttrs keep;
        keep.permissions = *old->permissions & 07777;
        auto h = co_await client.open(temp, kSftpWrite | kSftpCreate | kSftpExclusive, keep);
        if (h) {
            auto fresh = co_await client.fstat(*h);
            bool usable = fresh && fresh->uid == old->uid && fresh->gid == old->gid;
            if (usable) {
                // The server's umask applied at creation: set the old file's bits exactly.
                auto kept = co_await client.fsetstat(*h, keep);
                usable = kept.has_value();
            }
            if (usable) co_return RemoteTarget{std::move(*h), temp};
            (void)co_await client.close(std::move(*h));
            (void)co_await client.remove(temp);
        }
    }
    SftpAttrs create;
    create.permissions = mode & 0777;
    auto h = co_await client.open(remote, kSftpWrite | kSftpCreate | kSftpTruncate, create);
    if (!h)
        co_return std::unexpected(
            std::move(h.error()).context(trf("creating {}", "membuat {}", remote)));
    co_return RemoteTarget{std::move(*h), {}};
}

}  // namespace

std::string join_remote(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

asio::awaitable<Result<void>> download_file(std::shared_ptr<SftpSession> session,
                                            std::string remote, std::filesystem::path local,
                                            EventSink sink, std::uint64_t id) {
    SftpClient& client = *session->client;
    std::uint64_t size = 0;
    std::uint32_t mode = 0666;
    if (auto st = co_await client.stat(remote)) {
        size = st->size.value_or(0);
        if (st->permissions) mode = *st->permissions & 0777;
    }
    auto h = co_await client.open(remote, kSftpRead);
    if (!h)
        co_return std::unexpected(
            std::move(h.error()).context(trf("opening {}", "membuka {}", remote)));
    auto part =
        co_await on_pool(session->blocking, [&] { return LocalPartFile::create(local, mode); });
    if (!part)
        co_return std::unexpected(
            std::move(part.error()).context(trf("creating {}", "membuat {}", path_text(local))));

    ProgressClock progress{sink, id, size};
    std::uint64_t done = 0;
    Result<void> outcome;
    {
        SftpFileReader reader(session->client, *h);
        for (;;) {
            auto chunk = co_await reader.next();
            if (!chunk) {
                outcome = std::unexpected(
                    std::move(chunk.error())
                        .context(tr("reading from the server", "membaca dari server")));
                break;
            }
            if (chunk->empty()) break;
            const std::span<const std::uint8_t> bytes = *chunk;
            auto w =
                co_await on_pool(session->blocking, [&] { return write_local(part->fd(), bytes); });
            if (!w) {
                outcome = std::unexpected(
                    std::move(w.error()).context(tr("writing to disk", "menulis ke disk")));
                break;
            }
            done += bytes.size();
            progress.tick(done);
        }
    }
    if (outcome) outcome = co_await on_pool(session->blocking, [&] { return part->finish(); });
    if (!outcome)
        co_await on_pool(session->blocking, [&] {
            part->discard();
            return true;
        });
    if (client.alive()) (void)co_await client.close(std::move(*h));
    if (!outcome) co_return outcome;
    progress.final(done);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> upload_file(std::shared_ptr<SftpSession> session,
                                          std::filesystem::path local, std::string remote,
                                          EventSink sink, std::uint64_t id) {
    SftpClient& client = *session->client;
    auto info = co_await on_pool(session->blocking, [&] { return local_info(local); });
    const std::uint64_t size = info ? info->size : 0;
    const std::uint32_t mode = info ? info->mode & 0777 : 0644;
    auto fd = co_await on_pool(session->blocking, [&] { return open_local_for_reading(local); });
    if (!fd) co_return std::unexpected(std::move(fd.error()));
    auto target = co_await open_upload_target(session, remote, mode);
    if (!target) co_return std::unexpected(std::move(target.error()));

    AbandonedTempCleanup abandoned{session, target->temp};
    ProgressClock progress{sink, id, size};
    std::uint64_t done = 0;
    Result<void> outcome;
    {
        SftpFileWriter writer(session->client, target->handle);
        std::vector<std::uint8_t> buffer(kCopyBuffer);
        for (;;) {
            auto n = co_await on_pool(session->blocking, [&] { return read_local(*fd, buffer); });
            if (!n) {
                outcome = std::unexpected(std::move(n.error()).context(
                    tr("reading the local file", "membaca berkas lokal")));
                break;
            }
            if (*n == 0) break;
            if (auto w = co_await writer.write({buffer.data(), *n}); !w) {
                outcome = std::unexpected(
                    std::move(w.error()).context(tr("writing to the server", "menulis ke server")));
                break;
            }
            done += *n;
            progress.tick(done);
        }
        if (outcome) outcome = co_await writer.finish();
    }
    if (outcome && client.server().fsync) outcome = co_await client.fsync(target->handle);
    if (outcome) {
        outcome = co_await client.close(std::move(target->handle));
    } else if (client.alive()) {
        (void)co_await client.close(std::move(target->handle));
    } else {
        target->handle.release();
    }
    if (outcome && !target->temp.empty()) {
        outcome = co_await client.posix_rename(target->temp, remote);
        if (!outcome) outcome.error().context(trf("replacing {}", "mengganti {}", remote));
    }
    abandoned.temp.clear();
    if (!outcome) {
        if (!target->temp.empty()) co_await remove_remote_temp(session, target->temp);
        co_return outcome;
    }
    progress.final(done);
    co_return Result<void>{};
}

asio::awaitable<void> download_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                    std::uint64_t id, std::string remote, std::string local) {
    auto r = co_await download_file(session, remote, local, sink, id);
    std::optional<std::string> error;
    if (!r) error = r.error().full();
    send_event(sink, ssh_ev::Sftp{sftp_ev::TransferDone{id, std::move(error)}});
}

asio::awaitable<void> upload_task(EventSink sink, std::shared_ptr<SftpSession> session,
                                  std::uint64_t id, std::string local, std::string remote_dir) {
    auto run = [&]() -> asio::awaitable<Result<void>> {
        const std::filesystem::path path(local);
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
            co_return fail(
                trf("invalid file name: {}", "nama berkas tidak valid: {}", path_text(path)));
        auto info = co_await on_pool(session->blocking, [&] { return local_info(path); });
        if (!info)
            co_return std::unexpected(
                std::move(info.error()).context(trf("reading {}", "membaca {}", path_text(path))));
        if (info->is_dir)
            co_return fail(
                trf("{} is a folder — uploading folders is not supported yet, upload its contents",
                    "{} adalah folder — unggah folder belum didukung, unggah isinya", name));
        co_return co_await upload_file(session, path, join_remote(remote_dir, name), sink, id);
    };
    auto r = co_await run();
    std::optional<std::string> error;
    if (!r) error = r.error().full();
    send_event(sink, ssh_ev::Sftp{sftp_ev::TransferDone{id, std::move(error)}});
}

}  // namespace tav
