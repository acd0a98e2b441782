#pragma once
// The Remote Desktop control: a connection is described by named properties and driven by
// named methods, as the tab sets it up ("Server", "DesktopWidth", … then "Connect"), and its
// state is read back by name every frame ("Connected", "ExtendedDisconnectReason"). On Linux
// the control drives FreeRDP's xfreerdp as a child process: the properties become its options
// and the password goes to it on its standard input only.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"

namespace tav {

// One property value: an integer, a boolean or a text.
using RdpValue = std::variant<std::int32_t, bool, std::string>;

// The automation error codes the control reports with its failures.
inline constexpr std::uint32_t rdp_unknown_name = 0x80020006;   // no member of that name
inline constexpr std::uint32_t rdp_type_mismatch = 0x80020005;  // a value of the wrong kind
inline constexpr std::uint32_t rdp_call_failed = 0x80004005;    // the member failed

// "{} failed (HRESULT 0x{:08X})" in the current language.
std::string rdp_call_error_text(std::string_view what, std::uint32_t code);
// The error of a member name the control does not know: "mencari <name>" failed.
Error rdp_lookup_error(std::string_view name, std::uint32_t code);

// Refuses a host or user name holding a control character (a line break would end a line of
// a connection file or of xfreerdp's input). `what` names the field in the message.
Result<void> check_rdp_name(std::string_view what, std::string_view value);
// Refuses a password holding a line break: xfreerdp reads it as one line.
Result<void> check_rdp_password(const Secret& password);

// The settings the control's properties hold, with their defaults.
struct RdpSettings {
    std::string server;
    std::int32_t port = 3389;
    std::string user_name;
    std::int32_t desktop_width = 0;  // 0: the server's choice
    std::int32_t desktop_height = 0;
    std::int32_t color_depth = 32;
    bool smart_sizing = false;
    bool redirect_clipboard = false;
    bool auto_reconnect = false;
    bool compress = false;
    bool bitmap_persistence = false;
    bool has_password = false;
    unsigned long parent_window = 0;  // X11 window to draw into; 0: a window of its own
};

// The host as xfreerdp's "/v:" takes it: an IPv6 address in brackets (a bare one would be
// read as host:port and refused), any other host as it is.
std::string xfreerdp_host(std::string_view host);

// The xfreerdp argument vector for the settings. The password is never part of it: with a
// password it asks xfreerdp to read it from its standard input.
std::vector<std::string> xfreerdp_arguments(const RdpSettings& settings);

class RdpControl {
  public:
    virtual ~RdpControl() = default;

    // Sets the property `name`. Fails for a name the control does not know, a value of the
    // wrong kind and a refused host or user name.
    virtual Result<void> put_property(std::string_view name, RdpValue value) = 0;
    // Reads an integer (or boolean, true reading as -1) property; none when it cannot be read.
    virtual std::optional<std::int32_t> get_int_property(std::string_view name) = 0;
    // Hands the password over; it is kept only until it is written to the client.
    virtual Result<void> put_password(Secret password) = 0;
    // Calls the method `name` ("Connect", "Disconnect").
    virtual Result<void> call(std::string_view name) = 0;
};

// The xfreerdp control. "Connect" starts the client (once), "Disconnect" ends it (terminate,
// then kill after a grace period; never waits). "Connected": 1 while the client runs, 0 once
// it ended; "ExtendedDisconnectReason": its exit status.
class XfreerdpControl final : public RdpControl {
  public:
    XfreerdpControl();
    ~XfreerdpControl() override;  // ends a running client without waiting

    Result<void> put_property(std::string_view name, RdpValue value) override;
    std::optional<std::int32_t> get_int_property(std::string_view name) override;
    Result<void> put_password(Secret password) override;
    Result<void> call(std::string_view name) override;

    const RdpSettings& settings() const;
    // The X11 window the client draws into (its own child window inside it); 0: a window of
    // its own. Takes effect at "Connect".
    void set_parent_window(unsigned long window);
    // The client's process id; none before "Connect".
    std::optional<pid_t> pid() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the xfreerdp client can be found in PATH now.
Result<void> find_rdp_client();
// The same, looked up once per process: a later attempt gives the first answer again.
Result<void> rdp_client_available();

}  // namespace tav
