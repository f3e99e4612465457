// Double-bond stereo references: endpoint directions, wavy bonds, stereo-atom checks, controlling
// slots and controlling atoms.
#include "quillmere/core/stereo/double_bond_stereo.hpp"

#include <string>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "stereo/bond_directions.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

// Swaps the two slanted directions and passes every other value through, so applying it twice
// gives back the input.
BondDirection flipped_direction(BondDirection d) noexcept {
  if (d == BondDirection::EndDownRight) return BondDirection::EndUpRight;
  if (d == BondDirection::EndUpRight) return BondDirection::EndDownRight;
  return d;
}

bool is_neighbor(const model::Topology& topology, AtomId atom, AtomId candidate) noexcept {
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (e.neighbor == candidate) return true;
  }
  return false;
}

}  // namespace

// An absent property reads as false and any non-zero integer, negative ones included, as true. The
// atom and bond arguments only label the error, so callers pass the one that owns the property
// store.
Result<bool, DoubleBondStereoError> read_unknown_stereo_property(const model::PropertyStore& props,
                                                                 std::optional<AtomId> atom,
                                                                 std::optional<BondId> bond) {
  const model::PropertyValue* value = props.get(k_unknown_stereo_key);
  if (value == nullptr) return false;
  auto read = property_value_to_i32(*value);
  if (read) return *read != 0;
  using errors::SignedPropertyReadError;
  if (const auto* overflow = read.error().get_if<SignedPropertyReadError::UnsignedOverflow>()) {
    return fail(DoubleBondStereoError{
        DoubleBondStereoError::UnsignedPropertyOverflow{atom, bond, k_unknown_stereo_key, overflow->value}});
  }
  if (const auto* kind = read.error().get_if<SignedPropertyReadError::InvalidKind>()) {
    return fail(DoubleBondStereoError{
        DoubleBondStereoError::InvalidPropertyKind{atom, bond, k_unknown_stereo_key, kind->kind}});
  }
  // Read errors other than overflow and wrong kind are boxed whole, so their detail still reaches
  // the caller.
  return fail(DoubleBondStereoError{DoubleBondStereoError::NumericPropertyRead{
      atom, bond, k_unknown_stereo_key, errors::Box<errors::SignedPropertyReadError>(std::move(read).error())}});
}

// Gathers the bonds around one end of the double bond, with each direction expressed as seen from
// that atom. An empty result means that no neighbouring bond is slanted, or that two neighbours
// tie in rank and keep_tied is off. unknown_seen is only ever raised here, so one variable can be
// passed for both ends in turn.
Result<std::vector<EndpointDirection>, DoubleBondStereoError> collect_endpoint_directions(
    const model::Topology& topology, AtomId atom, BondId double_bond, std::span<const std::uint32_t> ranks,
    bool& unknown_seen, bool keep_tied) {
  std::vector<EndpointDirection> out;
  bool any_slash = false;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (index(e.bond) >= topology.bond_count()) continue;  // only an unvalidated table gets here
    const model::Bond& b = topology.bond(e.bond);
    // This runs before the double bond is skipped, so an unknown mark on the double bond itself
    // counts too. Once the flag is set, the remaining properties are not read, and a malformed one
    // among them raises no error.
    if (!unknown_seen) {
      bool unknown = b.direction == BondDirection::Unknown || b.unknown_stereo;
      if (!unknown) {
        QM_TRY(unknown, read_unknown_stereo_property(b.properties(), std::nullopt, b.id));
      }
      if (unknown) unknown_seen = true;
    }
    if (e.bond == double_bond) continue;
    // A direction is stored relative to the bond's begin atom. When this atom is the end of the
    // bond, EndUpRight therefore becomes EndDownRight, which makes the entries comparable.
    const BondDirection d = b.begin == atom ? b.direction : flipped_direction(b.direction);
    any_slash = any_slash || is_slash(d);
    out.push_back({e.neighbor, d});
  }
  if (!any_slash) return std::vector<EndpointDirection>{};
  // Ranks are consulted only when there are two neighbours to tell apart, so a single neighbour is
  // returned without needing a rank.
  if (out.size() == 2) {
    const std::uint64_t n0 = index(out[0].neighbor);
    const std::uint64_t n1 = index(out[1].neighbor);
    if (n0 >= ranks.size() || n1 >= ranks.size()) {
      return fail(DoubleBondStereoError{DoubleBondStereoError::RankCount{ranks.size(), topology.atom_count()}});
    }
    if (ranks[n0] == ranks[n1] && !keep_tied) return std::vector<EndpointDirection>{};
    // With one slanted bond the other side is implied: if the first is EndUpRight and the second
    // has no slant, the second becomes EndDownRight. When both are slanted, they are left as
    // found.
    if (is_slash(out[0].direction) != is_slash(out[1].direction)) {
      if (is_slash(out[0].direction)) {
        out[1].direction = flipped_direction(out[0].direction);
      } else {
        out[0].direction = flipped_direction(out[1].direction);
      }
    }
  }
  return out;
}

std::vector<BondId> other_bonds_of_atom(const model::Topology& topology, AtomId atom, BondId skip) {
  std::vector<BondId> out;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (e.bond != skip) out.push_back(e.bond);
  }
  return out;
}

// The typed flag is checked first, so when it is set the property is not read and cannot cause an
// error.
Result<bool, DoubleBondStereoError> atom_has_unknown_stereo(std::span<const model::Atom> atoms, AtomId atom) {
  if (index(atom) >= atoms.size()) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::AtomOutOfRange{atom, atoms.size()}});
  }
  const model::Atom& a = atoms[index(atom)];
  if (a.properties.unknown_stereo) return true;
  return read_unknown_stereo_property(a.properties.props, atom, std::nullopt);
}

// Looks only at bond directions, not at the unknown_stereo flag or property that
// collect_endpoint_directions also accepts. The double bond's own direction is ignored, and an
// out-of-range bond gives false.
bool has_wavy_neighbor_bond(const model::Topology& topology, BondId double_bond) {
  if (index(double_bond) >= topology.bond_count()) return false;
  const model::Bond& d = topology.bond(double_bond);
  for (AtomId end : {d.begin, d.end}) {
    for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
      if (e.bond == double_bond || index(e.bond) >= topology.bond_count()) continue;
      if (topology.bond(e.bond).direction == BondDirection::Unknown) return true;
    }
  }
  return false;
}

Result<void, DoubleBondStereoError> validate_stereo_references(const model::Topology& topology, BondId double_bond,
                                                               AtomId first, AtomId second) {
  if (index(double_bond) >= topology.bond_count()) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::BondOutOfRange{double_bond, topology.bond_count()}});
  }
  const model::Bond& b = topology.bond(double_bond);
  using E = DoubleBondStereoError;
  // The opposite endpoint is itself a neighbour across the double bond, so it would pass the
  // neighbour test below. Checking it first rejects it and gives the more precise error.
  if (first == b.end) return fail(E{E::StereoReferenceIsOppositeEndpoint{double_bond, k_begin_endpoint, first}});
  // The index is tested against the atom count before the neighbour scan. The first reference must
  // sit on the begin atom and the second on the end atom, so a swapped pair is normally refused.
  if (index(first) >= topology.atom_count() || !is_neighbor(topology, b.begin, first)) {
    return fail(E{E::StereoReferenceNotNeighbor{double_bond, k_begin_endpoint, first}});
  }
  if (second == b.begin) return fail(E{E::StereoReferenceIsOppositeEndpoint{double_bond, k_end_endpoint, second}});
  if (index(second) >= topology.atom_count() || !is_neighbor(topology, b.end, second)) {
    return fail(E{E::StereoReferenceNotNeighbor{double_bond, k_end_endpoint, second}});
  }
  return {};
}

// The slot number depends on the adjacency order that double_bond_endpoint_slots used to fill the
// slots. An atom in neither slot is an error, not a default.
Result<std::uint8_t, DoubleBondStereoError> controlling_slot_of(const ControllingSlots& slots, AtomId atom, BondId bond,
                                                                std::string_view endpoint) {
  if (slots.slots[0] == atom) return std::uint8_t{0};
  if (slots.slots[1] == atom) return std::uint8_t{1};
  return fail(DoubleBondStereoError{DoubleBondStereoError::ControllingAtomMismatch{bond, endpoint, atom}});
}

Result<ControllingSlots, DoubleBondStereoError> double_bond_endpoint_slots(const model::Topology& topology,
                                                                           BondId excluded_bond, AtomId end_atom,
                                                                           std::string_view endpoint) {
  const auto row = topology.neighbors(end_atom);
  // Three is the double bond plus two substituents. An atom with no bonds at all is refused as
  // well, since it cannot be an endpoint.
  if (row.empty() || row.size() > 3) {
    return fail(
        DoubleBondStereoError{DoubleBondStereoError::InvalidEndpointDegree{excluded_bond, endpoint, row.size()}});
  }
  ControllingSlots out;
  std::uint64_t count = 0;
  for (const model::AdjacencyEntry& e : row) {
    if (e.bond == excluded_bond) continue;
    // Counting continues past two while writing stops, so the array is never overrun and the error
    // can report the real count.
    if (count < 2) out.slots[count] = e.neighbor;
    ++count;
  }
  // The degree check does not rule this out: a row of three that lacks the excluded bond gives a
  // count of 3.
  if (count > 2) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::ControllingSlotOverflow{excluded_bond, endpoint, count}});
  }
  return out;
}

// Scans the neighbours of one endpoint for the greatest rank, leaving out skip, the atom at the
// other end. If there is no other neighbour, the default result is returned.
HighestCipNeighbor highest_cip_neighbor(const model::Topology& topology, AtomId atom, AtomId skip,
                                        std::span<const std::uint32_t> ranks,
                                        std::vector<ControllingAtomWarning>& warnings) {
  HighestCipNeighbor best;
  std::uint32_t best_rank = 0;
  bool fresh = true;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (e.neighbor == skip) continue;
    // A neighbour without an entry in ranks is treated as rank 0 instead of being read past the
    // end.
    const std::uint32_t rank = index(e.neighbor) < ranks.size() ? ranks[index(e.neighbor)] : 0;
    // fresh lets a neighbour be taken whatever its rank, so a lone neighbour of rank 0 is still
    // chosen even though best_rank starts at 0. With ranks 1 then 3, the second replaces the
    // first.
    if (fresh || rank > best_rank) {
      best = {true, e.neighbor};
      best_rank = rank;
      fresh = false;
    } else if (rank == best_rank) {
      platform::warn("Warning: duplicate CIP ranks found in findHighestCIPNeighbor()");
      warnings.push_back({ControllingAtomWarning::Kind::DuplicateRank, index(atom)});
      best.found = false;
      fresh = true;
    }
  }
  return best;
}

Result<ControllingAtoms, DoubleBondStereoError> double_bond_controlling_atoms(const model::Topology& topology,
                                                                              BondId bond,
                                                                              std::span<const std::uint32_t> ranks) {
  using E = DoubleBondStereoError;
  // A rank list of any other length is refused up front, even on the path that returns stored
  // atoms and never looks at ranks.
  if (ranks.size() != topology.atom_count()) return fail(E{E::RankCount{ranks.size(), topology.atom_count()}});
  if (index(bond) >= topology.bond_count()) return fail(E{E::BondOutOfRange{bond, topology.bond_count()}});
  const model::Bond& b = topology.bond(bond);
  if (b.order != BondOrder::Double) return fail(E{E::NotDoubleBond{bond, b.order}});
  // Any count other than two is treated as no stored pair, and the atoms are then derived from
  // ranks where the label allows it.
  const bool has_pair = b.stereo_atoms().size() == 2;
  if (has_pair) {
    // Stored references are checked before the stereo label, so a bad pair on an unlabelled bond
    // is reported as a reference error, not as undefined stereo.
    QM_TRY_VOID(validate_stereo_references(topology, bond, b.stereo_atoms()[0], b.stereo_atoms()[1]));
  }
  if (b.stereo == BondStereo::None || b.stereo == BondStereo::Any) return fail(E{E::UndefinedStereo{bond, b.stereo}});
  // A valid stored pair takes precedence over the ranks and is returned in begin, end order.
  if (has_pair) return ControllingAtoms{true, b.stereo_atoms()[0], b.stereo_atoms()[1]};

  std::vector<ControllingAtomWarning> warnings;
  // Only Z and E are defined by the highest-ranked neighbours. Other labels depend on stored
  // atoms, so without a pair the call succeeds with an empty result.
  if (b.stereo != BondStereo::Z && b.stereo != BondStereo::E) {
    platform::warn("Unable to assign stereo atoms for bond " + std::to_string(index(bond)));
    warnings.push_back({ControllingAtomWarning::Kind::NoStereoAtoms, index(bond)});
    return ControllingAtoms{};
  }
  const HighestCipNeighbor first = highest_cip_neighbor(topology, b.begin, b.end, ranks, warnings);
  const HighestCipNeighbor second = highest_cip_neighbor(topology, b.end, b.begin, ranks, warnings);
  // Both ends must yield a neighbour for the flag to be true. The atom ids are copied either way,
  // so callers must test the flag before using them.
  return ControllingAtoms{first.found && second.found, first.atom, second.atom};
}

}  // namespace quillmere::core
