// Opening an SSH tab: the three channels of its link, its terminal, and its connection task.
// A standard header comes before asio's: asio decides how it allocates from the library's
// configuration macros, and every file must see the same decision.
#include "app/app.hpp"

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "base/text.hpp"
#include "forward/tunnel.hpp"
#include "sftp/worker.hpp"
#include "ssh/session_task.hpp"

namespace tav {

namespace {

// What the connection task is given.
struct SessionTaskStart {
    EventSink sink;
    Session session;
    std::optional<Secret> password;
    Receiver<SshCommand> commands;
    Receiver<SftpRequest> sftp_requests;
    GridSize size;
};

// Starts the connection task on the runtime; nothing waits for it. The Files client does its
// local file work on the runtime's blocking pool.
void start_session_task(Runtime& runtime, SessionTaskStart start) {
    spawn_session_task(
        runtime.io(), std::move(start.sink), std::move(start.session), std::move(start.password),
        std::move(start.commands), std::move(start.sftp_requests), start.size.cols, start.size.rows,
        SessionServices{sftp_launcher(runtime.blocking().get_executor()), &handle_tunnel_client});
}

}  // namespace

void open_ssh_tab(App& app, Session session, std::optional<Secret> password, TabPlacement placement,
                  std::uint64_t target, const GuiHandle& gui) {
    Session task_session = clone_session(session);

    auto [event_tx, event_rx] = make_channel<SshEvent>();
    auto [command_tx, command_rx] = make_channel<SshCommand>();
    auto [sftp_tx, sftp_rx] = make_channel<SftpRequest>();
    const GridSize size{100, 30};
    auto output = std::make_shared<OutputBudget>();
    start_session_task(
        app.runtime,
        SessionTaskStart{EventSink{std::move(event_tx), gui, output}, std::move(task_session),
                         std::move(password), std::move(command_rx), std::move(sftp_rx), size});

    const float font = initial_font_size(session.font_size);
    TerminalState terminal(size.rows, size.cols, 5000, font);
    terminal.repaint = gui;

    const std::uint64_t id = app.next_tab_id + 1;
    app.next_tab_id = id;

    std::string title = session_label(session);
    Tab tab(std::move(title), std::move(session), std::move(terminal));
    tab.link =
        SshLink{std::move(event_rx), std::move(command_tx), std::move(sftp_tx), std::move(output)};
    tab.status = TabStatus::connecting(tr("Connecting…", "Menghubungi…"));
    tab.id = id;
    tab.split_fraction = 0.5f;
    tab.last_grid = size;
    tab.saved_font_size = font;
    add_tab(app, std::move(tab), placement, target);
}

}  // namespace tav
