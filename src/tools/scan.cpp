#include "tools/scan.hpp"

#include <algorithm>
#include <charconv>
#include <deque>

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "ssh/async.hpp"

namespace tav {

namespace {

// An unsigned decimal number with an optional single leading "+", at most `max`.
std::optional<std::uint64_t> parse_number(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

// Dotted decimal: four numbers 0..255, none of two or more digits starting with 0.
std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
    if (s.empty() || s.size() > 15) return std::nullopt;
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t dot = s.find('.', pos);
        std::string_view part = s.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
            return std::nullopt;
        unsigned octet = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            octet = octet * 10 + static_cast<unsigned>(c - '0');
        }
        if (octet > 255) return std::nullopt;
        value = (value << 8) | octet;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return value;
}

std::string not_a_range(std::string_view text) {
    return trf("Not an address range: {}", "Bukan rentang alamat: {}", text);
}

}  // namespace

std::optional<asio::ip::address_v4> parse_dotted_ipv4(std::string_view text) {
    if (auto v = parse_ipv4(text)) return asio::ip::address_v4(*v);
    return std::nullopt;
}

std::expected<std::vector<std::uint16_t>, std::string> parse_port_list(std::string_view text) {
    std::vector<std::uint16_t> ports;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of(" ,;", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = trim_ws(text.substr(pos, end - pos));
        pos = end + 1;
        if (piece.empty()) continue;
        auto bad = [&] { return std::unexpected(trf("Not a port: {}", "Bukan port: {}", piece)); };
        if (auto dash = piece.find('-'); dash != std::string_view::npos) {
            auto first = parse_number(trim_ws(piece.substr(0, dash)), 65535);
            auto last = parse_number(trim_ws(piece.substr(dash + 1)), 65535);
            if (!first || !last || *first < 1 || *first > *last) return bad();
            for (std::uint64_t p = *first; p <= *last; ++p)
                ports.push_back(static_cast<std::uint16_t>(p));
        } else {
            auto port = parse_number(piece, 65535);
            if (!port || *port == 0) return bad();
            ports.push_back(static_cast<std::uint16_t>(*port));
        }
    }
    if (ports.empty())
        return std::unexpected(std::string(tr("No ports given.", "Belum ada port.")));
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::expected<std::vector<asio::ip::address_v4>, std::string> parse_address_range(
    std::string_view input) {
    const std::string_view text = trim_ws(input);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
        auto addr = parse_ipv4(trim_ws(text.substr(0, slash)));
        auto prefix = parse_number(trim_ws(text.substr(slash + 1)), 0xFFFFFFFFu);
        if (!addr || !prefix) return std::unexpected(not_a_range(text));
        if (*prefix < 16 || *prefix > 32)
            return std::unexpected(
                std::string(tr("Use a prefix from /16 to /32.", "Pakai prefix /16 sampai /32.")));
        const std::uint32_t mask =
            *prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> static_cast<unsigned>(*prefix));
        first = *addr & mask;
        last = *addr | ~mask;
        if (*prefix <= 30) {
            ++first;
            --last;
        }
    } else if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto addr = parse_ipv4(trim_ws(text.substr(0, dash)));
        std::string_view right = trim_ws(text.substr(dash + 1));
        if (!addr) return std::unexpected(not_a_range(text));
        first = *addr;
        if (right.find('.') != std::string_view::npos) {
            auto end = parse_ipv4(right);
            if (!end) return std::unexpected(not_a_range(text));
            last = *end;
        } else {
            auto octet = parse_number(right, 255);
            if (!octet) return std::unexpected(not_a_range(text));
            last = (first & 0xFFFFFF00u) | static_cast<std::uint32_t>(*octet);
        }
    } else {
        auto addr = parse_ipv4(text);
        if (!addr) return std::unexpected(not_a_range(text));
        first = last = *addr;
    }
    if (last < first) return std::unexpected(not_a_range(text));
    if (last - first >= max_scan_addresses)
        return std::unexpected(trf("At most {} addresses at a time.",
                                   "Paling banyak {} alamat sekaligus.", max_scan_addresses));
    std::vector<asio::ip::address_v4> out;
    out.reserve(last - first + 1);
    for (std::uint64_t a = first; a <= last; ++a) out.emplace_back(static_cast<std::uint32_t>(a));
    return out;
}

namespace {

// A connection attempt under way: its socket, and whether its time ran out.
struct Attempt {
    explicit Attempt(const asio::any_io_executor& strand) : socket(strand) {}
    asio::ip::tcp::socket socket;
    bool timed_out = false;
};

// The time-outs of a scan's attempts. Every attempt has the same time-out and starts after the
// ones before it, so their deadlines come in the order they were added: one timer, set for the
// first attempt still under way, closes the sockets whose time has run out. (One timer per
// attempt costs each probe a wake-up of the runtime more, for nothing on a near network.)
class Deadlines : public std::enable_shared_from_this<Deadlines> {
  public:
    using Clock = asio::steady_timer::clock_type;
    explicit Deadlines(const asio::any_io_executor& strand) : timer_(strand) {}

    void add(Clock::time_point deadline, const std::shared_ptr<Attempt>& attempt) {
        queue_.emplace_back(deadline, attempt);
        if (!armed_) arm();
    }
    // The scan has ended: no more sweeps.
    void stop() {
        queue_.clear();
        timer_.cancel();
    }

  private:
    void arm() {
        // Attempts that have ended leave nothing to close.
        while (!queue_.empty() && queue_.front().second.expired()) queue_.pop_front();
        if (queue_.empty()) {
            armed_ = false;
            return;
        }
        armed_ = true;
        timer_.expires_at(queue_.front().first);
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
            if (ec) {
                self->armed_ = false;
                return;
            }
            self->sweep();
        });
    }
    void sweep() {
        const auto now = Clock::now();
        while (!queue_.empty() && queue_.front().first <= now) {
            if (auto attempt = queue_.front().second.lock()) {
                attempt->timed_out = true;
                std::error_code ignored;
                attempt->socket.close(ignored);
            }
            queue_.pop_front();
        }
        arm();
    }

    asio::steady_timer timer_;
    std::deque<std::pair<Clock::time_point, std::weak_ptr<Attempt>>> queue_;
    bool armed_ = false;
};

// What the scan task and its probes share on their strand: the number of probes in flight
// (the permits taken), the wake-up for permits coming back, and the time-outs.
struct ScanGate {
    explicit ScanGate(const asio::any_io_executor& strand)
        : wake(strand), deadlines(std::make_shared<Deadlines>(strand)) {}
    std::size_t in_flight = 0;
    Signal wake;
    std::shared_ptr<Deadlines> deadlines;
};

// A permit of the gate; given back when the probe ends, also when it is aborted.
class Permit {
  public:
    // The scan task, waiting with every permit taken, is woken once this many have come back
    // (and for the last one), not for every probe.
    static constexpr std::size_t batch = 32;

    explicit Permit(std::shared_ptr<ScanGate> gate) : gate_(std::move(gate)) { ++gate_->in_flight; }
    Permit(Permit&& other) noexcept : gate_(std::move(other.gate_)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
        if (!gate_) return;
        if (--gate_->in_flight <= scan_probes_in_flight - batch) gate_->wake.notify();
    }
    ScanGate& gate() const { return *gate_; }

  private:
    std::shared_ptr<ScanGate> gate_;
};

bool aborted(const asio::cancellation_state& st) {
    return st.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<void> probe_port(asio::ip::address address, std::uint16_t port,
                                 std::chrono::milliseconds timeout, Permit permit,
                                 std::shared_ptr<ScanProgress> progress, GuiHandle gui) {
    auto ex = co_await asio::this_coro::executor;
    auto attempt = std::make_shared<Attempt>(ex);
    permit.gate().deadlines->add(asio::steady_timer::clock_type::now() + timeout, attempt);
    auto& socket = attempt->socket;
    auto [ec] = co_await socket.async_connect({address, port}, use_tuple);
    if (aborted(co_await asio::this_coro::cancellation_state)) co_return;  // records nothing
    if (!ec && !attempt->timed_out) {
        std::error_code ignored;
        socket.close(ignored);
        {
            std::lock_guard lock(progress->results_mutex);
            auto& open = progress->results[address];
            if (std::find(open.begin(), open.end(), port) == open.end()) {
                open.push_back(port);
                std::sort(open.begin(), open.end());
            }
        }
        gui.request_repaint();
    } else if (ec == asio::error::connection_refused && !attempt->timed_out) {
        std::lock_guard lock(progress->results_mutex);
        progress->results.try_emplace(address);
    }
    progress->done.fetch_add(1);
}

asio::awaitable<void> run_scan(ScanTarget target, std::vector<std::uint16_t> ports,
                               std::chrono::milliseconds timeout,
                               std::shared_ptr<ScanProgress> progress, GuiHandle gui) {
    auto strand = co_await asio::this_coro::executor;
    std::vector<asio::ip::address> addresses;
    if (auto* list = std::get_if<ScanTarget::Addresses>(&target.value)) {
        addresses.assign(list->list.begin(), list->list.end());
    } else {
        const auto& host = std::get<ScanTarget::Host>(target.value).text;
        asio::ip::tcp::resolver resolver(strand);
        auto [ec, found] = co_await resolver.async_resolve(host, "0", use_tuple);
        if (ec) {
            std::lock_guard lock(progress->error_mutex);
            progress->error = fmt::format("{}: {}", host, ec.message());
        } else if (!found.empty()) {
            addresses.push_back(found.begin()->endpoint().address());
        }
    }

    auto gate = std::make_shared<ScanGate>(strand);
    {
        TaskSet probes;
        for (const auto& address : addresses) {
            for (std::uint16_t port : ports) {
                if (progress->stop.load()) break;
                while (gate->in_flight >= scan_probes_in_flight) co_await gate->wake.wait();
                probes.spawn(strand,
                             probe_port(address, port, timeout, Permit(gate), progress, gui),
                             "scan probe");
            }
            if (progress->stop.load()) break;
        }
        if (progress->stop.load()) probes.abort_all();
        while (gate->in_flight > 0) co_await gate->wake.wait();
        gate->deadlines->stop();
    }
    progress->finished.store(true);
    gui.request_repaint();
}

}  // namespace

std::shared_ptr<ScanProgress> start_scan(asio::io_context& io, GuiHandle gui, ScanTarget target,
                                         std::vector<std::uint16_t> ports,
                                         std::chrono::milliseconds timeout) {
    auto progress = std::make_shared<ScanProgress>();
    std::uint64_t addresses = 1;
    if (auto* list = std::get_if<ScanTarget::Addresses>(&target.value))
        addresses = list->list.size();
    progress->total = addresses * ports.size();
    spawn_detached(asio::make_strand(io),
                   run_scan(std::move(target), std::move(ports), timeout, progress, gui),
                   "port scan");
    return progress;
}

}  // namespace tav
