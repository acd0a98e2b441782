// fuzz-link: tav_ssh
// The SSH agent's answer to a request for its identities (the message without its length):
// a count is told only for an identities answer whose body can hold that many keys.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ssh/auth.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    const auto count = tav::parse_agent_identities(message);
    if (!count) {
        FUZZ_CHECK(!count.error().empty());
        return 0;
    }
    FUZZ_CHECK(size >= 5 && data[0] == 12);
    const std::uint32_t told = (std::uint32_t(data[1]) << 24) | (std::uint32_t(data[2]) << 16) |
                               (std::uint32_t(data[3]) << 8) | std::uint32_t(data[4]);
    FUZZ_CHECK(*count == told);
    FUZZ_CHECK(std::size_t{*count} * 8 <= size - 5);
    return 0;
}
