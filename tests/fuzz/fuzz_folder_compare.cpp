// fuzz-link: tav_platform tav_base src/tools/folder_compare.cpp src/tools/runner.cpp
// The folder comparison on two trees built from the input: entries separated by NUL bytes, each
// a side byte (left, right or both), a kind byte (file, folder, link, FIFO) and a name whose
// '\x01' bytes become "/"; a file's bytes follow a '=' in its name. The rows come out in byte
// order with no path twice and as valid UTF-8; a pair of files written with the same bytes is
// never "different", one with other bytes never "identical"; nothing inside a one-sided folder
// shows; a side a row stands for is never a link or a FIFO.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/unicode.hpp"
#include "support/check.hpp"
#include "support/scratch.hpp"
#include "tools/folder_compare.hpp"

namespace {

namespace fs = std::filesystem;

struct Made {
    std::string left_bytes, right_bytes;
    bool left = false, right = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path root = fuzz::fresh_folder("trees");
    const fs::path sides[2] = {root / "left", root / "right"};
    fs::create_directories(sides[0]);
    fs::create_directories(sides[1]);
    std::map<std::string, Made> files;  // plain files written, by relative path
    std::size_t pos = 0;
    int count = 0;
    while (pos < input.size() && count++ < 40) {
        auto end = input.find('\0', pos);
        if (end == std::string_view::npos) end = input.size();
        std::string_view entry = input.substr(pos, end - pos);
        pos = end + 1;
        if (entry.size() < 3) continue;
        const int side = static_cast<unsigned char>(entry[0]) % 3;  // 0 left, 1 right, 2 both
        const int kind = static_cast<unsigned char>(entry[1]) % 4;
        std::string name(entry.substr(2));
        std::string bytes;
        if (auto eq = name.find('='); eq != std::string::npos) {
            bytes = name.substr(eq + 1);
            name.resize(eq);
        }
        for (char& c : name) {
            if (c == '\x01') c = '/';
        }
        if (name.empty() || name.front() == '/' || name.back() == '/' ||
            name.find("//") != std::string::npos || name.size() > 200)
            continue;
        fs::path rel(name);
        bool bad = false;
        for (const auto& part : rel) bad = bad || part == "." || part == "..";
        if (bad) continue;
        for (int s = 0; s < 2; ++s) {
            if (side != 2 && side != s) continue;
            const fs::path p = sides[s] / rel;
            std::error_code ec;
            fs::create_directories(p.parent_path(), ec);
            if (ec || fs::symlink_status(p, ec).type() != fs::file_type::not_found) continue;
            switch (kind) {
                case 0: {
                    // Both sides of a pair differ by their last byte when written one-sided
                    // twice; "both" writes the same bytes.
                    std::string b = bytes;
                    if (side != 2 && !b.empty() && s == 1) b.back() ^= 1;
                    fuzz::write_bytes(p, b);
                    if (fs::symlink_status(p, ec).type() != fs::file_type::regular) break;
                    Made& m = files[name];
                    (s == 0 ? m.left_bytes : m.right_bytes) = b;
                    (s == 0 ? m.left : m.right) = true;
                    break;
                }
                case 1:
                    fs::create_directory(p, ec);
                    break;
                case 2:
                    fs::create_symlink(root, p, ec);
                    break;
                default:
                    ::mkfifo(p.c_str(), 0600);
                    break;
            }
        }
    }

    auto result = tav::compare_folders(sides[0].string(), sides[1].string());
    FUZZ_CHECK(std::holds_alternative<std::vector<tav::DiffRow>>(result));
    const auto& rows = std::get<std::vector<tav::DiffRow>>(result);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const tav::DiffRow& row = rows[i];
        FUZZ_CHECK(tav::is_valid_utf8(row.path));
        if (i > 0) FUZZ_CHECK(rows[i - 1].path < row.path);
        std::error_code ec;
        const auto lt = fs::symlink_status(sides[0] / row.path, ec).type();
        const auto rt = fs::symlink_status(sides[1] / row.path, ec).type();
        // A name that is not UTF-8 is shown with U+FFFD: the text may name another file or
        // none.
        if (row.path.find("\xEF\xBF\xBD") != std::string::npos) continue;
        // A side a row stands for holds a file or a folder, never a link or a FIFO.
        auto listed = [](fs::file_type t) {
            return t == fs::file_type::regular || t == fs::file_type::directory;
        };
        if (row.kind != tav::DiffKind::OnlyRight) FUZZ_CHECK(listed(lt));
        if (row.kind != tav::DiffKind::OnlyLeft) FUZZ_CHECK(listed(rt));
        // Nothing inside a folder present on one side only.
        for (std::size_t cut = row.path.find('/'); cut != std::string::npos;
             cut = row.path.find('/', cut + 1)) {
            const std::string parent = row.path.substr(0, cut);
            const bool l = fs::is_directory(fs::symlink_status(sides[0] / parent, ec));
            const bool r = fs::is_directory(fs::symlink_status(sides[1] / parent, ec));
            const bool lx =
                fs::symlink_status(sides[0] / parent, ec).type() != fs::file_type::not_found;
            const bool rx =
                fs::symlink_status(sides[1] / parent, ec).type() != fs::file_type::not_found;
            FUZZ_CHECK((l && r) || (l && rx) || (r && lx));
        }
        auto made = files.find(row.path);
        if (made != files.end() && made->second.left && made->second.right) {
            const bool same = made->second.left_bytes == made->second.right_bytes;
            FUZZ_CHECK(row.kind == (same ? tav::DiffKind::Identical : tav::DiffKind::Different));
        }
    }
    return 0;
}
