#include "ssh/host_keys.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <asio/this_coro.hpp>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"
#include "ssh/async.hpp"

namespace tav {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Fields 1, 2 and 3 of a line, split as OpenSSH splits them: at any run of spaces and tabs,
// leading ones skipped; field 3 ends at the next space or tab.
struct Fields {
    std::string_view hosts;
    std::optional<std::string_view> type;
    std::optional<std::string_view> key;
};

constexpr std::string_view kBlanks = " \t";

std::optional<std::string_view> next_field(std::string_view& rest) {
    const auto start = rest.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        rest = {};
        return std::nullopt;
    }
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(kBlanks);
    const auto field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

Fields split_fields(std::string_view line) {
    Fields f;
    f.hosts = next_field(line).value_or(std::string_view{});
    f.type = next_field(line);
    if (f.type) f.key = next_field(line);
    return f;
}

// A comment or a blank line: nothing but spaces and tabs before a "#" or the end.
bool is_comment_or_blank(std::string_view line) {
    const auto start = line.find_first_not_of(" \t\r");
    return start == std::string_view::npos || line[start] == '#';
}

bool hashed_entry_names(std::string_view entry, std::string_view name) {
    // "|1|" salt "|" hash
    const auto body = entry.substr(3);
    const auto bar = body.find('|');
    if (bar == std::string_view::npos) return false;
    const auto salt = base64_decode(body.substr(0, bar));
    const auto hash = base64_decode(body.substr(bar + 1));
    if (!salt || !hash || hash->size() != 20) return false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_len = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac.data(),
             &mac_len) == nullptr)
        return false;
    return mac_len == 20 && std::memcmp(mac.data(), hash->data(), 20) == 0;
}

std::string path_error(const std::filesystem::path& path, std::string_view text) {
    return fmt::format("{}: {}", path.string(), text);
}

std::optional<KeyBlob> decode_key_field(std::optional<std::string_view> field) {
    if (!field) return std::nullopt;
    auto blob = base64_decode(*field);
    if (!blob || !parse_public_key(*blob)) return std::nullopt;
    return blob;
}

std::mutex& save_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        std::string_view line =
            nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

}  // namespace

std::filesystem::path known_hosts_path() {
    if (auto dir = config_dir()) return *dir / "known_hosts";
    return "known_hosts";
}

std::string key_type_name(std::span<const std::uint8_t> blob) {
    if (blob.size() < 4) return {};
    const std::uint32_t len = (std::uint32_t(blob[0]) << 24) | (std::uint32_t(blob[1]) << 16) |
                              (std::uint32_t(blob[2]) << 8) | std::uint32_t(blob[3]);
    if (blob.size() - 4 < len) return {};
    const std::string_view raw(reinterpret_cast<const char*>(blob.data() + 4), len);
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) append_utf8(out, next_code_point(raw, pos));
    return out;
}

std::string key_fingerprint(std::span<const std::uint8_t> blob) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(blob.data(), blob.size(), digest.data());
    return "SHA256:" + base64_encode(digest, false);
}

std::string_view host_key_file_name(std::string_view key_type) {
    if (key_type == "ssh-rsa") return "ssh_host_rsa_key.pub";
    if (key_type.starts_with("ecdsa-sha2-")) return "ssh_host_ecdsa_key.pub";
    if (key_type == "ssh-dss") return "ssh_host_dsa_key.pub";
    return "ssh_host_ed25519_key.pub";
}

std::string known_hosts_name(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return fmt::format("[{}]:{}", host, port);
}

std::string base64_encode(std::span<const std::uint8_t> data, bool pad) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const std::uint32_t v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        clean += c;
    }
    if (clean.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = clean[i + j];
            if (c == '=') {
                // Padding only in the last group, only at its end.
                if (i + 4 != clean.size() || j < 2) return std::nullopt;
                v[j] = 0;
                ++pads;
            } else {
                if (pads > 0) return std::nullopt;
                v[j] = b64_value(c);
                if (v[j] < 0) return std::nullopt;
            }
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(std::uint8_t(n >> 16));
        if (pads < 2) out.push_back(std::uint8_t(n >> 8));
        if (pads < 1) out.push_back(std::uint8_t(n));
    }
    return out;
}

HostListMatch host_list_match(std::string_view list, std::string_view name) {
    std::size_t pos = 0;
    for (;;) {
        const auto comma = list.find(',', pos);
        const auto entry =
            comma == std::string_view::npos ? list.substr(pos) : list.substr(pos, comma - pos);
        if (entry.starts_with("|1|")) {
            if (hashed_entry_names(entry, name)) return HostListMatch::Hashed;
        } else if (entry == name) {
            return HostListMatch::Plain;
        }
        if (comma == std::string_view::npos) return HostListMatch::None;
        pos = comma + 1;
    }
}

bool host_list_names(std::string_view list, std::string_view name) {
    return host_list_match(list, name) != HostListMatch::None;
}

std::string hashed_host_name(std::string_view name) {
    std::array<unsigned char, 20> salt{};
    RAND_bytes(salt.data(), static_cast<int>(salt.size()));
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_len = 0;
    HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
         reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac.data(), &mac_len);
    return "|1|" + base64_encode(salt) + "|" +
           base64_encode(std::span<const std::uint8_t>(mac.data(), mac_len));
}

bool parse_public_key(std::span<const std::uint8_t> blob) {
    const std::string type_name = key_type_name(blob);
    const enum ssh_keytypes_e type = ssh_key_type_from_name(type_name.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return false;
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_pubkey_base64(base64_encode(blob).c_str(), type, &key);
    if (key != nullptr) ssh_key_free(key);
    return rc == SSH_OK;
}

Result<std::vector<KeyBlob>> read_saved_keys(const std::filesystem::path& path,
                                             std::string_view name,
                                             std::vector<std::size_t>* skipped_lines) {
    std::vector<KeyBlob> keys;
    std::ifstream in(path, std::ios::binary);
    if (!in) return keys;  // missing or not openable: nothing saved
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!is_valid_utf8(line))
            return fail(path_error(path, "stream did not contain valid UTF-8"));
        if (is_comment_or_blank(line)) continue;
        const Fields f = split_fields(line);
        if (!f.key) continue;  // fewer than three fields
        if (!host_list_names(f.hosts, name)) continue;
        auto blob = decode_key_field(f.key);
        if (!blob) {
            // As OpenSSH does: a line whose key cannot be read names nothing.
            if (skipped_lines != nullptr) skipped_lines->push_back(number);
            continue;
        }
        keys.push_back(std::move(*blob));
    }
    if (in.bad()) return fail(path_error(path, std::strerror(errno)));
    return keys;
}

std::string skipped_line_notice(std::size_t line) {
    return trf("known_hosts line {}: the key cannot be read; the line is skipped",
               "known_hosts baris {}: kunci tidak terbaca; baris dilewati", line);
}

HostKeyStatus classify_host_key(const std::vector<KeyBlob>& saved,
                                std::span<const std::uint8_t> key) {
    for (const auto& k : saved) {
        if (k.size() == key.size() && std::equal(k.begin(), k.end(), key.begin()))
            return HostKeyStatus::Known;
    }
    const std::string type = key_type_name(key);
    for (const auto& k : saved) {
        if (key_type_name(k) == type) return HostKeyStatus::Changed;
    }
    return HostKeyStatus::New;
}

std::vector<std::string> kept_known_hosts_lines(const std::vector<std::string>& lines,
                                                std::string_view name, std::string_view new_type,
                                                bool* dropped_hashed) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (trim_ws(line).empty()) continue;
        const Fields f = split_fields(line);
        // Hashed names count too: a replaced key must not stay known under its hashed name.
        const HostListMatch match =
            is_comment_or_blank(line) ? HostListMatch::None : host_list_match(f.hosts, name);
        if (match != HostListMatch::None) {
            if (auto blob = decode_key_field(f.key); blob && key_type_name(*blob) == new_type) {
                if (match == HostListMatch::Hashed && dropped_hashed != nullptr)
                    *dropped_hashed = true;
                continue;
            }
        }
        kept.push_back(line);
    }
    return kept;
}

Result<void> save_host_key(const std::filesystem::path& path, std::string_view host,
                           std::uint16_t port, std::span<const std::uint8_t> key) {
    std::lock_guard lock(save_mutex());
    const std::string name = known_hosts_name(host, port);
    const std::string type = key_type_name(key);

    std::error_code ec;
    // The file is replaced as a whole: a known_hosts that is a link to another file stays a
    // link, and the file it points to is the one rewritten.
    const std::filesystem::path file = resolve_links(path);
    const bool exists = std::filesystem::exists(file, ec);
    std::optional<std::string> text = read_file(file);
    if (file.has_parent_path()) {
        if (auto made = create_private_dirs(file.parent_path()); !made)
            return fail(path_error(path, made.error().full()));
    }
    std::string out;
    bool hashed = false;
    if (text && is_valid_utf8(*text)) {
        // A host whose replaced line was hashed keeps its name hashed in the new line.
        const auto kept = kept_known_hosts_lines(split_lines(*text), name, type, &hashed);
        for (const auto& l : kept) {
            out += l;
            out += '\n';
        }
    } else if (text) {
        out = *text;  // not text we can rewrite: keep it as it is
    }
    const std::string new_line =
        fmt::format("{} {} {}\n", hashed ? hashed_host_name(name) : name, type, base64_encode(key));
    if (exists && !text) {
        // Present but unreadable: the old lines cannot be carried over, so append in place.
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return fail(path_error(path, std::strerror(errno)));
        std::string out = "\n" + new_line;
        const ssize_t n = ::write(fd, out.data(), out.size());
        const int err = errno;
        ::close(fd);
        if (n != static_cast<ssize_t>(out.size()))
            return fail(path_error(path, std::strerror(err)));
        return {};
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    out += new_line;
    auto r = write_file_atomic(file, out, FileAccess::Private);
    if (!r) return fail(path_error(path, r.error().full()));
    return {};
}

bool refuse_host_key(RefusalSlot& slot, std::string reason) {
    std::lock_guard lock(slot.mutex);
    slot.reason = std::move(reason);
    return false;
}

asio::awaitable<bool> check_host_key(const SshHandler& handler, KeyBlob key,
                                     std::filesystem::path path) {
    const std::string name = known_hosts_name(handler.host, handler.port);
    std::vector<std::size_t> skipped;
    auto saved = read_saved_keys(path, name, &skipped);
    if (handler.on_event) {
        for (const std::size_t line : skipped)
            (*handler.on_event)(ssh_ev::Notice{skipped_line_notice(line), false});
    }
    if (!saved) {
        co_return refuse_host_key(
            *handler.refusal, trf("Could not read the saved host keys: {}",
                                  "Gagal membaca host key tersimpan: {}", saved.error().full()));
    }
    const HostKeyStatus status = classify_host_key(*saved, key);
    if (status == HostKeyStatus::Known) co_return true;
    const bool changed = status == HostKeyStatus::Changed;

    handler.asking->store(true);
    auto [reply_tx, reply_rx] = make_oneshot<HostKeyAnswer>();
    auto question = std::make_shared<HostKeyQuestion>();
    question->host_port = fmt::format("{}:{}", handler.host, handler.port);
    question->key_type = key_type_name(key);
    question->fingerprint = key_fingerprint(key);
    question->reply = std::move(reply_tx);
    question->changed = changed;
    if (handler.on_event) (*handler.on_event)(ssh_ev::HostKey{std::move(question)});
    question.reset();

    auto ex = co_await asio::this_coro::executor;
    AsyncReceiver<HostKeyAnswer> answers(std::move(reply_rx), std::make_shared<SharedSignal>(ex));
    const auto got = co_await answers.take();
    // A closed reply channel, and any value that is not one of the three answers, is a refusal.
    HostKeyAnswer answer = got.value_or(HostKeyAnswer::Reject);
    if (static_cast<std::uint8_t>(answer) > static_cast<std::uint8_t>(HostKeyAnswer::Reject))
        answer = HostKeyAnswer::Reject;

    switch (answer) {
        case HostKeyAnswer::ConnectOnce:
            co_return true;
        case HostKeyAnswer::TrustAndSave: {
            auto r = save_host_key(path, handler.host, handler.port, key);
            if (!r) {
                co_return refuse_host_key(*handler.refusal,
                                          trf("Could not save the host key: {}",
                                              "Gagal menyimpan host key: {}", r.error().full()));
            }
            co_return true;
        }
        case HostKeyAnswer::Reject:
        default:
            break;
    }
    co_return refuse_host_key(*handler.refusal,
                              changed ? tr("Disconnected: the server's host key has changed.",
                                           "Diputus: host key server berubah.")
                                      : tr("Cancelled: the server's host key was not trusted.",
                                           "Dibatalkan: host key server tidak dipercaya."));
}

}  // namespace tav
