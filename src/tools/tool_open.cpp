// Starting values of the tool states.
#include "tools/tool_open.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace tav {

namespace {

std::mutex probe_mutex;
LocalAddressProbe installed_probe;

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::string passwd_user() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
        !found->pw_name || !is_valid_utf8(found->pw_name)) {
        return {};
    }
    return found->pw_name;
}

std::optional<std::string> system_host_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0' || !is_valid_utf8(buf)) {
        return std::nullopt;
    }
    return std::string(buf);
}

}  // namespace

TableTool new_table_tool(ToolKind mode) {
    TableTool t;
    t.mode = mode;
    return t;
}

std::string key_comment(std::string_view user, std::string_view host) {
    return fmt::format("{}@{}", to_lower_full(user), to_lower_full(host));
}

std::string default_key_comment() {
    const std::string user =
        env_text("USER").or_else([] { return std::optional(passwd_user()); }).value();
    std::string host = env_text("HOSTNAME").or_else(system_host_name).value_or("tavorine");
    return key_comment(user, host);
}

std::optional<std::array<std::uint8_t, 4>> probe_local_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::array<std::uint8_t, 4>> out;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in resolver{};
    resolver.sin_family = AF_INET;
    resolver.sin_port = htons(53);
    ::inet_pton(AF_INET, "8.8.8.8", &resolver.sin_addr);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&resolver), sizeof resolver) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.sin_family == AF_INET) {
        const std::uint32_t a = ntohl(local.sin_addr.s_addr);
        out = std::array<std::uint8_t, 4>{std::uint8_t(a >> 24), std::uint8_t(a >> 16),
                                          std::uint8_t(a >> 8), std::uint8_t(a)};
    }
    ::close(fd);
    return out;
}

LocalAddressProbe set_local_address_probe(LocalAddressProbe probe) {
    std::lock_guard lock(probe_mutex);
    std::swap(installed_probe, probe);
    return probe;
}

std::string scan_range_of(const std::optional<std::array<std::uint8_t, 4>>& local) {
    if (!local || *local == std::array<std::uint8_t, 4>{}) return "192.168.1.0/24";
    return fmt::format("{}.{}.{}.0/24", (*local)[0], (*local)[1], (*local)[2]);
}

std::string default_scan_range() {
    LocalAddressProbe probe;
    {
        std::lock_guard lock(probe_mutex);
        probe = installed_probe;
    }
    return scan_range_of(probe ? probe() : probe_local_address());
}

NetScanState new_net_scan_state() {
    NetScanState s;
    s.addresses = default_scan_range();
    s.ports = std::string(kDefaultProbePorts);
    return s;
}

KeygenState new_keygen_state() {
    KeygenState s;
    s.comment = default_key_comment();
    return s;
}

}  // namespace tav
