#pragma once
// A real Remote Desktop peer for tests: FreeRDP's shadow server on a free 127.0.0.1 port,
// sharing an X display of its own (a second Xvfb) whose root is painted a known colour. It
// checks passwords (NLA against a SAM file): the user "tester" in any domain and "ann" only in
// the domain "TAVDOM", both with password(). Also small Xlib probes of the test's display.
//
//     tav::test::ShadowServer server;
//     if (!server.ok()) GTEST_SKIP() << server.error();

// Before the X11 headers, whose macros (None, Status, Bool) it would meet.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tav::test {

// Whether a program is in PATH.
inline bool in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

inline bool port_answers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// An Xvfb of its own (the display number it picked itself), `size` as "WIDTHxHEIGHT".
class SecondDisplay {
  public:
    explicit SecondDisplay(const std::string& size = "1024x768") {
        if (!in_path("Xvfb")) {
            error_ = "Xvfb is not installed";
            return;
        }
        const auto log = dir_ / "xvfb.log";
        // -displayfd 1: the display number arrives as a line of its own in the log.
        if (!xvfb_.start({"Xvfb", "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten",
                          "tcp", "-noreset"},
                         log)) {
            error_ = "Xvfb did not start";
            return;
        }
        const bool up = eventually(
            [&] {
                std::ifstream in(log);
                std::string line;
                while (std::getline(in, line)) {
                    if (!line.empty() && line.find_first_not_of("0123456789") == line.npos) {
                        name_ = ":" + line;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20));
        if (!up) error_ = "Xvfb gave no display number";
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

  private:
    TempDir dir_;
    ChildProcess xvfb_;
    std::string name_;
    std::string error_;
};

// The test's local display: one Xvfb of its own for the whole process (as the Remote Desktop
// host's connection to the X server is one per process), so nothing else draws on it.
inline SecondDisplay& local_display() {
    static SecondDisplay display("1280x800");
    return display;
}

class ShadowServer {
  public:
    static constexpr const char* password() { return "Pw-tav 42!"; }

    ShadowServer() {
        for (const char* p : {"freerdp-shadow-cli", "xfreerdp", "xsetroot"}) {
            if (!in_path(p)) {
                error_ = std::string(p) + " is not installed (scripts/setup.sh installs it)";
                return;
            }
        }
        if (!screen_.ok()) {
            error_ = screen_.error();
            return;
        }
        if (!paint("#2A9D5C")) {
            error_ = "xsetroot could not paint the shared display";
            return;
        }
        // MD4 of the password's UTF-16LE form (its NT hash); LM hashes are unused.
        const std::string lm = "aad3b435b51404eeaad3b435b51404ee";
        const std::string nt = "891db807b9107106a5b8d42d564c3f67";
        write_text(dir_ / "sam",
                   "tester::" + lm + ":" + nt + ":::\n" + "ann:TAVDOM:" + lm + ":" + nt + ":::\n");
        start();
    }
    ~ShadowServer() { server_.stop(); }
    ShadowServer(const ShadowServer&) = delete;
    ShadowServer& operator=(const ShadowServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }
    // The shared display, ":N".
    const std::string& display() const { return screen_.name(); }

    // Paints the shared display's root (xsetroot -solid).
    bool paint(const std::string& colour) {
        return run_process({"xsetroot", "-solid", colour}, {}, {"DISPLAY=" + screen_.name()})
                   .exit_code == 0;
    }

    // Starts again on the same port with a certificate of its own, as a replaced server
    // would.
    void restart_with_new_certificate() {
        server_.stop();
        ++generation_;
        start(port_);
    }

  private:
    void start(std::uint16_t port = 0) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = port != 0 ? port : free_local_port();
            const auto config = dir_ / ("config" + std::to_string(generation_));
            std::filesystem::create_directories(config);
            server_.start(
                {"freerdp-shadow-cli", "/port:" + std::to_string(port_), "/bind-address:127.0.0.1",
                 "+auth", "/sec:nla", "/sam-file:" + (dir_ / "sam").string()},
                dir_ / "shadow.log",
                {"DISPLAY=" + screen_.name(), "HOME=" + config.string(),
                 "XDG_CONFIG_HOME=" + config.string()});
            if (eventually([&] { return port_answers(port_) || !server_.running(); },
                           std::chrono::seconds(10)) &&
                server_.running()) {
                error_.clear();
                return;
            }
            server_.stop();
            error_ = "freerdp-shadow-cli did not listen: " + read_text(dir_ / "shadow.log");
        }
    }

    TempDir dir_;
    SecondDisplay screen_;
    ChildProcess server_;
    std::uint16_t port_ = 0;
    int generation_ = 0;
    std::string error_;
};

// A client's surroundings for as long as it lives: DISPLAY is the test's local display, and
// HOME and the XDG folders are `dir` (made private), where xfreerdp keeps the certificates it
// trusts.
class ClientEnv {
  public:
    explicit ClientEnv(const std::filesystem::path& dir) {
        ::chmod(dir.c_str(), 0700);
        set("DISPLAY", local_display().name());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            set(name, dir.string());
        }
    }
    void set(const char* name, const std::string& value) {
        vars_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }

  private:
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

// A log-on and whether the server lets it in. xfreerdp reads the password line first; a user
// given as DOMAIN\name carries its domain.
struct LogOn {
    std::string user;
    std::string password;
    bool admitted;
};
inline std::vector<LogOn> log_ons() {
    return {
        {"tester", ShadowServer::password(), true},
        {"TAVDOM\\ann", ShadowServer::password(), true},
        {"ann", ShadowServer::password(), false},  // known only in its domain
        {"tester", "not the password", false},
    };
}

// The test's own connection to its X display (DISPLAY), with a few probes.
class XProbe {
  public:
    XProbe() : display_(XOpenDisplay(nullptr)) { keep_going(); }
    explicit XProbe(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        keep_going();
    }
    ~XProbe() {
        if (display_) XCloseDisplay(display_);
    }
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // A mapped top-level window filled with `background` (0xRRGGBB).
    unsigned long window(int x, int y, int width, int height, unsigned long background) {
        const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                             static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, background);
        XMapRaised(display_, w);
        XSync(display_, False);
        return w;
    }

    // The colour (0xRRGGBB) shown on the screen at x, y.
    unsigned long pixel(int x, int y) {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool viewable = false;
        bool operator==(const Geometry&) const = default;
    };
    // None when the window does not exist.
    std::optional<Geometry> geometry(unsigned long window) {
        XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes a{};
        const Status ok = XGetWindowAttributes(display_, window, &a);
        XSync(display_, False);
        XSetErrorHandler(old);
        if (ok == 0) return std::nullopt;
        return Geometry{a.x, a.y, a.width, a.height, a.map_state == IsViewable};
    }

    // The windows directly inside `window`.
    std::vector<unsigned long> children(unsigned long window) {
        Window root = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned int n = 0;
        std::vector<unsigned long> out;
        if (XQueryTree(display_, window, &root, &parent, &list, &n) != 0 && list) {
            out.assign(list, list + n);
        }
        if (list) XFree(list);
        return out;
    }

    // The name of a window ("" when it has none).
    std::string name(unsigned long window) {
        char* text = nullptr;
        std::string out;
        if (XFetchName(display_, window, &text) != 0 && text) out = text;
        if (text) XFree(text);
        return out;
    }

  private:
    // A failed request fails the test's checks instead of ending the process (Xlib's own
    // handler exits), so the fixture's servers are still stopped.
    static void keep_going() {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    Display* display_;
};

// A test against the peer: the server, a client's surroundings in a folder of its own and a
// probe of the local display. Skipped where the server's programs are missing.
class ShadowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.ok()) GTEST_SKIP() << server.error();
        ASSERT_TRUE(local_display().ok()) << local_display().error();
        env.emplace(dir.path());
        probe = std::make_unique<XProbe>();
        ASSERT_TRUE(probe->ok());
    }
    // Whether the set-up above went through, for the set-up of a test built on it.
    bool ready() const { return !IsSkipped() && !HasFailure(); }

    ShadowServer server;
    TempDir dir;
    std::optional<ClientEnv> env;
    std::unique_ptr<XProbe> probe;
};

// The processes whose command line holds `needle`, with the bytes of their command line and
// environment.
struct ProcessText {
    pid_t pid = 0;
    std::string cmdline;
    std::string environ;
};
inline std::vector<ProcessText> processes_with(const std::string& needle) {
    std::vector<ProcessText> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != name.npos) continue;
        // A process that ends meanwhile reads as empty (its files fail with ESRCH).
        std::string cmdline = read_text(e.path() / "cmdline");
        if (cmdline.find(needle) == cmdline.npos) continue;
        std::string env = read_text(e.path() / "environ");
        out.push_back({static_cast<pid_t>(std::stoi(name)), cmdline, env});
    }
    return out;
}

}  // namespace tav::test
