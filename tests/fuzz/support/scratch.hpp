#pragma once
// A private scratch folder for targets that read files: in /dev/shm when it exists, named by
// the process so that parallel runs never meet, emptied before each input and removed at exit.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

inline const std::filesystem::path& scratch_root() {
    static const std::filesystem::path root = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
        auto p = base / ("tavorine-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(p, ec);
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(scratch_root(), e);
        });
        return p;
    }();
    return root;
}

// An empty folder `name` inside the scratch root.
inline std::filesystem::path fresh_folder(std::string_view name) {
    const auto p = scratch_root() / name;
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    std::filesystem::create_directories(p);
    return p;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
