#include "rdp/rdp_control.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "platform/process.hpp"

namespace tav {

std::string rdp_call_error_text(std::string_view what, std::uint32_t code) {
    return trf("{} failed (HRESULT 0x{:08X})", "{} gagal (HRESULT 0x{:08X})", what, code);
}

Error rdp_lookup_error(std::string_view name, std::uint32_t code) {
    return Error(rdp_call_error_text(fmt::format("mencari {}", name), code));
}

Result<void> check_rdp_name(std::string_view what, std::string_view value) {
    for (const unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) {
            return fail(
                trf("The {} holds a control character.", "{} memuat karakter kendali.", what));
        }
    }
    return {};
}

Result<void> check_rdp_password(const Secret& password) {
    for (const char c : password.view()) {
        if (c == '\n' || c == '\r') {
            return fail(tr("The password holds a line break, which xfreerdp cannot read.",
                           "Kata sandi memuat baris baru, yang tidak dapat dibaca xfreerdp."));
        }
    }
    return {};
}

std::string xfreerdp_host(std::string_view host) {
    if (host.find(':') == std::string_view::npos || host.starts_with('[')) {
        return std::string(host);
    }
    return "[" + std::string(host) + "]";
}

std::vector<std::string> xfreerdp_arguments(const RdpSettings& s) {
    std::vector<std::string> argv{"xfreerdp"};
    argv.push_back("/v:" + xfreerdp_host(s.server));
    argv.push_back(fmt::format("/port:{}", s.port));
    if (!s.user_name.empty()) argv.push_back("/u:" + s.user_name);
    if (s.desktop_width > 0 && s.desktop_height > 0) {
        argv.push_back(fmt::format("/size:{}x{}", s.desktop_width, s.desktop_height));
    }
    argv.push_back(fmt::format("/bpp:{}", s.color_depth));
    if (s.smart_sizing) argv.emplace_back("/smart-sizing");
    if (s.redirect_clipboard) argv.emplace_back("+clipboard");
    if (s.auto_reconnect) argv.emplace_back("+auto-reconnect");
    if (s.compress) argv.emplace_back("+compression");
    if (s.bitmap_persistence) argv.emplace_back("+bitmap-cache");
    // A server certificate is trusted on first use and a changed one ends the connection.
    argv.emplace_back("/cert:tofu");
    if (s.parent_window != 0) {
        argv.push_back(fmt::format("/parent-window:{}", s.parent_window));
        argv.emplace_back("-decorations");
    }
    // Plain /from-stdin reads only when the server asks; force reads the password at once.
    if (s.has_password) argv.emplace_back("/from-stdin:force");
    return argv;
}

struct XfreerdpControl::Impl {
    RdpSettings settings;
    Secret password;
    std::optional<ChildProcess> child;
};

XfreerdpControl::XfreerdpControl() : impl_(std::make_unique<Impl>()) {}

XfreerdpControl::~XfreerdpControl() {
    if (impl_->child) impl_->child->end();
}

const RdpSettings& XfreerdpControl::settings() const {
    return impl_->settings;
}

std::optional<pid_t> XfreerdpControl::pid() const {
    if (!impl_->child) return std::nullopt;
    return impl_->child->pid();
}

namespace {

template <class T>
Result<void> take(std::string_view name, const RdpValue& value, T& field) {
    if (const T* v = std::get_if<T>(&value)) {
        field = *v;
        return {};
    }
    return fail(rdp_call_error_text(name, rdp_type_mismatch));
}

// A switch that is also set by a number (non-zero: on).
Result<void> take_switch(std::string_view name, const RdpValue& value, bool& field) {
    if (const std::int32_t* v = std::get_if<std::int32_t>(&value)) {
        field = *v != 0;
        return {};
    }
    return take(name, value, field);
}

}  // namespace

void XfreerdpControl::set_parent_window(unsigned long window) {
    impl_->settings.parent_window = window;
}

Result<void> XfreerdpControl::put_property(std::string_view name, RdpValue value) {
    RdpSettings& s = impl_->settings;
    if (name == "Server" || name == "UserName") {
        std::string text;
        if (auto r = take(name, value, text); !r) return r;
        const bool server = name == "Server";
        if (auto r = check_rdp_name(
                server ? tr("host name", "nama host") : tr("user name", "nama pengguna"), text);
            !r) {
            return r;
        }
        (server ? s.server : s.user_name) = std::string(trim_ws(text));
        return {};
    }
    if (name == "RDPPort") return take(name, value, s.port);
    if (name == "DesktopWidth") return take(name, value, s.desktop_width);
    if (name == "DesktopHeight") return take(name, value, s.desktop_height);
    if (name == "ColorDepth") return take(name, value, s.color_depth);
    if (name == "SmartSizing") return take(name, value, s.smart_sizing);
    if (name == "RedirectClipboard") return take(name, value, s.redirect_clipboard);
    if (name == "EnableAutoReconnect") return take(name, value, s.auto_reconnect);
    if (name == "Compress") return take_switch(name, value, s.compress);
    if (name == "BitmapPersistence") return take_switch(name, value, s.bitmap_persistence);
    return fail(rdp_lookup_error(name, rdp_unknown_name));
}

std::optional<std::int32_t> XfreerdpControl::get_int_property(std::string_view name) {
    const RdpSettings& s = impl_->settings;
    if (name == "Connected") {
        return impl_->child && impl_->child->running() ? 1 : 0;
    }
    if (name == "ExtendedDisconnectReason") {
        if (!impl_->child) return 0;
        const std::optional<ChildExit> e = impl_->child->exit_status();
        if (!e) return 0;
        return e->exit_code >= 0 ? e->exit_code : 128 + e->signal;
    }
    if (name == "RDPPort") return s.port;
    if (name == "DesktopWidth") return s.desktop_width;
    if (name == "DesktopHeight") return s.desktop_height;
    if (name == "ColorDepth") return s.color_depth;
    const auto flag = [](bool b) { return b ? -1 : 0; };
    if (name == "SmartSizing") return flag(s.smart_sizing);
    if (name == "RedirectClipboard") return flag(s.redirect_clipboard);
    if (name == "EnableAutoReconnect") return flag(s.auto_reconnect);
    if (name == "Compress") return flag(s.compress);
    if (name == "BitmapPersistence") return flag(s.bitmap_persistence);
    return std::nullopt;
}

Result<void> XfreerdpControl::put_password(Secret password) {
    if (auto r = check_rdp_password(password); !r) return r;
    impl_->password = std::move(password);
    impl_->settings.has_password = !impl_->password.empty();
    return {};
}

Result<void> XfreerdpControl::call(std::string_view name) {
    if (name == "Connect") {
        if (impl_->child) return fail(rdp_call_error_text(name, rdp_call_failed));
        if (impl_->settings.server.empty()) {
            return fail(tr("No host name is set.", "Nama host belum diisi."));
        }
        ChildOptions options;
        options.input_pipe = impl_->settings.has_password;
        auto child = ChildProcess::start(xfreerdp_arguments(impl_->settings), options);
        if (!child) {
            impl_->password.clear();
            return fail(
                std::move(child.error()).context(tr("starting xfreerdp", "menjalankan xfreerdp")));
        }
        if (options.input_pipe) {
            (void)child->write_input(impl_->password.view());
            (void)child->write_input("\n");
            child->close_input();
        }
        impl_->password.clear();
        impl_->child.emplace(std::move(*child));
        return {};
    }
    if (name == "Disconnect") {
        if (impl_->child) impl_->child->end();
        return {};
    }
    return fail(rdp_lookup_error(name, rdp_unknown_name));
}

Result<void> find_rdp_client() {
    const char* path = std::getenv("PATH");
    if (find_program("xfreerdp", path ? path : "")) return {};
    return fail(tr("xfreerdp was not found (install FreeRDP's X11 client).",
                   "xfreerdp tidak ditemukan (pasang klien X11 FreeRDP)."));
}

Result<void> rdp_client_available() {
    static const Result<void> answer = find_rdp_client();
    return answer;
}

}  // namespace tav
