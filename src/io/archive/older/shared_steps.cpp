// The steps that the legacy, native and canonical payloads take alike: tagged property values,
// unique text maps, and the stereo and hydrogen fields of an atom.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_records.hpp"

namespace quillmere::io::archive::older {

// Moves single pieces of the model through `PickleCursor` and `PickleWriter` by position alone, so
// a reader and its writer must keep the same field order. What differs between the payloads comes
// from the caller: the number of value kinds, the element sizes given to the list readers, and a
// `Layout` that sets the width of atom ids in bonds. A failed read returns at once and can leave
// its target partly filled, so the caller should drop that target.
PResult<model::PropertyValue> read_property_value(PickleCursor& c, std::uint8_t kinds) {
  using model::PropertyValue;
  QM_TRY(std::uint8_t kind, c.code(kinds, "PropertyValue"));
  switch (kind) {
    case 0: {
      QM_TRY(std::string t, c.checked_text());
      return PropertyValue::of_string(types::PropertyText(std::move(t)));
    }
    case 1: {
      QM_TRY(std::int32_t v, c.i32());
      return PropertyValue::of_int(v);
    }
    case 2: {
      QM_TRY(std::uint32_t v, c.u32());
      return PropertyValue::of_uint(v);
    }
    case 3: {
      QM_TRY(std::vector<std::int32_t> l, read_list<std::int32_t>(c, 4, [&] { return c.i32(); }));
      return PropertyValue::of_int_vector(std::move(l));
    }
    case 4: {
      QM_TRY(double v, c.f64());
      return PropertyValue::of_double(v);
    }
    case 5: {
      QM_TRY(bool v, c.boolean());
      return PropertyValue::of_bool(v);
    }
    default: {
      QM_TRY(std::vector<types::PropertyText> l, read_texts(c, 4));
      return PropertyValue::of_string_vector(std::move(l));
    }
  }
}

PResult<std::map<std::string, std::string>> read_unique_text_map(PickleCursor& c) {
  QM_TRY(std::uint32_t n, c.u32());
  // The count is tested before any entry is read; a count equal to the limit still passes.
  if (n > k_count_limit) return fail(PickleError::StringTooLong{n});
  std::map<std::string, std::string> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(std::string k, c.checked_text());
    QM_TRY(std::string v, c.checked_text());
    // `emplace` does not replace an entry, so a second use of a name shows up as `false` and fails
    // the read instead of silently losing a value.
    if (!out.emplace(std::move(k), std::move(v)).second) return fail(invalid_archive_error("duplicate property name"));
  }
  return out;
}

// The whole map is read before `props` is touched, so a bad entry leaves `props` unchanged. Map
// keys are const and are copied; the values are moved.
PResult<void> read_conformer_props(PickleCursor& c, model::TextMap& props) {
  QM_TRY(auto map, read_unique_text_map(c));
  for (auto& [k, v] : map) props.emplace(types::PropertyText(k), types::PropertyText(std::move(v)));
  return {};
}

// Reads the fields in exactly the order `write_atom_stereo_fields` writes them. Permutation,
// parity and inversion flag go through setters, hence the locals; an absent value is passed on as
// an empty optional.
PResult<void> read_atom_stereo_fields(PickleCursor& c, model::AtomProperties& p) {
  QM_TRY(std::uint8_t chiral, c.code(9, "ChiralTag"));
  p.chiral_tag = static_cast<types::ChiralTag>(chiral);
  QM_TRY(const std::optional<std::uint32_t> permutation, read_optional_u32(c));
  p.set_chiral_permutation(permutation);
  QM_TRY(p.unknown_stereo, c.boolean());
  QM_TRY(const std::optional<std::int32_t> parity, read_optional_i32(c));
  p.set_mol_parity(parity);
  QM_TRY(const std::optional<std::int32_t> inversion, read_optional_i32(c));
  p.set_mol_inversion_flag(inversion);
  QM_TRY(p.radical_electrons, c.u8());
  QM_TRY(p.is_aromatic, c.boolean());
  QM_TRY(std::uint8_t hybridization, c.code(9, "Hybridization"));
  p.hybridization = static_cast<types::Hybridization>(hybridization);
  QM_TRY(p.atom_map, read_optional_u32(c));
  QM_TRY(p.no_implicit, c.boolean());
  QM_TRY(p.implicit_hydrogen, c.boolean());
  QM_TRY(p.explicit_hydrogens, c.u8());
  return {};
}

PResult<model::SubstanceGroupKind> read_sgroup_kind(PickleCursor& c) {
  QM_TRY(std::uint8_t kind, c.code(15, "SubstanceGroupKind"));
  // Kind 14 is the only one followed by a text; the other codes stand alone. `read_sgroup_record`
  // keeps the same rule for version-2 records.
  if (kind == 14) {
    QM_TRY(std::string t, c.checked_text());
    return model::SubstanceGroupKind::generic(types::PropertyText(std::move(t)));
  }
  return model::SubstanceGroupKind(static_cast<model::SubstanceGroupKind::Tag>(kind));
}

PResult<std::optional<model::SGroupData>> read_sgroup_data(PickleCursor& c, std::size_t value_element_size) {
  QM_TRY(bool has_data, c.boolean());
  if (!has_data) return std::optional<model::SGroupData>{};
  model::SGroupData d;
  // The seven texts are optional one by one and are stored in this order, which matches tags 0 to
  // 6 in `read_group_data`.
  for (auto* t :
       {&d.field_name, &d.field_type, &d.field_info, &d.field_display, &d.units, &d.query_type, &d.query_op}) {
    QM_TRY(*t, read_optional_property_text(c));
  }
  QM_TRY(d.values, read_texts(c, value_element_size));
  return std::optional<model::SGroupData>(std::move(d));
}

// Fills only the position and the tag; the brackets of `d` are not touched and are the caller's
// part. Without a stored position `d.field_position` keeps the value it had.
PResult<void> read_display_tail(PickleCursor& c, model::SGroupDisplay& d) {
  QM_TRY(bool has_position, c.boolean());
  if (has_position) {
    QM_TRY(double x, c.f64());
    QM_TRY(double y, c.f64());
    d.field_position = std::array<double, 2>{x, y};
  }
  QM_TRY(d.display_tag, read_optional_property_text(c));
  return {};
}

// The result is a list, so the stored order and repeated names survive, unlike in
// `read_unique_text_map`.
PResult<std::vector<model::SdfDataField>> read_sdf_data_fields(PickleCursor& c, std::size_t element_size) {
  return read_list<model::SdfDataField>(c, element_size, [&]() -> PResult<model::SdfDataField> {
    QM_TRY(std::string k, c.checked_text());
    QM_TRY(std::string v, c.checked_text());
    return model::SdfDataField{std::move(k), std::move(v)};
  });
}

void write_atom_stereo_fields(PickleWriter& w, const model::AtomProperties& p) {
  w.byte(static_cast<std::uint8_t>(p.chiral_tag));
  write_optional_u32(w, p.chiral_permutation());
  w.boolean(p.unknown_stereo);
  // The signed parity and inversion flag go out through the unsigned writer. The conversion wraps,
  // so -1 is written as 4294967295, which has the same 32 bits, and the reader takes them back as
  // i32.
  write_optional_u32(w, p.mol_parity());
  write_optional_u32(w, p.mol_inversion_flag());
  w.byte(p.radical_electrons);
  w.boolean(p.is_aromatic);
  w.byte(static_cast<std::uint8_t>(p.hybridization));
  write_optional_u32(w, p.atom_map);
  w.boolean(p.no_implicit);
  w.boolean(p.implicit_hydrogen);
  w.byte(p.explicit_hydrogens);
}

// Reads what follows a bond's end atoms; `begin` and `end` are not set here. The codes for order
// and direction pass through translation functions because the archive numbers them differently
// from the model, while the stereo code is cast as it stands.
template <class Layout>
PResult<void> read_bond_fields(PickleCursor& c, model::Bond& b) {
  QM_TRY(std::uint8_t order, c.code(22, "BondOrder"));
  QM_TRY(std::uint8_t stereo, c.code(8, "BondStereo"));
  QM_TRY(std::uint8_t direction, c.code(7, "BondDirection"));
  b.order = bond_order_from_archive(order);
  b.stereo = static_cast<types::BondStereo>(stereo);
  b.direction = bond_direction_from_archive(direction);
  QM_TRY(b.is_aromatic, c.boolean());
  QM_TRY(b.is_conjugated, c.boolean());
  QM_TRY(bool has_pair, c.boolean());
  if (has_pair) {
    // The width of both ids depends on the layout. They are wrapped as they are, with no
    // comparison against the atom count here.
    QM_TRY(std::uint64_t first, read_stored<typename Layout::Stored>(c));
    QM_TRY(std::uint64_t second, read_stored<typename Layout::Stored>(c));
    const AtomId pair[2] = {AtomId{first}, AtomId{second}};
    b.set_stereo_atoms(pair);
  }
  QM_TRY(b.unknown_stereo, c.boolean());
  return {};
}

// Writes the fields in the order `read_bond_fields` expects, with the two translated codes mapped
// back to archive numbers.
template <class Layout>
void write_bond_fields(PickleWriter& w, const model::Bond& b) {
  w.byte(bond_order_to_archive(b.order));
  w.byte(static_cast<std::uint8_t>(b.stereo));
  w.byte(bond_direction_to_archive(b.direction));
  w.boolean(b.is_aromatic);
  w.boolean(b.is_conjugated);
  // Only a pair has a place; one or three reference atoms are written as none.
  w.boolean(b.stereo_atoms().size() == 2);
  if (b.stereo_atoms().size() == 2) {
    Layout::id(w, index(b.stereo_atoms()[0]));
    Layout::id(w, index(b.stereo_atoms()[1]));
  }
  w.boolean(b.unknown_stereo);
}

// The template bodies are in this source file, so other files can link only to the instances
// listed here; a further layout needs its own two lines.
template PResult<void> read_bond_fields<LegacyLayout>(PickleCursor&, model::Bond&);
template PResult<void> read_bond_fields<NativeLayout>(PickleCursor&, model::Bond&);
template void write_bond_fields<LegacyLayout>(PickleWriter&, const model::Bond&);
template void write_bond_fields<NativeLayout>(PickleWriter&, const model::Bond&);

}  // namespace quillmere::io::archive::older
