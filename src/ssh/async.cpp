#include "ssh/async.hpp"

#include <thread>
#include <vector>

#include "ssh/offload.hpp"

#include <cstdio>
#include <mutex>

namespace tav {

namespace {
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& hook() {
    static std::function<void(const std::string&)> h;
    return h;
}
}  // namespace

namespace {
struct LeftThreads {
    std::mutex mutex;
    std::vector<std::thread> threads;
    ~LeftThreads() {
        std::lock_guard lock(mutex);
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};
}  // namespace

void keep_until_exit(std::thread thread) {
    // Made on first use, after the crypto libraries set up their own exit handlers, so it is
    // torn down before them.
    static LeftThreads left;
    std::lock_guard lock(left.mutex);
    left.threads.push_back(std::move(thread));
}

void set_task_failure_hook(std::function<void(const std::string&)> h) {
    std::lock_guard lock(hook_mutex());
    hook() = std::move(h);
}

void report_task_exception(std::exception_ptr e, const char* task_name) {
    if (!e) return;
    std::string what;
    try {
        std::rethrow_exception(e);
    } catch (const std::system_error& se) {
        // An aborted task ends with operation_aborted: that is how aborting works, not a fault.
        if (se.code() == asio::error::operation_aborted) return;
        what = se.what();
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
        what = "unknown exception";
    }
    const std::string text = std::string("task \"") + task_name + "\" failed: " + what;
    std::function<void(const std::string&)> h;
    {
        std::lock_guard lock(hook_mutex());
        h = hook();
    }
    if (h) {
        h(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace tav
