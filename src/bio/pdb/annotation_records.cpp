// PDB annotation records: REMARK lines kept, CONECT bonds, SEQRES and DBREF sequences, HELIX and
// SHEET secondary structure, MODRES and HETNAM long residue names.
#include "pdb/reader_state.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::PdbDbRefError;
using errors::PdbHelixError;
using errors::PdbModResError;
using errors::PdbSheetError;

// Returns the staged row of a chain, adding an empty one on first sight, so SEQRES and DBREF lines
// of one chain fill the same row whichever comes first. The index stores positions rather than
// pointers because push_back may move the rows. For the same reason, do not hold the returned
// reference across another call.
StagedSequence& sequence_of(PdbReaderState& s, std::string_view chain) {
  // The size is taken before the push: with one row staged, a new chain maps to 1, the slot that
  // push_back then fills. For a known chain emplace changes nothing and `at` refers to the
  // existing entry.
  const auto [at, added] = s.sequence_index.emplace(std::string(chain), s.sequences.size());
  if (added) {
    StagedSequence row;
    row.name = std::string(chain);
    s.sequences.push_back(std::move(row));
  }
  StagedSequence& row = s.sequences[at->second];
  row.has_record = true;
  return row;
}

// Up to nine leading blanks, a sign and digits of a ten-column DBREF2 number; nothing on overflow.
std::optional<std::int32_t> ten_column_int(std::string_view field) { return parse_source_int(field); }

// An absent number becomes k_missing_seq_num, and a blank insertion code becomes nullopt, so "no
// code" has a single form.
PdbSeqId seq_id_of(const PdbSeqNumber& n) {
  return {n.number.value_or(k_missing_seq_num), n.ins_code && *n.ins_code != ' ' ? n.ins_code : std::nullopt};
}

// Sets the chain and residue and leaves the other address fields at their defaults. The sheet
// reader adds an atom name afterwards; the helix reader does not.
AtomAddress residue_end(PdbChainId chain, ResidueAddress residue) {
  AtomAddress a;
  a.chain_name = chain;
  a.residue = std::move(residue);
  return a;
}

// The chain of a two-column field packed as an identifier, or the first non-ASCII byte.
Result<PdbChainId, std::uint8_t> packed_chain(const PdbLine& line, std::size_t k) {
  const std::string_view text = two_column_chain(line, k);
  // This test must come first: the result of from_ascii is dereferenced below without a check. The
  // failing byte travels on into the caller's error.
  if (const auto bad = first_non_ascii(text)) return fail(*bad);
  return *PdbChainId::from_ascii(text);
}

}  // namespace

// Takes off one "\n" and then one "\r", so both "\n" and "\r\n" endings go while trailing blanks
// stay. Text that is not UTF-8 is not stored, and the error tells how many leading bytes were
// valid.
HandlerResult read_remark_record(PdbReaderState& s, const PdbLine& line) {
  std::string_view text = line.text();
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (const auto bad = platform::check_utf8(text))
    return fail(PdbRecordError::Remark{errors::PdbRemarkLineError::TextFieldNotUtf8{bad->valid_up_to}});
  s.raw_remarks.emplace_back(text);
  return {};
}

// Serial 0 counts as "no atom", both for the source atom and for a partner. Several lines for the
// same source atom append to one list, and a partner that is named twice stays in it twice.
HandlerResult read_conect_record(PdbReaderState& s, const PdbLine& line) {
  if (line.len < 11) return {};
  const std::int32_t serial = parse_hybrid36_serial(line.cols(7, 11));
  if (serial == 0) return {};
  std::vector<std::int32_t>& partners = s.conect_map[serial];
  for (std::size_t f = 0; f < 4; ++f) {
    // The partner fields are five columns wide and start at columns 12, 17, 22 and 27. A field
    // that starts past the end of the line ends the loop.
    const std::size_t first = 12 + 5 * f;
    if (first > line.len) break;
    const std::int32_t partner = parse_hybrid36_serial(line.cols(first, first + 4));
    if (partner != 0) partners.push_back(partner);
  }
  return {};
}

// Names are appended in the order read, so the lines of a chain must arrive in sequence order.
// Name fields start at columns 20, 24 and so on up to 68, and blank ones are skipped. The row is
// marked as having a record even if the line holds no name.
void read_seqres_record(PdbReaderState& s, const PdbLine& line) {
  StagedSequence& row = sequence_of(s, two_column_chain(line, 11));
  for (std::size_t f = 0; f < 13; ++f) {
    const std::size_t first = 20 + 4 * f;
    if (first > line.len) break;
    const std::string_view name = trim_field_text(line.cut(first, first + 2));
    if (!name.empty()) row.residues.emplace_back(name);
  }
}

// Column 6 chooses the layout: blank is a complete DBREF, '1' opens a two-line entry and '2'
// completes it. The new entry is built aside and pushed once its numbers have parsed, so an
// overflow leaves no half-filled entry behind.
Result<bool, PdbRecordError> read_dbref_record(PdbReaderState& s, const PdbLine& line) {
  StagedSequence& row = sequence_of(s, two_column_chain(line, 12));
  const std::uint8_t kind = line.at(6);
  // Offsets in these errors count from zero, so the field at column 56 is reported as 55.
  auto overflow = [](std::size_t offset) -> Result<bool, PdbRecordError> {
    return fail(PdbRecordError::DbRef{PdbDbRefError::SourceIntegerOutsideDefinedRange{offset}});
  };
  if (kind == ' ' || kind == '1') {
    StagedDbRef ref;
    ref.seq_begin = seq_id_of(parse_pdb_seq_id(line.cols(15, 19)));
    ref.seq_end = seq_id_of(parse_pdb_seq_id(line.cols(21, 25)));
    ref.db_name = std::string(trim_field_text(line.cut(27, 32)));
    if (kind == ' ') {
      ref.accession = std::string(trim_field_text(line.cols(34, 41)));
      ref.id_code = std::string(trim_field_text(line.cols(43, 54)));
      const auto begin = parse_source_int(line.cols(56, 60));
      if (!begin) return overflow(55);
      const auto end = parse_source_int(line.cols(63, 67));
      if (!end) return overflow(62);
      // The insertion code sits in the column right after its number: 61 after 56 to 60, and 68
      // after 63 to 67. A blank there means no code.
      auto code = [&](std::size_t col) -> std::optional<std::uint8_t> {
        const std::uint8_t b = line.at(col);
        return b == ' ' ? std::nullopt : std::optional<std::uint8_t>(b);
      };
      ref.db_begin = {*begin, code(61)};
      ref.db_end = {*end, code(68)};
    } else {
      ref.id_code = std::string(trim_field_text(line.cols(48, 67)));
    }
    row.dbrefs.push_back(std::move(ref));
    return true;
  }
  // A continuation (DBREF2 or any other column 6) without an entry to continue names nothing this
  // file has; it is skipped, and reading goes on with the next line.
  if (row.dbrefs.empty()) return true;
  if (kind != '2') return true;
  // The continuation carries no residue range of its own. It completes the entry pushed last for
  // the same chain, so the two lines must be read in file order.
  StagedDbRef& ref = row.dbrefs.back();
  ref.accession = std::string(trim_field_text(line.cut(19, 40)));
  const auto begin = ten_column_int(line.cols(46, 55));
  if (!begin) return overflow(45);
  const auto end = ten_column_int(line.cols(58, 67));
  if (!end) return overflow(57);
  ref.db_begin = {*begin, std::nullopt};
  ref.db_end = {*end, std::nullopt};
  return true;
}

// Lines shorter than 40 columns are ignored without an error. The helix is stored after all its
// fields have parsed, so a failing record leaves s.helices unchanged.
HandlerResult read_helix_record(PdbReaderState& s, const PdbLine& line) {
  if (line.len < 40) return {};
  auto chain_error = [](std::size_t offset, std::uint8_t bad) -> HandlerResult {
    return fail(PdbRecordError::Helix{PdbHelixError::ChainNameNotRepresentable{offset, 2, bad}});
  };
  auto start_chain = packed_chain(line, 19);
  if (!start_chain) return chain_error(18, start_chain.error());
  auto start = parse_residue_key(line.cols(22, 26), line.cols(16, 18));
  if (!start) return fail(PdbRecordError::Helix{PdbHelixError::ResidueAddress{std::move(start).error()}});
  auto end_chain = packed_chain(line, 31);
  if (!end_chain) return chain_error(30, end_chain.error());
  auto end = parse_residue_key(line.cols(34, 38), line.cols(28, 30));
  if (!end) return fail(PdbRecordError::Helix{PdbHelixError::ResidueAddress{std::move(end).error()}});
  const auto cls = parse_source_int(line.cols(39, 40));
  if (!cls) return fail(PdbRecordError::Helix{PdbHelixError::IntegerOutsideSourceDefinedRange{38, 2}});
  // A line that ends before the length field keeps -1, which stands for "not given".
  std::int32_t length = -1;
  if (line.len >= 73) {
    const auto v = parse_source_int(line.cols(73, 77));
    if (!v) return fail(PdbRecordError::Helix{PdbHelixError::IntegerOutsideSourceDefinedRange{72, 5}});
    length = *v;
  }
  BioHelix h;
  h.start = residue_end(*start_chain, *std::move(start));
  h.end = residue_end(*end_chain, *std::move(end));
  // Numbers outside 1 to 10, such as 0 or 11, become UnknownHelix instead of being cast to the
  // enum.
  h.pdb_helix_class = *cls >= 1 && *cls <= 10 ? static_cast<BioHelixClass>(*cls) : BioHelixClass::UnknownHelix;
  h.length = length;
  s.helices.push_back(std::move(h));
  return {};
}

// Builds one strand per line and files it under its sheet identifier. The sheet list is touched at
// the very end, so an error in any field adds neither a strand nor an empty sheet.
HandlerResult read_sheet_record(PdbReaderState& s, const PdbLine& line) {
  if (line.len < 40) return {};
  auto text_error = [](const PdbTextFailure& f) -> HandlerResult {
    return fail(PdbRecordError::Sheet{PdbSheetError::TextFieldNotUtf8{f.field_offset, f.valid_up_to}});
  };
  auto sheet_id = owned_checked_text(trim_field_text(line.cols(12, 14)), 11);
  if (!sheet_id) return text_error(sheet_id.error());
  // One end of a strand: its chain field and its residue columns.
  auto end_of = [&](std::size_t chain_col, std::size_t seq_col, std::size_t name_col,
                    std::string atom) -> Result<AtomAddress, PdbRecordError> {
    auto chain = packed_chain(line, chain_col);
    if (!chain)
      return fail(PdbRecordError::Sheet{PdbSheetError::ChainNameNotRepresentable{chain_col - 1, 2, chain.error()}});
    auto residue = parse_residue_key(line.cols(seq_col, seq_col + 4), line.cols(name_col, name_col + 2));
    if (!residue)
      return fail(PdbRecordError::Sheet{PdbSheetError::ResidueAddress{seq_col - 1, std::move(residue).error()}});
    AtomAddress a = residue_end(*chain, *std::move(residue));
    a.logical_atom_name = std::move(atom);
    return a;
  };
  BioStrand strand;
  auto start = end_of(21, 23, 18, {});
  if (!start) return fail(std::move(start).error());
  strand.start = *std::move(start);
  auto end = end_of(32, 34, 29, {});
  if (!end) return fail(std::move(end).error());
  strand.end = *std::move(end);
  {
    // Reads a two-column signed number by hand: one leading blank or sign is skipped, then digits
    // are taken until something else appears. "-1" gives -1, " 1" and "1 " give 1, and a blank
    // field gives 0.
    std::size_t i = 0;
    bool negative = false;
    const std::string_view sense = line.cols(39, 40);
    if (sense[0] == ' ' || sense[0] == '+' || sense[0] == '-') {
      negative = sense[0] == '-';
      i = 1;
    }
    std::int32_t v = 0;
    while (i < 2 && sense[i] >= '0' && sense[i] <= '9') v = v * 10 + (sense[i++] - '0');
    strand.sense = negative ? -v : v;
  }
  // The bonding atoms are read when the line reaches column 68. On a shorter line both stay at
  // their defaults.
  if (line.len >= 68) {
    auto current_atom = parse_name_field(line.text(), 41);
    if (!current_atom) return text_error(current_atom.error());
    auto current = end_of(49, 51, 46, *std::move(current_atom));
    if (!current) return fail(std::move(current).error());
    auto previous_atom = parse_name_field(line.text(), 56);
    if (!previous_atom) return text_error(previous_atom.error());
    auto previous = end_of(64, 66, 61, *std::move(previous_atom));
    if (!previous) return fail(std::move(previous).error());
    // The line gives the atom of the current strand first and that of the previous strand second;
    // they are stored the other way round, with the previous strand's atom as hbond_atom1.
    strand.hbond_atom2 = *std::move(current);
    strand.hbond_atom1 = *std::move(previous);
  }
  // Strands join the sheet of the same name even when other sheets were read in between, so sheets
  // keep the order in which they first appear.
  for (BioSheet& sheet : s.sheets) {
    if (sheet.name == *sheet_id) {
      sheet.strands.push_back(std::move(strand));
      return {};
    }
  }
  s.sheets.push_back(BioSheet{*std::move(sheet_id), {std::move(strand)}});
  return {};
}

// The chain, residue and standard name are handled on every line; the comment and long name are
// added only when the line is long enough. The row is pushed last, so a failing field stores
// nothing.
HandlerResult read_modres_record(PdbReaderState& s, const PdbLine& line) {
  auto text_error = [](const PdbTextFailure& f) -> HandlerResult {
    return fail(PdbRecordError::ModRes{PdbModResError::TextFieldNotUtf8{f.field_offset, f.valid_up_to}});
  };
  auto chain = packed_chain(line, 16);
  if (!chain) return fail(PdbRecordError::ModRes{PdbModResError::ChainNameNotRepresentable{2, chain.error()}});
  auto residue = parse_residue_key(line.cols(19, 23), line.cols(13, 15));
  if (!residue) return fail(PdbRecordError::ModRes{PdbModResError::ResidueAddress{std::move(residue).error()}});
  auto standard = owned_checked_text(trim_field_text(line.cols(25, 27)), 24);
  if (!standard) return text_error(standard.error());
  StagedModRes row{*chain, *std::move(residue), *std::move(standard), {}, {}};
  if (line.len >= 30) {
    auto comment = owned_checked_text(trim_field_text(line.cut(30, 70)), 29);
    if (!comment) return text_error(comment.error());
    row.comment = *std::move(comment);
  }
  // Columns 71 and 72 must be blank. If text runs through them, the columns from 73 on are not
  // taken as a separate long name.
  if (line.len >= 73 && line.at(71) == ' ' && line.at(72) == ' ') {
    auto long_name = owned_checked_text(trim_field_text(line.cut(73, 80)), 72);
    if (!long_name) return text_error(long_name.error());
    row.long_name = *std::move(long_name);
  }
  s.mod_residues.push_back(std::move(row));
  return {};
}

// This reader cannot fail: a short line, a filled column 71 or a blank name simply adds nothing.
// The long name is stored together with the short one from columns 12 to 14.
void read_hetnam_record(PdbReaderState& s, const PdbLine& line) {
  if (line.len < 72 || line.at(71) != ' ') return;
  const std::string_view long_name = trim_field_text(line.cut(72, 79));
  if (long_name.empty()) return;
  s.long_names.push_back({std::string(long_name), std::string(trim_field_text(line.cols(12, 14)))});
}

}  // namespace quillmere::bio::pdb
