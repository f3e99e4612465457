// The random source of extra bits per feature: a four-word Mersenne twister and its uniform draw.
#pragma once

#include <array>
#include <cstdint>

namespace quillmere::fingerprints {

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

 private:
  std::array<std::uint32_t, 4> x_{};
  std::uint32_t index_ = 4;
};

}  // namespace quillmere::fingerprints
