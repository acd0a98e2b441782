// fuzz-link: tav_ssh
// The known_hosts reader: the input is the file. For each of a few names what reads as saved
// must classify as known; saving a new key then keeps the file readable, makes that key known
// and keeps the saved keys of other types for the name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/host_keys.hpp"
#include "support/check.hpp"
#include "support/scratch.hpp"

namespace {

// An Ed25519 public key in its wire encoding.
const std::vector<std::uint8_t>& new_key() {
    static const auto key =
        *tav::base64_decode("AAAAC3NzaC1lZDI1NTE5AAAAILGR1XBzrszlm6dzHeF5gt43vDgYshHsLSfR/Owh2q07");
    return key;
}

struct Name {
    std::string_view host;
    std::uint16_t port;
};
constexpr Name kNames[] = {{"example.com", 22}, {"example.com", 2222}, {"10.0.0.1", 22}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto folder = fuzz::fresh_folder("known_hosts");
    const auto path = folder / "known_hosts";

    for (const Name& n : kNames) {
        fuzz::write_bytes(path, input);
        const std::string name = tav::known_hosts_name(n.host, n.port);
        const auto saved = tav::read_saved_keys(path, name);
        if (!saved) continue;
        for (const auto& key : *saved) {
            FUZZ_CHECK(tav::classify_host_key(*saved, key) == tav::HostKeyStatus::Known);
        }

        if (!tav::save_host_key(path, n.host, n.port, new_key())) continue;
        const auto after = tav::read_saved_keys(path, name);
        FUZZ_CHECK(after.has_value());
        FUZZ_CHECK(tav::classify_host_key(*after, new_key()) == tav::HostKeyStatus::Known);
        const std::string new_type = tav::key_type_name(new_key());
        for (const auto& key : *saved) {
            if (tav::key_type_name(key) == new_type) continue;
            FUZZ_CHECK(tav::classify_host_key(*after, key) == tav::HostKeyStatus::Known);
        }
    }
    return 0;
}
