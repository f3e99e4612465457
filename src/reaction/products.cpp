// Product sets: for each product template the skeleton, then each reactant carried into it (its
// matched atoms, the walk through its unmatched atoms, chirality, double-bond stereo, stereo groups,
// coordinates), then the finishing steps (adjacency, bond stereo, stereo groups, valences). The
// stages live in the product_*.cpp files beside this one (product_build.hpp).
#include <deque>

#include "product_build.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"

namespace quillmere::reaction {
namespace detail {
namespace {

// Fills in only what the template left unsaid: charge, isotope and hydrogens are each copied when
// no matching query property is present. A change of element means the reactant's values don't
// apply, so nothing is copied.
void copy_implicit_atom_properties(Atom& p, const Atom& r) {
  if (p.element != r.element) return;
  const model::PropertyStore& props = p.properties.props;
  if (props.get(keys::k_query_formal_charge) == nullptr) p.properties.formal_charge = r.properties.formal_charge;
  if (props.get(keys::k_query_isotope) == nullptr) {
    // A stored isotope of 0 means the same as no label and is turned into an empty value.
    p.properties.isotope =
        r.properties.isotope == std::optional<std::uint16_t>(0) ? std::nullopt : r.properties.isotope;
  }
  // The hydrogen count and the no-implicit flag belong together and are copied as a pair. If the
  // atom's degree changed, the old count may no longer fit, so both are left alone.
  if (props.get(keys::k_reaction_degree_changed) == nullptr && props.get(keys::k_query_h_count) == nullptr) {
    p.properties.explicit_hydrogens = r.properties.explicit_hydrogens;
    p.properties.no_implicit = r.properties.no_implicit;
  }
}

// ---- one reactant into the product ------------------------------------------------------------------

Result<std::uint64_t, PE> append_reactant_atom_copy(ProductUnderConstruction& product, const Atom& source,
                                                    std::uint64_t n, std::uint64_t slot,
                                                    ReactantProductMapping& mapping) {
  // The new row's number is taken before the push, so the id equals the index the atom will have.
  const std::uint64_t id = product.atoms.size();
  Atom atom{AtomId(id), source.element, source.properties};
  // Both numbers are tested before they are narrowed to 32 bits for the properties below.
  if (n >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant atom", .index = n});
  if (slot >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant", .index = slot});
  QM_TRY_VOID(put_atom_property(atom, "react_atom_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(n))));
  QM_TRY_VOID(put_atom_property(atom, "react_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(slot))));
  product.atoms.push_back(std::move(atom));
  product.neighbours.emplace_back();
  product.atom_origins.push_back(ProductOrigin{.slot = slot, .row = n});
  // Recorded in both directions, but mapped_atoms is not touched. That is how the walk can still
  // tell a copied atom from one the template placed. Each further call for the same n adds another
  // copy.
  mapping.reactant_to_product[n].push_back(id);
  mapping.product_to_reactant[id] = n;
  return id;
}

// A breadth-first walk from one matched atom that brings in the unmatched atoms it can reach. The
// visited list is shared by all walks of the reactant, so later walks don't repeat earlier work.
// Rows of copied atoms that have a chiral tag are collected in chiral for the caller to correct
// afterwards.
Result<void, PE> walk_reactant_neighbors(ProductUnderConstruction& product, const model::Topology& reactant,
                                         std::uint64_t start, std::uint64_t slot, ReactantProductMapping& mapping,
                                         std::vector<std::uint8_t>& visited, std::vector<std::uint64_t>& chiral) {
  constexpr std::string_view stage = "addReactantNeighborsToProduct";
  if (start >= reactant.atom_count()) return fail(invariant(stage, "start atom row out of range", start));
  std::deque<std::uint64_t> queue{start};
  while (!queue.empty()) {
    const std::uint64_t a = queue.front();
    queue.pop_front();
    if (mapping.reactant_to_product.find(a) == mapping.reactant_to_product.end()) {
      return fail(invariant(stage, "traversal atom not present in product", a));
    }
    // Marked when taken from the queue. An atom is queued only when it gets its copies, and from
    // then on it takes the branch for copied atoms, so it can't be queued twice.
    visited[a] = 1;
    for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(a))) {
      const std::uint64_t n = index(entry.neighbor);
      if (n >= reactant.atom_count()) return fail(invariant(stage, "neighbor atom row out of range", n));
      // Bonds to a visited neighbour were dealt with from the other end. A skipped neighbour is
      // dropped, along with whatever can be reached only through it.
      if (visited[n] != 0 || mapping.skipped_atoms[n] != 0) continue;
      if (index(entry.bond) >= reactant.bond_count())
        return fail(invariant(stage, "reactant edge bond row out of range", a));
      const Bond& rbond = reactant.bond(entry.bond);
      if (mapping.mapped_atoms[n] != 0) {
        // A copied atom has met a mapped one. The match says nothing about this bond, so it is
        // carried over for each pair of copies.
        if (mapping.mapped_atoms[a] == 0) {
          if (mapping.reactant_to_product[n].empty())
            return fail(invariant(stage, "reactant atom not present in product", n));
          QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
          continue;
        }
        const std::vector<std::uint64_t>& pa = mapping.reactant_to_product[a];
        const std::vector<std::uint64_t>& pn = mapping.reactant_to_product[n];
        if (pa.empty()) return fail(invariant(stage, "missing mapped begin row", a));
        if (pn.empty()) return fail(invariant(stage, "missing mapped end row", n));
        // Both ends are mapped. Only the first copy of each is compared; a bond there means the
        // template or an earlier step already supplied it.
        QM_TRY(std::optional<std::uint64_t> existing, checked_product_bond_between(product, pa.front(), pn.front()));
        if (existing) continue;
        // The template's numbers are read from k_old_map_key, where add_template_atom moved them.
        QM_TRY(std::optional<std::int32_t> ma,
               read_i32_property(product.atoms[pa.front()].properties, pa.front(), k_old_map_key));
        QM_TRY(std::optional<std::int32_t> mn,
               read_i32_property(product.atoms[pn.front()].properties, pn.front(), k_old_map_key));
        if (!ma || !mn) return fail(invariant(stage, "atoms should be mapped in product", a));
        // The reactant template held this bond and the product template left it out: it is broken.
        if (has_mapped_pair(mapping, *ma, *mn)) continue;
        // The reactant template didn't have this bond although it mapped both atoms, so the
        // reaction doesn't break it. An example is a ring bond of the reactant outside the
        // pattern.
        QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
        continue;
      }
      // The neighbour was copied earlier, along another path. This bond closes a ring, so only the
      // bond is added, not another atom.
      const auto n_copies = mapping.reactant_to_product.find(n);
      if (n_copies != mapping.reactant_to_product.end() && !n_copies->second.empty()) {
        QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
        continue;
      }
      // Taken by value because append_reactant_atom_copy writes to the same map during the loop.
      const std::vector<std::uint64_t> pa = mapping.reactant_to_product[a];
      // Each copy of a gets its own copy of n. If a sits at rows 0 and 4, n gets two new rows, one
      // bonded to 0 and the other to 4, so the branch is duplicated in full.
      for (std::uint64_t from : pa) {
        QM_TRY(std::uint64_t added, append_reactant_atom_copy(product, reactant.atom(AtomId(n)), n, slot, mapping));
        // Keeps the begin and end of the reactant bond whichever way the walk crosses it.
        const bool forward = index(rbond.begin) == a;
        QM_TRY(std::uint64_t id,
               add_product_bond(product, rbond, forward ? from : added, forward ? added : from, slot));
        Bond& bond = product.bonds[id];
        // add_product_bond doesn't carry the direction, so the mark for undefined double-bond
        // geometry is set here.
        if (rbond.order == BondOrder::Double && rbond.direction == BondDirection::EitherDouble) {
          bond.direction = BondDirection::EitherDouble;
        }
        QM_TRY_VOID(merge_bond_properties(bond, rbond.properties()));
      }
      // Queued once, after all copies exist, since one visit handles the bonds of every copy.
      queue.push_back(n);
      if (reactant.atom(AtomId(n)).properties.chiral_tag != ChiralTag::Unspecified) chiral.push_back(n);
    }
  }
  return {};
}

// The order of the stages matters. Mapping comes first because the rest reads it, then the
// template's open bonds, then atoms and walks. Chirality of copied atoms, double-bond stereo and
// stereo groups follow once the reactant's atoms and bonds are in place, and coordinates come
// last, when the mapping is complete.
Result<void, PE> add_reactant_atoms_and_bonds(bool implicit_properties, ProductUnderConstruction& product,
                                              const core::MoleculeRef& input, const ReactantMatch& match,
                                              const model::QueryGraph& tmpl, std::uint64_t slot,
                                              ConformerAccumulator* acc, const ReactionCoordinateSelection& selection) {
  constexpr std::string_view stage = "addReactantAtomsAndBonds";
  const model::Topology& reactant = input.topology;
  QM_TRY(ReactantProductMapping mapping, map_reactant_to_product(match, tmpl, slot, product, reactant.atom_count()));
  QM_TRY_VOID(set_reactant_bond_properties(product, reactant, mapping, slot));
  std::vector<std::uint8_t> visited(reactant.atom_count(), 0);
  std::vector<std::uint64_t> chiral;
  for (std::uint64_t t = 0; t < match.size(); ++t) {
    const std::uint64_t r = match[t];
    if (r >= mapping.mapped_atoms.size()) return fail(invariant(stage, "mapped bit index out of range", r));
    // Walks start only from mapped atoms, so a fragment connected to none of them is not carried
    // into the product.
    if (mapping.mapped_atoms[r] == 0) continue;
    const Atom& ratom = reactant.atom(AtomId(r));
    const auto copies = mapping.reactant_to_product.find(r);
    if (copies == mapping.reactant_to_product.end()) {
      return fail(invariant(stage, "mapped reactant atom not present in product.", r));
    }
    for (std::uint64_t p : copies->second) {
      if (p >= product.atoms.size()) return fail(invariant(stage, "mapped product atom row missing", r, p));
      Atom& patom = product.atoms[p];
      // A dummy or query atom in the template takes its element and aromaticity from the matched
      // atom. The later call to copy_implicit_atom_properties compares elements, so the element
      // has to be set before it.
      if (patom.element.atomic_number() == 0 || patom.properties.props.get(k_atom_query_key) != nullptr) {
        patom.element = ratom.element;
        patom.properties.is_aromatic = ratom.properties.is_aromatic;
        // With implicit_properties on, the isotope is left to copy_implicit_atom_properties, which
        // respects an isotope given by the template.
        if (!implicit_properties) {
          patom.properties.isotope =
              ratom.properties.isotope == std::optional<std::uint16_t>(0) ? std::nullopt : ratom.properties.isotope;
        }
        QM_TRY_VOID(drop_atom_property(patom, "dummyLabel"));
        QM_TRY_VOID(drop_atom_property(patom, "_MolFileRLabel"));
        QM_TRY_VOID(put_atom_property(patom, "was_dummy", PropertyValue::of_bool(true)));
      } else {
        QM_TRY_VOID(drop_atom_property(patom, "was_dummy"));
      }
      // These two properties record the source atom and reactant. Copied atoms get the same pair
      // from append_reactant_atom_copy.
      QM_TRY_VOID(put_atom_property(patom, "react_atom_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(r))));
      QM_TRY_VOID(put_atom_property(patom, "react_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(slot))));
      if (implicit_properties) copy_implicit_atom_properties(patom, ratom);
      const ChiralTag tag = ratom.properties.chiral_tag;
      // The flag matters only if the reactant atom has a definite chirality to keep, invert or
      // remove. It is read from the product atom, where the template put it.
      if (tag != ChiralTag::Unspecified && tag != ChiralTag::Other) {
        QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(patom.properties, p));
        if (flag) QM_TRY_VOID(apply_mol_inversion_flag(tag, patom, p));
      }
      if (const auto* info = ratom.properties.pdb_residue_info()) patom.properties.set_pdb_residue_info(*info);
      if (p >= product.atom_origins.size())
        return fail(invariant(stage, "mapped product provenance row missing", r, p));
      // Fills the origin that add_template_atom left empty. A template atom with no reactant
      // partner keeps its empty one.
      product.atom_origins[p] = ProductOrigin{.slot = slot, .row = r};
    }
    // The walk appends to product.atoms, which may move the rows in memory. The reference patom is
    // confined to the loop above for that reason and must not be used after this call.
    QM_TRY_VOID(walk_reactant_neighbors(product, reactant, r, slot, mapping, visited, chiral));
    // Called after the walk so that the bonds the walk added at this atom are there to be compared
    // with the reactant's.
    QM_TRY_VOID(correct_matched_atom_chirality(reactant, r, product, mapping));
  }
  QM_TRY_VOID(correct_copied_atom_chirality(reactant, chiral, product, mapping));
  QM_TRY_VOID(update_stereo_bonds(product, input, mapping));
  QM_TRY_VOID(copy_enhanced_stereo_groups(product, reactant, mapping));
  if (acc != nullptr) {
    // Grown to the current atom count first, so atoms without a source point still have a row.
    // build_product insists on equal counts at the end.
    if (acc->points.size() < product.atoms.size()) acc->points.resize(product.atoms.size());
    QM_TRY_VOID(generate_product_conformers(*acc, reactant, &input.coordinates, mapping, selection));
  }
  return {};
}

// The finished rows as a topology like any other: what the templates carried over is checked here.
Result<model::Topology, PE> product_topology(ProductUnderConstruction& product) {
  // Built before the atoms and bonds are moved out in the next statement. Afterwards the product
  // has lost its atoms, bonds and stereo groups; only its properties and origins are still taken
  // from it.
  auto adjacency = model::Adjacency::build(product.atoms.size(), product.bonds);
  if (!adjacency) return fail(PE::Adjacency{std::move(adjacency).error()});
  auto made = model::Topology::from_parts(model::Topology::Parts{.atoms = std::move(product.atoms),
                                                                 .bonds = std::move(product.bonds),
                                                                 .adjacency = *std::move(adjacency),
                                                                 .substance_groups = {},
                                                                 .stereo_groups = std::move(product.stereo_groups)});
  if (!made) return fail(PE::TopologyEdit{errors::TopologyEditError::InvalidResult{std::move(made).error()}});
  return *std::move(made);
}

// Double-bond stereo read from the directions of the single bonds the reactants carried.
Result<void, PE> detect_product_bond_stereo(model::Topology& topology, model::PropertyStore& properties) {
  // The detector needs ring information, which is computed first on the same topology.
  auto rings = core::compute_ring_info_for_topology(topology, false);
  if (!rings) return fail(PE::RingFinding{errors::Box<errors::RingError>(std::move(rings).error())});
  auto detected = core::detect_bond_stereochemistry(std::move(topology), *rings);
  if (!detected) return fail(PE::DoubleBondStereo{std::move(detected).error()});
  // The topology was moved into the detector, and its result replaces it. On a failure above, the
  // caller's topology is already spent and has to be given up.
  topology = std::move(detected->topology);
  // Leaves a note in the product's properties when the detector marked some bond as having
  // undefined stereo.
  if (detected->detection.stereo_any_marked) {
    if (auto ok = properties.insert(model::PropertyText("_needsDetectBondStereo"), PropertyValue::of_int(1)); !ok) {
      return fail(PE::MoleculeProperty{std::move(ok).error()});
    }
  }
  return {};
}

// The product template's stereo groups laid over those the reactants carried.
Result<void, PE> add_template_stereo_groups(model::Topology& topology, const model::QueryGraph& tmpl, std::uint64_t t) {
  // A finished topology is taken apart and rebuilt, since copy_template_stereo_groups works on a
  // product under construction. The temporary view holds only atoms and stereo groups; bonds and
  // adjacency wait in parts and go back unchanged. Rebuilding through from_parts checks the result
  // again.
  model::Topology::Parts parts = std::move(topology).into_parts();
  ProductUnderConstruction view;
  view.atoms = std::move(parts.atoms);
  view.stereo_groups = std::move(parts.stereo_groups);
  QM_TRY_VOID(copy_template_stereo_groups(tmpl, t, view));
  parts.atoms = std::move(view.atoms);
  parts.stereo_groups = std::move(view.stereo_groups);
  auto grouped = model::Topology::from_parts(std::move(parts));
  if (!grouped) return fail(PE::TopologyEdit{errors::TopologyEditError::InvalidResult{std::move(grouped).error()}});
  topology = *std::move(grouped);
  return {};
}

// One product of a set: the template's skeleton, each reactant carried in, then the finished graph.
Result<ProductRecord, PE> build_product(const Reaction& reaction, std::uint64_t t,
                                        std::span<const core::MoleculeRef> reactants,
                                        const ReactantCombination& combination,
                                        std::span<const ReactionCoordinateSelection> selections, bool has_coordinates,
                                        bool has_directed_bonds) {
  const model::QueryGraph& tmpl = reaction.product_templates[t];
  QM_TRY(ProductUnderConstruction product, convert_template_to_product(tmpl, t));
  std::optional<ConformerAccumulator> acc;
  // One accumulator serves all reactants, even if only one of them has coordinates.
  if (has_coordinates) acc.emplace();
  // Reactants are carried in one after the other, so the atoms copied from reactant 1 come after
  // those of reactant 0. The index i picks the template, molecule, match and selection together.
  for (std::uint64_t i = 0; i < reaction.reactant_templates.size(); ++i) {
    if (i >= reactants.size()) return fail(invariant("generateOneProductSet", "reactant input index out of range"));
    QM_TRY_VOID(add_reactant_atoms_and_bonds(reaction.implicit_properties, product, reactants[i], combination[i],
                                             reaction.reactant_templates[i], i, acc ? &*acc : nullptr, selections[i]));
  }
  ProductRecord record;
  // Counted now because product_topology moves the atoms away.
  const std::uint64_t atom_count = product.atoms.size();
  if (acc) {
    if (acc->points.size() != atom_count) {
      return fail(PE::Coordinate{errors::CoordinatesError::RowCount{
          .dimension = "3D", .conformer = 0, .rows = acc->points.size(), .atom_count = atom_count}});
    }
    record.conformer = model::Conformer3D{.id = 0, .coords = std::move(acc->points), .is_3d = acc->is_3d, .props = {}};
  }
  QM_TRY(model::Topology topology, product_topology(product));
  // Runs on the built topology, before the template's stereo groups are added. It is left out when
  // no reactant has a directed single bond to read from.
  if (has_directed_bonds) QM_TRY_VOID(detect_product_bond_stereo(topology, product.properties));
  if (!tmpl.stereo_groups.empty()) QM_TRY_VOID(add_template_stereo_groups(topology, tmpl, t));
  // Valences come last, when bonds and stereo are final. The topology is moved into the record
  // only after they have been computed from it.
  auto valence = core::assign_valences(core::ValenceGraph(topology), false);
  if (!valence) return fail(PE::Valence{errors::Box<errors::ValenceError>(std::move(valence).error())});
  record.topology = std::move(topology);
  record.properties = std::move(product.properties);
  record.atom_origins = std::move(product.atom_origins);
  record.bond_origins = std::move(product.bond_origins);
  record.explicit_valence = std::move(valence->explicit_valence);
  record.implicit_hydrogens = std::move(valence->implicit_hydrogens);
  return record;
}

}  // namespace
}  // namespace detail

using detail::Bond;
using detail::BondDirection;
using detail::BondOrder;

// Makes one product for each product template, in template order, so entry t belongs to template
// t. The first failure ends the call and the products already made are discarded. A reaction
// without product templates gives an empty set.
Result<ProductSet, ReactionRunError> generate_product_set(const Reaction& reaction,
                                                          std::span<const core::MoleculeRef> reactants,
                                                          const ReactantCombination& combination,
                                                          std::span<const ReactionCoordinateSelection> selections,
                                                          std::uint64_t set_index) {
  // Matches and selections are looked up by reactant index further down, so the three lengths have
  // to agree before anything is built.
  if (reactants.size() != combination.size()) {
    return fail(ReactionRunError::ReactantArity{.expected = reactants.size(), .actual = combination.size()});
  }
  if (reactants.size() != selections.size()) {
    return fail(ReactionRunError::CoordinateSelectionArity{.expected = reactants.size(), .actual = selections.size()});
  }
  // Both flags are worked out once over all reactants, because they hold for each product of the
  // set. One reactant with a conformer is enough for the first.
  bool has_coordinates = false;
  bool has_directed_bonds = false;
  for (const core::MoleculeRef& r : reactants) {
    if (!r.coordinates.conformers_2d.empty() || !r.coordinates.conformers_3d.empty()) {
      has_coordinates = true;
    }
    // Only reactant bonds are examined. Directions written in the product template alone don't
    // switch on the stereo detection.
    for (const Bond& b : r.topology.bonds()) {
      if (b.order == BondOrder::Single && b.direction != BondDirection::None) has_directed_bonds = true;
    }
  }
  ProductSet set;
  for (std::uint64_t t = 0; t < reaction.product_templates.size(); ++t) {
    auto product =
        detail::build_product(reaction, t, reactants, combination, selections, has_coordinates, has_directed_bonds);
    if (!product) {
      // The error names the set and the template, so a failure among many products can be traced
      // to its source.
      return fail(ReactionRunError::Product{
          .set = set_index, .template_ = t, .source = errors::Box<ReactionTemplateError>(std::move(product).error())});
    }
    set.push_back(*std::move(product));
  }
  return set;
}

}  // namespace quillmere::reaction
