// fuzz-link: tav_session
// The store's reader: the input is sessions.json, and after its first NUL byte folders.json
// (no NUL: no folders.json). Whatever loads without being kept aside must save and load back
// equal, with nothing kept aside.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/store.hpp"
#include "support/check.hpp"
#include "support/scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');

    const auto first = fuzz::fresh_folder("read");
    fuzz::write_bytes(first / "sessions.json", input.substr(0, nul));
    if (nul != std::string_view::npos)
        fuzz::write_bytes(first / "folders.json", input.substr(nul + 1));
    tav::SessionStore store = tav::load_session_store(first / "sessions.json");
    if (!store.kept_aside.empty()) return 0;

    const auto second = fuzz::fresh_folder("write");
    store.path = second / "sessions.json";
    const auto saved = tav::save_session_store(store);
    FUZZ_CHECK(saved.has_value());
    const tav::SessionStore again = tav::load_session_store(store.path);
    FUZZ_CHECK(again.kept_aside.empty());
    FUZZ_CHECK(again.sessions == store.sessions);
    FUZZ_CHECK(again.folders == tav::collect_folders(store));
    return 0;
}
