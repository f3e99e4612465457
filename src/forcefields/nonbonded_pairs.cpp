// Non-bonded pair table: appending one pair with its index checks.
#include "quillmere/forcefields/nonbonded_pairs.hpp"

#include <algorithm>

namespace quillmere::forcefields {

Result<void, errors::ForceFieldTermError> NonbondedPairTable::push_pair(
    std::uint64_t atom_count, std::uint32_t i, std::uint32_t j, std::optional<VdwPairValues> vdw, bool electrostatics,
    double electrostatic_value, std::uint8_t pair_flag_1, std::uint8_t pair_flag_2) {
  using errors::BondArgument;
  using errors::ForceFieldTermError;
  if (!vdw && !electrostatics) return {};
  // An index that passes the atom count but not the 16-bit storage is refused too: stored, it
  // would silently name another atom.
  const std::uint64_t bound = std::min(atom_count, k_max_points);
  if (i >= bound) return fail(ForceFieldTermError::BondIndexOutOfRange{BondArgument::First, i, bound});
  if (j >= bound) return fail(ForceFieldTermError::BondIndexOutOfRange{BondArgument::Second, j, bound});
  first_.push_back(static_cast<std::uint16_t>(i));
  second_.push_back(static_cast<std::uint16_t>(j));
  std::uint8_t flags = 0;
  if (vdw) flags |= k_has_vdw;
  if (electrostatics) flags |= k_has_electrostatics;
  flags_.push_back(flags);
  vdw_a_.push_back(vdw ? vdw->a : 0.0);
  vdw_b_.push_back(vdw ? vdw->b : 0.0);
  electrostatic_.push_back(electrostatics ? electrostatic_value : 0.0);
  pair_flag_1_.push_back(electrostatics ? pair_flag_1 : std::uint8_t{0});
  pair_flag_2_.push_back(electrostatics ? pair_flag_2 : std::uint8_t{0});
  return {};
}

}  // namespace quillmere::forcefields
