// The external client against FreeRDP's shadow server: xfreerdp opens the connection file,
// reads the password from its input and logs on; its window appears on the test's own display.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rdp/rdp_file.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

// Last: the X11 headers define names such as None and Status.
#include "rdp/shadow_server.hpp"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class ExternalClient : public test::ShadowTest {
  protected:
    // The top-level window of a client connected to the server, 0 while there is none.
    unsigned long client_window() {
        const std::string title = "FreeRDP: 127.0.0.1:" + std::to_string(server.port());
        for (unsigned long w : probe->children(DefaultRootWindow(probe->display()))) {
            if (probe->name(w) == title) return w;
        }
        return 0;
    }
};

TEST_F(ExternalClient, LogsOnWithThePipedPasswordWhichNoProcessShows) {
    // The domain comes with the user name; the password is still the only line read.
    int n = 0;
    for (const test::LogOn& c : test::log_ons()) {
        Session s = new_session(SessionProtocol::Rdp);
        s.id = "7c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e" + std::to_string(n++);
        s.host = "127.0.0.1";
        s.port = server.port();
        s.username = c.user;
        const Secret password(c.password);
        auto file = launch_external_rdp(s, &password);
        ASSERT_TRUE(file) << file.error().full();

        // Every xfreerdp started for this file: neither its command line nor its environment
        // holds the password.
        std::vector<test::ProcessText> clients;
        ASSERT_TRUE(eventually([&] {
            clients = test::processes_with(file->string());
            return !clients.empty();
        }));
        for (const auto& p : clients) {
            EXPECT_NE(p.cmdline.find("xfreerdp"), std::string::npos);
            EXPECT_EQ(p.cmdline.find(c.password), std::string::npos) << c.user;
            EXPECT_EQ(p.environ.find(c.password), std::string::npos) << c.user;
        }
        if (c.admitted) {
            EXPECT_TRUE(eventually([&] { return client_window() != 0; }, 10s)) << c.user;
            for (const auto& p : clients) ::kill(p.pid, SIGTERM);
        } else {
            // Refused: it ends by itself without ever showing the desktop.
            EXPECT_TRUE(
                eventually([&] { return test::processes_with(file->string()).empty(); }, 10s))
                << c.user;
            EXPECT_EQ(client_window(), 0u) << c.user;
        }
        EXPECT_TRUE(eventually([&] { return test::processes_with(file->string()).empty(); }));
        EXPECT_TRUE(eventually([&] { return client_window() == 0; }));
    }
}

}  // namespace
}  // namespace tav
