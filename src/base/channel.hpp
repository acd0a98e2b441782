#pragma once
// Unbounded multi-producer channels between threads, one-shot reply channels and
// reference-counted result slots. Receives on the UI thread never block.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tav {

enum class RecvStatus { Value, Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // Called (outside the lock) after every send and when the last sender goes; lets an
    // async consumer wake up. Set by the receiving side.
    std::function<void()> notify;

    void wake() {
        std::function<void()> n;
        {
            std::lock_guard lock(mutex);
            n = notify;
        }
        cv.notify_all();
        if (n) n();
    }
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(const Sender& o) : Sender(o.core_) {}
    Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(core_, o.core_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the value is dropped) or the sender is empty.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->wake();
        return true;
    }
    bool is_closed() const {
        if (!core_) return true;
        std::lock_guard lock(core_->mutex);
        return !core_->receiver_alive;
    }
    explicit operator bool() const { return core_ != nullptr; }
    void reset() {
        if (!core_) return;
        bool last = false;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) core_->wake();
        core_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            core_ = std::move(o.core_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Non-blocking: a value, or whether the channel is merely empty or has no senders left.
    RecvStatus try_recv(T& out) {
        if (!core_) return RecvStatus::Disconnected;
        std::lock_guard lock(core_->mutex);
        if (!core_->queue.empty()) {
            out = std::move(core_->queue.front());
            core_->queue.pop_front();
            return RecvStatus::Value;
        }
        return core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }
    std::optional<T> try_recv() {
        T v{};
        if (try_recv(v) == RecvStatus::Value) return v;
        return std::nullopt;
    }
    // Blocking with a limit (for worker threads, never the UI thread).
    RecvStatus recv_for(T& out, std::chrono::milliseconds timeout) {
        if (!core_) return RecvStatus::Disconnected;
        std::unique_lock lock(core_->mutex);
        core_->cv.wait_for(lock, timeout,
                           [&] { return !core_->queue.empty() || core_->senders == 0; });
        if (!core_->queue.empty()) {
            out = std::move(core_->queue.front());
            core_->queue.pop_front();
            return RecvStatus::Value;
        }
        return core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }
    // Installs the wake-up hook (see ChannelCore::notify).
    void set_notify(std::function<void()> fn) {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->notify = std::move(fn);
    }
    explicit operator bool() const { return core_ != nullptr; }
    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->queue.clear();
            core_->notify = nullptr;
        }
        core_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

// A one-shot channel is an ordinary channel used once: the sender is move-only by convention
// and dropping it unsent closes the channel.
template <class T>
using OneshotSender = Sender<T>;
template <class T>
using OneshotReceiver = Receiver<T>;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    return make_channel<T>();
}

// A single result filled by a worker thread and read by the UI on a later frame.
template <class T>
class ResultSlot {
  public:
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        std::optional<T> out = std::move(value_);
        value_.reset();
        return out;
    }
    bool ready() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

template <class T>
using SharedSlot = std::shared_ptr<ResultSlot<T>>;

}  // namespace tav
