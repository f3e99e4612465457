// Stereo-group pruning and collection, bond-direction clearing and writer atom lists.
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"

#include <algorithm>
#include <utility>

namespace quillmere::core {

namespace {

using model::StereoGroup;
using types::BondDirection;
using types::BondStereo;
using types::ChiralTag;

}  // namespace

// Filters a copy of the groups and hands the result back in one call at the end. A group that
// loses nothing is moved over whole, write_id included. One that loses members is rebuilt with
// write_id 0 and kept only if an atom remains: atoms {3, 7} become {3} when 7 no longer has a tag.
Result<void, errors::TopologyError> cleanup_stereo_groups(model::Topology& topology) {
  if (topology.stereo_groups().empty()) return {};
  std::vector<StereoGroup> groups(topology.stereo_groups().begin(), topology.stereo_groups().end());
  std::vector<StereoGroup> kept;
  kept.reserve(groups.size());
  for (StereoGroup& g : groups) {
    StereoGroup next{.id = g.id, .write_id = 0, .kind = g.kind, .atoms = {}, .bonds = {}};
    for (AtomId a : g.atoms) {
      // The range test must come first, because it guards the atom lookup. An id past the end is
      // dropped silently, not reported.
      if (index(a) < topology.atom_count() && topology.atom(a).properties.chiral_tag != ChiralTag::Unspecified) {
        next.atoms.push_back(a);
      }
    }
    for (BondId b : g.bonds) {
      if (index(b) < topology.bond_count() && is_atropisomer(topology.bond(b).stereo)) next.bonds.push_back(b);
    }
    // Equal sizes prove nothing was removed, since `next` only receives members of `g`.
    if (next.atoms.size() == g.atoms.size() && next.bonds.size() == g.bonds.size()) {
      kept.push_back(std::move(g));
    } else if (!next.atoms.empty()) {
      kept.push_back(std::move(next));
    }
  }
  return topology.set_stereo_groups(std::move(kept));
}

// Returns false when there was nothing to add and true when a group was extended or created.
// `keys` runs parallel to `groups`, and `group_of_key` maps a key to a position in `groups`, so
// the three must grow together.
Result<bool, StereoGroupOpError> add_cx_stereo_group_atoms(CxStereoGroups& state, const model::PropertyValue* tracker,
                                                           model::StereoGroupKind kind, std::uint32_t number,
                                                           std::span<const AtomId> atoms) {
  if (atoms.empty()) return false;
  if (tracker) return fail(StereoGroupOpError::TrackerPresent{tracker->kind()});
  if (state.keys.size() != state.groups.size())
    return fail(StereoGroupOpError::KeyCountMismatch{state.groups.size(), state.keys.size()});

  // Kind and number share one integer: kind value 2 with number 3 gives 32. Keys stay distinct
  // while kind values are below 10, and widening before the multiplication keeps large numbers
  // from wrapping.
  const std::uint64_t key = static_cast<std::uint64_t>(kind) + 10u * static_cast<std::uint64_t>(number);
  // The size passed here is the position the new group will take, so the push_back below has to
  // follow whenever `added` is true.
  const auto [hit, added] = state.group_of_key.try_emplace(key, state.groups.size());
  if (!added) {
    StereoGroup& g = state.groups[hit->second];
    // Atoms are appended without a duplicate test, so an atom given twice is listed twice.
    g.atoms.insert(g.atoms.end(), atoms.begin(), atoms.end());
    g.bonds.clear();
    g.id = number;
    g.write_id = 0;
  } else {
    state.groups.push_back(
        StereoGroup{.id = number, .write_id = 0, .kind = kind, .atoms = {atoms.begin(), atoms.end()}, .bonds = {}});
    state.keys.push_back(key);
  }
  return true;
}

Result<model::Topology, StereoGroupOpError> clear_single_bond_directions(const model::Topology& topology,
                                                                         bool only_wedge_flags) {
  return clear_single_bond_directions(topology.clone(), only_wedge_flags);
}

// Consumes its argument: after a failure the caller holds only the error, as the partly edited
// molecule goes away with `out`.
Result<model::Topology, StereoGroupOpError> clear_single_bond_directions(model::Topology&& topology,
                                                                         bool only_wedge_flags) {
  model::Topology out = std::move(topology);
  for (std::uint64_t i = 0; i < out.bond_count(); ++i) {
    const model::Bond& b = out.bond(BondId{i});
    if (b.order != types::BondOrder::Single) continue;
    const BondId id = b.id;
    const BondDirection direction = b.direction;
    // The unknown mark is saved as a bond property before the direction is reset below, otherwise
    // it would be lost.
    if (direction == BondDirection::Unknown) {
      auto put = out.edit_bond_properties(id, [](model::PropertyStore& props) {
        return props.insert(types::PropertyText(model::keys::k_unknown_stereo), model::PropertyValue::of_int(1));
      });
      if (!put) {
        return fail(StereoGroupOpError::BondProperty{std::move(put).error()});
      }
    }
    // Only the two slash directions can survive, and only under `only_wedge_flags`. An Unknown
    // direction is reset in both modes.
    const bool keep =
        only_wedge_flags && (direction == BondDirection::EndDownRight || direction == BondDirection::EndUpRight);
    if (!keep) out.mutable_bond_field(id, &model::Bond::direction) = BondDirection::None;
  }
  return out;
}

// Gives one atom list per group, in group order. A list starts with the group's own atoms, then
// gains those ends of its bonds that carry another marked bond. If bond 5 joins atoms 2 and 8 and
// only atom 2 has a further wedged bond, 2 is added and 8 is not.
Result<std::vector<std::vector<AtomId>>, StereoGroupOpError> copy_stereo_groups_for_atoms(
    const model::Topology& topology, std::span<const StereoGroup> groups,
    std::optional<std::span<const std::int32_t>> bond_marks) {
  const std::uint64_t n_atoms = topology.atom_count();
  const std::uint64_t n_bonds = topology.bond_count();
  auto atom_in_range = [&](AtomId a) -> Result<void, StereoGroupOpError> {
    if (index(a) >= n_atoms) return fail(StereoGroupOpError::AtomOutOfRange{index(a), n_atoms});
    return {};
  };
  auto bond_in_range = [&](BondId b) -> Result<void, StereoGroupOpError> {
    if (index(b) >= n_bonds) return fail(StereoGroupOpError::BondOutOfRange{index(b), n_bonds});
    return {};
  };
  // A bond beyond the end of `bond_marks` counts as unmarked, as does an entry of -1.
  auto marks_stereo = [&](BondId b) {
    const model::Bond& bond = topology.bond(b);
    if (bond.direction == BondDirection::BeginWedge || bond.direction == BondDirection::BeginDash) return true;
    return bond_marks && index(b) < bond_marks->size() && (*bond_marks)[index(b)] != -1;
  };

  std::vector<std::vector<AtomId>> out;
  out.reserve(groups.size());
  for (const StereoGroup& g : groups) {
    for (AtomId a : g.atoms) QM_TRY_VOID(atom_in_range(a));
    for (BondId b : g.bonds) QM_TRY_VOID(bond_in_range(b));
    std::vector<AtomId> list(g.atoms.begin(), g.atoms.end());
    for (BondId b : g.bonds) {
      QM_TRY_VOID(bond_in_range(b));
      const model::Bond& bond = topology.bond(b);
      QM_TRY_VOID(atom_in_range(bond.begin));
      QM_TRY_VOID(atom_in_range(bond.end));
      for (AtomId end : {bond.begin, bond.end}) {
        if (index(end) >= topology.adjacency().atom_count()) return fail(StereoGroupOpError::MissingAdjacencyRow{});
        for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
          // The group's own bond never counts as the mark, and the range test has to precede
          // `marks_stereo`, which looks the bond up.
          if (e.bond == b || index(e.bond) >= n_bonds || !marks_stereo(e.bond)) continue;
          if (std::find(list.begin(), list.end(), end) == list.end()) list.push_back(end);
          break;
        }
      }
    }
    out.push_back(std::move(list));
  }
  return out;
}

// Whatever error `atropisomer_sides` gives is replaced by BadIndex, so callers cannot tell its
// causes apart.
Result<std::optional<AtropisomerSides>, StereoGroupOpError> bond_atropisomer_atoms_and_bonds(
    const model::Topology& topology, BondId bond) {
  if (index(bond) >= topology.bond_count()) {
    return fail(StereoGroupOpError::BondOutOfRange{index(bond), topology.bond_count()});
  }
  auto sides = atropisomer_sides(topology, bond);
  if (!sides) return fail(StereoGroupOpError::BadIndex{});
  return *std::move(sides);
}

}  // namespace quillmere::core
