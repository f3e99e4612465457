// Canonical companion of version-1.2 archives: overwrites in place what the legacy payload cannot
// hold (typed properties, flags, PDB data, conformers, group geometry, write ids, property-list
// values, conformer order, validity bits) and requires the state's shape everywhere else.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_older.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using older::invalid_archive_error;
using older::PickleCursor;
using older::PResult;
using types::PropertyText;

// A property as it stands in the bytes. The list stays a vector of these until
// split_computed_entries turns it into a store, because the computed flag has no place in the
// store except as a name in the list of computed names.
struct OrderedEntry {
  std::string name;
  PropertyValue value = PropertyValue::of_bool(false);
  bool computed = false;
};

// Serves the entity property lists and the rows of the SDF property lists alike, so both accept
// the same encodings of a value.
PResult<PropertyValue> read_canonical_property_value(PickleCursor& c) { return older::read_property_value(c, 6); }

PResult<std::vector<OrderedEntry>> read_ordered_property_list(PickleCursor& c) {
  QM_TRY(std::uint32_t n, c.count(6));
  std::vector<OrderedEntry> out;
  out.reserve(n);
  // Finds duplicates; `out` alone carries the order. For the names b, a, b the third insert fails
  // and the whole list is refused, rather than a later value replacing an earlier one.
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < n; ++i) {
    OrderedEntry e;
    QM_TRY(e.name, c.checked_text());
    // Checked as each name arrives, before its value is read.
    if (e.name.empty() || !seen.insert(e.name).second)
      return fail(invalid_archive_error("empty or duplicate ordered property name"));
    QM_TRY(e.value, read_canonical_property_value(c));
    QM_TRY(e.computed, c.boolean());
    out.push_back(std::move(e));
  }
  return out;
}

// The pairs in entry order with the computed names gathered under "__computedProps".
model::PropertyStore split_computed_entries(std::vector<OrderedEntry> entries) {
  constexpr std::string_view key = "__computedProps";
  // Gathered in a pass of its own, before the loop below moves the names out of `entries`. When it
  // stays empty, a value stored under the key is kept as read.
  std::vector<PropertyText> computed;
  for (const OrderedEntry& e : entries)
    if (e.computed) computed.emplace_back(e.name);
  model::PropertyStore store;
  bool listed = false;
  for (OrderedEntry& e : entries) {
    if (!computed.empty() && e.name == key) {
      listed = true;
      e.value = PropertyValue::of_string_vector({});
    }
    // Names were checked non-empty, so the store cannot refuse them.
    std::ignore = store.insert(PropertyText(std::move(e.name)), std::move(e.value));
  }
  // Comes after the loop, so the list is inserted last: entries a (computed) and b give a, b, then
  // "__computedProps" holding a.
  if (!computed.empty() && !listed)
    std::ignore = store.insert(PropertyText(key), PropertyValue::of_string_vector(std::move(computed)));
  return store;
}

// The loops that follow a call walk the rows the state already has, not the count in the bytes. A
// differing count has to stop the read here, or the next row would be read from the wrong place.
PResult<void> read_expected_count(PickleCursor& c, std::uint64_t expected) {
  QM_TRY(std::uint32_t n, c.count(1));
  if (n != expected) return fail(PickleError::DataLengthMismatch{expected, n});
  return {};
}

// Consumes no bytes when the state has no ring data, so where the next field starts depends on the
// state passed in. Otherwise the two extents are read and the ring data is built anew from its own
// tables with those extents.
PResult<void> rebuild_extents(PickleCursor& c, std::optional<core::SourceRingInfo>& rings, std::uint64_t atoms,
                              std::uint64_t bonds) {
  if (!rings) return {};
  QM_TRY(std::uint32_t atom_extent, c.u32());
  QM_TRY(std::uint32_t bond_extent, c.u32());
  // An extent may fall short of the row count but not pass it: with 5 atoms, 5 is accepted and 6
  // refused. Ring data that is not initialized must have both extents zero.
  if (atom_extent > atoms || bond_extent > bonds || (!rings->initialized() && (atom_extent != 0 || bond_extent != 0)))
    return fail(invalid_archive_error("ring cache extents exceed topology or uninitialized state"));
  const core::SourceRingInfo& r = *rings;
  // Built beside the old value, since `r` still refers to it; `rings` is replaced after the tables
  // have been accepted.
  auto rebuilt = core::SourceRingInfo::from_tables(
      r.initialized(), r.find_type(), atom_extent, bond_extent, r.atom_rings(), r.bond_rings(), r.atom_ring_families(),
      r.bond_ring_families(), r.relevant_cycle_count(), r.fused_rings(), r.num_fused_bonds());
  if (!rebuilt) return fail(older::invalid_molecule_error(std::string(rebuilt.error())));
  rings = *std::move(rebuilt);
  return {};
}

}  // namespace

// Needs a state already decoded, whose atoms, bonds, groups and lists give the shape the bytes
// must match. The topology is handed to the edit early and comes back at the commit near the end,
// so after an error the state is partly rewritten and has to be discarded.
Result<void, PickleError> apply_canonical_payload(std::span<const std::uint8_t> bytes, std::uint16_t section_version,
                                                  NativeStateV2& state) {
  PickleCursor c(bytes);
  QM_TRY(state.derived.validity_bits, c.u16());
  // The payload rewrites rows in place; what it stores is checked when the rows are given back.
  model::TopologyEdit t(std::move(state.topology));
  const std::uint64_t atom_count = t.atom_count();
  QM_TRY_VOID(rebuild_extents(c, state.derived.rings, atom_count, t.bond_count()));
  QM_TRY_VOID(rebuild_extents(c, state.derived.ring_families, atom_count, t.bond_count()));

  QM_TRY_VOID(read_expected_count(c, atom_count));
  for (model::Atom& a : t.atoms()) {
    model::AtomProperties& p = a.properties;
    QM_TRY(auto entries, read_ordered_property_list(c));
    p.props = split_computed_entries(std::move(entries));
    QM_TRY(std::uint64_t flags, c.u64());
    p.set_temporary_flags(flags);
    QM_TRY(auto pdb, older::read_pdb_residue_info(c));
    // Both outcomes are written, here and for the attachment order below: absence in the bytes
    // clears what the state held before.
    if (pdb) {
      p.set_pdb_residue_info(std::move(*pdb));
    } else {
      p.set_pdb_residue_info(std::nullopt);
    }
    QM_TRY(bool has_order, c.boolean());
    if (!has_order) {
      p.set_template_attachment_order(std::nullopt);
      continue;
    }
    QM_TRY(model::TemplateAttachmentOrder order, older::read_template_attachment_order<std::uint32_t>(c, 8));
    p.set_template_attachment_order(std::move(order));
  }
  QM_TRY_VOID(read_expected_count(c, t.bond_count()));
  for (model::Bond& b : t.bonds()) {
    QM_TRY(auto entries, read_ordered_property_list(c));
    b.set_properties(split_computed_entries(std::move(entries)));
    QM_TRY(const std::uint64_t flags, c.u64());
    b.set_temporary_flags(flags);
  }

  // Conformers are replaced as whole lists, so their number may differ from what the state had.
  // Their point counts may not: each must equal the atom count. Each list is assigned once it has
  // been read completely.
  model::CoordinateBlock& coords = state.coordinates;
  QM_TRY(std::uint32_t count_2d, c.count(12));
  std::vector<model::Conformer2D> confs_2d;
  confs_2d.reserve(count_2d);
  for (std::uint32_t i = 0; i < count_2d; ++i) {
    model::Conformer2D conf;
    QM_TRY(conf.id, c.u64());
    QM_TRY(std::uint32_t points, c.count(16));
    if (points != atom_count) return fail(PickleError::DataLengthMismatch{atom_count, points});
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    QM_TRY_VOID(older::read_conformer_props(c, conf.props));
    confs_2d.push_back(std::move(conf));
  }
  coords.conformers_2d = std::move(confs_2d);
  QM_TRY(std::uint32_t count_3d, c.count(13));
  std::vector<model::Conformer3D> confs_3d;
  confs_3d.reserve(count_3d);
  for (std::uint32_t i = 0; i < count_3d; ++i) {
    model::Conformer3D conf;
    QM_TRY(conf.id, c.u64());
    QM_TRY(std::uint32_t points, c.count(24));
    if (points != atom_count) return fail(PickleError::DataLengthMismatch{atom_count, points});
    QM_TRY_VOID(older::read_points(c, points, conf.coords));
    QM_TRY(conf.is_3d, c.boolean());
    QM_TRY_VOID(older::read_conformer_props(c, conf.props));
    confs_3d.push_back(std::move(conf));
  }
  coords.conformers_3d = std::move(confs_3d);

  QM_TRY_VOID(read_expected_count(c, t.rows().substance_groups.size()));
  for (model::SubstanceGroup& g : t.substance_groups()) {
    QM_TRY(std::uint8_t display, c.u8());
    if (display > 1) return fail(PickleError::InvalidEnumValue{display, "bool"});
    // A display can be neither added nor dropped here, only given new brackets. The check also
    // guarantees that `g.display` holds a value when its brackets are assigned below.
    if ((display == 1) != g.display.has_value()) return fail(invalid_archive_error("display presence mismatch"));
    if (display == 1) {
      // A bracket is nine doubles, three points of three coordinates, or 72 bytes. The legacy
      // payload holds four of them and its reader sets the rest to zero; here all nine are read.
      QM_TRY(std::uint32_t n, c.count(72));
      std::vector<model::SGroupBracket> brackets(n);
      for (model::SGroupBracket& b : brackets)
        for (model::SGroupPoint& p : b.points)
          for (double& x : p) {
            QM_TRY(x, c.f64());
          }
      g.display->brackets = std::move(brackets);
    }
    // An entry takes 28 bytes: a 4-byte bond and three doubles, where the legacy payload has two
    // and a zero is filled in.
    QM_TRY(std::uint32_t n, c.count(28));
    std::vector<model::SGroupCState> cstates;
    cstates.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      model::SGroupCState s;
      QM_TRY(std::uint32_t bond, c.u32());
      s.bond = BondId{bond};
      for (double& x : s.vector) {
        QM_TRY(x, c.f64());
      }
      cstates.push_back(s);
    }
    g = std::move(g).with_buffer_field_4(std::move(cstates));
    // The two lists have the same type, so the compiler would not notice if their order were
    // swapped.
    QM_TRY(auto head, (older::read_ids<BondId, std::uint32_t>(c, 4)));
    QM_TRY(auto correspondence, (older::read_ids<BondId, std::uint32_t>(c, 4)));
    g = std::move(g).with_buffer_field_2(std::move(head));
    g = std::move(g).with_buffer_field_3(std::move(correspondence));
  }
  QM_TRY_VOID(read_expected_count(c, t.rows().stereo_groups.size()));
  for (model::StereoGroup& g : t.stereo_groups()) {
    QM_TRY(g.write_id, c.u32());
  }

  ArchiveProperties& old = state.properties;
  QM_TRY_VOID(read_expected_count(c, old.sdf_property_lists.size()));
  // Starts with copies of the name, data fields and properties, which the payload does not change.
  // `old` refers to the state's own properties and is still read in the loop below, so the new
  // value is moved in after it.
  ArchiveProperties fresh;
  fresh.name = old.name;
  fresh.sdf_data_fields = old.sdf_data_fields;
  for (const model::PropertyEntry& e : old.props.entries()) std::ignore = fresh.props.insert(e.key, e.value);
  for (const model::SdfPropertyList& l : old.sdf_property_lists) {
    QM_TRY(std::uint8_t target, c.code(2, "SdfPropertyListTarget"));
    QM_TRY(std::string name, c.checked_text());
    QM_TRY(std::uint32_t rows, c.count(1));
    // Target, name and row count must repeat what the state holds; the values alone are new. A row
    // without a value stays in the list as an empty optional, which keeps later rows at their
    // index.
    if (target != static_cast<std::uint8_t>(l.target) || name != l.name.view() || rows != l.values.size())
      return fail(invalid_archive_error("SDF property list carrier mismatch"));
    model::SdfPropertyList out{l.target, l.name, {}};
    out.values.reserve(rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
      QM_TRY(auto v, c.optional<PropertyValue>([&] { return read_canonical_property_value(c); }));
      out.values.push_back(std::move(v));
    }
    fresh.sdf_property_lists.push_back(std::move(out));
  }
  state.properties = std::move(fresh);

  // Cleared before the version is looked at, so a section of version 1 leaves no order behind.
  // From version 2 on, a stored order of length zero is kept as an empty list, distinct from no
  // order.
  coords.source_conformer_order.reset();
  if (section_version >= 2) {
    QM_TRY(bool has_order, c.boolean());
    if (has_order) {
      QM_TRY(std::uint32_t n, c.count(1));
      std::vector<types::CoordinateDimension> order;
      order.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        QM_TRY(std::uint8_t b, c.u8());
        // The bytes are the dimensions themselves, 2 and 3, unlike the legacy payload's coordinate
        // dimension, where 1 means 2D and 2 means 3D.
        if (b != 2 && b != 3) return fail(PickleError::InvalidEnumValue{b, "CoordinateDimension"});
        order.push_back(b == 2 ? types::CoordinateDimension::TwoD : types::CoordinateDimension::ThreeD);
      }
      coords.source_conformer_order = std::move(order);
    }
  }
  // Leftover bytes are refused before the edit is committed. Validation comes last because it
  // needs the topology back in the state.
  if (c.left() != 0) return fail(invalid_archive_error("trailing canonical state bytes"));
  auto topology = std::move(t).commit();
  if (!topology) return fail(older::invalid_molecule_error(topology.error().message()));
  state.topology = *std::move(topology);
  return validate_native_state(state);
}

}  // namespace quillmere::io::archive
