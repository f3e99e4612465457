// Legacy payload re-encoding: a decoded state written back field by field in the order the legacy
// decoder reads it, so that a version-1.2 archive's legacy companion can be compared byte for byte.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using older::PickleWriter;
using types::PropertyText;

// Names the store entry that holds the list of computed property names; the text map, the
// displaced value and the version 3 name list all look for it by this key.
constexpr std::string_view k_computed_list_key = "__computedProps";

// Every text of the legacy layout is UTF-8 checked, before its length.
using LegacyWire = older::LegacyLayout;
void wire_text(PickleWriter& w, std::string_view t) { LegacyWire::text(w, t); }

template <class Id>
void wire_ids(PickleWriter& w, const std::vector<Id>& ids) {
  older::write_ids<LegacyWire>(w, ids);
}

// The text map of an entity's store in key order, without the computed list when the wire text map
// did not carry one.
void wire_store_map(PickleWriter& w, const model::PropertyStore& store, const LegacyProvenance* prov) {
  // Without provenance nothing is skipped, which is how a substance group gets its whole store
  // written.
  const bool skip_list = prov && !prov->had_computed_key;
  // The key alone does not drop an entry: a value under it that is not a string vector still goes
  // out as text.
  const auto skipped = [&](const model::PropertyEntry& e) {
    return skip_list && e.key == k_computed_list_key && e.value.as_string_vector() != nullptr;
  };
  // The count stands before the entries, so a first pass applies the same test as the loop below.
  // With four entries and one of them skipped, it writes 3 and then three pairs.
  std::uint64_t n = 0;
  for (const model::PropertyEntry& e : store.entries()) n += skipped(e) ? 0 : 1;
  w.legacy_u32(n);
  for (std::size_t i = 0; i < store.size(); ++i) {
    const model::PropertyEntry& e = store.entry_by_key_order(i);
    if (skipped(e)) continue;
    wire_text(w, e.key.view());
    // A displaced value takes the place of the stored one under the computed-list key and is
    // formatted to text in the same way.
    const PropertyValue& value = prov && prov->displaced && e.key == k_computed_list_key ? *prov->displaced : e.value;
    wire_text(w, core::format_property_value(value));
  }
}

void wire_names(PickleWriter& w, std::span<const std::string> names) {
  w.legacy_u32(names.size());
  for (const std::string& n : names) wire_text(w, n);
}

// Takes the names from the store, sorted and without repeats, then chooses between them and those
// in prov. Stored b, a, b goes out as a, b when prov is null; otherwise prov->computed_names is
// written in its own order.
void wire_computed_names(PickleWriter& w, const model::PropertyStore& store, const LegacyProvenance* prov) {
  std::vector<std::string> stored;
  if (const PropertyValue* v = store.get(k_computed_list_key)) {
    const auto* list = v->as_string_vector();
    // A value of another kind is recorded as an error and the section ends without even a count,
    // so what follows no longer forms a readable payload.
    if (!list) {
      w.record(older::invalid_molecule_error("property value has kind " + std::string(types::name(v->kind())) +
                                             ", expected StringVector"));
      return;
    }
    for (const PropertyText& t : *list) stored.emplace_back(t.view());
  }
  std::sort(stored.begin(), stored.end());
  stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  if (!prov) return wire_names(w, stored);
  // Compared only when the old text map lacked the key. The stored names are sorted and unique by
  // now, so the two agree only if the names in prov are as well.
  if (!prov->had_computed_key && stored != prov->computed_names)
    w.record(older::invalid_archive_error("canonical computed membership disagrees with old wire in " + prov->label));
  wire_names(w, prov->computed_names);
}

void wire_entity_properties(PickleWriter& w, const model::PropertyStore& store, const LegacyProvenance* prov,
                            std::uint8_t version) {
  wire_store_map(w, store, prov);
  // Version 3 alone has the name list after the text map; for other versions nothing is written in
  // its place.
  if (version == 3) wire_computed_names(w, store, prov);
}

void wire_text_map(PickleWriter& w, const model::TextMap& map) {
  w.legacy_u32(map.size());
  for (const auto& [k, v] : map) {
    wire_text(w, k.view());
    wire_text(w, v.view());
  }
}

void wire_sgroup(PickleWriter& w, const model::SubstanceGroup& g) {
  older::write_sgroup_head<LegacyWire>(w, g);
  wire_ids(w, g.atoms);
  wire_ids(w, g.bonds);
  // This layout has one flat list of contained bonds, not a role for each bond, so bonds with
  // another role are left out of it.
  std::vector<BondId> contained;
  for (const auto& [bond, role] : g.bond_roles)
    if (role == model::SGroupBondRole::Contained) contained.push_back(bond);
  wire_ids(w, contained);
  wire_ids(w, g.parent_atoms);
  older::write_sgroup_labels<LegacyWire>(w, g);
  w.boolean(g.display.has_value());
  if (g.display) {
    w.legacy_u32(g.display->brackets.size());
    for (const model::SGroupBracket& b : g.display->brackets) {
      // Only the first two points go out, with two coordinates each; the native encoder writes
      // every point in full.
      w.f64(b.points[0][0]);
      w.f64(b.points[0][1]);
      w.f64(b.points[1][0]);
      w.f64(b.points[1][1]);
    }
    older::write_display_tail<LegacyWire>(w, *g.display);
  }
  older::write_sgroup_data<LegacyWire>(w, g.data);
  older::write_attach_points<LegacyWire>(w, g.attach_points);
  w.legacy_u32(g.cstates.size());
  for (const model::SGroupCState& s : g.cstates) {
    w.legacy_u32(index(s.bond));
    w.f64(s.vector[0]);
    w.f64(s.vector[1]);
  }
  wire_store_map(w, g.props, nullptr);
  older::write_texts<LegacyWire>(w, g.data_fields);
}

}  // namespace

Result<std::string, PickleError> encode_legacy_payload_for_check(const model::Topology& topology,
                                                                 const model::CoordinateBlock& coordinates,
                                                                 const ArchiveProperties& properties,
                                                                 std::uint8_t version,
                                                                 std::span<const LegacyProvenance> provenance) {
  PickleWriter w;
  // Provenance is one flat list: atoms, then bonds, then the molecule. With 3 atoms and 2 bonds,
  // bond 0 uses record 3 and the molecule record 5. A position past the end gives null, which the
  // callees take as no provenance, so a short or empty span is allowed.
  const auto record_of = [&](std::uint64_t i) -> const LegacyProvenance* {
    return i < provenance.size() ? &provenance[i] : nullptr;
  };
  w.byte(version);
  w.legacy_u32(topology.atom_count());
  for (const model::Atom& a : topology.atoms()) {
    const model::AtomProperties& p = a.properties;
    w.byte(a.element.atomic_number());
    w.byte(static_cast<std::uint8_t>(p.formal_charge));
    older::write_optional_u32(w, p.isotope);
    older::write_atom_stereo_fields(w, p);
    w.legacy_u32(p.tracked_isotopic_hydrogens().size());
    for (std::uint16_t h : p.tracked_isotopic_hydrogens()) w.u32(h);
    w.byte(0);  // no query
    wire_entity_properties(w, p.props, record_of(index(a.id)), version);
    // Records whether residue data exists, but none of its contents.
    w.boolean(p.pdb_residue_info() != nullptr);
  }
  w.legacy_u32(topology.bond_count());
  for (const model::Bond& b : topology.bonds()) {
    w.legacy_u32(index(b.begin));
    w.legacy_u32(index(b.end));
    older::write_bond_fields<LegacyWire>(w, b);
    w.byte(0);  // no query
    wire_entity_properties(w, b.properties(), record_of(topology.atom_count() + index(b.id)), version);
  }

  // There is room for one 2D conformer, so the first is written and later ones are passed over.
  w.boolean(!coordinates.conformers_2d.empty());
  if (!coordinates.conformers_2d.empty()) {
    const auto& points = coordinates.conformers_2d.front().coords;
    // The cast below would cut a larger size down to its low 32 bits, so it is refused here,
    // before any point is written.
    if (points.size() > 0xFFFF'FFFFull) return fail(PickleError::TooManyAtoms{points.size()});
    w.u32(static_cast<std::uint32_t>(points.size()));
    older::write_points(w, points);
  }
  w.legacy_u32(coordinates.conformers_3d.size());
  std::uint64_t position = 0;
  for (const model::Conformer3D& c : coordinates.conformers_3d) {
    // Conformers are numbered 0, 1, 2 by position; their own id is not written.
    w.legacy_u32(position++);
    w.legacy_u32(c.coords.size());
    older::write_points(w, c.coords);
    w.boolean(c.is_3d);
    wire_text_map(w, c.props);
  }
  const auto& dim = coordinates.source_coordinate_dim;
  // An unset dimension is 0, TwoD is 1 and any other value 2. The native layout has a presence
  // flag and the enum value instead.
  w.byte(!dim ? 0 : *dim == types::CoordinateDimension::TwoD ? 1 : 2);
  if (version >= 2) w.byte(1);  // topology trust

  w.legacy_u32(topology.substance_groups().size());
  for (const model::SubstanceGroup& g : topology.substance_groups()) wire_sgroup(w, g);
  older::write_stereo_groups<LegacyWire>(w, topology.stereo_groups());

  w.boolean(properties.name.has_value());
  if (properties.name) wire_text(w, *properties.name);
  wire_entity_properties(w, properties.props, record_of(topology.atom_count() + topology.bond_count()), version);
  older::write_sdf_data_fields<LegacyWire>(w, properties.sdf_data_fields);
  w.legacy_u32(properties.sdf_property_lists.size());
  for (const model::SdfPropertyList& l : properties.sdf_property_lists) {
    w.byte(static_cast<std::uint8_t>(l.target));
    wire_text(w, l.name.view());
    w.legacy_u32(l.values.size());
    for (const auto& v : l.values) {
      w.boolean(v.has_value());
      if (v) wire_text(w, core::format_property_value(*v));
    }
  }
  return std::move(w).finish();
}

}  // namespace quillmere::io::archive
