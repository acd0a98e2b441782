#include "app/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "platform/message_box.hpp"

namespace tav {

namespace {

// A worker's loop. A handler that throws ends only its own task: the failure is reported and
// the worker goes back to the queue (asio lets run() be called again after an exception).
void run_worker(asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (...) {
            report_internal_error("runtime task", std::current_exception());
        }
    }
}

}  // namespace

// One io_context per worker thread. A connection's tasks all run on its strand, so a
// connection can never use more than one thread at a time; keeping each on a context of its
// own thread spares it the wake-ups and hand-overs between threads that a shared context
// costs on every completion.
struct Runtime::Impl {
    std::vector<std::unique_ptr<asio::io_context>> lanes;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::atomic<std::size_t> next{0};
    std::unique_ptr<asio::thread_pool> blocking;
    std::vector<std::thread> threads;
};

Runtime::Runtime(std::size_t threads) : impl_(std::make_unique<Impl>()) {
    const std::size_t n = std::max<std::size_t>(threads, 1);
    for (std::size_t i = 0; i < n; ++i) {
        impl_->lanes.push_back(std::make_unique<asio::io_context>(1));
        impl_->guards.push_back(asio::make_work_guard(*impl_->lanes.back()));
    }
    impl_->blocking = std::make_unique<asio::thread_pool>(2);
    try {
        for (std::size_t i = 0; i < n; ++i) {
            impl_->threads.emplace_back([io = impl_->lanes[i].get()] { run_worker(*io); });
            const std::string name = "tav-net-" + std::to_string(i);
            pthread_setname_np(impl_->threads.back().native_handle(), name.c_str());
        }
    } catch (...) {
        shutdown();
        throw;
    }
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    if (!impl_ || impl_->lanes.empty()) return;
    impl_->guards.clear();
    for (auto& io : impl_->lanes) io->stop();
    for (auto& t : impl_->threads) {
        if (t.joinable()) t.join();
    }
    impl_->threads.clear();
    impl_->blocking->stop();
    impl_->blocking->join();
    // Destroying the contexts destroys the tasks that never finished, with what they own.
    impl_->lanes.clear();
    impl_->blocking.reset();
}

bool Runtime::running() const {
    return impl_ && !impl_->lanes.empty();
}

std::size_t Runtime::thread_count() const {
    return impl_ ? impl_->threads.size() : 0;
}

asio::io_context& Runtime::io() {
    const std::size_t i = impl_->next.fetch_add(1, std::memory_order_relaxed);
    return *impl_->lanes[i % impl_->lanes.size()];
}

asio::thread_pool& Runtime::blocking() {
    return *impl_->blocking;
}

std::size_t default_runtime_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(n == 0 ? 2 : n, 2, 4);
}

}  // namespace tav
