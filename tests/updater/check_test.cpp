// The update check against a local HTTPS service (Python's http.server with a test CA).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <openssl/evp.h>

#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "updater/http.hpp"
#include "updater/updater.hpp"

namespace tav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    return hex_lower(std::span<const unsigned char>(digest, len));
}

void run(const std::vector<std::string>& argv) {
    auto r = run_process(argv);
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_EQ(r->exit_code, 0) << r->err;
}

// A server started with the system's python3, printing its port first.
struct Server {
    ChildProcess process;
    int port = 0;
};

Server start_server(const std::vector<std::string>& args) {
    std::vector<std::string> argv{
        "/usr/bin/python3", std::string(TAVORINE_SOURCE_DIR) + "/tests/updater/https_server.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv, {.output = ChildOutput::Collect});
    EXPECT_TRUE(child) << child.error().full();
    std::string out;
    EXPECT_TRUE(test::eventually(
        [&] {
            out += child->take_output().out;
            return out.find('\n') != std::string::npos || !child->running();
        },
        20s));
    Server s{std::move(*child)};
    s.port = std::atoi(out.c_str());
    EXPECT_GT(s.port, 0) << s.process.take_output().err;
    return s;
}

class UpdateService_ : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto d = dir.path();
        const std::string ext = (d / "ext.cnf").string();
        test::write_text(d / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes"};
        auto with = [&](std::vector<std::string> a, const std::vector<std::string>& more) {
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        run(with({"openssl", "req", "-x509"},
                 with(ec, {"-keyout", (d / "ca.key").string(), "-out", (d / "ca.pem").string(),
                           "-days", "2", "-subj", "/CN=Tavorine test CA"})));
        run(with({"openssl", "req"},
                 with(ec, {"-keyout", (d / "srv.key").string(), "-out", (d / "srv.csr").string(),
                           "-subj", "/CN=127.0.0.1"})));
        run({"openssl", "x509", "-req", "-in", (d / "srv.csr").string(), "-CA",
             (d / "ca.pem").string(), "-CAkey", (d / "ca.key").string(), "-CAcreateserial", "-out",
             (d / "srv.pem").string(), "-days", "2", "-extfile", ext});
        fs::create_directories(root / "api/aplikasi");
        fs::create_directories(root / "apps/tavorine/linux");
        server =
            std::make_unique<Server>(start_server({"serve", root.string(), (d / "srv.pem").string(),
                                                   (d / "srv.key").string(), log.string()}));
        base = "https://127.0.0.1:" + std::to_string(server->port);

        auto tmp = private_temp_dir();
        ASSERT_TRUE(tmp);
        auto own = temp_subdir(*tmp, "updater-test-" + std::to_string(::getpid()));
        ASSERT_TRUE(own) << own.error().full();
        downloads = *own;

        auto [tx, rx] = make_channel<UpdateMsg>();
        inbox = std::move(rx);
        checker.messages = std::move(tx);
        checker.service = UpdateService::at(base);
        checker.http.ca_file = d / "ca.pem";
        checker.http.stall_timeout = 1s;
        checker.download_folder = downloads;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(downloads, ec);
    }

    void put(const std::string& path, const std::string& content) {
        fs::create_directories((root / path.substr(1)).parent_path());
        test::write_text(root / path.substr(1), content);
    }
    void put_release(const std::string& version, const std::string& installer = "") {
        put("/api/aplikasi/tavorine",
            installer.empty()
                ? R"({"versi":")" + version + R"("})"
                : R"({"versi":")" + version + R"(","url_pemasang":")" + installer + R"("})");
    }
    std::string installer_url(const std::string& name = "tavorine-setup") const {
        return base + "/apps/tavorine/linux/" + name;
    }
    // An installer script that writes its arguments into `marker`.
    std::string put_installer(const fs::path& marker, const std::string& name = "tavorine-setup") {
        const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n";
        put("/apps/tavorine/linux/" + name, script);
        put("/apps/tavorine/linux/" + name + ".sha256", sha256_hex(script) + "  " + name + "\n");
        return script;
    }
    std::vector<std::string> requests() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool requested(const std::string& path) const {
        for (const auto& r : requests())
            if (r == "GET " + path) return true;
        return false;
    }
    std::vector<UpdateMsg> messages() {
        std::vector<UpdateMsg> out;
        while (auto m = inbox.try_recv()) out.push_back(std::move(*m));
        return out;
    }
    std::string failure(bool requested_by_user = true) {
        auto r = check_for_update(checker, requested_by_user);
        EXPECT_FALSE(r);
        return r ? std::string() : r.error().full();
    }

    test::TempDir dir;
    fs::path root = dir / "www";
    fs::path log = dir / "requests.log";
    std::unique_ptr<Server> server;
    std::string base;
    fs::path downloads;
    Receiver<UpdateMsg> inbox;
    UpdateChecker checker;
};

using UpdateCheck = UpdateService_;

TEST_F(UpdateCheck, NewerEqualAndOlderVersions) {
    struct Case {
        std::string version;
        bool requested;
        int expect;  // variant index, -1 for no message
    };
    const Case cases[] = {
        {"1.1.21", false, 0}, {"1.1.21", true, 0}, {"1.1.20", true, 4},   {"1.1.20", false, -1},
        {"v1.1.20", true, 4}, {"1.1.19", true, 4}, {"1.1.19", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + (c.requested ? " manual" : " automatic"));
        put_release(c.version);
        auto r = check_for_update(checker, c.requested);
        ASSERT_TRUE(r) << r.error().full();
        auto got = messages();
        if (c.expect < 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(int(got[0].index()), c.expect);
        }
    }
}

TEST_F(UpdateCheck, ChangeLogOfTheVersionsBetweenNewestFirstOrNoneWhenUnreachable) {
    put_release("1.1.22");
    auto r = check_for_update(checker, false);
    ASSERT_TRUE(r) << r.error().full();
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::get<update_msg::Available>(got[0]).notes.empty()) << "no change log";

    put("/apps/tavorine/linux/changelog.json", R"([
        {"versi":"1.1.19","en":["old"],"id":["lama"]},
        {"versi":"1.1.21","en":["twenty-one"],"id":["dua puluh satu"]},
        {"versi":"1.1.22","en":["twenty-two"],"id":["dua puluh dua"]},
        {"versi":"1.1.23","en":["later"],"id":["nanti"]}])");
    ASSERT_TRUE(check_for_update(checker, false));
    got = messages();
    ASSERT_EQ(got.size(), 1u);
    const auto& m = std::get<update_msg::Available>(got[0]);
    EXPECT_EQ(m.version, "1.1.22");
    ASSERT_EQ(m.notes.size(), 2u);
    EXPECT_EQ(m.notes[0].version, "1.1.22");
    EXPECT_EQ(m.notes[1].version, "1.1.21");
    EXPECT_EQ(m.notes[1].id, std::vector<std::string>{"dua puluh satu"});
}

TEST_F(UpdateCheck, APortableCopyNeverDownloads) {
    const auto marker = dir / "ran";
    put_installer(marker);
    put_release("1.1.21", installer_url());
    ASSERT_TRUE(check_for_update(checker, false));
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<update_msg::Available>(got[0]));
    EXPECT_FALSE(requested("/apps/tavorine/linux/tavorine-setup"));
}

TEST_F(UpdateCheck, AnInstalledCopyDownloadsVerifiesAndStartsTheInstaller) {
    checker.installed = true;
    const auto marker = dir / "ran";
    const std::string script = put_installer(marker);
    put_release("1.1.21", installer_url());
    auto r = check_for_update(checker, false);
    ASSERT_TRUE(r) << r.error().full();
    auto got = messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<update_msg::Downloading>(got[0]).version, "1.1.21");
    const auto ready = std::get<update_msg::Ready>(got[1]);
    EXPECT_EQ(ready.installer, downloads / "tavorine-setup");
    EXPECT_EQ(test::read_text(ready.installer), script);
    EXPECT_FALSE(fs::exists(downloads / "tavorine-setup.part"));
    EXPECT_EQ(fs::status(ready.installer).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same version again: Ready at once, nothing downloaded again.
    const auto before = requests().size();
    ASSERT_TRUE(check_for_update(checker, false));
    got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<update_msg::Ready>(got[0]).installer, ready.installer);
    EXPECT_EQ(requests().size(), before + 2) << "the record and the change log only";

    // A file that is not what was checked is never started; nor one the system will not run.
    test::write_text(ready.installer, script + "# changed\n");
    auto changed = launch_installer(ready.installer, false);
    EXPECT_EQ(changed.start, InstallerStart::Failed);
    EXPECT_NE(changed.error.full().find("has changed"), std::string::npos);
    EXPECT_EQ(launch_installer(dir / "elsewhere", false).start, InstallerStart::Failed);
    test::write_text(ready.installer, script);
    ::chmod(ready.installer.c_str(), 0600);
    auto refused = launch_installer(ready.installer, false);
    EXPECT_EQ(refused.start, InstallerStart::Refused) << refused.error.full();
    ::chmod(ready.installer.c_str(), 0700);

    auto started = launch_installer(ready.installer, true);
    ASSERT_EQ(started.start, InstallerStart::Started) << started.error.full();
    ASSERT_TRUE(test::eventually([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    EXPECT_EQ(test::read_text(marker), "--silent --lang=id\n");
    auto second = launch_installer(ready.installer, false);
    EXPECT_EQ(second.start, InstallerStart::Failed) << "one installer per run";
}

TEST_F(UpdateCheck, AnAddressEndingInASlashDownloadsToTheFixedName) {
    checker.installed = true;
    const std::string body = "#!/bin/sh\n";
    put("/apps/tavorine/linux/index.html", body);  // what the server answers for the folder
    put("/apps/tavorine/linux/.sha256", sha256_hex(body) + "\n");
    put_release("1.1.21", base + "/apps/tavorine/linux/");
    auto r = check_for_update(checker, false);
    ASSERT_TRUE(r) << r.error().full();
    auto got = messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<update_msg::Ready>(got[1]).installer, downloads / "tavorine-installer");
}

TEST_F(UpdateCheck, BadChecksumsAndDigestsLeaveNoFile) {
    checker.installed = true;
    const auto marker = dir / "ran";
    put_installer(marker);
    put_release("1.1.21", installer_url());
    const std::string sums = "/apps/tavorine/linux/tavorine-setup.sha256";
    struct Case {
        std::string checksum;
        std::string error;
        bool fetched;  // the installer itself was asked for
    };
    const Case cases[] = {
        {std::string(63, 'a'), "invalid installer checksum", false},
        {std::string(65, 'a'), "invalid installer checksum", false},
        {"  \n", "invalid installer checksum", false},
        {std::string(64, 'a') + " tavorine-setup",
         "installer checksum mismatch — download discarded", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checksum);
        fs::remove(log);
        put(sums, c.checksum);
        EXPECT_EQ(failure(), c.error);
        EXPECT_EQ(requested("/apps/tavorine/linux/tavorine-setup"), c.fetched);
        EXPECT_FALSE(fs::exists(downloads / "tavorine-setup"));
        EXPECT_FALSE(fs::exists(downloads / "tavorine-setup.part"));
        auto got = messages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<update_msg::Downloading>(got[0]));
    }
    fs::remove(root / sums.substr(1));
    EXPECT_EQ(failure().rfind("fetching the installer checksum: ", 0), 0u);
}

TEST_F(UpdateCheck, InstallerAddressesOutsideTheServiceAreRefused) {
    checker.installed = true;
    for (const std::string& url :
         {std::string("https://example.invalid/apps/tavorine/linux/x"),
          base + "/apps/tavorine/linux/../../x", base + "/apps/tavorine/windows/x",
          "http://127.0.0.1:" + std::to_string(server->port) + "/apps/tavorine/linux/x"}) {
        put_release("1.1.21", url);
        EXPECT_EQ(failure(), "unknown installer address: " + url);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(UpdateCheck, ABlockedVersionIsNotDownloaded) {
    checker.installed = true;
    test::TempDir data;
    ScopedEnv env("XDG_DATA_HOME", data.path().c_str());
    put_installer(dir / "ran");
    put_release("1.1.21", installer_url());
    write_blocked_marker("1.1.21");
    ASSERT_TRUE(check_for_update(checker, false));
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<update_msg::Blocked>(got[0]).version, "1.1.21");
    EXPECT_FALSE(requested("/apps/tavorine/linux/tavorine-setup.sha256"));
}

TEST_F(UpdateCheck, FailuresOfTheVersionRecord) {
    const std::string url = base + "/api/aplikasi/tavorine";
    EXPECT_EQ(failure(), "checking the latest version: " + url + ": HTTP status 404");
    put("/api/aplikasi/tavorine", R"({"versi":"1","versi":"2"})");
    EXPECT_EQ(failure(), "reading the API answer: duplicate field `versi`");
    // Without the test CA the server is not trusted.
    put_release("1.1.21");
    checker.http.ca_file.reset();
    ScopedEnv ca("SSL_CERT_FILE", nullptr);
    EXPECT_EQ(failure().rfind("checking the latest version: " + url + ": ", 0), 0u);
}

TEST_F(UpdateCheck, AStalledServerTimesOut) {
    put_release("1.1.21");
    put("/api/aplikasi/tavorine.stall", "");
    const auto before = std::chrono::steady_clock::now();
    // The answer began, then stopped: a reading failure, reported as it is.
    const std::string error = failure();
    EXPECT_EQ(error.rfind(base + "/api/aplikasi/tavorine: Operation too slow", 0), 0u) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST_F(UpdateCheck, TheProxyTheVariablesNameIsUsed) {
    const auto proxy_log = dir / "proxy.log";
    auto proxy = start_server({"proxy", proxy_log.string()});
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port);
    put_release("1.1.20");
    struct Case {
        const char* all_proxy;
        const char* https_proxy;
        const char* no_proxy;
        bool through_proxy;
    };
    const Case cases[] = {
        {nullptr, proxy_url.c_str(), nullptr, true},
        {"not a proxy", proxy_url.c_str(), nullptr, true},  // an invalid one is skipped
        {nullptr, proxy_url.c_str(), "127.0.0.1", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        ScopedEnv a("ALL_PROXY", c.all_proxy), a2("all_proxy", nullptr),
            h("HTTPS_PROXY", c.https_proxy), h2("https_proxy", nullptr), p("HTTP_PROXY", nullptr),
            p2("http_proxy", nullptr), n("NO_PROXY", c.no_proxy), n2("no_proxy", nullptr);
        std::error_code ec;
        fs::remove(proxy_log, ec);
        auto r = check_for_update(checker, true);
        ASSERT_TRUE(r) << r.error().full();
        const bool used = fs::exists(proxy_log) &&
                          test::read_text(proxy_log).find("CONNECT 127.0.0.1:" +
                                                          std::to_string(server->port)) == 0;
        EXPECT_EQ(used, c.through_proxy)
            << (c.https_proxy ? c.https_proxy : "") << " / " << (c.no_proxy ? c.no_proxy : "");
    }
    ScopedEnv a("ALL_PROXY", "socks5h://10.1.2.3:1080"), h("HTTPS_PROXY", proxy_url.c_str());
    EXPECT_EQ(proxy_from_environment(), "socks5h://10.1.2.3:1080") << "ALL_PROXY comes first";
}

TEST(UpdateThread, SendsFailuresWithTheirFlagAndEndsWhenTheWindowGoes) {
    // Nothing listens on port 1: every check fails at once.
    ScopedEnv base("TAVORINE_UPDATE_BASE", "https://127.0.0.1:1");
    auto [msg_tx, msg_rx] = make_channel<UpdateMsg>();
    auto [req_tx, req_rx] = make_channel<UpdateCheckRequest>();
    std::thread thread(run_update_thread, std::move(msg_tx), std::move(req_rx), GuiHandle{}, false);
    auto next = [&] {
        std::optional<UpdateMsg> m;
        EXPECT_TRUE(test::eventually([&] { return (m = msg_rx.try_recv()).has_value(); }, 20s));
        return m ? std::get<update_msg::Failed>(*m) : update_msg::Failed{};
    };
    auto first = next();
    EXPECT_FALSE(first.requested);
    EXPECT_EQ(first.text.rfind(
                  "checking the latest version: https://127.0.0.1:1/api/aplikasi/tavorine: ", 0),
              0u)
        << first.text;
    req_tx.send(UpdateCheckRequest{});
    EXPECT_TRUE(next().requested);
    req_tx = {};  // the window has gone
    thread.join();
}

}  // namespace
}  // namespace tav
