#pragma once
// The asynchronous runtime the network work runs on: a few worker threads, each driving an
// io_context of its own, plus a pool for blocking local work. Owned by the App and shut down
// before anything else of it goes.

#include <cstddef>
#include <memory>

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace tav {

class Runtime {
  public:
    // Starts `threads` workers (at least one); throws when a thread cannot start.
    explicit Runtime(std::size_t threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Cancels every task and waits until every thread of the runtime has ended. The tasks'
    // state is released here, on the calling thread. Idempotent.
    void shutdown();

    bool running() const;
    std::size_t thread_count() const;
    // The context for a new task, each worker's in turn (a connection and everything on its
    // strand stay on the context it was started on). Valid until shutdown(). A handler that
    // throws is reported as an internal error and ends only its own task. The blocking pool's
    // threads do not catch: work posted there wraps itself in tav::guarded.
    asio::io_context& io();
    asio::thread_pool& blocking();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One worker per logical processor, within limits that keep the pool small: tabs whose
// connections are busy at the same time are few.
std::size_t default_runtime_threads();

}  // namespace tav
