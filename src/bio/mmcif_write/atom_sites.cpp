// The atom sites: _atom_type, _atom_site with a column for each optional value some atom has, and
// _atom_site_anisotrop for the atoms with anisotropic displacement.
#include <limits>

#include "mmcif_write/block_writer.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::bio::mmcif_write {

// The optional columns some atom has a value for, and the names of all that are written.
struct MmcifBlockWriter::AtomSiteColumns {
  // These flags decide both which names atom_site_columns adds and which values atom_sites pushes.
  // The two must agree, or the values after the mismatch land under the wrong column.
  bool calc = false, tls = false, dfrac = false;
  std::vector<std::string_view> names;
};

// The texts every atom of one residue shares.
struct MmcifBlockWriter::ResidueSiteTexts {
  // A view is enough here, since residue_site_texts points it at one of two string literals.
  std::string_view group;
  std::string label_seq, auth_seq, entity, comp, asym, ins;
};

// An atom with anisotropic displacement, with the id and model number its site was written with.
struct MmcifBlockWriter::AnisoRow {
  // Index into the atom table, from which anisotropic_sites reads the element and the displacement
  // values again.
  std::size_t atom;
  std::string id, model;
};

// One flag per symbol: X (unknown) first, the elements in atomic-number order, D (a hydrogen of
// mass 2) last.
Result<void, BioMmcifWriteError> MmcifBlockWriter::atom_types() {
  // Slot 0 is X, slots 1 to 118 are the elements by atomic number and slot 119 is D. Going through
  // the slots in order yields each symbol once, whatever the order of the atoms.
  std::array<bool, 120> seen{};
  for (const BioAtomRow& a : s_.atoms()) {
    const std::uint8_t z = a.element.atomic_number();
    // Deuterium does not mark slot 1, so H is listed only when some hydrogen has another mass
    // number or none given.
    if (z == 1 && a.isotope_mass_number == 2)
      seen[119] = true;
    else
      seen[z] = true;
  }
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) continue;
    if (i == 0)
      rows.push_back({"X"});
    else if (i == 119)
      rows.push_back({"D"});
    else
      rows.push_back({upper_symbol(*types::Element::from_atomic_number(i))});
  }
  if (rows.empty()) return {};
  constexpr std::array<std::string_view, 1> names{"symbol"};
  return mmcif_loop(block_, "_atom_type.", names, std::move(rows));
}

// The stored flag decides first: 'A' gives ATOM and 'H' gives HETATM whatever the entity says.
// Without either, non-polymer, branched and water entities are HETATM, and what remains is judged
// by the residue name.
bool MmcifBlockWriter::is_hetatm(const BioResidueRow& r) const {
  if (r.het_flag == 'A') return false;
  if (r.het_flag == 'H') return true;
  if (r.entity_kind == EntityKind::NonPolymer || r.entity_kind == EntityKind::Branched ||
      r.entity_kind == EntityKind::Water)
    return true;
  // Only a residue whose one-letter code is a capital letter counts as standard and gets ATOM. Any
  // other code, lower case included, makes it HETATM.
  const char32_t code = residue_info(lookup_residue_identity(name_text(r.name.raw()))).one_letter_code;
  return !(code >= U'A' && code <= U'Z');
}

// The entity that lists the residue's subchain wins over the entity id stored with the residue, so
// that the sites follow the entity table. The stored id is used only if no entity claims the
// subchain, and "." if there is none.
std::string MmcifBlockWriter::entity_text(const BioResidueRow& r) const {
  if (r.source.subchain_id && !r.source.subchain_id->empty()) {
    for (const BioEntityRow& e : s_.entities())
      for (const std::string& sub : e.subchains)
        if (sub == *r.source.subchain_id) return mmcif_text_token(e.source.source_entity_id);
  }
  if (r.source.label_entity_id && !r.source.label_entity_id->empty())
    return mmcif_text_token(*r.source.label_entity_id);
  return ".";
}

// The order of the names is the order in which atom_sites must push the values of each row. A
// column added, moved or made conditional here needs the same change there.
MmcifBlockWriter::AtomSiteColumns MmcifBlockWriter::atom_site_columns() const {
  AtomSiteColumns cols;
  for (const BioAtomRow& a : s_.atoms()) {
    cols.calc = cols.calc || a.calc_flag == BioCalcFlag::Determined || a.calc_flag == BioCalcFlag::Calculated ||
                a.calc_flag == BioCalcFlag::Dummy;
    // Group 0 is a real group; a negative id means that the atom has none.
    cols.tls = cols.tls || a.tls_group_id >= 0;
  }
  // Taken from a flag of the whole structure, not from the atoms, so once it is set each atom
  // writes its fraction, whatever the value.
  cols.dfrac = s_.source_state().has_d_fraction;
  std::vector<std::string_view>& names = cols.names;
  if (p_.group_pdb) names.push_back("group_PDB");
  for (std::string_view n : {"id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id",
                             "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
                             "occupancy", "B_iso_or_equiv", "pdbx_formal_charge"})
    names.push_back(n);
  if (p_.auth_all) {
    names.push_back("auth_atom_id");
    names.push_back("auth_comp_id");
  }
  for (std::string_view n : {"auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"}) names.push_back(n);
  if (cols.calc) names.push_back("calc_flag");
  if (cols.tls) names.push_back("pdbx_tls_group_id");
  if (cols.dfrac) names.push_back("ccp4_deuterium_fraction");
  return cols;
}

// Worked out once per residue and copied into the row of each of its atoms, which saves repeating
// the entity search and the name lookup for every atom.
MmcifBlockWriter::ResidueSiteTexts MmcifBlockWriter::residue_site_texts(const BioResidueRow& r) const {
  ResidueSiteTexts t;
  t.group = is_hetatm(r) ? "HETATM" : "ATOM";
  t.label_seq = r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : ".";
  // A sequence id can be present and still hold the missing-number marker, so both are tested
  // before the number is written.
  const bool has_auth = r.source.seq_id && r.source.seq_id->seq_num != k_missing_seq_num;
  t.auth_seq = has_auth ? mmcif_int_text(r.source.seq_id->seq_num) : "?";
  t.entity = entity_text(r);
  t.comp = mmcif_text_token(name_text(r.name.raw()));
  t.asym = r.source.subchain_id && !r.source.subchain_id->empty() ? mmcif_text_token(*r.source.subchain_id) : ".";
  t.ins = "?";
  // A blank insertion code means the same as none and stays "?".
  if (r.source.seq_id && r.source.seq_id->ins_code && *r.source.seq_id->ins_code != ' ')
    t.ins = mmcif_text_token(io::optional_char_text(r.source.seq_id->ins_code));
  return t;
}

// One row per atom, model by model, chain by chain, residue by residue, as one block of values.
Result<void, BioMmcifWriteError> MmcifBlockWriter::atom_sites() {
  const AtomSiteColumns cols = atom_site_columns();
  std::vector<std::string> values;
  // One flat list holds the whole table, row after row, so its final size is atoms times columns
  // when each atom belongs to one residue.
  values.reserve(s_.atoms().size() * cols.names.size());
  std::vector<AnisoRow> aniso;
  // The counter runs on through all models instead of restarting, so each site id is unique in the
  // table and the anisotropic rows can refer to it.
  std::int32_t counter = 0;
  const auto& positions = s_.coordinates().positions;
  for (const BioModelRow& m : s_.models()) {
    const std::string model = m.source_model_number ? mmcif_int_text(*m.source_model_number) : "0";
    // Each span is checked against its table before it is used, so the indexing below cannot run
    // past the end. A bad span ends the writing with an error before the loop is put into the
    // block.
    QM_TRY(const BioRowSpan chains, checked(m.chain_span, s_.chains().size()));
    for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
      const BioChainRow& chain = s_.chains()[c];
      const std::string auth_asym =
          mmcif_text_token(chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view());
      QM_TRY(const BioRowSpan residues, checked(chain.residue_span, s_.residues().size()));
      for (std::uint64_t ri = residues.start; ri < residues.end(); ++ri) {
        const BioResidueRow& r = s_.residues()[ri];
        const ResidueSiteTexts texts = residue_site_texts(r);
        QM_TRY(const BioRowSpan atoms, checked(r.atom_span, s_.atoms().size()));
        for (std::uint64_t ai = atoms.start; ai < atoms.end(); ++ai) {
          const BioAtomRow& a = s_.atoms()[ai];
          // Tested before the increment, because going past the largest 32-bit value would be
          // signed overflow.
          if (counter == std::numeric_limits<std::int32_t>::max())
            return fail(BioMmcifWriteError::Structure{
                errors::BioStructureError::RowIndexTooLarge{std::numeric_limits<std::uint64_t>::max()}});
          std::string id = mmcif_int_text(++counter);
          const std::string symbol = a.element.is_dummy() ? "*" : upper_symbol(a.element);
          const std::string atom_name = mmcif_text_token(name_text(a.name.raw()));
          // From here to the end of the row the pushes follow the order of cols.names exactly, and
          // each optional column is guarded by the same condition as its name.
          if (p_.group_pdb) values.emplace_back(texts.group);
          values.push_back(id);
          values.push_back(symbol);
          values.push_back(atom_name);
          values.push_back(a.altloc ? mmcif_text_token(io::optional_char_text(a.altloc)) : std::string("."));
          values.push_back(texts.comp);
          values.push_back(texts.asym);
          values.push_back(texts.entity);
          values.push_back(texts.label_seq);
          values.push_back(texts.ins);
          const double nan = std::numeric_limits<double>::quiet_NaN();
          // An atom without a stored position gets NaN, so it meets the coordinate check below
          // instead of a read past the end of the positions.
          const Position pos = ai < positions.size() ? positions[ai] : Position{nan, nan, nan};
          for (std::size_t k = 0; k < 3; ++k) {
            // The readers refuse a coordinate that is no number or lies beyond the limit, so its
            // text would not read back.
            static constexpr std::string_view k_axes[] = {"x", "y", "z"};
            // The error carries the atom's index in the table, the axis and the text that would
            // have been written.
            if (!model::coordinate_in_range(pos[k]))
              return fail(BioMmcifWriteError::UnrepresentableCoordinate{ai, k_axes[k], mmcif_coordinate(pos[k])});
            values.push_back(mmcif_coordinate(pos[k]));
          }
          values.push_back(mmcif_real6(a.occupancy));
          values.push_back(mmcif_real6(a.b_iso));
          // A charge of zero is written as unknown, so the text does not tell a neutral atom from
          // one without a charge.
          values.push_back(a.formal_charge != 0 ? mmcif_int_text(a.formal_charge) : "?");
          // The author names repeat the label texts of the atom and its residue.
          if (p_.auth_all) {
            values.push_back(atom_name);
            values.push_back(texts.comp);
          }
          values.push_back(texts.auth_seq);
          values.push_back(auth_asym);
          values.push_back(model);
          if (cols.calc) {
            switch (a.calc_flag) {
              case BioCalcFlag::Determined:
                values.emplace_back("d");
                break;
              case BioCalcFlag::Calculated:
                values.emplace_back("c");
                break;
              case BioCalcFlag::Dummy:
                values.emplace_back("dum");
                break;
              default:
                // The column exists because some atom has a flag, so an atom without one still
                // needs a placeholder to keep the row full.
                values.emplace_back(".");
                break;
            }
          }
          if (cols.tls) values.push_back(a.tls_group_id >= 0 ? mmcif_int_text(a.tls_group_id) : "?");
          if (cols.dfrac) values.push_back(mmcif_real6(a.fraction));
          bool anisotropic = false;
          // Written as a negated equality so that NaN counts as anisotropic too; u != 0.0 would do
          // the same. Six zeros mean that the atom has no displacement.
          for (const double u : a.anisou) anisotropic = anisotropic || !(u == 0.0);
          // The id was already copied into the values above, so it can be moved here.
          if (anisotropic) aniso.push_back({static_cast<std::size_t>(ai), std::move(id), model});
        }
      }
    }
  }
  auto loop = block_.init_loop("_atom_site.", cols.names);
  if (!loop) return fail(mmcif_cif_error(std::move(loop).error()));
  auto installed = (*loop)->set_string_values(std::move(values));
  if (!installed) return fail(mmcif_cif_error(std::move(installed).error()));
  // Runs last, when the sites these rows refer to are in the block.
  return anisotropic_sites(std::move(aniso));
}

// _atom_site_anisotrop for the atoms with anisotropic displacement; without any, none.
Result<void, BioMmcifWriteError> MmcifBlockWriter::anisotropic_sites(std::vector<AnisoRow> aniso) {
  if (aniso.empty()) {
    block_.remove_atom_site_anisotrop();
    return {};
  }
  // With a single model the site id says enough, so the model number column appears only from two
  // models on. The same flag guards the value in the loop below.
  const bool several_models = s_.models().size() >= 2;
  std::vector<std::string_view> aniso_names{"id",      "type_symbol", "U[1][1]", "U[2][2]",
                                            "U[3][3]", "U[1][2]",     "U[1][3]", "U[2][3]"};
  if (several_models) aniso_names.push_back("pdbx_PDB_model_num");
  std::vector<std::string> aniso_values;
  aniso_values.reserve(aniso.size() * aniso_names.size());
  // The rows are taken by non-const reference so that their texts can be moved out; they are not
  // used afterwards.
  for (AnisoRow& row : aniso) {
    const BioAtomRow& a = s_.atoms()[row.atom];
    aniso_values.push_back(std::move(row.id));
    aniso_values.push_back(a.element.is_dummy() ? "*" : upper_symbol(a.element));
    // The stored order must be 11, 22, 33, 12, 13, 23, as in the names above, since nothing here
    // reorders the values.
    for (const double u : a.anisou) aniso_values.push_back(mmcif_real6(u));
    if (several_models) aniso_values.push_back(std::move(row.model));
  }
  auto aloop = block_.init_loop("_atom_site_anisotrop.", aniso_names);
  if (!aloop) return fail(mmcif_cif_error(std::move(aloop).error()));
  auto ainstalled = (*aloop)->set_string_values(std::move(aniso_values));
  if (!ainstalled) return fail(mmcif_cif_error(std::move(ainstalled).error()));
  return {};
}

}  // namespace quillmere::bio::mmcif_write
