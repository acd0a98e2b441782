#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tav {

// A decimal 0..65535 with one optional leading "+"; nothing else (no white space, no sign
// alone, no digits past the range).
std::optional<std::uint16_t> parse_port(std::string_view s);

}  // namespace tav
