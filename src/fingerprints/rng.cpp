// The four-word Mersenne twister of extra bits per feature.
#include "quillmere/fingerprints/rng.hpp"

namespace quillmere::fingerprints {

void FingerprintRng::seed(std::uint32_t s) noexcept {
  x_[0] = s;
  for (std::uint32_t i = 1; i < 4; ++i) x_[i] = 1812433253u * (x_[i - 1] ^ (x_[i - 1] >> 30)) + i;
  // The state is shorter than the recurrence's reach, so its top word is rebuilt from a mix of the
  // others; an all-zero state would only ever output zeros.
  std::uint32_t y = x_[1] ^ x_[3];
  y = (y & 0x80000000u) != 0 ? (y << 1) ^ 0x321161bfu : y << 1;
  x_[0] = (x_[0] & 0x80000000u) | (y & 0x7fffffffu);
  if (x_[0] == 0 && x_[1] == 0 && x_[2] == 0 && x_[3] == 0) x_[0] = 0x80000000u;
  index_ = 4;
}

std::uint32_t FingerprintRng::next() noexcept {
  std::uint32_t z;
  if (index_ == 4) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t y = (x_[i] & 0x80000000u) | (x_[(i + 1) % 4] & 0x7fffffffu);
      x_[i] = x_[(i + 2) % 4] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
    }
    z = x_[0];
    index_ = 1;
  } else {
    z = x_[index_++];
  }
  z ^= z >> 11;
  z ^= (z << 7) & 0x9d2c5680u;
  z ^= (z << 15) & 0xefc60000u;
  z ^= z >> 18;
  return z;
}

}  // namespace quillmere::fingerprints
