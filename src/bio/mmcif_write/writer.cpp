// The mmCIF writer: one data block filled category by category in a fixed order (`run`), then
// printed by the CIF text writer. This file holds the order and the header categories (entry,
// status, authors, cell, symmetry, title and keywords); the other categories are written by the
// files beside it (block_writer.hpp).
#include "mmcif_write/block_writer.hpp"
#include "quillmere/bio/space_group.hpp"
#include "quillmere/io/cif/cif_write.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::bio {

namespace mmcif_write {

// Fills the block in this fixed order, each step behind its own flag. `header` runs
// unconditionally and first, because it settles `entry_id_`, which later steps such as
// `title_keywords` write into their categories. The first step that fails ends the run and its
// error goes to the caller; the half-filled block is then dropped with the document in
// `write_mmcif_structure`.
Result<void, BioMmcifWriteError> MmcifBlockWriter::run() {
  QM_TRY_VOID(header());
  if (p_.entity) QM_TRY_VOID(entities());
  if (p_.entity_poly) QM_TRY_VOID(entity_polys());
  if (p_.struct_ref) QM_TRY_VOID(struct_refs());
  if (p_.chem_comp) QM_TRY_VOID(chem_comps());
  if (p_.exptl) QM_TRY_VOID(exptl());
  if (p_.diffrn) QM_TRY_VOID(diffrn());
  if (p_.reflns) QM_TRY_VOID(reflns());
  if (p_.refine) QM_TRY_VOID(refine());
  if (p_.title_keywords) title_keywords();
  if (p_.ncs) QM_TRY_VOID(ncs());
  if (p_.struct_asym) QM_TRY_VOID(struct_asyms());
  if (p_.origx) origx();
  if (p_.struct_conf) QM_TRY_VOID(helices());
  if (p_.struct_sheet) QM_TRY_VOID(sheets());
  // With no remark 300 text the category is left out whole, so a lone id row is not written. The
  // text goes into a single row whose id is fixed at 1.
  if (p_.struct_biol && !s_.metadata().remark_300_detail.empty()) {
    block_.set_pair("_struct_biol.id", "1", "_struct_biol.");
    block_.set_pair("_struct_biol.details", mmcif_text_token(s_.metadata().remark_300_detail), "_struct_biol.");
  }
  if (p_.assembly) QM_TRY_VOID(assemblies());
  if (p_.conn) QM_TRY_VOID(connections());
  if (p_.cis) QM_TRY_VOID(cis_peptides());
  if (p_.modres) QM_TRY_VOID(modified_residues());
  if (p_.scale) scale();
  if (p_.atom_type) QM_TRY_VOID(atom_types());
  if (p_.entity_poly_seq) QM_TRY_VOID(entity_poly_seq());
  if (p_.atoms) QM_TRY_VOID(atom_sites());
  if (p_.tls) QM_TRY_VOID(tls_groups());
  if (p_.software) QM_TRY_VOID(software());
  return {};
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::header() {
  // The name has to be set before the entry id is worked out, since the id falls back on it.
  if (p_.block_name) block_.name = mmcif_block_name(s_);
  const auto& info = s_.source_state().info;
  const auto stored = info.find("_entry.id");
  // An `_entry.id` kept from the source wins over the block name. The result is already a finished
  // token, so the categories below use it as it stands and must not pass it through
  // `mmcif_text_token` again. It is set even when `_entry` itself is switched off.
  entry_id_ = mmcif_text_token(stored != info.end() ? std::string_view(stored->second) : std::string_view(block_.name));
  if (p_.entry) block_.set_pair("_entry.id", entry_id_);
  if (p_.database_status) {
    // The deposition date is the only status item carried over, so without it the category is not
    // started.
    const auto date = info.find("_pdbx_database_status.recvd_initial_deposition_date");
    if (date != info.end()) {
      constexpr std::string_view cat = "_pdbx_database_status.";
      block_.set_pair("_pdbx_database_status.entry_id", entry_id_, cat);
      // Stored as read; quoted so that a date read with blanks still makes one token.
      block_.set_pair("_pdbx_database_status.recvd_initial_deposition_date", mmcif_text_token(date->second), cat);
    }
  }
  if (p_.author && !s_.metadata().authors.empty()) {
    std::vector<std::vector<std::string>> rows;
    // Ordinals count from 1 in stored order: two authors give the rows 1 and 2. The cells of a row
    // must keep the order of `names` below, because the loop matches them by position.
    std::int64_t ordinal = 0;
    for (const std::string& name : s_.metadata().authors)
      rows.push_back({mmcif_int_text(++ordinal), mmcif_text_token(name)});
    constexpr std::array<std::string_view, 2> names{"pdbx_ordinal", "name"};
    QM_TRY_VOID(mmcif_loop(block_, "_audit_author.", names, std::move(rows)));
  }
  const auto& crystal = s_.crystal();
  if (p_.cell) {
    constexpr std::string_view cat = "_cell.";
    // A structure without crystal data still gets a full `_cell` category, filled with the default
    // values of `BioCrystalCell`. Only `Z_PDB` depends on a stored value.
    const BioCrystalCell cell = crystal ? crystal->cell : BioCrystalCell{};
    block_.set_pair("_cell.entry_id", entry_id_, cat);
    block_.set_pair("_cell.length_a", mmcif_real(cell.a), cat);
    block_.set_pair("_cell.length_b", mmcif_real(cell.b), cat);
    block_.set_pair("_cell.length_c", mmcif_real(cell.c), cat);
    block_.set_pair("_cell.angle_alpha", mmcif_real(cell.alpha), cat);
    block_.set_pair("_cell.angle_beta", mmcif_real(cell.beta), cat);
    block_.set_pair("_cell.angle_gamma", mmcif_real(cell.gamma), cat);
    if (crystal && crystal->z_pdb) block_.set_pair("_cell.Z_PDB", mmcif_text_token(*crystal->z_pdb), cat);
  }
  if (p_.symmetry) {
    constexpr std::string_view cat = "_symmetry.";
    block_.set_pair("_symmetry.entry_id", entry_id_, cat);
    // The name item is written whether or not a space group is known, while the table number
    // appears only when `find_space_group` finds a match. The view points into the crystal's own
    // string, so nothing is copied here.
    const std::string_view hm = crystal && crystal->space_group_hm ? std::string_view(*crystal->space_group_hm) : "";
    block_.set_pair("_symmetry.space_group_name_H-M", mmcif_text_token(hm), cat);
    if (crystal) {
      if (const auto group = find_space_group(*crystal))
        block_.set_pair("_symmetry.Int_Tables_number", mmcif_int_text(group->number), cat);
    }
  }
  return {};
}

// Copies title and keywords from the source's stored items. It reads `entry_id_`, so `header` must
// have run before it; it has no step that can fail, hence no result.
void MmcifBlockWriter::title_keywords() {
  const auto& info = s_.source_state().info;
  if (const auto title = info.find("_struct.title"); title != info.end()) {
    block_.set_pair("_struct.entry_id", entry_id_, "_struct.");
    block_.set_pair("_struct.title", mmcif_text_token(title->second), "_struct.");
  }
  const auto kw = info.find("_struct_keywords.pdbx_keywords");
  const auto text = info.find("_struct_keywords.text");
  // Leaving before the entry id is written avoids a keywords category that holds nothing but that
  // id. One of the two items is enough to write it.
  if (kw == info.end() && text == info.end()) return;
  constexpr std::string_view cat = "_struct_keywords.";
  block_.set_pair("_struct_keywords.entry_id", entry_id_, cat);
  // The key in the stored items is the full tag, category included, so it doubles as the tag
  // written.
  if (kw != info.end()) block_.set_pair(kw->first, mmcif_text_token(kw->second), cat);
  if (text != info.end()) block_.set_pair(text->first, mmcif_text_token(text->second), cat);
}

}  // namespace mmcif_write

Result<std::string, errors::BioMmcifWriteError> write_mmcif_structure(const BioStructure& s,
                                                                      const BioMmcifWriteParams& params) {
  // The readers take a block without _atom_site rows for no structure, so a structure with no atoms
  // written with its atoms would not read back: it is refused.
  if (params.atoms && s.atoms().empty()) return fail(errors::BioMmcifWriteError::NoAtoms{});
  // The document holds exactly one block, added before the writer takes hold of it. Adding another
  // block while the writer is at work could move the first one and leave the writer with a
  // dangling reference.
  io::CifDoc doc;
  doc.blocks.emplace_back();
  // A structure without models can get here only when atoms are switched off; it skips the writer,
  // so the block stays as constructed.
  if (!s.models().empty()) QM_TRY_VOID(mmcif_write::MmcifBlockWriter(s, params, doc.blocks.front()).run());
  io::CifWriteOptions options;
  options.align_pairs = params.align_pairs;
  options.align_loops = params.align_loops;
  options.prefer_pairs = params.prefer_pairs;
  options.compact = params.compact;
  options.misuse_hash = params.misuse_hash;
  auto text = io::write_cif_document(doc, options);
  if (!text) return fail(mmcif_write::mmcif_cif_error(std::move(text).error()));
  return *std::move(text);
}

// The whole text is built before the path is touched, so a structure that cannot be written leaves
// an existing file as it was. A failure of the file step is reported together with the path.
Result<void, errors::BioMmcifWriteError> write_mmcif_file(const BioStructure& s, const BioMmcifWriteParams& params,
                                                          const std::string& path) {
  QM_TRY(const std::string text, write_mmcif_structure(s, params));
  auto written = platform::replace_file(path, text);
  if (!written) {
    return fail(errors::BioMmcifWriteError::FileWrite{path, errors::io_error_from(written.error())});
  }
  return {};
}

}  // namespace quillmere::bio
