// The product skeleton: each product template atom and bond made a row, then the matched reactant
// atoms mapped onto it by their map numbers, and the reactant's bonds between mapped atoms carried
// over where the template leaves them open.
#include <algorithm>

#include "product_build.hpp"

namespace quillmere::reaction::detail {

namespace {

// Bond rows out of range are passed over silently. add_template_bond tests the rows beforehand and
// fails on a bad one.
bool template_end_has_directed_bond(const model::QueryGraph& tmpl, std::uint64_t atom) {
  for (const auto& [n, bond] : tmpl.adjacency[atom]) {
    if (bond < tmpl.bonds.size() && is_directed(tmpl.bonds[bond].bond)) return true;
  }
  return false;
}

// The result is fractional because of the half orders, with 1.5 for an aromatic bond.
// set_reactant_bond_properties uses the difference of two such values to adjust hydrogens. An
// order not listed is an error, not zero.
Result<double, PE> valence_contribution(BondOrder order) {
  switch (order) {
    case BondOrder::Single:
    case BondOrder::DativeOne:
    case BondOrder::Dative:
      return 1.0;
    case BondOrder::Double:
      return 2.0;
    case BondOrder::Triple:
      return 3.0;
    case BondOrder::Quadruple:
      return 4.0;
    case BondOrder::Quintuple:
      return 5.0;
    case BondOrder::Hextuple:
      return 6.0;
    case BondOrder::OneAndHalf:
    case BondOrder::Aromatic:
      return 1.5;
    case BondOrder::TwoAndHalf:
      return 2.5;
    case BondOrder::ThreeAndHalf:
      return 3.5;
    case BondOrder::FourAndHalf:
      return 4.5;
    case BondOrder::FiveAndHalf:
      return 5.5;
    case BondOrder::Unspecified:
    case BondOrder::Ionic:
    case BondOrder::Hydrogen:
    case BondOrder::Zero:
      return 0.0;
    default:
      break;
  }
  return fail(PE::Valence{
      errors::Box<errors::ValenceError>(errors::ValenceError::BadBondType{.bond = std::nullopt, .order = order})});
}

// One template atom as a product row: its map number moved to "old_mapno" (and listed), its chirality
// only where the template creates it, and the charge, hydrogen count and isotope its query sets.
Result<void, PE> add_template_atom(ProductUnderConstruction& product, const model::QueryAtom& qatom, std::uint64_t i,
                                   std::uint64_t template_index) {
  auto made = qatom.to_atom();
  if (!made) return fail(PE::CarrierIdentity{std::move(made).error()});
  // The row number doubles as the atom id, so template atoms must be added in ascending order from
  // zero.
  Atom atom = *std::move(made);
  atom.id = AtomId(i);
  QM_TRY(std::optional<std::int32_t> map, template_map_number(qatom, template_index, ReactionRole::Product));
  // The number is removed from both places that hold it and kept only under k_old_map_key, where
  // walk_reactant_neighbors looks for it later. A number used by two template atoms lists both
  // rows, which is how one reactant atom comes to have several copies in the product.
  if (map) {
    product.map_number_atoms[*map].push_back(i);
    QM_TRY_VOID(drop_atom_property(atom, k_map_key));
    atom.properties.atom_map.reset();
    QM_TRY_VOID(put_atom_property(atom, k_old_map_key, PropertyValue::of_int(*map)));
  }
  // Cleared first, so a template atom's tag survives only with the Create flag. For other flags
  // the tag is worked out later from the matched reactant atom.
  atom.properties.chiral_tag = ChiralTag::Unspecified;
  QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(qatom.properties, i));
  if (flag == static_cast<std::int32_t>(InversionFlag::Create))
    atom.properties.chiral_tag = qatom.properties.chiral_tag;
  QM_TRY(std::optional<std::int32_t> charge, read_i32_property(atom.properties, i, keys::k_query_formal_charge));
  if (charge) atom.properties.formal_charge = static_cast<std::int8_t>(*charge);
  QM_TRY(std::optional<std::uint32_t> hcount, read_u32_property(atom.properties, i, keys::k_query_h_count));
  // A hydrogen count in the query is taken as exact, so implicit hydrogens are switched off along
  // with it.
  if (hcount) {
    atom.properties.explicit_hydrogens = static_cast<std::uint8_t>(*hcount);
    atom.properties.no_implicit = true;
  }
  // The mass is read only for its failure: a value that can't be converted stops the build, and a
  // good one is discarded.
  QM_TRY(std::optional<std::uint32_t> mass, read_u32_property(atom.properties, i, keys::k_query_mass));
  (void)mass;
  QM_TRY(std::optional<std::uint32_t> isotope, read_u32_property(atom.properties, i, keys::k_query_isotope));
  // An isotope of 0 in the query clears the label, while 13 sets it to 13. No query leaves what
  // to_atom gave.
  if (isotope) {
    atom.properties.isotope =
        *isotope == 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(*isotope));
  }
  // The three lists grow together so that one row number serves them all. The empty origin marks
  // an atom that no reactant has supplied yet.
  product.atoms.push_back(std::move(atom));
  product.neighbours.emplace_back();
  product.atom_origins.emplace_back();
  return {};
}

// One template bond as a product row, with what its query says of the order and of stereo left open.
Result<void, PE> add_template_bond(ProductUnderConstruction& product, const model::QueryGraph& tmpl, std::uint64_t k) {
  const model::QueryBond& qbond = tmpl.bonds[k];
  const std::uint64_t b = index(qbond.bond.begin);
  const std::uint64_t e = index(qbond.bond.end);
  // The product rows of the ends equal their template rows, since the template atoms were added
  // first and in order.
  QM_TRY(std::uint64_t id, append_product_bond_row(product, b, e, qbond.bond.order));
  Bond& bond = product.bonds[id];
  bond.direction = qbond.bond.direction;
  if (qbond.predicate_origin == model::PredicateOrigin::Explicit) {
    // Negations are peeled off, however deeply nested, and the tests below look at the predicate
    // underneath. The loop stops at the first node that isn't a Not.
    const model::BondPredicateTree* top = &qbond.predicate;
    while (const auto* negated = std::get_if<model::BondPredicateTree::Not>(&top->node())) top = negated->operand.get();
    // An alternative of orders on a single bond is settled by the end atoms: aromatic if both are
    // aromatic, otherwise single.
    if (std::holds_alternative<model::BondPredicateTree::Or>(top->node()) && qbond.bond.order == BondOrder::Single) {
      const bool aromatic = product.atoms[b].properties.is_aromatic && product.atoms[e].properties.is_aromatic;
      bond.order = aromatic ? BondOrder::Aromatic : BondOrder::Single;
      bond.is_aromatic = aromatic;
    } else if (top->leaf() != nullptr && top->leaf()->index() == 0) {
      QM_TRY_VOID(put_bond_property(bond, k_null_bond_key, PropertyValue::of_int(1)));
    }
  }
  if (qbond.bond.order == BondOrder::Double) {
    if (b >= tmpl.adjacency.size() || e >= tmpl.adjacency.size()) {
      return fail(invariant("convertTemplateToMol", "degree atom row out of range"));
    }
    // Stereo needs a further neighbour at each end. A terminal double bond has an end of degree 1
    // and is passed over.
    if (tmpl.adjacency[b].size() >= 2 && tmpl.adjacency[e].size() >= 2) {
      // The rows of both ends are tested here because the search that follows would skip a bad row
      // instead of reporting it.
      for (std::uint64_t end : {b, e}) {
        for (const auto& [n, nb] : tmpl.adjacency[end]) {
          if (nb >= tmpl.bonds.size()) {
            return fail(invariant("getNeighboringDirectedBond", "incident bond row out of range"));
          }
        }
      }
      // One directed bond is not enough: unless both ends have one, the template does not define
      // the geometry and the bond is marked as unknown.
      if (!template_end_has_directed_bond(tmpl, b) || !template_end_has_directed_bond(tmpl, e)) {
        QM_TRY_VOID(put_bond_property(bond, k_unknown_stereo_key, PropertyValue::of_int(1)));
      }
    }
  }
  // Merged into the store, not put in its place, so the marks set above stay beside the template's
  // own properties.
  QM_TRY_VOID(merge_bond_properties(bond, qbond.bond.properties()));
  return {};
}

}  // namespace

// Atoms go first because each bond row needs its two end atoms to exist and reads their aromatic
// flags. Afterwards product row i stands for template atom i; atoms from the reactants are
// appended behind them.
Result<ProductUnderConstruction, PE> convert_template_to_product(const model::QueryGraph& tmpl,
                                                                 std::uint64_t template_index) {
  ProductUnderConstruction product;
  for (std::uint64_t i = 0; i < tmpl.atoms.size(); ++i)
    QM_TRY_VOID(add_template_atom(product, tmpl.atoms[i], i, template_index));
  for (std::uint64_t k = 0; k < tmpl.bonds.size(); ++k) QM_TRY_VOID(add_template_bond(product, tmpl, k));
  return product;
}

// The order of the arguments doesn't matter: 5 and 2 are looked up as (2, 5). The search relies on
// the list being sorted, which map_reactant_to_product sees to.
bool has_mapped_pair(const ReactantProductMapping& mapping, std::int32_t a, std::int32_t b) {
  const std::pair<std::int32_t, std::int32_t> key{std::min(a, b), std::max(a, b)};
  return std::binary_search(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end(), key);
}

// Here tmpl is the reactant template, and match[t] is the reactant atom that template atom t
// matched. Each matched atom ends up either mapped, with one or more product rows, or skipped.
// Atoms outside the match get neither mark and are left for the neighbour walk to find.
Result<ReactantProductMapping, PE> map_reactant_to_product(const ReactantMatch& match, const model::QueryGraph& tmpl,
                                                           std::uint64_t template_index,
                                                           const ProductUnderConstruction& product,
                                                           std::uint64_t reactant_atoms) {
  constexpr std::string_view stage = "getAtomMappingsReactantProduct";
  if (reactant_atoms >= k_u32_limit)
    return fail(PE::RowOverflow{.kind = "reactant atom count", .index = reactant_atoms});
  ReactantProductMapping mapping;
  mapping.mapped_atoms.assign(reactant_atoms, 0);
  mapping.skipped_atoms.assign(reactant_atoms, 0);
  for (const model::QueryBond& qbond : tmpl.bonds) {
    const std::uint64_t b = index(qbond.bond.begin);
    const std::uint64_t e = index(qbond.bond.end);
    if (b >= tmpl.atoms.size()) return fail(invariant(stage, "template bond begin atom out of range"));
    if (e >= tmpl.atoms.size()) return fail(invariant(stage, "template bond end atom out of range"));
    QM_TRY(std::optional<std::int32_t> mb, template_map_number(tmpl.atoms[b], template_index, ReactionRole::Reactant));
    QM_TRY(std::optional<std::int32_t> me, template_map_number(tmpl.atoms[e], template_index, ReactionRole::Reactant));
    // An end without a map number is entered as 0, so a bond from it to atom 3 is stored as (0,
    // 3).
    const std::int32_t x = mb.value_or(0);
    const std::int32_t y = me.value_or(0);
    mapping.mapped_bond_pairs.emplace_back(std::min(x, y), std::max(x, y));
  }
  // Sorting comes first because unique removes only adjacent repeats, and the binary search in
  // has_mapped_pair needs the order.
  std::sort(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end());
  mapping.mapped_bond_pairs.erase(std::unique(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end()),
                                  mapping.mapped_bond_pairs.end());
  for (std::uint64_t t = 0; t < match.size(); ++t) {
    const std::uint64_t r = match[t];
    if (r >= k_u32_limit) return fail(PE::RowOverflow{.kind = "matched reactant row", .index = r});
    if (t >= tmpl.atoms.size()) return fail(invariant(stage, "matched template atom out of range", r));
    QM_TRY(std::optional<std::int32_t> map, template_map_number(tmpl.atoms[t], template_index, ReactionRole::Reactant));
    const auto listed = map ? product.map_number_atoms.find(*map) : product.map_number_atoms.end();
    // The template atom has no number, or one the product template doesn't use, so the reaction
    // removes this atom. The walk never steps onto a skipped atom.
    if (listed == product.map_number_atoms.end()) {
      if (r >= mapping.skipped_atoms.size()) return fail(invariant(stage, "skipped bit index out of range", r));
      mapping.skipped_atoms[r] = 1;
      continue;
    }
    // With number 1 listed at product rows 0 and 4 and matched to reactant atom 7, atom 7 maps to
    // {0, 4}, and rows 0 and 4 each map back to 7.
    for (std::uint64_t p : listed->second) {
      mapping.reactant_to_product[r].push_back(p);
      if (r >= mapping.mapped_atoms.size()) return fail(invariant(stage, "mapped bit index out of range", r));
      mapping.mapped_atoms[r] = 1;
      if (p >= product.atoms.size()) return fail(invariant(stage, "product row out of range", r, p));
      mapping.product_to_reactant[p] = r;
    }
  }
  return mapping;
}

// Runs straight after the mapping, while the product holds no copied atoms from this reactant. It
// therefore visits only bonds whose ends this reactant's match supplied, and brings in the
// reactant's version where the template bond is open or the reactant bond has a query.
Result<void, PE> set_reactant_bond_properties(ProductUnderConstruction& product, const model::Topology& reactant,
                                              const ReactantProductMapping& mapping, std::uint64_t slot) {
  for (std::uint64_t id = 0; id < product.bonds.size(); ++id) {
    Bond& bond = product.bonds[id];
    const auto rb_it = mapping.product_to_reactant.find(index(bond.begin));
    const auto re_it = mapping.product_to_reactant.find(index(bond.end));
    // An end missing from the mapping belongs to another reactant or was created by the template,
    // so this reactant has nothing to say about the bond.
    if (rb_it == mapping.product_to_reactant.end() || re_it == mapping.product_to_reactant.end()) continue;
    const std::uint64_t rb = rb_it->second;
    const std::uint64_t re = re_it->second;
    if (rb >= reactant.atom_count()) return fail(atom_out_of_range(rb, reactant.atom_count()));
    if (re >= reactant.atom_count()) return fail(atom_out_of_range(re, reactant.atom_count()));
    const std::optional<std::uint64_t> found = reactant_bond_between(reactant, rb, re);
    // The atoms weren't bonded in the reactant. The reaction forms this bond, and the template's
    // version stands.
    if (!found) continue;
    if (*found >= reactant.bond_count()) {
      return fail(invariant("setReactantBondPropertiesToProduct", "reactant edge bond row out of range", rb));
    }
    const Bond& source = reactant.bond(BondId(*found));
    const bool open =
        bond.properties().get(k_null_bond_key) != nullptr || bond.properties().get(k_bond_query_key) != nullptr;
    // A template bond with a definite order is kept as it is, unless the reactant bond itself has
    // a query.
    if (!open && !source.query()) continue;
    if (source.query()) {
      QM_TRY(double before, valence_contribution(bond.order));
      QM_TRY(double after, valence_contribution(source.order));
      // The whole reactant bond replaces the product's, but id and ends must stay the product's
      // own, because the source's refer to reactant rows.
      Bond copy = source;
      copy.id = bond.id;
      copy.begin = bond.begin;
      copy.end = bond.end;
      bond = std::move(copy);
      const double d = after - before;
      // A higher bond order uses up explicit hydrogens at both ends; a lower one gives none back.
      // Going from single to double, d = 1 and 3 hydrogens become 2. From single to aromatic, d =
      // 0.5, so 2 become 1 (1.5 cut down) and 1 becomes 0.
      if (d > 0) {
        for (AtomId end : {bond.begin, bond.end}) {
          std::uint8_t& hs = product.atoms[index(end)].properties.explicit_hydrogens;
          if (hs == 0) continue;
          const double left = static_cast<double>(hs) - d;
          hs = left < 1 ? 0 : static_cast<std::uint8_t>(left);
        }
      }
    } else {
      bond.order = source.order;
    }
    if (bond.order == BondOrder::Double && source.direction == BondDirection::EitherDouble) {
      bond.direction = BondDirection::EitherDouble;
    }
    bond.is_aromatic = source.is_aromatic;
    bond.set_properties(source.properties());
    // Dropped after the reactant's properties are set, so the marker is gone whichever side it
    // came from and the bond no longer counts as open through it.
    QM_TRY_VOID(drop_bond_property(bond, k_null_bond_key));
    product.bond_origins[id] = ProductOrigin{.slot = slot, .row = *found};
  }
  return {};
}

}  // namespace quillmere::reaction::detail
