// Archive writer: checks a molecule's state as the reader will, then emits the version-2 records
// in ascending tag order, straight from the model, and wraps them in the container.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>
#include <string_view>

#include "archive/checksum.hpp"
#include "quillmere/io/archive.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using types::PropertyText;

// A record's entry count, then fields written by the caller as tag and value.
struct Fields {
  // The writer is borrowed, so a Fields must not outlive it. Several Fields may share one writer:
  // a nested record just keeps appending to the same stream.
  StorageWriter& w;
  // The count goes out before any field and nothing here checks it against the tags that follow.
  // Adding or dropping a field means changing the number at the constructor call too, or the
  // record announces the wrong length.
  Fields(StorageWriter& writer, std::uint32_t count) : w(writer) { w.varint(count); }
  // Writes the tag and hands back the writer, so the value can be chained on. In a call such as
  // write_optional(f(2), ...) the tag is already in the stream before the function body runs,
  // which puts it ahead of the presence mark.
  StorageWriter& operator()(std::uint32_t tag) {
    w.tag(tag);
    return w;
  }
};

void write_text(StorageWriter& w, const PropertyText& t) { w.bytes(t.view()); }

// The size is written first, then item is called once per element in container order. The callback
// must write exactly one element to the same writer; an empty container leaves just a zero count.
template <class T, class F>
void write_list(StorageWriter& w, const T& items, F item) {
  w.varint(items.size());
  for (const auto& x : items) item(x);
}

// A vector of ids, or a bond's stereo atoms.
template <class Ids>
void write_ids(StorageWriter& w, const Ids& ids) {
  // Ids are widened to 64 bits and written as a counted list of varints. The container needs a
  // value_type, since the callback takes its element type from there.
  write_list(w, ids, [&](typename Ids::value_type id) { w.varint(static_cast<std::uint64_t>(id)); });
}

// The mark comes first and the callback runs only when there is a value, so an absent field costs
// its mark alone. The callback must write to the same writer as w, or mark and value end up apart.
template <class T, class F>
void write_optional(StorageWriter& w, const std::optional<T>& v, F value) {
  if (!v) return w.absent();
  w.present();
  value(*v);
}

void write_optional_text(StorageWriter& w, const std::optional<PropertyText>& t) {
  write_optional(w, t, [&](const PropertyText& x) { write_text(w, x); });
}

void write_u32_option(StorageWriter& w, const std::optional<std::uint32_t>& v) {
  write_optional(w, v, [&](std::uint32_t x) { w.varint(x); });
}

// A point is a counted list of doubles, not bare numbers: {1.5, 0.0} gives the count 2, then 1.5,
// then 0.0. The count tells 2D points from 3D ones within the data itself.
void write_floats(StorageWriter& w, std::initializer_list<double> values) {
  w.varint(values.size());
  for (double v : values) w.f64(v);
}

// One kind byte, then the value in the form that kind uses. The int32 value 5 gives byte 1 and
// then the integer, while the uint32 value 5 gives byte 2 and a varint, so the signedness
// survives.
void write_value(StorageWriter& w, const PropertyValue& v) {
  // The archive numbers the kinds String, Int, UInt, IntVector, Double, Bool, StringVector.
  struct Visitor {
    StorageWriter& w;
    void operator()(const PropertyText& s) const {
      w.byte(0);
      write_text(w, s);
    }
    void operator()(std::int32_t i) const {
      w.byte(1);
      w.i32(i);
    }
    void operator()(std::uint32_t u) const {
      w.byte(2);
      w.varint(u);
    }
    void operator()(const std::vector<std::int32_t>& l) const {
      w.byte(3);
      write_list(w, l, [&](std::int32_t i) { w.i32(i); });
    }
    void operator()(const std::vector<PropertyText>& l) const {
      // The kind bytes are fixed by the format, not by the order of the overloads or of the
      // variant's alternatives: string lists are 6 although they stand before double, which is 4.
      w.byte(6);
      write_list(w, l, [&](const PropertyText& s) { write_text(w, s); });
    }
    void operator()(double d) const {
      w.byte(4);
      w.f64(d);
    }
    void operator()(bool b) const {
      w.byte(5);
      w.boolean(b);
    }
  };
  // The variant's active alternative picks the overload. An alternative that no overload accepts
  // stops the build here; a new one needs an overload and a kind byte not yet used.
  std::visit(Visitor{w}, v.storage());
}

// Entries in insertion order; the computed flag is never set, since the list of computed keys is
// itself an entry of the store.
void write_store(StorageWriter& w, const model::PropertyStore& store) {
  write_list(w, store.entries(), [&](const model::PropertyEntry& e) {
    Fields f(w, 3);
    write_text(f(0), e.key);
    write_value(f(1), e.value);
    f(2).boolean(false);
  });
}

void write_text_map(StorageWriter& w, const model::TextMap& m) {
  write_list(w, m, [&](const auto& kv) {
    // Each entry is a plain pair: the 2 counts its parts, and key and value follow by position
    // without tags. This differs from a Fields record, where every value has a tag in front of it.
    w.varint(2);
    write_text(w, kv.first);
    write_text(w, kv.second);
  });
}

void write_atom(StorageWriter& w, const model::Atom& atom) {
  const model::AtomProperties& p = atom.properties;
  Fields f(w, 20);
  f(0).byte(atom.element.atomic_number());
  // The charge is kept modulo 256 in one byte, so -1 is written as 255 and +1 as 1. Whoever reads
  // it has to treat the byte as signed to get the negative charge back.
  f(1).byte(static_cast<std::uint8_t>(p.formal_charge));
  write_optional(f(2), p.isotope, [&](std::uint16_t v) { w.varint(v); });
  // The enumerator's own number goes into the archive here, as it does for hybridization below.
  // Renumbering or reordering such an enum would change what the stored bytes mean.
  f(3).byte(static_cast<std::uint8_t>(p.chiral_tag));
  write_u32_option(f(4), p.chiral_permutation());
  f(5).boolean(p.unknown_stereo);
  write_optional(f(6), p.mol_parity(), [&](std::int32_t v) { w.i32(v); });
  write_optional(f(7), p.mol_inversion_flag(), [&](std::int32_t v) { w.i32(v); });
  f(8).byte(p.radical_electrons);
  f(9).boolean(p.is_aromatic);
  f(10).byte(static_cast<std::uint8_t>(p.hybridization));
  write_u32_option(f(11), p.atom_map);
  f(12).boolean(p.no_implicit);
  f(13).boolean(p.implicit_hydrogen);
  f(14).byte(p.explicit_hydrogens);
  write_list(f(15), p.tracked_isotopic_hydrogens(), [&](std::uint16_t v) { w.varint(v); });
  write_store(f(16), p.props);
  f(17).varint(p.temporary_flags());
  // Residue info comes as a pointer, not as a std::optional, so write_optional does not fit. The
  // tag is written alone, and each branch then adds the same kind of mark: present with a nested
  // record, or absent for a null pointer.
  f(18);
  if (const model::AtomPdbResidueInfo* r = p.pdb_residue_info()) {
    w.present();
    Fields g(w, 13);
    write_text(g(0), r->atom_name);
    g(1).i32(r->serial_number);
    write_text(g(2), r->alt_loc);
    write_text(g(3), r->residue_name);
    g(4).i32(r->residue_number);
    write_text(g(5), r->chain_id);
    write_text(g(6), r->insertion_code);
    g(7).f64(r->occupancy);
    g(8).f64(r->temp_factor);
    g(9).boolean(r->is_hetero_atom);
    g(10).varint(r->secondary_structure);
    g(11).varint(r->segment_number);
    write_text(g(12), r->monomer_class);
  } else {
    w.absent();
  }
  f(19);
  // Same pattern as the residue info. A non-null order with no entries is still written as present
  // with a zero count, so it stays distinct from having no order at all.
  if (const model::TemplateAttachmentOrder* order = p.template_attachment_order()) {
    w.present();
    write_list(w, order->entries(), [&](const model::TemplateAttachment& e) {
      Fields g(w, 2);
      g(0).varint(static_cast<std::uint64_t>(e.target));
      g(1).bytes(e.label);
    });
  } else {
    w.absent();
  }
}

void write_bond(StorageWriter& w, const model::Bond& b) {
  // Exactly two stereo atoms go in field 7 as a pair; any other non-zero number goes in the extra
  // field 11 as a list. With 2 atoms there are 11 fields and field 7 is present; with 4 there are
  // 12, field 7 is absent and field 11 holds them; with none there are 11 and field 7 is absent.
  const bool pair = b.stereo_atoms().size() == 2;
  const bool list = !pair && !b.stereo_atoms().empty();
  // This choice must follow the same condition as the block that writes field 11, or the count and
  // the fields disagree.
  Fields f(w, list ? 12 : 11);
  f(0).varint(index(b.begin));
  f(1).varint(index(b.end));
  // Order and direction pass through conversion functions, so their archive codes are separate
  // from the enum's numbering. The stereo value next to them is cast directly and depends on it.
  f(2).byte(bond_order_to_archive(b.order));
  f(3).byte(static_cast<std::uint8_t>(b.stereo));
  f(4).byte(bond_direction_to_archive(b.direction));
  f(5).boolean(b.is_aromatic);
  f(6).boolean(b.is_conjugated);
  f(7);
  if (pair) {
    w.present();
    w.varint(2);
    w.varint(static_cast<std::uint64_t>(b.stereo_atoms()[0]));
    w.varint(static_cast<std::uint64_t>(b.stereo_atoms()[1]));
  } else {
    w.absent();
  }
  f(8).boolean(b.unknown_stereo);
  write_store(f(9), b.properties());
  f(10).varint(b.temporary_flags());
  if (list) {
    // Field 11 appears only when there is a list to hold, yet it still carries a presence mark
    // before its ids.
    f(11).present();
    write_ids(w, b.stereo_atoms());
  }
}

void write_point(StorageWriter& w, const model::SGroupPoint& p) { write_floats(w, {p[0], p[1], p[2]}); }

// T needs a tag, a Tag::Unknown enumerator and an unknown_value text. Only the unknown case writes
// its text; the known ones put a zero in its place, so both cases have the same shape and any
// leftover text in unknown_value is not stored.
template <class T>
void write_text_variant(StorageWriter& w, const T& v) {
  w.byte(static_cast<std::uint8_t>(v.tag));
  if (v.tag == T::Tag::Unknown) {
    write_text(w, v.unknown_value);
  } else {
    w.varint(0);
  }
}

void write_sgroup(StorageWriter& w, const model::SubstanceGroup& g) {
  // Tags run from 0 to 24 but 4 is not used, which leaves 24 fields.
  Fields f(w, 24);
  f(0).varint(static_cast<std::uint64_t>(g.id));
  write_u32_option(f(1), g.rdkit_sequence_id);
  write_u32_option(f(2), g.external_id);
  // The kind is one field made of two parts: the tag byte, then the generic text or a zero in its
  // place.
  f(3).byte(static_cast<std::uint8_t>(g.kind.tag));
  if (g.kind.tag == model::SubstanceGroupKind::Tag::Generic) {
    write_text(w, g.kind.generic_value);
  } else {
    w.varint(0);
  }
  write_ids(f(5), g.atoms);
  write_ids(f(6), g.bonds);
  // Each role is an untagged pair: the count 2, the bond id as a varint and the role as one byte.
  write_list(f(7), g.bond_roles, [&](const auto& role) {
    w.varint(2);
    w.varint(static_cast<std::uint64_t>(role.first));
    w.byte(static_cast<std::uint8_t>(role.second));
  });
  write_ids(f(8), g.parent_atoms);
  write_optional(f(9), g.parent, [&](SubstanceGroupId p) { w.varint(static_cast<std::uint64_t>(p)); });
  write_optional_text(f(10), g.label);
  write_optional(f(11), g.connection, [&](const model::SGroupConnection& c) { write_text_variant(w, c); });
  write_optional_text(f(12), g.subtype);
  write_optional(f(13), g.bracket_style, [&](const model::SGroupBracketStyle& s) { write_text_variant(w, s); });
  write_optional_text(f(14), g.expansion_state);
  write_optional_text(f(15), g.group_class);
  write_u32_option(f(16), g.component_number);
  write_optional(f(17), g.display, [&](const model::SGroupDisplay& d) {
    Fields h(w, 3);
    write_list(h(0), d.brackets, [&](const model::SGroupBracket& b) {
      // The 3 announces the points written by the loop, so b.points has to hold three of them.
      // Each point in turn has its own count of 3 coordinates.
      w.varint(3);
      for (const model::SGroupPoint& p : b.points) write_point(w, p);
    });
    write_optional(h(1), d.field_position, [&](const std::array<double, 2>& p) { write_floats(w, {p[0], p[1]}); });
    write_optional_text(h(2), d.display_tag);
  });
  write_optional(f(18), g.data, [&](const model::SGroupData& d) {
    Fields h(w, 8);
    write_optional_text(h(0), d.field_name);
    write_optional_text(h(1), d.field_type);
    write_optional_text(h(2), d.field_info);
    write_optional_text(h(3), d.field_display);
    write_optional_text(h(4), d.units);
    write_optional_text(h(5), d.query_type);
    write_optional_text(h(6), d.query_op);
    write_list(h(7), d.values, [&](const PropertyText& t) { write_text(w, t); });
  });
  write_list(f(19), g.attach_points, [&](const model::SGroupAttachPoint& a) {
    Fields h(w, 4);
    h(0).varint(static_cast<std::uint64_t>(a.atom));
    write_optional(h(1), a.leaving_atom, [&](AtomId x) { w.varint(static_cast<std::uint64_t>(x)); });
    write_optional_text(h(2), a.label);
    write_u32_option(h(3), a.order);
  });
  write_list(f(20), g.cstates, [&](const model::SGroupCState& c) {
    Fields h(w, 2);
    h(0).varint(static_cast<std::uint64_t>(c.bond));
    write_point(h(1), c.vector);
  });
  // Group properties are untagged key and value pairs, unlike the three-field tagged entries of
  // write_store. The two forms are not interchangeable, so write_store cannot replace this list.
  write_list(f(21), g.props.entries(), [&](const model::PropertyEntry& e) {
    w.varint(2);
    write_text(w, e.key);
    write_value(w, e.value);
  });
  write_list(f(22), g.data_fields, [&](const PropertyText& t) { write_text(w, t); });
  write_ids(f(23), g.head_crossing_bonds);
  write_ids(f(24), g.crossing_bond_correspondence);
}

std::uint8_t dimension_code(types::CoordinateDimension d) noexcept {
  return d == types::CoordinateDimension::TwoD ? 2 : 3;
}

void write_molecule_state(StorageWriter& w, const core::MoleculeRef& s) {
  // Atoms and bonds are written in topology order.
  Fields f(w, 12);
  write_list(f(0), s.topology.atoms(), [&](const model::Atom& a) { write_atom(w, a); });
  write_list(f(1), s.topology.bonds(), [&](const model::Bond& b) { write_bond(w, b); });
  write_list(f(2), s.coordinates.conformers_2d, [&](const model::Conformer2D& c) {
    Fields g(w, 3);
    g(0).varint(c.id);
    write_list(g(1), c.coords, [&](const model::Point2D& p) { write_floats(w, {p.x, p.y}); });
    write_text_map(g(2), c.props);
  });
  write_list(f(3), s.coordinates.conformers_3d, [&](const model::Conformer3D& c) {
    Fields g(w, 4);
    g(0).varint(c.id);
    write_list(g(1), c.coords, [&](const model::Point3D& p) { write_floats(w, {p.x, p.y, p.z}); });
    g(2).boolean(c.is_3d);
    write_text_map(g(3), c.props);
  });
  write_optional(f(4), s.coordinates.source_coordinate_dim,
                 [&](types::CoordinateDimension d) { w.byte(dimension_code(d)); });
  // An order that is present but empty is written as a present list of length zero, apart from an
  // absent one. Each element uses the same 2 or 3 as the source dimension.
  write_optional(f(5), s.coordinates.source_conformer_order, [&](const std::vector<types::CoordinateDimension>& order) {
    write_list(w, order, [&](types::CoordinateDimension d) { w.byte(dimension_code(d)); });
  });
  write_list(f(6), s.topology.substance_groups(), [&](const model::SubstanceGroup& g) { write_sgroup(w, g); });
  write_list(f(7), s.topology.stereo_groups(), [&](const model::StereoGroup& g) {
    Fields h(w, 5);
    // The group's id is optional while write_id is always written, zero included.
    write_u32_option(h(0), g.id);
    h(1).varint(g.write_id);
    h(2).byte(static_cast<std::uint8_t>(g.kind));
    write_ids(h(3), g.atoms);
    write_ids(h(4), g.bonds);
  });
  write_optional(f(8), s.name, [&](std::string_view n) { w.bytes(n); });
  write_store(f(9), s.properties);
  write_list(f(10), s.sdf_data_fields, [&](const model::SdfDataField& d) {
    w.varint(2);
    w.bytes(d.name);
    w.bytes(d.value);
  });
  write_list(f(11), s.sdf_property_lists, [&](const model::SdfPropertyList& l) {
    Fields h(w, 3);
    h(0).byte(static_cast<std::uint8_t>(l.target == types::SdfPropertyListTarget::Atom ? 0 : 1));
    write_text(h(1), l.name);
    // Each value has its own mark, so gaps keep their place: the values 5, none, 7 give the count
    // 3, then present 5, absent, present 7. Skipping the gap would shift 7 onto another atom or
    // bond.
    write_list(h(2), l.values, [&](const std::optional<PropertyValue>& v) {
      write_optional(w, v, [&](const PropertyValue& x) { write_value(w, x); });
    });
  });
}

template <class Index>
core::IndexRows rows_of(const core::BasicIndexRows<Index>& rows) {
  core::IndexRows out;
  for (std::uint64_t r = 0; r < rows.row_count(); ++r) out.push_row(rows.row(r));
  return out;
}

// "N things, more than the 1000000 an archive can hold".
std::string too_many(std::uint64_t count, std::string_view what) {
  return std::to_string(count) + " " + std::string(what) + ", more than the " + std::to_string(k_archive_row_limit) +
         " an archive can hold";
}

// The rings or ring families of a cache past the rows the reader takes, said as the refusal; none
// when the cache fits. A ring has one row in each ring table and one in the fused-ring matrix.
std::optional<std::string> oversized_ring_cache(const RingRecord& g) {
  // The tables may disagree in length in a damaged cache, so the largest count is the one tested.
  // The widths of the fused-ring rows count as well, since a row has one cell per ring.
  std::uint64_t rings = std::max({g.atom_rings.row_count(), g.bond_rings.row_count(),
                                  std::uint64_t{g.fused_rings.size()}, std::uint64_t{g.num_fused_bonds.size()}});
  for (const auto& row : g.fused_rings) rings = std::max(rings, std::uint64_t{row.size()});
  if (rings > k_archive_row_limit) return "its ring information has " + too_many(rings, "rings");
  const std::uint64_t families = std::max(g.atom_ring_families.row_count(), g.bond_ring_families.row_count());
  if (families > k_archive_row_limit) return "its ring information has " + too_many(families, "ring families");
  return std::nullopt;
}

// Takes a snapshot of the ring cache. Of the member tables only the row counts are kept, as the
// atom and bond extents; the rows stored are those of the rings and ring families.
RingRecord ring_record_of(const core::SourceRingInfo& info) {
  return RingRecord{
      .initialized = info.initialized(),
      .find_type = static_cast<std::uint8_t>(info.find_type()),
      .atom_extent = info.atom_members().row_count(),
      .bond_extent = info.bond_members().row_count(),
      .atom_rings = rows_of(info.atom_rings()),
      .bond_rings = rows_of(info.bond_rings()),
      .atom_ring_families = rows_of(info.atom_ring_families()),
      .bond_ring_families = rows_of(info.bond_ring_families()),
      .relevant_cycle_count = info.relevant_cycle_count(),
      .fused_rings = info.fused_rings(),
      .num_fused_bonds = info.num_fused_bonds(),
  };
}

void write_ring_record(StorageWriter& w, const RingRecord& g) {
  // Writes the number of rows and then each row as its own counted list, so rows may differ in
  // length. The rows {0,1,2} and {4,5} give 2, 3, 0, 1, 2, 2, 4, 5. The caller must have written
  // the field's tag already.
  const auto rows = [&](const core::IndexRows& table) {
    w.varint(table.row_count());
    for (std::uint64_t r = 0; r < table.row_count(); ++r)
      write_list(w, table.row(r), [&](std::uint64_t v) { w.varint(v); });
  };
  Fields f(w, 11);
  f(0).boolean(g.initialized);
  f(1).byte(g.find_type);
  f(2).varint(g.atom_extent);
  f(3).varint(g.bond_extent);
  f(4);
  rows(g.atom_rings);
  f(5);
  rows(g.bond_rings);
  f(6);
  rows(g.atom_ring_families);
  f(7);
  rows(g.bond_ring_families);
  write_optional(f(8), g.relevant_cycle_count, [&](std::uint64_t v) { w.varint(v); });
  // Each matrix row carries its own length, so the shape is kept as found, even if it is not
  // square.
  write_list(f(9), g.fused_rings,
             [&](const std::vector<bool>& row) { write_list(w, row, [&](bool b) { w.boolean(b); }); });
  write_list(f(10), g.num_fused_bonds, [&](std::uint64_t v) { w.varint(v); });
}

// Built from constants alone: nothing of the molecule enters, so the same build gives the same
// manifest for every archive.
void write_manifest(StorageWriter& w) {
  Fields f(w, 4);
  f(0).bytes(k_archive_producer_version);
  f(1).bytes("qm-storage-v1");
  f(2).varint(1);
  f(3).varint(1);
}

// Low byte first: 0x1234 with width 2 gives 34 12. Bits above the width are dropped without
// notice, so the caller has to make sure the value fits; width must not exceed 8, where the shift
// would reach the size of the type.
void put_le(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The source is left unchanged, and bytes are returned only after every check has passed.
// Unarchivable marks content the format cannot hold or has no room for; the other errors mark
// state that is inconsistent or a result that is too large.
Result<std::string, PickleError> encode_molecule_archive(const ArchiveSource& source) {
  const core::MoleculeRef& s = source.molecule;
  const model::Topology& t = s.topology;
  if (auto r = s.coordinates.validate(t.atom_count()); !r)
    return fail(PickleError::InvalidMolecule{r.error().message()});
  // The bits are held to the range of one byte, though they are later written as a varint.
  if (source.validity_bits > 255) return fail(PickleError::InvalidArchive{"unknown native derived-validity bits"});
  // The archive has no field for a bond's query (the "~" bond of SMILES, a query bond type of a Mol
  // file), so such a molecule is refused here, in words that say so, not written to fail its read.
  for (const model::Bond& b : t.bonds()) {
    if (b.query()) {
      return fail(PickleError::Unarchivable{"bond " + std::to_string(index(b.id)) +
                                            " holds a query (such as the \"~\" bond of SMILES), which an archive "
                                            "cannot hold"});
    }
  }
  // The reader takes at most this many rows of a kind. Past it the writer says what is too large,
  // where the reader's words would call invalid an archive that was never written.
  if (t.atom_count() > k_archive_row_limit)
    return fail(PickleError::Unarchivable{"it has " + too_many(t.atom_count(), "atoms")});
  // The limit itself is allowed: 1000000 bonds pass and 1000001 are refused.
  if (t.bond_count() > k_archive_row_limit)
    return fail(PickleError::Unarchivable{"it has " + too_many(t.bond_count(), "bonds")});
  // A NaN or infinite coordinate ends the call here, before any encoding, and the text returned by
  // the check becomes the refusal.
  if (auto where = first_non_finite_point(s.coordinates)) return fail(PickleError::Unarchivable{*where});
  // The valence cache is written only if bit value 4 is set and the cache exists. With validity
  // bits 3 it is left out even when present; with 7 it is written. Ring caches do not depend on
  // the bits, just on being there.
  const bool write_valence = (source.validity_bits & 4) != 0 && s.valence;
  if (write_valence &&
      (s.explicit_valence().size() != t.atom_count() || s.implicit_hydrogens().size() != t.atom_count()))
    return fail(PickleError::InvalidArchive{"valence cache row count differs from topology"});

  std::optional<RingRecord> rings;
  std::optional<RingRecord> families;
  if (s.rings) rings = ring_record_of(*s.rings);
  if (source.ring_families) families = ring_record_of(*source.ring_families);
  StorageWriter derived;
  {
    Fields f(derived, 4);
    f(0).varint(source.validity_bits);
    write_optional(f(1), rings, [&](const RingRecord& g) { write_ring_record(derived, g); });
    write_optional(f(2), families, [&](const RingRecord& g) { write_ring_record(derived, g); });
    f(3);
    if (write_valence) {
      derived.present();
      Fields v(derived, 2);
      write_list(v(0), s.explicit_valence(), [&](std::int32_t x) { derived.i32(x); });
      write_list(v(1), s.implicit_hydrogens(), [&](std::int32_t x) { derived.i32(x); });
    } else {
      derived.absent();
    }
  }
  // This runs after the derived record is encoded because the rebuild below moves the ring records
  // away; done earlier, empty or partial tables would be written. Nothing has been returned yet,
  // so a refusal still discards the encoded bytes.
  for (std::optional<RingRecord>* g : {&rings, &families}) {
    if (!*g) continue;
    // Extents past the topology are refused as the reader refuses them, before the rows are counted.
    if ((*g)->atom_extent <= t.atom_count() && (*g)->bond_extent <= t.bond_count())
      if (auto why = oversized_ring_cache(**g)) return fail(PickleError::Unarchivable{*std::move(why)});
    // The reader's own rebuild is the check; the rebuilt state is not needed.
    if (auto r = ring_record_to_ring_state(std::move(**g), t.atom_count(), t.bond_count()); !r) return fail(r.error());
  }

  StorageWriter manifest;
  write_manifest(manifest);
  StorageWriter state;
  write_molecule_state(state, s);
  // The writer notes bad text while it writes, so the flag means something only once the whole
  // state is encoded. The other two records hold no text of the molecule and need no such
  // question.
  if (state.wrote_non_utf8()) return fail(PickleError::InvalidMolecule{"a text of the molecule is not UTF-8"});

  // The order fixes the section ids: manifest is 1, state 2, derived 3. The pointers refer to the
  // writers' own buffers, so those writers must stay alive and unwritten until the copy below.
  const std::string* payloads[3] = {&manifest.buffer(), &state.buffer(), &derived.buffer()};
  // 14 is the container header: 8 bytes of magic and three 2-byte numbers. Each payload adds a
  // 10-byte section header, so payloads of 20, 500 and 30 bytes need 14 + 30 + 550 = 594 bytes
  // plus the checksum section.
  std::uint64_t total = 14 + k_checksum_section_bytes;
  for (const std::string* p : payloads) {
    // The section header stores the length in 4 bytes, and put_le would cut a larger one short.
    if (p->size() > 0xFFFFFFFFu) return fail(PickleError::DataLengthMismatch{0xFFFFFFFFu, p->size()});
    total += 10 + p->size();
  }
  if (total > k_archive_byte_limit) return fail(PickleError::InvalidArchive{"archive 2 byte limit exceeded"});
  std::string out;
  out.reserve(static_cast<std::size_t>(total));
  // The length is given because the magic ends in two NUL bytes; without it, append would stop
  // after the six letters.
  out.append("QUILLM\0\0", 8);
  put_le(out, 2, 2);
  put_le(out, 0, 2);
  // Four sections follow: the three payloads and the checksum. A new section changes this number,
  // the payload array, the loop bound and the size total together.
  put_le(out, 4, 2);
  for (std::uint16_t id = 1; id <= 3; ++id) {
    const std::string& p = *payloads[id - 1];
    put_le(out, id, 2);
    put_le(out, 1, 2);
    out.push_back(1);
    out.push_back(2);
    put_le(out, p.size(), 4);
    out.append(p);
  }
  // The check comes last, over every byte before it; optional, so that a reader without it skips it.
  const std::uint32_t check =
      archive_checksum(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  // The checksum was taken before this section began, so it covers the header and the three
  // payload sections but not these ten header bytes. A section added after the calculation would
  // not be covered either.
  put_le(out, k_checksum_section, 2);
  put_le(out, 1, 2);
  out.push_back(0);
  out.push_back(0);
  put_le(out, 4, 4);
  put_le(out, check, 4);
  return out;
}

}  // namespace quillmere::io::archive
