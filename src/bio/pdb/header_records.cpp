// PDB header and crystal records: HEADER, TITLE, KEYWDS, EXPDTA, AUTHOR, CRYST1, SCALEn, ORIGXn and
// MTRIXn into the header facts, the unit cell and the transforms.
#include "pdb/reader_state.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::PdbCrystalError;
using errors::PdbTextFieldError;

constexpr bool is_title_blank(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string_view trim_title_end(std::string_view t) noexcept {
  while (!t.empty() && is_title_blank(t.back())) t.remove_suffix(1);
  return t;
}
std::string_view trim_title_both(std::string_view t) noexcept {
  while (!t.empty() && is_title_blank(t.front())) t.remove_prefix(1);
  return trim_title_end(t);
}

// field_offset counts bytes from 0, so it is one less than the column where the field starts: 10
// for column 11.
HandlerResult header_text_error(const PdbTextFailure& f) {
  return fail(PdbRecordError::Header{PdbTextFieldError::TextFieldNotUtf8{f.field_offset, f.valid_up_to}});
}

// The text of a TITLE, KEYWDS or EXPDTA line: column 11 up to the line end, where only a real line
// feed is dropped, so that a last line without one keeps its last character.
std::string_view continued_text(const PdbLine& line) noexcept {
  // substr(10) throws on a line shorter than ten bytes, so append_continued tests the length
  // first.
  std::string_view t = line.text().substr(10);
  if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  return t;
}

HandlerResult read_header(PdbReaderState& s, const PdbLine& line) {
  // len counts the line feed, so 51 means that 50 columns are filled; 60 and 67 below do the same
  // for columns 59 and 66.
  if (line.len < 51) return {};
  auto classification = owned_checked_text(trim_title_end(line.cut(11, 50)), 10);
  if (!classification) return header_text_error(classification.error());
  std::string date;
  if (line.len >= 60) date = pdb_date_to_iso(line.cols(51, 59));
  std::string id;
  if (line.len >= 67) {
    auto checked = owned_checked_text(trim_title_end(line.cols(63, 66)), 62);
    if (!checked) return header_text_error(checked.error());
    id = *std::move(checked);
  }
  // Stored only after both texts have passed their check, so a failing line leaves info unchanged.
  // An empty date or id doesn't replace one from an earlier HEADER line.
  s.info["_struct_keywords.pdbx_keywords"] = *std::move(classification);
  if (!date.empty()) s.info["_pdbx_database_status.recvd_initial_deposition_date"] = std::move(date);
  if (!id.empty()) s.info["_entry.id"] = std::move(id);
  return {};
}

// Continuation lines of one record are joined; EXPDTA gets "; " between its methods, the
// separator the same facts have when they are read from mmCIF, so two methods stay two words.
HandlerResult append_continued(PdbReaderState& s, const PdbLine& line, const char* key, bool method) {
  if (line.len < 11) return {};
  const std::string_view raw = continued_text(line);
  // Title and keyword lines keep their leading blanks, which separate the words when lines are
  // joined: CRYSTAL OF and a second line with a blank before LYSOZYME give CRYSTAL OF LYSOZYME.
  const std::string_view text = method ? trim_title_both(raw) : trim_title_end(raw);
  if (const auto bad = platform::check_utf8(text)) return header_text_error({10, bad->valid_up_to});
  std::string& value = s.info[key];
  // Needs text on both sides, so a blank line adds no stray separator.
  if (method && !value.empty() && !text.empty()) value += "; ";
  value.append(text);
  return {};
}

}  // namespace

HandlerResult read_title_record(PdbReaderState& s, const PdbLine& line) {
  // Clearing bit 5 treats lower and upper case letters alike. Any other first letter is read as
  // EXPDTA, so the caller must pass only these four record kinds.
  switch (static_cast<std::uint8_t>(line.buf[0] & ~0x20)) {
    case 'H':
      return read_header(s, line);
    case 'T':
      return append_continued(s, line, "_struct.title", false);
    case 'K':
      return append_continued(s, line, "_struct_keywords.text", false);
    default:
      return append_continued(s, line, "_exptl.method", true);
  }
}

HandlerResult read_author_record(PdbReaderState& s, const PdbLine& line) {
  std::string_view text = line.text().substr(10);
  std::size_t offset = 10;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
    ++offset;
  }
  while (!text.empty() && is_pdb_blank(static_cast<std::uint8_t>(text.back()))) text.remove_suffix(1);
  std::vector<std::string> pieces;
  // Runs at least once, so pieces.front() below exists even for a blank text. offset moves along
  // with text to keep error positions right.
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    auto checked = owned_checked_text(piece, offset);
    if (!checked) return header_text_error(checked.error());
    pieces.push_back(*std::move(checked));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    offset += comma + 1;
  }
  std::vector<std::string>& authors = s.metadata.authors;
  std::string last;
  // A name may run on over a line end, so the last stored one is taken out and put before the
  // first new piece: J.H. and SMITH give J.H.SMITH, VAN and DYKE give VAN DYKE. A line that ends
  // in a comma leaves an empty last entry, which is dropped here, and the next line starts a new
  // author.
  if (!authors.empty()) {
    last = std::move(authors.back());
    authors.pop_back();
  }
  if (!last.empty()) {
    if (last.back() != '-' && last.back() != '.') last += ' ';
    pieces.front().insert(0, last);
  }
  for (std::string& p : pieces) authors.push_back(std::move(p));
  return {};
}

HandlerResult read_crystal_record(PdbReaderState& s, const PdbLine& line) {
  const auto tag = static_cast<std::uint8_t>(line.buf[0] & ~0x20);
  const auto second = static_cast<std::uint8_t>(line.buf[1] & ~0x20);
  if (tag == 'C') {  // CRYST1
    if (line.len < 55) return {};
    std::array<double, 6> p{};
    // The lengths take nine columns each, from 7 to 33, and the angles below seven each, from 34
    // to 54.
    for (std::size_t i = 0; i < 3; ++i) p[i] = parse_source_decimal(line.cols(7 + 9 * i, 15 + 9 * i)).value;
    for (std::size_t i = 0; i < 3; ++i) p[3 + i] = parse_source_decimal(line.cols(34 + 7 * i, 40 + 7 * i)).value;
    if (auto set = s.crystal.set_cell(p[0], p[1], p[2], p[3], p[4], p[5]); !set)
      return fail(PdbRecordError::Crystal{PdbCrystalError::BioStructureData{std::move(set).error()}});
    if (line.len >= 57) {
      auto name = owned_checked_text(trim_field_text(line.cut(56, 66)), 55);
      if (!name)
        return fail(PdbRecordError::Crystal{
            PdbCrystalError::TextFieldNotUtf8{name.error().field_offset, name.error().valid_up_to}});
      s.crystal.set_space_group_hm(*std::move(name));
    }
    if (line.len >= 68) {
      auto z = owned_checked_text(trim_field_text(line.cut(67, 70)), 66);
      if (!z)
        return fail(
            PdbRecordError::Crystal{PdbCrystalError::TextFieldNotUtf8{z.error().field_offset, z.error().valid_up_to}});
      s.crystal.set_z_pdb(*std::move(z));
    }
    return {};
  }
  if (tag == 'S') {  // SCALEn
    // Rows gather in s.staging until the call returns 3. MTRIX rows use the same buffer, so it
    // must be reset before another transform starts.
    if (read_transform_row(line.text(), s.staging) == 3) {
      s.crystal.set_fractional_matrix(s.staging);
      s.staging = BioTransform{};
    }
    return {};
  }
  if (tag == 'O' && second == 'R') {  // ORIGXn
    s.has_origx = true;
    // ORIGX rows go straight into s.origx and so don't disturb a transform being gathered in
    // s.staging.
    static_cast<void>(read_transform_row(line.text(), s.origx));
    return {};
  }
  // MTRIXn
  if (read_transform_row(line.text(), s.staging) != 3) return {};
  std::string id;
  if (line.len >= 8) {
    auto checked = owned_checked_text(trim_field_text(line.cut(8, 10)), 7);
    if (!checked)
      return fail(PdbRecordError::Mtrix{
          PdbTextFieldError::TextFieldNotUtf8{checked.error().field_offset, checked.error().valid_up_to}});
    id = *std::move(checked);
  }
  // A transform equal to the default isn't added as an operator; only its id is kept. s.staging
  // needs no reset here, as it already has the default value.
  if (s.staging == BioTransform{}) {
    s.info["_struct_ncs_oper.id"] = std::move(id);
    return {};
  }
  const bool given = line.len >= 60 && line.at(60) == '1';
  s.ncs_operators.push_back(BioNcsOperator{std::move(id), given, s.staging});
  s.staging = BioTransform{};
  return {};
}

}  // namespace quillmere::bio::pdb
