// Preparing the additional output for a run and moving its entries to expanded bits.
#include "quillmere/fingerprints/additional_output.hpp"

namespace quillmere::fingerprints {

// Looks after the optional tables that a fingerprint run can fill; a table that is not set is not
// collected. reset() empties the set tables for a run, and mirror() makes an empty output with the
// same tables set. After a run, atom_rows_by_id() turns the atom table round, and its rows can
// serve transfer_additional_output() when an id's entries go to their final bit.
void FingerprintAdditionalOutput::reset(std::uint64_t atom_count) {
  if (atom_counts) atom_counts->assign(atom_count, 0);
  if (atom_to_bits) {
    atom_to_bits->resize(atom_count);
    for (auto& row : *atom_to_bits) row.clear();
  }
  if (bit_info_map) bit_info_map->clear();
  if (bit_paths) bit_paths->clear();
  if (atoms_per_bit) atoms_per_bit->clear();
}

FingerprintAdditionalOutput FingerprintAdditionalOutput::mirror() const {
  FingerprintAdditionalOutput out;
  if (atom_counts) out.atom_counts.emplace();
  if (atom_to_bits) out.atom_to_bits.emplace();
  if (bit_info_map) out.bit_info_map.emplace();
  if (bit_paths) out.bit_paths.emplace();
  if (atoms_per_bit) out.atoms_per_bit.emplace();
  return out;
}

Result<void, errors::FingerprintError> transfer_additional_output(const FingerprintAdditionalOutput& from,
                                                                  FingerprintAdditionalOutput& to, std::uint64_t id,
                                                                  std::uint64_t bit,
                                                                  std::span<const std::uint32_t> rows_with_id) {
  using errors::FingerprintError;
  // All three checks come before the first write, so a mismatch leaves the target unchanged.
  if (from.bit_info_map.has_value() != to.bit_info_map.has_value())
    return fail(FingerprintError::PreconditionViolation{"bitInfoMap not allocated"});
  if (from.atom_to_bits.has_value() != to.atom_to_bits.has_value())
    return fail(FingerprintError::PreconditionViolation{"atomToBits not allocated"});
  if (from.bit_paths.has_value() != to.bit_paths.has_value())
    return fail(FingerprintError::PreconditionViolation{"bitPaths not allocated"});
  if (to.atom_to_bits) {
    // An empty target table gets its size from the source on the first transfer; later transfers
    // add to it.
    if (to.atom_to_bits->empty()) to.atom_to_bits->resize(from.atom_to_bits->size());
    for (std::uint32_t row : rows_with_id) {
      if (row < to.atom_to_bits->size()) (*to.atom_to_bits)[row].push_back(bit);
    }
  }
  const auto copy_entry = [&](const auto& source, auto& target) {
    if (!source || !target) return;
    // Assigns rather than merges: when two ids go to the same bit, the later entry replaces the
    // earlier one.
    if (const auto it = source->find(id); it != source->end()) (*target)[bit] = it->second;
  };
  copy_entry(from.bit_info_map, to.bit_info_map);
  copy_entry(from.bit_paths, to.bit_paths);
  copy_entry(from.atoms_per_bit, to.atoms_per_bit);
  return {};
}

std::map<std::uint64_t, std::vector<std::uint32_t>> atom_rows_by_id(const FingerprintAdditionalOutput& output) {
  std::map<std::uint64_t, std::vector<std::uint32_t>> rows;
  if (!output.atom_to_bits) return rows;
  for (std::size_t atom = 0; atom < output.atom_to_bits->size(); ++atom) {
    for (std::uint64_t id : (*output.atom_to_bits)[atom]) {
      auto& list = rows[id];
      // Atoms are visited in ascending order, so comparing with the last entry is enough to drop
      // repeats: atom 2 holding id 7 twice gives 7 one row, 2.
      if (list.empty() || list.back() != atom) list.push_back(static_cast<std::uint32_t>(atom));
    }
  }
  return rows;
}

}  // namespace quillmere::fingerprints
