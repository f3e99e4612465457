// Mol-file query atoms and bonds, and the stage that turns substitution counts and total valences
// into queries and hydrogen counts.
#include "mol/mol_query.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::io::detail {

namespace {

using model::AtomPredicate;
using model::BondPredicate;
using model::PredicateOrigin;
using model::QueryAtom;
using model::QueryBond;

// Looks at the root alone: an And that contains an Any is not recognised, and leaf() gives null
// for such a node.
bool is_leaf_any(const AtomPredicateTree& t) noexcept {
  const AtomPredicate* leaf = t.leaf();
  return leaf != nullptr && leaf->get_if<AtomPredicate::Any>() != nullptr;
}

// Matches exactly a Not directly above an Any leaf. The operand is tested for null before it is
// followed.
bool is_not_any(const AtomPredicateTree& t) noexcept {
  const auto* n = std::get_if<AtomPredicateTree::Not>(&t.node());
  return n != nullptr && n->operand && is_leaf_any(*n->operand);
}

// The operands are pushed one at a time so that both trees are moved; an initializer list would
// copy them. Their order is kept, first a, then b.
AtomPredicateTree and_pair(AtomPredicateTree a, AtomPredicateTree b) {
  std::vector<AtomPredicateTree> operands;
  operands.reserve(2);
  operands.push_back(std::move(a));
  operands.push_back(std::move(b));
  return AtomPredicateTree::all_of(std::move(operands));
}

SGroupPropertyError processing(MolPostError e) { return SGroupPropertyError::Processing{std::move(e)}; }

}  // namespace

// Starts from the atomic number and wraps the tree once for each feature present, so the last one
// ends up outermost. Carbon with isotope 13 and charge +1 gives And(And(AtomicNumber 6, Isotope
// 13), FormalCharge 1), and plain carbon stays a single leaf.
AtomPredicateTree make_atom_query_from_fields(std::uint8_t atomic_number, bool has_isotope, std::uint16_t isotope,
                                              std::int8_t formal_charge, std::uint8_t radical_electrons) {
  AtomPredicateTree tree(AtomPredicate::AtomicNumber{atomic_number});
  if (has_isotope && isotope != 0) tree = and_pair(std::move(tree), AtomPredicate::Isotope{isotope});
  if (formal_charge != 0) tree = and_pair(std::move(tree), AtomPredicate::FormalCharge{formal_charge});
  if (radical_electrons != 0) tree = and_pair(std::move(tree), AtomPredicate::NumRadicalElectrons{radical_electrons});
  return tree;
}

AtomPredicateTree atom_query_of(const model::Atom& atom) {
  const model::AtomProperties& p = atom.properties;
  // The 0 given for a missing isotope is a filler: has_value() is then false and no isotope leaf
  // is made.
  return make_atom_query_from_fields(atom.element.atomic_number(), p.isotope.has_value(), p.isotope.value_or(0),
                                     p.formal_charge, p.radical_electrons);
}

AtomPredicateTree and_atom_predicates(std::optional<AtomPredicateTree> existing, AtomPredicateTree added) {
  // The tests run from the cheapest answer to the general one, and a new node is built when none
  // of them applies. Equal conditions are not merged, so adding the same leaf twice gives an And
  // that holds it twice.
  if (!existing || is_leaf_any(*existing)) return added;
  if (is_leaf_any(added)) return std::move(*existing);
  if (is_not_any(*existing)) return std::move(*existing);
  if (is_not_any(added)) return added;
  return and_pair(std::move(*existing), std::move(added));
}

BondPredicateTree bond_order_predicate(types::BondOrder order) {
  if (order == types::BondOrder::Unspecified) return BondPredicateTree(BondPredicate::Any{});
  return BondPredicateTree(BondPredicate::Order{order});
}

Result<model::QueryGraph, errors::ModelValidationError> build_query_graph_from_rows(
    std::vector<QueryAtom> atoms, std::vector<QueryBond> bonds, const model::PropertyStore& props,
    std::vector<model::Conformer2D> conformers_2d, std::vector<model::Conformer3D> conformers_3d,
    std::vector<model::StereoGroup> stereo_groups) {
  // The count is taken before the rows are moved. Ends are checked first because the adjacency is
  // built from them next; with no atoms n is 0, so the first bond already fails. The error carries
  // that bond's index.
  const std::uint64_t n = atoms.size();
  for (std::uint64_t j = 0; j < bonds.size(); ++j) {
    if (index(bonds[j].bond.begin) >= n || index(bonds[j].bond.end) >= n)
      return fail(errors::ModelValidationError::InvalidBondEndpoint{j});
  }
  model::QueryGraph g;
  // Must precede the move of the bonds below, which would leave nothing to build from.
  g.adjacency = model::build_query_adjacency(n, bonds);
  g.atoms = std::move(atoms);
  g.bonds = std::move(bonds);
  for (std::size_t i = 0; i < props.size(); ++i) {
    const model::PropertyEntry& e = props.entry_by_key_order(i);
    // The source store's keys are unique and non-empty, so every insertion succeeds.
    std::ignore = g.props.insert(e.key, e.value);
  }
  g.conformers_2d = std::move(conformers_2d);
  g.conformers_3d = std::move(conformers_3d);
  g.stereo_groups = std::move(stereo_groups);
  // Runs last, when rows, adjacency, conformers and stereo groups are in place, so that they can
  // be checked against one another.
  QM_TRY_VOID(model::validate_query_graph(g));
  return g;
}

Result<std::vector<model::Atom>, errors::NonElementAtomicNumber> query_atoms_to_atoms(
    std::span<const QueryAtom> atoms) {
  std::vector<model::Atom> out;
  out.reserve(atoms.size());
  for (const QueryAtom& q : atoms) {
    // Since a failing row ends the call, a returned list has one atom per row and the two share
    // their indices.
    QM_TRY(model::Atom a, q.to_atom());
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<QueryAtom> rebuild_query_atom_rows(std::vector<QueryAtom> rows, std::span<const model::Atom> atoms) {
  // Pairing is by index up to the shorter list: 5 rows with 4 atoms leave 4 rows, while 3 rows
  // with 4 atoms stay 3 and no row is made up for the last atom.
  if (rows.size() > atoms.size()) rows.resize(atoms.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QueryAtom& row = rows[i];
    row.id = atoms[i].id;
    row.identity = model::AtomIdentity::element(atoms[i].element);
    row.properties = atoms[i].properties;
    // Origin decides whether the predicate follows the atom. A derived one is made again from the
    // new fields, for example after a charge has changed; one with conditions of its own is kept,
    // as the fields could not reproduce it.
    if (row.predicate_origin == PredicateOrigin::CarrierDerived) {
      row.predicate = atom_query_of(atoms[i]);
    } else {
      row.predicate_origin = PredicateOrigin::Explicit;
    }
  }
  return rows;
}

std::vector<QueryBond> rebuild_query_bond_rows(std::vector<QueryBond> rows, std::span<const model::Bond> bonds) {
  if (rows.size() > bonds.size()) rows.resize(bonds.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QueryBond& row = rows[i];
    row.bond = bonds[i];
    if (row.predicate_origin == PredicateOrigin::CarrierDerived) {
      // A query stored on the bond says more than its order, so it becomes the row's predicate,
      // and the row turns Explicit so that a later rebuild keeps it. Without one the predicate
      // comes from the order and stays derived.
      if (model::Box<model::BondQuery> query = row.bond.take_query()) {
        row.predicate = std::move(query->predicate);
        row.predicate_origin = PredicateOrigin::Explicit;
      } else {
        row.predicate = bond_order_predicate(row.bond.order);
      }
    } else {
      row.predicate_origin = PredicateOrigin::Explicit;
    }
    // Clears the bond's own query for rows of either origin, because the new bond may have brought
    // one along; afterwards the row's predicate is the single place that holds the condition.
    row.bond.set_query({});
  }
  return rows;
}

// Takes the concrete block apart and moves its pieces into rows, so the caller's block is used up
// even when this fails. Atoms and bonds keep their order, and with it the indices that the groups
// refer to.
Result<QueryMolBlock, SGroupPropertyError> promote_topology_to_query_graph(ConcreteMolBlock block) {
  model::Topology::Parts parts = std::move(block.topology).into_parts();
  std::vector<QueryAtom> atoms;
  atoms.reserve(parts.atoms.size());
  for (model::Atom& a : parts.atoms) {
    // Has to be computed before the row below takes the properties away, since charge, isotope and
    // radicals are read from them.
    AtomPredicateTree predicate = atom_query_of(a);
    atoms.push_back(QueryAtom{.id = a.id,
                              .identity = model::AtomIdentity::element(a.element),
                              .properties = std::move(a.properties),
                              .predicate = std::move(predicate),
                              .predicate_origin = PredicateOrigin::CarrierDerived});
  }
  std::vector<QueryBond> bonds;
  bonds.reserve(parts.bonds.size());
  for (model::Bond& b : parts.bonds) {
    // Read from the order before the bond is moved; it serves when the bond brings no query.
    BondPredicateTree fallback = bond_order_predicate(b.order);
    bonds.push_back(QueryBond::from_bond(std::move(b), std::move(fallback)));
  }
  MolProperties& mp = block.properties;
  if (mp.name) {
    // The name is copied into the properties because the graph receives those, while the original
    // is moved into the block's own name field at the end. This has to happen before the graph is
    // built from mp.props.
    std::ignore = mp.props.insert(types::PropertyText(model::keys::k_name),  // a fixed, non-empty key
                                  model::PropertyValue::of_string(types::PropertyText(*mp.name)));
  }
  model::CoordinateBlock& coords = block.coordinates;
  auto as_query_graph = [](errors::ModelValidationError e) {
    return processing(MolPostError::QueryGraph{std::move(e)});
  };
  auto graph =
      build_query_graph_from_rows(std::move(atoms), std::move(bonds), mp.props, std::move(coords.conformers_2d),
                                  std::move(coords.conformers_3d), std::move(parts.stereo_groups));
  if (!graph) return fail(as_query_graph(std::move(graph).error()));
  // The new graph starts without a source order, so a missing one needs no call.
  if (coords.source_conformer_order) {
    if (auto r = graph->set_source_conformer_order(std::move(coords.source_conformer_order)); !r)
      return fail(as_query_graph(errors::ModelValidationError::CoordinateValidation{std::move(r).error()}));
  }
  if (auto r = graph->set_substance_groups(std::move(parts.substance_groups)); !r)
    return fail(as_query_graph(std::move(r).error()));
  return QueryMolBlock{.graph = *std::move(graph),
                       .name = std::move(mp.name),
                       .sdf_data_fields = std::move(mp.sdf_data_fields),
                       .sdf_property_lists = std::move(mp.sdf_property_lists),
                       .is_3d = coords.source_coordinate_dim == types::CoordinateDimension::ThreeD};
}

// Keeps three outcomes apart: an absent key is an empty optional, a readable value is returned,
// and a value that does not convert is an error. Callers can therefore tell a missing count from a
// stored 0.
Result<std::optional<std::int32_t>, SGroupPropertyError> atom_i32_property(const model::Atom& atom,
                                                                           std::string_view key) {
  const model::PropertyValue* v = atom.properties.props.get(key);
  if (v == nullptr) return std::optional<std::int32_t>{};
  auto n = core::property_value_to_i32(*v);
  if (n) return std::optional<std::int32_t>{*n};
  // The keys passed here are the fixed texts of the post-processing, so they outlive the error.
  using E = errors::SignedPropertyReadError;
  // An unsigned value too large for 32 signed bits and a value of the wrong kind get errors that
  // name the atom and the key; other conversion failures are wrapped as they come.
  if (const auto* o = n.error().get_if<E::UnsignedOverflow>())
    return fail(SGroupPropertyError::UnsignedPropertyOverflow{.atom = atom.id, .property = key, .value = o->value});
  if (const auto* k = n.error().get_if<E::InvalidKind>())
    return fail(SGroupPropertyError::InvalidPropertyKind{.atom = atom.id, .property = key, .kind = k->kind});
  return fail(processing(MolPostError::PropertyInt{std::move(n).error()}));
}

// One pass over the atoms, the substitution count first and the total valence second. It is meant
// to run once per record: the substitution count stays in the store, so a second run on the same
// rows would add its leaf again. After an error the atoms before the failing one are already
// changed.
Result<void, SGroupPropertyError> apply_subst_count_and_total_valence(model::Topology& topology,
                                                                      std::optional<std::span<QueryAtom>> query_atoms) {
  using errors::SGroupPropertyError;
  const std::uint64_t n = topology.atom_count();
  for (std::uint64_t i = 0; i < n; ++i) {
    const AtomId id{i};
    // An atom whose store holds neither key has no count to read, and removing the valence key
    // changes nothing: most atoms have an empty store, and an atom with a parity one holding it.
    if (holds_no_count_fields(topology.atom(id).properties.props)) continue;
    QM_TRY(const std::optional<std::int32_t> subst,
           atom_i32_property(topology.atom(id), model::keys::k_mol_subst_count));
    if (subst && *subst != 0) {
      const std::int32_t v = *subst;
      // A degree condition needs a predicate to live in. Callers without query rows must make sure
      // beforehand that the counts are zero or absent, as needs_query_promotion does; a row list
      // shorter than the atoms is refused too.
      if (!query_atoms || i >= query_atoms->size())
        return fail(SGroupPropertyError::Representation{"molSubstCount requires query record promotion"});
      AtomPredicate leaf;
      // -2 fixes the degree as drawn: an atom with three bonded neighbours in the table gets
      // ExplicitDegree 3.
      if (v == -2) {
        // An adjacency table too short for the atom counts no neighbours.
        const std::uint64_t degree = topology.adjacency().degree(id);
        // The bound is the largest signed 32-bit value, so the cast below keeps the number.
        if (degree > 2147483647ULL)
          return fail(SGroupPropertyError::Representation{"molSubstCount query target outside i32"});
        leaf = AtomPredicate::ExplicitDegree{static_cast<std::int32_t>(degree)};
      } else if (v == -1) {
        // -1 asks for no neighbours at all, unlike 0, which sets no condition and was skipped
        // above.
        leaf = AtomPredicate::ExplicitDegree{0};
      } else if (v <= 5) {
        leaf = AtomPredicate::ExplicitDegree{v};
      } else if (v <= 255) {
        // This leaf holds its target in one byte: 255 still fits, and 256 goes on to the error
        // below.
        leaf = AtomPredicate::ExplicitDegreeLessEqual{static_cast<std::uint8_t>(v)};
      } else {
        return fail(SGroupPropertyError::Representation{"molSubstCount range target outside u8"});
      }
      QueryAtom& row = (*query_atoms)[i];
      row.predicate = and_atom_predicates(std::move(row.predicate), AtomPredicateTree(std::move(leaf)));
      // Marks the row as having conditions of its own. Left as derived, it would be rebuilt from
      // the atom's fields in query_road, and the degree leaf would be gone.
      row.predicate_origin = PredicateOrigin::Explicit;
      const auto mark = model::PropertyValue::of_string(types::PropertyText("1"));
      // Both stores need the mark: query_road copies the topology's properties over those of the
      // row, so a mark set on the row alone would be lost there.
      for (model::PropertyStore* store :
           {&topology.mutable_atom_field(id, &model::AtomProperties::props), &row.properties.props}) {
        if (auto r = store->insert(types::PropertyText(model::keys::k_mol_file_atom_query), mark); !r)
          return fail(processing(MolPostError::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
      }
    }
    QM_TRY(const std::optional<std::int32_t> total,
           atom_i32_property(topology.atom(id), model::keys::k_mol_tot_valence));
    // With the hydrogen key present the total valence is not used, yet it is still removed below.
    if (total && *total != 0 && topology.atom(id).properties.props.get(model::keys::k_zbo_h) == nullptr) {
      const std::int32_t v = *total;
      auto explicit_valence = core::compute_explicit_valence(core::ValenceGraph(topology), id, core::k_lenient);
      if (!explicit_valence) return fail(processing(MolPostError::Valence{std::move(explicit_valence).error()}));
      // What the explicit valence leaves open becomes hydrogens: a total of 4 with an explicit
      // valence of 3 gives 1, and a total of 3 with 4 gives -1, raised to 0. The values -1 and 15
      // give 0 directly. The subtraction is done in 64 bits so that extreme totals cannot
      // overflow.
      const std::int64_t h = (v == -1 || v == 15) ? 0 : std::max<std::int64_t>(0, std::int64_t{v} - *explicit_valence);
      if (h > 255) return fail(SGroupPropertyError::Representation{"molTotValence H count outside u8"});
      // The flag and the count are set together. When the count is 0, the flag is what sets a
      // stated absence of hydrogens apart from an unstated one.
      topology.mutable_atom_field(id, &model::AtomProperties::no_implicit) = true;
      topology.mutable_atom_field(id, &model::AtomProperties::explicit_hydrogens) = static_cast<std::uint8_t>(h);
    }
    // Reached whether or not the value was used, so a stored 0 goes away as well and a second run
    // cannot apply the valence again.
    if (auto r = topology.mutable_atom_field(id, &model::AtomProperties::props).remove(model::keys::k_mol_tot_valence);
        !r)
      return fail(processing(MolPostError::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
  }
  return {};
}

}  // namespace quillmere::io::detail
