#pragma once
// The Blowfish block cipher with the key schedule steps bcrypt builds on.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tav {

class Blowfish {
  public:
    // The start state (before any key).
    Blowfish();

    // The ordinary key schedule: the start state expanded with the key.
    void set_key(std::span<const std::uint8_t> key);

    // One step of the salted key schedule: the key xored into the P-array, then every P and S
    // word replaced by encryptions of a block that has the data (cycled) xored in before each
    // encryption. An empty data span gives the unsalted step.
    void expand(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key);

    // One 64-bit block as two big-endian halves.
    void encrypt(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt(std::uint32_t& left, std::uint32_t& right) const;

    // The next four bytes of data, big-endian, wrapping round at its end.
    static std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& pos);

  private:
    std::uint32_t f(std::uint32_t x) const;

    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};

}  // namespace tav
