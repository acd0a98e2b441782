// Building and destroying the application object: the first status line, the update thread
// and the order in which the object stops.

#include <gtest/gtest.h>

#include <dirent.h>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "app_fixture.hpp"
#include "base/text.hpp"
#include "platform/message_box.hpp"

namespace tav::test {
namespace {

// Names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    DIR* d = opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    closedir(d);
    return names;
}

int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& t : thread_names()) n += t == name ? 1 : 0;
    return n;
}

// Waits up to two seconds for the count to reach `want`.
bool wait_for_threads(const std::string& name, int want) {
    for (int i = 0; i < 200; ++i) {
        if (threads_named(name) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FirstStatus : public AppTest {};

TEST_F(FirstStatus, CountsTheSavedSessionsWithOnePluralText) {
    struct Case {
        int sessions;
        Language lang;
        std::string text;
    };
    const Case cases[] = {
        {0, Language::English, "0 saved sessions"},
        {1, Language::English, "1 saved sessions"},
        {2, Language::Indonesian, "2 sesi tersimpan"},
    };
    for (const auto& c : cases) {
        std::vector<Session> sessions;
        for (int i = 0; i < c.sessions; ++i)
            sessions.push_back(key_session("s" + std::to_string(i)));
        save_sessions(sessions);
        set_language(c.lang);
        start();
        set_language(Language::English);
        EXPECT_EQ(app().status_text, c.text);
        EXPECT_EQ(app().status_kind, StatusKind::Plain);
        EXPECT_EQ(app().store.sessions.size(), static_cast<std::size_t>(c.sessions));
    }
}

TEST_F(FirstStatus, StartsWithEverythingClosed) {
    App& a = start();
    EXPECT_TRUE(a.tabs.empty());
    EXPECT_EQ(a.active_tab, 0u);
    EXPECT_EQ(a.next_tab_id, 0u);
    EXPECT_EQ(a.pane_size, (PaneSize{1280, 800}));
    EXPECT_EQ(a.update_state, UpdateState(update_state::Idle{}));
    EXPECT_EQ(a.side_tab, SideTab::Sessions);
    EXPECT_FALSE(a.editor || a.pending_password || a.import_result || a.folder_dialog ||
                 a.export_selection || a.pending_connect || a.pending_reconnect || a.pending_close);
    EXPECT_FALSE(a.tools.any_open());
    EXPECT_TRUE(a.runtime.running());
    EXPECT_GE(a.runtime.thread_count(), 1u);
    // The light palette whatever the system's theme.
    const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
    EXPECT_NEAR(text.x * 255.0f, 0x1F, 0.5f);
    EXPECT_NEAR(text.y * 255.0f, 0x23, 0.5f);
    EXPECT_NEAR(text.z * 255.0f, 0x28, 0.5f);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 4.0f);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 8.0f);
    EXPECT_EQ(ImGui::GetStyle().IndentSpacing, 16.0f);
}

TEST_F(FirstStatus, ABrokenStoreFileIsNamedWhereItWasKept) {
    std::filesystem::create_directories(config_dir());
    write_text(sessions_json(), "[{ not json");
    start();
    EXPECT_EQ(app().status_kind, StatusKind::Error);
    EXPECT_EQ(app().status_text.rfind("0 saved sessions; an unreadable file was kept as ", 0), 0u)
        << app().status_text;
    EXPECT_NE(app().status_text.find("sessions.json.broken-"), std::string::npos);
}

// The update thread, with TAVORINE_NO_UPDATE left unset.
class UpdateThread : public AppTest {
  protected:
    UpdateThread() : AppTest(true), unset_("TAVORINE_NO_UPDATE", nullptr) {}
    ScopedEnv unset_;
};

TEST_F(UpdateThread, StartsNamedAndEndsWhenTheAppGoes) {
    ASSERT_TRUE(wait_for_threads("pembaruan", 0));
    start();
    EXPECT_TRUE(wait_for_threads("pembaruan", 1));
    EXPECT_FALSE(app().update_tx.is_closed());
    UpdateMsg msg;
    EXPECT_EQ(app().update_rx.try_recv(msg), RecvStatus::Empty);
    // A request wakes the thread; the check sends nothing yet.
    EXPECT_TRUE(app().update_tx.send(UpdateCheckRequest{}));
    frame();
    stop();
    EXPECT_TRUE(wait_for_threads("pembaruan", 0));
}

TEST_F(UpdateThread, TheThreadEndsOnceTheRequestChannelCloses) {
    start();
    ASSERT_TRUE(wait_for_threads("pembaruan", 1));
    app().update_tx.reset();
    EXPECT_TRUE(wait_for_threads("pembaruan", 0));
}

class NoUpdate : public AppTest {
  protected:
    NoUpdate() : AppTest(true) {}
};

TEST_F(NoUpdate, SetEvenToTheEmptyTextNoThreadStarts) {
    for (const char* value : {"", "1"}) {
        ScopedEnv no_update("TAVORINE_NO_UPDATE", value);
        ASSERT_TRUE(wait_for_threads("pembaruan", 0));
        start();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(threads_named("pembaruan"), 0) << '"' << value << '"';
        // Both of the thread's ends were dropped: requests go nowhere, messages never come.
        EXPECT_TRUE(app().update_tx.is_closed());
        EXPECT_FALSE(app().update_tx.send(UpdateCheckRequest{}));
        UpdateMsg msg;
        EXPECT_EQ(app().update_rx.try_recv(msg), RecvStatus::Disconnected);
        frame();
    }
}

// ---------------------------------------------------------------------------------------------
// Stopping

// Held by a task on the runtime; records whether the tabs' channels were still there when
// the task was released.
struct TaskProbe {
    Sender<SshEvent> events;
    std::shared_ptr<bool> tab_alive_at_release;
    ~TaskProbe() {
        if (tab_alive_at_release) *tab_alive_at_release = !events.is_closed();
    }
};

class Stopping : public AppTest {
  protected:
    Stopping() { start(); }
};

TEST_F(Stopping, TheRuntimeEndsItsTasksBeforeTheTabsGo) {
    Tab& tab = open_tab("busy");
    auto alive = std::make_shared<bool>(false);
    auto probe = std::make_shared<TaskProbe>(TaskProbe{peer(tab.id).events, alive});
    auto timer = std::make_shared<asio::steady_timer>(app().runtime.io(), std::chrono::hours(1));
    timer->async_wait([probe, timer](const asio::error_code&) {});
    probe.reset();
    std::weak_ptr<asio::steady_timer> watch = timer;
    timer.reset();

    EXPECT_FALSE(watch.expired());
    stop();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(*alive) << "the task was released after its tab";
}

TEST(Runtime, ShutdownJoinsEveryThreadAndReleasesPendingWork) {
    Runtime rt(3);
    EXPECT_EQ(rt.thread_count(), 3u);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) asio::post(rt.io(), [&] { ran.fetch_add(1); });
    auto token = std::make_shared<int>(0);
    auto timer = std::make_shared<asio::steady_timer>(rt.io(), std::chrono::hours(1));
    timer->async_wait([token, timer](const asio::error_code&) {});
    timer.reset();
    for (int i = 0; i < 200 && ran.load() < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(token.use_count(), 2);
    rt.shutdown();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(rt.thread_count(), 0u);
}

TEST(Runtime, AFailingTaskIsReportedAndTheOthersGoOn) {
    TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
    ScopedEnv no_box("TAVORINE_NO_ERROR_BOX", "1");
    Runtime rt(1);  // one worker: the task after the failing one needs that same thread
    testing::internal::CaptureStderr();
    asio::post(rt.io(), [] { throw InternalError("tunnel state broken"); });
    std::promise<void> next_ran;
    asio::post(rt.io(), [&next_ran] { next_ran.set_value(); });
    const bool ran =
        next_ran.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    rt.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran) << "the runtime stopped after a failing task";
    EXPECT_NE(err.find("tunnel state broken"), std::string::npos) << err;
    const std::string log = read_text(tmp / "Tavorine/startup-error.log");
    EXPECT_TRUE(log.starts_with("Tavorine stopped because of an internal error.\n\n")) << log;
    EXPECT_NE(log.find("create_app_test.cpp:"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(":\ntunnel state broken")) << log;
}

}  // namespace
}  // namespace tav::test
