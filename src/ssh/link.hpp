#pragma once
// The link between an SSH tab and its connection task: the messages both ways, the tab's end
// (SshLink) and the sending end shared by the background tasks (EventSink).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/repaint.hpp"
#include "sftp/types.hpp"

namespace tav {

enum class HostKeyAnswer : std::uint8_t { TrustAndSave = 0, ConnectOnce = 1, Reject = 2 };

// A new or changed server key waiting for the user's answer. Dropping the question closes the
// reply channel, which counts as Reject.
struct HostKeyQuestion {
    std::string host_port;    // "{}:{}"
    std::string key_type;     // e.g. "ssh-ed25519"
    std::string fingerprint;  // "SHA256:" + unpadded Base64
    OneshotSender<HostKeyAnswer> reply;
    bool changed = false;
};

namespace ssh_ev {
struct Status {
    std::string text;
};
struct ShellReady {};
struct Output {
    std::vector<std::uint8_t> bytes;
};
struct Exited {
    std::optional<std::uint32_t> code;
};
struct Failed {
    std::string text;
};
struct Sftp {
    SftpEvent event;
};
struct HostKey {
    std::shared_ptr<HostKeyQuestion> question;
};
struct Notice {
    std::string text;
    bool ok;
};
}  // namespace ssh_ev

using SshEvent = std::variant<ssh_ev::Status, ssh_ev::ShellReady, ssh_ev::Output, ssh_ev::Exited,
                              ssh_ev::Failed, ssh_ev::Sftp, ssh_ev::HostKey, ssh_ev::Notice>;

namespace ssh_cmd {
struct Input {
    std::vector<std::uint8_t> bytes;
};
struct Resize {
    std::uint16_t cols;
    std::uint16_t rows;
};
struct Close {};
}  // namespace ssh_cmd

using SshCommand = std::variant<ssh_cmd::Input, ssh_cmd::Resize, ssh_cmd::Close>;

// The terminal output of one tab that its connection has read but the tab has not taken in
// yet, counted from the connection's read of the channel to the frame's feed into the
// terminal. While it is at the bound the connection stops reading the terminal channel, so the
// server's window closes and the server waits: a tab that cannot keep up holds at most about
// this much (plus the SSH library's own channel buffer) however fast the server writes.
//
// The connection adds what it reads (take); the tab gives back what it fed to the terminal
// (release), also for bytes it holds back for a later frame only once they are fed. Shared by
// the tab's link and the connection; any thread.
class OutputBudget {
  public:
    static constexpr std::size_t kBound = std::size_t{4} << 20;

    void take(std::size_t n) { held_.fetch_add(n, std::memory_order_relaxed); }
    void release(std::size_t n);
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    // True while `more` bytes on top of what is held stay within the bound.
    bool has_room(std::size_t more = 0) const { return held() + more < kBound; }
    // Called (on the releasing thread) each time a release brings the count below the bound.
    void set_on_room(std::function<void()> f);

  private:
    std::atomic<std::size_t> held_{0};
    std::mutex mutex_;
    std::function<void()> on_room_;
};

// The tab's end. Dropping it closes all three channels at the tab's side.
struct SshLink {
    Receiver<SshEvent> events;
    Sender<SshCommand> commands;
    Sender<SftpRequest> sftp_requests;
    // The terminal output held for this tab (none: not counted).
    std::shared_ptr<OutputBudget> output{};
};

// The background tasks' end; copied freely.
struct EventSink {
    Sender<SshEvent> sender;
    GuiHandle gui;
    // The tab's output budget (the same object as SshLink::output); none: output unbounded.
    std::shared_ptr<OutputBudget> output{};
};

// Sends, then asks for a repaint; a gone receiver drops the event silently.
void send_event(const EventSink& sink, SshEvent event);
// A line for the status line: SshEvent::Notice through send_event.
void send_notice(const EventSink& sink, std::string text, bool ok);

using EventFn = std::shared_ptr<std::function<void(SshEvent)>>;
using NoticeFn = std::shared_ptr<std::function<void(std::string, bool)>>;

EventFn make_event_fn(EventSink sink);
NoticeFn make_notice_fn(EventSink sink);

}  // namespace tav
