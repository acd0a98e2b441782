// fuzz-link: tav_base src/tools/proc_tables.cpp
// The readers of the kernel's process, socket and device files and of the id lists. The first
// byte picks the reader, the rest is the file. A /proc/<pid>/stat name stands in the input
// between its parentheses; a socket address reads back in its family; a memory cell read as a
// number reads the same from its written form; the table order is irreflexive and asymmetric;
// a /sys device tree built from the input (its files split at NUL bytes) gives rows whose names
// come from the id list or the files.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "support/scratch.hpp"
#include "tools/proc_tables.hpp"

namespace {

std::vector<std::string_view> split_nul(std::string_view s, std::size_t parts) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        auto at = s.find('\0');
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    while (out.size() < parts) out.emplace_back();
    return out;
}

void device_tree(std::string_view input) {
    namespace fs = std::filesystem;
    const auto parts = split_nul(input, 9);
    const fs::path root = fuzz::fresh_folder("sys");
    const fs::path pci = root / "sys/bus/pci/devices/0000:00:01.0";
    const fs::path usb = root / "sys/bus/usb/devices/1-1";
    fs::create_directories(pci);
    fs::create_directories(usb / "1-1:1.0");
    fuzz::write_bytes(pci / "vendor", parts[0]);
    fuzz::write_bytes(pci / "device", parts[1]);
    fuzz::write_bytes(pci / "class", parts[2]);
    fuzz::write_bytes(usb / "idVendor", parts[3]);
    fuzz::write_bytes(usb / "idProduct", parts[4]);
    fuzz::write_bytes(usb / "bDeviceClass", parts[5]);
    fuzz::write_bytes(usb / "1-1:1.0/bInterfaceClass", parts[6]);
    fuzz::write_bytes(usb / "product", parts[7]);
    const tav::IdNames ids = tav::IdNames::parse(parts[8]);
    for (const auto& row : tav::read_devices(root, ids, ids)) {
        FUZZ_CHECK(input.find(row.name) != std::string_view::npos || row.name.find(':') == 4);
        FUZZ_CHECK(!row.driver);  // the tree has no driver links
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            if (auto st = tav::parse_proc_stat(text)) {
                const auto open = text.find('(');
                FUZZ_CHECK(open != std::string_view::npos);
                FUZZ_CHECK(text.substr(open + 1, st->name.size()) == st->name);
                FUZZ_CHECK(text[open + 1 + st->name.size()] == ')');
            }
            break;
        case 1:
        case 2: {
            const bool v6 = data[0] % 6 == 2;
            for (const auto& row : tav::parse_proc_net(text, v6)) {
                unsigned char buf[16];
                FUZZ_CHECK(inet_pton(v6 ? AF_INET6 : AF_INET, row.address.c_str(), buf) == 1);
                FUZZ_CHECK(text.find(std::to_string(row.inode)) != std::string_view::npos);
            }
            break;
        }
        case 3: {
            const tav::IdNames ids = tav::IdNames::parse(text);
            for (unsigned v : {0x0000u, 0x8086u, 0xffffu}) {
                if (auto name = ids.vendor(v))
                    FUZZ_CHECK(text.find(*name) != std::string_view::npos);
                if (auto name = ids.device(v, v))
                    FUZZ_CHECK(text.find(*name) != std::string_view::npos);
            }
            break;
        }
        case 4: {
            if (auto v = tav::parse_mem_usage(text)) {
                FUZZ_CHECK(tav::parse_mem_usage(tav::memory_text(*v)) == *v);
            }
            const auto half = text.size() / 2;
            const std::string_view a = text.substr(0, half), b = text.substr(half);
            FUZZ_CHECK(!tav::cell_less(a, a));
            FUZZ_CHECK(!(tav::cell_less(a, b) && tav::cell_less(b, a)));
            break;
        }
        default:
            device_tree(text);
            break;
    }
    return 0;
}
