#include "import/ssh_config.hpp"
#include "import/candidates.hpp"

#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/port.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/text_lines.hpp"
#include "platform/dirs.hpp"

namespace tav {

namespace {

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < s.size()) {
        std::size_t next = pos;
        const bool ws = is_white_space(next_code_point(s, next));
        if (ws && start != std::string_view::npos) {
            words.push_back(s.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!ws && start == std::string_view::npos) {
            start = pos;
        }
        pos = next;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

std::u32string code_points(std::string_view s) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(next_code_point(s, pos));
    return out;
}

char32_t fold_ascii(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// The key path of an IdentityFile value: a leading "~" becomes the home folder, then %d, %h,
// %r and %u are expanded in one pass, so text put in by one expansion is never expanded again.
std::string expand_identity_file(std::string_view value, std::string_view home,
                                 std::string_view alias, std::string_view user,
                                 std::string_view local_user) {
    std::string out;
    if (!value.empty() && value.front() == '~') {
        out.append(home);
        value.remove_prefix(1);
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size()) {
            std::string_view with;
            bool token = true;
            switch (value[i + 1]) {
                case 'd':
                    with = home;
                    break;
                case 'h':
                    with = alias;
                    break;
                case 'r':
                    with = user;
                    break;
                case 'u':
                    with = local_user;
                    break;
                default:
                    token = false;
                    break;
            }
            if (token) {
                out.append(with);
                ++i;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

bool is_pattern(std::string_view p) {
    return p.find_first_of("*?!") != std::string_view::npos;
}

bool block_matches(const ConfigBlock& b, std::string_view alias) {
    bool matched = false;
    for (const std::string& pat : b.patterns) {
        if (!pat.empty() && pat.front() == '!') {
            if (glob_match(std::string_view(pat).substr(1), alias)) return false;
        } else if (!matched && glob_match(pat, alias)) {
            matched = true;
        }
    }
    return matched;
}

// The text with A–Z folded to a–z per character, as glob_match compares it: a pattern without
// "*" or "?" matches exactly the texts with the same folded form.
std::string folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) append_utf8(out, fold_ascii(next_code_point(s, pos)));
    return out;
}

// Finds the blocks of an alias without trying every block: blocks whose patterns are all
// plain names are looked up by name, only those with a wildcard are tried one by one. So a
// file of many Host blocks costs about one step per block and alias, not their product.
class BlockIndex {
  public:
    explicit BlockIndex(const std::vector<ConfigBlock>& blocks) : blocks_(blocks) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            bool wildcard = false;
            for (const std::string& pat : blocks[i].patterns)
                if (pat.empty() || pat.front() != '!')
                    wildcard = wildcard || pat.find_first_of("*?") != std::string::npos;
            if (wildcard) {
                generic_.push_back(i);
                continue;
            }
            for (const std::string& pat : blocks[i].patterns) {
                if (!pat.empty() && pat.front() == '!') continue;
                auto& list = by_name_[folded(pat)];
                if (list.empty() || list.back() != i) list.push_back(i);
            }
        }
    }

    std::vector<const ConfigBlock*> matching(std::string_view alias) const {
        static const std::vector<std::size_t> none;
        const auto it = by_name_.find(folded(alias));
        const std::vector<std::size_t>& named = it == by_name_.end() ? none : it->second;
        std::vector<const ConfigBlock*> out;
        std::size_t a = 0, b = 0;
        while (a < named.size() || b < generic_.size()) {
            const bool take_named =
                b == generic_.size() || (a < named.size() && named[a] < generic_[b]);
            const std::size_t i = take_named ? named[a++] : generic_[b++];
            if (block_matches(blocks_[i], alias)) out.push_back(&blocks_[i]);
        }
        return out;
    }

  private:
    const std::vector<ConfigBlock>& blocks_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
    std::vector<std::size_t> generic_;
};

// The concrete aliases in the order they first appear, each once (compared exactly).
std::vector<std::string> collect_aliases(const std::vector<ConfigBlock>& blocks) {
    std::vector<std::string> aliases;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 1; i < blocks.size(); ++i)
        for (const std::string& pat : blocks[i].patterns)
            if (!is_pattern(pat) && seen.insert(pat).second) aliases.push_back(pat);
    return aliases;
}

const std::string* first_value(const std::vector<const ConfigBlock*>& blocks,
                               std::string_view keyword) {
    for (const ConfigBlock* b : blocks)
        for (const auto& [k, v] : b->options)
            if (k == keyword) return &v;
    return nullptr;
}

ImportCandidate build_candidate(const std::vector<const ConfigBlock*>& matched,
                                const std::string& alias, std::string_view home,
                                const std::optional<std::string>& default_key,
                                const std::string& local_user) {
    std::vector<std::string> notes;

    Session s = new_session(SessionProtocol::Ssh);
    s.name = alias;
    s.group = "OpenSSH";

    const std::string* hostname = first_value(matched, "hostname");
    s.host = hostname ? replace_all(*hostname, "%h", alias) : alias;

    if (const std::string* port = first_value(matched, "port"))
        s.port = parse_port(*port).value_or(22);

    if (const std::string* user = first_value(matched, "user")) {
        s.username = *user;
    } else {
        s.username = local_user;
        notes.push_back(trf("no User set; using {}", "User tidak diatur; memakai {}", local_user));
    }

    if (const std::string* key = first_value(matched, "identityfile")) {
        s.auth = AuthMethod::Key;
        s.key_path = expand_identity_file(*key, home, alias, s.username, local_user);
    } else if (default_key) {
        s.auth = AuthMethod::Key;
        s.key_path = *default_key;
    }

    bool proxy = false;
    for (const ConfigBlock* b : matched) {
        for (const auto& [k, v] : b->options) {
            if (k == "localforward") {
                if (auto f = parse_local_forward(v))
                    s.forwards.push_back(std::move(*f));
                else
                    notes.push_back(
                        trf("LocalForward {} not understood", "LocalForward {} tidak dipahami", v));
            } else if (k == "dynamicforward") {
                if (auto port = parse_trailing_port(v))
                    s.forwards.push_back(Forward{ForwardKind::Dynamic, *port, {}, 0});
                else
                    notes.push_back(trf("DynamicForward {} not understood",
                                        "DynamicForward {} tidak dipahami", v));
            } else if (k == "remoteforward") {
                notes.push_back(
                    tr("RemoteForward is not supported", "RemoteForward belum didukung"));
            } else if (k == "proxyjump" || k == "proxycommand") {
                proxy = true;
            }
        }
    }
    if (proxy)
        notes.push_back(tr("ProxyJump/ProxyCommand is not supported: connects directly",
                           "ProxyJump/ProxyCommand belum didukung: menyambung langsung"));

    return make_candidate(std::move(s), ImportSource::OpenSsh, notes);
}

}  // namespace

std::vector<ConfigBlock> parse_ssh_config(std::string_view text,
                                          std::vector<std::string>& warnings) {
    std::vector<ConfigBlock> blocks(1);
    blocks.front().patterns.push_back("*");

    TextLines lines(text);
    for (std::string_view line; lines.next(line);) {
        line = trim_ws(line);
        if (line.empty() || line.front() == '#') continue;

        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t next = pos;
            const char32_t cp = next_code_point(line, next);
            if (cp == U'=' || is_white_space(cp)) break;
            pos = next;
        }
        const std::string keyword = to_lower_full(line.substr(0, pos));
        std::string_view rest = line.substr(pos);
        while (!rest.empty()) {
            std::size_t next = 0;
            if (!is_white_space(next_code_point(rest, next))) break;
            rest.remove_prefix(next);
        }
        if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
        const std::string_view value = strip_chars(trim_ws(rest), "\"");

        if (keyword == "host") {
            ConfigBlock b;
            for (std::string_view word : split_ws(value)) {
                word = strip_chars(word, "\"");
                if (!word.empty()) b.patterns.emplace_back(word);
            }
            blocks.push_back(std::move(b));
        } else if (keyword == "match") {
            blocks.emplace_back();
        } else if (keyword == "include") {
            warnings.push_back(trf("~/.ssh/config: Include {} was not followed",
                                   "~/.ssh/config: Include {} tidak diikuti", value));
        } else {
            blocks.back().options.emplace_back(keyword, std::string(value));
        }
    }
    return blocks;
}

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Wildcard matching with one backtrack point, over characters of any type.
template <class Str>
bool glob_match_chars(const Str& p, const Str& t) {
    std::size_t i = 0, j = 0;
    std::size_t star = Str::npos, resume = 0;
    while (j < t.size()) {
        if (i < p.size() && p[i] == '*') {
            star = i++;
            resume = j;
        } else if (i < p.size() && (p[i] == '?' || fold_ascii(static_cast<char32_t>(p[i])) ==
                                                       fold_ascii(static_cast<char32_t>(t[j])))) {
            ++i;
            ++j;
        } else if (star != Str::npos) {
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == '*') ++i;
    return i == p.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // ASCII text is its own characters: no decoding needed.
    if (is_ascii(pattern) && is_ascii(text)) return glob_match_chars(pattern, text);
    return glob_match_chars(std::u32string_view(code_points(pattern)),
                            std::u32string_view(code_points(text)));
}

std::vector<const ConfigBlock*> matching_blocks(const std::vector<ConfigBlock>& blocks,
                                                std::string_view alias) {
    std::vector<const ConfigBlock*> out;
    for (const ConfigBlock& b : blocks)
        if (block_matches(b, alias)) out.push_back(&b);
    return out;
}

std::optional<std::uint16_t> parse_trailing_port(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    auto port = parse_port(trim_ws(text));
    if (!port || *port == 0) return std::nullopt;
    return port;
}

std::optional<Forward> parse_local_forward(std::string_view value) {
    const auto words = split_ws(value);
    if (words.size() < 2) return std::nullopt;
    auto local = parse_trailing_port(words[0]);
    if (!local) return std::nullopt;
    const std::string_view target = words[1];
    const std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto target_port = parse_port(target.substr(colon + 1));
    if (!target_port) return std::nullopt;
    return Forward{ForwardKind::Local, *local,
                   std::string(strip_chars(target.substr(0, colon), "[]")), *target_port};
}

ImportResult import_ssh_config(std::string_view text, std::string_view home,
                               const std::optional<std::string>& default_key) {
    ImportResult result;
    const auto blocks = parse_ssh_config(text, result.warnings);
    const BlockIndex index(blocks);
    const std::string local_user = user_name();  // looked up once: it may read the user database
    for (const auto& alias : collect_aliases(blocks))
        result.candidates.push_back(
            build_candidate(index.matching(alias), alias, home, default_key, local_user));
    return result;
}

std::optional<std::string> default_key(std::string_view home) {
    if (home.empty()) return std::nullopt;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const auto path = std::filesystem::path(home) / ".ssh" / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path.string();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ssh_config_path(std::string_view home) {
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".ssh" / "config";
}

namespace {

// The user's configuration text: none without a home folder, or when it cannot be read as
// UTF-8.
std::optional<std::string> read_user_ssh_config(std::string_view home) {
    const auto path = ssh_config_path(home);
    if (!path) return std::nullopt;
    auto text = read_regular_file(*path);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace

ImportResult import_user_ssh_config(std::string_view home) {
    const auto text = read_user_ssh_config(home);
    if (!text) return {};
    return import_ssh_config(*text, home, default_key(home));
}

std::optional<Session> resolve_ssh_alias(std::string_view text) {
    const std::string home = home_dir();
    const auto config = read_user_ssh_config(home);
    if (!config) return std::nullopt;
    // Only the alias asked for is built, the same session the import would offer for it: the
    // first concrete pattern equal to the text is the first such candidate.
    std::vector<std::string> warnings;
    const auto blocks = parse_ssh_config(*config, warnings);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        for (const std::string& alias : blocks[i].patterns)
            if (!is_pattern(alias) && iequals_ascii(alias, text))
                return build_candidate(matching_blocks(blocks, alias), alias, home,
                                       default_key(home), user_name())
                    .session;
    return std::nullopt;
}

}  // namespace tav
