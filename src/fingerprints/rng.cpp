// The four-word Mersenne twister of extra bits per feature.
#include "quillmere/fingerprints/rng.hpp"

namespace quillmere::fingerprints {

void FingerprintRng::seed(std::uint32_t s) noexcept {
  x_ = detail::seeded_twister_state(s);
  index_ = 4;
}

std::uint32_t FingerprintRng::next() noexcept {
  std::uint32_t z;
  if (index_ == 4) {
    for (std::uint32_t i = 0; i < 4; ++i) x_[i] = detail::twisted_word(x_[i], x_[(i + 1) % 4], x_[(i + 2) % 4]);
    z = x_[0];
    index_ = 1;
  } else {
    z = x_[index_++];
  }
  return detail::tempered(z);
}

}  // namespace quillmere::fingerprints
