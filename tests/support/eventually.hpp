#pragma once
// Waits, polling every 20 ms, until a condition holds or the limit passes. The limit only
// matters when the condition never holds: it is generous, as a loaded machine may take a
// while.

#include <chrono>
#include <thread>

namespace tav::test {

template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
}

}  // namespace tav::test
