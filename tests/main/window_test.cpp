// The real program under Xvfb: it opens its window with each renderer, draws, sleeps when
// idle, closes cleanly on the window manager's close request, falls back from a renderer that
// cannot start, and writes the report when none can.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/icon.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (Status, None, True…) must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace tav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The built program, or a copy of it.
class Program {
  public:
    Program(const fs::path& exe, const std::map<std::string, std::string>& env, const fs::path& dir)
        : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
        // Our own environment without the variables that steer the program, then the test's.
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq == std::string::npos) continue;
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const char* drop : {"TAVORINE_RENDERER", "MESA_GL_VERSION_OVERRIDE",
                                 "VK_ICD_FILENAMES", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            vars.erase(drop);
        vars["LANG"] = "C.UTF-8";
        vars["TAVORINE_NO_UPDATE"] = "1";
        vars["TAVORINE_NO_ERROR_BOX"] = "1";
        vars["HOME"] = (dir / "home").string();
        vars["XDG_CONFIG_HOME"] = (dir / "config").string();
        vars["XDG_DATA_HOME"] = (dir / "data").string();
        for (const auto& [k, v] : env) vars[k] = v;
        std::vector<std::string> strings;
        for (const auto& [k, v] : vars) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string path = exe.string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        poll_exit();
        return pid_ > 0 && !status_;
    }
    // The exit code once the program ended within the limit; -1 for a signal.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (running() && Clock::now() < end) std::this_thread::sleep_for(20ms);
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    std::string err() const { return test::read_text(err_); }
    // CPU time used so far, in seconds.
    double cpu_seconds() const {
        const std::string stat = test::read_text("/proc/" + std::to_string(pid_) + "/stat");
        const auto close = stat.rfind(')');
        unsigned long utime = 0, stime = 0;
        if (close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 2,
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            return -1;
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

  private:
    void poll_exit() {
        if (pid_ <= 0 || status_) return;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
    }

    fs::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Tests that show a window take turns, so that screenshots never catch another test's window.
class WindowLock {
  public:
    WindowLock() {
        const char* work = std::getenv("TAVORINE_TEST_WORK");
        const std::string path =
            work ? std::string(work) + "/window-tests.lock" : "/tmp/tavorine-window-tests.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~WindowLock() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_ = -1;
};

class XConnection {
  public:
    XConnection() : d_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (d_) XCloseDisplay(d_);
    }
    ::Display* get() const { return d_; }

  private:
    ::Display* d_;
};

// The program's mapped window named "Tavorine", found as a user would: xdotool search.
std::optional<unsigned long> find_window(Program& p, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && p.running()) {
        auto r = run_process({"xdotool", "search", "--onlyvisible", "--pid",
                              std::to_string(p.pid()), "--name", "^Tavorine$"});
        if (r && r->exit_code == 0) {
            const unsigned long id = std::strtoul(r->out.c_str(), nullptr, 10);
            if (id != 0) return id;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// What a screenshot of the window shows: how many colours (a drawn frame has the panel colour,
// text and more) and the colours of the accent stripe's three bands along the top edge.
struct Screenshot {
    std::size_t colours = 0;
    std::array<std::uint32_t, 3> stripe{};
};

Screenshot take_screenshot(unsigned long window, const fs::path& png) {
    Screenshot shot;
    auto r = run_process({"import", "-window", std::to_string(window), png.string()});
    if (!r || r->exit_code != 0) return shot;
    const std::string data = test::read_text(png);
    auto img =
        gui::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!img) return shot;
    auto pixel = [&](std::size_t i) {
        return std::uint32_t(img->pixels[i]) << 16 | std::uint32_t(img->pixels[i + 1]) << 8 |
               img->pixels[i + 2];
    };
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < img->pixels.size(); i += 4) colours.insert(pixel(i));
    if (colours.size() == 1 && *colours.begin() == 0) return shot;  // black: nothing drawn yet
    shot.colours = colours.size();
    const std::size_t w = std::size_t(img->width);
    for (std::size_t band = 0; band < 3; ++band) {
        const std::size_t x = w * (2 * band + 1) / 6;
        shot.stripe[band] = pixel((1 * w + x) * 4);  // row 1, inside the 3-point stripe
    }
    return shot;
}

// The window manager's close request (what the title bar's close button sends).
void request_close(::Display* d, unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (Xvfb)";
        fs::create_directories(tmp / "home");
    }
    fs::path log_path() const { return tmp / "data" / "Tavorine" / "startup-error.log"; }

    // Opens the program's window, checks what a user sees, then closes it.
    void open_draw_and_close(const std::map<std::string, std::string>& env) {
        WindowLock lock;
        Program p(TAVORINE_EXE, env, tmp.path());
        ASSERT_GT(p.pid(), 0);
        auto window = find_window(p, 60s);
        ASSERT_TRUE(window) << "no window; stderr:\n" << p.err();

        XConnection display;
        ASSERT_NE(display.get(), nullptr);
        ::Display* d = display.get();
        XRaiseWindow(d, *window);
        XSync(d, False);
        XWindowAttributes attrs{};
        ASSERT_TRUE(XGetWindowAttributes(d, *window, &attrs));
        EXPECT_EQ(attrs.width, 1180);
        EXPECT_EQ(attrs.height, 760);
        // The window appears before the program has given it its size limits and icon: wait
        // for both rather than reading them in the instant after it was mapped.
        auto has_icon = [&] {
            Atom t = 0;
            int f = 0;
            unsigned long n = 0, rest = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, *window, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False,
                               XA_CARDINAL, &t, &f, &n, &rest, &data);
            if (data != nullptr) XFree(data);
            return data != nullptr;
        };
        XSizeHints hints{};
        long supplied = 0;
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
            hints = {};
            if (XGetWMNormalHints(d, *window, &hints, &supplied) && (hints.flags & PMinSize) &&
                has_icon())
                break;
        }
        ASSERT_TRUE(XGetWMNormalHints(d, *window, &hints, &supplied));
        EXPECT_TRUE(hints.flags & PMinSize);
        EXPECT_EQ(hints.min_width, 820);
        EXPECT_EQ(hints.min_height, 520);
        XClassHint cls{};
        ASSERT_TRUE(XGetClassHint(d, *window, &cls));
        EXPECT_STREQ(cls.res_class, "Tavorine");
        XFree(cls.res_name);
        XFree(cls.res_class);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* icon = nullptr;
        XGetWindowProperty(d, *window, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False,
                           XA_CARDINAL, &type, &format, &items, &after, &icon);
        ASSERT_NE(icon, nullptr) << "no window icon";
        EXPECT_EQ(reinterpret_cast<unsigned long*>(icon)[0], 256u);
        EXPECT_EQ(reinterpret_cast<unsigned long*>(icon)[1], 256u);
        XFree(icon);

        // The first frames can take a while with a software renderer under the sanitizers.
        Screenshot shot;
        const auto end = Clock::now() + 60s;
        while (shot.colours < 3 && Clock::now() < end && p.running()) {
            shot = take_screenshot(*window, tmp / "shot.png");
            if (shot.colours < 3) std::this_thread::sleep_for(200ms);
        }
        EXPECT_GE(shot.colours, 3u) << "the window stayed blank";
        // The accent stripe: blue, green and orange thirds across the top.
        EXPECT_EQ(shot.stripe[0], 0x1B6EC2u);
        EXPECT_EQ(shot.stripe[1], 0x1A8F53u);
        EXPECT_EQ(shot.stripe[2], 0xD97206u);

        // Idle: the loop sleeps until something happens (a busy loop would take a whole core).
        std::this_thread::sleep_for(1s);
        const double before = p.cpu_seconds();
        std::this_thread::sleep_for(2s);
        const double used = p.cpu_seconds() - before;
        EXPECT_LT(used, 1.0) << "CPU seconds in 2 s of idling";

        request_close(d, *window);
        auto code = p.wait(30s);
        ASSERT_TRUE(code) << "the window did not close";
        EXPECT_EQ(*code, 0) << p.err();
        EXPECT_FALSE(fs::exists(log_path()));
    }

    test::TempDir tmp;
};

TEST_F(WindowTest, OpenGlWindowDrawsAndClosesCleanly) {
    open_draw_and_close({{"TAVORINE_RENDERER", "opengl"}});
}

TEST_F(WindowTest, VulkanWindowDrawsAndClosesCleanly) {
    open_draw_and_close({{"TAVORINE_RENDERER", "vulkan"}});
}

TEST_F(WindowTest, OpenGlFailureFallsBackToVulkanInTheSameProcess) {
    // Mesa then offers OpenGL 2.1 only, and the GL 3 context cannot be made.
    open_draw_and_close({{"MESA_GL_VERSION_OVERRIDE", "2.1"}});
    const std::string err = test::read_text(tmp / "stderr.txt");
    EXPECT_NE(err.find("renderer OpenGL gagal (GLX: "), std::string::npos) << err;
    EXPECT_NE(err.find("); mencoba berikutnya\xE2\x80\xA6\n"), std::string::npos) << err;
}

TEST_F(WindowTest, NoWorkingRendererWritesTheReportAndEndsNormally) {
    Program p(TAVORINE_EXE,
              {{"MESA_GL_VERSION_OVERRIDE", "2.1"}, {"VK_ICD_FILENAMES", "/nonexistent"}},
              tmp.path());
    auto code = p.wait(60s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string log = test::read_text(log_path());
    EXPECT_TRUE(log.starts_with("Tavorine cannot open its window.\n\nOpenGL: GLX: ")) << log;
    const auto vulkan = log.find("\nVulkan: ");
    ASSERT_NE(vulkan, std::string::npos) << log;
    EXPECT_EQ(log.find('\n', vulkan + 1), log.find("\n\nThis usually means")) << log;
    EXPECT_TRUE(
        log.ends_with("Try starting it from a terminal with:\n"
                      "TAVORINE_RENDERER=vulkan tavorine"));
    // One note between the attempts, then the box's text (standard error, no box in tests).
    const std::string err = p.err();
    EXPECT_EQ(err.find("mencoba berikutnya"), err.rfind("mencoba berikutnya"));
    EXPECT_NE(err.find("renderer OpenGL gagal ("), std::string::npos);
    EXPECT_NE(err.find(log + "\n\nLogged in:\n" + log_path().string() + "\n"), std::string::npos)
        << err;
}

TEST_F(WindowTest, AReportAFatalSignalLeftIsShownAtTheNextStartOnce) {
    const fs::path folder = tmp / "data" / "Tavorine";
    fs::create_directories(folder);
    std::ofstream(folder / "startup-error.log") << "the crash's report";
    std::ofstream(folder / "crash-report-waiting").flush();
    const std::map<std::string, std::string> broken{{"TAVORINE_RENDERER", "vulkan"},
                                                    {"VK_ICD_FILENAMES", "/nonexistent"}};
    {
        Program p(TAVORINE_EXE, broken, tmp.path());
        ASSERT_EQ(p.wait(60s), 0);
        EXPECT_NE(p.err().find("Tavorine ended with a crash the last time it ran.\n\n"
                               "the crash's report\n\nLogged in:\n" +
                               log_path().string() + "\n"),
                  std::string::npos)
            << p.err();
        EXPECT_FALSE(fs::exists(folder / "crash-report-waiting"));
    }
    Program again(TAVORINE_EXE, broken, tmp.path());
    ASSERT_EQ(again.wait(60s), 0);
    EXPECT_EQ(again.err().find("the last time it ran"), std::string::npos) << again.err();
}

TEST_F(WindowTest, ASelectedRendererThatFailsIsTheOnlyLine) {
    Program p(TAVORINE_EXE, {{"TAVORINE_RENDERER", "vulkan"}, {"VK_ICD_FILENAMES", "/nonexistent"}},
              tmp.path());
    auto code = p.wait(60s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    const std::string log = test::read_text(log_path());
    EXPECT_TRUE(log.starts_with("Tavorine cannot open its window.\n\nVulkan: ")) << log;
    EXPECT_EQ(log.find("OpenGL"), std::string::npos);
    EXPECT_EQ(p.err().find("gagal"), std::string::npos);
}

TEST_F(WindowTest, TheReportSpeaksTheSettledLanguage) {
    const std::map<std::string, std::string> broken{{"TAVORINE_RENDERER", "vulkan"},
                                                    {"VK_ICD_FILENAMES", "/nonexistent"}};
    auto report_of = [&](const fs::path& exe, std::map<std::string, std::string> env) {
        fs::remove_all(tmp / "data");
        for (const auto& kv : broken) env.insert(kv);
        Program p(exe, env, tmp.path());
        EXPECT_TRUE(p.wait(60s));
        return test::read_text(log_path());
    };
    const std::string en = "Tavorine cannot open its window.";
    const std::string id = "Tavorine tidak bisa membuka jendela.";

    // settings.json decides.
    fs::create_directories(tmp / "config" / "Tavorine");
    test::write_text(tmp / "config/Tavorine/settings.json", R"({"language": " ID "})");
    EXPECT_TRUE(report_of(TAVORINE_EXE, {}).starts_with(id));
    // An undecided settings.json falls through to the system language.
    test::write_text(tmp / "config/Tavorine/settings.json", R"({"language": "fr"})");
    EXPECT_TRUE(report_of(TAVORINE_EXE, {{"LANG", "id_ID.UTF-8"}}).starts_with(id));
    EXPECT_TRUE(report_of(TAVORINE_EXE, {}).starts_with(en));
    // tavorine.ini beside the executable comes before the system language.
    fs::create_directories(tmp / "bin");
    fs::copy_file(TAVORINE_EXE, tmp / "bin" / "tavorine");
    test::write_text(tmp / "bin/tavorine.ini", "lang=en\r\nLanguage = Indonesian\r\n");
    EXPECT_TRUE(report_of(tmp / "bin/tavorine", {}).starts_with(id));
    test::write_text(tmp / "config/Tavorine/settings.json", R"({"language": "english"})");
    EXPECT_TRUE(report_of(tmp / "bin/tavorine", {{"LANG", "id_ID.UTF-8"}}).starts_with(en));
}

}  // namespace
}  // namespace tav
