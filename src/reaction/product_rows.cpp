// The rows of a product under construction: its bonds and neighbour lists, the properties its atoms
// and bonds carry, and the failures of the build.
#include <string>

#include "product_build.hpp"
#include "quillmere/model/property_numeric.hpp"

namespace quillmere::reaction::detail {

namespace {

PE atom_property_failure(errors::MoleculePropertyError e) {
  return PE::AtomProperty{model::to_atom_property_error(std::move(e))};
}

PE bond_property_failure(const errors::MoleculePropertyError& e) {
  return PE::BondValue{model::to_bond_property_error(e)};
}

}  // namespace

// Only builds the error value; the caller still has to wrap it in fail(). The trailing arguments
// name the rows involved where they are known.
PE invariant(std::string_view stage, std::string_view detail, std::optional<std::uint64_t> reactant_atom,
             std::optional<std::uint64_t> product_atom, std::optional<BondId> bond) {
  return PE::Invariant{
      .stage = stage, .detail = detail, .reactant_atom = reactant_atom, .product_atom = product_atom, .bond = bond};
}

PE atom_out_of_range(std::uint64_t atom, std::uint64_t count) {
  return PE::TopologyEdit{errors::TopologyEditError::AtomOutOfRange{.atom = AtomId(atom), .atom_count = count}};
}

// The value is moved into the store. A refused insert comes back as an AtomProperty error.
Result<void, PE> put_atom_property(Atom& atom, std::string_view key, PropertyValue value) {
  if (auto ok = atom.properties.props.insert(model::PropertyText(key), std::move(value)); !ok) {
    return fail(atom_property_failure(std::move(ok).error()));
  }
  return {};
}

// An absent key counts as success, so callers can drop a property without first asking whether it
// is there.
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

// Same contract as drop_atom_property: a missing key is not an error, and the bond is then not
// edited at all.
Result<void, PE> drop_bond_property(Bond& bond, std::string_view key) {
  if (bond.properties().get(key) == nullptr) return {};
  auto ok = bond.edit_properties([&](model::PropertyStore& props) { return props.remove(key); });
  if (!ok) return fail(bond_property_failure(ok.error()));
  return {};
}

// Entries are inserted one at a time, and keys found only in the target stay. A failure stops the
// loop, and the entries inserted before it remain.
Result<void, PE> merge_bond_properties(Bond& into, const model::PropertyStore& from) {
  for (const model::PropertyEntry& entry : from.entries()) {
    auto ok = into.edit_properties([&](model::PropertyStore& props) { return props.insert(entry.key, entry.value); });
    if (!ok) return fail(bond_property_failure(ok.error()));
  }
  return {};
}

// There are three outcomes to keep apart: a missing key succeeds with an empty optional, a
// convertible value succeeds with the number, and a value that can't be converted fails. The atom
// argument serves only to label that failure.
Result<std::optional<std::int32_t>, PE> read_i32_property(const model::AtomProperties& props, std::uint64_t atom,
                                                          std::string_view key) {
  const PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::int32_t>{};
  auto read = model::property_value_to_i32(*value);
  if (!read)
    return fail(PE::PropertyInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()});
  return std::optional<std::int32_t>(*read);
}

Result<std::optional<std::uint32_t>, PE> read_u32_property(const model::AtomProperties& props, std::uint64_t atom,
                                                           std::string_view key) {
  const PropertyValue* value = props.props.get(key);
  if (value == nullptr) return std::optional<std::uint32_t>{};
  auto read = model::property_value_to_u32(*value);
  if (!read)
    return fail(PE::PropertyUInt{.atom = AtomId(atom), .key = std::string(key), .source = std::move(read).error()});
  return std::optional<std::uint32_t>(*read);
}

// The dedicated field wins. The generic property under k_inversion_key is read only when the field
// is empty, so a bad value there goes unnoticed while the field is set.
Result<std::optional<std::int32_t>, PE> read_mol_inversion_flag(const model::AtomProperties& props,
                                                                std::uint64_t atom) {
  if (props.mol_inversion_flag()) return std::optional<std::int32_t>(*props.mol_inversion_flag());
  return read_i32_property(props, atom, k_inversion_key);
}

// An empty optional means the atom has no map number, which is not a failure. The role and
// template index are passed on to template_atom_map.
Result<std::optional<std::int32_t>, PE> template_map_number(const model::QueryAtom& atom, std::uint64_t template_index,
                                                            ReactionRole role) {
  auto map = template_atom_map(atom, role, template_index);
  if (!map) return fail(PE::TemplateProperty{std::move(map).error()});
  return *map;
}

// Double bonds are ruled out whatever their direction says, because here only the slanted bonds
// beside a double bond count as directed.
bool is_directed(const Bond& bond) {
  return bond.order != BondOrder::Double &&
         (bond.direction == BondDirection::EndDownRight || bond.direction == BondDirection::EndUpRight);
}

// Scans the neighbour list of a, so the cost follows that atom's degree. Row a must exist, since
// it is used as an index untested; callers with unproven rows use checked_product_bond_between.
std::optional<std::uint64_t> product_bond_between(const ProductUnderConstruction& product, std::uint64_t a,
                                                  std::uint64_t b) {
  for (const auto& [n, bond] : product.neighbours[a]) {
    if (n == b) return bond;
  }
  return std::nullopt;
}

Result<std::optional<std::uint64_t>, PE> checked_product_bond_between(const ProductUnderConstruction& product,
                                                                      std::uint64_t a, std::uint64_t b) {
  const std::uint64_t count = product.atoms.size();
  if (a >= count) return fail(atom_out_of_range(a, count));
  if (b >= count) return fail(atom_out_of_range(b, count));
  return product_bond_between(product, a, b);
}

// Searches the reactant's adjacency from a and returns the bond row, or nothing if the two atoms
// aren't bonded.
std::optional<std::uint64_t> reactant_bond_between(const model::Topology& reactant, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& entry : reactant.neighbors(AtomId(a))) {
    if (index(entry.neighbor) == b) return index(entry.bond);
  }
  return std::nullopt;
}

// The one place in these files that adds a bond row to a product. It keeps bonds, bond_origins and
// neighbours in step, so a bond's id equals its index in both bonds and bond_origins. All tests
// come before the first write, so a failure leaves the product unchanged.
Result<std::uint64_t, PE> append_product_bond_row(ProductUnderConstruction& product, std::uint64_t a, std::uint64_t b,
                                                  BondOrder order) {
  const std::uint64_t count = product.atoms.size();
  if (a >= count) return fail(atom_out_of_range(a, count));
  if (b >= count) return fail(atom_out_of_range(b, count));
  // A bond from an atom to itself is reported as a duplicate too. Testing one direction is enough,
  // because each bond is listed at both ends.
  if (a == b || product_bond_between(product, a, b)) {
    return fail(PE::TopologyEdit{errors::TopologyEditError::DuplicateBond{.begin = AtomId(a), .end = AtomId(b)}});
  }
  const std::uint64_t id = product.bonds.size();
  Bond bond;
  bond.id = BondId(id);
  bond.begin = AtomId(a);
  bond.end = AtomId(b);
  bond.order = order;
  // An aromatic bond makes both its end atoms aromatic. add_template_bond later reads those atom
  // flags.
  if (order == BondOrder::Aromatic) {
    bond.is_aromatic = true;
    product.atoms[a].properties.is_aromatic = true;
    product.atoms[b].properties.is_aromatic = true;
  }
  product.bonds.push_back(std::move(bond));
  // The origin starts out empty, which is how a bond made from the template alone stays.
  // add_product_bond and set_reactant_bond_properties fill it in.
  product.bond_origins.emplace_back();
  product.neighbours[a].emplace_back(b, id);
  product.neighbours[b].emplace_back(a, id);
  return id;
}

// Takes over only the order and the query of the source bond and records which reactant row it
// came from. Direction and properties are left to the caller.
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
  // An atom with no product rows yields an empty list here, and indexing the map also leaves an
  // empty entry behind. Later readers therefore test for an empty list as well as for a missing
  // key.
  const std::vector<std::uint64_t> begins = mapping.reactant_to_product[rb];
  const std::vector<std::uint64_t> ends = mapping.reactant_to_product[re];
  // Copies are paired by position, so both ends need the same number. Begins {4, 9} with ends {5,
  // 10} give the bonds 4-5 and 9-10.
  if (begins.size() != ends.size()) {
    return fail(invariant("addMissingProductBonds", "different number of start-end points", rb, {}, source.id));
  }
  for (std::uint64_t k = 0; k < begins.size(); ++k) {
    QM_TRY(std::uint64_t id, add_product_bond(product, source, begins[k], ends[k], slot));
    (void)id;
  }
  return {};
}

}  // namespace quillmere::reaction::detail
