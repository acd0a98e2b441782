// Building the application object: style, runtime, store, first status line, update channels
// and the update thread, in that order.
#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/style.hpp"
#include "base/text.hpp"
#include "platform/message_box.hpp"

namespace tav {

namespace {

// The thread's body: a failure inside it is reported and ends this thread only.
void update_thread_body(Sender<UpdateMsg> messages, Receiver<UpdateCheckRequest> requests,
                        GuiHandle gui, bool installed) {
    guarded("thread pembaruan", [&] {
        run_update_thread(std::move(messages), std::move(requests), std::move(gui), installed);
    });
}

void start_update_thread(App& app, Sender<UpdateMsg> messages,
                         Receiver<UpdateCheckRequest> requests) {
    const bool installed = is_installed();
    try {
        std::thread thread(update_thread_body, std::move(messages), std::move(requests),
                           app.shell.gui, installed);
        pthread_setname_np(thread.native_handle(), "pembaruan");
        thread.detach();  // never joined: it ends when the request channel closes
    } catch (const std::system_error&) {
        throw InternalError("thread pembaruan");
    }
}

}  // namespace

std::unique_ptr<App> create_app(ShellContext ctx) {
    apply_visual_style();

    std::unique_ptr<App> app;
    try {
        app = std::make_unique<App>(std::move(ctx));
    } catch (const std::exception& e) {
        throw InternalError(std::string("building the asynchronous runtime failed: ") + e.what());
    }

    app->store = load_session_store();
    const std::size_t count = app->store.sessions.size();
    if (app->store.kept_aside.empty()) {
        set_status_line(*app, trf("{} saved sessions", "{} sesi tersimpan", count),
                        StatusKind::Plain);
    } else {
        // A file that could not be read was moved aside rather than overwritten: say where.
        set_status_line(*app,
                        trf("{} saved sessions; an unreadable file was kept as {}",
                            "{} sesi tersimpan; berkas yang tidak terbaca disimpan sebagai {}",
                            count, kept_aside_text(app->store)),
                        StatusKind::Error);
    }

    auto [messages_tx, messages_rx] = make_channel<UpdateMsg>();
    auto [requests_tx, requests_rx] = make_channel<UpdateCheckRequest>();
    app->update_rx = std::move(messages_rx);
    app->update_tx = std::move(requests_tx);
    // Set to anything, the empty text included, it keeps the update thread from starting;
    // its two ends are dropped here.
    if (std::getenv("TAVORINE_NO_UPDATE") == nullptr) {
        start_update_thread(*app, std::move(messages_tx), std::move(requests_rx));
    }
    return app;
}

}  // namespace tav
