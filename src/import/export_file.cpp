#include "import/export_file.hpp"

#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "import/candidates.hpp"
#include "import/mobaxterm.hpp"
#include "import/ssh_config.hpp"
#include "platform/dirs.hpp"
#include "session/session_json.hpp"

namespace tav {

namespace {

constexpr std::string_view kFormat = "tavorine-sessions";

// The outer layer of an export file, read by hand: the session arrays go to the session
// reader at their position, every other member is checked as JSON and passed over. Any fault
// makes the whole reading fail (the caller then tries a bare session array).
class ExportInReader {
  public:
    explicit ExportInReader(std::string_view text) : s_(text) {}

    struct ExportIn {
        std::string format;
        std::vector<Session> sessions;
    };

    std::optional<ExportIn> read() {
        std::optional<ExportIn> in;
        const int c = peek_ws();
        if (c == '{')
            in = object();
        else if (c == '[')
            in = pair();
        if (!in || peek_ws() >= 0) return std::nullopt;
        return in;
    }

  private:
    // {"format": …, "sessions": […], anything else}, each of the two exactly once.
    std::optional<ExportIn> object() {
        ++i_;
        ExportIn in;
        bool have_format = false, have_sessions = false;
        if (peek_ws() == '}') return std::nullopt;
        while (true) {
            if (peek_ws() != '"') return std::nullopt;
            auto key = string();
            if (!key || peek_ws() != ':') return std::nullopt;
            ++i_;
            if (*key == "format") {
                if (have_format || peek_ws() != '"') return std::nullopt;
                auto format = string();
                if (!format) return std::nullopt;
                in.format = std::move(*format);
                have_format = true;
            } else if (*key == "sessions") {
                if (have_sessions || !sessions(in.sessions)) return std::nullopt;
                have_sessions = true;
            } else if (!skip_value()) {
                return std::nullopt;
            }
            const int c = peek_ws();
            ++i_;
            if (c == '}') break;
            if (c != ',') return std::nullopt;
        }
        if (!have_format || !have_sessions) return std::nullopt;
        return in;
    }

    // [format, sessions]
    std::optional<ExportIn> pair() {
        ++i_;
        ExportIn in;
        if (peek_ws() != '"') return std::nullopt;
        auto format = string();
        if (!format || peek_ws() != ',') return std::nullopt;
        ++i_;
        in.format = std::move(*format);
        if (!sessions(in.sessions) || peek_ws() != ']') return std::nullopt;
        ++i_;
        return in;
    }

    bool sessions(std::vector<Session>& out) {
        std::size_t pos = i_;
        auto read = deserialize_sessions_at(s_, pos);
        if (!read) return false;
        out = std::move(*read);
        i_ = pos;
        return true;
    }

    int peek_ws() { return json_skip_white_space(s_, i_); }

    std::optional<char32_t> hex4() {
        if (s_.size() - i_ < 4) return std::nullopt;
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = json_hex_digit(s_[i_++]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<char32_t>(d);
        }
        return v;
    }

    // A string at i_ (its opening quote), decoded; none when it is not valid JSON.
    std::optional<std::string> string() {
        ++i_;
        std::string out;
        while (true) {
            if (i_ >= s_.size()) return std::nullopt;
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) return std::nullopt;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            switch (s_[i_++]) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return std::nullopt;
                    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
                    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") return std::nullopt;
                        i_ += 2;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    append_utf8(out, *cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }

    bool number() {
        if (s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (!digits())
            return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // One scalar at i_ (after white space).
    bool scalar(int c) {
        if (c == '"') return string().has_value();
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return false;
    }

    // Any JSON value, without recursion: the open containers are kept in a stack.
    bool skip_value() {
        std::string open;  // '{' or '[' per level
        while (true) {
            int c = peek_ws();
            if (c < 0) return false;
            if (c == '{' || c == '[') {
                ++i_;
                open.push_back(static_cast<char>(c));
                const int next = peek_ws();
                if (next == (c == '{' ? '}' : ']')) {
                    ++i_;
                    open.pop_back();
                } else {
                    if (c == '{') {
                        if (next != '"' || !string() || peek_ws() != ':') return false;
                        ++i_;
                    }
                    continue;
                }
            } else if (!scalar(c)) {
                return false;
            }
            // After a value: close containers or go on to the next element.
            while (true) {
                if (open.empty()) return true;
                const int after = peek_ws();
                ++i_;
                if (after == (open.back() == '{' ? '}' : ']')) {
                    open.pop_back();
                    continue;
                }
                if (after != ',') return false;
                if (open.back() == '{') {
                    if (peek_ws() != '"' || !string() || peek_ws() != ':') return false;
                    ++i_;
                }
                break;
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

std::string not_ours() {
    return tr("not a Tavorine sessions file", "bukan berkas sesi Tavorine");
}

// The part of the file name after its last "."; none for a name without one or whose only
// "." leads it.
std::string extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return ascii_lower(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::string format_rfc3339(std::int64_t unix_seconds, std::uint32_t nanoseconds,
                           std::int32_t utc_offset_seconds) {
    const std::time_t local = static_cast<std::time_t>(unix_seconds + utc_offset_seconds);
    std::tm tm{};
    gmtime_r(&local, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanoseconds != 0) {
        if (nanoseconds % 1000000 == 0)
            out += fmt::format(".{:03}", nanoseconds / 1000000);
        else if (nanoseconds % 1000 == 0)
            out += fmt::format(".{:06}", nanoseconds / 1000);
        else
            out += fmt::format(".{:09}", nanoseconds);
    }
    const std::int32_t minutes =
        (utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds) / 60;
    out += fmt::format("{}{:02}:{:02}", utc_offset_seconds < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
    return out;
}

std::string local_time_rfc3339() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return format_rfc3339(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec),
                          static_cast<std::int32_t>(tm.tm_gmtoff));
}

std::string export_file_text(const std::vector<Session>& sessions, std::string_view exported) {
    JsonWriter w;
    w.begin_object();
    w.key("format");
    w.string(kFormat);
    w.key("version");
    w.unsigned_int(1);
    w.key("exported");
    w.string(exported);
    w.key("sessions");
    w.begin_array();
    for (const auto& s : sessions) serialize_session(w, s);
    w.end_array();
    w.end_object();
    return w.take();
}

Result<std::vector<Session>> read_export_file(std::string_view text) {
    if (auto in = ExportInReader(text).read()) {
        if (in->format != kFormat) return fail(not_ours());
        return std::move(in->sessions);
    }
    auto bare = deserialize_sessions(text);
    if (bare) return bare;
    return fail(std::move(bare.error()).context(not_ours()));
}

ImportResult import_file_text(std::string_view text, const std::filesystem::path& path,
                              std::string_view home) {
    const std::string ext = extension(path);
    if (ext == "ini") return import_mobaxterm_ini(text, home);
    if (ext != "json") return import_ssh_config(text, home, default_key(home));

    ImportResult result;
    auto sessions = read_export_file(text);
    if (!sessions) {
        result.warnings.push_back(fmt::format("{}: {:#}", path.string(), sessions.error()));
        return result;
    }
    for (auto& s : *sessions) {
        s.id = new_uuid_v4();
        ImportCandidate c;
        c.session = std::move(s);
        c.source = ImportSource::ExportFile;
        result.candidates.push_back(std::move(c));
    }
    return result;
}

ImportResult import_file(const std::filesystem::path& path, const std::vector<Session>& saved) {
    ImportResult result;
    const std::string shown = path.string();
    if (auto text = read_text_lossy(path)) {
        append_import_result(result, import_file_text(*text, path, home_dir()));
        if (result.candidates.empty() && result.warnings.empty())
            result.warnings.push_back(
                trf("No sessions found in {}", "Tidak ada sesi di {}", shown));
    } else {
        result.warnings.push_back(trf("Could not read {}", "Tidak dapat membaca {}", shown));
    }
    mark_already_saved(result.candidates, saved);
    return result;
}

}  // namespace tav
