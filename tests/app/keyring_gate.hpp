#pragma once
// Holds every keyring call at its start until released, like a keyring whose unlock prompt the
// user has not answered yet. Released and removed when the object goes.

#include <condition_variable>
#include <mutex>

#include "platform/credentials.hpp"

namespace tav::test {

class KeyringGate {
  public:
    KeyringGate() {
        set_keyring_call_hook([this] {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return open_; });
        });
    }
    ~KeyringGate() {
        release();
        set_keyring_call_hook({});
    }
    KeyringGate(const KeyringGate&) = delete;
    KeyringGate& operator=(const KeyringGate&) = delete;

    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace tav::test
