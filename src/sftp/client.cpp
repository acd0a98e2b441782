#include "sftp/client.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "base/text.hpp"
#include "ssh/async.hpp"

namespace tav {

namespace sftp_detail {

using namespace sftp_wire;

struct Reply {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;  // what follows the id
};

struct Pending {
    explicit Pending(const asio::any_io_executor& ex)
        : wake(ex, asio::steady_timer::time_point::max()) {}
    std::optional<Result<Reply>> result;
    asio::steady_timer wake;
};

constexpr std::size_t kReadBuffer = 256u << 10;
constexpr std::size_t kDefaultWindow = 4u << 20;
constexpr std::size_t kMaxWindowRequests = 64;
constexpr std::size_t kMaxOutgoingChunk = 1u << 20;

std::size_t window_requests(std::size_t window_bytes, std::size_t chunk) {
    if (window_bytes == 0) window_bytes = kDefaultWindow;
    return std::clamp<std::size_t>(window_bytes / std::max<std::size_t>(chunk, 1), 2,
                                   kMaxWindowRequests);
}

class Core : public std::enable_shared_from_this<Core> {
  public:
    explicit Core(std::unique_ptr<ByteStream> s)
        : stream(std::move(s)),
          ex(stream->executor()),
          writer_wake(ex, asio::steady_timer::time_point::max()) {
        in_.resize(kReadBuffer);
    }

    std::unique_ptr<ByteStream> stream;
    asio::any_io_executor ex;
    SftpServerInfo info;
    std::size_t read_chunk = kSftpDefaultChunk;
    std::size_t write_chunk = kSftpDefaultChunk;
    std::optional<Error> dead;

    // Starts a request whose fields after the id `fill` writes; never waits.
    template <class F>
    std::shared_ptr<Pending> request(std::uint8_t type, F&& fill) {
        auto p = std::make_shared<Pending>(ex);
        if (dead) {
            p->result = std::unexpected(*dead);
            return p;
        }
        std::uint32_t id = next_id_++;
        while (pending_.contains(id)) id = next_id_++;
        SftpPacketBuilder b(out_, type);
        b.u32(id);
        fill(b);
        b.finish();
        pending_.emplace(id, p);
        writer_wake.cancel();
        return p;
    }

    asio::awaitable<Result<Reply>> wait(std::shared_ptr<Pending> p) {
        while (!p->result) {
            co_await p->wake.async_wait(use_tuple);
            Signal::throw_if_cancelled(co_await asio::this_coro::cancellation_state);
        }
        co_return std::move(*p->result);
    }

    // Ends the session: every waiting request fails with `reason`.
    void end(Error reason) {
        if (dead) return;
        dead = reason;
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& [id, p] : pending) {
            p->result = std::unexpected(reason);
            p->wake.cancel();
        }
        out_.clear();
        writer_wake.cancel();
        stream->close();
    }

    Error protocol_error(std::string detail) {
        Error e(std::move(detail));
        e.context(
            tr("The server sent a malformed SFTP packet", "Server mengirim paket SFTP yang rusak"));
        end(e);
        return e;
    }

    // The next whole packet from the stream (length prefix removed), before the reader runs.
    asio::awaitable<Result<std::span<const std::uint8_t>>> read_packet_direct() {
        for (;;) {
            auto pkt = take_packet();
            if (!pkt) co_return std::unexpected(pkt.error());
            if (!pkt->empty()) co_return *pkt;
            auto n = co_await fill_input();
            if (!n) co_return std::unexpected(n.error());
        }
    }

    static asio::awaitable<void> reader(std::shared_ptr<Core> self) {
        while (!self->dead) {
            for (;;) {
                auto pkt = self->take_packet();
                if (!pkt || pkt->empty()) break;
                self->dispatch(*pkt);
                if (self->dead) co_return;
            }
            if (self->dead) co_return;
            auto n = co_await self->fill_input();
            if (!n) self->end(n.error());
        }
    }

    static asio::awaitable<void> writer(std::shared_ptr<Core> self) {
        while (!self->dead) {
            if (self->out_.empty()) {
                co_await self->writer_wake.async_wait(use_tuple);
                continue;
            }
            std::swap(self->out_, self->sending_);
            auto r = co_await self->stream->write_all(self->sending_);
            self->sending_.clear();
            if (!r) {
                self->end(std::move(r.error()).context(
                    tr("The SFTP session has ended", "Sesi SFTP sudah berakhir")));
            }
        }
    }

    void start_tasks() {
        spawn_detached(ex, reader(shared_from_this()), "sftp reader");
        spawn_detached(ex, writer(shared_from_this()), "sftp writer");
    }

    // Writes bytes before the writer runs (the INIT packet).
    asio::awaitable<Result<void>> write_direct() {
        std::swap(out_, sending_);
        auto r = co_await stream->write_all(sending_);
        sending_.clear();
        co_return r;
    }
    std::vector<std::uint8_t>& out() { return out_; }

  private:
    // A whole packet from the input buffer: empty when more bytes are needed.
    Result<std::span<const std::uint8_t>> take_packet() {
        // Move what is left to the front once the buffer's tail is used up.
        if (in_pos_ > 0 && (in_pos_ == in_have_ || in_.size() - in_have_ < 4096)) {
            std::memmove(in_.data(), in_.data() + in_pos_, in_have_ - in_pos_);
            in_have_ -= in_pos_;
            in_pos_ = 0;
        }
        const std::size_t avail = in_have_ - in_pos_;
        if (avail < 4) return std::span<const std::uint8_t>{};
        const std::uint8_t* p = in_.data() + in_pos_;
        const std::size_t len = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                                (std::size_t{p[2]} << 8) | std::size_t{p[3]};
        if (len == 0 || len > kSftpMaxIncoming) {
            return std::unexpected(protocol_error(
                trf("a packet of {} bytes (at most {} are accepted)",
                    "paket {} bita (paling banyak {} diterima)", len, kSftpMaxIncoming)));
        }
        if (avail < 4 + len) {
            if (in_pos_ + 4 + len > in_.size()) {
                std::memmove(in_.data(), in_.data() + in_pos_, avail);
                in_have_ = avail;
                in_pos_ = 0;
                if (in_.size() < 4 + len) in_.resize(4 + len);
            }
            return std::span<const std::uint8_t>{};
        }
        in_pos_ += 4 + len;
        return std::span<const std::uint8_t>(p + 4, len);
    }

    // Reads more bytes from the stream; fails when the stream ended.
    asio::awaitable<Result<std::size_t>> fill_input() {
        if (in_have_ == in_.size()) in_.resize(in_.size() * 2);
        auto n =
            co_await stream->read_some(std::span(in_.data() + in_have_, in_.size() - in_have_));
        if (dead) co_return std::unexpected(*dead);
        if (!n) {
            co_return std::unexpected(std::move(n.error()).context(
                tr("The SFTP session has ended", "Sesi SFTP sudah berakhir")));
        }
        if (*n == 0) {
            co_return std::unexpected(
                Error(tr("the server closed the stream", "server menutup alirannya"))
                    .context(tr("The SFTP session has ended", "Sesi SFTP sudah berakhir")));
        }
        in_have_ += *n;
        co_return *n;
    }

    void dispatch(std::span<const std::uint8_t> pkt) {
        SftpPacketReader r(pkt);
        const std::uint8_t type = r.u8();
        const std::uint32_t id = r.u32();
        if (r.failed()) {
            protocol_error(tr("a packet without an id", "paket tanpa id"));
            return;
        }
        switch (type) {
            case kStatus:
            case kHandle:
            case kData:
            case kName:
            case kAttrs:
            case kExtendedReply:
                break;
            default:
                protocol_error(trf("an answer of the unknown type {}",
                                   "jawaban dengan jenis {} yang tidak dikenal", type));
                return;
        }
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            protocol_error(trf("an answer to request {}, which was never sent",
                               "jawaban untuk permintaan {} yang tidak pernah dikirim", id));
            return;
        }
        auto p = std::move(it->second);
        pending_.erase(it);
        Reply reply;
        reply.type = type;
        reply.body.assign(pkt.begin() + 5, pkt.end());
        p->result = std::move(reply);
        p->wake.cancel();
    }

    std::uint32_t next_id_ = 1;
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;
    std::vector<std::uint8_t> out_, sending_;
    asio::steady_timer writer_wake;
    std::vector<std::uint8_t> in_;
    std::size_t in_pos_ = 0;
    std::size_t in_have_ = 0;
};

// The error of a STATUS answer whose code is not OK; the status code comes out in `code`.
Error status_error(SftpPacketReader& r, std::uint32_t* code_out = nullptr) {
    const std::uint32_t code = r.u32();
    if (code_out) *code_out = code;
    std::string message;
    if (r.remaining() > 0) message = r.str();
    Error e(sftp_status_text(code));
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The server's own words, when they add something to the code's text.
    if (!message.empty() && lower(message) != lower(e.message()))
        e = Error(message).context(sftp_status_text(code));
    return e;
}

Result<void> expect_status(Core& core, const Reply& reply) {
    SftpPacketReader r(reply.body);
    if (reply.type != kStatus)
        return std::unexpected(core.protocol_error(
            trf("an answer of type {} where a status was due",
                "jawaban berjenis {} padahal status yang diharapkan", reply.type)));
    std::uint32_t code = 0;
    Error e = status_error(r, &code);
    if (r.failed())
        return std::unexpected(core.protocol_error(tr("a short status", "status terpotong")));
    if (code == kOk) return {};
    return std::unexpected(std::move(e));
}

// A STATUS in place of the expected answer type is the request's error; anything else but
// `type` breaks the session.
Result<void> expect_type(Core& core, const Reply& reply, std::uint8_t type) {
    if (reply.type == type) return {};
    if (reply.type == kStatus) {
        auto st = expect_status(core, reply);
        if (!st) return st;
        return std::unexpected(
            core.protocol_error(tr("a success status where data was due",
                                   "status berhasil padahal data yang diharapkan")));
    }
    return std::unexpected(core.protocol_error(
        trf("an answer of type {} where type {} was due",
            "jawaban berjenis {} padahal jenis {} yang diharapkan", reply.type, type)));
}

bool bad_name(const std::string& name) {
    return name.find('/') != std::string::npos || name.find('\0') != std::string::npos;
}

}  // namespace sftp_detail

using namespace sftp_wire;
using sftp_detail::Core;
using sftp_detail::Reply;

std::string sftp_status_text(std::uint32_t code) {
    switch (code) {
        case kOk:
            return tr("success", "berhasil");
        case kEof:
            return tr("end of file", "akhir berkas");
        case kNoSuchFile:
            return tr("no such file or folder", "berkas atau folder tidak ada");
        case kPermissionDenied:
            return tr("permission denied", "izin ditolak");
        case kFailure:
            return tr("the server reported a failure", "server melaporkan kegagalan");
        case kBadMessage:
            return tr("the server could not read the request",
                      "server tidak bisa membaca permintaan");
        case kNoConnection:
            return tr("no connection", "tidak ada sambungan");
        case kConnectionLost:
            return tr("connection lost", "sambungan terputus");
        case kOpUnsupported:
            return tr("the server does not support this operation",
                      "server tidak mendukung operasi ini");
        default:
            return trf("SFTP status {}", "status SFTP {}", code);
    }
}

// --- handles ---

SftpHandle& SftpHandle::operator=(SftpHandle&& o) noexcept {
    if (this != &o) {
        SftpHandle old(std::move(*this));
        core_ = std::move(o.core_);
        handle_ = std::move(o.handle_);
    }
    return *this;
}

SftpHandle::~SftpHandle() {
    if (core_ && !core_->dead) {
        core_->request(kClose, [&](SftpPacketBuilder& b) { b.str(handle_); });
    }
}

std::string SftpHandle::release() {
    core_.reset();
    return std::move(handle_);
}

// --- the client ---

asio::awaitable<Result<std::shared_ptr<SftpClient>>> SftpClient::start(
    std::unique_ptr<ByteStream> stream) {
    auto core = std::make_shared<Core>(std::move(stream));
    // A start that fails or is abandoned (its caller's time ran out) ends the session, so that
    // the reader and writer let go of the stream.
    struct EndUnlessStarted {
        std::shared_ptr<Core> core;
        bool started = false;
        ~EndUnlessStarted() {
            if (!started)
                core->end(Error(tr("The SFTP session did not start", "Sesi SFTP tidak dimulai")));
        }
    } guard{core};
    {
        SftpPacketBuilder b(core->out(), kInit);
        b.u32(3);
        b.finish();
    }
    if (auto w = co_await core->write_direct(); !w) {
        core->end(w.error());
        co_return std::unexpected(std::move(w.error()));
    }
    auto pkt = co_await core->read_packet_direct();
    if (!pkt) co_return std::unexpected(std::move(pkt.error()));
    SftpPacketReader r(*pkt);
    if (r.u8() != kVersion) {
        co_return std::unexpected(
            core->protocol_error(tr("the server did not answer with its SFTP version",
                                    "server tidak menjawab dengan versi SFTP-nya")));
    }
    core->info.version = r.u32();
    while (!r.failed() && !r.at_end()) {
        const std::string name = r.str();
        r.bytes();
        if (name == "posix-rename@openssh.com") core->info.posix_rename = true;
        if (name == "fsync@openssh.com") core->info.fsync = true;
        if (name == "limits@openssh.com") core->info.limits = true;
    }
    if (r.failed())
        co_return std::unexpected(core->protocol_error(tr("a short version", "versi terpotong")));
    if (core->info.version < 3) {
        Error e(trf("the server speaks SFTP version {}; version 3 is needed",
                    "server memakai SFTP versi {}; versi 3 yang diperlukan", core->info.version));
        core->end(e);
        co_return std::unexpected(std::move(e));
    }
    core->start_tasks();
    if (core->info.limits) {
        auto p =
            core->request(kExtended, [](SftpPacketBuilder& b) { b.str("limits@openssh.com"); });
        auto reply = co_await core->wait(p);
        if (!reply) co_return std::unexpected(std::move(reply.error()));
        if (reply->type == kExtendedReply) {
            SftpPacketReader lr(reply->body);
            core->info.max_packet = lr.u64();
            core->info.max_read = lr.u64();
            core->info.max_write = lr.u64();
            core->info.max_handles = lr.u64();
            if (lr.failed())
                co_return std::unexpected(
                    core->protocol_error(tr("short limits", "batas terpotong")));
        } else if (auto st = sftp_detail::expect_status(*core, *reply); !st && core->dead) {
            co_return std::unexpected(std::move(st.error()));
        }
    }
    const SftpServerInfo& in = core->info;
    const std::size_t headroom = 1024;
    if (in.max_read > 0)
        core->read_chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(in.max_read, kSftpMaxIncoming - headroom));
    if (in.max_write > 0)
        core->write_chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(in.max_write, sftp_detail::kMaxOutgoingChunk));
    if (in.max_packet > 0) {
        const std::uint64_t room =
            in.max_packet > 2 * headroom ? in.max_packet - headroom : in.max_packet / 2;
        core->write_chunk = static_cast<std::size_t>(
            std::max<std::uint64_t>(1, std::min<std::uint64_t>(core->write_chunk, room)));
    }
    guard.started = true;
    co_return std::shared_ptr<SftpClient>(new SftpClient(std::move(core)));
}

SftpClient::~SftpClient() {
    core_->end(Error(tr("The SFTP session was closed", "Sesi SFTP sudah ditutup")));
}

const SftpServerInfo& SftpClient::server() const {
    return core_->info;
}
const asio::any_io_executor& SftpClient::executor() const {
    return core_->ex;
}
std::size_t SftpClient::read_chunk() const {
    return core_->read_chunk;
}
std::size_t SftpClient::write_chunk() const {
    return core_->write_chunk;
}
bool SftpClient::alive() const {
    return !core_->dead;
}
std::optional<Error> SftpClient::reason() const {
    return core_->dead;
}
void SftpClient::close(std::string reason) {
    core_->end(Error(std::move(reason)));
}

namespace {

template <class F>
asio::awaitable<Result<Reply>> call(Core& core, std::uint8_t type, F&& fill) {
    auto p = core.request(type, std::forward<F>(fill));
    co_return co_await core.wait(std::move(p));
}

asio::awaitable<Result<void>> status_call(Core& core, std::uint8_t type, std::string a,
                                          std::optional<std::string> b = std::nullopt) {
    auto reply = co_await call(core, type, [&](SftpPacketBuilder& w) {
        w.str(a);
        if (b) w.str(*b);
    });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(core, *reply);
}

asio::awaitable<Result<SftpAttrs>> attrs_call(Core& core, std::uint8_t type, std::string a) {
    auto reply = co_await call(core, type, [&](SftpPacketBuilder& w) { w.str(a); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (auto t = sftp_detail::expect_type(core, *reply, kAttrs); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    SftpAttrs attrs = r.attrs();
    if (r.failed())
        co_return std::unexpected(core.protocol_error(tr("short attributes", "atribut terpotong")));
    co_return attrs;
}

asio::awaitable<Result<SftpHandle>> handle_reply(std::shared_ptr<Core> core, Result<Reply> reply) {
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (auto t = sftp_detail::expect_type(*core, *reply, kHandle); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    std::string h = r.str();
    if (r.failed())
        co_return std::unexpected(core->protocol_error(tr("a short handle", "handle terpotong")));
    co_return SftpHandle(core, std::move(h));
}

}  // namespace

asio::awaitable<Result<std::string>> SftpClient::realpath(std::string path) {
    auto reply = co_await call(*core_, kRealpath, [&](SftpPacketBuilder& w) { w.str(path); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (auto t = sftp_detail::expect_type(*core_, *reply, kName); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    const std::uint32_t count = r.u32();
    std::string name = r.str();
    if (r.failed() || count < 1)
        co_return std::unexpected(
            core_->protocol_error(tr("an empty path answer", "jawaban jalur kosong")));
    co_return name;
}

asio::awaitable<Result<SftpAttrs>> SftpClient::stat(std::string path) {
    return attrs_call(*core_, kStat, std::move(path));
}
asio::awaitable<Result<SftpAttrs>> SftpClient::lstat(std::string path) {
    return attrs_call(*core_, kLstat, std::move(path));
}
asio::awaitable<Result<SftpAttrs>> SftpClient::fstat(const SftpHandle& handle) {
    return attrs_call(*core_, kFstat, handle.raw());
}

asio::awaitable<Result<void>> SftpClient::setstat(std::string path, SftpAttrs attrs) {
    auto reply =
        co_await call(*core_, kSetstat, [&](SftpPacketBuilder& w) { w.str(path).attrs(attrs); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(*core_, *reply);
}

asio::awaitable<Result<void>> SftpClient::fsetstat(const SftpHandle& handle, SftpAttrs attrs) {
    auto reply = co_await call(*core_, kFsetstat,
                               [&](SftpPacketBuilder& w) { w.str(handle.raw()).attrs(attrs); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(*core_, *reply);
}

asio::awaitable<Result<SftpHandle>> SftpClient::opendir(std::string path) {
    auto reply = co_await call(*core_, kOpendir, [&](SftpPacketBuilder& w) { w.str(path); });
    co_return co_await handle_reply(core_, std::move(reply));
}

asio::awaitable<Result<std::optional<std::vector<SftpDirItem>>>> SftpClient::readdir(
    const SftpHandle& handle, std::size_t& skipped) {
    auto reply =
        co_await call(*core_, kReaddir, [&](SftpPacketBuilder& w) { w.str(handle.raw()); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (reply->type == kStatus) {
        SftpPacketReader r(reply->body);
        std::uint32_t code = 0;
        Error e = sftp_detail::status_error(r, &code);
        if (r.failed())
            co_return std::unexpected(
                core_->protocol_error(tr("a short status", "status terpotong")));
        if (code == kEof) co_return std::optional<std::vector<SftpDirItem>>{};
        if (code == kOk) {
            co_return std::unexpected(
                core_->protocol_error(tr("a success status where names were due",
                                         "status berhasil padahal nama yang diharapkan")));
        }
        co_return std::unexpected(std::move(e));
    }
    if (auto t = sftp_detail::expect_type(*core_, *reply, kName); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    const std::uint32_t count = r.u32();
    std::vector<SftpDirItem> items;
    // Every item takes at least 12 bytes: a count beyond that is a short packet.
    if (count > r.remaining() / 12)
        co_return std::unexpected(
            core_->protocol_error(tr("a short name list", "daftar nama terpotong")));
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SftpDirItem item;
        item.name = r.str();
        item.longname = r.str();
        item.attrs = r.attrs();
        if (r.failed()) break;
        if (sftp_detail::bad_name(item.name)) {
            ++skipped;
            continue;
        }
        items.push_back(std::move(item));
    }
    if (r.failed())
        co_return std::unexpected(
            core_->protocol_error(tr("a short name list", "daftar nama terpotong")));
    co_return std::optional<std::vector<SftpDirItem>>(std::move(items));
}

asio::awaitable<Result<SftpDirListing>> SftpClient::list_dir(std::string path) {
    auto dir = co_await opendir(std::move(path));
    if (!dir) co_return std::unexpected(std::move(dir.error()));
    SftpDirListing listing;
    for (;;) {
        auto batch = co_await readdir(*dir, listing.skipped);
        if (!batch) co_return std::unexpected(std::move(batch.error()));
        if (!*batch) break;
        for (auto& item : **batch) listing.items.push_back(std::move(item));
    }
    // The folder was read: a refused close changes nothing of that.
    (void)co_await close(std::move(*dir));
    co_return listing;
}

asio::awaitable<Result<SftpHandle>> SftpClient::open(std::string path, std::uint32_t flags,
                                                     SftpAttrs attrs) {
    auto reply = co_await call(*core_, kOpen,
                               [&](SftpPacketBuilder& w) { w.str(path).u32(flags).attrs(attrs); });
    co_return co_await handle_reply(core_, std::move(reply));
}

asio::awaitable<Result<void>> SftpClient::close(SftpHandle handle) {
    if (!handle.valid()) co_return Result<void>{};
    const std::string raw = handle.release();
    co_return co_await status_call(*core_, kClose, raw);
}

asio::awaitable<Result<std::size_t>> SftpClient::read(const SftpHandle& handle,
                                                      std::uint64_t offset,
                                                      std::span<std::uint8_t> out) {
    const auto len = static_cast<std::uint32_t>(std::min(out.size(), core_->read_chunk));
    auto reply = co_await call(
        *core_, kRead, [&](SftpPacketBuilder& w) { w.str(handle.raw()).u64(offset).u32(len); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (reply->type == kStatus) {
        SftpPacketReader r(reply->body);
        std::uint32_t code = 0;
        Error e = sftp_detail::status_error(r, &code);
        if (code == kEof) co_return std::size_t{0};
        if (code == kOk)
            co_return std::unexpected(
                core_->protocol_error(tr("a success status where data was due",
                                         "status berhasil padahal data yang diharapkan")));
        co_return std::unexpected(std::move(e));
    }
    if (auto t = sftp_detail::expect_type(*core_, *reply, kData); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    auto data = r.bytes();
    if (r.failed() || data.size() > len)
        co_return std::unexpected(core_->protocol_error(
            tr("a data answer of the wrong length", "jawaban data dengan panjang yang salah")));
    std::memcpy(out.data(), data.data(), data.size());
    co_return data.size();
}

asio::awaitable<Result<void>> SftpClient::write(const SftpHandle& handle, std::uint64_t offset,
                                                std::span<const std::uint8_t> data) {
    std::vector<std::shared_ptr<sftp_detail::Pending>> sent;
    for (std::size_t pos = 0; pos < data.size() || (data.empty() && sent.empty());) {
        const std::size_t n = std::min(data.size() - pos, core_->write_chunk);
        sent.push_back(core_->request(kWrite, [&](SftpPacketBuilder& w) {
            w.str(handle.raw()).u64(offset + pos).bytes(data.subspan(pos, n));
        }));
        pos += n;
        if (n == 0) break;
    }
    Result<void> outcome;
    for (auto& p : sent) {
        auto reply = co_await core_->wait(p);
        Result<void> st = reply ? sftp_detail::expect_status(*core_, *reply)
                                : Result<void>(std::unexpected(std::move(reply.error())));
        if (!st && outcome) outcome = std::move(st);
    }
    co_return outcome;
}

asio::awaitable<Result<void>> SftpClient::fsync(const SftpHandle& handle) {
    if (!core_->info.fsync)
        co_return fail(tr("the server does not offer fsync", "server tidak menawarkan fsync"));
    auto reply = co_await call(*core_, kExtended, [&](SftpPacketBuilder& w) {
        w.str("fsync@openssh.com").str(handle.raw());
    });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(*core_, *reply);
}

asio::awaitable<Result<void>> SftpClient::mkdir(std::string path, SftpAttrs attrs) {
    auto reply =
        co_await call(*core_, kMkdir, [&](SftpPacketBuilder& w) { w.str(path).attrs(attrs); });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(*core_, *reply);
}

asio::awaitable<Result<void>> SftpClient::rmdir(std::string path) {
    return status_call(*core_, kRmdir, std::move(path));
}
asio::awaitable<Result<void>> SftpClient::remove(std::string path) {
    return status_call(*core_, kRemove, std::move(path));
}
asio::awaitable<Result<void>> SftpClient::rename(std::string from, std::string to) {
    return status_call(*core_, kRename, std::move(from), std::move(to));
}

asio::awaitable<Result<void>> SftpClient::posix_rename(std::string from, std::string to) {
    if (!core_->info.posix_rename)
        co_return fail(tr("the server does not offer replacing renames",
                          "server tidak menawarkan ganti nama yang menimpa"));
    auto reply = co_await call(*core_, kExtended, [&](SftpPacketBuilder& w) {
        w.str("posix-rename@openssh.com").str(from).str(to);
    });
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return sftp_detail::expect_status(*core_, *reply);
}

// --- pipelined reads ---

struct SftpFileReader::InFlight {
    std::uint64_t offset = 0;
    std::size_t len = 0;
    std::shared_ptr<sftp_detail::Pending> pending;
};

SftpFileReader::SftpFileReader(std::shared_ptr<SftpClient> client, const SftpHandle& handle,
                               std::uint64_t offset, std::size_t window_bytes)
    : client_(std::move(client)),
      handle_(handle.raw()),
      chunk_(client_->read_chunk()),
      window_(sftp_detail::window_requests(window_bytes, chunk_)),
      next_offset_(offset),
      delivered_(offset) {}

SftpFileReader::~SftpFileReader() = default;

namespace {
std::shared_ptr<sftp_detail::Pending> send_read(Core& core, const std::string& handle,
                                                std::uint64_t offset, std::size_t len) {
    return core.request(kRead, [&](SftpPacketBuilder& w) {
        w.str(handle).u64(offset).u32(static_cast<std::uint32_t>(len));
    });
}
}  // namespace

void SftpFileReader::fill() {
    while (!eof_ && in_flight_.size() < window_) {
        auto f = std::make_unique<InFlight>();
        f->offset = next_offset_;
        f->len = chunk_;
        f->pending = send_read(*client_->core(), handle_, f->offset, f->len);
        next_offset_ += chunk_;
        in_flight_.push_back(std::move(f));
    }
}

asio::awaitable<Result<std::span<const std::uint8_t>>> SftpFileReader::next() {
    Core& core = *client_->core();
    fill();
    if (in_flight_.empty()) co_return std::span<const std::uint8_t>{};
    std::unique_ptr<InFlight> f = std::move(in_flight_.front());
    in_flight_.pop_front();
    auto reply = co_await core.wait(f->pending);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    if (reply->type == kStatus) {
        SftpPacketReader r(reply->body);
        std::uint32_t code = 0;
        Error e = sftp_detail::status_error(r, &code);
        if (code == kEof) {
            eof_ = true;
            in_flight_.clear();
            co_return std::span<const std::uint8_t>{};
        }
        if (code == kOk)
            co_return std::unexpected(
                core.protocol_error(tr("a success status where data was due",
                                       "status berhasil padahal data yang diharapkan")));
        co_return std::unexpected(std::move(e));
    }
    if (auto t = sftp_detail::expect_type(core, *reply, kData); !t)
        co_return std::unexpected(std::move(t.error()));
    SftpPacketReader r(reply->body);
    const std::size_t n = r.bytes().size();
    if (r.failed() || n > f->len)
        co_return std::unexpected(core.protocol_error(
            tr("a data answer of the wrong length", "jawaban data dengan panjang yang salah")));
    if (n == 0) {
        eof_ = true;
        in_flight_.clear();
        co_return std::span<const std::uint8_t>{};
    }
    if (n < f->len) {
        // A short answer: ask for the rest before anything later.
        auto rest = std::make_unique<InFlight>();
        rest->offset = f->offset + n;
        rest->len = f->len - n;
        rest->pending = send_read(core, handle_, rest->offset, rest->len);
        in_flight_.push_front(std::move(rest));
    }
    current_ = std::move(reply->body);
    delivered_ += n;
    fill();
    co_return std::span<const std::uint8_t>(current_.data() + 4, n);
}

// --- pipelined writes ---

struct SftpFileWriter::InFlight {
    std::size_t len = 0;
    std::shared_ptr<sftp_detail::Pending> pending;
};

SftpFileWriter::SftpFileWriter(std::shared_ptr<SftpClient> client, const SftpHandle& handle,
                               std::uint64_t offset, std::size_t window_bytes)
    : client_(std::move(client)),
      handle_(handle.raw()),
      chunk_(client_->write_chunk()),
      window_(sftp_detail::window_requests(window_bytes, chunk_)),
      next_offset_(offset),
      confirmed_(offset) {}

SftpFileWriter::~SftpFileWriter() = default;

asio::awaitable<Result<void>> SftpFileWriter::settle_oldest() {
    Core& core = *client_->core();
    std::unique_ptr<InFlight> f = std::move(in_flight_.front());
    in_flight_.pop_front();
    auto reply = co_await core.wait(f->pending);
    Result<void> st = reply ? sftp_detail::expect_status(core, *reply)
                            : Result<void>(std::unexpected(std::move(reply.error())));
    if (!st) {
        failed_ = st.error();
        in_flight_.clear();
        co_return st;
    }
    confirmed_ += f->len;
    co_return Result<void>{};
}

asio::awaitable<Result<void>> SftpFileWriter::write(std::span<const std::uint8_t> data) {
    Core& core = *client_->core();
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (failed_) co_return std::unexpected(*failed_);
        if (in_flight_.size() >= window_) {
            if (auto st = co_await settle_oldest(); !st) co_return st;
            continue;
        }
        const std::size_t n = std::min(data.size() - pos, chunk_);
        auto f = std::make_unique<InFlight>();
        f->len = n;
        f->pending = core.request(kWrite, [&](SftpPacketBuilder& w) {
            w.str(handle_).u64(next_offset_).bytes(data.subspan(pos, n));
        });
        next_offset_ += n;
        pos += n;
        in_flight_.push_back(std::move(f));
    }
    if (failed_) co_return std::unexpected(*failed_);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> SftpFileWriter::finish() {
    while (!in_flight_.empty()) {
        if (auto st = co_await settle_oldest(); !st) co_return st;
    }
    if (failed_) co_return std::unexpected(*failed_);
    co_return Result<void>{};
}

}  // namespace tav
