// The counting step every generator-based fingerprint shares: folding raw environment ids,
// checking them against the map length, extra ids per feature and the additional output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/rng.hpp"

namespace quillmere::fingerprints::detail {

inline constexpr std::uint64_t k_unbounded_length = ~std::uint64_t{0};

/// Ids with their counts, ascending by id, no count zero.
struct CountMap {
  std::vector<std::pair<std::uint64_t, std::int32_t>> entries;
};

/// Counts the environments' ids: each raw id folded by `fold_size` (0: not folded) and checked
/// against `length`, plus `bits_per_feature - 1` extra ids drawn from the generator reseeded with
/// the raw id, so extra ids depend on the id alone; more than `k_max_bits_per_feature` is refused
/// before anything is counted. `record(environment, id)` writes one recorded id to the additional
/// output; it is called in environment order. `Env` has `raw_id()`.
template <class Env, class Record>
Result<CountMap, FingerprintError> accumulate_environment_ids(std::span<const Env> environments,
                                                              std::uint32_t bits_per_feature, std::uint64_t fold_size,
                                                              std::uint64_t length, Record&& record) {
  const auto index_error = [&](std::uint64_t id) { return fail(FingerprintError::SparseIndexOutOfRange{id, length}); };
  if (bits_per_feature > k_max_bits_per_feature)
    return fail(FingerprintError::InvalidArguments{"numBitsPerFeature must be at most 1024"});
  std::vector<std::uint64_t> ids;
  ids.reserve(environments.size() * std::max<std::uint32_t>(bits_per_feature, 1));
  FingerprintRng rng;
  for (const Env& env : environments) {
    const std::uint64_t raw = env.raw_id();
    const std::uint64_t folded = fold_size != 0 ? raw % fold_size : raw;
    if (folded >= length && length != k_unbounded_length) return index_error(folded);
    ids.push_back(folded);
    record(env, folded);
    if (bits_per_feature > 1) {
      rng.seed(static_cast<std::uint32_t>(raw));
      for (std::uint32_t i = 1; i < bits_per_feature; ++i) {
        std::uint64_t v = rng.draw();
        if (fold_size != 0) v = static_cast<std::uint32_t>(v) % static_cast<std::uint32_t>(fold_size);
        if (v >= length && length != k_unbounded_length) return index_error(v);
        ids.push_back(v);
        record(env, v);
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  CountMap counts;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i + 1;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    if (j - i > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(FingerprintError::UndefinedArithmetic{"fingerprint count increment"});
    counts.entries.emplace_back(ids[i], static_cast<std::int32_t>(j - i));
    i = j;
  }
  return counts;
}

}  // namespace quillmere::fingerprints::detail
