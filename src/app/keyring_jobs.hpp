#pragma once
// Keyring calls that may wait for the user (the desktop can ask to unlock the keyring or to
// choose a password for a new one) run on a thread of their own, so the window keeps drawing.
// The UI starts a job, shows that it waits, and takes the result on a later frame; it never
// blocks on it.

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "base/channel.hpp"
#include "base/repaint.hpp"

namespace tav {

template <class T>
class KeyringJob {
  public:
    // Runs `work` on a new thread; a repaint is asked for when it is done.
    static KeyringJob start(std::function<T()> work, GuiHandle gui) {
        KeyringJob job;
        job.slot_ = std::make_shared<ResultSlot<T>>();
        std::thread([slot = job.slot_, work = std::move(work), gui = std::move(gui)] {
            slot->put(work());
            gui.request_repaint();
        }).detach();
        return job;
    }
    // The result once the work is done (once); none while it runs.
    std::optional<T> take() { return slot_ ? slot_->take() : std::nullopt; }

  private:
    std::shared_ptr<ResultSlot<T>> slot_;
};

// The line a window shows while it waits.
const char* waiting_for_keyring_text();

}  // namespace tav
