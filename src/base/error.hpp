#pragma once
// Errors with a chain of causes. Each layer adds a context text on top ("writing
// sessions.json"); the user sees the context and then the whole chain.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tav {

class Error {
  public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Puts a context text on top of the chain.
    Error& context(std::string ctx) & {
        chain_.insert(chain_.begin(), std::move(ctx));
        return *this;
    }
    Error&& context(std::string ctx) && {
        chain_.insert(chain_.begin(), std::move(ctx));
        return std::move(*this);
    }

    // The outermost text alone ("{}" form).
    const std::string& message() const {
        static const std::string empty;
        return chain_.empty() ? empty : chain_.front();
    }
    // Outermost first, the root cause last.
    const std::vector<std::string>& chain() const { return chain_; }
    // The whole chain joined by ": " ("{:#}" form).
    std::string full() const;

  private:
    std::vector<std::string> chain_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected(std::move(e));
}

// Adds a context to the error of a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> r, std::string ctx) {
    if (!r) r.error().context(std::move(ctx));
    return r;
}

}  // namespace tav

// "{}" prints the outermost text, "{:#}" the whole chain.
template <>
struct fmt::formatter<tav::Error> {
    bool alternate = false;
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '#') {
            alternate = true;
            ++it;
        }
        return it;
    }
    template <class Ctx>
    auto format(const tav::Error& e, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", alternate ? e.full() : e.message());
    }
};
