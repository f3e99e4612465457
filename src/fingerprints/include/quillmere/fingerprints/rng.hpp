// The random source of extra bits per feature: a four-word Mersenne twister and its uniform draw.
#pragma once

#include <array>
#include <cstdint>

namespace quillmere::fingerprints {

namespace detail {

/// The state after seeding with `s`: the twister's initialisation, then its top word rebuilt from a
/// mix of the others, since the state is shorter than the recurrence's reach (an all-zero state
/// would only ever output zeros).
[[nodiscard]] constexpr std::array<std::uint32_t, 4> seeded_twister_state(std::uint32_t s) noexcept {
  std::array<std::uint32_t, 4> x{s, 0, 0, 0};
  for (std::uint32_t i = 1; i < 4; ++i) x[i] = 1812433253u * (x[i - 1] ^ (x[i - 1] >> 30)) + i;
  std::uint32_t y = x[1] ^ x[3];
  y = (y & 0x80000000u) != 0 ? (y << 1) ^ 0x321161bfu : y << 1;
  x[0] = (x[0] & 0x80000000u) | (y & 0x7fffffffu);
  if (x[0] == 0 && x[1] == 0 && x[2] == 0 && x[3] == 0) x[0] = 0x80000000u;
  return x;
}

/// Word i of the next state from words i, i + 1 and i + 2 (mod 4) of the current one.
[[nodiscard]] constexpr std::uint32_t twisted_word(std::uint32_t xi, std::uint32_t xnext, std::uint32_t xm) noexcept {
  const std::uint32_t y = (xi & 0x80000000u) | (xnext & 0x7fffffffu);
  return xm ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
}

/// The tempering of the 32-bit twister.
[[nodiscard]] constexpr std::uint32_t tempered(std::uint32_t z) noexcept {
  z ^= z >> 11;
  z ^= (z << 7) & 0x9d2c5680u;
  z ^= (z << 15) & 0xefc60000u;
  z ^= z >> 18;
  return z;
}

}  // namespace detail

/// A Mersenne twister with a state of four 32-bit words (n 4, m 2, r 31), the tempering of the
/// 32-bit twister, and one extra mixing step after seeding. Stored fingerprints depend on every
/// output, so the recurrence is written out here: the standard engine has no such seeding step and
/// its distributions reduce differently.
class FingerprintRng {
 public:
  /// Seeded with 42.
  FingerprintRng() noexcept { seed(42); }
  explicit FingerprintRng(std::uint32_t s) noexcept { seed(s); }

  void seed(std::uint32_t s) noexcept;
  /// The next tempered 32-bit output.
  [[nodiscard]] std::uint32_t next() noexcept;
  /// A uniform value in [0, 2147483647]: one output halved (the draw's bucket of two values).
  [[nodiscard]] std::uint32_t draw() noexcept { return next() / 2; }

  /// The first `draw()` after `seed(s)`, from the one state word it reads: a path fingerprint's
  /// one extra bit per path needs no more.
  [[nodiscard]] static constexpr std::uint32_t first_draw(std::uint32_t s) noexcept {
    const std::array<std::uint32_t, 4> x = detail::seeded_twister_state(s);
    return detail::tempered(detail::twisted_word(x[0], x[1], x[2])) / 2;
  }

 private:
  std::array<std::uint32_t, 4> x_{};
  std::uint32_t index_ = 4;
};

}  // namespace quillmere::fingerprints
