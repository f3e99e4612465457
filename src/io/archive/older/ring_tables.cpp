// Legacy ring tables, the derived1 companion built on them, and the PDB residue layout shared by
// the native and canonical payloads.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/older/pickle_io.hpp"
#include "quillmere/io/archive_older.hpp"

namespace quillmere::io::archive {
namespace older {
namespace {

// A bounded count of rows, each a bounded count of indices below `bound`.
PResult<core::IndexRows> read_index_table(PickleCursor& c, std::uint64_t bound, std::string_view label, bool atoms) {
  const std::string_view unit = atoms ? "atom" : "bond";
  QM_TRY(std::uint32_t rows, c.count(1));
  core::IndexRows out;
  // One buffer serves all rows, so it is cleared before each row is filled; without that, a row
  // would also carry the indices of the rows before it.
  std::vector<std::uint64_t> row;
  for (std::uint32_t r = 0; r < rows; ++r) {
    QM_TRY(std::uint32_t n, c.count(1));
    // Indices lie below `bound`, so a longer row would have to repeat one. With six atoms a row of
    // 6 passes and a row of 7 fails before its indices are read; with a bound of 0 only empty rows
    // pass.
    if (n > bound)
      return fail(invalid_archive_error(std::string(label) + " row length " + std::to_string(n) + " exceeds " +
                                        std::string(unit) + " count " + std::to_string(bound)));
    row.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_TRY(std::uint32_t index, c.u32());
      // Indices count from zero, so `bound` itself is already out of range: for 6 atoms, 0 to 5
      // are accepted.
      if (index >= bound)
        return fail(invalid_archive_error(std::string(label) + " " + std::string(unit) + " index " +
                                          std::to_string(index) + " is out of range for " + std::to_string(bound) +
                                          " " + std::string(unit) + "s"));
      row.push_back(index);
    }
    out.push_row(row);
  }
  return out;
}

// Ring numbers are 64 bits wide in memory but have a u32 place in the payload. The check comes
// before the narrowing cast, so 4294967296 is refused instead of being written as 0. Nothing is
// written for a refused value, but what earlier calls wrote stays in the writer, so the caller
// must give up the whole encoding.
PResult<void> put_ring_number(PickleWriter& w, std::string_view table, std::uint64_t v) {
  if (v > 0xFFFF'FFFFull)
    return fail(invalid_archive_error(std::string(table) + " exceeds the archive u32 boundary: " + std::to_string(v)));
  w.u32(static_cast<std::uint32_t>(v));
  return {};
}

// The ring tables and the family tables are stored at different widths; both write the same way.
template <class Index>
PResult<void> write_index_table(PickleWriter& w, const core::BasicIndexRows<Index>& rows, std::string_view table) {
  // The row count goes first, then each row as its length and its indices, the order
  // `read_index_table` takes them in. Rows {0,1,2} and {3} give 2, 3, 0, 1, 2, 1, 3.
  QM_TRY_VOID(put_ring_number(w, table, rows.row_count()));
  for (std::uint64_t r = 0; r < rows.row_count(); ++r) {
    const auto row = rows.row(r);
    QM_TRY_VOID(put_ring_number(w, table, row.size()));
    for (std::uint64_t i : row) QM_TRY_VOID(put_ring_number(w, table, i));
  }
  return {};
}

// The list holds one value per atom, so its count must equal the atom count exactly and an empty
// molecule needs a count of 0. The values themselves are not range-checked; negative ones pass.
PResult<std::vector<std::int32_t>> read_valence_list(PickleCursor& c, std::uint64_t atom_count, std::string_view what) {
  QM_TRY(std::uint32_t n, c.count(1));
  if (n != atom_count)
    return fail(invalid_archive_error(std::string(what) + " rows " + std::to_string(n) + " do not match atom count " +
                                      std::to_string(atom_count)));
  std::vector<std::int32_t> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(std::int32_t v, c.i32());
    out.push_back(v);
  }
  return out;
}

// Writes a count and then the signed values, as `read_valence_list` reads them. Agreement with the
// atom count is not tested here; `encode_derived1_companion` does that before it calls.
PResult<void> write_valence_list(PickleWriter& w, std::span<const std::int32_t> rows, std::string_view table) {
  if (rows.size() > 0xFFFF'FFFFull)
    return fail(invalid_archive_error(std::string(table) +
                                      " exceeds the archive u32 boundary: " + std::to_string(rows.size())));
  w.u32(static_cast<std::uint32_t>(rows.size()));
  for (std::int32_t v : rows) w.i32(v);
  return {};
}

}  // namespace

// The fields carry no tags and are known only by their position, so this order and that of
// `write_legacy_ring_tables` must change together. Atom tables are bounded by the atom count and
// bond tables by the bond count, both of which come from the caller because the payload does not
// repeat them.
PResult<core::SourceRingInfo> read_legacy_ring_tables(PickleCursor& c, std::uint64_t atom_count,
                                                      std::uint64_t bond_count) {
  QM_TRY(bool initialized, c.boolean());
  QM_TRY(std::uint8_t find_type, c.code(4, "RingFindType"));
  QM_TRY(core::IndexRows atom_rings, read_index_table(c, atom_count, "atom rings", true));
  QM_TRY(core::IndexRows bond_rings, read_index_table(c, bond_count, "bond rings", false));
  QM_TRY(core::IndexRows atom_families, read_index_table(c, atom_count, "atom ring families", true));
  QM_TRY(core::IndexRows bond_families, read_index_table(c, bond_count, "bond ring families", false));
  QM_TRY(bool has_cycle_count, c.boolean());
  // Stays empty when the flag is off, which keeps "no count stored" apart from a stored count of
  // 0.
  std::optional<std::uint64_t> cycle_count;
  if (has_cycle_count) {
    QM_TRY(cycle_count, c.u32());
  }
  // Each row of the matrix brings its own length, and the rows are not compared with one another
  // or with the ring tables here; `from_tables` receives them as read.
  QM_TRY(std::uint32_t fused_rows, c.count(1));
  std::vector<std::vector<bool>> fused;
  fused.reserve(fused_rows);
  for (std::uint32_t r = 0; r < fused_rows; ++r) {
    QM_TRY(std::uint32_t n, c.count(1));
    std::vector<bool> row;
    row.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_TRY(bool b, c.boolean());
      row.push_back(b);
    }
    fused.push_back(std::move(row));
  }
  QM_TRY(std::uint32_t fused_counts, c.count(1));
  std::vector<std::uint64_t> fused_bonds;
  fused_bonds.reserve(fused_counts);
  for (std::uint32_t i = 0; i < fused_counts; ++i) {
    QM_TRY(std::uint32_t v, c.u32());
    fused_bonds.push_back(v);
  }
  // The tables are moved in, so the locals must not be used after this call. A refusal by
  // `from_tables` comes back as a text and is turned into an archive error, because the numbers
  // came from the input.
  auto state = core::SourceRingInfo::from_tables(initialized, static_cast<core::RingFindType>(find_type), atom_count,
                                                 bond_count, std::move(atom_rings), std::move(bond_rings),
                                                 std::move(atom_families), std::move(bond_families), cycle_count,
                                                 std::move(fused), std::move(fused_bonds));
  if (!state) return fail(invalid_archive_error(std::string(state.error())));
  return *std::move(state);
}

PResult<void> write_legacy_ring_tables(PickleWriter& w, const core::SourceRingInfo& rings) {
  w.boolean(rings.initialized());
  w.byte(static_cast<std::uint8_t>(rings.find_type()));
  QM_TRY_VOID(write_index_table(w, rings.atom_rings(), "atom rings"));
  QM_TRY_VOID(write_index_table(w, rings.bond_rings(), "bond rings"));
  QM_TRY_VOID(write_index_table(w, rings.atom_ring_families(), "atom ring families"));
  QM_TRY_VOID(write_index_table(w, rings.bond_ring_families(), "bond ring families"));
  // The test is on presence, not on value: a count of 0 is still written as byte 1 and a u32 of 0,
  // while a missing count is the single byte 0.
  if (const auto n = rings.relevant_cycle_count()) {
    w.byte(1);
    QM_TRY_VOID(put_ring_number(w, "relevant cycle count", *n));
  } else {
    w.byte(0);
  }
  QM_TRY_VOID(put_ring_number(w, "fused-ring matrix", rings.fused_rings().size()));
  for (const auto& row : rings.fused_rings()) {
    QM_TRY_VOID(put_ring_number(w, "fused-ring matrix row", row.size()));
    for (bool b : row) w.boolean(b);
  }
  QM_TRY_VOID(put_ring_number(w, "fused-bond count table", rings.num_fused_bonds().size()));
  for (std::uint64_t v : rings.num_fused_bonds()) QM_TRY_VOID(put_ring_number(w, "fused-bond count", v));
  return {};
}

// A leading flag decides whether anything follows; when it is off, only the flag is consumed. The
// order of the fields is the only thing that identifies them, and it must stay equal to that of
// `write_pdb_residue_info`.
PResult<std::optional<model::AtomPdbResidueInfo>> read_pdb_residue_info(PickleCursor& c) {
  QM_TRY(bool present, c.boolean());
  if (!present) return std::optional<model::AtomPdbResidueInfo>{};
  model::AtomPdbResidueInfo info;
  // Texts are read into a plain string first because the cursor yields `std::string` while the
  // model field is a `PropertyText`.
  QM_TRY(std::string atom_name, c.checked_text());
  info.atom_name = types::PropertyText(std::move(atom_name));
  QM_TRY(info.serial_number, c.i32());
  QM_TRY(std::string alt_loc, c.checked_text());
  info.alt_loc = types::PropertyText(std::move(alt_loc));
  QM_TRY(std::string residue_name, c.checked_text());
  info.residue_name = types::PropertyText(std::move(residue_name));
  QM_TRY(info.residue_number, c.i32());
  QM_TRY(std::string chain_id, c.checked_text());
  info.chain_id = types::PropertyText(std::move(chain_id));
  QM_TRY(std::string insertion_code, c.checked_text());
  info.insertion_code = types::PropertyText(std::move(insertion_code));
  QM_TRY(info.occupancy, c.f64());
  QM_TRY(info.temp_factor, c.f64());
  QM_TRY(info.is_hetero_atom, c.boolean());
  QM_TRY(info.secondary_structure, c.u32());
  QM_TRY(info.segment_number, c.u32());
  QM_TRY(std::string monomer_class, c.checked_text());
  info.monomer_class = types::PropertyText(std::move(monomer_class));
  return std::optional<model::AtomPdbResidueInfo>(std::move(info));
}

// A null pointer means the atom has no residue data and costs one 0 byte. Otherwise a 1 and all
// thirteen fields follow, in the reader's order.
void write_pdb_residue_info(PickleWriter& w, const model::AtomPdbResidueInfo* info) {
  if (!info) return w.byte(0);
  w.byte(1);
  w.checked_text(info->atom_name.view());
  w.i32(info->serial_number);
  w.checked_text(info->alt_loc.view());
  w.checked_text(info->residue_name.view());
  w.i32(info->residue_number);
  w.checked_text(info->chain_id.view());
  w.checked_text(info->insertion_code.view());
  w.f64(info->occupancy);
  w.f64(info->temp_factor);
  w.boolean(info->is_hetero_atom);
  w.u32(info->secondary_structure);
  w.u32(info->segment_number);
  w.checked_text(info->monomer_class.view());
}

}  // namespace older

using older::PickleCursor;
using older::PickleWriter;

// Takes the whole derived section. It cannot stand alone: the counts must come from the molecule
// decoded beforehand, since the table bounds and the valence row counts are checked against them.
Result<NativeDerived, PickleError> decode_derived1_payload(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t atom_count, std::uint64_t bond_count) {
  PickleCursor c(bytes);
  NativeDerived out;
  QM_TRY(bool has_rings, c.boolean());
  if (has_rings) {
    QM_TRY(out.rings, older::read_legacy_ring_tables(c, atom_count, bond_count));
  }
  QM_TRY(bool has_families, c.boolean());
  if (has_families) {
    // The families use the same layout and reader as the rings above, with a flag of their own, so
    // either part may be present without the other.
    QM_TRY(out.ring_families, older::read_legacy_ring_tables(c, atom_count, bond_count));
  }
  QM_TRY(bool has_valence, c.boolean());
  // One flag covers both lists, so explicit valences and implicit hydrogens are present together
  // or not at all.
  if (has_valence) {
    QM_TRY(std::vector<std::int32_t> explicit_valence, older::read_valence_list(c, atom_count, "explicit valence"));
    QM_TRY(std::vector<std::int32_t> implicit_hydrogens, older::read_valence_list(c, atom_count, "implicit hydrogen"));
    out.valence = ValenceRows(explicit_valence, implicit_hydrogens);
  }
  QM_TRY(bool flag_1, c.boolean());
  QM_TRY(bool flag_2, c.boolean());
  out.legacy_flag_1 = flag_1 ? 1 : 0;
  out.legacy_flag_2 = flag_2 ? 1 : 0;
  // The section must be used up exactly; leftover bytes mean that the layout was not the one
  // assumed here.
  if (c.left() != 0)
    return fail(older::invalid_archive_error("trailing bytes after derived state: " + std::to_string(c.left())));
  return out;
}

// `decode_v13` compares this output byte for byte with a stored section, so a change of order or
// width here makes existing 1.3 archives fail to decode.
Result<std::string, PickleError> encode_derived1_companion(const NativeDerived& derived,
                                                           const model::Topology& topology) {
  PickleWriter w;
  // The two optional parts are written in the order the decoder reads them. `*rings` is the
  // optional itself and `**rings` the tables inside it.
  for (const auto* rings : {&derived.rings, &derived.ring_families}) {
    if (!*rings) {
      w.byte(0);
      continue;
    }
    w.byte(1);
    QM_TRY_VOID(older::write_legacy_ring_tables(w, **rings));
  }
  if (!derived.valence) {
    w.byte(0);
  } else {
    const ValenceRows& v = *derived.valence;
    // Checked before the flag is written, since the reader demands one row per atom in both lists.
    // The fault lies in the state to be encoded, hence a molecule error and not an archive error.
    if (v.explicit_count() != topology.atom_count() || v.hydrogen_count() != topology.atom_count())
      return fail(older::invalid_molecule_error("valence cache row count does not match atom count"));
    w.byte(1);
    QM_TRY_VOID(older::write_valence_list(w, v.explicit_valence(), "explicit valence table"));
    QM_TRY_VOID(older::write_valence_list(w, v.implicit_hydrogens(), "implicit hydrogen table"));
  }
  w.byte(derived.legacy_flag_1);
  w.byte(derived.legacy_flag_2);
  return std::move(w).finish();
}

}  // namespace quillmere::io::archive
