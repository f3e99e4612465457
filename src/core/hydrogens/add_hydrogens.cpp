/*
 * Turns hydrogens held as counts on the selected atoms into real atom and bond rows, appended
 * after the existing ones. The main path sets tracked isotopes aside, builds the larger topology
 * with a list of additions, checks that list, then grows the coordinates, labels residues and
 * hands the isotopes back. The list ties the steps together: it runs by ascending parent, and
 * entry k owns atom row old count + k, so later steps index by it instead of searching. The
 * topology moves from step to step, so row counts are taken before it is handed on. A second entry
 * point computes the valence rows first.
 */
#include "quillmere/core/hydrogens/add_hydrogens.hpp"

#include <limits>
#include <string>
#include <utility>

namespace quillmere::core {
namespace {

using errors::BondPropertyError;
using errors::MoleculePropertyError;
using errors::ValenceError;
using model::Atom;
using model::Bond;
using model::Point3D;
using model::Topology;

// `row` is the position in the additions list, or empty when the failure concerns the whole plan
// and not one addition.
HydrogenError plan_error(std::optional<std::uint64_t> row, std::string_view reason) {
  return HydrogenError::InvalidAdditionPlan{.addition = row, .reason = reason};
}

// Coordinates are checked against the current atom count, so this must run before hydrogens are
// appended. An absent query passes.
Result<void, HydrogenError> check_inputs(const Topology& topology, const model::CoordinateBlock& coordinates,
                                         const std::optional<HydrogenQueryState>& query) {
  if (auto c = coordinates.validate(topology.atom_count()); !c)
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  if (query) {
    if (auto q = model::check_query_state(query->atoms, query->bonds, topology); !q) {
      return fail(HydrogenError{HydrogenError::InvalidQueryState{q.error()}});
    }
  }
  return {};
}

// One flag per atom: selected by `only_on_atoms` and not skipped for an explicit query.
Result<std::vector<std::uint8_t>, HydrogenError> select_atoms(const Topology& topology, const AddHsParams& params,
                                                              const std::optional<HydrogenQueryState>& query) {
  const std::uint64_t n = topology.atom_count();
  // Without a list every flag starts at 1. With one they start at 0, so an empty list selects
  // nothing, and an atom listed twice just has its flag set twice.
  std::vector<std::uint8_t> selected(n, params.only_on_atoms ? 0 : 1);
  if (params.only_on_atoms) {
    for (const AtomId a : *params.only_on_atoms) {
      if (index(a) >= n) return fail(HydrogenError{HydrogenError::OnlyOnAtomOutOfRange{.atom = a, .atom_count = n}});
      selected[index(a)] = 1;
    }
  }
  // An explicit query on the atom itself or on one of its bonds is enough to drop it, even if
  // `only_on_atoms` named it. Without query state `skip_queries` has no effect.
  if (params.skip_queries && n != 0 && query) {
    for (std::uint64_t a = 0; a < n; ++a) {
      if (!selected[a]) continue;
      bool skip = query->atoms[a].predicate_origin == model::PredicateOrigin::Explicit;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
        skip = skip || query->bonds[index(e.bond)].predicate_origin == model::PredicateOrigin::Explicit;
      }
      if (skip) selected[a] = 0;
    }
  }
  return selected;
}

// The implicit marker records which count the hydrogen came from; `check_plan` compares it with
// the kind of the addition.
Atom new_hydrogen(std::uint64_t row, HydrogenAdditionKind kind) {
  Atom h{AtomId{row}, *types::Element::from_atomic_number(1), {}};
  h.properties.implicit_hydrogen = kind == HydrogenAdditionKind::Implicit;
  return h;
}

// The parent is the begin atom and the hydrogen the end atom; `check_plan` refuses the reverse
// order.
Bond new_bond(std::uint64_t row, AtomId parent, AtomId hydrogen) {
  Bond b;
  b.id = BondId{row};
  b.begin = parent;
  b.end = hydrogen;
  b.order = model::BondOrder::Single;
  return b;
}

// `additions` is grouped by parent in ascending order, and `valence` has one entry per atom of the
// enlarged topology, new hydrogens included.
struct BuiltAdditions {
  Topology topology;
  std::vector<HydrogenAddition> additions;
  ValenceRows valence;
  model::IndexRemap mapping;
};

// Counts are settled and checked for the whole molecule before the topology is taken apart; then
// rows are appended, the topology is rebuilt, and valences are recomputed for the selected atoms
// and their new hydrogens only.
Result<BuiltAdditions, HydrogenError> build_hydrogen_additions(Topology topology, const AddHsParams& params,
                                                               const std::optional<HydrogenQueryState>& query,
                                                               std::optional<ValenceRows> given) {
  // No coordinates are at hand here, so an empty block stands in and the call serves to check the
  // query state.
  QM_TRY_VOID(check_inputs(topology, model::CoordinateBlock{}, query));
  QM_TRY(const std::vector<std::uint8_t> selected, select_atoms(topology, params, query));
  // Computed properties are dropped on every atom, selected or not, since they were derived from
  // the molecule before the additions.
  for (std::uint64_t a = 0; a < topology.atom_count(); ++a) {
    if (auto r = topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(HydrogenError{HydrogenError::AtomProperty{model::to_atom_property_error(r.error())}});
    }
  }
  for (const Bond& b : topology.bonds()) {
    if (b.rare_fields.empty()) continue;  // no block, no properties to clear
    auto r = topology.edit_bond_properties(b.id, [](model::PropertyStore& p) { return p.clear_computed(); });
    if (!r) return fail(HydrogenError{HydrogenError::BondProperty{model::to_bond_property_error(r.error())}});
  }
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t n_bonds = topology.bond_count();
  // Rows that were not given start at -1, which the loop below refuses for an atom without
  // `no_implicit`. Calling without rows therefore succeeds only if every atom has `no_implicit`
  // set, even under `explicit_only`.
  ValenceRows valence =
      given ? std::move(*given) : ValenceRows{std::vector<std::int32_t>(n, -1), std::vector<std::int32_t>(n, -1)};
  if (valence.explicit_valence.size() != n) {
    return fail(HydrogenError{HydrogenError::ValenceAssignmentLength{
        .field = "explicit_valence", .expected = n, .actual = valence.explicit_valence.size()}});
  }
  if (valence.implicit_hydrogens.size() != n) {
    return fail(HydrogenError{HydrogenError::ValenceAssignmentLength{
        .field = "implicit_hydrogens", .expected = n, .actual = valence.implicit_hydrogens.size()}});
  }
  // Counts of every atom first: an implicit count that is not known fails whatever the selection.
  std::vector<std::uint32_t> implicit_counts(n, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    // Such an atom keeps an implicit count of 0 and its valence entry is not read, so a -1 there
    // is accepted.
    if (topology.atoms()[a].properties.no_implicit) continue;
    const std::int32_t h = valence.implicit_hydrogens[a];
    if (h < 0)
      return fail(HydrogenError{HydrogenError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{AtomId{a}}}});
    // A held count can be any 32-bit value; one atom per hydrogen of it must not be built for
    // a count no valence computation gives.
    if (auto fits = check_held_implicit_hydrogens(topology.atoms()[a], h); !fits)
      return fail(HydrogenError{HydrogenError::Valence{fits.error()}});
    implicit_counts[a] = static_cast<std::uint32_t>(h);
  }
  // The sum must follow the same selection and `explicit_only` rules as the append loop, because
  // it sizes the reservations. It is 64-bit, so adding up many 8-bit and 32-bit counts does not
  // wrap.
  std::uint64_t total = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (!selected[a]) continue;
    total += topology.atoms()[a].properties.explicit_hydrogens;
    if (!params.explicit_only) total += implicit_counts[a];
  }

  // From here until the rebuild the molecule lives in `parts`; `topology` has been moved from and
  // must not be read again.
  Topology::Parts parts = std::move(topology).into_parts();
  parts.atoms.reserve(n + total);
  parts.bonds.reserve(n_bonds + total);
  std::vector<HydrogenAddition> additions;
  additions.reserve(total);
  // Both ids are read from the sizes before the rows are pushed, and one atom and one bond are
  // added per call, so the two sequences advance together. With 3 atoms and 2 bonds, the first
  // call makes atom 3 and bond 2, the second atom 4 and bond 3.
  const auto append = [&](std::uint64_t parent, HydrogenAdditionKind kind) {
    const AtomId h{parts.atoms.size()};
    const BondId b{parts.bonds.size()};
    parts.atoms.push_back(new_hydrogen(index(h), kind));
    parts.bonds.push_back(new_bond(index(b), AtomId{parent}, h));
    additions.push_back({.atom = h, .bond = b, .parent = AtomId{parent}, .kind = kind});
  };
  // For each parent the explicit hydrogens come first, then the implicit ones: counts of 1 and 2
  // give Explicit, Implicit, Implicit. Keeping a parent's hydrogens in one run, with parents
  // ascending, is what lets the valence loop below and `restore_tracked_isotopes` walk the list
  // once.
  for (std::uint64_t a = 0; a < n; ++a) {
    if (!selected[a]) continue;
    const std::uint8_t explicit_count = parts.atoms[a].properties.explicit_hydrogens;
    for (std::uint8_t i = 0; i < explicit_count; ++i) append(a, HydrogenAdditionKind::Explicit);
    // These hydrogens are now atoms with bonds of their own; leaving the count would make them
    // count twice when the parent's valence is computed.
    parts.atoms[a].properties.explicit_hydrogens = 0;
    if (!params.explicit_only) {
      for (std::uint32_t i = 0; i < implicit_counts[a]; ++i) append(a, HydrogenAdditionKind::Implicit);
    }
  }
  auto built = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), std::move(parts.substance_groups),
                                    std::move(parts.stereo_groups));
  if (!built) return fail(HydrogenError{HydrogenError::InvalidTopology{built.error()}});
  Topology out = *std::move(built);

  const std::uint64_t new_n = out.atom_count();
  // Existing entries keep their values and new hydrogens start at -1. Atoms that were not selected
  // are not recomputed, so their given entries go out unchanged.
  valence.explicit_valence.resize(new_n, -1);
  valence.implicit_hydrogens.resize(new_n, -1);
  const ValenceGraph graph(out);
  // Writes both values of one atom, computed on the rebuilt graph, and stops the build on the
  // first failure.
  const auto store = [&](AtomId atom, bool strict) -> Result<void, HydrogenError> {
    AtomValence slot;
    auto v = compute_atom_valence(graph, atom, slot, strict);
    if (!v) return fail(HydrogenError{HydrogenError::Valence{v.error()}});
    valence.explicit_valence[index(atom)] = v->explicit_valence;
    valence.implicit_hydrogens[index(atom)] = v->implicit_hydrogens;
    return {};
  };
  // `k` is never reset: each parent consumes its own run of additions, then is stored itself. An
  // addition out of parent order would stall `k` and leave later hydrogens at -1. Hydrogens are
  // computed strictly, parents leniently.
  std::size_t k = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (!selected[a]) continue;
    for (; k < additions.size() && index(additions[k].parent) == a; ++k) QM_TRY_VOID(store(additions[k].atom, true));
    QM_TRY_VOID(store(AtomId{a}, false));
  }
  model::IndexRemap mapping = model::IndexRemap::for_appended_rows(n, n_bonds, additions.size(), additions.size());
  if (auto m = model::validate_index_remap(mapping, n, new_n, n_bonds, out.bond_count()); !m) {
    return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
  }
  return BuiltAdditions{std::move(out), std::move(additions), std::move(valence), std::move(mapping)};
}

// The plan must be exactly what `build_hydrogen_additions` promises; these checks guard the
// coordinate and residue steps, which index by it.
Result<void, HydrogenError> check_plan(const Topology& topology, std::uint64_t old_atoms, std::uint64_t old_bonds,
                                       std::span<const HydrogenAddition> additions, const model::IndexRemap& mapping) {
  if (topology.atom_count() != old_atoms + additions.size()) {
    return fail(plan_error(std::nullopt, "new atom count does not equal old atoms plus additions"));
  }
  if (topology.bond_count() != old_bonds + additions.size()) {
    return fail(plan_error(std::nullopt, "new bond count does not equal old bonds plus additions"));
  }
  if (auto m = model::validate_index_remap(mapping, old_atoms, topology.atom_count(), old_bonds, topology.bond_count());
      !m) {
    return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
  }
  // A mapping can be valid and still move rows, so it is also compared with the one that keeps old
  // rows in place and appends the rest.
  if (mapping != model::IndexRemap::for_appended_rows(old_atoms, old_bonds, additions.size(), additions.size())) {
    return fail(plan_error(std::nullopt, "mapping is not the canonical append-only mapping"));
  }
  // Entry k must own atom `old_atoms + k` and bond `old_bonds + k`. The row checks come before the
  // lookups, so with the counts verified above `atom` and `bond` are asked only for rows that
  // exist.
  for (std::uint64_t k = 0; k < additions.size(); ++k) {
    const HydrogenAddition& add = additions[k];
    if (index(add.atom) != old_atoms + k) return fail(plan_error(k, "atom id is not the next appended row"));
    if (index(add.bond) != old_bonds + k) return fail(plan_error(k, "bond id is not the next appended row"));
    if (index(add.parent) >= old_atoms) return fail(plan_error(k, "parent is not an original atom"));
    const Atom& h = topology.atom(add.atom);
    if (h.element.atomic_number() != 1) return fail(plan_error(k, "appended atom is not hydrogen"));
    if (h.properties.implicit_hydrogen != (add.kind == HydrogenAdditionKind::Implicit)) {
      return fail(plan_error(k, "hydrogen implicit marker disagrees with addition kind"));
    }
    const Bond& b = topology.bond(add.bond);
    if (b.begin != add.parent || b.end != add.atom || b.order != model::BondOrder::Single) {
      return fail(plan_error(k, "appended bond is not the ordered parent-hydrogen single bond"));
    }
  }
  return {};
}

// Placement in one conformer at a time gives the same points as addition by addition across all
// conformers (a placement reads only its own conformer), and converts each 2D conformer once. The
// failure reported is the one the addition-major order meets first: lowest addition, then conformer.
struct PlacementFailure {
  // Position in the additions list; `keep_first` compares failures by it.
  std::uint64_t addition;
  std::uint64_t conformer_position;
  HydrogenError error;
};

// `rows` must already have room for the appended atoms, since each point is written at its
// hydrogen's own row. Writing it at once lets the next placement see the hydrogens placed so far.
// The first failure ends the conformer, so it is the lowest addition that fails there.
std::optional<PlacementFailure> place_in_conformer(const Topology& topology,
                                                   std::span<const HydrogenAddition> additions, std::uint64_t position,
                                                   std::uint64_t conformer_id, bool two_d, bool is_3d,
                                                   std::span<Point3D> rows) {
  for (std::uint64_t k = 0; k < additions.size(); ++k) {
    const PlacementContext ctx{
        .addition_index = k, .conformer_id = conformer_id, .dimension = two_d ? "2D" : "3D", .is_3d = is_3d};
    auto p = place_hydrogen(topology, additions[k], ctx, rows);
    if (!p) return PlacementFailure{k, position, std::move(p).error()};
    rows[index(additions[k].atom)] = two_d ? Point3D{p->x, p->y, 0.0} : *p;
  }
  return std::nullopt;
}

Result<void, HydrogenError> place_coordinates(const Topology& topology, std::span<const HydrogenAddition> additions,
                                              model::CoordinateBlock& coordinates) {
  std::optional<PlacementFailure> first;
  // The strict comparison keeps the earlier conformer on a tie. If conformer 0 fails at addition 4
  // and conformers 1 and 2 both at addition 2, the error of conformer 1 is returned.
  const auto keep_first = [&](std::optional<PlacementFailure> f) {
    if (f && (!first || f->addition < first->addition)) first = std::move(f);
  };
  std::uint64_t position = 0;
  std::vector<Point3D> rows;
  for (model::Conformer2D& c : coordinates.conformers_2d) {
    // 2D points are lifted to z = 0 in a buffer reused between conformers, placed there, and
    // copied back without z. 3D conformers are filled in place.
    rows.clear();
    for (const model::Point2D& p : c.coords) rows.push_back({p.x, p.y, 0.0});
    keep_first(place_in_conformer(topology, additions, position++, c.id, true, false, rows));
    for (std::size_t i = 0; i < rows.size(); ++i) c.coords[i] = {rows[i].x, rows[i].y};
  }
  for (model::Conformer3D& c : coordinates.conformers_3d) {
    keep_first(place_in_conformer(topology, additions, position++, c.id, false, c.is_3d, c.coords));
  }
  if (first) return fail(std::move(first->error));
  return {};
}

// Labels hydrogens bonded to an atom with residue info, taking residue name, number, chain and
// hetero flag from that atom. Any neighboring hydrogen without info is labelled, including one
// that was in the molecule before.
Result<void, HydrogenError> add_residue_info(Topology& topology) {
  std::int32_t serial = 0;
  for (const Atom& a : topology.atoms()) {
    const model::AtomPdbResidueInfo* info = a.properties.pdb_residue_info();
    if (info && info->serial_number >= 1) {
      serial = std::max(serial, info->serial_number);
    }
  }
  std::optional<model::AtomPdbResidueInfo> current;
  std::int32_t counter = 0;
  for (std::uint64_t x = 0; x < topology.atom_count(); ++x) {
    if (!topology.atoms()[x].properties.pdb_residue_info()) continue;
    // A copy, because the loop below edits rows of the same topology while it still needs the
    // parent's values.
    const model::AtomPdbResidueInfo parent = *topology.atoms()[x].properties.pdb_residue_info();
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{x})) {
      const Atom& h = topology.atom(e.neighbor);
      if (h.element.atomic_number() != 1) continue;
      if (counter == std::numeric_limits<std::int32_t>::max()) {
        return fail(plan_error(std::nullopt, "PDB hydrogen residue id exceeds the typed integer range"));
      }
      // A hydrogen that already has residue info still uses up a number, though its info is left
      // alone. If the second of three hydrogens in a residue has info, the other two are numbered
      // 1 and 3.
      ++counter;
      if (h.properties.pdb_residue_info()) continue;
      // A residue is told apart by its number and chain, not its name. On a change the count just
      // made is replaced by 1, so numbering restarts with the first hydrogen labelled there.
      if (!current || current->residue_number != parent.residue_number || current->chain_id != parent.chain_id) {
        current = parent;
        counter = 1;
      }
      model::AtomPdbResidueInfo info;
      info.atom_name = hydrogen_residue_label(counter);
      info.serial_number = serial;
      info.residue_name = parent.residue_name;
      info.residue_number = parent.residue_number;
      info.chain_id = parent.chain_id;
      info.is_hetero_atom = parent.is_hetero_atom;
      info.occupancy = 1.0;
      info.temp_factor = 0.0;
      auto labelled =
          topology.edit_atom(e.neighbor, [&](Atom& row) { row.properties.set_pdb_residue_info(std::move(info)); });
      if (!labelled) return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(labelled).error()}});
      if (serial == std::numeric_limits<std::int32_t>::max()) {
        return fail(plan_error(std::nullopt, "PDB hydrogen serial exceeds the typed integer range"));
      }
      ++serial;
    }
  }
  return {};
}

// The tracked isotopes of one selected atom, read before the build so they can be given to its new
// hydrogens afterwards.
struct SetAside {
  AtomId atom;
  std::vector<std::uint16_t> isotopes;
};

// Walks the selected atoms and the additions side by side, both in ascending atom order, and gives
// each parent's isotopes to its new hydrogens in list order.
Result<std::vector<UnplacedIsotopicHydrogens>, HydrogenError> restore_tracked_isotopes(
    Topology& topology, std::span<SetAside> set_aside, std::span<const HydrogenAddition> additions) {
  std::vector<UnplacedIsotopicHydrogens> unplaced;
  std::size_t k = 0;
  for (const SetAside& s : set_aside) {
    // The list is cleared even when nothing can be placed; what is left over survives only as a
    // count in the result.
    auto cleared = topology.edit_atom(s.atom, [](Atom& row) { row.properties.set_tracked_isotopic_hydrogens({}); });
    if (!cleared) return fail(HydrogenError{HydrogenError::InvalidTopology{std::move(cleared).error()}});
    const std::size_t run_start = k;
    while (k < additions.size() && additions[k].parent == s.atom) ++k;
    const std::size_t run = k - run_start;
    // An atom with isotopes 2, 2 and 3 but only two new hydrogens gives 2 to both and reports one
    // unplaced. With more hydrogens than isotopes, the remaining hydrogens keep no isotope.
    const std::size_t placed = std::min(run, s.isotopes.size());
    for (std::size_t i = 0; i < placed; ++i) {
      const std::uint16_t iso = s.isotopes[i];
      // A listed 0 means no isotope, so the field is emptied instead of holding 0.
      topology.mutable_atom_field(additions[run_start + i].atom, &model::AtomProperties::isotope) =
          iso == 0 ? std::nullopt : std::optional<std::uint16_t>(iso);
    }
    if (s.isotopes.size() > run) unplaced.push_back({s.atom, s.isotopes.size() - run});
  }
  // `k` stops at the first addition whose parent does not match, so anything left over means the
  // two sequences disagree.
  if (k < additions.size()) {
    return fail(plan_error(k, "addition parent is absent or out of order in the processed atom sequence"));
  }
  return unplaced;
}

}  // namespace

// Builds a four-character name: 1 gives " H1 ", 12 gives " H12" and 123 gives "3H12". Only the
// last three digits are kept, so 1234 gives "4H23", the same as 234.
model::PropertyText hydrogen_residue_label(std::int32_t counter) {
  std::string digits = std::to_string(counter);
  if (digits.size() > 3) digits = digits.substr(digits.size() - 3);
  // The padding makes the label exactly four characters, which the read of `label[3]` depends on.
  digits.resize(3, ' ');
  const std::string label = "H" + digits;  // then the fourth character moves to the front
  return model::PropertyText(std::string{label[3]} + label.substr(0, 3));
}

Result<AddHydrogensOutput, HydrogenError> add_hydrogens(Topology topology, model::CoordinateBlock coordinates,
                                                        model::PropertyStore properties, const AddHsParams& params,
                                                        std::optional<HydrogenQueryState> query,
                                                        std::optional<ValenceRows> valence) {
  QM_TRY_VOID(check_inputs(topology, coordinates, query));
  // The build selects again from the same topology, parameters and query, so both selections agree
  // and each addition's parent is found in `set_aside`.
  QM_TRY(const std::vector<std::uint8_t> selected, select_atoms(topology, params, query));
  std::vector<SetAside> set_aside;
  for (std::uint64_t a = 0; a < topology.atom_count(); ++a) {
    // Atoms without tracked isotopes are listed too: `restore_tracked_isotopes` needs an entry for
    // each parent to step past its run of additions.
    if (selected[a]) set_aside.push_back({AtomId{a}, topology.atoms()[a].properties.tracked_isotopic_hydrogens()});
  }
  if (auto r = properties.clear_computed(); !r) return fail(HydrogenError{HydrogenError::InvalidProperty{r.error()}});

  // Taken now because the topology is moved into the build on the next step, and the plan and
  // mapping checks need the old counts.
  const std::uint64_t old_atoms = topology.atom_count();
  const std::uint64_t old_bonds = topology.bond_count();
  QM_TRY(BuiltAdditions built, build_hydrogen_additions(std::move(topology), params, query, std::move(valence)));

  QM_TRY_VOID(check_plan(built.topology, old_atoms, old_bonds, built.additions, built.mapping));
  if (auto c = coordinates.validate(old_atoms); !c)
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  const std::size_t n_add = built.additions.size();
  // Conformers grow even when `add_coords` is off, so that each still has one point per atom; the
  // new points then keep their default value. Placement writes into these slots, so this must come
  // first.
  for (model::Conformer2D& c : coordinates.conformers_2d) c.coords.resize(c.coords.size() + n_add);
  for (model::Conformer3D& c : coordinates.conformers_3d) c.coords.resize(c.coords.size() + n_add);
  if (params.add_coords && n_add != 0) QM_TRY_VOID(place_coordinates(built.topology, built.additions, coordinates));
  if (params.add_residue_info) QM_TRY_VOID(add_residue_info(built.topology));
  if (auto c = coordinates.validate(built.topology.atom_count()); !c) {
    return fail(HydrogenError{HydrogenError::InvalidCoordinates{c.error()}});
  }

  QM_TRY(std::vector<UnplacedIsotopicHydrogens> unplaced,
         restore_tracked_isotopes(built.topology, set_aside, built.additions));

  if (auto m = model::validate_index_remap(built.mapping, old_atoms, built.topology.atom_count(), old_bonds,
                                           built.topology.bond_count());
      !m) {
    return fail(HydrogenError{HydrogenError::InvalidMapping{m.error()}});
  }
  return AddHydrogensOutput{.topology = std::move(built.topology),
                            .coordinates = std::move(coordinates),
                            .properties = std::move(properties),
                            .mapping = std::move(built.mapping),
                            .additions = std::move(built.additions),
                            .valence = std::move(built.valence),
                            .unplaced_isotopic_hydrogens = std::move(unplaced)};
}

// For callers without valence rows: without them `add_hydrogens` would refuse the first atom whose
// implicit count is needed. No query state is passed, so `skip_queries` does nothing on this path.
Result<AddHydrogensOutput, HydrogenError> add_hydrogens_assigning_valences(Topology topology,
                                                                           model::CoordinateBlock coordinates,
                                                                           model::PropertyStore properties,
                                                                           const AddHsParams& params) {
  QM_TRY_VOID(check_inputs(topology, coordinates, std::nullopt));
  // The rows must describe the molecule before any hydrogen is added, and must be computed before
  // the topology is moved into the call below.
  auto rows = assign_valences_with_mode(topology, false);
  if (!rows) return fail(HydrogenError{HydrogenError::Valence{rows.error()}});
  return add_hydrogens(std::move(topology), std::move(coordinates), std::move(properties), params, std::nullopt,
                       *std::move(rows));
}

}  // namespace quillmere::core
