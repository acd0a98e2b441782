#pragma once
// Coroutines run on another thread's executor (a connection's strand) for a thread that waits
// for their result.

#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

namespace tav::test {

// Starts the task on the executor; its result, or the exception it ended with, comes through
// the future.
template <class T>
std::future<T> spawn_on(asio::any_io_executor ex, asio::awaitable<T> task) {
    return asio::co_spawn(ex, std::move(task), asio::use_future);
}

// Runs the task on the executor and waits for its result, at most `limit`.
template <class T>
T run_on(asio::any_io_executor ex, asio::awaitable<T> task,
         std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto result = spawn_on(ex, std::move(task));
    if (result.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("the task did not finish in time");
    return result.get();
}

}  // namespace tav::test
