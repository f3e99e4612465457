// Dense bit fingerprints: building from set bits, listing them, Tanimoto similarity.
#include <bit>

#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints {

// Rounds up to whole 64-bit words: 65 bits take (65 + 63) / 64 = 2 words and 0 bits take none.
// Widening first keeps the addition from wrapping near 2^32.
Fingerprint::Fingerprint(std::uint32_t n_bits) : words_((std::uint64_t{n_bits} + 63) / 64, 0), n_bits_(n_bits) {}

Result<Fingerprint, FingerprintError> Fingerprint::from_on_bits(std::uint32_t n_bits,
                                                                std::span<const std::uint32_t> on_bits) {
  // All indices are checked before any bit is set, so a bad one yields an error and no
  // fingerprint.
  for (std::uint32_t bit : on_bits) {
    if (bit >= n_bits) return fail(FingerprintError::SparseIndexOutOfRange{bit, n_bits});
  }
  Fingerprint fp(n_bits);
  for (std::uint32_t bit : on_bits) fp.set(bit);
  return fp;
}

std::vector<std::uint32_t> Fingerprint::on_bits() const {
  std::vector<std::uint32_t> out;
  out.reserve(on_count_);
  for (std::size_t w = 0; w < words_.size(); ++w) {
    // `word & (word - 1)` clears the lowest set bit, so bits come out in ascending order. With
    // bits 2 and 4 set in word 1, the output is 66, then 68.
    for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
      out.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    }
  }
  return out;
}

Result<double, FingerprintError> Fingerprint::tanimoto(const Fingerprint& other) const {
  if (n_bits_ != other.n_bits_) return fail(FingerprintError::BitLengthMismatch{n_bits_, other.n_bits_});
  const std::uint64_t total = std::uint64_t{on_count_} + other.on_count_;
  // Two fingerprints without set bits count as similarity 0, which also avoids dividing 0 by 0.
  if (total == 0) return 0.0;
  std::uint64_t common = 0;
  const std::size_t n = std::min(words_.size(), other.words_.size());
  for (std::size_t i = 0; i < n; ++i) common += static_cast<std::uint64_t>(std::popcount(words_[i] & other.words_[i]));
  // The union is the sum of both counts less the shared bits: 3 and 5 bits with 2 in common give 2
  // / (8 - 2) = 0.333.
  return static_cast<double>(common) / static_cast<double>(total - common);
}

}  // namespace quillmere::fingerprints
