#pragma once
// Work that may block (decoding an encrypted private key, waiting for the SSH agent) runs on a
// thread of its own while the calling coroutine waits on its strand, so that no runtime worker
// is ever held by it.
//
// An abort of the waiting task ends the wait at once: `interrupt` is called (for example to
// shut a socket down, which makes the blocked call return). With `join_on_abort` the thread is
// then joined before the wait ends, for work that uses something the caller is about to free;
// otherwise the thread finishes on its own (joined at the latest when the program exits) and
// its result is dropped with it.

#include <signal.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "ssh/async.hpp"

namespace tav {

// Takes a thread that is left to finish on its own; such threads are joined when the program
// exits, so that none of them runs into the libraries' own teardown.
void keep_until_exit(std::thread thread);

struct OffloadOptions {
    std::function<void()> interrupt;
    bool join_on_abort = false;
};

template <class T>
asio::awaitable<T> run_on_own_thread(std::function<T()> work, OffloadOptions options = {}) {
    struct Handoff {
        std::mutex mutex;
        std::optional<T> result;
        std::function<void()> wake;  // set while somebody waits
    };
    auto ex = co_await asio::this_coro::executor;
    auto signal = std::make_shared<SharedSignal>(ex);
    auto handoff = std::make_shared<Handoff>();
    handoff->wake = [w = std::weak_ptr<SharedSignal>(signal)] {
        if (auto s = w.lock()) s->notify_from_any_thread();
    };
    std::thread thread([handoff, work = std::move(work)]() mutable {
        // A write to a socket shut down meanwhile must fail, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        T r = work();
        std::lock_guard lock(handoff->mutex);
        handoff->result = std::move(r);
        if (handoff->wake) handoff->wake();
    });

    // Runs however the wait ends: normally, by an abort, or with the task's frame destroyed.
    struct Guard {
        std::shared_ptr<Handoff>& handoff;
        std::thread& thread;
        OffloadOptions& options;
        bool finished = false;
        ~Guard() {
            {
                std::lock_guard lock(handoff->mutex);
                handoff->wake = nullptr;
            }
            if (!finished && options.interrupt) options.interrupt();
            if (finished || options.join_on_abort) {
                thread.join();
            } else {
                keep_until_exit(std::move(thread));
            }
        }
    } guard{handoff, thread, options};

    for (;;) {
        {
            std::lock_guard lock(handoff->mutex);
            if (handoff->result) break;
        }
        co_await signal->signal.wait();
    }
    guard.finished = true;
    std::lock_guard lock(handoff->mutex);
    co_return std::move(*handoff->result);
}

}  // namespace tav
