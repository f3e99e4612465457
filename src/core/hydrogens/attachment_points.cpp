/*
 * Turns attachment markers on atoms into dummy atoms, each joined to its marked atom by a single
 * bond, and gives them valences, coordinates and query rows. expand_attachment_points checks its
 * inputs, appends the dummies to the dismantled topology, rebuilds it once and then runs place_all
 * over the conformers. New rows go after the old ones, so existing atom and bond ids keep their
 * meaning. Failures come back as a MolPostStageError, and a placement failure takes precedence
 * over a valence failure at a later dummy.
 */
#include "quillmere/core/hydrogens/attachment_points.hpp"

#include <string>
#include <utility>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/hydrogen_coordinates.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

using model::Atom;
using model::Bond;
using model::Point3D;
using model::Topology;

// The predicate tests the atomic number alone, which is 0 for the dummies, while the properties,
// label text included, are copied along.
model::QueryAtom query_atom_of(const Atom& a) {
  return model::QueryAtom{.id = a.id,
                          .identity = model::AtomIdentity::element(a.element),
                          .properties = a.properties,
                          .predicate = model::AtomPredicate::AtomicNumber{a.element.atomic_number()},
                          .predicate_origin = model::PredicateOrigin::CarrierDerived};
}

// The first placement failure in label order (then conformer order), as placing label by label
// across all conformers would meet it; each conformer is placed on its own, which gives the same
// points because a placement reads only its own conformer.
struct Placement {
  // Position in the list of additions, not the attachment label 1 or 2 stored on the dummy.
  std::uint64_t label;
  HydrogenError error;
};

std::optional<Placement> place_all(const Topology& t, std::span<const HydrogenAddition> adds, std::span<Point3D> rows,
                                   std::uint64_t conformer_id, bool two_d, bool is_3d) {
  // Each point is written to its row before the next one is placed, so a second dummy on the same
  // parent can take the first into account. A failure ends the loop and leaves the later rows
  // unplaced.
  for (std::uint64_t k = 0; k < adds.size(); ++k) {
    const PlacementContext ctx{
        .addition_index = 0, .conformer_id = conformer_id, .dimension = two_d ? "2D" : "3D", .is_3d = is_3d};
    auto p = place_hydrogen(t, adds[k], ctx, rows);
    if (!p) return Placement{k, std::move(p).error()};
    rows[index(adds[k].atom)] = two_d ? Point3D{p->x, p->y, 0.0} : *p;
  }
  return std::nullopt;
}

}  // namespace

Result<ExpandedAttachments, MolPostStageError> expand_attachment_points(
    Topology topology, model::CoordinateBlock coordinates, const model::QueryGraph* query,
    std::span<const std::optional<std::int32_t>> values) {
  if (auto c = coordinates.validate(topology.atom_count()); !c)
    return fail(MolPostStageError{MolPostStageError::Coordinates{c.error()}});
  if (query) {
    if (auto q = model::check_query_state(query->atoms, query->bonds, topology); !q) {
      return fail(MolPostStageError{MolPostStageError::Query{q.error()}});
    }
  }
  const std::uint64_t old_atoms = topology.atom_count();
  const std::uint64_t old_bonds = topology.bond_count();
  // The loop below indexes values by atom, so an unmarked atom needs an empty entry rather than a
  // shorter span.
  if (values.size() != old_atoms)
    return fail(MolPostStageError{MolPostStageError::ValueCount{.actual = values.size(), .expected = old_atoms}});

  ExpandedAttachments out;
  Topology::Parts parts = std::move(topology).into_parts();
  std::vector<HydrogenAddition> adds;
  for (std::uint64_t i = 0; i < old_atoms; ++i) {
    if (!values[i]) continue;
    const std::int32_t v = *values[i];
    // A value of 1 or 2 gives one dummy with that label, and -1 gives two, labelled 1 and 2. With
    // five atoms and -1 on atom 2, the dummies become atoms 5 and 6, both bonded to atom 2.
    std::vector<std::int32_t> labels;
    if (v == 1 || v == 2)
      labels = {v};
    else if (v == -1)
      labels = {1, 2};
    else {
      // Any other value, such as 0 or 3, is reported without failing the call, and the atom keeps
      // its marker property because the removal below is skipped.
      out.rejected_values.push_back({AtomId{i}, v});
      continue;
    }
    for (const std::int32_t label : labels) {
      if (auto r = parts.atoms[i].properties.props.remove(model::keys::k_mol_attach_point); !r) {
        return fail(MolPostStageError{MolPostStageError::Property{model::to_atom_property_error(r.error())}});
      }
      // The id must equal the row the atom is about to take, so it is read before the push_back;
      // the bond id below follows the same rule.
      const AtomId n{parts.atoms.size()};
      Atom dummy{n, *types::Element::from_atomic_number(0), {}};
      if (auto r = dummy.properties.props.insert(
              types::PropertyText(model::keys::k_from_attachment_point),
              model::PropertyValue::of_string(types::PropertyText(std::to_string(label))));
          !r) {
        return fail(MolPostStageError{MolPostStageError::Property{model::to_atom_property_error(r.error())}});
      }
      parts.atoms.push_back(std::move(dummy));
      Bond b;
      b.id = BondId{parts.bonds.size()};
      b.begin = AtomId{i};
      b.end = n;
      b.order = model::BondOrder::Single;
      adds.push_back({.atom = n, .bond = b.id, .parent = AtomId{i}, .kind = HydrogenAdditionKind::Explicit});
      parts.bonds.push_back(std::move(b));
    }
  }
  // One rebuild for all dummies: a placement sees only bonds up to its own, so the earlier dummies
  // are its neighbours and the later ones are not, exactly as with a rebuild per dummy.
  auto built = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), std::move(parts.substance_groups),
                                    std::move(parts.stereo_groups));
  if (!built) return fail(MolPostStageError{MolPostStageError::Topology{built.error()}});
  Topology t = *std::move(built);
  for (model::Conformer2D& c : coordinates.conformers_2d) c.coords.resize(t.atom_count());
  for (model::Conformer3D& c : coordinates.conformers_3d) c.coords.resize(t.atom_count());

  // Valences first: a failing one ends the call after the placements of the labels before it.
  const ValenceGraph graph(t);
  std::optional<std::pair<std::uint64_t, errors::ValenceError>> valence_failure;
  for (std::uint64_t k = 0; k < adds.size(); ++k) {
    AtomValence slot;
    auto v = compute_atom_valence(graph, adds[k].atom, slot, false);
    if (!v) {
      valence_failure.emplace(k, v.error());
      break;
    }
    out.added_valences.push_back({adds[k].atom, v->explicit_valence, v->implicit_hydrogens});
  }
  // If the valence fails at index 2 of four additions, indexes 0 and 1 are still placed, and a
  // placement error among them is returned instead of the valence error.
  const std::span<const HydrogenAddition> placed(adds.data(), valence_failure ? valence_failure->first : adds.size());
  for (const HydrogenAddition& a : placed) {
    const auto active = t.neighbors(a.atom);
    if (a.atom == a.parent || active.size() != 1 || active[0].neighbor != a.parent) {
      return fail(MolPostStageError{MolPostStageError::Placement{HydrogenError::InvalidAdditionPlan{
          .addition = std::nullopt, .reason = "terminal attachment preconditions are not satisfied"}}});
    }
  }
  std::optional<Placement> first;
  // The comparison is strict, so on equal indexes the conformer visited earlier keeps its error,
  // 2D before 3D. If one conformer fails at index 3 and a later one at index 1, index 1 wins.
  const auto keep_first = [&](std::optional<Placement> p) {
    if (p && (!first || p->label < first->label)) first = std::move(p);
  };
  std::vector<Point3D> rows;
  // place_all works on three-dimensional points, so 2D rows are lifted with z at zero and copied
  // back, while 3D rows are edited in place.
  for (model::Conformer2D& c : coordinates.conformers_2d) {
    rows.clear();
    for (const model::Point2D& p : c.coords) rows.push_back({p.x, p.y, 0.0});
    keep_first(place_all(t, placed, rows, c.id, true, false));
    for (std::size_t i = 0; i < rows.size(); ++i) c.coords[i] = {rows[i].x, rows[i].y};
  }
  for (model::Conformer3D& c : coordinates.conformers_3d)
    keep_first(place_all(t, placed, c.coords, c.id, false, c.is_3d));
  if (first) return fail(MolPostStageError{MolPostStageError::Placement{std::move(first->error)}});
  if (valence_failure) return fail(MolPostStageError{MolPostStageError::Valence{std::move(valence_failure->second)}});

  // Any failure has returned by now, so every addition has a valence and a place in each
  // conformer.
  for (const HydrogenAddition& a : adds) {
    out.added_query_atoms.push_back(query_atom_of(t.atom(a.atom)));
    out.added_query_bonds.push_back(
        model::QueryBond::from_bond(t.bond(a.bond), model::BondPredicate::Order{model::BondOrder::Single}));
  }
  out.remap = model::IndexRemap::for_appended_rows(old_atoms, old_bonds, adds.size(), adds.size());
  if (query) {
    auto rows_after = model::QueryGraph::remap(query->atoms, query->bonds, t, out.remap, out.added_query_atoms,
                                               out.added_query_bonds);
    if (!rows_after) return fail(MolPostStageError{MolPostStageError::Query{rows_after.error()}});
    out.query = *std::move(rows_after);
  }
  if (auto c = coordinates.validate(t.atom_count()); !c)
    return fail(MolPostStageError{MolPostStageError::Coordinates{c.error()}});
  out.topology = std::move(t);
  out.coordinates = std::move(coordinates);
  return out;
}

}  // namespace quillmere::core
