#include "rdp/rdp_host.hpp"

#include <X11/Xlib.h>

#include <algorithm>

#include "base/text.hpp"

namespace tav {

namespace {

// This process's own connection to the X server, opened at the first use. Only the UI
// thread uses it.
Display* host_display() {
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

// While it lives, X errors of our requests are recorded instead of ending the process (the
// default handler exits): the client's window can vanish at any moment, and the main window
// goes first when the program closes.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether a request failed so far.
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

  private:
    static int record(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }
    static inline bool failed_ = false;
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The client's window inside ours: the topmost child, 0 while there is none.
unsigned long find_session_window(Display* display, unsigned long host) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, host, &root, &parent, &children, &count) != 0 && children) {
        if (count > 0) found = children[count - 1];
    }
    if (children) XFree(children);
    return found;
}

// Gives the client's window the size of ours (its picture rescales to it).
void fit_session_window(Display* display, RdpHost& host) {
    if (host.session_window == 0) return;
    if (host.last_placement == RdpPlacement{}) return;  // not placed yet
    const int width = std::max(host.last_placement.width, 1);
    const int height = std::max(host.last_placement.height, 1);
    ErrorTrap trap(display);
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, host.session_window, &root, &x, &y, &w, &h, &border, &depth) == 0) {
        return;  // gone; the next look finds its successor
    }
    if (x != 0 || y != 0 || static_cast<int>(w) != width || static_cast<int>(h) != height) {
        XMoveResizeWindow(display, host.session_window, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    }
    host.session_width = width;
    host.session_height = height;
}

// The central area's own colour (#F4F6F8), shown until the client's window covers it; white
// where the colour cannot be had.
unsigned long area_pixel(Display* display) {
    const int screen = DefaultScreen(display);
    XColor colour{};
    colour.red = 0xF4 * 257;
    colour.green = 0xF6 * 257;
    colour.blue = 0xF8 * 257;
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &colour) != 0) return colour.pixel;
    return WhitePixel(display, screen);
}

}  // namespace

RdpHost::RdpHost() : created(std::chrono::steady_clock::now()) {}

RdpHost::~RdpHost() {
    if (control_) {
        const std::optional<std::int32_t> state = control_->get_int_property("Connected");
        if (state == 1 || state == 2) (void)control_->call("Disconnect");
    }
    if (window != 0) {
        if (Display* display = host_display()) {
            ErrorTrap trap(display);
            XDestroyWindow(display, window);
        }
    }
    control_.reset();
}

Result<std::unique_ptr<RdpHost>> RdpHost::create(unsigned long parent) {
    Display* display = host_display();
    if (!display) {
        return fail(tr("The X server cannot be reached.", "Server X tidak dapat dihubungi."));
    }
    auto host = std::make_unique<RdpHost>();
    {
        ErrorTrap trap(display);
        const unsigned long background = area_pixel(display);
        host->window =
            XCreateSimpleWindow(display, parent, 0, 0, 640, 480, 0, background, background);
        if (trap.failed()) {
            // The id was never a window; nothing to destroy.
            host->window = 0;
            return fail(tr("The parent window does not exist.", "Jendela induk tidak ada."));
        }
    }
    return host;
}

void RdpHost::attach(std::unique_ptr<RdpControl> control) {
    control_ = std::move(control);
}

std::optional<std::int32_t> rdp_connected_state(RdpHost& host) {
    RdpControl* control = host.control();
    if (!control) return std::nullopt;
    const std::optional<std::int32_t> state = control->get_int_property("Connected");
    if (state != 1 || host.window == 0) return state;
    Display* display = host_display();
    if (!display) return state;
    const unsigned long found = find_session_window(display, host.window);
    if (found != host.session_window) {
        host.session_window = found;
        host.session_width = 0;
        host.session_height = 0;
    }
    if (found == 0) return 2;
    fit_session_window(display, host);
    return 1;
}

std::optional<std::int32_t> rdp_disconnect_reason(RdpHost& host) {
    RdpControl* control = host.control();
    if (!control) return std::nullopt;
    return control->get_int_property("ExtendedDisconnectReason");
}

void hide_rdp_window(RdpHost& host) {
    host.shown = false;
    if (host.window == 0) return;
    if (Display* display = host_display()) {
        XUnmapWindow(display, host.window);
        XFlush(display);
    }
}

void show_rdp_window(RdpHost& host, const RdpPlacement& area) {
    host.shown = true;
    host.last_placement = area;
    if (host.window == 0) return;
    Display* display = host_display();
    if (!display) return;
    {
        ErrorTrap trap(display);
        XMoveResizeWindow(display, host.window, area.x, area.y,
                          static_cast<unsigned>(std::max(area.width, 1)),
                          static_cast<unsigned>(std::max(area.height, 1)));
        XMapWindow(display, host.window);
    }
    fit_session_window(display, host);
    XFlush(display);
}

}  // namespace tav
