// Chiral sets and double-bond records of a fragment, read from its graph after legacy
// stereochemistry was assigned.
#include "quillmere/conformer/stereo_records.hpp"

#include "quillmere/core/stereo/atropisomers.hpp"

namespace quillmere::conformer {

namespace {

using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

// The map is keyed by signed 32-bit ids, so an index above 2147483647 counts as unmapped before
// the cast could narrow it to some other key. Without a map no atom is mapped.
bool maps_atom(const std::optional<CoordMap>& coord_map, std::uint64_t atom) {
  return coord_map && atom <= 2147483647u && coord_map->contains(static_cast<std::int32_t>(atom));
}

// Counts the rings of three or four members through the atom and wants two of them: an atom shared
// by two four-membered rings gives 2 and true, one shared by a four- and a five-membered ring
// gives 1 and false. An index past the membership rows gives false.
bool in_fused_small_rings(const core::SourceRingInfo& rings, std::uint64_t atom) {
  if (atom >= rings.atom_members().row_count()) return false;
  std::uint32_t small = 0;
  for (const std::uint64_t ring : rings.atom_members()[atom])
    if (ring < rings.atom_rings().row_count() && rings.atom_rings()[ring].size() < 5) ++small;
  return small >= 2;
}

// The atom must be one end of the bond: for an atom that is neither end the result is simply the
// begin atom.
std::uint64_t across(const model::Topology& t, BondId bond, AtomId from) {
  const model::Bond& row = t.bonds()[types::index(bond)];
  return types::index(row.begin == from ? row.end : row.begin);
}

}  // namespace

// Works in two passes, atoms first and then atropisomer bonds, and appends to the three output
// vectors without clearing them. Sets whose handedness is known go to chiral_sets with signed
// volume limits; untagged ring-fusion centres go to tetrahedral_sets with the limits a ChiralSet
// starts with. After a failure the sets already appended stay in the vectors.
Result<void, EmbeddingError> find_chiral_sets(const model::Topology& topology, const core::SourceRingInfo& rings,
                                              ChiralSets& chiral_sets, ChiralSets& tetrahedral_sets,
                                              const std::optional<CoordMap>& coord_map,
                                              std::vector<PreparationWarning>& warnings) {
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint64_t a = types::index(atom.id);
    const std::uint8_t z = atom.element.atomic_number();
    if (z == 1) continue;
    const auto neighbors = topology.adjacency().neighbors(a);
    const ChiralTag tag = atom.properties.chiral_tag;
    const bool tagged = tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw;
    // A tagged atom of any element other than hydrogen needs three neighbours, and one with fewer
    // ends the whole call. An untagged atom goes on only as carbon or nitrogen with exactly four
    // neighbours.
    if (tagged) {
      if (neighbors.size() < 3) return fail(EmbeddingError::Input{"Cannot be a chiral center"});
    } else if (!((z == 6 || z == 7) && neighbors.size() == 4)) {
      continue;
    }
    ChiralSet set;
    set.center = a;
    for (std::size_t k = 0; k < 3; ++k) set.neighbors[k] = types::index(neighbors[k].neighbor);
    const bool three = neighbors.size() == 3;
    // With three neighbours the centre itself stands in as the fourth point. Neighbours past the
    // fourth take no part in the set.
    set.neighbors[3] = three ? a : types::index(neighbors[3].neighbor);
    // Holds the slot of a hydrogen, not its atom index. The last one wins: neighbours C, H, C, H
    // give 3. With no hydrogen the field keeps its initial value.
    for (std::uint8_t k = 0; k < neighbors.size() && k < 4; ++k)
      if (topology.atom(neighbors[k].neighbor).element.atomic_number() == 1) set.hydrogen = k;
    set.in_fused_small_rings = in_fused_small_rings(rings, a);
    set.in_three_ring = rings.initialized() && rings.is_atom_in_ring_of_size(a, 3);
    if (tagged) {
      // The sign of the interval carries the hand and the inner limit keeps the centre from going
      // flat. A counter-clockwise centre with three neighbours gets 2 to 100, a clockwise one with
      // four gets -100 to -5.
      const double inner = three ? 2.0 : 5.0;
      set.volume_lower = tag == ChiralTag::TetrahedralCcw ? inner : -100.0;
      set.volume_upper = tag == ChiralTag::TetrahedralCcw ? 100.0 : -inner;
      chiral_sets.push_back(std::make_shared<const ChiralSet>(set));
      continue;
    }
    // Mapped coordinates exempt an untagged centre only; a tagged one was stored above whether
    // mapped or not.
    if (maps_atom(coord_map, a)) continue;
    // With ring data, an untagged centre is kept only if it lies in two or more rings and in none
    // of size three. Without it this filter is passed over, and each untagged carbon or nitrogen
    // with four neighbours that is not mapped is kept.
    if (rings.initialized()) {
      const bool in_two = a < rings.atom_members().row_count() && rings.atom_members()[a].size() >= 2;
      if (!in_two || rings.is_atom_in_ring_of_size(a, 3)) continue;
    }
    tetrahedral_sets.push_back(std::make_shared<const ChiralSet>(set));
  }

  std::vector<BondId> axes;
  for (const model::Bond& bond : topology.bonds())
    if (bond.stereo == BondStereo::AtropCw || bond.stereo == BondStereo::AtropCcw) axes.push_back(bond.id);
  if (axes.empty()) return {};
  auto rows = core::collect_atropisomer_bonds(topology, axes);
  if (!rows) return fail(EmbeddingError::Atropisomer{errors::Box<errors::AtropisomerError>(std::move(rows).error())});
  for (const core::AtropisomerBondRow& row : *rows) {
    // An axis without sides ends the call with an error, while one with too few substituents is
    // only skipped with a warning below.
    if (!row.sides) return fail(EmbeddingError::Input{"Atropisomer bond has no exo substituents"});
    const core::AtropisomerSide& side_a = row.sides->first;
    const core::AtropisomerSide& side_b = row.sides->second;
    const bool a_two = side_a.bonds.size() == 2;
    const bool b_two = side_b.bonds.size() == 2;
    // The first three slots take atoms beyond the axis, so one end must supply two. One
    // substituent on each end gives just two.
    if (!a_two && !b_two) {
      warnings.push_back(PreparationWarning{PreparationWarning::Kind::AtropisomerBondIgnored, types::index(row.bond)});
      continue;
    }
    const std::uint64_t a = types::index(side_a.atom);
    ChiralSet set;
    set.center = a;
    // The order of the slots fixes the sign of the volume, so the atoms of side A come before
    // those of side B, and a missing fourth is filled with A's axis atom. Two substituents on A
    // and one on B give {a1, a2, b1, a}; one on A and two on B give {a1, b1, b2, a}.
    if (a_two) {
      set.neighbors = {across(topology, side_a.bonds[0], side_a.atom), across(topology, side_a.bonds[1], side_a.atom),
                       across(topology, side_b.bonds[0], side_b.atom),
                       b_two ? across(topology, side_b.bonds[1], side_b.atom) : a};
    } else {
      set.neighbors = {across(topology, side_a.bonds[0], side_a.atom), across(topology, side_b.bonds[0], side_b.atom),
                       across(topology, side_b.bonds[1], side_b.atom), a};
    }
    // Here clockwise takes the positive interval, 1 to 100, the reverse of the tetrahedral tags
    // above, where counter-clockwise is positive.
    const bool clockwise = topology.bonds()[types::index(row.bond)].stereo == BondStereo::AtropCw;
    set.volume_lower = clockwise ? 1.0 : -100.0;
    set.volume_upper = clockwise ? 100.0 : -1.0;
    chiral_sets.push_back(std::make_shared<const ChiralSet>(set));
  }
  return {};
}

// Unlike find_chiral_sets, this starts by emptying its outputs. Each double bond first adds its
// ends, with or without stereo, and then its signed stereo records. A failure on a later bond
// leaves the records of the earlier ones in place.
Result<void, EmbeddingError> find_double_bonds(const model::Topology& topology, std::vector<DoubleBondEnd>& ends,
                                               std::vector<StereoDoubleBond>& stereo_bonds,
                                               const std::optional<CoordMap>& coord_map) {
  ends.clear();
  stereo_bonds.clear();
  for (const model::Bond& bond : topology.bonds()) {
    if (bond.order != BondOrder::Double) continue;
    const std::uint64_t begin = types::index(bond.begin);
    const std::uint64_t end = types::index(bond.end);
    for (const auto& [atom, other] : {std::pair{begin, end}, std::pair{end, begin}}) {
      const auto neighbors = topology.adjacency().neighbors(atom);
      // An end bonded to nothing but its partner, such as a carbonyl oxygen, has no substituent to
      // record.
      if (neighbors.size() < 2) continue;
      for (const auto& entry : neighbors) {
        const std::uint64_t n = types::index(entry.neighbor);
        if (n == other) continue;
        // With two neighbours the other bond must be single, which leaves out the middle carbon of
        // C=C=C. An end with three or more neighbours takes its substituents whatever their bond
        // order.
        if (neighbors.size() == 2 && topology.bonds()[types::index(entry.bond)].order != BondOrder::Single) continue;
        ends.push_back(DoubleBondEnd{n, atom, other});
      }
    }
    // Compares the number of the enumerator, so reordering BondStereo would change which bonds get
    // stereo records.
    if (static_cast<std::uint8_t>(bond.stereo) < 2) continue;
    if (bond.stereo_atoms().size() != 2)
      return fail(EmbeddingError::Input{"stereo double bond requires two controlling atoms"});
    const std::uint64_t c0 = types::index(bond.stereo_atoms()[0]);
    const std::uint64_t c1 = types::index(bond.stereo_atoms()[1]);
    // If both controlling atoms are mapped the whole bond is passed over, including the pairs
    // built from its other substituents further down.
    if (coord_map && maps_atom(coord_map, c0) && maps_atom(coord_map, c1)) continue;
    const bool cis = bond.stereo == BondStereo::Z || bond.stereo == BondStereo::Cis;
    const std::int32_t sign = cis ? -1 : 1;
    stereo_bonds.push_back(StereoDoubleBond{{c0, begin, end, c1}, sign});
    // A reader of the conformer may judge the bond by any substituent of each end, so every pair
    // is held, not only the controlling one: with a twisted bond the controlling pair can be right
    // while the other substituent of an end lies on the wrong side. The other substituent of an
    // end lies opposite its controlling atom; an end with more than two is judged by its
    // controlling atom alone.
    const auto substituents = [&](std::uint64_t atom, std::uint64_t other, std::uint64_t controlling) {
      std::vector<std::uint64_t> out{controlling};
      const auto neighbors = topology.adjacency().neighbors(atom);
      if (neighbors.size() != 3) return out;
      for (const auto& entry : neighbors) {
        const std::uint64_t n = types::index(entry.neighbor);
        if (n != other && n != controlling) out.push_back(n);
      }
      return out;
    };
    // Each list starts with its controlling atom, so the loops meet the pair (c0, c1), stored
    // above, and must skip it.
    const std::vector<std::uint64_t> last = substituents(end, begin, c1);
    for (const std::uint64_t x : substituents(begin, end, c0)) {
      for (const std::uint64_t y : last) {
        if (x == c0 && y == c1) continue;
        if (coord_map && maps_atom(coord_map, x) && maps_atom(coord_map, y)) continue;
        // Swapping the substituent at one end flips the side, swapping at both restores it. For a
        // trans bond with a second substituent x0 and y1 on each end, (c0, c1) has sign 1, (x0,
        // c1) and (c0, y1) have -1, and (x0, y1) has 1 again.
        stereo_bonds.push_back(StereoDoubleBond{{x, begin, end, y}, (x == c0) == (y == c1) ? sign : -sign});
      }
    }
  }
  return {};
}

}  // namespace quillmere::conformer
