#pragma once
// Saved server keys: "known_hosts" in the configuration folder, in OpenSSH's line format
// (plain and hashed host names), and the check that asks the user about a new or changed key.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/error.hpp"
#include "ssh/link.hpp"

namespace tav {

using KeyBlob = std::vector<std::uint8_t>;

// The reason a host key was refused, read by the session task when the connect fails.
struct RefusalSlot {
    std::mutex mutex;
    std::optional<std::string> reason;
    std::optional<std::string> take() {
        std::lock_guard lock(mutex);
        auto r = std::move(reason);
        reason.reset();
        return r;
    }
};

// What the host-key check knows of its connection.
struct SshHandler {
    std::string host;
    std::uint16_t port = 22;
    EventFn on_event;
    std::shared_ptr<std::atomic<bool>> asking = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RefusalSlot> refusal = std::make_shared<RefusalSlot>();
};

// "known_hosts" in the configuration folder; the bare name when there is none.
std::filesystem::path known_hosts_path();

// The first SSH string of a key's wire encoding ("ssh-ed25519", "ssh-rsa", …); empty when the
// encoding is too short.
std::string key_type_name(std::span<const std::uint8_t> blob);
// "SHA256:" and the unpadded Base64 of the key's SHA-256, as OpenSSH prints it.
std::string key_fingerprint(std::span<const std::uint8_t> blob);
// The file in /etc/ssh where an OpenSSH server keeps its public host key of this type
// ("ssh_host_ecdsa_key.pub" for every ECDSA curve; Ed25519's file for a type it has none of).
std::string_view host_key_file_name(std::string_view key_type);
// The host as it is named in the file: the host for port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

std::string base64_encode(std::span<const std::uint8_t> data, bool pad = true);
// Standard Base64 with "=" padding; carriage returns and line feeds are skipped, any other
// character outside the alphabet makes the text undecodable.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// True when one entry of a comma-separated host list names `name`: byte for byte, or as an
// OpenSSH hashed entry "|1|salt|hash" (HMAC-SHA1 of the name keyed with the salt).
bool host_list_names(std::string_view list, std::string_view name);
enum class HostListMatch : std::uint8_t { None, Plain, Hashed };
// How the list names `name`: not at all, by a plain entry, or by a hashed one.
HostListMatch host_list_match(std::string_view list, std::string_view name);
// "|1|salt|hash" for the name, with a fresh random salt, as OpenSSH hashes names.
std::string hashed_host_name(std::string_view name);
// True when the blob parses as a public key of a type the SSH library knows.
bool parse_public_key(std::span<const std::uint8_t> blob);

// The saved keys for `name`. Fields are separated by any run of spaces and tabs. A missing or
// unopenable file has none. An invalid line (not UTF-8) fails with "<path>: <text>". A line
// that names the host with a key that cannot be read is skipped; its number (counted from 1)
// goes to `skipped_lines`.
Result<std::vector<KeyBlob>> read_saved_keys(const std::filesystem::path& path,
                                             std::string_view name,
                                             std::vector<std::size_t>* skipped_lines = nullptr);
// "known_hosts line {}: the key cannot be read; the line is skipped"
std::string skipped_line_notice(std::size_t line);

enum class HostKeyStatus : std::uint8_t { Known, Changed, New };
// Known: a saved key is the same; Changed: a saved key has the same type; New: otherwise.
HostKeyStatus classify_host_key(const std::vector<KeyBlob>& saved,
                                std::span<const std::uint8_t> key);

// The lines to keep when a key of type `new_type` is saved for `name`: every line except blank
// ones and those that name the host (plainly or hashed) with a key of the same type.
// `dropped_hashed` is set when a dropped line named the host by a hashed entry.
std::vector<std::string> kept_known_hosts_lines(const std::vector<std::string>& lines,
                                                std::string_view name, std::string_view new_type,
                                                bool* dropped_hashed = nullptr);

// Saves the key for host:port, replacing saved keys of its type for that name; the new line's
// name is hashed when a replaced line named the host hashed. The file is
// rewritten atomically; saves of the whole process are serialised. Error: "<path>: <text>".
Result<void> save_host_key(const std::filesystem::path& path, std::string_view host,
                           std::uint16_t port, std::span<const std::uint8_t> key);

// Stores the reason (replacing an earlier one) and returns false.
bool refuse_host_key(RefusalSlot& slot, std::string reason);

// Checks the server key against the saved keys (each skipped line is told as a notice that is
// not ok); asks the user (through on_event) about a new
// or changed key and waits for the answer without a limit. True accepts the key. Every failure
// is a refusal with its reason in the handler's slot. Must run on a strand.
asio::awaitable<bool> check_host_key(const SshHandler& handler, KeyBlob key,
                                     std::filesystem::path path);

}  // namespace tav
