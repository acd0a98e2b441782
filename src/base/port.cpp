#include "base/port.hpp"

namespace tav {

std::optional<std::uint16_t> parse_port(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint32_t(c - '0');
        if (v > 65535) return std::nullopt;
    }
    return std::uint16_t(v);
}

}  // namespace tav
