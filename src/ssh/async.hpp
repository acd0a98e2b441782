#pragma once
// Small building blocks for the connection tasks on asio coroutines: a wake-up signal, an
// awaitable receiving end for our thread channels, a set of abortable tasks, and spawning with
// escaped exceptions reported instead of swallowed.
//
// Everything here is used from one strand: a Signal is notified and awaited on the strand that
// owns it; only notify_from_any_thread may be called elsewhere.

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/channel.hpp"

namespace tav {

// Completion token: the awaited operation's error code comes back in a tuple, never thrown.
inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Called with a description when a task ends with an escaped exception (a failed invariant).
// The application installs its crash report here; the default writes to standard error.
void set_task_failure_hook(std::function<void(const std::string&)> hook);
void report_task_exception(std::exception_ptr e, const char* task_name);

// A condition-variable-like wake-up for coroutines on one strand. Waiters re-check their
// condition after every wake-up; because checking and starting the wait happen without a
// suspension in between, a notification is never lost.
class Signal {
  public:
    explicit Signal(asio::any_io_executor strand)
        : strand_(strand), timer_(strand, asio::steady_timer::time_point::max()) {}

    // Wakes every current waiter (call on the strand).
    void notify() { timer_.cancel(); }
    // Waits for the next notify(). An abort of the waiting task (terminal cancellation) ends
    // the wait with operation_aborted thrown, as every other awaited operation does.
    asio::awaitable<void> wait() {
        co_await timer_.async_wait(use_tuple);
        throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    }
    static void throw_if_cancelled(const asio::cancellation_state& st) {
        if (st.cancelled() != asio::cancellation_type::none)
            throw std::system_error(asio::error::operation_aborted);
    }
    const asio::any_io_executor& executor() const { return strand_; }

  private:
    asio::any_io_executor strand_;
    asio::steady_timer timer_;
};

// A shared signal that may also be notified from other threads (posted to its strand).
struct SharedSignal : std::enable_shared_from_this<SharedSignal> {
    explicit SharedSignal(asio::any_io_executor strand) : signal(strand) {}
    Signal signal;
    void notify_from_any_thread() {
        asio::post(signal.executor(), [w = weak_from_this()] {
            if (auto s = w.lock()) s->signal.notify();
        });
    }
};

// The receiving end of one of our thread channels, read from a coroutine on a strand. Values
// are moved into a local queue as they arrive, so a caller can look at what has come (for
// example whether a close request is among it) without taking it.
template <class T>
class AsyncReceiver {
  public:
    AsyncReceiver(Receiver<T> rx, std::shared_ptr<SharedSignal> wake)
        : rx_(std::move(rx)), wake_(std::move(wake)) {
        std::weak_ptr<SharedSignal> w = wake_;
        rx_.set_notify([w] {
            if (auto s = w.lock()) s->notify_from_any_thread();
        });
    }
    AsyncReceiver(const AsyncReceiver&) = delete;
    AsyncReceiver& operator=(const AsyncReceiver&) = delete;
    ~AsyncReceiver() { rx_.set_notify(nullptr); }

    // Moves every waiting value into the local queue; true while senders remain.
    bool drain() {
        T v{};
        for (;;) {
            const RecvStatus st = rx_.try_recv(v);
            if (st == RecvStatus::Value) {
                queue_.push_back(std::move(v));
                continue;
            }
            if (st == RecvStatus::Disconnected) disconnected_ = true;
            return !disconnected_;
        }
    }
    std::deque<T>& queue() { return queue_; }
    bool disconnected() const { return disconnected_; }
    // The next value without waiting.
    std::optional<T> try_take() {
        drain();
        if (queue_.empty()) return std::nullopt;
        T v = std::move(queue_.front());
        queue_.pop_front();
        return v;
    }
    // The next value; none when the channel is closed and empty.
    asio::awaitable<std::optional<T>> take() {
        for (;;) {
            if (auto v = try_take()) co_return v;
            if (disconnected_) co_return std::nullopt;
            co_await wake_->signal.wait();
        }
    }
    const std::shared_ptr<SharedSignal>& wake() const { return wake_; }

  private:
    Receiver<T> rx_;
    std::shared_ptr<SharedSignal> wake_;
    std::deque<T> queue_;
    bool disconnected_ = false;
};

// Tasks that can be aborted together: each gets a cancellation slot; abort_all() cancels the
// operation each task is waiting on, which ends it with operation_aborted. Dropping the set
// aborts the tasks still running. Use on the tasks' strand.
class TaskSet {
  public:
    TaskSet() = default;
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;
    ~TaskSet() { abort_all(); }

    template <class Awaitable>
    void spawn(asio::any_io_executor strand, Awaitable task, const char* name) {
        // Forget tasks that have ended.
        std::erase_if(tasks_, [](const std::shared_ptr<Entry>& e) { return e->done; });
        auto entry = std::make_shared<Entry>();
        tasks_.push_back(entry);
        asio::co_spawn(
            strand, std::move(task),
            // The completion handler is also destroyed unrun when the runtime goes away with the
            // task unfinished; its frame is gone then too, so mark the entry done either way.
            asio::bind_cancellation_slot(
                entry->signal.slot(),
                [entry, name, gone = std::shared_ptr<void>(nullptr, [entry](void*) {
                                  entry->done = true;
                              })](std::exception_ptr e) {
                    entry->done = true;
                    report_task_exception(e, name);
                }));
    }
    // Aborts the tasks in the order in which they were started.
    void abort_all() {
        auto tasks = std::move(tasks_);
        tasks_.clear();
        for (auto& e : tasks) {
            if (!e->done) e->signal.emit(asio::cancellation_type::terminal);
        }
    }
    std::size_t running() const {
        std::size_t n = 0;
        for (const auto& e : tasks_) n += e->done ? 0 : 1;
        return n;
    }

  private:
    struct Entry {
        asio::cancellation_signal signal;
        bool done = false;
    };
    std::vector<std::shared_ptr<Entry>> tasks_;
};

// Spawns a detached task whose escaped exception goes to the failure hook.
template <class Awaitable>
void spawn_detached(asio::any_io_executor ex, Awaitable task, const char* name) {
    asio::co_spawn(ex, std::move(task),
                   [name](std::exception_ptr e) { report_task_exception(e, name); });
}

}  // namespace tav
