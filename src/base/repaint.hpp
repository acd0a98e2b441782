#pragma once
// A handle of the GUI context that any thread may use to ask for a repaint. The window shell
// installs the waker (glfwPostEmptyEvent) and clears it before the window goes away, so a
// thread that outlives the window never touches it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tav {

class RepaintState {
  public:
    using Clock = std::chrono::steady_clock;

    // Wakes the UI thread at once. Requests between two frames post one wake-up: output that
    // arrives packet by packet does not wake the window once per packet.
    void request() {
        requests_.fetch_add(1, std::memory_order_relaxed);
        if (woken_.exchange(true, std::memory_order_acq_rel)) return;
        std::lock_guard lock(mutex_);
        if (waker_) waker_();
    }
    // The shell, as a frame starts (before it reads request_count): the next request wakes it
    // again.
    void rearm_wake() { woken_.store(false, std::memory_order_release); }
    // Asks for a frame no later than after the delay (the earliest deadline wins).
    void request_after(std::chrono::milliseconds delay) {
        const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    (Clock::now() + delay).time_since_epoch())
                                    .count();
        std::int64_t cur = deadline_.load(std::memory_order_relaxed);
        while ((cur == 0 || at < cur) &&
               !deadline_.compare_exchange_weak(cur, at, std::memory_order_relaxed)) {
        }
        std::lock_guard lock(mutex_);
        if (waker_) waker_();
    }
    // The shell: takes the earliest requested deadline (0 = none) and clears it.
    std::int64_t take_deadline_ns() { return deadline_.exchange(0, std::memory_order_relaxed); }
    void set_waker(std::function<void()> waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }
    std::uint64_t request_count() const { return requests_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::function<void()> waker_;
    std::atomic<std::int64_t> deadline_{0};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<bool> woken_{false};
};

// How many more frames the loop draws without new input. After input, three: the toolkit
// answers some input one frame late (hover, a popup opening). After a frame whose picture
// differed from the one before, one more: a window that fits its content takes the size it
// measured in the frame before, and what a frame changed after drawing a panel (a session
// saved from a window drawn later) shows only in the next one. A picture that keeps changing
// by itself gets at most `kMaxChain` such frames in a row.
class FrameSettle {
  public:
    static constexpr int kAfterInput = 3;
    static constexpr int kMaxChain = 8;

    // Input arrived for the frame about to be drawn.
    void input() {
        frames_ = std::max(frames_, kAfterInput);
        chain_ = 0;
    }
    // At least `n` more frames (fonts rebuilt, for one).
    void more(int n = 1) { frames_ = std::max(frames_, n); }
    // After each frame, with a fingerprint of what it put on the screen.
    void drawn(std::uint64_t picture) {
        if (frames_ > 0) --frames_;
        const bool changed = !seen_ || picture != last_;
        seen_ = true;
        last_ = picture;
        if (!changed) {
            chain_ = 0;
        } else if (chain_ < kMaxChain) {
            ++chain_;
            frames_ = std::max(frames_, 1);
        }
    }
    bool due() const { return frames_ > 0; }

  private:
    int frames_ = kAfterInput;
    int chain_ = 0;
    bool seen_ = false;
    std::uint64_t last_ = 0;
};

// Copied freely; every copy reaches the same window.
class GuiHandle {
  public:
    GuiHandle() : state_(std::make_shared<RepaintState>()) {}
    explicit GuiHandle(std::shared_ptr<RepaintState> s) : state_(std::move(s)) {}
    void request_repaint() const {
        if (state_) state_->request();
    }
    void request_repaint_after(std::chrono::milliseconds delay) const {
        if (state_) state_->request_after(delay);
    }
    const std::shared_ptr<RepaintState>& state() const { return state_; }

  private:
    std::shared_ptr<RepaintState> state_;
};

}  // namespace tav
