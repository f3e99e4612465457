// Residue-level annotations: helices and sheets, connections, cis peptides and modified residues.
#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio::mmcif {

namespace {

using errors::MmcifCisPeptideError;
using errors::MmcifConnectionError;
using errors::MmcifHelixError;
using errors::MmcifModifiedResidueError;
using errors::MmcifSheetError;
using LabelChain = errors::MmcifLabelChainError;

// One end of a helix, strand or hydrogen bond: chain, residue name, number with insertion code,
// and optionally an atom name; E is the reader's error, whose variants carry the end's label.
template <class E>
Result<AtomAddress, E> read_residue_ref(const CifTable& t, std::size_t row, std::size_t chain, std::size_t name,
                                        std::size_t seq, std::size_t ins, const char* label,
                                        std::optional<std::size_t> atom = std::nullopt) {
  // Chain, name and number are converted in this order. The first that fails ends the read with an
  // error carrying the label, plus the offending text for a chain or name.
  const std::string_view chain_text = content(t, row, chain);
  const auto chain_id = PdbChainId::from_ascii(chain_text);
  if (!chain_id) return fail(typename E::ChainNameNotRepresentable{label, std::string(chain_text)});
  const std::string_view name_text = content(t, row, name);
  const auto residue_name = ResidueName::from_ascii(name_text);
  if (!residue_name) return fail(typename E::ResidueNameNotRepresentable{label, std::string(name_text)});
  auto id = parse_mmcif_seq_id(content(t, row, seq), optional_raw(t, row, ins));
  if (!id) return fail(typename E::SequenceId{label, std::move(id).error()});
  AtomAddress a;
  a.chain_name = *chain_id;
  a.residue = residue_address(*id, *residue_name);
  // Helix and strand ends pass no atom column and leave the atom name empty; hydrogen bonds pass
  // one.
  if (atom) a.logical_atom_name = std::string(content(t, row, *atom));
  return a;
}

}  // namespace

// Columns are addressed by their position in the tag list, so inserting or moving a tag shifts the
// numbers used in the loop. One unreadable helix row fails the whole read.
Result<std::vector<BioHelix>, MmcifHelixError> read_mmcif_helices(const CifBlock& block) {
  auto t = find_table(block, "_struct_conf.",
                      {"conf_type_id", "beg_auth_asym_id", "beg_label_comp_id", "beg_auth_seq_id",
                       "?pdbx_beg_PDB_ins_code", "end_auth_asym_id", "end_label_comp_id", "end_auth_seq_id",
                       "?pdbx_end_PDB_ins_code", "?pdbx_PDB_helix_class", "?pdbx_PDB_helix_length"});
  if (!t) return fail(MmcifHelixError::Cif{std::move(t).error()});
  std::vector<BioHelix> out;
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    const std::string_view type = content(*t, r, 0);
    // Only the first letter counts, in either case, so HELX_P is kept and STRN skipped. The test
    // comes before the addresses are read, so a bad address in a skipped row causes no error.
    if (type.empty() || (static_cast<std::uint8_t>(type[0]) & ~0x20u) != 'H') continue;
    BioHelix h;
    QM_TRY(h.start, read_residue_ref<MmcifHelixError>(*t, r, 1, 2, 3, 4, "start"));
    QM_TRY(h.end, read_residue_ref<MmcifHelixError>(*t, r, 5, 6, 7, 8, "end"));
    if (present(*t, r, 9)) {
      auto cls = io::cif_value_as_i32(raw(*t, r, 9));
      if (!cls) return fail(MmcifHelixError::HelixClass{std::move(cls).error()});
      // An integer outside 1 to 10, such as 0 or 11, becomes UnknownHelix, while text that is no
      // integer is an error.
      h.pdb_helix_class = *cls >= 1 && *cls <= 10 ? static_cast<BioHelixClass>(*cls) : BioHelixClass::UnknownHelix;
    }
    // -1 stands for a length the file does not give.
    h.length = -1;
    if (present(*t, r, 10)) {
      auto len = io::cif_value_as_i32(raw(*t, r, 10));
      if (!len) return fail(MmcifHelixError::HelixLength{std::move(len).error()});
      h.length = *len;
    }
    out.push_back(std::move(h));
  }
  return out;
}

// Four tables are read in a fixed order. The sheet list sets names and order, the ranges add
// strands, and the order and hydrogen bond tables then fill in strands found by name, so they must
// come after the ranges.
Result<std::vector<BioSheet>, MmcifSheetError> read_mmcif_sheets(const CifBlock& block) {
  auto cif = [](CifReadError e) { return MmcifSheetError::Cif{std::move(e)}; };
  std::vector<BioSheet> sheets;
  if (const auto column = block.find_column("_struct_sheet.id")) {
    // The row count is not asked for; the loop ends at the first row that yields no text. A sheet
    // listed here stays in the result even if it gets no strands.
    for (std::int64_t r = 0;; ++r) {
      const auto v = block.find_column_text(*column, r);
      if (!v) break;
      sheets.push_back(BioSheet{std::string(io::cif_value_as_string(*v)), {}});
    }
  }
  // The pointer leads into the sheets vector and holds only until a sheet is added.
  auto find_sheet = [&](std::string_view name) -> BioSheet* {
    for (BioSheet& s : sheets)
      if (s.name == name) return &s;
    return nullptr;
  };
  // Strands are looked up within their own sheet, so two sheets may each have a strand of the same
  // name.
  auto find_strand = [&](std::string_view sheet, std::string_view strand) -> BioStrand* {
    BioSheet* s = find_sheet(sheet);
    if (s == nullptr) return nullptr;
    for (BioStrand& st : s->strands)
      if (st.name == strand) return &st;
    return nullptr;
  };

  auto range = find_table(
      block, "_struct_sheet_range.",
      {"sheet_id", "id", "beg_auth_asym_id", "beg_label_comp_id", "beg_auth_seq_id", "?pdbx_beg_PDB_ins_code",
       "end_auth_asym_id", "end_label_comp_id", "end_auth_seq_id", "?pdbx_end_PDB_ins_code"});
  if (!range) return fail(cif(std::move(range).error()));
  for (std::size_t r = 0, n = range->row_count(); r < n; ++r) {
    const std::string_view name = content(*range, r, 0);
    BioSheet* sheet = find_sheet(name);
    if (sheet == nullptr) {
      sheets.push_back(BioSheet{std::string(name), {}});
      // Taken after the push_back, which may move the elements. A sheet named only by its ranges
      // is thus added at the end rather than refused.
      sheet = &sheets.back();
    }
    BioStrand st;
    QM_TRY(st.start, read_residue_ref<MmcifSheetError>(*range, r, 2, 3, 4, 5, "start"));
    QM_TRY(st.end, read_residue_ref<MmcifSheetError>(*range, r, 6, 7, 8, 9, "end"));
    st.name = std::string(content(*range, r, 1));
    sheet->strands.push_back(std::move(st));
  }

  auto order = find_table(block, "_struct_sheet_order.", {"sheet_id", "range_id_2", "sense"});
  if (!order) return fail(cif(std::move(order).error()));
  for (std::size_t r = 0, n = order->row_count(); r < n; ++r) {
    BioStrand* st = find_strand(content(*order, r, 0), content(*order, r, 1));
    // A row naming an unknown sheet or strand is passed over without an error.
    if (st == nullptr) continue;
    const std::string_view sense = content(*order, r, 2);
    // The first letter decides, in either case: "anti-parallel" gives -1 and "parallel" gives 1.
    // Any other text leaves the strand's sense as it was.
    const std::uint8_t c = sense.empty() ? 0 : static_cast<std::uint8_t>(sense[0] & ~0x20);
    if (c == 'A') st->sense = -1;
    if (c == 'P') st->sense = 1;
  }

  auto hbond =
      find_table(block, "_pdbx_struct_sheet_hbond.",
                 {"sheet_id", "range_id_2", "range_1_auth_asym_id", "range_1_label_comp_id", "range_1_auth_seq_id",
                  "?range_1_PDB_ins_code", "range_1_label_atom_id", "range_2_auth_asym_id", "range_2_label_comp_id",
                  "range_2_auth_seq_id", "?range_2_PDB_ins_code", "range_2_label_atom_id"});
  if (!hbond) return fail(cif(std::move(hbond).error()));
  for (std::size_t r = 0, n = hbond->row_count(); r < n; ++r) {
    BioStrand* st = find_strand(content(*hbond, r, 0), content(*hbond, r, 1));
    if (st == nullptr) continue;
    // The bond is stored on the strand named by range_id_2, columns 2 to 6 for one atom and 7 to
    // 11 for the other. If several rows name the same strand, the last one stays.
    QM_TRY(st->hbond_atom1, read_residue_ref<MmcifSheetError>(*hbond, r, 2, 3, 4, 5, "hbond_atom1", 6));
    QM_TRY(st->hbond_atom2, read_residue_ref<MmcifSheetError>(*hbond, r, 7, 8, 9, 10, "hbond_atom2", 11));
  }
  return sheets;
}

namespace {

// Leading white space, then decimal digits up to the first other byte; none gives 0.
std::optional<std::int32_t> leading_number(std::string_view text) noexcept {
  // "3_655" gives 3. A sign is not a digit, so "-3" gives 0.
  std::size_t i = 0;
  while (i < text.size() && is_cif_blank(text[i])) ++i;
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Testing after each digit stops the loop long before the 64-bit value could overflow. An
    // empty result therefore means too large, not that digits were lacking.
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

// Holds, for one partner, the positions of its columns in the tag list of read_mmcif_connections.
struct PartnerColumns {
  std::size_t auth_chain, label_chain, name, atom, alt, auth_seq, label_seq, ins;
};
// That list interleaves the partners, so the first has the even positions from 2 to 16 and the
// second the odd ones from 3 to 17. A change to the tag list has to be carried over here.
constexpr PartnerColumns k_partners[2] = {{2, 4, 6, 8, 10, 12, 14, 16}, {3, 5, 7, 9, 11, 13, 15, 17}};

// Builds the address from the author columns if both exist, otherwise by looking the label columns
// up in the staged models. Residue name, atom name and altloc are read the same way for both. p
// must be 1 or 2, since p - 1 indexes k_partners.
Result<AtomAddress, MmcifConnectionError> read_partner(const CifTable& t, std::size_t r, std::uint64_t p,
                                                       const std::vector<MmcifStagedModel>& models) {
  const PartnerColumns& c = k_partners[p - 1];
  AtomAddress a;
  const std::string_view name_text = content(t, r, c.name);
  // The choice rests on the columns, not on the values in a row, so a row with a bad author value
  // fails instead of falling back to the labels.
  if (has_column(t, c.auth_chain) && has_column(t, c.auth_seq)) {
    const std::string_view chain = content(t, r, c.auth_chain);
    const auto id = PdbChainId::from_ascii(chain);
    if (!id) return fail(MmcifConnectionError::ChainNameNotRepresentable{p, std::string(chain)});
    auto seq = parse_mmcif_seq_id(content(t, r, c.auth_seq), optional_raw(t, r, c.ins));
    if (!seq) return fail(MmcifConnectionError::SequenceId{std::move(seq).error()});
    a.chain_name = *id;
    // The name is left blank here and filled in after the branches, from the label component
    // column.
    a.residue = residue_address(*seq, ResidueName{});
  } else if (has_column(t, c.label_chain) && has_column(t, c.label_seq)) {
    // Label ids can be turned into author ids only through staged residues, and the first model
    // alone is searched.
    if (models.empty()) return fail(MmcifConnectionError::NoStructuralModels{});
    const std::string_view sub = content(t, r, c.label_chain);
    std::optional<std::int32_t> n;
    // For a null value n stays empty, and the search below compares label numbers with that empty
    // value.
    if (const std::string_view v = raw(t, r, c.label_seq); !is_null(v)) {
      auto read = io::cif_value_as_i32(v);
      if (!read) return fail(MmcifConnectionError::LabelAddress{LabelChain::LabelSequenceId{std::move(read).error()}});
      n = *read;
    }
    // Keeps the last chain that holds the subchain but not the wanted number, so that the chain
    // name can still be given when no residue is hit.
    const MmcifStagedChain* remembered = nullptr;
    const MmcifStagedChain* hit_chain = nullptr;
    const MmcifStagedResidue* hit = nullptr;
    for (const MmcifStagedChain& ch : models.front().chains) {
      std::size_t i = 0;
      while (i < ch.residues.size() && ch.residues[i].subchain != sub) ++i;
      if (i == ch.residues.size()) continue;
      // Scans the first unbroken run of the subchain in this chain and stops where another
      // subchain begins.
      for (; i < ch.residues.size() && ch.residues[i].subchain == sub; ++i) {
        if (ch.residues[i].label_seq == n) {
          hit = &ch.residues[i];
          break;
        }
      }
      if (hit != nullptr) {
        hit_chain = &ch;
        break;
      }
      remembered = &ch;
    }
    // Stays empty when no chain holds the subchain, and the conversion below then decides on the
    // empty text.
    std::string_view chain_name;
    if (hit != nullptr) {
      chain_name = hit_chain->name;
      // The number and insertion code are set on an exact hit only; with a remembered chain alone
      // they keep their initial values.
      a.residue.sequence_number = hit->address.sequence_number;
      a.residue.insertion_code = hit->address.insertion_code;
    } else if (remembered != nullptr) {
      chain_name = remembered->name;
    }
    const auto id = PdbChainId::from_ascii(chain_name);
    if (!id)
      return fail(MmcifConnectionError::LabelAddress{LabelChain::ChainNameNotRepresentable{std::string(chain_name)}});
    a.chain_name = *id;
  } else {
    // Reached when neither pair of columns is complete: a chain column without its number column
    // does not count.
    return fail(MmcifConnectionError::MissingAddressIdentifiers{p});
  }
  const auto name = ResidueName::from_ascii(name_text);
  if (!name) return fail(MmcifConnectionError::ResidueNameNotRepresentable{p, std::string(name_text)});
  a.residue.name = *name;
  a.logical_atom_name = std::string(content(t, r, c.atom));
  // A null altloc leaves the address with its initial altloc.
  if (present(t, r, c.alt)) {
    auto alt = io::cif_value_as_char(raw(t, r, c.alt), '\0');
    if (!alt) return fail(MmcifConnectionError::Cif{std::move(alt).error()});
    a.altloc = static_cast<std::uint8_t>(*alt);
  }
  return a;
}

// The match is exact and case-sensitive; any other text becomes Unknown and is not an error.
BioConnectionKind connection_kind_of(std::string_view text) noexcept {
  if (text == "covale") return BioConnectionKind::Covale;
  if (text == "disulf") return BioConnectionKind::Disulf;
  if (text == "hydrog") return BioConnectionKind::Hydrog;
  if (text == "metalc") return BioConnectionKind::MetalC;
  return BioConnectionKind::Unknown;
}

}  // namespace

// Turns each row into one connection. The models serve read_partner when the file lacks the author
// columns, so they must be staged first. An error in either partner fails the whole read.
Result<std::vector<BioConnection>, MmcifConnectionError> read_mmcif_connections(
    const CifBlock& block, const std::vector<MmcifStagedModel>& models) {
  auto t = find_table(block, "_struct_conn.",
                      {"id",
                       "conn_type_id",
                       "?ptnr1_auth_asym_id",
                       "?ptnr2_auth_asym_id",
                       "?ptnr1_label_asym_id",
                       "?ptnr2_label_asym_id",
                       "ptnr1_label_comp_id",
                       "ptnr2_label_comp_id",
                       "ptnr1_label_atom_id",
                       "ptnr2_label_atom_id",
                       "?pdbx_ptnr1_label_alt_id",
                       "?pdbx_ptnr2_label_alt_id",
                       "?ptnr1_auth_seq_id",
                       "?ptnr2_auth_seq_id",
                       "?ptnr1_label_seq_id",
                       "?ptnr2_label_seq_id",
                       "?pdbx_ptnr1_PDB_ins_code",
                       "?pdbx_ptnr2_PDB_ins_code",
                       "?ptnr1_symmetry",
                       "?ptnr2_symmetry",
                       "?pdbx_dist_value",
                       "?ccp4_link_id"});
  if (!t) return fail(MmcifConnectionError::Cif{std::move(t).error()});
  std::vector<BioConnection> out;
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    BioConnection c;
    c.name = std::string(content(*t, r, 0));
    if (present(*t, r, 21)) c.link_id = std::string(content(*t, r, 21));
    c.kind = connection_kind_of(content(*t, r, 1));
    // Any remains unless both symmetry values are present.
    c.asu = BioAsu::Any;
    if (present(*t, r, 18) && present(*t, r, 19)) {
      const std::string_view s1 = content(*t, r, 18), s2 = content(*t, r, 19);
      // The texts are compared whole, so "1_555" twice gives Same, whatever the operator is.
      if (s1 == s2) {
        c.asu = BioAsu::Same;
      } else {
        c.asu = BioAsu::Different;
        const std::size_t p1 = s1.find('_'), p2 = s2.find('_');
        constexpr auto npos = std::string_view::npos;
        // Needs exactly three characters after the first underscore on both sides, as in "1_555".
        // With any other shape the connection is still Different, but reported_sym keeps its
        // initial values.
        if (p1 != npos && p2 != npos && s1.size() == p1 + 4 && s2.size() == p2 + 4) {
          // 99 is kept when the first partner is not on operator 1; otherwise the operator is the
          // second partner's number.
          std::int32_t op = 99;
          if (s1.starts_with("1_")) {
            const auto number = leading_number(s2);
            if (!number) return fail(MmcifConnectionError::SymmetryOperatorOutsideSourceDefinedRange{std::string(s2)});
            // reported_sym holds 16-bit values, so a number above 32767 is refused here instead of
            // being cut by the cast.
            if (*number > std::numeric_limits<std::int16_t>::max())
              return fail(MmcifConnectionError::SymmetryOperatorNotRepresentable{*number});
            op = *number;
          }
          c.reported_sym[0] = static_cast<std::int16_t>(op);
          // Subtracting the character codes gives the difference of the digits. "1_555" and
          // "3_654" store operator 3 followed by 1, 0 and -1.
          for (std::size_t k = 1; k <= 3; ++k)
            c.reported_sym[k] = static_cast<std::int16_t>(static_cast<std::uint8_t>(s2[p2 + k]) -
                                                          static_cast<std::uint8_t>(s1[p1 + k]));
        }
      }
    }
    // A missing distance becomes 0.0 rather than NaN, so 0.0 can mean that none was reported.
    c.reported_distance = present(*t, r, 20) ? f64_or_nan(*t, r, 20) : 0.0;
    QM_TRY(c.partner1, read_partner(*t, r, 1, models));
    QM_TRY(c.partner2, read_partner(*t, r, 2, models));
    out.push_back(std::move(c));
  }
  return out;
}

// Reads each row as a pair of residues, the C side from columns 1 to 5 and the N side from 6 to
// 10.
Result<std::vector<BioCisPep>, MmcifCisPeptideError> read_mmcif_cis_peptides(const CifBlock& block) {
  auto cif = [](CifReadError e) { return MmcifCisPeptideError::Cif{std::move(e)}; };
  auto t = find_table(block, "_struct_mon_prot_cis.",
                      {"pdbx_PDB_model_num", "auth_asym_id", "auth_seq_id", "?pdbx_PDB_ins_code", "?label_comp_id",
                       "?auth_comp_id", "?pdbx_auth_asym_id_2", "?pdbx_auth_seq_id_2", "?pdbx_PDB_ins_code_2",
                       "?pdbx_label_comp_id_2", "?pdbx_auth_comp_id_2", "?label_alt_id", "?pdbx_omega_angle"});
  if (!t) return fail(cif(std::move(t).error()));
  std::vector<BioCisPep> out;
  // Does the work of read_residue_ref, but with two columns for the residue name. The author
  // name's position comes before the label name's, which is why the calls pass 5, 4 and 10, 9.
  auto end = [&](std::size_t r, std::size_t chain, std::size_t seq, std::size_t ins, std::size_t auth_name,
                 std::size_t label_name, const char* label) -> Result<AtomAddress, MmcifCisPeptideError> {
    const std::string_view chain_text = content(*t, r, chain);
    const auto id = PdbChainId::from_ascii(chain_text);
    if (!id) return fail(MmcifCisPeptideError::ChainNameNotRepresentable{label, std::string(chain_text)});
    auto seq_id = parse_mmcif_seq_id(content(*t, r, seq), optional_raw(*t, r, ins));
    if (!seq_id) return fail(MmcifCisPeptideError::SequenceId{label, std::move(seq_id).error()});
    // The author name is the first choice and the label name the fallback.
    auto name_raw = t->value_or_fallback(r, auth_name, label_name);
    if (!name_raw) return fail(cif(std::move(name_raw).error()));
    const std::string_view name_text = io::cif_value_as_string(*name_raw);
    const auto name = ResidueName::from_ascii(name_text);
    if (!name) return fail(MmcifCisPeptideError::ResidueNameNotRepresentable{label, std::string(name_text)});
    AtomAddress a;
    a.chain_name = *id;
    a.residue = residue_address(*seq_id, *name);
    return a;
  };
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    BioCisPep c;
    // A null model number leaves model_num at its initial value, while text that is no integer is
    // an error.
    if (const std::string_view m = raw(*t, r, 0); !is_null(m)) {
      auto read = io::cif_value_as_i32(m);
      if (!read) return fail(cif(std::move(read).error()));
      c.model_num = *read;
    }
    QM_TRY(c.partner_c, end(r, 1, 2, 3, 5, 4, "C"));
    QM_TRY(c.partner_n, end(r, 6, 7, 8, 10, 9, "N"));
    // Tests for the column, not the value, so a null altloc goes through the conversion too, with
    // '\0' as its default.
    if (has_column(*t, 11)) {
      auto alt = io::cif_value_as_char(raw(*t, r, 11), '\0');
      if (!alt) return fail(cif(std::move(alt).error()));
      c.only_altloc = static_cast<std::uint8_t>(*alt);
    }
    c.reported_angle = f64_or_nan(*t, r, 12);
    out.push_back(std::move(c));
  }
  return out;
}

// Follows the same pattern as the other readers: columns by position, and the first bad chain,
// number or name ends the read with an error.
Result<std::vector<BioModRes>, MmcifModifiedResidueError> read_mmcif_modified_residues(const CifBlock& block) {
  auto t = find_table(block, "_pdbx_struct_mod_residue.",
                      {"auth_asym_id", "auth_seq_id", "?PDB_ins_code", "?auth_comp_id", "?label_comp_id",
                       "?parent_comp_id", "?details", "?ccp4_mod_id"});
  if (!t) return fail(MmcifModifiedResidueError::Cif{std::move(t).error()});
  std::vector<BioModRes> out;
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    BioModRes m;
    const std::string_view chain = content(*t, r, 0);
    const auto id = PdbChainId::from_ascii(chain);
    if (!id) return fail(MmcifModifiedResidueError::ChainNameNotRepresentable{std::string(chain)});
    m.chain_name = *id;
    auto seq = parse_mmcif_seq_id(content(*t, r, 1), optional_raw(*t, r, 2));
    if (!seq) return fail(MmcifModifiedResidueError::SequenceId{std::move(seq).error()});
    // Column 3, the author name, is preferred over column 4, the label name.
    auto name_raw = t->value_or_fallback(r, 3, 4);
    if (!name_raw) return fail(MmcifModifiedResidueError::Cif{std::move(name_raw).error()});
    // The name is unquoted as everywhere else, so a quoted name is the same residue as a bare one;
    // a null name stays the null text.
    const std::string_view name_text = is_null(*name_raw) ? *name_raw : io::cif_value_as_string(*name_raw);
    const auto name = ResidueName::from_ascii(name_text);
    if (!name) return fail(MmcifModifiedResidueError::ResidueNameNotRepresentable{std::string(name_text)});
    // Joins the number and insertion code with the name; the chain is kept apart in chain_name.
    m.res_id = residue_address(*seq, *name);
    m.parent_comp_id = std::string(content(*t, r, 5));
    m.details = std::string(content(*t, r, 6));
    m.mod_id = std::string(content(*t, r, 7));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace quillmere::bio::mmcif
