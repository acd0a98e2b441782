// Version texts, the service's two JSON answers, the checksum file, the install kind and the
// blocked-version marker.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"
#include "updater/updater.hpp"

namespace tav {

namespace {

using json = nlohmann::json;

constexpr const char* kMarkerName = "pembaruan-diblokir.txt";

// Parses a whole answer strictly (nothing but white space after the value) and notes a key
// given twice in any object of the first level: the record itself, or one change-log entry.
struct StrictJson {
    json value;
    std::string error;
};

StrictJson parse_strict(std::string_view text) {
    StrictJson out;
    std::vector<std::vector<std::string>> objects;
    std::string duplicate;
    auto cb = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            objects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!objects.empty()) objects.pop_back();
        } else if (event == json::parse_event_t::key && objects.size() == 1) {
            auto key = parsed.get<std::string>();
            auto& seen = objects.back();
            if (duplicate.empty() && std::find(seen.begin(), seen.end(), key) != seen.end())
                duplicate = key;
            seen.push_back(std::move(key));
        }
        return true;
    };
    try {
        out.value = json::parse(text.begin(), text.end(), cb, true, false);
    } catch (const json::exception& e) {
        out.error = e.what();
        return out;
    }
    if (!duplicate.empty()) out.error = "duplicate field `" + duplicate + "`";
    return out;
}

Result<std::vector<std::string>> string_list(const json& v, const char* field) {
    if (!v.is_array()) return fail(std::string("invalid type for `") + field + "`");
    std::vector<std::string> out;
    for (const auto& line : v) {
        if (!line.is_string()) return fail(std::string("invalid type in `") + field + "`");
        out.push_back(line.get<std::string>());
    }
    return out;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = trim_ws(text);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::vector<std::uint64_t> parts;
    for (;;) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            const std::uint64_t digit = std::uint64_t(c - '0');
            if (n > (UINT64_MAX - digit) / 10) {
                n = 0;  // overflow reads as 0
                break;
            }
            n = n * 10 + digit;
        }
        parts.push_back(n);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool version_newer(std::string_view a, std::string_view b) {
    auto pa = parse_version(a);
    auto pb = parse_version(b);
    const std::size_t n = std::max(pa.size(), pb.size());
    pa.resize(n, 0);
    pb.resize(n, 0);
    return pa > pb;
}

Result<Release> parse_release(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed.error.empty()) return fail(parsed.error);
    const json& v = parsed.value;
    const json* version = nullptr;
    const json* url = nullptr;
    if (v.is_object()) {
        if (auto it = v.find("versi"); it != v.end()) version = &*it;
        if (auto it = v.find("url_pemasang"); it != v.end()) url = &*it;
        if (version == nullptr) return fail("missing field `versi`");
    } else if (v.is_array()) {
        if (v.size() != 2)
            return fail("invalid length " + std::to_string(v.size()) + ", expected 2");
        version = &v[0];
        url = &v[1];
    } else {
        return fail("invalid type: expected a version record");
    }
    if (!version->is_string()) return fail("invalid type for `versi`: expected a string");
    if (url != nullptr && !url->is_null() && !url->is_string())
        return fail("invalid type for `url_pemasang`: expected a string or null");
    Release r;
    r.version = version->get<std::string>();
    if (url != nullptr && url->is_string()) r.installer_url = url->get<std::string>();
    return r;
}

Result<std::vector<Notes>> parse_changelog(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed.error.empty()) return fail(parsed.error);
    const json& v = parsed.value;
    if (!v.is_array()) return fail("invalid type: expected a list of entries");
    std::vector<Notes> out;
    for (const auto& entry : v) {
        if (!entry.is_object()) return fail("invalid type: expected an entry");
        auto version = entry.find("versi");
        auto en = entry.find("en");
        auto id = entry.find("id");
        if (version == entry.end()) return fail("missing field `versi`");
        if (en == entry.end()) return fail("missing field `en`");
        if (id == entry.end()) return fail("missing field `id`");
        if (!version->is_string()) return fail("invalid type for `versi`");
        auto en_lines = string_list(*en, "en");
        if (!en_lines) return fail(std::move(en_lines.error()));
        auto id_lines = string_list(*id, "id");
        if (!id_lines) return fail(std::move(id_lines.error()));
        Notes n;
        n.version = version->get<std::string>();
        n.en = std::move(*en_lines);
        n.id = std::move(*id_lines);
        out.push_back(std::move(n));
    }
    return out;
}

std::vector<Notes> notes_between(std::vector<Notes> all, std::string_view own,
                                 std::string_view offered) {
    std::erase_if(all, [&](const Notes& n) {
        return !version_newer(n.version, own) || version_newer(n.version, offered);
    });
    std::stable_sort(all.begin(), all.end(), [](const Notes& a, const Notes& b) {
        return version_newer(a.version, b.version);
    });
    return all;
}

std::string hex_lower(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::optional<std::string> checksum_token(std::string_view text) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    std::size_t end = text.size();
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t cp = next_code_point(text, pos);
        if (is_white_space(cp)) {
            if (start != std::string_view::npos) {
                end = at;
                break;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start == std::string_view::npos) return std::nullopt;
    std::string token = ascii_lower(text.substr(start, end - start));
    if (token.size() != 64) return std::nullopt;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return token;
}

bool is_installed() {
    const auto dir = executable_dir();
    return dir && is_installed_in(*dir);
}

bool is_installed_in(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        if (ascii_lower(it->path().filename().string()).starts_with("unins")) return true;
    }
    return false;
}

bool update_blocked_for(std::string_view version) {
    const auto dir = local_data_dir();
    if (!dir) return false;
    const auto text = read_file(*dir / kMarkerName);
    if (!text || !is_valid_utf8(*text)) return false;
    return trim_ws(*text) == version;
}

void write_blocked_marker(std::string_view version) {
    const auto dir = local_data_dir();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    (void)write_file_atomic(*dir / kMarkerName, version);
}

}  // namespace tav
