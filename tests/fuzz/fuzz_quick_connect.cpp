// fuzz-link: tav_session tav_platform src/app/quick_connect.cpp
// Quick connect's parser: the input is the typed entry; "alias" is a Host alias. A parsed
// entry names a host and a user that stand in the entry (or the alias's).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/quick_connect.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    tav::Session alias = tav::new_session();
    alias.host = "alias.example.com";
    alias.username = "alias-user";
    alias.port = 2200;
    const tav::AliasResolver resolve = [&](std::string_view host) -> std::optional<tav::Session> {
        if (host == "alias") return alias;
        return std::nullopt;
    };

    const auto parsed = tav::parse_quick_connect(entry, resolve);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().message().empty());
        return 0;
    }
    const tav::Session& s = *parsed;
    FUZZ_CHECK(!s.host.empty());
    FUZZ_CHECK(s.host == alias.host || entry.find(s.host) != std::string_view::npos);
    FUZZ_CHECK(!s.username.empty());
    FUZZ_CHECK(s.username == alias.username || s.username == tav::quick_connect_default_user() ||
               entry.find(s.username) != std::string_view::npos);
    return 0;
}
