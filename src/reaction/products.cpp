// Product sets: the product skeleton from each product template, the reactant atoms and bonds carried
// into it (mapping, bond properties, the walk through unmatched atoms, chirality, double-bond stereo,
// stereo groups, coordinates) and the finishing steps (adjacency, bond stereo, valences).
#include <algorithm>
#include <deque>
#include <map>
#include <string>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/chiral_inversion.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/reaction/run.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::reaction {
namespace {

using model::Atom;
using model::Bond;
using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using PE = ReactionTemplateError;
using Origins = std::vector<std::optional<ProductOrigin>>;

constexpr std::string_view k_map_key = "molAtomMapNumber";
constexpr std::string_view k_inversion_key = "molInversionFlag";
constexpr std::string_view k_old_map_key = "old_mapno";
constexpr std::string_view k_null_bond_key = "NullBond";
constexpr std::string_view k_unknown_stereo_key = "_UnknownStereoRxnBond";
constexpr std::string_view k_bond_query_key = "_MolFileBondQuery";
constexpr std::string_view k_atom_query_key = "_MolFileAtomQuery";
constexpr std::uint64_t k_u32_limit = std::uint64_t{1} << 32;

struct ProductUnderConstruction {
  std::vector<Atom> atoms;
  std::vector<Bond> bonds;
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> neighbours;  // (atom, bond)
  Origins atom_origins;
  Origins bond_origins;
  std::map<std::int32_t, std::vector<std::uint64_t>> map_number_atoms;
  std::vector<model::StereoGroup> stereo_groups;
  model::PropertyStore properties;
};

struct ReactantProductMapping {
  std::vector<std::uint8_t> mapped_atoms;
  std::vector<std::uint8_t> skipped_atoms;
  std::map<std::uint64_t, std::vector<std::uint64_t>> reactant_to_product;
  std::map<std::uint64_t, std::uint64_t> product_to_reactant;
  std::vector<std::pair<std::int32_t, std::int32_t>> mapped_bond_pairs;  // sorted, unique
};

struct ConformerAccumulator {
  std::vector<model::Point3D> points;
  bool is_3d = false;
};

PE invariant(std::string_view stage, std::string_view detail, std::optional<std::uint64_t> reactant_atom = {},
             std::optional<std::uint64_t> product_atom = {}, std::optional<BondId> bond = {}) {
  return PE::Invariant{
      .stage = stage, .detail = detail, .reactant_atom = reactant_atom, .product_atom = product_atom, .bond = bond};
}

PE atom_out_of_range(std::uint64_t atom, std::uint64_t count) {
  return PE::TopologyEdit{errors::TopologyEditError::AtomOutOfRange{.atom = AtomId(atom), .atom_count = count}};
}

PE atom_property_failure(errors::MoleculePropertyError e) {
  return PE::AtomProperty{model::to_atom_property_error(std::move(e))};
}

PE bond_property_failure(const errors::MoleculePropertyError& e) {
  return PE::BondValue{model::to_bond_property_error(e)};
}

Result<void, PE> put_atom_property(Atom& atom, std::string_view key, PropertyValue value) {
  if (auto ok = atom.properties.props.insert(model::PropertyText(key), std::move(value)); !ok) {
    return fail(atom_property_failure(std::move(ok).error()));
  }
  return {};
}

Result<void, PE> drop_atom_property(Atom& atom, std::string_view key) {
  if (atom.properties.props.get(key) == nullptr) return {};
  if (auto ok = atom.properties.props.remove(key); !ok) return fail(atom_property_failure(std::move(ok).error()));
  return {};
}

Result<void, PE> put_bond_property(Bond& bond, std::string_view key, PropertyValue value) {
  auto ok = bond.edit_properties(
      [&](model::PropertyStore& props) { return props.insert(model::PropertyText(key), std::move(value)); });
  if (!ok) {
    return fail(bond_property_failure(ok.error()));
  }
  return {};
}

Result<void, PE> drop_bond_property(Bond& bond, std::string_view key) {
  if (bond.properties().get(key) == nullptr) return {};
  auto ok = bond.edit_properties([&](model::PropertyStore& props) { return props.remove(key); });
  if (!ok) return fail(bond_property_failure(ok.error()));
  return {};
}

// Merge mode: each key of `from`, in its order, inserted or overwritten.
Result<void, PE> merge_bond_properties(Bond& into, const model::PropertyStore& from) {
  for (const model::PropertyEntry& entry : from.entries()) {
    auto ok = into.edit_properties([&](model::PropertyStore& props) { return props.insert(entry.key, entry.value); });
    if (!ok) return fail(bond_property_failure(ok.error()));
  }
  return {};
}

Result<std::optional<std::int32_t>, PE> read_i32_property(const model::AtomProperties& props, std::uint64_t atom,
                                                          std::string_view key) {
  const PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::int32_t>{};
  auto read = model::property_value_to_i32(*value);
  if (!read) return fail(PE::PropertyInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()});
  return std::optional<std::int32_t>(*read);
}

Result<std::optional<std::uint32_t>, PE> read_u32_property(const model::AtomProperties& props, std::uint64_t atom,
                                                           std::string_view key) {
  const PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::uint32_t>{};
  auto read = model::property_value_to_u32(*value);
  if (!read) return fail(PE::PropertyUInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()});
  return std::optional<std::uint32_t>(*read);
}

Result<std::optional<std::int32_t>, PE> read_mol_inversion_flag(const model::AtomProperties& props, std::uint64_t atom) {
  if (props.mol_inversion_flag()) return std::optional<std::int32_t>(*props.mol_inversion_flag());
  return read_i32_property(props, atom, k_inversion_key);
}

Result<std::optional<std::int32_t>, PE> template_map_number(const model::QueryAtom& atom, std::uint64_t template_index,
                                                            ReactionRole role) {
  auto map = template_atom_map(atom, role, template_index);
  if (!map) return fail(PE::TemplateProperty{std::move(map).error()});
  return *map;
}

bool is_directed(const Bond& bond) {
  return bond.order != BondOrder::Double &&
         (bond.direction == BondDirection::EndDownRight || bond.direction == BondDirection::EndUpRight);
}

std::optional<std::uint64_t> product_bond_between(const ProductUnderConstruction& product, std::uint64_t a,
                                                  std::uint64_t b) {
  for (const auto& [n, bond] : product.neighbours[a]) {
    if (n == b) return bond;
  }
  return std::nullopt;
}

// `find_bond_between` with its range checks.
Result<std::optional<std::uint64_t>, PE> checked_product_bond_between(const ProductUnderConstruction& product,
                                                                      std::uint64_t a, std::uint64_t b) {
  const std::uint64_t count = product.atoms.size();
  if (a >= count) return fail(atom_out_of_range(a, count));
  if (b >= count) return fail(atom_out_of_range(b, count));
  return product_bond_between(product, a, b);
}

std::optional<std::uint64_t> reactant_bond_between(const model::Topology& reactant, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(a))) {
    if (index(entry.neighbor) == b) return index(entry.bond);
  }
  return std::nullopt;
}

// Appends a bond row and its neighbour entries; an aromatic order marks both atoms aromatic.
Result<std::uint64_t, PE> append_product_bond_row(ProductUnderConstruction& product, std::uint64_t a, std::uint64_t b,
                                                  BondOrder order) {
  const std::uint64_t count = product.atoms.size();
  if (a >= count) return fail(atom_out_of_range(a, count));
  if (b >= count) return fail(atom_out_of_range(b, count));
  if (a == b || product_bond_between(product, a, b)) {
    return fail(PE::TopologyEdit{errors::TopologyEditError::DuplicateBond{.begin = AtomId(a), .end = AtomId(b)}});
  }
  const std::uint64_t id = product.bonds.size();
  Bond bond;
  bond.id = BondId(id);
  bond.begin = AtomId(a);
  bond.end = AtomId(b);
  bond.order = order;
  if (order == BondOrder::Aromatic) {
    bond.is_aromatic = true;
    product.atoms[a].properties.is_aromatic = true;
    product.atoms[b].properties.is_aromatic = true;
  }
  product.bonds.push_back(std::move(bond));
  product.bond_origins.emplace_back();
  product.neighbours[a].emplace_back(b, id);
  product.neighbours[b].emplace_back(a, id);
  return id;
}

// ---- the skeleton -----------------------------------------------------------------------------------

bool template_end_has_directed_bond(const model::QueryGraph& tmpl, std::uint64_t atom) {
  for (const auto& [n, bond] : tmpl.adjacency[atom]) {
    if (bond < tmpl.bonds.size() && is_directed(tmpl.bonds[bond].bond)) return true;
  }
  return false;
}

Result<ProductUnderConstruction, PE> convert_template_to_product(const model::QueryGraph& tmpl,
                                                                 std::uint64_t template_index) {
  ProductUnderConstruction product;
  for (std::uint64_t i = 0; i < tmpl.atoms.size(); ++i) {
    const model::QueryAtom& qatom = tmpl.atoms[i];
    auto made = qatom.to_atom();
    if (!made) return fail(PE::CarrierIdentity{std::move(made).error()});
    Atom atom = *std::move(made);
    atom.id = AtomId(i);
    QM_TRY(std::optional<std::int32_t> map, template_map_number(qatom, template_index, ReactionRole::Product));
    if (map) {
      product.map_number_atoms[*map].push_back(i);
      QM_TRY_VOID(drop_atom_property(atom, k_map_key));
      atom.properties.atom_map.reset();
      QM_TRY_VOID(put_atom_property(atom, k_old_map_key, PropertyValue::of_int(*map)));
    }
    atom.properties.chiral_tag = ChiralTag::Unspecified;
    QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(qatom.properties, i));
    if (flag == static_cast<std::int32_t>(InversionFlag::Create)) atom.properties.chiral_tag = qatom.properties.chiral_tag;
    QM_TRY(std::optional<std::int32_t> charge, read_i32_property(atom.properties, i, keys::k_query_formal_charge));
    if (charge) atom.properties.formal_charge = static_cast<std::int8_t>(*charge);
    QM_TRY(std::optional<std::uint32_t> hcount, read_u32_property(atom.properties, i, keys::k_query_h_count));
    if (hcount) {
      atom.properties.explicit_hydrogens = static_cast<std::uint8_t>(*hcount);
      atom.properties.no_implicit = true;
    }
    QM_TRY(std::optional<std::uint32_t> mass, read_u32_property(atom.properties, i, keys::k_query_mass));
    (void)mass;
    QM_TRY(std::optional<std::uint32_t> isotope, read_u32_property(atom.properties, i, keys::k_query_isotope));
    if (isotope) {
      atom.properties.isotope = *isotope == 0 ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(*isotope));
    }
    product.atoms.push_back(std::move(atom));
    product.neighbours.emplace_back();
    product.atom_origins.emplace_back();
  }
  for (std::uint64_t k = 0; k < tmpl.bonds.size(); ++k) {
    const model::QueryBond& qbond = tmpl.bonds[k];
    const std::uint64_t b = index(qbond.bond.begin);
    const std::uint64_t e = index(qbond.bond.end);
    QM_TRY(std::uint64_t id, append_product_bond_row(product, b, e, qbond.bond.order));
    Bond& bond = product.bonds[id];
    bond.direction = qbond.bond.direction;
    if (qbond.predicate_origin == model::PredicateOrigin::Explicit) {
      const model::BondPredicateTree* top = &qbond.predicate;
      while (const auto* negated = std::get_if<model::BondPredicateTree::Not>(&top->node())) top = negated->operand.get();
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
      if (tmpl.adjacency[b].size() >= 2 && tmpl.adjacency[e].size() >= 2) {
        for (std::uint64_t end : {b, e}) {
          for (const auto& [n, nb] : tmpl.adjacency[end]) {
            if (nb >= tmpl.bonds.size()) {
              return fail(invariant("getNeighboringDirectedBond", "incident bond row out of range"));
            }
          }
        }
        if (!template_end_has_directed_bond(tmpl, b) || !template_end_has_directed_bond(tmpl, e)) {
          QM_TRY_VOID(put_bond_property(bond, k_unknown_stereo_key, PropertyValue::of_int(1)));
        }
      }
    }
    QM_TRY_VOID(merge_bond_properties(bond, qbond.bond.properties()));
  }
  return product;
}

// ---- mapping and bond properties --------------------------------------------------------------------

bool has_mapped_pair(const ReactantProductMapping& mapping, std::int32_t a, std::int32_t b) {
  const std::pair<std::int32_t, std::int32_t> key{std::min(a, b), std::max(a, b)};
  return std::binary_search(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end(), key);
}

Result<ReactantProductMapping, PE> map_reactant_to_product(const ReactantMatch& match, const model::QueryGraph& tmpl,
                                                           std::uint64_t template_index,
                                                           const ProductUnderConstruction& product,
                                                           std::uint64_t reactant_atoms) {
  constexpr std::string_view stage = "getAtomMappingsReactantProduct";
  if (reactant_atoms >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant atom count", .index = reactant_atoms});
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
    const std::int32_t x = mb.value_or(0);
    const std::int32_t y = me.value_or(0);
    mapping.mapped_bond_pairs.emplace_back(std::min(x, y), std::max(x, y));
  }
  std::sort(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end());
  mapping.mapped_bond_pairs.erase(std::unique(mapping.mapped_bond_pairs.begin(), mapping.mapped_bond_pairs.end()),
                                  mapping.mapped_bond_pairs.end());
  for (std::uint64_t t = 0; t < match.size(); ++t) {
    const std::uint64_t r = match[t];
    if (r >= k_u32_limit) return fail(PE::RowOverflow{.kind = "matched reactant row", .index = r});
    if (t >= tmpl.atoms.size()) return fail(invariant(stage, "matched template atom out of range", r));
    QM_TRY(std::optional<std::int32_t> map, template_map_number(tmpl.atoms[t], template_index, ReactionRole::Reactant));
    const auto listed = map ? product.map_number_atoms.find(*map) : product.map_number_atoms.end();
    if (listed == product.map_number_atoms.end()) {
      if (r >= mapping.skipped_atoms.size()) return fail(invariant(stage, "skipped bit index out of range", r));
      mapping.skipped_atoms[r] = 1;
      continue;
    }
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

Result<double, PE> valence_contribution(BondOrder order) {
  switch (order) {
    case BondOrder::Single: case BondOrder::DativeOne: case BondOrder::Dative: return 1.0;
    case BondOrder::Double: return 2.0;
    case BondOrder::Triple: return 3.0;
    case BondOrder::Quadruple: return 4.0;
    case BondOrder::Quintuple: return 5.0;
    case BondOrder::Hextuple: return 6.0;
    case BondOrder::OneAndHalf: case BondOrder::Aromatic: return 1.5;
    case BondOrder::TwoAndHalf: return 2.5;
    case BondOrder::ThreeAndHalf: return 3.5;
    case BondOrder::FourAndHalf: return 4.5;
    case BondOrder::FiveAndHalf: return 5.5;
    case BondOrder::Unspecified: case BondOrder::Ionic: case BondOrder::Hydrogen: case BondOrder::Zero: return 0.0;
    default: break;
  }
  return fail(PE::Valence{errors::Box<errors::ValenceError>(errors::ValenceError::BadBondType{.bond = std::nullopt, .order = order})});
}

Result<void, PE> set_reactant_bond_properties(ProductUnderConstruction& product, const model::Topology& reactant,
                                              const ReactantProductMapping& mapping, std::uint64_t slot) {
  for (std::uint64_t id = 0; id < product.bonds.size(); ++id) {
    Bond& bond = product.bonds[id];
    const auto rb_it = mapping.product_to_reactant.find(index(bond.begin));
    const auto re_it = mapping.product_to_reactant.find(index(bond.end));
    if (rb_it == mapping.product_to_reactant.end() || re_it == mapping.product_to_reactant.end()) continue;
    const std::uint64_t rb = rb_it->second;
    const std::uint64_t re = re_it->second;
    if (rb >= reactant.atom_count()) return fail(atom_out_of_range(rb, reactant.atom_count()));
    if (re >= reactant.atom_count()) return fail(atom_out_of_range(re, reactant.atom_count()));
    const std::optional<std::uint64_t> found = reactant_bond_between(reactant, rb, re);
    if (!found) continue;
    if (*found >= reactant.bond_count()) {
      return fail(invariant("setReactantBondPropertiesToProduct", "reactant edge bond row out of range", rb));
    }
    const Bond& source = reactant.bond(BondId(*found));
    const bool open = bond.properties().get(k_null_bond_key) != nullptr || bond.properties().get(k_bond_query_key) != nullptr;
    if (!open && !source.query()) continue;
    if (source.query()) {
      QM_TRY(double before, valence_contribution(bond.order));
      QM_TRY(double after, valence_contribution(source.order));
      Bond copy = source;
      copy.id = bond.id;
      copy.begin = bond.begin;
      copy.end = bond.end;
      bond = std::move(copy);
      const double d = after - before;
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
    QM_TRY_VOID(drop_bond_property(bond, k_null_bond_key));
    product.bond_origins[id] = ProductOrigin{.slot = slot, .row = *found};
  }
  return {};
}

// ---- coordinates, bonds and carried atom settings ---------------------------------------------------

std::string selection_text(const ReactionCoordinateSelection& s) {
  if (s.kind == ReactionCoordinateSelection::Kind::TwoD) return "TwoD { id: " + std::to_string(s.id) + " }";
  if (s.kind == ReactionCoordinateSelection::Kind::ThreeD) return "ThreeD { id: " + std::to_string(s.id) + " }";
  return "Auto";
}

Result<void, PE> generate_product_conformers(ConformerAccumulator& acc, const model::Topology& reactant,
                                             const model::CoordinateBlock* coordinates,
                                             const ReactantProductMapping& mapping,
                                             const ReactionCoordinateSelection& selection) {
  if (coordinates == nullptr || (coordinates->conformers_2d.empty() && coordinates->conformers_3d.empty())) return {};
  const model::Conformer2D* two_d = nullptr;
  const model::Conformer3D* three_d = nullptr;
  using Kind = ReactionCoordinateSelection::Kind;
  auto missing = [&] {
    return PE::CoordinateSelection{errors::Box<errors::SmilesWriteError>(
        errors::SmilesWriteError::MissingCoordinateSelection{.selection = selection_text(selection)})};
  };
  if (selection.kind == Kind::TwoD) {
    for (const auto& c : coordinates->conformers_2d) {
      if (c.id == selection.id) { two_d = &c; break; }
    }
    if (two_d == nullptr) return fail(missing());
  } else if (selection.kind == Kind::ThreeD) {
    for (const auto& c : coordinates->conformers_3d) {
      if (c.id == selection.id) { three_d = &c; break; }
    }
    if (three_d == nullptr) return fail(missing());
  } else if (coordinates->source_conformer_order) {
    const auto& order = *coordinates->source_conformer_order;
    if (order.empty()) return {};
    if (order.front() == types::CoordinateDimension::TwoD) {
      if (coordinates->conformers_2d.empty()) return {};
      two_d = &coordinates->conformers_2d.front();
    } else {
      if (coordinates->conformers_3d.empty()) return {};
      three_d = &coordinates->conformers_3d.front();
    }
  } else if (coordinates->conformers_3d.empty()) {
    two_d = &coordinates->conformers_2d.front();
  } else if (coordinates->conformers_2d.empty()) {
    three_d = &coordinates->conformers_3d.front();
  } else {
    return fail(PE::Coordinate{errors::CoordinatesError::MissingSourceConformerOrder{}});
  }
  if (three_d != nullptr && three_d->is_3d) acc.is_3d = true;
  const std::uint64_t rows = two_d != nullptr ? two_d->coords.size() : three_d->coords.size();
  const std::uint64_t atom_count = reactant.atom_count();
  for (const auto& [r, products] : mapping.reactant_to_product) {
    if (products.empty()) continue;
    if (products.size() >= 2) {
      platform::warn("reactant atom match more than one product atom, coordinates need to be revised");
    }
    if (r >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant coordinate atom", .index = r});
    for (std::uint64_t p : products) {
      if (rows != atom_count) {
        return fail(PE::Coordinate{errors::CoordinatesError::RowCount{
            .dimension = two_d != nullptr ? "2D" : "3D",
            .conformer = two_d != nullptr ? two_d->id : three_d->id,
            .rows = rows,
            .atom_count = atom_count}});
      }
      if (r >= atom_count) {
        return fail(invariant("generateProductConformers", "reactant conformer atom out of range", r));
      }
      if (p > 4294967294ULL) return fail(PE::Coordinate{errors::CoordinatesError::AtomIndexOverflow{.atom = p}});
      if (acc.points.size() < p + 1) acc.points.resize(p + 1);
      acc.points[p] = two_d != nullptr ? model::Point3D{two_d->coords[r].x, two_d->coords[r].y, 0.0} : three_d->coords[r];
    }
  }
  return {};
}

Result<std::uint64_t, PE> add_product_bond(ProductUnderConstruction& product, const Bond& source, std::uint64_t a,
                                           std::uint64_t b, std::uint64_t slot) {
  QM_TRY(std::uint64_t id, append_product_bond_row(product, a, b, source.order));
  if (source.query()) product.bonds[id].set_query(source.query());
  product.bond_origins[id] = ProductOrigin{.slot = slot, .row = index(source.id)};
  return id;
}

Result<void, PE> add_missing_product_bonds(const Bond& source, ProductUnderConstruction& product,
                                           ReactantProductMapping& mapping, std::uint64_t slot) {
  const std::uint64_t rb = index(source.begin);
  const std::uint64_t re = index(source.end);
  const std::vector<std::uint64_t> begins = mapping.reactant_to_product[rb];
  const std::vector<std::uint64_t> ends = mapping.reactant_to_product[re];
  if (begins.size() != ends.size()) {
    return fail(invariant("addMissingProductBonds", "different number of start-end points", rb, {}, source.id));
  }
  for (std::uint64_t k = 0; k < begins.size(); ++k) {
    QM_TRY(std::uint64_t id, add_product_bond(product, source, begins[k], ends[k], slot));
    (void)id;
  }
  return {};
}

void copy_implicit_atom_properties(Atom& p, const Atom& r) {
  if (p.element != r.element) return;
  const model::PropertyStore& props = p.properties.props;
  if (props.get(keys::k_query_formal_charge) == nullptr) p.properties.formal_charge = r.properties.formal_charge;
  if (props.get(keys::k_query_isotope) == nullptr) {
    p.properties.isotope = r.properties.isotope == std::optional<std::uint16_t>(0) ? std::nullopt : r.properties.isotope;
  }
  if (props.get(keys::k_reaction_degree_changed) == nullptr && props.get(keys::k_query_h_count) == nullptr) {
    p.properties.explicit_hydrogens = r.properties.explicit_hydrogens;
    p.properties.no_implicit = r.properties.no_implicit;
  }
}

Result<void, PE> apply_mol_inversion_flag(ChiralTag tag, Atom& p, std::uint64_t p_index) {
  QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(p.properties, p_index));
  if (!flag) return fail(PE::MissingProperty{.atom = AtomId(p_index), .key = std::string(k_inversion_key)});
  switch (*flag) {
    case 0: case 2: p.properties.chiral_tag = tag; break;
    case 1:
      if (tag == ChiralTag::TetrahedralCw) {
        p.properties.chiral_tag = ChiralTag::TetrahedralCcw;
      } else if (tag == ChiralTag::TetrahedralCcw) {
        p.properties.chiral_tag = ChiralTag::TetrahedralCw;
      } else {
        platform::warn("unsupported chiral type on reactant atom ignored");
      }
      break;
    case 3: p.properties.chiral_tag = ChiralTag::Unspecified; break;
    case 4: break;
    default: platform::warn("unrecognized chiral inversion/retention flag on product atom ignored");
  }
  return {};
}

std::optional<std::uint64_t> first_value_not_in(std::span<const std::uint64_t> values, std::size_t& pos,
                                                std::span<const std::int64_t> list) {
  while (pos < values.size()) {
    const std::uint64_t v = values[pos++];
    if (std::find(list.begin(), list.end(), static_cast<std::int64_t>(v)) == list.end()) return v;
  }
  return std::nullopt;
}

// ---- chirality of carried atoms ---------------------------------------------------------------------

Result<void, PE> invert_product_atom(Atom& atom) {
  if (auto ok = core::invert_chiral_tag(atom); !ok) return fail(PE::StereoOrder{std::move(ok).error()});
  return {};
}

Result<void, PE> correct_matched_atom_chirality(const model::Topology& reactant, std::uint64_t r,
                                                ProductUnderConstruction& product,
                                                const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "checkAndCorrectChiralityOfMatchingAtomsInProduct";
  const auto copies = mapping.reactant_to_product.find(r);
  if (copies == mapping.reactant_to_product.end()) return {};
  for (std::uint64_t p : copies->second) {
    if (p >= product.atoms.size()) return fail(invariant(stage, "product atom row missing", r, p));
    if (r >= reactant.atom_count()) return fail(invariant(stage, "reactant atom row missing", r, p));
    const ChiralTag tag = reactant.atom(AtomId(r)).properties.chiral_tag;
    QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(product.atoms[p].properties, p));
    if (tag == ChiralTag::Unspecified || tag == ChiralTag::Other || (flag && *flag >= 3)) continue;
    const auto reactant_row = reactant.neighbors(AtomId(r));
    const auto& product_row = product.neighbours[p];
    const std::uint64_t rd = reactant_row.size();
    const std::uint64_t pd = product_row.size();
    if (rd < 3 || pd < 3 || (rd > pd ? rd - pd : pd - rd) > 1) continue;
    std::vector<std::uint64_t> reactant_order;
    for (const model::AdjacencyEntry& entry : reactant_row) {
      if (index(entry.bond) >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant bond", .index = index(entry.bond)});
      reactant_order.push_back(index(entry.bond));
    }
    std::vector<std::int64_t> product_order;
    bool unmapped_seen = false;
    bool give_up = false;
    for (const auto& [n, bond] : product_row) {
      const auto n_r = mapping.product_to_reactant.find(n);
      if (n_r == mapping.product_to_reactant.end()) {
        if (unmapped_seen) { give_up = true; break; }
        unmapped_seen = true;
        product_order.push_back(-1);
        continue;
      }
      if (n_r->second >= reactant.atom_count()) return fail(atom_out_of_range(n_r->second, reactant.atom_count()));
      const std::optional<std::uint64_t> rbond = reactant_bond_between(reactant, r, n_r->second);
      if (!rbond) return fail(invariant(stage, "expected reactant bond not found", r, p));
      product_order.push_back(static_cast<std::int64_t>(*rbond));
    }
    if (give_up) continue;
    const auto minus = std::find(product_order.begin(), product_order.end(), -1);
    if (rd == pd) {
      if (minus != product_order.end()) {
        std::size_t pos = 0;
        if (auto fill = first_value_not_in(reactant_order, pos, product_order)) *minus = static_cast<std::int64_t>(*fill);
      }
    } else if (pd > rd) {
      if (minus == product_order.end()) return fail(invariant(stage, "extra unmapped atom", r, p));
      product_order.erase(minus);
    } else {
      continue;
    }
    if (std::find(product_order.begin(), product_order.end(), -1) != product_order.end()) {
      return fail(invariant(stage, "extra unmapped atom", r, p));
    }
    Atom& atom = product.atoms[p];
    atom.properties.chiral_tag = tag;
    std::vector<std::uint64_t> probe(product_order.begin(), product_order.end());
    auto swaps = core::count_permutation_swaps(std::span<const std::uint64_t>(reactant_order), probe);
    if (!swaps) return fail(PE::StereoOrder{std::move(swaps).error()});
    QM_TRY(std::optional<std::int32_t> again, read_mol_inversion_flag(atom.properties, p));
    const bool invert_flag = again == std::optional<std::int32_t>(1);
    if ((*swaps % 2 == 1) != invert_flag) QM_TRY_VOID(invert_product_atom(atom));
  }
  return {};
}

Result<void, PE> correct_copied_atom_chirality(const model::Topology& reactant, std::span<const std::uint64_t> atoms,
                                               ProductUnderConstruction& product,
                                               const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "checkAndCorrectChiralityOfProduct";
  for (std::uint64_t c : atoms) {
    if (c >= reactant.atom_count()) return fail(invariant(stage, "reactant atom row missing", c));
    const ChiralTag tag = reactant.atom(AtomId(c)).properties.chiral_tag;
    if (tag == ChiralTag::Unspecified) return fail(invariant(stage, "missing atom chirality.", c));
    const auto row = reactant.neighbors(AtomId(c));
    const auto copies = mapping.reactant_to_product.find(c);
    if (copies == mapping.reactant_to_product.end()) continue;
    for (std::uint64_t p : copies->second) {
      if (p >= product.atoms.size()) return fail(invariant(stage, "product atom row missing", c, p));
      Atom& atom = product.atoms[p];
      if (atom.properties.chiral_tag != tag) return fail(invariant(stage, "invalid product chirality.", c, p));
      if (product.neighbours[p].size() != row.size()) {
        atom.properties.chiral_tag = ChiralTag::Unspecified;
        continue;
      }
      if (tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw) continue;
      std::vector<std::uint64_t> wanted;
      for (const model::AdjacencyEntry& entry : row) {
        const std::uint64_t o = index(entry.neighbor);
        const auto o_copies = mapping.reactant_to_product.find(o);
        if (o_copies == mapping.reactant_to_product.end()) {
          return fail(invariant(stage, "other atom from bond not mapped.", c, p));
        }
        if (o_copies->second.empty()) return fail(invariant(stage, "other atom product copy missing", c, p));
        const std::optional<std::uint64_t> bond = product_bond_between(product, p, o_copies->second.front());
        if (!bond) return fail(invariant(stage, "no matching bond found in product", c, p));
        wanted.push_back(*bond);
      }
      std::vector<std::uint64_t> own;
      for (const auto& [n, bond] : product.neighbours[p]) own.push_back(bond);
      auto swaps = core::count_permutation_swaps(std::span<const std::uint64_t>(wanted), own);
      if (!swaps) return fail(PE::StereoOrder{std::move(swaps).error()});
      if (*swaps % 2 == 1) {
        atom.properties.chiral_tag =
            tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
      }
    }
  }
  return {};
}

// ---- double-bond stereo and stereo groups -----------------------------------------------------------

std::optional<std::uint64_t> neighboring_directed_bond(const ProductUnderConstruction& product, std::uint64_t atom) {
  for (const auto& [n, bond] : product.neighbours[atom]) {
    if (is_directed(product.bonds[bond])) return bond;
  }
  return std::nullopt;
}

Result<void, PE> translate_product_bond_directions(ProductUnderConstruction& product, std::uint64_t d,
                                                   std::uint64_t s, std::uint64_t e_bond) {
  constexpr std::string_view stage = "translateProductStereoBondDirections";
  const std::uint64_t b = index(product.bonds[d].begin);
  const std::uint64_t e = index(product.bonds[d].end);
  const Bond& start = product.bonds[s];
  const Bond& end = product.bonds[e_bond];
  if (!is_directed(start) || !is_directed(end)) {
    return fail(invariant(stage, "Both neighboring bonds must have bond directions", {}, {}, BondId(d)));
  }
  if ((index(start.begin) != b && index(start.end) != b) || (index(end.begin) != e && index(end.end) != e)) {
    return fail(invariant("Bond::getOtherAtomIdx", "bad index", {}, {}, BondId(d)));
  }
  const std::uint64_t start_anchor = index(start.other_atom(AtomId(b)));
  const std::uint64_t end_anchor = index(end.other_atom(AtomId(e)));
  QM_TRY(std::optional<std::uint64_t> joined_start, checked_product_bond_between(product, b, start_anchor));
  if (!joined_start) {
    return fail(invariant("Bond::setStereoAtoms", "bgnIdx not connected to begin atom of bond", {}, start_anchor, BondId(d)));
  }
  QM_TRY(std::optional<std::uint64_t> joined_end, checked_product_bond_between(product, e, end_anchor));
  if (!joined_end) {
    return fail(invariant("Bond::setStereoAtoms", "endIdx not connected to end atom of bond", {}, end_anchor, BondId(d)));
  }
  const bool x = ((start.direction == end.direction) != (index(start.begin) == b)) != (index(end.begin) != e);
  Bond& bond = product.bonds[d];
  bond.set_stereo_atoms({AtomId(start_anchor), AtomId(end_anchor)});
  bond.stereo = x ? BondStereo::Trans : BondStereo::Cis;
  return {};
}

struct StereoEndCap {
  std::uint64_t anchor = 0;
  std::optional<std::uint64_t> non_anchor;
};

Result<std::optional<std::uint64_t>, PE> highest_cip_neighbor(const model::Topology& reactant, std::uint64_t atom,
                                                              std::uint64_t excluded) {
  // A tie at the top rank leaves no anchor unless a later neighbour ranks higher still: taking
  // whatever neighbour follows a tie could make a lower-ranked atom the anchor and flip cis/trans.
  std::optional<std::uint64_t> best;
  std::uint32_t best_rank = 0;
  bool tie = false;
  for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(atom))) {
    const std::uint64_t n = index(entry.neighbor);
    if (n == excluded) continue;
    QM_TRY(std::optional<std::uint32_t> rank, read_u32_property(reactant.atom(entry.neighbor).properties, n, "_CIPRank"));
    if (!rank) return std::optional<std::uint64_t>{};
    if (!best || *rank > best_rank) {
      best = n;
      best_rank = *rank;
      tie = false;
    } else if (*rank == best_rank) {
      platform::warn("Warning: duplicate CIP ranks found in findHighestCIPNeighbor()");
      tie = true;
    }
  }
  if (tie) return std::optional<std::uint64_t>{};
  return best;
}

Result<StereoEndCap, PE> stereo_end_cap(const core::MoleculeRef& input, std::uint64_t a, std::uint64_t other,
                                        std::uint64_t anchor) {
  constexpr std::string_view stage = "StereoBondEndCap";
  const model::Topology& reactant = input.topology;
  if (anchor >= k_u32_limit) return fail(PE::RowOverflow{.kind = "stereo anchor", .index = anchor});
  if (a >= reactant.atom_count()) return fail(invariant(stage, "no atom", a));
  if (other >= reactant.atom_count()) return fail(invariant(stage, "no other double-bond atom", other));
  const Atom& atom = reactant.atom(AtomId(a));
  std::uint64_t implicit = 0;
  if (!atom.properties.no_implicit) {
    if (!input.valence || a >= input.valence->implicit_hydrogens.size() || input.valence->implicit_hydrogens[a] < 0) {
      return fail(PE::StereoGetter{.atom = AtomId(a),
                                   .source = errors::Box<errors::SubstructMatchError>(errors::SubstructMatchError::Unsupported{
                                       .branch = "implicit_hydrogens", .rdkit_function = "getValence(IMPLICIT)"})});
    }
    implicit = static_cast<std::uint64_t>(input.valence->implicit_hydrogens[a]);
  }
  const auto row = reactant.neighbors(AtomId(a));
  if (row.size() + atom.properties.explicit_hydrogens + implicit >= 4) {
    return fail(invariant(stage, "Stereo Bond extremes must have less than four neighbors", a));
  }
  StereoEndCap cap{.anchor = anchor, .non_anchor = std::nullopt};
  for (const model::AdjacencyEntry& entry : row) {
    const std::uint64_t n = index(entry.neighbor);
    if (n == other || n == anchor) continue;
    cap.non_anchor = n;
    break;
  }
  return cap;
}

Result<std::uint64_t, PE> product_anchor(const ProductUnderConstruction& product, std::uint64_t p,
                                         std::span<const std::uint64_t> candidates) {
  if (candidates.size() == 1) return candidates.front();
  if (p >= product.atoms.size()) return fail(invariant("reactProdMapAnchorIdx", "atom row out of range", {}, p));
  for (std::uint64_t c : candidates) {
    if (c >= product.atoms.size()) return fail(atom_out_of_range(c, product.atoms.size()));
    if (product_bond_between(product, p, c)) return c;
  }
  return fail(invariant("reactProdMapAnchorIdx", "match not found", {}, p));
}

Result<void, PE> forward_reactant_bond_stereo(ProductUnderConstruction& product, std::uint64_t pbond,
                                              const Bond& rbond, const core::MoleculeRef& input,
                                              const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "forwardReactantBondStereo";
  const model::Topology& reactant = input.topology;
  const std::uint64_t rb = index(rbond.begin);
  const std::uint64_t re = index(rbond.end);
  const BondStereo s = rbond.stereo;
  std::optional<std::uint64_t> anchor_b;
  std::optional<std::uint64_t> anchor_e;
  if (rbond.stereo_atoms().size() == 2) {
    anchor_b = index(rbond.stereo_atoms()[0]);
    anchor_e = index(rbond.stereo_atoms()[1]);
  } else if (s == BondStereo::Z || s == BondStereo::E) {
    QM_TRY(anchor_b, highest_cip_neighbor(reactant, rb, re));
    QM_TRY(anchor_e, highest_cip_neighbor(reactant, re, rb));
  } else {
    platform::warn("Unable to assign stereo atoms for bond " + std::to_string(index(rbond.id)));
  }
  Bond& bond = product.bonds[pbond];
  if (!anchor_b || !anchor_e) {
    platform::warn(
        "WARNING: neither stereo atoms nor CIP codes found for double bond. Stereochemistry info will not be "
        "propagated to product.");
    bond.stereo = BondStereo::None;
    return {};
  }
  QM_TRY(StereoEndCap cap_b, stereo_end_cap(input, rb, re, *anchor_b));
  QM_TRY(StereoEndCap cap_e, stereo_end_cap(input, re, rb, *anchor_e));
  const std::uint64_t pb = index(bond.begin);
  const std::uint64_t pe = index(bond.end);
  const auto pb_r = mapping.product_to_reactant.find(pb);
  if (pb_r == mapping.product_to_reactant.end() || (pb_r->second != rb && pb_r->second != re)) {
    return fail(invariant(stage, "Reactant and Product bond ends do not match", rb, pb, BondId(pbond)));
  }
  if (pb_r->second == re) std::swap(cap_b, cap_e);
  std::vector<std::uint64_t> candidates[2];
  bool flipped[2] = {false, false};
  const StereoEndCap* caps[2] = {&cap_b, &cap_e};
  for (int k = 0; k < 2; ++k) {
    const auto found = mapping.reactant_to_product.find(caps[k]->anchor);
    if (found != mapping.reactant_to_product.end()) {
      candidates[k] = found->second;
    } else if (caps[k]->non_anchor) {
      const auto other = mapping.reactant_to_product.find(*caps[k]->non_anchor);
      if (other != mapping.reactant_to_product.end()) candidates[k] = other->second;
      flipped[k] = true;
    }
    if (candidates[k].empty()) return {};
  }
  QM_TRY(std::uint64_t anchor1, product_anchor(product, pb, candidates[0]));
  QM_TRY(std::uint64_t anchor2, product_anchor(product, pe, candidates[1]));
  QM_TRY(std::optional<std::uint64_t> j1, checked_product_bond_between(product, pb, anchor1));
  QM_TRY(std::optional<std::uint64_t> j2, checked_product_bond_between(product, pe, anchor2));
  if (!j1 || !j2) {
    platform::warn("stereo atoms in input cannot be mapped to output (atoms are no longer bonded)");
    return {};
  }
  Bond& target = product.bonds[pbond];
  target.set_stereo_atoms({AtomId(anchor1), AtomId(anchor2)});
  const bool same = flipped[0] == flipped[1];
  if (s == BondStereo::Cis || s == BondStereo::Z) {
    target.stereo = same ? BondStereo::Cis : BondStereo::Trans;
  } else {
    target.stereo = same ? BondStereo::Trans : BondStereo::Cis;
  }
  return {};
}

Result<void, PE> update_stereo_bonds(ProductUnderConstruction& product, const core::MoleculeRef& input,
                                     const ReactantProductMapping& mapping) {
  const model::Topology& reactant = input.topology;
  for (std::uint64_t id = 0; id < product.bonds.size(); ++id) {
    Bond& bond = product.bonds[id];
    if (bond.order != BondOrder::Double) continue;
    if (bond.properties().get(k_unknown_stereo_key) != nullptr) {
      bond.stereo = BondStereo::None;
      QM_TRY_VOID(drop_bond_property(bond, k_unknown_stereo_key));
      continue;
    }
    const std::uint64_t pb = index(bond.begin);
    const std::uint64_t pe = index(bond.end);
    const std::optional<std::uint64_t> start = neighboring_directed_bond(product, pb);
    const std::optional<std::uint64_t> end = neighboring_directed_bond(product, pe);
    if (start && end) {
      QM_TRY_VOID(translate_product_bond_directions(product, id, *start, *end));
      continue;
    }
    const auto rb = mapping.product_to_reactant.find(pb);
    const auto re = mapping.product_to_reactant.find(pe);
    if (rb == mapping.product_to_reactant.end() || re == mapping.product_to_reactant.end()) continue;
    if (rb->second >= reactant.atom_count()) return fail(atom_out_of_range(rb->second, reactant.atom_count()));
    if (re->second >= reactant.atom_count()) return fail(atom_out_of_range(re->second, reactant.atom_count()));
    const std::optional<std::uint64_t> joined = reactant_bond_between(reactant, rb->second, re->second);
    if (!joined) continue;
    if (*joined >= reactant.bond_count()) return fail(invariant("updateStereoBonds", "reactant bond row missing"));
    const Bond& rbond = reactant.bond(BondId(*joined));
    if (rbond.order != BondOrder::Double || rbond.stereo == BondStereo::None) continue;
    if (rbond.stereo == BondStereo::Any) {
      bond.stereo = BondStereo::Any;
      continue;
    }
    QM_TRY_VOID(forward_reactant_bond_stereo(product, id, rbond, input, mapping));
  }
  return {};
}

Result<void, PE> copy_enhanced_stereo_groups(ProductUnderConstruction& product, const model::Topology& reactant,
                                             const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "copyEnhancedStereoGroups";
  std::vector<model::StereoGroup> made;
  for (const model::StereoGroup& group : reactant.stereo_groups()) {
    std::vector<AtomId> atoms;
    for (AtomId a : group.atoms) {
      if (index(a) >= reactant.atom_count()) return fail(invariant(stage, "reactant stereo-group atom row missing", index(a)));
      const auto copies = mapping.reactant_to_product.find(index(a));
      if (copies == mapping.reactant_to_product.end()) continue;
      for (std::uint64_t p : copies->second) {
        if (p >= product.atoms.size()) return fail(invariant(stage, "product stereo-group atom row missing", index(a), p));
        const Atom& atom = product.atoms[p];
        if (atom.properties.chiral_tag == ChiralTag::Unspecified) continue;
        QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(atom.properties, p));
        if (flag == static_cast<std::int32_t>(InversionFlag::Create)) continue;
        atoms.push_back(AtomId(p));
      }
    }
    if (atoms.empty()) continue;
    made.push_back(model::StereoGroup{.id = group.id, .write_id = 0, .kind = group.kind, .atoms = std::move(atoms), .bonds = {}});
  }
  if (made.empty()) return {};
  for (model::StereoGroup& g : product.stereo_groups) made.push_back(std::move(g));
  product.stereo_groups = model::merge_absolute_stereo_groups(std::move(made));
  return {};
}

Result<void, PE> copy_template_stereo_groups(const model::QueryGraph& tmpl, std::uint64_t template_index,
                                             ProductUnderConstruction& product) {
  constexpr std::string_view stage = "copyTemplateStereoGroupsToMol";
  std::vector<std::uint8_t> covered(product.atoms.size(), 0);
  std::vector<model::StereoGroup> made;
  for (const model::StereoGroup& g : tmpl.stereo_groups) {
    std::vector<AtomId> atoms;
    for (AtomId a : g.atoms) {
      if (index(a) >= tmpl.atoms.size()) return fail(invariant(stage, "template stereo atom missing"));
      QM_TRY(std::optional<std::int32_t> map, template_map_number(tmpl.atoms[index(a)], template_index, ReactionRole::Product));
      if (!map || *map == 0) continue;
      for (std::uint64_t q = 0; q < product.atoms.size(); ++q) {
        QM_TRY(std::optional<std::int32_t> old, read_i32_property(product.atoms[q].properties, q, k_old_map_key));
        if (old != map) continue;
        atoms.push_back(AtomId(q));
        covered[q] = 1;
      }
    }
    if (atoms.empty()) continue;
    made.push_back(model::StereoGroup{.id = 0, .write_id = g.write_id, .kind = g.kind, .atoms = std::move(atoms), .bonds = {}});
  }
  if (made.empty()) return {};
  for (model::StereoGroup& h : product.stereo_groups) {
    std::uint64_t hit = 0;
    for (AtomId a : h.atoms) {
      if (index(a) >= product.atoms.size()) return fail(invariant(stage, "existing stereo-group atom row missing"));
      hit += covered[index(a)];
    }
    if (h.atoms.empty() || hit == 0) {
      made.push_back(std::move(h));
    } else if (hit < h.atoms.size()) {
      std::vector<AtomId> kept;
      for (AtomId a : h.atoms) {
        if (covered[index(a)] == 0) kept.push_back(a);
      }
      made.push_back(model::StereoGroup{.id = 0, .write_id = h.write_id, .kind = h.kind, .atoms = std::move(kept), .bonds = {}});
    }
  }
  product.stereo_groups = model::merge_absolute_stereo_groups(std::move(made));
  return {};
}

// ---- one reactant into the product ------------------------------------------------------------------

Result<std::uint64_t, PE> append_reactant_atom_copy(ProductUnderConstruction& product, const Atom& source,
                                                    std::uint64_t n, std::uint64_t slot,
                                                    ReactantProductMapping& mapping) {
  const std::uint64_t id = product.atoms.size();
  Atom atom{AtomId(id), source.element, source.properties};
  if (n >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant atom", .index = n});
  if (slot >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant", .index = slot});
  QM_TRY_VOID(put_atom_property(atom, "react_atom_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(n))));
  QM_TRY_VOID(put_atom_property(atom, "react_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(slot))));
  product.atoms.push_back(std::move(atom));
  product.neighbours.emplace_back();
  product.atom_origins.push_back(ProductOrigin{.slot = slot, .row = n});
  mapping.reactant_to_product[n].push_back(id);
  mapping.product_to_reactant[id] = n;
  return id;
}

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
    visited[a] = 1;
    for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(a))) {
      const std::uint64_t n = index(entry.neighbor);
      if (n >= reactant.atom_count()) return fail(invariant(stage, "neighbor atom row out of range", n));
      if (visited[n] != 0 || mapping.skipped_atoms[n] != 0) continue;
      if (index(entry.bond) >= reactant.bond_count()) return fail(invariant(stage, "reactant edge bond row out of range", a));
      const Bond& rbond = reactant.bond(entry.bond);
      if (mapping.mapped_atoms[n] != 0) {
        if (mapping.mapped_atoms[a] == 0) {
          if (mapping.reactant_to_product[n].empty()) return fail(invariant(stage, "reactant atom not present in product", n));
          QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
          continue;
        }
        const std::vector<std::uint64_t>& pa = mapping.reactant_to_product[a];
        const std::vector<std::uint64_t>& pn = mapping.reactant_to_product[n];
        if (pa.empty()) return fail(invariant(stage, "missing mapped begin row", a));
        if (pn.empty()) return fail(invariant(stage, "missing mapped end row", n));
        QM_TRY(std::optional<std::uint64_t> existing, checked_product_bond_between(product, pa.front(), pn.front()));
        if (existing) continue;
        QM_TRY(std::optional<std::int32_t> ma, read_i32_property(product.atoms[pa.front()].properties, pa.front(), k_old_map_key));
        QM_TRY(std::optional<std::int32_t> mn, read_i32_property(product.atoms[pn.front()].properties, pn.front(), k_old_map_key));
        if (!ma || !mn) return fail(invariant(stage, "atoms should be mapped in product", a));
        // The reactant template held this bond and the product template left it out: it is broken.
        if (has_mapped_pair(mapping, *ma, *mn)) continue;
        QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
        continue;
      }
      const auto n_copies = mapping.reactant_to_product.find(n);
      if (n_copies != mapping.reactant_to_product.end() && !n_copies->second.empty()) {
        QM_TRY_VOID(add_missing_product_bonds(rbond, product, mapping, slot));
        continue;
      }
      const std::vector<std::uint64_t> pa = mapping.reactant_to_product[a];
      for (std::uint64_t from : pa) {
        QM_TRY(std::uint64_t added, append_reactant_atom_copy(product, reactant.atom(AtomId(n)), n, slot, mapping));
        const bool forward = index(rbond.begin) == a;
        QM_TRY(std::uint64_t id, add_product_bond(product, rbond, forward ? from : added, forward ? added : from, slot));
        Bond& bond = product.bonds[id];
        if (rbond.order == BondOrder::Double && rbond.direction == BondDirection::EitherDouble) {
          bond.direction = BondDirection::EitherDouble;
        }
        QM_TRY_VOID(merge_bond_properties(bond, rbond.properties()));
      }
      queue.push_back(n);
      if (reactant.atom(AtomId(n)).properties.chiral_tag != ChiralTag::Unspecified) chiral.push_back(n);
    }
  }
  return {};
}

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
    if (mapping.mapped_atoms[r] == 0) continue;
    const Atom& ratom = reactant.atom(AtomId(r));
    const auto copies = mapping.reactant_to_product.find(r);
    if (copies == mapping.reactant_to_product.end()) {
      return fail(invariant(stage, "mapped reactant atom not present in product.", r));
    }
    for (std::uint64_t p : copies->second) {
      if (p >= product.atoms.size()) return fail(invariant(stage, "mapped product atom row missing", r, p));
      Atom& patom = product.atoms[p];
      if (patom.element.atomic_number() == 0 || patom.properties.props.get(k_atom_query_key) != nullptr) {
        patom.element = ratom.element;
        patom.properties.is_aromatic = ratom.properties.is_aromatic;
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
      QM_TRY_VOID(put_atom_property(patom, "react_atom_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(r))));
      QM_TRY_VOID(put_atom_property(patom, "react_idx", PropertyValue::of_uint(static_cast<std::uint32_t>(slot))));
      if (implicit_properties) copy_implicit_atom_properties(patom, ratom);
      const ChiralTag tag = ratom.properties.chiral_tag;
      if (tag != ChiralTag::Unspecified && tag != ChiralTag::Other) {
        QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(patom.properties, p));
        if (flag) QM_TRY_VOID(apply_mol_inversion_flag(tag, patom, p));
      }
      if (const auto* info = ratom.properties.pdb_residue_info()) patom.properties.set_pdb_residue_info(*info);
      if (p >= product.atom_origins.size()) return fail(invariant(stage, "mapped product provenance row missing", r, p));
      product.atom_origins[p] = ProductOrigin{.slot = slot, .row = r};
    }
    QM_TRY_VOID(walk_reactant_neighbors(product, reactant, r, slot, mapping, visited, chiral));
    QM_TRY_VOID(correct_matched_atom_chirality(reactant, r, product, mapping));
  }
  QM_TRY_VOID(correct_copied_atom_chirality(reactant, chiral, product, mapping));
  QM_TRY_VOID(update_stereo_bonds(product, input, mapping));
  QM_TRY_VOID(copy_enhanced_stereo_groups(product, reactant, mapping));
  if (acc != nullptr) {
    if (acc->points.size() < product.atoms.size()) acc->points.resize(product.atoms.size());
    QM_TRY_VOID(generate_product_conformers(*acc, reactant, &input.coordinates, mapping, selection));
  }
  return {};
}

Result<ProductRecord, PE> build_product(const Reaction& reaction, std::uint64_t t,
                                        std::span<const core::MoleculeRef> reactants, const ReactantCombination& combination,
                                        std::span<const ReactionCoordinateSelection> selections, bool has_coordinates,
                                        bool has_directed_bonds) {
  const model::QueryGraph& tmpl = reaction.product_templates[t];
  QM_TRY(ProductUnderConstruction product, convert_template_to_product(tmpl, t));
  std::optional<ConformerAccumulator> acc;
  if (has_coordinates) acc.emplace();
  for (std::uint64_t i = 0; i < reaction.reactant_templates.size(); ++i) {
    if (i >= reactants.size()) return fail(invariant("generateOneProductSet", "reactant input index out of range"));
    QM_TRY_VOID(add_reactant_atoms_and_bonds(reaction.implicit_properties, product, reactants[i], combination[i],
                                             reaction.reactant_templates[i], i, acc ? &*acc : nullptr, selections[i]));
  }
  ProductRecord record;
  const std::uint64_t atom_count = product.atoms.size();
  if (acc) {
    if (acc->points.size() != atom_count) {
      return fail(PE::Coordinate{errors::CoordinatesError::RowCount{
          .dimension = "3D", .conformer = 0, .rows = acc->points.size(), .atom_count = atom_count}});
    }
    record.conformer = model::Conformer3D{.id = 0, .coords = std::move(acc->points), .is_3d = acc->is_3d, .props = {}};
  }
  auto adjacency = model::Adjacency::build(atom_count, product.bonds);
  if (!adjacency) return fail(PE::Adjacency{std::move(adjacency).error()});
  // A product is a topology like any other: what the templates carried over is checked here.
  auto made = model::Topology::from_parts(model::Topology::Parts{
      .atoms = std::move(product.atoms),
      .bonds = std::move(product.bonds),
      .adjacency = *std::move(adjacency),
      .substance_groups = {},
      .stereo_groups = std::move(product.stereo_groups)});
  if (!made) return fail(PE::TopologyEdit{errors::TopologyEditError::InvalidResult{std::move(made).error()}});
  model::Topology topology = *std::move(made);
  if (has_directed_bonds) {
    auto rings = core::compute_ring_info_for_topology(topology, false);
    if (!rings) return fail(PE::RingFinding{errors::Box<errors::RingError>(std::move(rings).error())});
    auto detected = core::detect_bond_stereochemistry(std::move(topology), *rings);
    if (!detected) return fail(PE::DoubleBondStereo{std::move(detected).error()});
    topology = std::move(detected->topology);
    if (detected->detection.stereo_any_marked) {
      if (auto ok = product.properties.insert(model::PropertyText("_needsDetectBondStereo"), PropertyValue::of_int(1)); !ok) {
        return fail(PE::MoleculeProperty{std::move(ok).error()});
      }
    }
  }
  if (!tmpl.stereo_groups.empty()) {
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
  }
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

Result<ProductSet, ReactionRunError> generate_product_set(const Reaction& reaction,
                                                        std::span<const core::MoleculeRef> reactants,
                                                        const ReactantCombination& combination,
                                                        std::span<const ReactionCoordinateSelection> selections,
                                                        std::uint64_t set_index) {
  if (reactants.size() != combination.size()) {
    return fail(ReactionRunError::ReactantArity{.expected = reactants.size(), .actual = combination.size()});
  }
  if (reactants.size() != selections.size()) {
    return fail(ReactionRunError::CoordinateSelectionArity{.expected = reactants.size(), .actual = selections.size()});
  }
  bool has_coordinates = false;
  bool has_directed_bonds = false;
  for (const core::MoleculeRef& r : reactants) {
    if (!r.coordinates.conformers_2d.empty() || !r.coordinates.conformers_3d.empty()) {
      has_coordinates = true;
    }
    for (const Bond& b : r.topology.bonds()) {
      if (b.order == BondOrder::Single && b.direction != BondDirection::None) has_directed_bonds = true;
    }
  }
  ProductSet set;
  for (std::uint64_t t = 0; t < reaction.product_templates.size(); ++t) {
    auto product = build_product(reaction, t, reactants, combination, selections, has_coordinates, has_directed_bonds);
    if (!product) {
      return fail(ReactionRunError::Product{
          .set = set_index, .template_ = t, .source = errors::Box<ReactionTemplateError>(std::move(product).error())});
    }
    set.push_back(*std::move(product));
  }
  return set;
}

}  // namespace quillmere::reaction
