#pragma once
// Byte counts as people read them in the Files panel.

#include <cstdint>
#include <string>

namespace tav {

// "{} B" below 1024; otherwise the count in KB, MB, GB or TB (powers of 1024) with one
// decimal: 1536 is "1.5 KB". Counts beyond 1024 TB stay in TB.
std::string size_text(std::uint64_t bytes);

}  // namespace tav
