#include "import/candidates.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/unicode.hpp"

namespace tav {

void append_import_result(ImportResult& target, ImportResult&& other) {
    for (auto& c : other.candidates) target.candidates.push_back(std::move(c));
    for (auto& w : other.warnings) target.warnings.push_back(std::move(w));
    other.candidates.clear();
    other.warnings.clear();
}

std::string dedupe_key(const Session& session) {
    return fmt::format("{}|{}|{}|{}", fmt_protocol(session.protocol),
                       to_lower_full(trim_ws(session.host)), session.port,
                       to_lower_full(trim_ws(session.username)));
}

void mark_already_saved(std::vector<ImportCandidate>& candidates,
                        const std::vector<Session>& saved) {
    std::unordered_set<std::string> seen;
    for (const auto& s : saved) seen.insert(dedupe_key(s));
    for (auto& c : candidates) {
        auto [it, inserted] = seen.insert(dedupe_key(c.session));
        c.already_saved = !inserted;
        c.selected = !c.already_saved;
    }
}

std::optional<std::string> read_text_lossy(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    if (is_valid_utf8(*bytes)) return bytes;
    return latin1_to_utf8(*bytes);
}

}  // namespace tav
