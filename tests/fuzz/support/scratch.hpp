#pragma once
// A private scratch folder for targets that read files: in /dev/shm when it exists, named by
// the process so that parallel runs never meet, emptied before each input and removed at exit.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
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
        // libFuzzer may end a run without the exit handlers: folders of processes that are
        // gone are removed here.
        constexpr std::string_view kPrefix = "tavorine-fuzz-";
        for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kPrefix)) continue;
            const std::string pid = name.substr(kPrefix.size());
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
        auto p = base / (std::string(kPrefix) + std::to_string(::getpid()));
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
