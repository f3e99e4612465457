// Prepared match targets: topology, valence-row and ring-table checks.
#include "quillmere/search/prepared_target.hpp"

namespace quillmere::search {

using errors::PreparedTargetError;
using errors::RingError;

namespace {

// Checks that ring tables and valence rows fit a topology before a PreparedTarget is built from
// them. prepare_match_target compares the row counts with the topology, then has
// check_ring_info_extents walk the ring and ring-family tables for indices out of range, with
// check_index_rows doing the family rows. The first mismatch ends the work with an error that says
// which table failed. Valences are assigned only when the caller passed none, and only after the
// ring tables have passed.
Result<void, PreparedTargetError> check_index_rows(const core::IndexRows& rows, std::uint64_t limit, bool atoms) {
  for (std::uint64_t r = 0; r < rows.row_count(); ++r)
    for (std::uint64_t i : rows.row(r)) {
      if (i >= limit) {
        if (atoms) return fail(PreparedTargetError::Rings{RingError::RingAtomOutOfRange{i, limit}});
        return fail(PreparedTargetError::Rings{RingError::RingBondOutOfRange{i, limit}});
      }
    }
  return {};
}

}  // namespace

Result<void, PreparedTargetError> check_ring_info_extents(std::uint64_t atom_count, std::uint64_t bond_count,
                                                          const core::SourceRingInfo& ring_info) {
  if (!ring_info.initialized()) return fail(PreparedTargetError::UninitializedRings{});
  if (ring_info.atom_members().row_count() != atom_count)
    return fail(PreparedTargetError::RingMembershipRows{"atoms", atom_count, ring_info.atom_members().row_count()});
  if (ring_info.bond_members().row_count() != bond_count)
    return fail(PreparedTargetError::RingMembershipRows{"bonds", bond_count, ring_info.bond_members().row_count()});
  const core::CompactIndexRows& atom_rings = ring_info.atom_rings();
  const core::CompactIndexRows& bond_rings = ring_info.bond_rings();
  // The loop below reads both tables with one row number, so equal row counts must be settled
  // first. Within a ring the two rows must also be equally long: a cycle of 6 atoms has 6 bonds.
  if (atom_rings.row_count() != bond_rings.row_count())
    return fail(PreparedTargetError::Rings{RingError::Value{"ring atom/bond table length mismatch"}});
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    if (atom_rings.row(r).size() != bond_rings.row(r).size())
      return fail(PreparedTargetError::Rings{RingError::Value{"length mismatch"}});
    for (std::uint64_t a : atom_rings.row(r))
      if (a >= atom_count) return fail(PreparedTargetError::Rings{RingError::RingAtomOutOfRange{a, atom_count}});
    for (std::uint64_t b : bond_rings.row(r))
      if (b >= bond_count) return fail(PreparedTargetError::Rings{RingError::RingBondOutOfRange{b, bond_count}});
  }
  // Families need only the same number of atom and bond rows. Unlike rings, their rows may differ
  // in length, and each index is checked against its own limit.
  if (ring_info.atom_ring_families().row_count() != ring_info.bond_ring_families().row_count())
    return fail(PreparedTargetError::Rings{RingError::Value{"ring-family atom/bond table length mismatch"}});
  QM_TRY_VOID(check_index_rows(ring_info.atom_ring_families(), atom_count, true));
  QM_TRY_VOID(check_index_rows(ring_info.bond_ring_families(), bond_count, false));
  return {};
}

Result<PreparedTarget, PreparedTargetError> prepare_match_target(const model::Topology& topology,
                                                                 const core::SourceRingInfo& ring_info,
                                                                 std::optional<ValenceRowsView> valence_rows) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  if (valence_rows) {
    if (valence_rows->explicit_valence.size() != n)
      return fail(PreparedTargetError::ValenceRows{"explicit_valence", n, valence_rows->explicit_valence.size()});
    if (valence_rows->implicit_hydrogens.size() != n)
      return fail(PreparedTargetError::ValenceRows{"implicit_hydrogens", n, valence_rows->implicit_hydrogens.size()});
  }
  // Membership tables may be shorter than the topology but not longer. The ring indices are then
  // held to the rows present, not to n and m: with n = 10 and 8 membership rows, a ring naming
  // atom 8 is refused.
  const std::uint64_t ra = ring_info.atom_members().row_count();
  const std::uint64_t rb = ring_info.bond_members().row_count();
  if (ra > n) return fail(PreparedTargetError::RingMembershipRows{"atoms", n, ra});
  if (rb > m) return fail(PreparedTargetError::RingMembershipRows{"bonds", m, rb});
  QM_TRY_VOID(check_ring_info_extents(ra, rb, ring_info));
  // Both ways of building the result receive the address of ring_info, not a copy made here.
  if (valence_rows) return PreparedTarget::borrowing(topology.adjacency(), &ring_info, valence_rows);
  auto rows = core::assign_valences_with_mode(topology, false);
  if (!rows) return fail(PreparedTargetError::Valence{std::move(rows).error()});
  return PreparedTarget::with_owned_valence(topology.adjacency(), &ring_info, *std::move(rows));
}

}  // namespace quillmere::search
