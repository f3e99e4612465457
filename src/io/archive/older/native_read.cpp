// Native-state decoder: one flat payload read front to back into model records, the topology
// built by the model, the stored adjacency checked against the one the bonds give.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using older::invalid_archive_error;
using older::PickleCursor;
using older::PResult;
using types::PropertyText;

template <class Id>
PResult<std::vector<Id>> native_id_list(PickleCursor& c) {
  return older::read_ids<Id, std::uint64_t>(c, 8);
}

// The 7 matches the kind tags 0 to 6 that put_native_value writes; a new kind has to be added on
// both sides.
PResult<PropertyValue> read_native_property_value(PickleCursor& c) { return older::read_property_value(c, 7); }

// The entries in stored order, after every key has been checked non-empty and unrepeated.
PResult<model::PropertyStore> read_native_property_list(PickleCursor& c) {
  // An entry takes at least 5 bytes: the four-byte length of its key and the one-byte kind tag of
  // its value.
  QM_TRY(std::uint32_t n, c.count(5));
  std::vector<std::pair<std::string, PropertyValue>> entries;
  entries.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(std::string key, c.checked_text());
    QM_TRY(PropertyValue value, read_native_property_value(c));
    entries.emplace_back(std::move(key), std::move(value));
  }
  // The sort moves views into entries, not the entries, so the stored order survives for the
  // inserts below, and the encoder later writes the store in that order. The strings must stay in
  // place until both checks are done.
  std::vector<std::string_view> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(e.first);
  std::sort(keys.begin(), keys.end());
  const bool repeated = std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  // An empty key sorts to the front, so looking at the first view is enough. The test for no keys
  // has to come first, since front() needs an element.
  if (repeated || (!keys.empty() && keys.front().empty()))
    return fail(invalid_archive_error("empty or duplicate native property key"));
  model::PropertyStore store;
  for (auto& [key, value] : entries) {
    // Keys are non-empty here, so the store cannot refuse them.
    std::ignore = store.insert(PropertyText(std::move(key)), std::move(value));
  }
  return store;
}

PResult<model::TextMap> read_native_text_map(PickleCursor& c) {
  QM_TRY(std::uint32_t n, c.count(8));
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(std::string k, c.checked_text());
    QM_TRY(std::string v, c.checked_text());
    pairs.emplace_back(std::move(k), std::move(v));
  }
  model::TextMap out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Strict ascent refuses disorder and repeats in one test: a, b passes, while b, a and a, a
    // fail. The map does not remember the stored order, so a payload in another order could not be
    // written back byte for byte.
    if (i > 0 && !(pairs[i - 1].first < pairs[i].first))
      return fail(invalid_archive_error("unordered or duplicate native scalar map key"));
  }
  for (auto& [k, v] : pairs) out.emplace_hint(out.end(), PropertyText(std::move(k)), PropertyText(std::move(v)));
  return out;
}

PResult<model::Atom> read_native_atom(PickleCursor& c) {
  model::Atom atom;
  model::AtomProperties& p = atom.properties;
  QM_TRY(std::uint64_t id, c.u64());
  atom.id = AtomId{id};
  QM_TRY(std::uint8_t element, c.code(119, "Element"));
  // The dereference relies on code having refused numbers outside the range of Element.
  atom.element = *types::Element::from_atomic_number(element);
  QM_TRY(p.formal_charge, c.i8());
  QM_TRY(auto isotope, c.optional<std::uint16_t>([&] { return c.u16(); }));
  // A stored isotope of 0 is taken as no isotope, so such an atom is encoded again with a false
  // flag and no number.
  if (isotope && *isotope != 0) p.isotope = isotope;
  QM_TRY_VOID(older::read_atom_stereo_fields(c, p));
  QM_TRY(std::vector<std::uint16_t> isotopes, older::read_list<std::uint16_t>(c, 2, [&] { return c.u16(); }));
  atom.set_tracked_isotopic_hydrogens(std::move(isotopes));
  QM_TRY(p.source_valence_facts.explicit_valence, c.i8());
  QM_TRY(p.source_valence_facts.implicit_valence, c.i8());
  QM_TRY(std::uint64_t flags, c.u64());
  p.set_temporary_flags(flags);
  QM_TRY(p.props, read_native_property_list(c));
  QM_TRY(auto pdb, older::read_pdb_residue_info(c));
  if (pdb) p.set_pdb_residue_info(std::move(*pdb));
  QM_TRY(bool has_order, c.boolean());
  if (has_order) {
    // An entry takes at least 12 bytes: a u64 target and the four-byte length of its label.
    QM_TRY(model::TemplateAttachmentOrder order, older::read_template_attachment_order<std::uint64_t>(c, 12));
    p.set_template_attachment_order(std::move(order));
  }
  return atom;
}

PResult<model::Bond> read_native_bond(PickleCursor& c, std::uint64_t position, model::WideBondEnds& ends) {
  model::Bond b;
  QM_TRY(std::uint64_t id, c.u64());
  QM_TRY(std::uint64_t begin, c.u64());
  QM_TRY(std::uint64_t end, c.u64());
  b.id = BondId{id};
  // ends receives begin and end as full 64-bit values together with the bond's position.
  // decode_native_state later builds the topology through the same object, so each bond has to
  // pass through here first.
  ends.set(b, position, begin, end);
  QM_TRY_VOID(older::read_bond_fields<older::NativeLayout>(c, b));
  QM_TRY(const std::uint64_t flags, c.u64());
  b.set_temporary_flags(flags);
  QM_TRY(model::PropertyStore props, read_native_property_list(c));
  b.set_properties(std::move(props));
  return b;
}

PResult<model::SGroupPoint> read_native_point(PickleCursor& c) {
  model::SGroupPoint p{};
  for (double& x : p) {
    QM_TRY(x, c.f64());
  }
  return p;
}

// The reads follow the order in which put_native_sgroup writes. The fields carry no tags, so
// moving one read makes all later ones start at the wrong byte.
PResult<model::SubstanceGroup> read_native_sgroup(PickleCursor& c) {
  model::SubstanceGroup g;
  QM_TRY_VOID(older::read_sgroup_head<older::NativeLayout>(c, g));
  QM_TRY(auto atoms, native_id_list<AtomId>(c));
  g = std::move(g).with_buffer_field_1(std::move(atoms));
  QM_TRY(auto bonds, native_id_list<BondId>(c));
  g = std::move(g).with_indexed_list(std::move(bonds));
  QM_TRY(std::uint32_t roles, c.count(9));
  // The bond list must already be in g, because the roles are checked against it. The search needs
  // sorted ids; sorting a copy leaves g.bonds in its stored order.
  std::vector<BondId> members = g.bonds;
  std::sort(members.begin(), members.end());
  std::optional<std::uint64_t> previous;
  for (std::uint32_t i = 0; i < roles; ++i) {
    QM_TRY(std::uint64_t bond, c.u64());
    QM_TRY(std::uint8_t role, c.code(2, "SGroupBondRole"));
    const bool member = std::binary_search(members.begin(), members.end(), BondId{bond});
    // Each role must name a bond of the group, in strictly rising order. For bonds 7, 3 the roles
    // 3, 7 pass; 7, 3 fails, a second 3 fails, and so does bond 5.
    if (!member || (previous && bond <= *previous))
      return fail(invalid_archive_error("invalid native sparse role record"));
    previous = bond;
    g.bond_roles.emplace_hint(g.bond_roles.end(), BondId{bond}, static_cast<model::SGroupBondRole>(role));
  }
  // The next three lists are, in the encoder's order, head_crossing_bonds,
  // crossing_bond_correspondence and parent_atoms. The first two share an element type, so
  // swapping them would still compile.
  QM_TRY(auto head, native_id_list<BondId>(c));
  g = std::move(g).with_buffer_field_2(std::move(head));
  QM_TRY(auto correspondence, native_id_list<BondId>(c));
  g = std::move(g).with_buffer_field_3(std::move(correspondence));
  QM_TRY(auto parents, native_id_list<AtomId>(c));
  g = std::move(g).with_parent_atoms(std::move(parents));
  QM_TRY_VOID(older::read_sgroup_labels<older::NativeLayout>(c, g));
  QM_TRY(bool has_display, c.boolean());
  if (has_display) {
    model::SGroupDisplay d;
    // A bracket takes 72 bytes: three points of three f64 values.
    QM_TRY(std::uint32_t n, c.count(72));
    d.brackets.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      model::SGroupBracket b;
      for (model::SGroupPoint& p : b.points) {
        QM_TRY(p, read_native_point(c));
      }
      d.brackets.push_back(b);
    }
    QM_TRY_VOID(older::read_display_tail(c, d));
    g = std::move(g).with_display(std::move(d));
  }
  QM_TRY(g.data, older::read_sgroup_data(c, 4));
  QM_TRY(std::vector<model::SGroupAttachPoint> attach, older::read_attach_points<std::uint64_t>(c, 11));
  g = std::move(g).with_attach_points(std::move(attach));
  // An entry takes 32 bytes: a u64 bond and one point of 24.
  QM_TRY(std::uint32_t cstate_count, c.count(32));
  std::vector<model::SGroupCState> cstates;
  cstates.reserve(cstate_count);
  for (std::uint32_t i = 0; i < cstate_count; ++i) {
    QM_TRY(std::uint64_t bond, c.u64());
    QM_TRY(model::SGroupPoint v, read_native_point(c));
    cstates.push_back({BondId{bond}, v});
  }
  g = std::move(g).with_buffer_field_4(std::move(cstates));
  QM_TRY(g.props, read_native_property_list(c));
  QM_TRY(g.data_fields, older::read_texts(c, 4));
  return g;
}

PResult<ArchiveProperties> read_native_molecule_properties(PickleCursor& c) {
  ArchiveProperties out;
  QM_TRY(bool has_name, c.boolean());
  if (has_name) {
    QM_TRY(out.name, c.checked_text());
  }
  QM_TRY(out.props, read_native_property_list(c));
  QM_TRY(out.sdf_data_fields, older::read_sdf_data_fields(c, 8));
  // The shared reader is told how to read one value: here a presence flag and, if it is true, a
  // native value with its kind tag.
  QM_TRY(out.sdf_property_lists, older::read_sdf_property_lists(c, 9, [&] {
           return c.optional<PropertyValue>([&] { return read_native_property_value(c); });
         }));
  return out;
}

PResult<std::optional<core::SourceRingInfo>> read_native_ring_state(PickleCursor& c, std::uint64_t atoms,
                                                                    std::uint64_t bonds) {
  QM_TRY(bool present, c.boolean());
  if (!present) return std::optional<core::SourceRingInfo>{};
  QM_TRY(std::uint32_t atom_extent, c.u32());
  QM_TRY(std::uint32_t bond_extent, c.u32());
  // An extent may fall short of the topology but not exceed it: with 5 atoms, 5 passes and 6
  // fails. The ring tables are read by these extents, so the check has to come before them.
  if (atom_extent > atoms || bond_extent > bonds)
    return fail(invalid_archive_error("native ring extent exceeds topology"));
  QM_TRY(core::SourceRingInfo rings, older::read_legacy_ring_tables(c, atom_extent, bond_extent));
  return std::optional<core::SourceRingInfo>(std::move(rings));
}

PResult<std::vector<std::int32_t>> read_native_i32_rows(PickleCursor& c) {
  return older::read_list<std::int32_t>(c, 4, [&] { return c.i32(); });
}

// atoms and bonds are the counts read from the payload, since this runs before the topology
// exists. Both ring states have the same layout and differ only in the field they fill, so their
// order matters.
PResult<NativeDerived> read_native_derived_part(PickleCursor& c, std::uint64_t atoms, std::uint64_t bonds) {
  NativeDerived d;
  QM_TRY(d.validity_bits, c.optional<std::uint16_t>([&] { return c.u16(); }));
  QM_TRY(d.rings, read_native_ring_state(c, atoms, bonds));
  QM_TRY(d.ring_families, read_native_ring_state(c, atoms, bonds));
  QM_TRY(bool has_valence, c.boolean());
  if (has_valence) {
    QM_TRY(std::vector<std::int32_t> explicit_valence, read_native_i32_rows(c));
    QM_TRY(std::vector<std::int32_t> implicit_hydrogens, read_native_i32_rows(c));
    // Both columns need exactly one row per atom; they are checked together before ValenceRows is
    // built from them.
    if (explicit_valence.size() != atoms || implicit_hydrogens.size() != atoms)
      return fail(invalid_archive_error("native valence row count disagreement"));
    d.valence = ValenceRows(explicit_valence, implicit_hydrogens);
  }
  QM_TRY(bool flag_1, c.boolean());
  QM_TRY(bool flag_2, c.boolean());
  d.legacy_flag_1 = flag_1 ? 1 : 0;
  d.legacy_flag_2 = flag_2 ? 1 : 0;
  return d;
}

}  // namespace

// Reads the sections front to back and leaves the checks that need several of them until all bytes
// are consumed: first the topology is built, then the stored adjacency is compared with it, and
// last the whole state is validated.
Result<NativeStateV2, PickleError> decode_native_state(std::span<const std::uint8_t> bytes) {
  PickleCursor c(bytes);
  QM_TRY(std::uint32_t atom_count, c.count(1));
  std::vector<model::Atom> atoms;
  atoms.reserve(atom_count);
  for (std::uint32_t i = 0; i < atom_count; ++i) {
    QM_TRY(model::Atom a, read_native_atom(c));
    atoms.push_back(std::move(a));
  }
  QM_TRY(std::uint32_t bond_count, c.count(1));
  std::vector<model::Bond> bonds;
  bonds.reserve(bond_count);
  model::WideBondEnds ends;
  for (std::uint32_t i = 0; i < bond_count; ++i) {
    QM_TRY(model::Bond b, read_native_bond(c, i, ends));
    bonds.push_back(std::move(b));
  }
  // The row count is stored separately from the atom count; the two are compared once the topology
  // exists. A row takes at least the 4 bytes of its own count.
  QM_TRY(std::uint32_t row_count, c.count(4));
  // Kept at the width stored, so that an id past the table's 32 bits cannot pass as its truncation.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> rows;
  rows.reserve(row_count);
  for (std::uint32_t r = 0; r < row_count; ++r) {
    QM_TRY(std::uint32_t n, c.count(16));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> row;
    row.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_TRY(std::uint64_t neighbor, c.u64());
      QM_TRY(std::uint64_t bond, c.u64());
      row.emplace_back(neighbor, bond);
    }
    rows.push_back(std::move(row));
  }

  NativeStateV2 state;
  model::CoordinateBlock& coords = state.coordinates;
  // A 2D conformer takes at least 16 bytes: a u64 id, a point count and a property count of 4
  // each. The 3D one below needs 17 because of its is_3d byte.
  QM_TRY(std::uint32_t count_2d, c.count(16));
  coords.conformers_2d.reserve(count_2d);
  for (std::uint32_t i = 0; i < count_2d; ++i) {
    model::Conformer2D conf;
    QM_TRY(conf.id, c.u64());
    QM_TRY(std::uint32_t points, c.count(16));
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    QM_TRY(conf.props, read_native_text_map(c));
    coords.conformers_2d.push_back(std::move(conf));
  }
  QM_TRY(std::uint32_t count_3d, c.count(17));
  coords.conformers_3d.reserve(count_3d);
  for (std::uint32_t i = 0; i < count_3d; ++i) {
    model::Conformer3D conf;
    QM_TRY(conf.id, c.u64());
    QM_TRY(std::uint32_t points, c.count(24));
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    QM_TRY(conf.is_3d, c.boolean());
    QM_TRY(conf.props, read_native_text_map(c));
    coords.conformers_3d.push_back(std::move(conf));
  }
  QM_TRY(bool has_dim, c.boolean());
  if (has_dim) {
    QM_TRY(std::uint8_t dim, c.code(2, "CoordinateDimension"));
    coords.source_coordinate_dim = static_cast<types::CoordinateDimension>(dim);
  }
  QM_TRY(bool has_order, c.boolean());
  if (has_order) {
    QM_TRY(std::uint32_t n, c.count(1));
    std::vector<types::CoordinateDimension> order;
    order.reserve(n);
    std::uint64_t two = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_TRY(std::uint8_t dim, c.code(2, "CoordinateDimension"));
      // Code 0 is TwoD, so this counts the 2D entries.
      two += dim == 0 ? 1 : 0;
      order.push_back(static_cast<types::CoordinateDimension>(dim));
    }
    // The order must mention each conformer once by its dimension. One 2D and two 3D conformers
    // need one 0 and two 1s, in any sequence. n - two cannot wrap, because two counts some of the
    // n entries.
    if (two != coords.conformers_2d.size() || n - two != coords.conformers_3d.size())
      return fail(invalid_archive_error("native conformer occurrence order disagreement"));
    coords.source_conformer_order = std::move(order);
  }
  QM_TRY(std::uint32_t group_count, c.count(1));
  std::vector<model::SubstanceGroup> groups;
  groups.reserve(group_count);
  for (std::uint32_t i = 0; i < group_count; ++i) {
    QM_TRY(model::SubstanceGroup g, read_native_sgroup(c));
    groups.push_back(std::move(g));
  }
  QM_TRY(std::vector<model::StereoGroup> stereo_groups, older::read_stereo_groups<older::NativeLayout>(c));
  QM_TRY(state.properties, read_native_molecule_properties(c));
  // The sizes are taken here, while the vectors are still filled; building the topology below
  // moves them away.
  QM_TRY(state.derived, read_native_derived_part(c, atoms.size(), bonds.size()));
  // The payload has to end exactly here. This comes before the topology is built, so extra bytes
  // are reported even when the parts would be refused too.
  if (c.left() != 0) return fail(invalid_archive_error("trailing NativeStateV2 bytes"));

  auto topology = ends.from_parts(std::move(atoms), std::move(bonds), std::move(groups), std::move(stereo_groups));
  if (!topology) return fail(older::invalid_molecule_error(topology.error().message()));
  state.topology = *std::move(topology);

  // The loop below uses one index for rows and atoms, so the counts must agree first; a surplus
  // row would ask the adjacency for an atom that does not exist.
  if (rows.size() != state.topology.atom_count())
    return fail(invalid_archive_error("native adjacency row count disagreement"));
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    const auto derived = state.topology.adjacency().neighbors(i);
    const auto same = [](const model::AdjacencyEntry& e, const std::pair<std::uint64_t, std::uint64_t>& stored) {
      return index(e.neighbor) == stored.first && index(e.bond) == stored.second;
    };
    // Given both end iterators, std::equal also compares the lengths, and it matches entries in
    // order, so the right neighbors in another sequence are refused. For a single bond 0 between
    // atoms 0 and 1, row 0 must hold (1, 0) and row 1 (0, 0).
    if (!std::equal(derived.begin(), derived.end(), rows[i].begin(), rows[i].end(), same))
      return fail(invalid_archive_error("native adjacency disagrees with validated topology"));
  }
  // Runs last because it takes the whole state, with the topology already in place.
  QM_TRY_VOID(validate_native_state(state));
  return state;
}

}  // namespace quillmere::io::archive
