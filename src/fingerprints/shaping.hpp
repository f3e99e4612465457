// The shaping of one run's counts into the four result kinds, shared by every generator-based
// fingerprint: count simulation, the index checks and the additional-output transfer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "accumulate.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints::detail {

/// `Count` is `(fold_size, length, output, reset_output) -> Result<CountMap, E>`; `Wrap` turns a
/// `FingerprintError` into an `E`.
template <class E, class Wrap>
struct Shaper {
  Wrap wrap;

  std::unexpected<E> error(FingerprintError e) const { return fail(wrap(std::move(e))); }

  // The expansion of count simulation: bit id * bounds + i for every bound the count reaches (the
  // bounds compare as signed numbers, so one of 2^31 or more is always reached). Each produced bit
  // is handed to `set` with the unexpanded id.
  template <class Set>
  Result<void, E> expand(const CountMap& counts, const FingerprintArguments& arguments, std::uint64_t limit,
                         Set&& set) const {
    const auto& bounds = arguments.count_bounds;
    for (const auto& [id, count] : counts.entries) {
      if (!arguments.count_simulation) {
        const auto bit = static_cast<std::uint32_t>(id);
        if (id >= limit) return error(FingerprintError::SparseIndexOutOfRange{id, limit});
        QM_TRY_VOID(set(id, bit));
        continue;
      }
      for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (count < static_cast<std::int32_t>(bounds[i])) continue;
        const std::uint64_t wide = id * bounds.size() + i;
        if (wide >= limit) return error(FingerprintError::SparseIndexOutOfRange{wide, limit});
        QM_TRY_VOID(set(id, static_cast<std::uint32_t>(wide)));
      }
    }
    return {};
  }

  // Counts and expands for the bit results. With count simulation and an output, the run records
  // into a mirror of the caller's output under the unexpanded ids, and every produced bit then
  // takes over the entries of its id.
  template <class Count, class SetBit>
  Result<void, E> bit_run(const FingerprintArguments& arguments, std::uint64_t atom_count, Count&& count,
                          std::uint64_t fold, std::uint64_t length, std::uint64_t limit,
                          FingerprintAdditionalOutput* output, SetBit&& set_bit) const {
    if (output == nullptr || !arguments.count_simulation) {
      QM_TRY(CountMap counts, count(fold, length, output, true));
      return expand(counts, arguments, limit, [&](std::uint64_t, std::uint32_t bit) -> Result<void, E> {
        set_bit(bit);
        return {};
      });
    }
    output->reset(atom_count);
    FingerprintAdditionalOutput unexpanded = output->mirror();
    unexpanded.reset(atom_count);
    QM_TRY(CountMap counts, count(fold, length, &unexpanded, false));
    const auto rows = atom_rows_by_id(unexpanded);
    const std::vector<std::uint32_t> no_rows;
    QM_TRY_VOID(expand(counts, arguments, limit, [&](std::uint64_t id, std::uint32_t bit) -> Result<void, E> {
      set_bit(bit);
      const auto it = rows.find(id);
      const auto& with_id = it == rows.end() ? no_rows : it->second;
      auto moved = transfer_additional_output(unexpanded, *output, id, bit, with_id);
      if (!moved) return error(std::move(moved).error());
      return {};
    }));
    output->atom_counts = std::move(unexpanded.atom_counts);
    return {};
  }

  /// Dense bits of fp_size (at most `k_max_dense_fingerprint_bits`); under count simulation the ids
  /// fold into fp_size / bounds.
  template <class Count>
  Result<Fingerprint, E> dense(const FingerprintArguments& arguments, std::uint64_t atom_count, Count&& count,
                               FingerprintAdditionalOutput* output) const {
    if (arguments.fp_size > k_max_dense_fingerprint_bits)
      return error(FingerprintError::InvalidArguments{k_dense_fingerprint_too_large});
    std::uint64_t effective = arguments.fp_size;
    if (arguments.count_simulation) {
      if (arguments.count_bounds.empty()) return error(FingerprintError::InvalidArguments{"Count bounds are empty"});
      if (arguments.count_bounds.size() >= arguments.fp_size)
        return error(FingerprintError::InvalidArguments{"Count bounds size is >= fingerprint size"});
      effective = arguments.fp_size / static_cast<std::uint32_t>(arguments.count_bounds.size());
    }
    const std::uint64_t length = effective != 0 ? effective : k_unbounded_length;
    Fingerprint fp(arguments.fp_size);
    QM_TRY_VOID(bit_run(arguments, atom_count, count, effective, length, arguments.fp_size, output,
                        [&](std::uint32_t bit) { fp.set(bit); }));
    return fp;
  }

  /// Sparse bits of nominal size `size`; the ids fold into `size`, divided by the bounds under count
  /// simulation (a quotient of 0 leaves them unfolded).
  template <class Count>
  Result<SparseBitFingerprint, E> sparse(const FingerprintArguments& arguments, std::uint64_t atom_count, Count&& count,
                                         std::uint64_t size, std::uint64_t limit,
                                         FingerprintAdditionalOutput* output) const {
    std::uint64_t effective = size;
    if (arguments.count_simulation) {
      if (arguments.count_bounds.empty())
        return error(FingerprintError::UndefinedArithmetic{"sparse fingerprint size divided by no count bounds"});
      effective = size / arguments.count_bounds.size();
    }
    const std::uint64_t length = effective != 0 ? effective : k_unbounded_length;
    // Ids come ascending and each expands into ascending bits, so the list stays sorted.
    std::vector<std::uint32_t> bits;
    QM_TRY_VOID(bit_run(arguments, atom_count, count, effective, length, limit, output, [&](std::uint32_t bit) {
      if (bits.empty() || bits.back() < bit) bits.push_back(bit);
    }));
    return SparseBitFingerprint(std::move(bits), static_cast<std::uint32_t>(size));
  }

  /// Dense counts of fp_size, folded into fp_size, never count-simulated.
  template <class Count>
  Result<SparseCountFingerprint32, E> counts32(std::uint32_t fp_size, Count&& count,
                                               FingerprintAdditionalOutput* output) const {
    const std::uint64_t length = fp_size != 0 ? fp_size : k_unbounded_length;
    QM_TRY(CountMap counts, count(fp_size, length, output, true));
    SparseCountFingerprint32 shaped(fp_size);
    SparseCountFingerprint32::Map map;
    for (const auto& [id, n] : counts.entries) {
      if (id > SparseCountFingerprint32::k_unbounded || !shaped.valid_index(static_cast<std::uint32_t>(id)))
        return error(FingerprintError::SparseIndexOutOfRange{id, fp_size});
      map.emplace_hint(map.end(), static_cast<std::uint32_t>(id), n);
    }
    return SparseCountFingerprint32(fp_size, std::move(map));
  }
};

template <class E, class Wrap>
Shaper<E, Wrap> shaper(Wrap wrap) {
  return Shaper<E, Wrap>{std::move(wrap)};
}

/// A count map as unfolded sparse counts of the given length.
inline SparseCountFingerprint sparse_counts_of(const CountMap& counts, std::uint64_t length) {
  SparseCountFingerprint::Map map;
  for (const auto& [id, count] : counts.entries) map.emplace_hint(map.end(), id, count);
  return SparseCountFingerprint(length, std::move(map));
}

}  // namespace quillmere::fingerprints::detail
