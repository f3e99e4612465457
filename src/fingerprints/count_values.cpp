// Sparse count fingerprints: entry access and the guarded 32-bit arithmetic between and on them.
#include <limits>

#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints {
namespace {

using CountWide = std::int64_t;
// The 32-bit limits are held as 64-bit values, so results are computed wide and compared before
// they are narrowed.
constexpr CountWide k_count_min = std::numeric_limits<std::int32_t>::min();
constexpr CountWide k_count_max = std::numeric_limits<std::int32_t>::max();

std::unexpected<FingerprintError> undefined_at(std::string_view site) {
  return fail(FingerprintError(FingerprintError::UndefinedArithmetic{site}));
}

// The binary operations call this first, because indices of vectors with different lengths are not
// comparable.
template <class Index>
Result<void, FingerprintError> same_length(Index left, Index right) {
  if (left != right) return fail(FingerprintError::BitLengthMismatch{left, right});
  return {};
}

// Applies `op` (a wide result, or nothing when the operation is undefined for that count) to every
// stored count; a count that becomes 0 stays stored, as `nonzero_elements` then shows.
template <class Index, class Op>
Result<SparseCountVector<Index>, FingerprintError> map_counts(const SparseCountVector<Index>& self,
                                                              std::string_view site, Op op) {
  typename SparseCountVector<Index>::Map out;
  for (const auto& [index, count] : self.counts()) {
    const std::optional<CountWide> v = op(CountWide{count});
    if (!v || *v < k_count_min || *v > k_count_max) return undefined_at(site);
    // The source map is walked in ascending order, so the end is the right hint for each
    // insertion.
    out.emplace_hint(out.end(), index, static_cast<std::int32_t>(*v));
  }
  return SparseCountVector<Index>(self.length(), std::move(out));
}

}  // namespace

// An index that is valid but not stored reads as 0; one outside the length is an error.
template <class Index>
Result<std::int32_t, FingerprintError> SparseCountVector<Index>::value(Index index) const {
  if (!valid_index(index)) return fail(FingerprintError::SparseIndexOutOfRange{index, length_});
  const auto it = counts_.find(index);
  return it == counts_.end() ? 0 : it->second;
}

template <class Index>
Result<void, FingerprintError> SparseCountVector<Index>::set_value(Index index, std::int32_t value) {
  if (!valid_index(index)) return fail(FingerprintError::SparseIndexOutOfRange{index, length_});
  // Writing 0 removes the entry, so setting an index to 0 and never setting it leave the same map.
  if (value == 0) {
    counts_.erase(index);
  } else {
    counts_.insert_or_assign(index, value);
  }
  return {};
}

template <class Index>
Result<std::int32_t, FingerprintError> SparseCountVector<Index>::total_value(bool use_abs) const {
  // The running sum is checked after every entry, so a partial sum out of range fails even when
  // later entries would bring it back.
  CountWide sum = 0;
  for (const auto& [index, count] : counts_) {
    CountWide c = count;
    if (use_abs) {
      // The absolute value of -2147483648 is 2147483648, which a 32-bit result cannot hold. It is
      // refused here under its own site name, before it reaches the sum.
      if (c == k_count_min) return undefined_at("SparseIntVect::getTotalVal abs");
      c = c < 0 ? -c : c;
    }
    sum += c;
    if (sum < k_count_min || sum > k_count_max) return undefined_at("SparseIntVect::getTotalVal accumulation");
  }
  return static_cast<std::int32_t>(sum);
}

// Keeps indices stored in both vectors, with the smaller count. Both maps are ordered, so the
// cursor only moves forward: {1:3, 4:2} with {1:1, 5:7} gives {1:1}.
template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::fuzzy_and(
    const SparseCountVector& other) const {
  QM_TRY_VOID(same_length(length_, other.length_));
  Map out;
  auto cursor = other.counts_.begin();
  for (const auto& [index, count] : counts_) {
    while (cursor != other.counts_.end() && cursor->first < index) ++cursor;
    if (cursor == other.counts_.end()) break;
    if (cursor->first == index) out.emplace_hint(out.end(), index, std::min(count, cursor->second));
  }
  return SparseCountVector(length_, std::move(out));
}

// An index stored in one vector keeps its count unchanged, even a negative one; it is not compared
// with an implied 0. {1:3, 4:2} with {1:5, 6:1} gives {1:5, 4:2, 6:1}.
template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::fuzzy_or(
    const SparseCountVector& other) const {
  QM_TRY_VOID(same_length(length_, other.length_));
  // One merge of the two ordered maps: the larger count where both hold an index.
  Map out;
  auto a = counts_.begin();
  auto b = other.counts_.begin();
  while (a != counts_.end() || b != other.counts_.end()) {
    // The end checks come before the key comparison, so an exhausted iterator is not dereferenced.
    // When one map runs out, the rest of the other is copied.
    if (b == other.counts_.end() || (a != counts_.end() && a->first < b->first)) {
      out.emplace_hint(out.end(), *a++);
    } else if (a == counts_.end() || b->first < a->first) {
      out.emplace_hint(out.end(), *b++);
    } else {
      out.emplace_hint(out.end(), a->first, std::max(a->second, b->second));
      ++a;
      ++b;
    }
  }
  return SparseCountVector(length_, std::move(out));
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_added(
    const SparseCountVector& other) const {
  QM_TRY_VOID(same_length(length_, other.length_));
  // Works on a copy, so neither operand changes and an error midway leaves no half-added result
  // behind.
  Map out = counts_;
  for (const auto& [index, count] : other.counts_) {
    const auto it = out.find(index);
    if (it == out.end()) {
      out.emplace(index, count);
      continue;
    }
    // The sum of two 32-bit counts fits in 64 bits, so the range check sees the true value:
    // 2147483647 + 1 is refused instead of wrapping.
    const CountWide sum = CountWide{it->second} + count;
    if (sum < k_count_min || sum > k_count_max) return undefined_at("SparseIntVect::operator+= accumulation");
    // Counts that cancel out are removed, unlike in the scalar operations, which keep a stored 0.
    if (sum == 0) {
      out.erase(it);
    } else {
      it->second = static_cast<std::int32_t>(sum);
    }
  }
  return SparseCountVector(length_, std::move(out));
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_subtracted(
    const SparseCountVector& other) const {
  QM_TRY_VOID(same_length(length_, other.length_));
  Map out = counts_;
  for (const auto& [index, count] : other.counts_) {
    const auto it = out.find(index);
    if (it == out.end()) {
      // An index missing on the left counts as 0, so the result is the negated count: subtracting
      // {7:3} from an empty vector gives {7:-3}. The 32-bit minimum has no positive counterpart
      // and is refused before the negation.
      if (CountWide{count} == k_count_min) return undefined_at("SparseIntVect::operator-= negation");
      out.emplace(index, -count);
      continue;
    }
    const CountWide difference = CountWide{it->second} - count;
    if (difference < k_count_min || difference > k_count_max)
      return undefined_at("SparseIntVect::operator-= accumulation");
    // Equal counts cancel and the entry goes, so subtracting a vector from an equal one without
    // stored zeros leaves no entries.
    if (difference == 0) {
      out.erase(it);
    } else {
      it->second = static_cast<std::int32_t>(difference);
    }
  }
  return SparseCountVector(length_, std::move(out));
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_added_scalar(
    std::int32_t value) const {
  // Only stored counts change; an index that is absent stays absent. Adding 5 to {2:1} gives
  // {2:6}, and the other indices still read 0.
  return map_counts(*this, "SparseIntVect::operator+=(int)",
                    [value](CountWide c) -> std::optional<CountWide> { return c + value; });
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_subtracted_scalar(
    std::int32_t value) const {
  return map_counts(*this, "SparseIntVect::operator-=(int)",
                    [value](CountWide c) -> std::optional<CountWide> { return c - value; });
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_multiplied_scalar(
    std::int32_t value) const {
  // The product of two 32-bit values has a magnitude of at most 2^62, so it cannot overflow the
  // wide type before `map_counts` checks it.
  return map_counts(*this, "SparseIntVect::operator*=(int)",
                    [value](CountWide c) -> std::optional<CountWide> { return c * value; });
}

template <class Index>
Result<SparseCountVector<Index>, FingerprintError> SparseCountVector<Index>::with_divided_scalar(
    std::int32_t value) const {
  // An empty vector divides by anything, 0 included: there is no count to divide.
  return map_counts(*this, "SparseIntVect::operator/=(int)", [value](CountWide c) -> std::optional<CountWide> {
    // Returning nothing makes `map_counts` report undefined arithmetic under the division's site
    // name.
    if (value == 0) return std::nullopt;
    return c / value;  // truncates toward zero; -2147483648 / -1 leaves the range and is refused
  });
}

// The member templates are defined in this source file, so other sources can link only against the
// index types instantiated here. A new index type needs its own line.
template class SparseCountVector<std::uint32_t>;
template class SparseCountVector<std::uint64_t>;

}  // namespace quillmere::fingerprints
