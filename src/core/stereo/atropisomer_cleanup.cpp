// Atropisomer clean-up: axes that cannot carry stereo lose it, stereo groups name axis bonds instead
// of axis atoms, and the side rows of a list of bonds.
#include <algorithm>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"

namespace quillmere::core {
namespace {

using errors::RingError;
using types::BondStereo;
using types::Hybridization;

// The test against this is a strict less-than, so a bond whose smallest ring has 6 members loses
// its axis and one with 7 keeps it.
constexpr std::uint64_t k_smallest_axis_ring = 7;

// Smallest rings or better.
bool usable_rings(const std::optional<SourceRingInfo>& rings) noexcept {
  // The optional is tested first because the two calls after it dereference it. The last test
  // compares the enumerator's numeric value, so it depends on the order in which the find types
  // are declared.
  return rings && rings->initialized() && static_cast<std::uint8_t>(rings->find_type()) > 1;
}

// Ring data may come from the caller, so it is matched against this topology before any row is
// looked up by bond id.
Result<void, AtropisomerError> check_rings_fit(const model::Topology& t, const SourceRingInfo& rings) {
  if (rings.atom_members().row_count() != t.atom_count()) {
    return fail(AtropisomerError::RingAtomRowCount{rings.atom_members().row_count(), t.atom_count()});
  }
  if (rings.bond_members().row_count() != t.bond_count()) {
    return fail(AtropisomerError::RingBondRowCount{rings.bond_members().row_count(), t.bond_count()});
  }
  // Entries are zero-based indices: with 6 atoms, 5 is the last one accepted and 6 fails.
  for (std::uint64_t a : rings.atom_rings().entries()) {
    if (a >= t.atom_count()) return fail(AtropisomerError::RingAtomOutOfRange{AtomId{a}, t.atom_count()});
  }
  for (std::uint64_t b : rings.bond_rings().entries()) {
    if (b >= t.bond_count()) return fail(AtropisomerError::RingBondOutOfRange{BondId{b}, t.bond_count()});
  }
  return {};
}

}  // namespace

Result<SourceRingInfo, RingError> find_ring_info_for_topology(const model::Topology& topology) {
  return find_ring_info(RingGraphView::of(topology));
}

// With no atropisomer bond in the input, the rings come back just as they were passed, possibly
// empty and unchecked.
Result<AtropisomerCleanup, AtropisomerCleanupError> cleanup_atropisomers(const model::Topology& topology,
                                                                         std::span<const Hybridization> hybridization,
                                                                         std::optional<SourceRingInfo> rings) {
  // The lookup by atom index below has no bounds check of its own, so the lengths must agree
  // first.
  if (hybridization.size() != topology.atom_count()) {
    return fail(
        AtropisomerError{AtropisomerError::HybridizationAssignmentLength{hybridization.size(), topology.atom_count()}});
  }
  // Edits go to the copy while the loop and the ring search read the input, so clearing one axis
  // cannot affect how the next is judged.
  model::Topology copy = copy_topology(topology);
  bool rings_checked = false;
  bool cleared = false;
  for (const model::Bond& b : topology.bonds()) {
    if (!types::is_atropisomer(b.stereo)) continue;
    // Ring work waits for the first axis and then runs once for the whole loop.
    if (!rings_checked) {
      if (!usable_rings(rings)) {
        auto found = find_ring_info_for_topology(topology);
        if (!found) return fail(std::move(found).error());
        rings = *std::move(found);
        // A search can succeed and still give a find type that is too low, so its result passes
        // the same test.
        if (!usable_rings(rings)) return fail(AtropisomerError{AtropisomerError::RingInfoNotSssr{}});
      }
      if (auto fit = check_rings_fit(topology, *rings); !fit) return fail(std::move(fit).error());
      rings_checked = true;
    }
    const auto hyb = [&](AtomId a) { return hybridization[static_cast<std::size_t>(index(a))]; };
    // A size of 0 must not count as a small ring: without the separate test for it below, 0 < 7
    // would clear the axis.
    const std::uint64_t smallest = rings->min_bond_ring_size(index(b.id));
    // A twist cannot survive inside a small ring, nor around an end that is not trigonal. A seven-ring
    // holds one: a biaryl whose rings a bridge of three atoms also joins (a dibenzoxepine, the
    // dinaphthodioxaphosphepine of a BINOL phosphate, colchicine's ring B) keeps its twist, while a
    // shorter bridge (a dihydrophenanthrene, a fluorene) flattens it.
    if (hyb(b.begin) != Hybridization::Sp2 || hyb(b.end) != Hybridization::Sp2 ||
        (smallest != 0 && smallest < k_smallest_axis_ring)) {
      if (auto set = copy.edit_bond(b.id, [](model::Bond& row) { row.stereo = BondStereo::None; }); !set)
        return fail(AtropisomerError{AtropisomerError::InvalidTopology{std::move(set).error()}});
      cleared = true;
    }
  }
  // Groups are rebuilt only after the last edit, since the rebuild reads each bond's stereo from
  // the copy and would otherwise still name axes about to be cleared.
  if (cleared) {
    auto groups = update_atropisomer_stereo_groups(copy);
    if (!groups) return fail(std::move(groups).error());
    if (auto set = copy.set_stereo_groups(*std::move(groups)); !set)
      return fail(AtropisomerError{AtropisomerError::InvalidTopology{std::move(set).error()}});
  }
  return AtropisomerCleanup{std::move(copy), std::move(rings)};
}

// A group that holds no atom on an axis, including one with no atoms at all, is copied unchanged.
Result<std::vector<model::StereoGroup>, AtropisomerError> update_atropisomer_stereo_groups(
    const model::Topology& topology) {
  std::vector<model::StereoGroup> out;
  out.reserve(topology.stereo_groups().size());
  for (const model::StereoGroup& group : topology.stereo_groups()) {
    std::vector<AtomId> kept;
    std::vector<BondId> axes;
    for (const AtomId a : group.atoms) {
      bool on_axis = false;
      for (const model::AdjacencyEntry& e : topology.neighbors(a)) {
        if (!types::is_atropisomer(topology.bond(e.bond).stereo)) continue;
        on_axis = true;
        // Both ends of an axis may be in the group: atoms 3 and 4 joined by axis bond 7 give one
        // entry, 7, and neither atom is kept.
        if (std::ranges::find(axes, e.bond) == axes.end()) axes.push_back(e.bond);
      }
      if (!on_axis) kept.push_back(a);
    }
    if (axes.empty()) {
      out.push_back(group);
    } else {
      out.push_back(model::StereoGroup{
          .id = std::nullopt, .write_id = 0, .kind = group.kind, .atoms = std::move(kept), .bonds = std::move(axes)});
    }
  }
  return out;
}

// Rows follow the order of the input, repeats included, and the first failure discards those
// already built.
Result<std::vector<AtropisomerBondRow>, AtropisomerError> collect_atropisomer_bonds(const model::Topology& topology,
                                                                                    std::span<const BondId> bonds) {
  std::vector<AtropisomerBondRow> rows;
  rows.reserve(bonds.size());
  for (const BondId b : bonds) {
    if (index(b) >= topology.bond_count()) return fail(AtropisomerError::AxialBondOutOfRange{b, topology.bond_count()});
    QM_TRY(std::optional<AtropisomerSides> sides, atropisomer_sides(topology, b));
    // The row is added even when the sides are empty, so row i always belongs to bonds[i].
    rows.push_back({b, std::move(sides)});
  }
  return rows;
}

}  // namespace quillmere::core
