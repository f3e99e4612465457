// Fingerprint values: dense bit vectors, sorted sets of bit ids, and ordered count maps with
// guarded 32-bit arithmetic.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::fingerprints {

/// The largest dense bit fingerprint any fingerprint run makes: 2^24 bits, 2 MiB. A larger size (a
/// negative number wrapped round, say) is refused before its bits are allocated, with this text.
inline constexpr std::uint32_t k_max_dense_fingerprint_bits = 1u << 24;
inline constexpr std::string_view k_dense_fingerprint_too_large =
    "fpSize of a dense fingerprint must be at most 16777216";

using errors::FingerprintError;

/// A dense bit vector of fixed length: bit i is bit (i mod 64) of word i / 64. Bits at or above
/// `n_bits` stay clear, and the count of set bits is kept so similarities never recount.
class Fingerprint {
 public:
  Fingerprint() = default;
  /// `n_bits` clear bits.
  explicit Fingerprint(std::uint32_t n_bits);

  /// Fails with `SparseIndexOutOfRange` {the first element, in list order, not below n_bits, n_bits};
  /// repeated elements count once.
  [[nodiscard]] static Result<Fingerprint, FingerprintError> from_on_bits(std::uint32_t n_bits,
                                                                          std::span<const std::uint32_t> on_bits);

  [[nodiscard]] std::uint32_t n_bits() const noexcept { return n_bits_; }
  [[nodiscard]] std::uint32_t on_bit_count() const noexcept { return on_count_; }
  [[nodiscard]] std::span<const std::uint64_t> words() const noexcept { return words_; }
  [[nodiscard]] bool test(std::uint32_t bit) const noexcept {
    return bit < n_bits_ && ((words_[bit / 64] >> (bit % 64)) & 1u) != 0;
  }
  /// Sets a bit below `n_bits` (the caller checks the range).
  void set(std::uint32_t bit) noexcept {
    std::uint64_t& w = words_[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    on_count_ += (w & mask) == 0 ? 1u : 0u;
    w |= mask;
  }

  /// The set bits in ascending order.
  [[nodiscard]] std::vector<std::uint32_t> on_bits() const;

  /// Common bits over the union; two empty vectors give 0. Different lengths fail with
  /// `BitLengthMismatch` {this length, the other's}.
  [[nodiscard]] Result<double, FingerprintError> tanimoto(const Fingerprint& other) const;

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;

 private:
  std::vector<std::uint64_t> words_;
  std::uint32_t n_bits_ = 0;
  std::uint32_t on_count_ = 0;
};

/// An unfolded bit fingerprint: the set bit ids in ascending order and a nominal length. Ids are
/// unsigned, so the largest ids keep their place at the end.
class SparseBitFingerprint {
 public:
  SparseBitFingerprint() = default;
  /// `ids` sorted ascending without repeats.
  SparseBitFingerprint(std::vector<std::uint32_t> ids, std::uint32_t n_bits) noexcept
      : ids_(std::move(ids)), n_bits_(n_bits) {}

  [[nodiscard]] std::uint32_t n_bits() const noexcept { return n_bits_; }
  [[nodiscard]] std::span<const std::uint32_t> on_bits() const noexcept { return ids_; }

  friend bool operator==(const SparseBitFingerprint&, const SparseBitFingerprint&) = default;

 private:
  std::vector<std::uint32_t> ids_;
  std::uint32_t n_bits_ = 0;
};

/// A vector of signed 32-bit counts of which only the stored entries take room. An index is valid
/// below `length`; the largest length of the index type stands for the whole range. Every
/// operation that would leave the 32-bit range fails with `UndefinedArithmetic` and changes
/// nothing. `set_value`, `with_added` and `with_subtracted` remove an entry whose count becomes 0;
/// the scalar operations keep it, so a vector may hold stored zeros, which the pairwise operations
/// treat as entries like any other.
template <class Index>
class SparseCountVector {
 public:
  using Map = std::map<Index, std::int32_t>;
  static constexpr Index k_unbounded = static_cast<Index>(~Index{0});

  SparseCountVector() = default;
  explicit SparseCountVector(Index length) noexcept : length_(length) {}
  /// Entries with every index valid for `length`.
  SparseCountVector(Index length, Map counts) noexcept : length_(length), counts_(std::move(counts)) {}

  [[nodiscard]] Index length() const noexcept { return length_; }
  [[nodiscard]] const Map& counts() const noexcept { return counts_; }
  [[nodiscard]] bool valid_index(Index index) const noexcept { return length_ == k_unbounded || index < length_; }

  [[nodiscard]] Result<std::int32_t, FingerprintError> value(Index index) const;
  /// 0 removes the entry.
  [[nodiscard]] Result<void, FingerprintError> set_value(Index index, std::int32_t value);
  [[nodiscard]] Result<std::int32_t, FingerprintError> total_value(bool use_abs) const;

  [[nodiscard]] Result<SparseCountVector, FingerprintError> fuzzy_and(const SparseCountVector& other) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> fuzzy_or(const SparseCountVector& other) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_added(const SparseCountVector& other) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_subtracted(const SparseCountVector& other) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_added_scalar(std::int32_t value) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_subtracted_scalar(std::int32_t value) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_multiplied_scalar(std::int32_t value) const;
  [[nodiscard]] Result<SparseCountVector, FingerprintError> with_divided_scalar(std::int32_t value) const;

  friend bool operator==(const SparseCountVector&, const SparseCountVector&) = default;

 private:
  Index length_ = 0;
  Map counts_;
};

extern template class SparseCountVector<std::uint32_t>;
extern template class SparseCountVector<std::uint64_t>;

/// Counts over 64-bit indices: the unfolded count fingerprints.
using SparseCountFingerprint = SparseCountVector<std::uint64_t>;
/// Counts over 32-bit indices: the folded count fingerprints.
using SparseCountFingerprint32 = SparseCountVector<std::uint32_t>;

}  // namespace quillmere::fingerprints
