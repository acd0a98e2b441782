#include "app/apply_events.hpp"

#include "app/app.hpp"
#include "base/text.hpp"

namespace tav {

std::vector<SshEvent> drain_tab_events(Tab& tab, std::size_t budget) {
    std::vector<SshEvent> events;
    std::size_t used = 0;
    // Output as big as the budget or more is cut there; the rest is held for the next frame.
    auto take_output = [&](std::vector<std::uint8_t> bytes) {
        const std::size_t room = budget - used;
        if (bytes.size() > room) {
            std::vector<std::uint8_t>& held = tab.terminal.held_output;
            held.insert(held.begin(), bytes.begin() + std::ptrdiff_t(room), bytes.end());
            bytes.resize(room);
        }
        used += bytes.size();
        if (!bytes.empty()) events.push_back(ssh_ev::Output{std::move(bytes)});
    };
    if (!tab.terminal.held_output.empty()) take_output(std::exchange(tab.terminal.held_output, {}));
    // Until the channel is empty or the budget is spent; a channel without senders left ends
    // the receiving the same way.
    while (tab.link && used < budget) {
        SshEvent ev;
        if (tab.link->events.try_recv(ev) != RecvStatus::Value) break;
        if (auto* out = std::get_if<ssh_ev::Output>(&ev)) {
            take_output(std::move(out->bytes));
        } else {
            events.push_back(std::move(ev));
        }
    }
    if (used >= budget) tab.terminal.repaint.request_repaint();
    return events;
}

namespace {

struct Applier {
    Tab& tab;
    bool tab_was_active;
    EventOutcome& out;

    void operator()(ssh_ev::Status& e) { tab.status = TabStatus::connecting(std::move(e.text)); }
    void operator()(ssh_ev::ShellReady&) { tab.status = TabStatus::connected(); }
    // The feed also brings the view back to the live screen and drops the selection, unless
    // the user is dragging one, and marks the find matches out of date.
    // Answers to the server's queries (cursor position, device attributes) go back while the
    // link is up.
    void operator()(ssh_ev::Output& e) {
        std::string replies = feed_output(tab.terminal, e.bytes);
        if (!replies.empty() && tab.link)
            tab.link->commands.send(ssh_cmd::Input{{replies.begin(), replies.end()}});
        // Fed bytes go back to the connection's output budget.
        if (tab.link && tab.link->output) tab.link->output->release(e.bytes.size());
    }
    void operator()(ssh_ev::Exited& e) {
        std::string text =
            e.code && *e.code != 0
                ? trf("Session closed (code {}).", "Sesi ditutup (kode {}).", *e.code)
                : std::string(tr("Session closed.", "Sesi ditutup."));
        tab.status = TabStatus::closed(std::move(text));
        tab.link.reset();
        mark_sftp_closed(tab.files, tr("The SSH session has closed.", "Sesi SSH sudah ditutup."));
    }
    void operator()(ssh_ev::Failed& e) {
        mark_sftp_closed(tab.files, e.text);
        tab.status = TabStatus::closed(std::move(e.text));
        tab.link.reset();
    }
    void operator()(ssh_ev::Sftp& e) {
        const bool ready = apply_sftp_event(tab.files, std::move(e.event));
        if (ready && tab_was_active) out.show_files_tab = true;
    }
    void operator()(ssh_ev::HostKey& e) {
        tab.status = TabStatus::connecting(
            tr("Waiting for you to check the host key…", "Menunggu Anda memeriksa host key…"));
        // Dropping the older question closes its reply channel: the check waiting on it takes
        // that as a rejection.
        tab.host_key_question.reset();
        tab.host_key_question = std::move(e.question);
    }
    void operator()(ssh_ev::Notice& e) {
        out.notices.emplace_back(fmt::format("{}: {}", tab.title, e.text),
                                 e.ok ? StatusKind::Success : StatusKind::Error);
    }
};

}  // namespace

void apply_tab_events(Tab& tab, std::size_t index, std::size_t active_at_start,
                      std::vector<SshEvent>& events, EventOutcome& out) {
    Applier applier{tab, index == active_at_start, out};
    for (auto& ev : events) std::visit(applier, ev);
}

void finish_tab_events(App& app, EventOutcome outcome) {
    if (outcome.show_files_tab) app.side_tab = SideTab::Files;
    for (auto& [text, kind] : outcome.notices) set_status_line(app, std::move(text), kind);
}

}  // namespace tav
