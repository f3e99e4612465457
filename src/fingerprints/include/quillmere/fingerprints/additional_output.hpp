// The optional per-atom and per-bit tables a fingerprint run fills to explain the bits it sets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::fingerprints {

/// Five independent tables, each absent until its caller allocates it; a run writes only the
/// present ones. Maps are keyed by bit id in ascending order.
struct FingerprintAdditionalOutput {
  using AtomRadius = std::pair<std::uint32_t, std::uint32_t>;
  using IndexLists = std::vector<std::vector<std::int32_t>>;

  std::optional<std::vector<std::uint32_t>> atom_counts;                // per atom
  std::optional<std::vector<std::vector<std::uint64_t>>> atom_to_bits;  // per atom, in recording order
  std::optional<std::map<std::uint64_t, std::vector<AtomRadius>>> bit_info_map;
  std::optional<std::map<std::uint64_t, IndexLists>> bit_paths;
  std::optional<std::map<std::uint64_t, IndexLists>> atoms_per_bit;

  /// Prepares the present tables for a run over `atom_count` atoms: `atom_counts` becomes that many
  /// zeros, `atom_to_bits` that many empty rows, and the three maps are emptied, so no entry of an
  /// earlier run survives into this one. Absent tables stay absent.
  void reset(std::uint64_t atom_count);

  /// A new output with the same tables present, all empty.
  [[nodiscard]] FingerprintAdditionalOutput mirror() const;

  friend bool operator==(const FingerprintAdditionalOutput&, const FingerprintAdditionalOutput&) = default;
};

/// Copies what `from` recorded under the unexpanded id `id` into `to` under the expanded bit `bit`
/// (count simulation): the rows of `atom_to_bits` that hold `id` get `bit` appended, and the map
/// entries of `bit` become copies of those of `id`. The two outputs must have the same maps and
/// atom rows allocated, else `PreconditionViolation`. `rows_with_id` lists, ascending, the atom rows
/// of `from` holding `id` (see `atom_rows_by_id`).
[[nodiscard]] Result<void, errors::FingerprintError> transfer_additional_output(
    const FingerprintAdditionalOutput& from, FingerprintAdditionalOutput& to, std::uint64_t id, std::uint64_t bit,
    std::span<const std::uint32_t> rows_with_id);

/// For each id recorded in `atom_to_bits`, the ascending list of atom rows that hold it at least once.
[[nodiscard]] std::map<std::uint64_t, std::vector<std::uint32_t>> atom_rows_by_id(
    const FingerprintAdditionalOutput& output);

}  // namespace quillmere::fingerprints
