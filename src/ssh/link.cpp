#include "ssh/link.hpp"

namespace tav {

void OutputBudget::release(std::size_t n) {
    const std::size_t before = held_.fetch_sub(n, std::memory_order_relaxed);
    if (before >= kBound && before - n < kBound) {
        std::lock_guard lock(mutex_);
        if (on_room_) on_room_();
    }
}

void OutputBudget::set_on_room(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    on_room_ = std::move(f);
}

void send_event(const EventSink& sink, SshEvent event) {
    sink.sender.send(std::move(event));
    sink.gui.request_repaint();
}

void send_notice(const EventSink& sink, std::string text, bool ok) {
    send_event(sink, ssh_ev::Notice{std::move(text), ok});
}

EventFn make_event_fn(EventSink sink) {
    return std::make_shared<std::function<void(SshEvent)>>(
        [sink = std::move(sink)](SshEvent e) { send_event(sink, std::move(e)); });
}

NoticeFn make_notice_fn(EventSink sink) {
    return std::make_shared<std::function<void(std::string, bool)>>(
        [sink = std::move(sink)](std::string text, bool ok) {
            send_notice(sink, std::move(text), ok);
        });
}

}  // namespace tav
