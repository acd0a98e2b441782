#include "main/crash_hook.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/message_box.hpp"

namespace tav {

namespace {

constexpr int kInternalErrorExit = 101;

std::string type_name(const std::type_info* type) {
    if (type == nullptr) return "unknown exception";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

[[noreturn]] void on_terminate() {
    // A failure inside the report itself ends the program at once.
    static thread_local bool reporting_here = false;
    if (reporting_here) std::_Exit(kInternalErrorExit);
    reporting_here = true;
    // Failures on other threads wait here: the first report is written and its box closed
    // before the program ends, and it ends then for all of them.
    static std::mutex one_report;
    one_report.lock();
    auto [where, message] = describe_failure(std::current_exception());
    std::fprintf(stderr, "tavorine: internal error at %s%s%s\n", where.c_str(),
                 message.empty() ? "" : ": ", message.c_str());
    std::fflush(stderr);
    report_fatal(internal_error_text(where, message));
    std::_Exit(kInternalErrorExit);
}

}  // namespace

std::pair<std::string, std::string> describe_failure(std::exception_ptr error) {
    if (!error) return {"std::terminate", ""};
    try {
        std::rethrow_exception(error);
    } catch (const InternalError& e) {
        return {location_text(e.where()), e.what()};
    } catch (const std::exception& e) {
        return {"uncaught " + type_name(abi::__cxa_current_exception_type()), e.what()};
    } catch (...) {
        return {"uncaught " + type_name(abi::__cxa_current_exception_type()), ""};
    }
}

void install_crash_hook() {
    std::set_terminate(on_terminate);
}

}  // namespace tav
