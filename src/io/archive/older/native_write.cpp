// Native-state encoder: the one payload of a decoded state, against which stored raw4 and
// canonical3 payloads are compared byte for byte.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_older.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using older::PickleWriter;
using types::PropertyText;

using NativeWire = older::NativeLayout;

template <class T>
void put_native_ids(PickleWriter& w, const std::vector<T>& ids) {
  older::write_ids<NativeWire>(w, ids);
}

// Writes one kind byte and then the value in the form of that kind: the int32 -2 becomes tag 1 and
// an i32, true becomes tag 5 and a boolean. The tag is all the decoder has to tell the kinds
// apart, so the numbers must stay the same on both sides.
void put_native_value(PickleWriter& w, const PropertyValue& v) {
  struct Visitor {
    PickleWriter& w;
    void operator()(const PropertyText& s) const {
      w.byte(0);
      w.text(s.view());
    }
    void operator()(std::int32_t i) const {
      w.byte(1);
      w.i32(i);
    }
    void operator()(std::uint32_t u) const {
      w.byte(2);
      w.u32(u);
    }
    void operator()(const std::vector<std::int32_t>& l) const {
      w.byte(3);
      w.native_count(l.size());
      for (std::int32_t i : l) w.i32(i);
    }
    void operator()(double d) const {
      w.byte(4);
      w.f64(d);
    }
    void operator()(bool b) const {
      w.byte(5);
      w.boolean(b);
    }
    void operator()(const std::vector<PropertyText>& l) const {
      w.byte(6);
      older::write_texts<NativeWire>(w, l);
    }
  };
  std::visit(Visitor{w}, v.storage());
}

// Entries in insertion order; the store keeps one entry per key, so the written count always
// agrees with the entries written.
void put_native_store(PickleWriter& w, const model::PropertyStore& store) {
  w.native_count(store.size());
  for (const model::PropertyEntry& e : store.entries()) {
    // The fault is recorded and the loop goes on. The decoder refuses an empty key, so a payload
    // holding one could not be read back.
    if (e.key.view().empty()) w.record(older::invalid_archive_error("empty native property key"));
    w.text(e.key.view());
    put_native_value(w, e.value);
  }
}

// Pairs go out in the map's own order, and the decoder accepts them only with strictly ascending
// keys.
void put_text_map(PickleWriter& w, const model::TextMap& map) {
  w.native_count(map.size());
  for (const auto& [k, v] : map) {
    if (k.view().empty()) w.record(older::invalid_archive_error("empty native property key"));
    w.text(k.view());
    w.text(v.view());
  }
}

void put_native_atom(PickleWriter& w, const model::Atom& a) {
  const model::AtomProperties& p = a.properties;
  w.u64(index(a.id));
  w.byte(a.element.atomic_number());
  // The cast keeps the bits of the signed charge: -1 goes out as 255, and the decoder reads the
  // byte back as an i8.
  w.byte(static_cast<std::uint8_t>(p.formal_charge));
  w.boolean(p.isotope.has_value());
  if (p.isotope) w.u16(*p.isotope);
  older::write_atom_stereo_fields(w, p);
  w.native_count(p.tracked_isotopic_hydrogens().size());
  // Each value takes two bytes here, while the legacy layout widens it to four.
  for (std::uint16_t h : p.tracked_isotopic_hydrogens()) w.u16(h);
  w.byte(static_cast<std::uint8_t>(p.source_valence_facts.explicit_valence));
  w.byte(static_cast<std::uint8_t>(p.source_valence_facts.implicit_valence));
  w.u64(p.temporary_flags());
  put_native_store(w, p.props);
  older::write_pdb_residue_info(w, p.pdb_residue_info());
  // An order that exists but has no entries writes true and a count of zero, which stays distinct
  // from having no order.
  w.boolean(p.template_attachment_order() != nullptr);
  if (const model::TemplateAttachmentOrder* order = p.template_attachment_order()) {
    const auto& entries = order->entries();
    w.native_count(entries.size());
    for (const model::TemplateAttachment& t : entries) {
      w.u64(index(t.target));
      w.checked_text(t.label);
    }
  }
}

void put_native_bond(PickleWriter& w, const model::Bond& b) {
  w.u64(index(b.id));
  w.u64(index(b.begin));
  w.u64(index(b.end));
  older::write_bond_fields<NativeWire>(w, b);
  w.u64(b.temporary_flags());
  put_native_store(w, b.properties());
}

void put_native_sgroup(PickleWriter& w, const model::SubstanceGroup& g) {
  older::write_sgroup_head<NativeWire>(w, g);
  put_native_ids(w, g.atoms);
  put_native_ids(w, g.bonds);
  // Every bond with a role is listed together with it, whereas the legacy layout keeps only the
  // contained ones. The decoder needs rising bond ids here.
  w.native_count(g.bond_roles.size());
  for (const auto& [bond, role] : g.bond_roles) {
    w.u64(index(bond));
    w.byte(static_cast<std::uint8_t>(role));
  }
  put_native_ids(w, g.head_crossing_bonds);
  put_native_ids(w, g.crossing_bond_correspondence);
  put_native_ids(w, g.parent_atoms);
  older::write_sgroup_labels<NativeWire>(w, g);
  w.boolean(g.display.has_value());
  if (g.display) {
    w.native_count(g.display->brackets.size());
    for (const model::SGroupBracket& b : g.display->brackets)
      for (const model::SGroupPoint& p : b.points)
        for (double x : p) w.f64(x);
    older::write_display_tail<NativeWire>(w, *g.display);
  }
  older::write_sgroup_data<NativeWire>(w, g.data);
  older::write_attach_points<NativeWire>(w, g.attach_points);
  w.native_count(g.cstates.size());
  for (const model::SGroupCState& s : g.cstates) {
    w.u64(index(s.bond));
    for (double x : s.vector) w.f64(x);
  }
  put_native_store(w, g.props);
  older::write_texts<NativeWire>(w, g.data_fields);
}

// An absent state is a single false flag. A failure in the ring tables is not recorded in the
// writer but handed out through immediate with stop set, so that the caller can end the encoding
// at once.
void put_ring_state(PickleWriter& w, const std::optional<core::SourceRingInfo>& rings, bool& stop,
                    std::optional<PickleError>& immediate) {
  w.boolean(rings.has_value());
  if (!rings) return;
  // The two row counts come first because the decoder needs them as extents before it can read the
  // tables.
  w.native_count(rings->atom_members().row_count());
  w.native_count(rings->bond_members().row_count());
  if (auto r = older::write_legacy_ring_tables(w, *rings); !r) {
    stop = true;
    immediate = std::move(r).error();
  }
}

}  // namespace

Result<std::string, PickleError> encode_native_state(const NativeStateV2& state) {
  const model::Topology& t = state.topology;
  // A query bond has no place in this layout, so the first one found ends the encoding before a
  // byte is written.
  for (const model::Bond& b : t.bonds())
    if (b.query()) return fail(older::invalid_molecule_error("concrete native state contains a query bond"));

  PickleWriter w;
  const model::CoordinateBlock& coords = state.coordinates;

  w.native_count(t.atom_count());
  for (const model::Atom& a : t.atoms()) put_native_atom(w, a);
  w.native_count(t.bond_count());
  for (const model::Bond& b : t.bonds()) put_native_bond(w, b);
  // The row count repeats the atom count, and the decoder compares it with the topology. It also
  // compares each row entry by entry, so the neighbors must go out in the order the adjacency
  // gives them.
  w.native_count(t.atom_count());
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
    const auto row = t.adjacency().neighbors(i);
    w.native_count(row.size());
    for (const model::AdjacencyEntry& e : row) {
      w.u64(index(e.neighbor));
      w.u64(index(e.bond));
    }
  }
  // Faults of the atoms and bonds come first: the order is judged where the conformers begin.
  if (const auto& order = coords.source_conformer_order) {
    // The 2D entries are counted and the rest taken as 3D, so the subtraction cannot wrap. A
    // mismatch is recorded without stopping, and the order itself is still written after the
    // conformers.
    std::uint64_t two = 0;
    for (types::CoordinateDimension d : *order) two += d == types::CoordinateDimension::TwoD ? 1 : 0;
    if (two != coords.conformers_2d.size() || order->size() - two != coords.conformers_3d.size())
      w.record(older::invalid_archive_error("native conformer occurrence order disagreement"));
  }
  w.native_count(coords.conformers_2d.size());
  for (const model::Conformer2D& c : coords.conformers_2d) {
    // The conformer keeps its own id here; the legacy layout numbers 3D conformers by position
    // instead.
    w.u64(c.id);
    w.native_count(c.coords.size());
    older::write_points(w, c.coords);
    put_text_map(w, c.props);
  }
  w.native_count(coords.conformers_3d.size());
  for (const model::Conformer3D& c : coords.conformers_3d) {
    w.u64(c.id);
    w.native_count(c.coords.size());
    older::write_points(w, c.coords);
    w.boolean(c.is_3d);
    put_text_map(w, c.props);
  }
  w.boolean(coords.source_coordinate_dim.has_value());
  if (coords.source_coordinate_dim) w.byte(static_cast<std::uint8_t>(*coords.source_coordinate_dim));
  w.boolean(coords.source_conformer_order.has_value());
  if (const auto& order = coords.source_conformer_order) {
    w.native_count(order->size());
    for (types::CoordinateDimension d : *order) w.byte(static_cast<std::uint8_t>(d));
  }
  w.native_count(t.substance_groups().size());
  for (const model::SubstanceGroup& g : t.substance_groups()) put_native_sgroup(w, g);
  older::write_stereo_groups<NativeWire>(w, t.stereo_groups());

  const ArchiveProperties& props = state.properties;
  w.boolean(props.name.has_value());
  if (props.name) w.text(*props.name);
  put_native_store(w, props.props);
  older::write_sdf_data_fields<NativeWire>(w, props.sdf_data_fields);
  w.native_count(props.sdf_property_lists.size());
  for (const model::SdfPropertyList& l : props.sdf_property_lists) {
    w.byte(static_cast<std::uint8_t>(l.target));
    w.text(l.name.view());
    w.native_count(l.values.size());
    for (const auto& v : l.values) {
      w.boolean(v.has_value());
      if (v) put_native_value(w, *v);
    }
  }

  const NativeDerived& d = state.derived;
  w.boolean(d.validity_bits.has_value());
  if (d.validity_bits) w.u16(*d.validity_bits);
  bool stop = false;
  std::optional<PickleError> immediate;
  put_ring_state(w, d.rings, stop, immediate);
  // Written in the same form as rings, and left out once that has failed.
  if (!stop) put_ring_state(w, d.ring_families, stop, immediate);
  // This error is returned in place of any fault recorded earlier, because finish is not reached.
  // immediate is set wherever stop is, so the dereference has a value.
  if (stop) return fail(*std::move(immediate));
  w.boolean(d.valence.has_value());
  if (d.valence) {
    // Each column carries its own count, explicit valences first: two atoms give 2, two values, 2,
    // two values. The decoder refuses a column whose length is not the atom count.
    for (const std::span<const std::int32_t> rows : {d.valence->explicit_valence(), d.valence->implicit_hydrogens()}) {
      w.native_count(rows.size());
      for (std::int32_t v : rows) w.i32(v);
    }
  }
  // Both flags go out as plain bytes; the decoder reads them as booleans and keeps 0 or 1.
  w.byte(d.legacy_flag_1);
  w.byte(d.legacy_flag_2);
  // finish consumes the writer, and its result is the result here, so recorded faults can reach
  // the caller only through it.
  return std::move(w).finish();
}

}  // namespace quillmere::io::archive
