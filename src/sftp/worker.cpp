#include "sftp/worker.hpp"

#include <algorithm>
#include <unordered_map>

#include <asio/this_coro.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "sftp/edit_watch.hpp"
#include "sftp/stream.hpp"
#include "sftp/transfer.hpp"
#include "ssh/async.hpp"
#include "ssh/connection.hpp"

namespace tav {

namespace {

void send_sftp(const EventSink& sink, SftpEvent e) {
    send_event(sink, ssh_ev::Sftp{std::move(e)});
}

std::string entry_name(const std::string& path) {
    std::string_view p = path;
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// A second SFTP session on the same connection.
asio::awaitable<Result<std::shared_ptr<SftpClient>>> reopen_on(std::weak_ptr<SshConnection> weak) {
    auto conn = weak.lock();
    if (!conn || conn->dead())
        co_return fail(tr("The SSH session has closed.", "Sesi SSH sudah ditutup."));
    auto channel = co_await conn->open_session(ChannelMode::Stream);
    if (!channel) co_return std::unexpected(std::move(channel.error()));
    if (auto sub = co_await (*channel)->request_subsystem("sftp"); !sub)
        co_return std::unexpected(std::move(sub.error()));
    co_return co_await SftpClient::start(make_channel_stream(std::move(*channel)));
}

asio::awaitable<Result<void>> launch(std::shared_ptr<SshChannel> channel, EventSink sink,
                                     Receiver<SftpRequest>& requests,
                                     asio::any_io_executor blocking) {
    std::weak_ptr<SshConnection> conn = channel->connection();
    const asio::any_io_executor strand = channel->connection()->strand();
    auto client = co_await SftpClient::start(make_channel_stream(std::move(channel)));
    if (!client) co_return std::unexpected(std::move(client.error()));
    auto session = std::make_shared<SftpSession>();
    session->client = std::move(*client);
    session->blocking = std::move(blocking);
    session->reopen = [conn] { return reopen_on(conn); };
    spawn_detached(strand, sftp_worker(std::move(session), std::move(requests), std::move(sink)),
                   "sftp worker");
    co_return Result<void>{};
}

}  // namespace

bool compare_entries(const RemoteEntry& a, const RemoteEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    const std::string la = to_lower_full(a.name);
    const std::string lb = to_lower_full(b.name);
    // Byte order of the UTF-8 text (std::string compares chars, which may be signed).
    return std::lexicographical_compare(
        la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

void report_sftp_result(const EventSink& sink, const std::string& path,
                        const std::optional<Error>& error, const std::string& action) {
    const std::string name = entry_name(path);
    if (error) {
        send_sftp(sink, sftp_ev::OpFailed{fmt::format("{}: {:#}", name, *error)});
    } else {
        send_sftp(sink, sftp_ev::OpDone{parent_path(path), fmt::format("{}: {}", action, name)});
    }
}

asio::awaitable<SftpEvent> list_folder(SftpClient& client, std::string path) {
    std::string folder = path;
    if (auto real = co_await client.realpath(path)) folder = std::move(*real);
    auto listing = co_await client.list_dir(folder);
    if (!listing) {
        co_return sftp_ev::ListFailed{
            path,
            std::move(listing.error()).context(trf("reading {}", "membaca {}", folder)).full()};
    }
    std::vector<RemoteEntry> entries;
    entries.reserve(listing->items.size());
    for (auto& item : listing->items) {
        if (item.name == "." || item.name == "..") continue;
        RemoteEntry e;
        e.path = folder.ends_with('/') ? folder + item.name : folder + "/" + item.name;
        e.is_dir = item.attrs.is_dir();
        e.is_link = item.attrs.is_link();
        if (e.is_link) {
            // Whether the link leads to a folder; a broken link stays a plain link.
            auto target = co_await client.stat(e.path);
            e.is_dir = target && target->is_dir();
        }
        e.size = item.attrs.size.value_or(0);
        if (item.attrs.mtime) e.modified = static_cast<std::int64_t>(*item.attrs.mtime);
        e.name = std::move(item.name);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), compare_entries);
    co_return sftp_ev::Listing{std::move(folder), std::move(entries), listing->skipped};
}

asio::awaitable<void> sftp_worker(std::shared_ptr<SftpSession> session,
                                  Receiver<SftpRequest> requests, EventSink sink) {
    const auto strand = co_await asio::this_coro::executor;
    SftpClient& client = *session->client;
    std::string home = "/";
    if (auto real = co_await client.realpath(".")) home = std::move(*real);
    send_sftp(sink, sftp_ev::Ready{home});

    AsyncReceiver<SftpRequest> rx(std::move(requests), std::make_shared<SharedSignal>(strand));
    // Every edit watcher in a set of its own, so that one can be stopped by its id; dropping
    // the table at the worker's end aborts those still running.
    std::unordered_map<std::uint64_t, std::unique_ptr<TaskSet>> edits;

    while (auto request = co_await rx.take()) {
        if (auto* r = std::get_if<sftp_req::List>(&*request)) {
            send_sftp(sink, co_await list_folder(client, r->path));
        } else if (auto* r = std::get_if<sftp_req::Download>(&*request)) {
            spawn_detached(strand, download_task(sink, session, r->id, r->remote, r->local),
                           "sftp download");
        } else if (auto* r = std::get_if<sftp_req::Upload>(&*request)) {
            spawn_detached(strand, upload_task(sink, session, r->id, r->local, r->remote_dir),
                           "sftp upload");
        } else if (auto* r = std::get_if<sftp_req::MakeDir>(&*request)) {
            auto done = co_await client.mkdir(r->path);
            report_sftp_result(sink, r->path, done ? std::nullopt : std::optional(done.error()),
                               tr("Folder created", "Folder dibuat"));
        } else if (auto* r = std::get_if<sftp_req::Delete>(&*request)) {
            std::optional<Error> error;
            if (r->is_dir) {
                auto done = co_await client.rmdir(r->path);
                if (!done)
                    error = std::move(done.error())
                                .context(tr("Only empty folders can be deleted",
                                            "Hanya folder kosong yang bisa dihapus"));
            } else {
                auto done = co_await client.remove(r->path);
                if (!done) error = std::move(done.error());
            }
            report_sftp_result(sink, r->path, error, tr("Deleted", "Dihapus"));
        } else if (auto* r = std::get_if<sftp_req::Rename>(&*request)) {
            auto done = co_await client.rename(r->from, r->to);
            report_sftp_result(sink, r->from, done ? std::nullopt : std::optional(done.error()),
                               tr("Renamed", "Nama diganti"));
        } else if (auto* r = std::get_if<sftp_req::Edit>(&*request)) {
            auto& set = edits[r->id];
            if (!set) set = std::make_unique<TaskSet>();
            set->spawn(strand, edit_watch_task(sink, session, r->id, r->remote, r->local),
                       "sftp edit watcher");
        } else if (auto* r = std::get_if<sftp_req::StopEdit>(&*request)) {
            if (auto it = edits.find(r->id); it != edits.end()) {
                it->second->abort_all();
                edits.erase(it);
            }
        }
    }
}

SftpLauncher sftp_launcher(asio::any_io_executor blocking) {
    return [blocking](std::shared_ptr<SshChannel> channel, EventSink sink,
                      Receiver<SftpRequest>& requests) {
        return launch(std::move(channel), std::move(sink), requests, blocking);
    };
}

}  // namespace tav
