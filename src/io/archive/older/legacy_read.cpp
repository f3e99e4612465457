// Legacy payload decoder: payload versions 1 to 3 read in one forward pass into a validated state,
// with each entity's computed-property provenance kept for the companion re-encoding.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using older::invalid_archive_error;
using older::invalid_molecule_error;
using older::PickleCursor;
using older::PResult;
using types::PropertyText;

using WireTextMap = std::map<std::string, std::string>;
using WireNames = std::set<std::string>;
using Entries = std::vector<std::pair<std::string, PropertyValue>>;

// The same key that split_computed_entries uses for canonical payloads; the two must agree for
// both roads to put the list in the same place.
constexpr std::string_view k_computed_key = "__computedProps";

// The count is held against the limit before the loop starts. The set leaves the names sorted,
// whatever their order in the bytes, and that sorted order is what the provenance record and an
// added list receive.
PResult<WireNames> read_computed_property_names(PickleCursor& c) {
  QM_TRY(std::uint32_t n, c.u32());
  if (n > older::k_count_limit)
    return fail(invalid_archive_error("unreasonable computed-property count: " + std::to_string(n)));
  WireNames out;
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(std::string name, c.checked_text());
    if (!out.insert(std::move(name)).second) return fail(invalid_archive_error("duplicate computed property name"));
  }
  return out;
}

// Isotope numbers take four bytes in the payload but two in the atom. 65535 passes; 65536 is an
// error, where a plain cast would turn it into 0.
PResult<std::uint16_t> legacy_u16_value(PickleCursor& c) {
  QM_TRY(std::uint32_t v, c.u32());
  if (v > 0xFFFF) return fail(invalid_molecule_error("out of range integral type conversion attempted"));
  return static_cast<std::uint16_t>(v);
}

template <class Id>
PResult<std::vector<Id>> legacy_u32_ids(PickleCursor& c) {
  return older::read_ids<Id, std::uint32_t>(c, 1);
}

// A query marker: 0 goes on, 1 is query state, anything else is not a bool.
PResult<void> refuse_query_marker(PickleCursor& c) {
  QM_TRY(std::uint8_t b, c.u8());
  if (b == 1) return fail(invalid_molecule_error("query state in concrete molecule payload"));
  if (b > 1) return fail(PickleError::InvalidEnumValue{b, "bool"});
  return {};
}

// The names of a computed-property list from its text form, "[" and the names joined by "," and "]".
PResult<std::vector<PropertyText>> computed_list_of_text(const PropertyText& text, std::string_view label) {
  // The size test comes first because front() and back() need a character and the substr below
  // subtracts 2 from the size. "[]" passes and gives no names.
  const std::string_view t = text.view();
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
    return fail(invalid_archive_error("computed property list in " + std::string(label) + " is not a list: '" +
                                      std::string(t) + "'"));
  }
  std::vector<PropertyText> names;
  // For "[a,b]" the loop starts with "a,b", takes a, drops it with its comma, then takes b and
  // stops as no comma is left. A comma at the end adds no name, since nothing remains after it:
  // "[a,]" gives a alone. A comma at the start does give an empty name.
  for (std::string_view rest = t.substr(1, t.size() - 2); !rest.empty();) {
    const std::size_t comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

// The entity-property step: text entries in key order, the computed names gathered under
// "__computedProps", and the provenance that lets the entity be written back as it was read.
PResult<Entries> legacy_property_entries(WireTextMap map, const WireNames& names, std::string label,
                                         std::vector<LegacyProvenance>& provenance) {
  // Each computed name must have a value in the map. This is checked first, while the map is still
  // whole, as its values are moved out below.
  for (const std::string& n : names)
    if (!map.contains(n)) return fail(invalid_archive_error("computed property name without value"));
  Entries entries;
  // One place more than the map holds, for the list of computed names that may be added at the
  // end.
  entries.reserve(map.size() + 1);
  for (auto& [k, v] : map) entries.emplace_back(k, PropertyValue::of_string(PropertyText(std::move(v))));
  LegacyProvenance record;
  record.computed_names.assign(names.begin(), names.end());
  record.label = std::move(label);
  // At this point every value is a string, made just above from the text map, which is why the
  // branch without names can dereference as_string() unchecked.
  auto found = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == k_computed_key; });
  if (found != entries.end()) {
    record.had_computed_key = true;
    if (!names.empty()) {
      // With names read from the payload, the text found under the key is set aside as the
      // displaced value and the names themselves are kept in `computed_names`, so both remain
      // available for writing the entity back.
      record.displaced = std::move(found->second);
      found->second = PropertyValue::of_string_vector({});
    } else {
      // Payloads without a list of computed names kept the list as its text form ("[a,b]") under
      // this key; read back as text it would be a value of the wrong kind for every later call.
      // The text stays the displaced value, so the payload still re-encodes to itself.
      QM_TRY(std::vector<PropertyText> list, computed_list_of_text(*found->second.as_string(), record.label));
      // Moved out after the parse above, which reads this same text. For "[a,b]" the record keeps
      // the text and the entry ends up with the list of a and b.
      record.displaced = std::move(found->second);
      found->second = PropertyValue::of_string_vector(std::move(list));
    }
  } else if (!names.empty()) {
    // The payload had names but no such key, so the entry is appended after the sorted ones: a and
    // b with a computed give a, b, "__computedProps". `had_computed_key` is not set on this path,
    // which tells an added list from one that was read.
    std::vector<PropertyText> list;
    list.reserve(names.size());
    for (const std::string& n : names) list.emplace_back(n);
    entries.emplace_back(std::string(k_computed_key), PropertyValue::of_string_vector(std::move(list)));
  }
  // A successful call adds exactly one record, and the calls run over the atoms, then the bonds,
  // then the molecule. The position therefore identifies the entity: with 3 atoms and 2 bonds,
  // records 0 to 2 are atoms, 3 and 4 bonds, and 5 the molecule. An added or reordered call would
  // shift them.
  provenance.push_back(std::move(record));
  return entries;
}

// The keys come from a map plus at most one key not found in it, so they are unique, and a refused
// insert is reported as an empty key. The caller supplies the message because atoms, bonds and the
// molecule word it differently.
PResult<model::PropertyStore> store_of(Entries entries, std::string_view empty_key_message) {
  model::PropertyStore store;
  for (auto& [k, v] : entries)
    if (!store.insert(PropertyText(std::move(k)), std::move(v)))
      return fail(invalid_molecule_error(std::string(empty_key_message)));
  return store;
}

// The entity's text map and, in version 3, its computed names.
struct WireProperties {
  WireTextMap map;
  WireNames names;
};

PResult<WireProperties> read_wire_properties(PickleCursor& c, std::uint8_t version) {
  WireProperties out;
  QM_TRY(out.map, older::read_unique_text_map(c));
  // For versions 1 and 2 the names stay empty, which sends a "__computedProps" entry to the
  // text-parsing branch of legacy_property_entries.
  if (version == 3) {
    QM_TRY(out.names, read_computed_property_names(c));
  }
  return out;
}

PResult<model::Atom> read_legacy_atom(PickleCursor& c, std::uint8_t version, std::uint64_t position,
                                      std::vector<LegacyProvenance>& provenance) {
  model::Atom atom;
  // The id is not in the payload; it is the position in the atom list, as it is for bonds.
  atom.id = AtomId{position};
  model::AtomProperties& p = atom.properties;
  QM_TRY(std::uint8_t element, c.u8());
  QM_TRY(p.formal_charge, c.i8());
  QM_TRY(bool has_isotope, c.boolean());
  if (has_isotope) {
    QM_TRY(std::uint16_t isotope, legacy_u16_value(c));
    // A stored isotope of 0 is taken as none: the field stays unset, as if the flag had been
    // false.
    if (isotope != 0) p.isotope = isotope;
  }
  QM_TRY_VOID(older::read_atom_stereo_fields(c, p));
  QM_TRY(std::vector<std::uint16_t> isotopes,
         older::read_list<std::uint16_t>(c, 1, [&] { return legacy_u16_value(c); }));
  atom.set_tracked_isotopic_hydrogens(std::move(isotopes));
  QM_TRY_VOID(refuse_query_marker(c));
  QM_TRY(WireProperties wire, read_wire_properties(c, version));
  // The flag says the atom carried PDB residue data, which this layout does not hold.
  QM_TRY(bool pdb_flag, c.boolean());
  static_cast<void>(pdb_flag);
  // The element byte was read first but is judged here, after the atom's other bytes, so a
  // truncated atom reports the failed read and not a bad element. The range check has to precede
  // the dereference on the next line.
  if (element > types::k_max_atomic_number) return fail(PickleError::InvalidEnumValue{element, "Element"});
  atom.element = *types::Element::from_atomic_number(element);
  QM_TRY(Entries entries,
         legacy_property_entries(std::move(wire.map), wire.names,
                                 "raw" + std::to_string(version) + " atom " + std::to_string(position), provenance));
  QM_TRY(p.props, store_of(std::move(entries), "atom property key cannot be empty"));
  return atom;
}

PResult<model::Bond> read_legacy_bond(PickleCursor& c, std::uint8_t version, std::uint64_t position,
                                      std::vector<LegacyProvenance>& provenance) {
  model::Bond b;
  b.id = BondId{position};
  QM_TRY(std::uint32_t begin, c.u32());
  QM_TRY(std::uint32_t end, c.u32());
  b.begin = AtomId{begin};
  b.end = AtomId{end};
  QM_TRY_VOID(older::read_bond_fields<older::LegacyLayout>(c, b));
  QM_TRY_VOID(refuse_query_marker(c));
  QM_TRY(WireProperties wire, read_wire_properties(c, version));
  QM_TRY(Entries entries,
         legacy_property_entries(std::move(wire.map), wire.names,
                                 "raw" + std::to_string(version) + " bond " + std::to_string(position), provenance));
  QM_TRY(model::PropertyStore props, store_of(std::move(entries), "bond property key cannot be empty"));
  b.set_properties(std::move(props));
  return b;
}

// The payload's order differs from the order in which the group is filled, so most parts are read
// into locals first and handed over together once the bytes for the group are consumed.
PResult<model::SubstanceGroup> read_legacy_sgroup(PickleCursor& c) {
  model::SubstanceGroup g;
  QM_TRY_VOID(older::read_sgroup_head<older::LegacyLayout>(c, g));
  QM_TRY(auto atoms, legacy_u32_ids<AtomId>(c));
  QM_TRY(auto bonds, legacy_u32_ids<BondId>(c));
  QM_TRY(auto contained, legacy_u32_ids<BondId>(c));
  QM_TRY(auto parent_atoms, legacy_u32_ids<AtomId>(c));
  QM_TRY_VOID(older::read_sgroup_labels<older::LegacyLayout>(c, g));
  QM_TRY(bool has_display, c.boolean());
  std::optional<model::SGroupDisplay> display;
  if (has_display) {
    model::SGroupDisplay d;
    QM_TRY(std::uint32_t n, c.count(1));
    d.brackets.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      double v[4];
      for (double& x : v) {
        QM_TRY(x, c.f64());
      }
      // The payload has two flat points per bracket: 1, 2, 3, 4 become (1, 2, 0) and (3, 4, 0),
      // with a third point of zeros. In archives with a canonical companion,
      // apply_canonical_payload replaces the brackets with full ones.
      d.brackets.push_back({{model::SGroupPoint{v[0], v[1], 0.0}, model::SGroupPoint{v[2], v[3], 0.0},
                             model::SGroupPoint{0.0, 0.0, 0.0}}});
    }
    QM_TRY_VOID(older::read_display_tail(c, d));
    display = std::move(d);
  }
  QM_TRY(std::optional<model::SGroupData> data, older::read_sgroup_data(c, 1));
  QM_TRY(std::vector<model::SGroupAttachPoint> attach, older::read_attach_points<std::uint32_t>(c, 1));
  QM_TRY(std::uint32_t cstate_count, c.count(1));
  std::vector<model::SGroupCState> cstates;
  cstates.reserve(cstate_count);
  for (std::uint32_t i = 0; i < cstate_count; ++i) {
    QM_TRY(std::uint32_t bond, c.u32());
    QM_TRY(double x, c.f64());
    QM_TRY(double y, c.f64());
    cstates.push_back({BondId{bond}, model::SGroupPoint{x, y, 0.0}});
  }
  // Group properties are a bare text map in all three versions, without computed names, and add no
  // provenance record. A record here would break the atom, bond, molecule order of that list.
  QM_TRY(WireTextMap props, older::read_unique_text_map(c));
  QM_TRY(std::vector<PropertyText> fields, older::read_texts(c, 1));

  g = std::move(g).with_buffer_field_1(std::move(atoms));
  g = std::move(g).with_indexed_list(std::move(bonds));
  g = std::move(g).with_parent_atoms(std::move(parent_atoms));
  g = std::move(g).with_attach_points(std::move(attach));
  g = std::move(g).with_buffer_field_4(std::move(cstates));
  g = std::move(g).with_display(std::move(display));
  g.data = std::move(data);
  for (auto& [k, v] : props)
    if (!g.props.insert(PropertyText(k), PropertyValue::of_string(PropertyText(std::move(v)))))
      return fail(invalid_molecule_error("property key must not be empty"));
  g.data_fields = std::move(fields);
  // The group's own bonds are sorted in a copy, which binary_search needs, so `g.bonds` keeps the
  // order it was read in. The copy is taken from `g` because the local `bonds` has been moved
  // from. A contained bond outside the group is passed over without an error: with bonds 4 and 7
  // and contained 7 and 9, 7 gets the role and 9 nothing.
  std::sort(contained.begin(), contained.end());
  std::vector<BondId> members = g.bonds;
  std::sort(members.begin(), members.end());
  for (BondId b : contained)
    if (std::binary_search(members.begin(), members.end(), b))
      g.bond_roles.emplace(b, model::SGroupBondRole::Contained);
  return g;
}

}  // namespace

// Reads the payload strictly front to back, so the order of the calls below is the layout itself.
// The version byte changes it in two places: version 2 and later have a trust byte after the
// coordinate dimension, and version 3 has computed names after the property map of each atom, each
// bond and the molecule.
Result<LegacyDecoded, PickleError> decode_legacy_payload(std::span<const std::uint8_t> bytes) {
  PickleCursor c(bytes);
  QM_TRY(std::uint8_t version, c.u8());
  if (version < 1 || version > 3) return fail(PickleError::UnsupportedVersion{version});
  LegacyDecoded out;
  // Refers into the result, so the records filled in by the atom and bond readers are returned
  // along with the state.
  std::vector<LegacyProvenance>& provenance = out.provenance;

  QM_TRY(std::uint32_t atom_count, c.count(1));
  std::vector<model::Atom> atoms;
  atoms.reserve(atom_count);
  for (std::uint32_t i = 0; i < atom_count; ++i) {
    // The loop index becomes both the atom's id and the number in its provenance label, such as
    // "raw3 atom 0".
    QM_TRY(model::Atom a, read_legacy_atom(c, version, i, provenance));
    atoms.push_back(std::move(a));
  }
  QM_TRY(std::uint32_t bond_count, c.count(1));
  std::vector<model::Bond> bonds;
  bonds.reserve(bond_count);
  for (std::uint32_t i = 0; i < bond_count; ++i) {
    QM_TRY(model::Bond b, read_legacy_bond(c, version, i, provenance));
    bonds.push_back(std::move(b));
  }

  model::CoordinateBlock coords;
  QM_TRY(bool has_2d, c.boolean());
  // A flag and not a count: this layout holds at most one 2D conformer, and it brings no id or
  // properties from the payload.
  if (has_2d) {
    model::Conformer2D conf;
    QM_TRY(std::uint32_t points, c.count(1));
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    coords.conformers_2d.push_back(std::move(conf));
  }
  QM_TRY(std::uint32_t count_3d, c.count(1));
  coords.conformers_3d.reserve(count_3d);
  for (std::uint32_t i = 0; i < count_3d; ++i) {
    model::Conformer3D conf;
    QM_TRY(std::uint32_t id, c.u32());
    conf.id = id;
    QM_TRY(std::uint32_t points, c.count(1));
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    QM_TRY(conf.is_3d, c.boolean());
    QM_TRY_VOID(older::read_conformer_props(c, conf.props));
    coords.conformers_3d.push_back(std::move(conf));
  }
  // 0 leaves the dimension unset, 1 is 2D and 2 is 3D.
  QM_TRY(std::uint8_t dim, c.code(3, "CoordinateDimension"));
  if (dim != 0)
    coords.source_coordinate_dim = dim == 1 ? types::CoordinateDimension::TwoD : types::CoordinateDimension::ThreeD;
  if (version >= 2) {
    // The trust byte changes nothing in the decoded molecule.
    QM_TRY(std::uint8_t trust, c.code(3, "legacy TopologyTrust"));
    static_cast<void>(trust);
  }

  QM_TRY(std::uint32_t group_count, c.count(1));
  std::vector<model::SubstanceGroup> groups;
  groups.reserve(group_count);
  for (std::uint32_t i = 0; i < group_count; ++i) {
    QM_TRY(model::SubstanceGroup g, read_legacy_sgroup(c));
    groups.push_back(std::move(g));
  }
  QM_TRY(std::vector<model::StereoGroup> stereo_groups, older::read_stereo_groups<older::LegacyLayout>(c));

  QM_TRY(auto name, c.optional_checked_text());
  // Read here because its bytes come next, but turned into entries further down, once the topology
  // has been built. A faulty topology is thus reported before a faulty molecule property list.
  QM_TRY(WireProperties molecule_wire, read_wire_properties(c, version));
  QM_TRY(std::vector<model::SdfDataField> fields, older::read_sdf_data_fields(c, 1));
  // The rows of a legacy list are texts.
  QM_TRY(std::vector<model::SdfPropertyList> lists,
         older::read_sdf_property_lists(c, 1, [&]() -> PResult<std::optional<PropertyValue>> {
           QM_TRY(auto v, older::read_optional_property_text(c));
           if (!v) return std::optional<PropertyValue>{};
           return std::optional<PropertyValue>(PropertyValue::of_string(std::move(*v)));
         }));

  // Takes all four lists at once, after the last field of the payload has been read, so a
  // truncated payload fails as a read error before the structure is judged.
  auto topology =
      model::Topology::from_parts(std::move(atoms), std::move(bonds), std::move(groups), std::move(stereo_groups));
  if (!topology) return fail(invalid_molecule_error(topology.error().message()));
  NativeStateV2& state = out.state;
  state.topology = *std::move(topology);
  state.coordinates = std::move(coords);

  // Must stay the last call that adds a provenance record, as the molecule's record belongs at the
  // end of the list.
  QM_TRY(Entries molecule_entries, legacy_property_entries(std::move(molecule_wire.map), molecule_wire.names,
                                                           "raw" + std::to_string(version) + " molecule", provenance));
  QM_TRY(state.properties.props, store_of(std::move(molecule_entries), "property key must not be empty"));
  state.properties.name = std::move(name);
  state.properties.sdf_data_fields = std::move(fields);
  state.properties.sdf_property_lists = std::move(lists);

  // The payload has to end exactly here. The test follows the topology and the molecule's
  // properties, so their errors are reported ahead of leftover bytes, and validation then sees the
  // completed state.
  if (c.left() != 0) return fail(invalid_archive_error("trailing raw molecule bytes"));
  QM_TRY_VOID(validate_native_state(state));
  return out;
}

}  // namespace quillmere::io::archive
