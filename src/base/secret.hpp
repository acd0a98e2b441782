#pragma once
// A secret text: a password or a key's passphrase. Its bytes live in a heap buffer of its own
// (never in a string's inline storage), which is wiped before it is freed: when the secret goes
// away, when it grows, when it is cleared and when it is assigned over. Moving hands the buffer
// over and leaves the source empty; copies are made only by asking for one (clone()).

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tav {

class Secret {
  public:
    Secret() noexcept = default;
    explicit Secret(std::string_view text) { assign(text); }
    explicit Secret(const char* text) : Secret(std::string_view(text)) {}
    // Takes the bytes of a string and wipes the string's storage.
    static Secret take(std::string& text) {
        Secret s{std::string_view(text)};
        wipe_string(text);
        return s;
    }

    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~Secret() { release(); }

    // An explicit copy.
    Secret clone() const { return Secret(view()); }

    std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
    // Zero-terminated, for C interfaces.
    const char* c_str() const noexcept { return data_ ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void assign(std::string_view text) {
        if (text.size() > capacity_) {
            Secret bigger;
            bigger.allocate(text.size());
            *this = std::move(bigger);
        }
        if (data_) {
            explicit_bzero(data_, capacity_ + 1);
            std::copy(text.begin(), text.end(), data_);
        }
        size_ = text.size();
    }
    // Wipes the bytes; the buffer is kept for reuse.
    void clear() noexcept {
        if (data_) explicit_bzero(data_, capacity_ + 1);
        size_ = 0;
    }

    // In-place editing by a text field that writes a zero-terminated text into the buffer:
    // data() holds capacity() + 1 bytes. reserve() keeps the text and wipes the old buffer;
    // after the field wrote, sync_size() takes the length up to the first zero byte.
    char* data() noexcept { return data_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_ && data_) return;
        Secret bigger;
        bigger.allocate(std::max(capacity, capacity_));
        std::copy(data_, data_ + size_, bigger.data_);
        bigger.size_ = size_;
        *this = std::move(bigger);
    }
    void sync_size() noexcept {
        size_ = data_ ? std::find(data_, data_ + capacity_, '\0') - data_ : 0;
    }

    friend bool operator==(const Secret& a, const Secret& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const Secret& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Secret& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    // Never the bytes: test failures and logs show only the length.
    friend std::ostream& operator<<(std::ostream& os, const Secret& s) {
        return os << "<secret of " << s.size() << " bytes>";
    }

    // Wipes a string's whole storage (inline or heap) and empties it.
    static void wipe_string(std::string& text) noexcept {
        text.resize(text.capacity());
        explicit_bzero(text.data(), text.size());
        text.clear();
    }

  private:
    void allocate(std::size_t capacity) {
        data_ = new char[capacity + 1]();
        capacity_ = capacity;
        size_ = 0;
    }
    void release() noexcept {
        if (data_) {
            explicit_bzero(data_, capacity_ + 1);
            delete[] data_;
        }
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tav
