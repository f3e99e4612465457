// The annotations of residues and atoms: secondary structure (_struct_conf, the sheets),
// connections, cis peptides and modified residues, and the columns that name a residue or an atom
// in them.
#include <algorithm>
#include <cmath>

#include "mmcif_write/block_writer.hpp"
#include "quillmere/bio/space_group.hpp"
#include "quillmere/io/decimal_digits.hpp"

namespace quillmere::bio::mmcif_write {

namespace {

// Writes the annotations that point at residues and atoms as mmCIF loops. Helices, strand ranges,
// hydrogen bonds, connections and cis peptides first pass their recorded addresses through
// resolve, and a row is dropped when one of them names nothing in the structure. residue_columns
// and partner_columns turn a match into a fixed run of cells, so their order has to agree with the
// column names listed before each mmcif_loop call. Modified residues are written straight from
// their records, with no lookup.
std::string_view connection_kind_text(BioConnectionKind k) {
  switch (k) {
    case BioConnectionKind::Covale:
      return "covale";
    case BioConnectionKind::Disulf:
      return "disulf";
    case BioConnectionKind::Hydrog:
      return "hydrog";
    case BioConnectionKind::MetalC:
      return "metalc";
    case BioConnectionKind::Unknown:
      break;
  }
  return ".";
}

// "k_abc" with the shifts as single digits around 5, or "k_a_b_c" when one does not fit.
std::string symmetry_code(std::int32_t op, const std::array<std::int32_t, 3>& shift) {
  // The operator index counts from 0 and the code from 1. Widening to 64 bits first keeps the
  // addition from overflowing at the largest index. Operator 2 with shifts -1, 0, 1 gives "3_456".
  std::string out = mmcif_int_text(std::int64_t{op} + 1) + "_";
  // 5 plus the shift is a single digit only for shifts from -5 to 4. A shift of 5 becomes 10, so
  // operator 0 with shifts 5, 0, 0 needs separators and gives "1_10_5_5".
  const bool digits = std::all_of(shift.begin(), shift.end(), [](std::int32_t v) { return v >= -5 && v <= 4; });
  for (std::size_t i = 0; i < 3; ++i) {
    if (!digits && i > 0) out += '_';
    out += mmcif_int_text(std::int64_t{5} + shift[i]);
  }
  return out;
}

}  // namespace

// The residue (and atom) an address names in a model, or nothing.
Result<std::optional<AtomAddressMatch>, BioMmcifWriteError> MmcifBlockWriter::resolve(const AtomAddress& address,
                                                                                      BioModelId model) const {
  auto found = find_atom_by_address(s_, model, address, true);
  // A failed lookup is an error and ends the writing, whereas an address that matches nothing
  // returns an empty optional, which the callers treat as a row to skip.
  if (!found) return fail(BioMmcifWriteError::Structure{std::move(found).error()});
  return *found;
}

std::string MmcifBlockWriter::auth_seq_text(const BioResidueRow& r) const {
  // A sequence number can be absent in two ways, as no id at all or as the k_missing_seq_num
  // marker. Both become "?", so the marker is not written as if it were a real number.
  const bool has = r.source.seq_id && r.source.seq_id->seq_num != k_missing_seq_num;
  return has ? mmcif_int_text(r.source.seq_id->seq_num) : std::string("?");
}

// auth_asym_id, label_asym_id, label_comp_id, label_seq_id, auth_seq_id, PDB_ins_code.
std::array<std::string, 6> MmcifBlockWriter::residue_columns(BioResidueId index) const {
  const BioResidueRow& r = s_.residues()[index];
  const BioChainRow& chain = s_.chains()[r.chain_id];
  // helices() and sheets() append these six cells as a block, once for each end of a range or
  // bond. A changed order must be matched in their name lists. A missing label number is "?" here
  // but "." in partner_columns.
  return {mmcif_text_token(chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view()),
          or_dot(r.source.subchain_id.value_or("")),
          mmcif_text_token(name_text(r.name.raw())),
          r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : std::string("?"),
          auth_seq_text(r),
          char_or(r.source.seq_id ? r.source.seq_id->ins_code : std::nullopt, "?")};
}

// label_asym_id, label_comp_id, label_seq_id, label_atom_id, alt id, auth_asym_id, auth_seq_id,
// PDB_ins_code: the label texts from the structure, the chain and insertion code as recorded.
std::array<std::string, 8> MmcifBlockWriter::partner_columns(const AtomAddressMatch& m,
                                                             const AtomAddress& address) const {
  const BioResidueRow& r = s_.residues()[m.residue];
  // A match may name a residue without an atom. The atom name and alternate location are then both
  // "?", while the residue cells are still filled.
  const BioAtomRow* atom = m.atom ? &s_.atoms()[*m.atom] : nullptr;
  // cis_peptides() picks cells out of this array by position (0, 1, 2, 5 and 7), so moving a cell
  // changes its output as well as that of connections(). The author sequence number comes from the
  // structure, not from the address.
  return {or_dot(r.source.subchain_id.value_or("")),
          mmcif_text_token(name_text(r.name.raw())),
          r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : std::string("."),
          atom ? mmcif_text_token(name_text(atom->name.raw())) : std::string("?"),
          atom ? char_or(atom->altloc, "?") : std::string("?"),
          mmcif_text_token(address.chain_name.raw()),
          auth_seq_text(r),
          char_or(address.residue.insertion_code, "?")};
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::helices() {
  if (s_.helices().empty()) return {};
  std::vector<std::vector<std::string>> rows;
  for (const BioHelix& h : s_.helices()) {
    QM_TRY(const auto begin, resolve(h.start));
    QM_TRY(const auto end, resolve(h.end));
    // Both ends must be found, since a range with one end could not fill its columns.
    if (!begin || !end) continue;
    // The id counts the rows written so far, not the recorded helices. If the second of three
    // helices is dropped, the third becomes "H2" and the numbering has no gap.
    std::vector<std::string> row{"HELX_P", "H" + mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1))};
    for (std::string& t : residue_columns(begin->residue)) row.push_back(std::move(t));
    for (std::string& t : residue_columns(end->residue)) row.push_back(std::move(t));
    row.push_back(mmcif_int_text(static_cast<std::int64_t>(h.pdb_helix_class)));
    row.push_back(count_or(h.length, "?"));
    rows.push_back(std::move(row));
  }
  // This is noted before the rows are moved into mmcif_loop, after which their count can no longer
  // be relied on.
  const bool any = !rows.empty();
  // The sixteen names match the row built above: two leading cells, six for each end, then class
  // and length.
  constexpr std::array<std::string_view, 16> names{"conf_type_id",         "id",
                                                   "beg_auth_asym_id",     "beg_label_asym_id",
                                                   "beg_label_comp_id",    "beg_label_seq_id",
                                                   "beg_auth_seq_id",      "pdbx_beg_PDB_ins_code",
                                                   "end_auth_asym_id",     "end_label_asym_id",
                                                   "end_label_comp_id",    "end_label_seq_id",
                                                   "end_auth_seq_id",      "pdbx_end_PDB_ins_code",
                                                   "pdbx_PDB_helix_class", "pdbx_PDB_helix_length"};
  QM_TRY_VOID(mmcif_loop(block_, "_struct_conf.", names, std::move(rows)));
  // The type entry is written only if at least one helix row uses it.
  if (any) block_.set_pair("_struct_conf_type.id", "HELX_P");
  return {};
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::sheets() {
  if (s_.sheets().empty()) return {};
  std::vector<std::vector<std::string>> sheet_rows, order_rows, range_rows, hbond_rows;
  for (const BioSheet& sheet : s_.sheets()) {
    const std::string id = or_dot(sheet.name);
    // The count covers all recorded strands, including those whose ends are not found and which
    // get no range row below.
    sheet_rows.push_back({id, mmcif_int_text(static_cast<std::int64_t>(sheet.strands.size()))});
    // A strand's sense is relative to the one before it, so the first strand has no order row.
    // Here k counts from 0 while range ids count from 1: k = 1 links ranges "1" and "2".
    for (std::size_t k = 1; k < sheet.strands.size(); ++k) {
      const std::int32_t sense = sheet.strands[k].sense;
      // A sense of 0 states no direction and gives no order row. Otherwise only the sign matters.
      if (sense == 0) continue;
      order_rows.push_back({id, mmcif_int_text(static_cast<std::int64_t>(k)),
                            mmcif_int_text(static_cast<std::int64_t>(k + 1)),
                            sense > 0 ? "parallel" : "anti-parallel"});
    }
    for (std::size_t k = 0; k < sheet.strands.size(); ++k) {
      const BioStrand& strand = sheet.strands[k];
      QM_TRY(const auto begin, resolve(strand.start));
      QM_TRY(const auto end, resolve(strand.end));
      if (!begin || !end) continue;
      // The range id is the strand's position in the sheet, not a count of rows. A dropped strand
      // leaves a gap, but the ids in the order and hydrogen bond rows still point at the right
      // strands.
      std::vector<std::string> row{id, mmcif_int_text(static_cast<std::int64_t>(k + 1))};
      for (std::string& t : residue_columns(begin->residue)) row.push_back(std::move(t));
      for (std::string& t : residue_columns(end->residue)) row.push_back(std::move(t));
      range_rows.push_back(std::move(row));
    }
    for (std::size_t k = 1; k < sheet.strands.size(); ++k) {
      const BioStrand& strand = sheet.strands[k];
      // An empty name for the second atom means that no hydrogen bond was recorded with the
      // previous strand, and the first strand is not looked at.
      if (strand.hbond_atom2.logical_atom_name.empty()) continue;
      QM_TRY(const auto first, resolve(strand.hbond_atom1));
      if (!first) continue;
      QM_TRY(const auto second, resolve(strand.hbond_atom2));
      if (!second) continue;
      // As in the order rows, k is the previous strand's id and k + 1 this one's. hbond_atom1 is
      // written under range 1 and hbond_atom2 under range 2.
      std::vector<std::string> row{id, mmcif_int_text(static_cast<std::int64_t>(k)),
                                   mmcif_int_text(static_cast<std::int64_t>(k + 1))};
      for (std::string& t : residue_columns(first->residue)) row.push_back(std::move(t));
      // The atom name is taken from the recorded address, while the residue cells before it come
      // from the structure.
      row.push_back(mmcif_text_token(strand.hbond_atom1.logical_atom_name));
      for (std::string& t : residue_columns(second->residue)) row.push_back(std::move(t));
      row.push_back(mmcif_text_token(strand.hbond_atom2.logical_atom_name));
      hbond_rows.push_back(std::move(row));
    }
  }
  constexpr std::array<std::string_view, 2> sheet_names{"id", "number_strands"};
  // The four loops are written after all sheets have been read, so an error in resolving any
  // strand returns before a sheet loop is added to the block.
  QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet.", sheet_names, std::move(sheet_rows)));
  constexpr std::array<std::string_view, 4> order_names{"sheet_id", "range_id_1", "range_id_2", "sense"};
  QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet_order.", order_names, std::move(order_rows)));
  constexpr std::array<std::string_view, 14> range_names{"sheet_id",          "id",
                                                         "beg_auth_asym_id",  "beg_label_asym_id",
                                                         "beg_label_comp_id", "beg_label_seq_id",
                                                         "beg_auth_seq_id",   "pdbx_beg_PDB_ins_code",
                                                         "end_auth_asym_id",  "end_label_asym_id",
                                                         "end_label_comp_id", "end_label_seq_id",
                                                         "end_auth_seq_id",   "pdbx_end_PDB_ins_code"};
  QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet_range.", range_names, std::move(range_rows)));
  // Seventeen names for three ids, then six residue cells and an atom name for each side.
  constexpr std::array<std::string_view, 17> hbond_names{"sheet_id",
                                                         "range_id_1",
                                                         "range_id_2",
                                                         "range_1_auth_asym_id",
                                                         "range_1_label_asym_id",
                                                         "range_1_label_comp_id",
                                                         "range_1_label_seq_id",
                                                         "range_1_auth_seq_id",
                                                         "range_1_PDB_ins_code",
                                                         "range_1_label_atom_id",
                                                         "range_2_auth_asym_id",
                                                         "range_2_label_asym_id",
                                                         "range_2_label_comp_id",
                                                         "range_2_label_seq_id",
                                                         "range_2_auth_seq_id",
                                                         "range_2_PDB_ins_code",
                                                         "range_2_label_atom_id"};
  return mmcif_loop(block_, "_pdbx_struct_sheet_hbond.", hbond_names, std::move(hbond_rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::connections() {
  const auto& conns = s_.connections();
  // One connection with a link id is enough to give all rows the extra column. The same flag adds
  // the cell and the name, both last, which keeps rows and names equally long.
  const bool link_column =
      std::any_of(conns.begin(), conns.end(), [](const BioConnection& c) { return !c.link_id.empty(); });
  // Used when the structure has no crystal, so that the distance search below still has one to
  // work with.
  const BioCrystalInfo placeholder{};
  const BioCrystalInfo& crystal = s_.crystal() ? *s_.crystal() : placeholder;
  std::vector<std::vector<std::string>> rows;
  // The slots are indexed by the numeric value of the kind. A new kind needs a check that this
  // array is wide enough and a case in connection_kind_text.
  std::array<bool, 4> used{};
  for (const BioConnection& c : conns) {
    QM_TRY(const auto one, resolve(c.partner1));
    QM_TRY(const auto two, resolve(c.partner2));
    if (!one || !two) continue;
    // Without both atoms, or without any image the connection allows, there is no place to name.
    std::string symmetry = "?", distance = "?";
    if (one->atom && two->atom) {
      const auto& positions = s_.coordinates().positions;
      const NearestImage image = nearest_image_distance(crystal, positions[*one->atom], positions[*two->atom], c.asu);
      // A distance that is not finite leaves both cells at "?". The symmetry code and the distance
      // come from the same image, so they are set together.
      if (std::isfinite(image.dist_sq)) {
        symmetry = symmetry_code(image.sym_idx, image.pbc_shift);
        const double d = std::sqrt(image.dist_sq);
        // The search returns a squared distance, so 6.25 stands for 2.5. Four fixed decimals are
        // used below 1e8, and larger values switch to the general format to keep the cell short.
        distance = d < 1e8 ? io::format_fixed(d, 4) : io::format_cif_general(d, 6);
      }
    }
    std::vector<std::string> row{or_question(c.name), std::string(connection_kind_text(c.kind))};
    for (std::string& t : partner_columns(*one, c.partner1)) row.push_back(std::move(t));
    // The first partner is the fixed reference, with operator 1 and no shift, the same text
    // symmetry_code gives for index 0 and zero shifts. The image that was found is written for the
    // second partner.
    row.emplace_back("1_555");
    for (std::string& t : partner_columns(*two, c.partner2)) row.push_back(std::move(t));
    row.push_back(std::move(symmetry));
    // This is the "details" cell. It has to stay between the second symmetry code and the distance
    // to match the name list.
    row.emplace_back("?");
    row.push_back(std::move(distance));
    if (link_column) row.push_back(or_question(c.link_id));
    rows.push_back(std::move(row));
    // Set only once a row is written, so a kind whose connections were all dropped is not listed
    // as a type. Unknown has no type entry, and its rows carry "." instead.
    if (c.kind != BioConnectionKind::Unknown) used[static_cast<std::size_t>(c.kind)] = true;
  }
  // Twenty-two names: id and type, eight cells and a symmetry code for each partner, then details
  // and distance.
  std::vector<std::string_view> names{"id",
                                      "conn_type_id",
                                      "ptnr1_label_asym_id",
                                      "ptnr1_label_comp_id",
                                      "ptnr1_label_seq_id",
                                      "ptnr1_label_atom_id",
                                      "pdbx_ptnr1_label_alt_id",
                                      "ptnr1_auth_asym_id",
                                      "ptnr1_auth_seq_id",
                                      "pdbx_ptnr1_PDB_ins_code",
                                      "ptnr1_symmetry",
                                      "ptnr2_label_asym_id",
                                      "ptnr2_label_comp_id",
                                      "ptnr2_label_seq_id",
                                      "ptnr2_label_atom_id",
                                      "pdbx_ptnr2_label_alt_id",
                                      "ptnr2_auth_asym_id",
                                      "ptnr2_auth_seq_id",
                                      "pdbx_ptnr2_PDB_ins_code",
                                      "ptnr2_symmetry",
                                      "details",
                                      "pdbx_dist_value"};
  if (link_column) names.push_back("ccp4_link_id");
  QM_TRY_VOID(mmcif_loop(block_, "_struct_conn.", names, std::move(rows)));
  std::vector<std::vector<std::string>> types;
  // Going through the flags gives each kind once, in the order of the enum, however many
  // connections use it.
  for (std::size_t k = 0; k < used.size(); ++k)
    if (used[k]) types.push_back({std::string(connection_kind_text(static_cast<BioConnectionKind>(k)))});
  constexpr std::array<std::string_view, 1> type_names{"id"};
  return mmcif_loop(block_, "_struct_conn_type.", type_names, std::move(types));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::cis_peptides() {
  std::vector<std::vector<std::string>> rows;
  const auto& models = s_.models();
  for (const BioCisPep& cp : s_.cispeps()) {
    // With fewer than two models the recorded model number is not looked at and index 0 is used.
    std::size_t model = 0;
    if (models.size() >= 2) {
      // The model count serves as the "not found" value, as it is one past the last index. The
      // first model with the recorded number wins, and a peptide without one is skipped.
      model = models.size();
      for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i].source_model_number == cp.model_num) {
          model = i;
          break;
        }
      if (model == models.size()) continue;
    }
    QM_TRY(const auto c, resolve(cp.partner_c, static_cast<BioModelId>(model)));
    QM_TRY(const auto n, resolve(cp.partner_n, static_cast<BioModelId>(model)));
    if (!c || !n) continue;
    // Partner cells 0, 2, 1 and 5 are label chain, label number, component and author chain; 7 is
    // the insertion code. The reordering is needed because this category puts the label number
    // before the component.
    const auto pc = partner_columns(*c, cp.partner_c);
    const auto pn = partner_columns(*n, cp.partner_n);
    // The author number is the one recorded in the address, unlike cell 6 of partner_columns,
    // which reads it from the structure.
    const auto number = [](const AtomAddress& a) {
      return a.residue.sequence_number ? mmcif_int_text(*a.residue.sequence_number) : std::string("?");
    };
    // The id counts rows written, so skipped peptides leave no gap. A model without a number of
    // its own is written as 0.
    rows.push_back({mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1)),
                    mmcif_int_text(models[model].source_model_number.value_or(0)), pc[0], pc[2], pc[1], pc[5],
                    number(cp.partner_c), pc[7], pn[0], pn[2], pn[1], pn[5], number(cp.partner_n), pn[7],
                    char_or(cp.only_altloc, "."), real_or(cp.reported_angle, "?")});
  }
  if (rows.empty()) return {};
  constexpr std::array<std::string_view, 16> names{"pdbx_id",
                                                   "pdbx_PDB_model_num",
                                                   "label_asym_id",
                                                   "label_seq_id",
                                                   "label_comp_id",
                                                   "auth_asym_id",
                                                   "auth_seq_id",
                                                   "pdbx_PDB_ins_code",
                                                   "pdbx_label_asym_id_2",
                                                   "pdbx_label_seq_id_2",
                                                   "pdbx_label_comp_id_2",
                                                   "pdbx_auth_asym_id_2",
                                                   "pdbx_auth_seq_id_2",
                                                   "pdbx_PDB_ins_code_2",
                                                   "label_alt_id",
                                                   "pdbx_omega_angle"};
  return mmcif_loop(block_, "_struct_mon_prot_cis.", names, std::move(rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::modified_residues() {
  const auto& mods = s_.mod_residues();
  if (mods.empty()) return {};
  // Like the link column of the connections, the id column appears for all rows as soon as one
  // record has a value.
  const bool mod_column = std::any_of(mods.begin(), mods.end(), [](const BioModRes& m) { return !m.mod_id.empty(); });
  std::vector<std::vector<std::string>> rows;
  for (const BioModRes& m : mods) {
    // One name fills both the author and the label component cells. They differ only when it is
    // empty, where the first is written through or_dot and the second through or_question.
    const std::string_view name = name_text(m.res_id.name.raw());
    // No record is skipped here, so the ids simply follow the order of the records.
    std::vector<std::string> row{mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1)),
                                 mmcif_text_token(m.chain_name.raw()),
                                 m.res_id.sequence_number ? mmcif_int_text(*m.res_id.sequence_number) : "?",
                                 char_or(m.res_id.insertion_code, "?"),
                                 or_dot(name),
                                 or_question(name),
                                 or_question(m.parent_comp_id),
                                 or_question(m.details)};
    if (mod_column) row.push_back(or_question(m.mod_id));
    rows.push_back(std::move(row));
  }
  std::vector<std::string_view> names{"id",           "auth_asym_id",  "auth_seq_id",    "PDB_ins_code",
                                      "auth_comp_id", "label_comp_id", "parent_comp_id", "details"};
  // The name goes last because the matching cell is appended last to each row.
  if (mod_column) names.push_back("ccp4_mod_id");
  return mmcif_loop(block_, "_pdbx_struct_mod_residue.", names, std::move(rows));
}

}  // namespace quillmere::bio::mmcif_write
