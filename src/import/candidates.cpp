#include "import/candidates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include <fmt/format.h>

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

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // A file that grew past the limit since fstat is refused as well.
        if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::string> read_text_lossy(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path);
    if (!bytes) return std::nullopt;
    if (is_valid_utf8(*bytes)) return bytes;
    return latin1_to_utf8(*bytes);
}

ImportCandidate make_candidate(Session session, ImportSource source,
                               const std::vector<std::string>& notes) {
    ImportCandidate c;
    c.session = std::move(session);
    c.source = source;
    if (!notes.empty()) {
        std::string joined;
        for (const auto& n : notes) {
            if (!joined.empty()) joined += "; ";
            joined += n;
        }
        c.note = std::move(joined);
    }
    return c;
}

}  // namespace tav
