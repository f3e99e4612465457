// Potential stereo candidates: whether an atom or bond can be a stereo element judged from its
// neighbourhood, its stereo record, and the check of the ring state those tests read.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/core/stereo/twin_ligands.hpp"

namespace quillmere::core {
namespace {

using errors::DoubleBondStereoError;
using errors::TetrahedralStereoError;
using errors::ValenceError;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using PSE = PotentialStereoError;

constexpr std::uint8_t k_hydrogen = 1;
constexpr std::uint8_t k_beryllium = 4;
constexpr std::uint8_t k_nitrogen = 7;
constexpr std::uint8_t k_phosphorus = 15;
constexpr std::uint8_t k_sulfur = 16;
constexpr std::uint8_t k_arsenic = 33;
constexpr std::uint8_t k_selenium = 34;

// Row, value and limit stay 0 for failures with no ring or count to point at, such as
// uninitialized ring information.
PSE ring_info_error(std::string_view reason, std::uint64_t row = 0, std::uint64_t value = 0, std::uint64_t limit = 0) {
  return PSE::InvalidRingInfo{reason, row, value, limit};
}

// The bond of an adjacency entry of `atom`, refused when the row names a bond that does not exist
// or does not touch the atom (a topology that was never validated).
Result<const model::Bond*, PSE> incident_bond(const model::Topology& t, const model::AdjacencyEntry& e, AtomId atom) {
  // The index is compared with the bond count before the lookup, so t.bond() is reached only with
  // an index that exists.
  if (index(e.bond) >= t.bond_count()) {
    return fail(PSE::StereoOrder{TetrahedralStereoError::BondOutOfRange{e.bond, t.bond_count()}});
  }
  const model::Bond& b = t.bond(e.bond);
  if (b.begin != atom && b.end != atom) {
    return fail(PSE::StereoOrder{TetrahedralStereoError::BondNotIncident{e.bond, atom}});
  }
  // The pointer does not own the bond; it is usable only while the topology keeps that bond in
  // place.
  return &b;
}

// Bonds from Single through Other count; Unspecified and Zero do not, and a dative bond counts for
// its acceptor (end) only.
Result<std::uint32_t, PSE> nonzero_degree(const model::Topology& t, AtomId atom) {
  std::uint32_t d = 0;
  for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
    QM_TRY(const model::Bond* b, incident_bond(t, e, atom));
    const auto code = static_cast<unsigned>(b->order);
    // This range test relies on the numeric order of BondOrder, so a value added between Single
    // and Other would count here without further change.
    if (code < static_cast<unsigned>(BondOrder::Single) || code > static_cast<unsigned>(BondOrder::Other)) continue;
    // A donor with three single bonds and one dative bond gets degree 3, while the acceptor at the
    // end of that dative bond counts it.
    if (b->order == BondOrder::Dative && b->end != atom) continue;
    ++d;
  }
  return d;
}

// Reads the cached valence instead of computing it. A row that is too short and a negative byte
// both mean that no value was stored, and both give an error rather than a number the callers
// could mistake for a valence.
Result<std::int8_t, PSE> explicit_valence_of(const ValenceRows& valence, AtomId atom) {
  const auto i = index(atom);
  if (i >= valence.explicit_valence.size() || valence_row_byte(valence.explicit_valence[i]) < 0) {
    return fail(PSE::Valence{ValenceError::ExplicitValenceCacheNotInitialized{atom}});
  }
  return valence_row_byte(valence.explicit_valence[i]);
}

// An index outside the topology answers false, so callers can pass the neighbour of an adjacency
// entry without checking it first.
bool is_element(const model::Topology& t, AtomId atom, std::uint8_t z) noexcept {
  return index(atom) < t.atom_count() && t.atom(atom).element.atomic_number() == z;
}

// Three-coordinate sp3 nitrogen inverts too fast to be stereo except when a three-membered ring or
// a bridgehead holds it; a small bicycle holds it with its lone pair conjugated too (Troger's base),
// as the legacy chirality test has it.
Result<bool, PSE> constrained_nitrogen(const model::Topology& t, const SourceRingInfo* rings, bool& validated,
                                       AtomId atom) {
  const bool plain_sp3 =
      t.atom(atom).properties.hybridization == types::Hybridization::Sp3 && !has_conjugated_bond(t, atom);
  // A nitrogen that is not plain sp3 needs three adjacency entries to go further. Leaving here,
  // before the ring checks, means such an atom is answered even when no ring information was
  // supplied.
  if (!plain_sp3 && t.neighbors(atom).size() < 3) return false;
  if (rings == nullptr)
    return fail(ring_info_error("ring information is unavailable for nitrogen potential-stereo branch"));
  if (!rings->initialized()) return fail(ring_info_error("ring information is not initialized"));
  // The full ring check walks every ring, so the caller's flag limits it to one successful run
  // over many atoms. The flag is set only after success, and it holds only for the topology and
  // ring pair it was set with.
  if (!validated) {
    QM_TRY_VOID(validate_potential_stereo_ring_info(t, *rings));
    validated = true;
  }
  if (!plain_sp3) return is_small_bicycle_bridgehead(t, atom, *rings);
  // An aziridine nitrogen passes by the three-membered ring test; the bridgehead test is evaluated
  // only when that one fails.
  return rings->is_atom_in_ring_of_size(index(atom), 3) || is_bridgehead_atom(t, atom, *rings);
}

// Builds the record for a single bond already known to carry an atropisomer value. The controlling
// atoms are the begin atom's other neighbours and then the end atom's, both in adjacency order.
Result<PotentialStereoInfo, PSE> atropisomer_info(const model::Topology& t, const model::Bond& bond) {
  PotentialStereoInfo info;
  info.centered_on = {PotentialStereoKind::Bond, index(bond.id)};
  struct End {
    AtomId atom;
    std::string_view name;
  };
  for (const End end : {End{bond.begin, "begin"}, End{bond.end, "end"}}) {
    const auto row = t.neighbors(end.atom);
    // With the bond itself in the row, two or three entries mean one or two substituents at this
    // end, which is what its two slots can hold.
    if (row.size() != 2 && row.size() != 3) return fail(PSE::InvalidBondDegree{bond.id, end.name, row.size()});
    for (const model::AdjacencyEntry& e : row) {
      if (e.bond != bond.id) info.controlling_atoms.emplace_back(e.neighbor);
    }
    // The empty entry keeps the end atom's neighbours at positions 2 and 3. With begin neighbour 5
    // and end neighbours 7 and 9 the list is 5, empty, 7, 9.
    if (row.size() == 2) info.controlling_atoms.emplace_back(std::nullopt);
  }
  info.specified = PotentialStereoSpecified::Specified;
  info.stereo_type = PotentialStereoType::BondAtropisomer;
  // The caller has tested is_atropisomer, so a value other than AtropCw is taken as the
  // counterclockwise one.
  info.descriptor = bond.stereo == BondStereo::AtropCw ? PotentialStereoDescriptor::BondAtropCw
                                                       : PotentialStereoDescriptor::BondAtropCcw;
  return info;
}

// Fills the centre and controlling atoms first, then settles how far the stereo is specified.
// Records that come back as unknown or without stereo therefore still name their controlling
// atoms.
Result<PotentialStereoInfo, DoubleBondStereoError> double_bond_info(const model::Topology& t, BondId id) {
  if (index(id) >= t.bond_count()) return fail(DoubleBondStereoError::BondOutOfRange{id, t.bond_count()});
  const model::Bond& bond = t.bond(id);
  if (bond.order != BondOrder::Double) return fail(DoubleBondStereoError::NotDoubleBond{id, bond.order});

  QM_TRY(const ControllingSlots begin_slots, double_bond_endpoint_slots(t, id, bond.begin, "begin"));
  QM_TRY(const ControllingSlots end_slots, double_bond_endpoint_slots(t, id, bond.end, "end"));
  PotentialStereoInfo info;
  info.centered_on = {PotentialStereoKind::Bond, index(id)};
  // Positions 0 and 1 belong to the begin atom, 2 and 3 to the end atom; the descriptor set below
  // refers to positions 0 and 2.
  info.controlling_atoms = {begin_slots.slots[0], begin_slots.slots[1], end_slots.slots[0], end_slots.slots[1]};
  info.stereo_type = PotentialStereoType::BondDouble;

  const auto unknown = [&] {
    info.specified = PotentialStereoSpecified::Unknown;
    return info;
  };
  // The unknown marks are tested before the stored stereo value is used, so a wavy neighbouring
  // bond or a flagged end atom overrides a stored cis or trans.
  if (has_wavy_neighbor_bond(t, id)) return unknown();
  QM_TRY(const bool begin_unknown, atom_has_unknown_stereo(t.atoms(), bond.begin));
  if (begin_unknown) return unknown();
  QM_TRY(const bool end_unknown, atom_has_unknown_stereo(t.atoms(), bond.end));
  if (end_unknown) return unknown();
  if (bond.stereo == BondStereo::Any || bond.direction == types::BondDirection::EitherDouble) return unknown();
  // No stereo value is not the same as unknown: the record goes back with its specified field and
  // descriptor as they were initialized.
  if (bond.stereo == BondStereo::None) return info;
  if (types::is_atropisomer(bond.stereo)) return fail(DoubleBondStereoError::UnsupportedStereo{id, bond.stereo});

  // Z and Cis are read alike, and the values left after the tests above count as trans. Both are
  // relative to the two stereo atoms fetched below.
  const bool cis = bond.stereo == BondStereo::Z || bond.stereo == BondStereo::Cis;
  // Without one reference atom for each end, cis or trans has nothing to relate to, so the bond is
  // refused rather than guessed. This test also comes before the two element reads that follow.
  if (bond.stereo_atoms().size() != 2) return fail(DoubleBondStereoError::StereoReferenceRequired{id, bond.stereo});
  const AtomId first = bond.stereo_atoms()[0];
  const AtomId second = bond.stereo_atoms()[1];
  QM_TRY_VOID(validate_stereo_references(t, id, first, second));
  // The begin reference is looked up among the begin slots and the second among the end slots, so
  // the order of stereo_atoms matters: begin side first.
  QM_TRY(const std::uint8_t first_slot, controlling_slot_of(begin_slots, first, id, "begin"));
  QM_TRY(const std::uint8_t second_slot, controlling_slot_of(end_slots, second, id, "end"));
  // The references name one atom per end; the record names slot 0 of each end, so a reference in
  // slot 1 on one end only turns cis into trans.
  const bool same_position = first_slot == second_slot;
  info.specified = PotentialStereoSpecified::Specified;
  // Stored cis with references in slots 0 and 1 compares true with false and gives trans. With
  // both references in slot 1 the two changes cancel and it stays cis.
  info.descriptor = (cis == same_position) ? PotentialStereoDescriptor::BondCis : PotentialStereoDescriptor::BondTrans;
  return info;
}

}  // namespace

// Checks row counts first, then that the two ring tables match, then each member index. The
// nitrogen test runs this before its ring lookups.
Result<void, PSE> validate_potential_stereo_ring_info(const model::Topology& topology, const SourceRingInfo& rings) {
  if (!rings.initialized()) return fail(ring_info_error("ring information is not initialized"));
  const std::uint64_t atom_rows = rings.atom_members().row_count();
  const std::uint64_t bond_rows = rings.bond_members().row_count();
  const bool rows_differ = atom_rows != topology.atom_count() || bond_rows != topology.bond_count();
  // The extension test is needed only when a count differs. If it accepts the pair, both count
  // errors are waived, but the ring members below must still be within the topology.
  const bool extended = rows_differ && ring_info_fits_hydrogen_extension(topology, rings);
  if (atom_rows != topology.atom_count() && !extended) {
    return fail(ring_info_error("atom membership row count mismatch", 0, atom_rows, topology.atom_count()));
  }
  if (bond_rows != topology.bond_count() && !extended) {
    return fail(ring_info_error("bond membership row count mismatch", 0, bond_rows, topology.bond_count()));
  }
  const CompactIndexRows& atom_rings = rings.atom_rings();
  const CompactIndexRows& bond_rings = rings.bond_rings();
  // Row r of both tables describes the same ring, and the loop below reads them side by side, so
  // the tables must have equal length.
  if (atom_rings.row_count() != bond_rings.row_count()) {
    return fail(
        ring_info_error("atom/bond ring table length mismatch", 0, atom_rings.row_count(), bond_rings.row_count()));
  }
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto atoms = atom_rings.row(r);
    const auto bonds = bond_rings.row(r);
    // A closed ring has as many bonds as atoms, six of each in benzene.
    if (atoms.size() != bonds.size())
      return fail(ring_info_error("ring atom/bond size mismatch", r, atoms.size(), bonds.size()));
    for (std::uint64_t a : atoms) {
      if (a >= topology.atom_count())
        return fail(ring_info_error("ring atom out of range", r, a, topology.atom_count()));
    }
    for (std::uint64_t b : bonds) {
      if (b >= topology.bond_count())
        return fail(ring_info_error("ring bond out of range", r, b, topology.bond_count()));
    }
  }
  return {};
}

// Adds the explicit hydrogen count to the cached implicit one. Hydrogens that are atoms of the
// topology are not included; total_hydrogen_count adds those.
Result<std::uint32_t, PSE> hydrogen_count(const model::Topology& topology, std::span<const std::int32_t> implicit_row,
                                          AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(PSE::Valence{ValenceError::AtomOutOfRange{atom, topology.atom_count()}});
  }
  const model::AtomProperties& p = topology.atom(atom).properties;
  std::uint32_t h = p.explicit_hydrogens;
  // An atom marked no_implicit never touches the row, so it gets an answer even where the cache
  // has no entry for it.
  if (!p.no_implicit) {
    const auto i = index(atom);
    // A missing entry is an error, not zero, because a zero would lower the connection counts that
    // the stereo tests are built on.
    if (i >= implicit_row.size() || valence_row_byte(implicit_row[i]) < 0) {
      return fail(PSE::Valence{ValenceError::ImplicitValenceCacheNotInitialized{atom}});
    }
    h += static_cast<std::uint32_t>(valence_row_byte(implicit_row[i]));
  }
  return h;
}

// A carbon with one implicit hydrogen and one hydrogen neighbour in the topology gives 2 here and
// 1 from hydrogen_count. Neighbours are matched by atomic number, so labelled hydrogens count as
// well.
Result<std::uint32_t, PSE> total_hydrogen_count(const model::Topology& topology,
                                                std::span<const std::int32_t> implicit_row, AtomId atom) {
  QM_TRY(std::uint32_t h, hydrogen_count(topology, implicit_row, atom));
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (is_element(topology, e.neighbor, k_hydrogen)) ++h;
  }
  return h;
}

// A hydrogen neighbour with an isotope set is passed over, because it differs from an ordinary
// hydrogen on the same atom.
bool has_unlabelled_hydrogen_neighbor(const model::Topology& topology, AtomId atom) noexcept {
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (is_element(topology, e.neighbor, k_hydrogen) && !topology.atom(e.neighbor).properties.isotope) return true;
  }
  return false;
}

// Judges the atom by its bonds, hydrogens, element and charge; the stored chiral tag is not read.
// The tests run from general to element-specific, and later ones rely on the counts that earlier
// ones have excluded.
Result<bool, PSE> is_potential_tetrahedral_center(const model::Topology& topology, const ValenceRows& valence,
                                                  const SourceRingInfo* rings, bool& ring_info_validated, AtomId atom) {
  QM_TRY(const std::uint32_t d, nonzero_degree(topology, atom));
  QM_TRY(const std::uint32_t h, hydrogen_count(topology, valence.implicit_hydrogens, atom));
  if (d + h >= 5) return false;
  if (d < 2) return false;
  // This comes before the acceptance of four bonds, so an atom with such twin ligands is refused
  // even at degree 4.
  if (has_charge_separated_twin_ligands(topology, valence.implicit_hydrogens, atom)) return false;
  // The sum test above leaves h at 0 here. Apart from the twin test, the neighbours are not
  // compared, so true means possible, not proven, stereo.
  if (d == 4) return true;
  const std::uint8_t z = topology.atom(atom).element.atomic_number();
  // Two hydrogens are one ligand twice, and two bonds without a hydrogen leave the atom flat (a
  // phosphaalkene's), as does a perceived hybridization other than sp3 (a phosphinoyl radical's):
  // the reading drops a tag there.
  if (z == k_phosphorus || z == k_arsenic) {
    const types::Hybridization hyb = topology.atom(atom).properties.hybridization;
    // The pairs of d and h that can pass here are 2 and 1, 3 and 0, and 3 and 1.
    return h <= 1 && d + h >= 3 && (hyb == types::Hybridization::Sp3 || hyb == types::Hybridization::Unspecified);
  }
  if (d == 2) return false;
  // Three connections from here on.
  if (h == 1) return !has_unlabelled_hydrogen_neighbor(topology, atom);
  // With d at 3 and the sum below 5, h could only be 0 or 1, and 1 was answered above. From here
  // the atom has three bonds and no counted hydrogen.
  if (z == k_nitrogen) return constrained_nitrogen(topology, rings, ring_info_validated, atom);
  if (z == k_sulfur || z == k_selenium) {
    // Three single bonds, as in a sulfonium cation, give valence 3 and need the +1 charge. A
    // sulfoxide, with one double and two single bonds, gives 4. The valence cache is read only for
    // these two elements, so other atoms do not need it filled.
    QM_TRY(const std::int8_t ev, explicit_valence_of(valence, atom));
    if (ev == 3) return topology.atom(atom).properties.formal_charge == 1;
    return ev == 4;
  }
  return false;
}

// Unlike the tetrahedral test, this one reads the chiral tag: a tag of a matching class is enough
// with two to six connections, while an untagged atom must have at least four.
Result<bool, PSE> is_potential_nontetrahedral_center(const model::Topology& topology,
                                                     std::span<const std::int32_t> implicit_row, AtomId atom) {
  QM_TRY(const std::uint32_t d, nonzero_degree(topology, atom));
  QM_TRY(const std::uint32_t h, hydrogen_count(topology, implicit_row, atom));
  const std::uint32_t total = d + h;
  if (total < 2 || total > 6) return false;
  const std::uint8_t z = topology.atom(atom).element.atomic_number();
  // Atomic numbers 0 to 11 are refused, with beryllium as the exception.
  if (z < 12 && z != k_beryllium) return false;
  switch (topology.atom(atom).properties.chiral_tag) {
    case ChiralTag::SquarePlanar:
    case ChiralTag::TrigonalBipyramidal:
    case ChiralTag::Octahedral:
      return true;
    case ChiralTag::Unspecified:
      // Two or three connections without a tag give no sign of a non-tetrahedral arrangement;
      // tetrahedral tags fall to the default case and are refused.
      return total >= 4;
    default:
      return false;
  }
}

// Builds the record from the atom's marks in a fixed order: unknown first, then a tetrahedral tag,
// then, if allowed, the non-tetrahedral classes. It does not ask is_potential_tetrahedral_center,
// so a tagged atom is reported as specified whatever that test would say.
Result<PotentialStereoInfo, PSE> atom_potential_stereo_info(const model::Topology& topology,
                                                            std::span<const std::int32_t> implicit_row, AtomId atom,
                                                            bool allow_nontetrahedral) {
  if (index(atom) >= topology.atom_count()) {
    return fail(PSE::Valence{ValenceError::AtomOutOfRange{atom, topology.atom_count()}});
  }
  const model::Atom& a = topology.atom(atom);
  const auto row = topology.neighbors(atom);
  PotentialStereoInfo info;
  info.centered_on = {PotentialStereoKind::Atom, index(atom)};

  std::vector<AtomId> adjacency_order;
  adjacency_order.reserve(row.size());
  bool unknown = a.properties.unknown_stereo;
  for (const model::AdjacencyEntry& e : row) {
    QM_TRY(const model::Bond* b, incident_bond(topology, e, atom));
    // One unknown mark on the atom or on a bond touching it is enough. The loop still runs to the
    // end, because the neighbour list has to be complete.
    unknown = unknown || b->direction == types::BondDirection::Unknown || b->unknown_stereo;
    adjacency_order.push_back(e.neighbor);
  }
  // The tag refers to the adjacency order, but the record lists neighbours by ascending atom
  // index, so both orders are kept to work out the parity between them.
  std::vector<AtomId> ascending = adjacency_order;
  std::ranges::sort(ascending, {}, [](AtomId x) { return index(x); });
  info.controlling_atoms.assign(ascending.begin(), ascending.end());

  if (unknown) {
    info.specified = PotentialStereoSpecified::Unknown;
    return info;
  }
  const ChiralTag tag = a.properties.chiral_tag;
  if (tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw) {
    QM_TRY(const std::uint32_t swaps,
           wrap_as<PSE::StereoOrder>(
               count_permutation_swaps(std::span<const AtomId>(ascending), std::span<const AtomId>(adjacency_order))));
    // Each exchange of two neighbours reverses the handedness, so only the parity matters.
    // Adjacency 2,7,5 against 2,5,7 takes one swap and turns a clockwise tag counterclockwise;
    // 7,2,5 takes two and leaves it.
    const bool clockwise = (tag == ChiralTag::TetrahedralCw) == (swaps % 2 == 0);
    info.specified = PotentialStereoSpecified::Specified;
    info.descriptor = clockwise ? PotentialStereoDescriptor::TetrahedralClockwise
                                : PotentialStereoDescriptor::TetrahedralCounterclockwise;
    return info;
  }
  if (!allow_nontetrahedral) return info;
  QM_TRY(const bool nontetrahedral, is_potential_nontetrahedral_center(topology, implicit_row, atom));
  if (!nontetrahedral) return info;

  QM_TRY(const std::uint32_t h, hydrogen_count(topology, implicit_row, atom));
  const std::uint64_t n = row.size() + h;
  switch (tag) {
    case ChiralTag::SquarePlanar:
      info.stereo_type = PotentialStereoType::AtomSquarePlanar;
      break;
    case ChiralTag::TrigonalBipyramidal:
      info.stereo_type = PotentialStereoType::AtomTrigonalBipyramidal;
      break;
    case ChiralTag::Octahedral:
      info.stereo_type = PotentialStereoType::AtomOctahedral;
      break;
    case ChiralTag::Unspecified:
      // Without a tag the class follows from the number of connections: five gives trigonal
      // bipyramidal, six octahedral, and other counts fall back to tetrahedral.
      info.stereo_type = n == 5   ? PotentialStereoType::AtomTrigonalBipyramidal
                         : n == 6 ? PotentialStereoType::AtomOctahedral
                                  : PotentialStereoType::AtomTetrahedral;
      break;
    default:
      break;
  }
  // An absent permutation leaves the specified field as initialized. A stored 0 names the class
  // without an arrangement and is reported as unknown; other numbers are specified.
  if (const auto& p = a.properties.chiral_permutation()) {
    info.permutation = *p;
    info.specified = *p != 0 ? PotentialStereoSpecified::Specified : PotentialStereoSpecified::Unknown;
  }
  return info;
}

// Tests the connections, then the hydrogens, then the ring sizes. A null fits_cache selects the
// path that does not compare ring row counts with the topology; a non-null one selects the path
// that does and can fail on them.
Result<bool, PSE> is_potential_stereo_double_bond(const model::Topology& topology,
                                                  std::span<const std::int32_t> implicit_row,
                                                  const SourceRingInfo& rings, BondId bond, RingInfoFit* fits_cache) {
  if (index(bond) >= topology.bond_count()) return false;
  const model::Bond& b = topology.bond(bond);
  if (b.order != BondOrder::Double) return false;
  // Both ends' counts are read before either is judged, so a missing entry is reported first.
  std::uint64_t connections[2] = {};
  for (std::size_t k = 0; k < 2; ++k) {
    const AtomId end = k == 0 ? b.begin : b.end;
    QM_TRY(const std::uint32_t h, hydrogen_count(topology, implicit_row, end));
    connections[k] = topology.neighbors(end).size() + h;
  }
  for (const std::uint64_t c : connections) {
    // The count includes the other end of the double bond, so 2 or 3 means one or two
    // substituents. A carbonyl oxygen has one connection and is refused.
    if (c < 2 || c > 3) return false;
  }
  for (const AtomId end : {b.begin, b.end}) {
    QM_TRY(const std::uint32_t total, total_hydrogen_count(topology, implicit_row, end));
    // Two hydrogens on one end, as in a terminal CH2 group, leave nothing to tell cis from trans.
    // Hydrogens present as atoms are counted too, so the way they are stored does not matter.
    if (total >= 2) return false;
  }
  if (fits_cache == nullptr) {
    const CompactIndexRows& bond_rings = rings.bond_rings();
    // The member rows list every ring through a bond, so a bond they cover needs no scan of every
    // ring: the writers ask this of each double bond, and a scan each made many rings quadratic.
    const MemberRows bond_members = rings.bond_members();
    if (index(bond) < bond_members.row_count()) {
      for (std::uint64_t r : bond_members.row(index(bond))) {
        // A ring of up to seven members holds its double bond cis, so there is no choice to
        // record. Cyclooctene, with eight, passes.
        if (bond_rings.row(r).size() <= 7) return false;
      }
      return true;
    }
    // Reached only when the member rows do not cover this bond; the same size limit is then
    // applied by searching the rings themselves.
    for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
      const auto members = bond_rings.row(r);
      if (members.size() >= 1 && members.size() <= 7 && std::ranges::find(members, index(bond)) != members.end()) {
        return false;
      }
    }
    return true;
  }
  if (!rings.initialized()) return fail(ring_info_error("ring information is not initialized"));
  const std::uint64_t bond_rows = rings.bond_members().row_count();
  if (bond_rows != topology.bond_count()) {
    // The first mismatch runs the fit test and stores its answer, and later calls with the same
    // cache reuse it. One cache must therefore serve a single topology and ring pair.
    if (*fits_cache == RingInfoFit::Unknown) {
      *fits_cache = ring_info_fits_hydrogen_extension(topology, rings) ? RingInfoFit::Fits : RingInfoFit::DoesNotFit;
    }
    if (*fits_cache == RingInfoFit::DoesNotFit) {
      return fail(ring_info_error("bond membership row count mismatch", 0, bond_rows, topology.bond_count()));
    }
  }
  // The same limit as on the other path: a ring below eight members rules the bond out.
  for (std::uint64_t size : rings.bond_ring_sizes(index(bond))) {
    if (size < 8) return false;
  }
  return true;
}

// Sends single bonds with an atropisomer value to their own builder and everything else to
// double_bond_info. An index out of range also goes there, so that it is reported as a bond error.
Result<PotentialStereoInfo, PSE> bond_potential_stereo_info(const model::Topology& topology, BondId bond) {
  if (index(bond) < topology.bond_count()) {
    const model::Bond& b = topology.bond(bond);
    if (b.order == BondOrder::Single && types::is_atropisomer(b.stereo)) return atropisomer_info(topology, b);
  }
  return wrap_as<PSE::DoubleStereo>(double_bond_info(topology, bond));
}

}  // namespace quillmere::core
