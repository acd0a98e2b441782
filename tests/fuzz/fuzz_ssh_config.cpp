// fuzz-link: tav_import
// The OpenSSH client configuration reader: the input is a ~/.ssh/config text. Every
// candidate is a concrete alias, and its host is the first HostName of the blocks that a
// plain walk over every block finds for it (the reader looks blocks up by name instead).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/ssh_config.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = tav::import_ssh_config(text, "/home/fuzz", std::string("/home/fuzz/k"));
    std::vector<std::string> warnings;
    const auto blocks = tav::parse_ssh_config(text, warnings);
    FUZZ_CHECK(warnings == result.warnings);
    FUZZ_CHECK(!blocks.empty());
    for (const auto& c : result.candidates) {
        const std::string& alias = c.session.name;
        FUZZ_CHECK(!alias.empty() && alias.find_first_of("*?!") == std::string::npos);
        FUZZ_CHECK(c.session.group == "OpenSSH");
        FUZZ_CHECK(c.source == tav::ImportSource::OpenSsh && !c.selected && !c.already_saved);
        if (&c - result.candidates.data() >= 200) continue;
        const std::string* hostname = nullptr;
        for (const auto* b : tav::matching_blocks(blocks, alias))
            for (const auto& [k, v] : b->options)
                if (!hostname && k == "hostname") hostname = &v;
        std::string host;
        if (!hostname) {
            host = alias;
        } else {
            for (std::size_t i = 0; i < hostname->size(); ++i) {
                if (hostname->compare(i, 2, "%h") == 0) {
                    host += alias;
                    ++i;
                } else {
                    host += (*hostname)[i];
                }
            }
        }
        FUZZ_CHECK(c.session.host == host);
    }
    return 0;
}
