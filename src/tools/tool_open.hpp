#pragma once
// The starting values of the tools' states: what a tool shows when it opens.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tools_state.hpp"

namespace tav {

// A table tool of the given mode (Processes, Hardware or OpenPorts) that has loaded nothing.
TableTool new_table_tool(ToolKind mode);

// The key comment "user@host", both lower-cased.
std::string key_comment(std::string_view user, std::string_view host);
// The key generator's starting comment: the user is $USER, else the password database's entry
// for this process's user, else empty; the host is $HOSTNAME, else the system's host name, else
// "tavorine". A variable that is set counts even when empty; one that is not valid UTF-8 is
// passed over.
std::string default_key_comment();

// The IPv4 address the system would send from to the internet; none when there is no route.
using LocalAddressProbe = std::function<std::optional<std::array<std::uint8_t, 4>>()>;
// The probe: a UDP socket connected to a public resolver's port 53. Connecting a UDP socket
// sends nothing; it only has the system choose the outgoing interface.
std::optional<std::array<std::uint8_t, 4>> probe_local_address();
// Replaces the probe (tests answer it without touching the network); an empty function brings
// back the real one. Returns the probe it replaces.
LocalAddressProbe set_local_address_probe(LocalAddressProbe probe);

// The /24 range of an address ("10.1.2.0/24"); "192.168.1.0/24" without one or for 0.0.0.0.
std::string scan_range_of(const std::optional<std::array<std::uint8_t, 4>>& local);
// The network scanner's starting range, from the installed probe.
std::string default_scan_range();

// The network scanner's starting probe ports.
inline constexpr std::string_view kDefaultProbePorts = "22,80,443,445,3389,5900,8080";

NetScanState new_net_scan_state();
KeygenState new_keygen_state();

}  // namespace tav
