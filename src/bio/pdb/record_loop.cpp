// PDB reader entry: the source name, the line discipline and the dispatch of records by tag.
#include <limits>
#include <random>

#include "pdb/reader_state.hpp"

namespace quillmere::bio {

namespace pdb {

namespace {

using errors::PdbReaderError;
using errors::PdbReaderStage;

// SipHash-1-3 over a short key; the key is drawn once per process.
struct SipKey {
  std::uint64_t k0, k1;
};

const SipKey& process_key() {
  static const SipKey key = [] {
    std::random_device rd;
    auto draw = [&] { return (std::uint64_t{rd()} << 32) ^ rd(); };
    return SipKey{draw(), draw()};
  }();
  return key;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

std::uint64_t siphash13(const std::uint8_t* data, std::size_t len, const SipKey& key) noexcept {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0, v1 = 0x646f72616e646f6dULL ^ key.k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0, v3 = 0x7465646279746573ULL ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t m = 0;
    for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{data[i + b]} << (8 * b);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = std::uint64_t{len & 0xff} << 56;
  for (std::size_t b = 0; i + b < len; ++b) last |= std::uint64_t{data[i + b]} << (8 * b);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

std::size_t ResidueAddressHash::operator()(const ResidueAddress& a) const noexcept {
  // Exactly the fields same_residue compares, an absent or blank insertion code as 0.
  std::array<std::uint8_t, 20> buf{};
  std::size_t n = 0;
  buf[n++] = a.sequence_number ? 1 : 0;
  const std::uint32_t seq = a.sequence_number ? static_cast<std::uint32_t>(*a.sequence_number) : 0;
  for (int b = 0; b < 4; ++b) buf[n++] = static_cast<std::uint8_t>(seq >> (8 * b));
  buf[n++] = a.insertion_code && *a.insertion_code != ' ' ? *a.insertion_code : 0;
  const std::uint8_t seg = std::min<std::uint8_t>(a.segment_len, 4);
  buf[n++] = seg;
  for (std::uint8_t i = 0; i < seg; ++i) buf[n++] = a.segment[i];
  buf[n++] = a.name.len;
  for (std::uint8_t i = 0; i < a.name.len; ++i) buf[n++] = a.name.bytes[i];
  return static_cast<std::size_t>(siphash13(buf.data(), n, process_key()));
}

bool is_water_name(const ResidueName& name) noexcept {
  if (name.len != 3) return false;
  auto folded = [&](std::size_t i) { return static_cast<std::uint8_t>(name.bytes[i] & ~0x20u); };
  static constexpr std::array<std::string_view, 4> k_waters = {"HOH", "DOD", "WAT", "H2O"};
  for (std::string_view w : k_waters) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) same &= folded(i) == static_cast<std::uint8_t>(w[i] & ~0x20);
    if (same) return true;
  }
  return false;
}

std::string_view two_column_chain(const PdbLine& line, std::size_t k) noexcept {
  const std::string_view field = is_pdb_blank(line.at(k)) ? line.cols(k + 1, k + 1) : line.cols(k, k + 1);
  return trim_field_text(field);
}

std::optional<std::uint8_t> first_non_ascii(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<std::uint8_t>(c) >= 0x80) return static_cast<std::uint8_t>(c);
  }
  return std::nullopt;
}

namespace {

constexpr std::uint8_t fold_byte(char c) noexcept { return static_cast<std::uint8_t>(c & ~0x20); }

// Column `col` ends a record name shorter than six columns: a blank, or the line ended before it.
bool ends_name(const PdbLine& line, std::size_t col) noexcept {
  return line.at(col) == 0 || is_pdb_blank(line.at(col));
}

// Whether the line begins with `name` (capitals and digits), its letters in either case.
bool begins_with(const PdbLine& line, std::string_view name) noexcept {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint8_t b = line.at(i + 1);
    if (b != static_cast<std::uint8_t>(name[i]) && !(b >= 'a' && b <= 'z' && b - 0x20 == name[i])) return false;
  }
  return true;
}

// Record names are compared in full, their letters in either case: "hetatm" is HETATM, "HETAXX"
// names no record. A name shorter than six columns is followed by blanks up to column 6.
bool named(const PdbLine& line, std::string_view name) noexcept {
  if (!begins_with(line, name)) return false;
  for (std::size_t col = name.size() + 1; col <= 6; ++col)
    if (!ends_name(line, col)) return false;
  return true;
}

// A name of five letters and a row digit 1 to 3 (SCALE1, ORIGX2, MTRIX3).
bool named_row(const PdbLine& line, std::string_view name) noexcept {
  const std::uint8_t row = line.at(6);
  return begins_with(line, name) && row >= '1' && row <= '3';
}

// TER and END are told from TERX or END1 by their fourth byte alone: a line end, NUL, blank or
// punctuation, not a letter or digit.
bool named_short(const PdbLine& line, std::string_view name) noexcept {
  return begins_with(line, name) && fold_byte(static_cast<char>(line.at(4))) <= 0x0f;
}

enum class RecordName : std::uint8_t {
  Unknown,
  Atom,
  Anisou,
  Ter,
  Model,
  Endmdl,
  End,
  Remark,
  Conect,
  Seqres,
  Helix,
  Sheet,
  Connection,
  Modres,
  Hetnam,
  Dbref,
  Title,
  Author,
  Crystal,
};

// The record a line begins with, among those the loop reads.
RecordName record_name(const PdbLine& line) noexcept {
  // Programs that write large systems push a serial past 99999 left into columns 5 and 6 of ATOM.
  auto serial_or_blank = [&](std::size_t col) {
    return ends_name(line, col) || (line.at(col) >= '0' && line.at(col) <= '9');
  };
  if ((begins_with(line, "ATOM") && serial_or_blank(5) && serial_or_blank(6)) || named(line, "HETATM"))
    return RecordName::Atom;
  if (named(line, "ANISOU")) return RecordName::Anisou;
  if (named_short(line, "TER")) return RecordName::Ter;
  if (named(line, "MODEL")) return RecordName::Model;
  if (named(line, "ENDMDL")) return RecordName::Endmdl;
  if (named_short(line, "END")) return RecordName::End;
  if (named(line, "REMARK")) return RecordName::Remark;
  if (named(line, "CONECT")) return RecordName::Conect;
  if (named(line, "SEQRES")) return RecordName::Seqres;
  if (named(line, "HELIX")) return RecordName::Helix;
  if (named(line, "SHEET")) return RecordName::Sheet;
  // LINKR is the LINK record of refinement programs, with a link name in place of the distance.
  if (named(line, "SSBOND") || named(line, "LINK") || named(line, "LINKR") || named(line, "CISPEP"))
    return RecordName::Connection;
  if (named(line, "MODRES")) return RecordName::Modres;
  if (named(line, "HETNAM")) return RecordName::Hetnam;
  if (named(line, "DBREF") || named(line, "DBREF1") || named(line, "DBREF2")) return RecordName::Dbref;
  if (named(line, "KEYWDS") || named(line, "TITLE") || named(line, "EXPDTA") || named(line, "HEADER"))
    return RecordName::Title;
  if (named(line, "AUTHOR")) return RecordName::Author;
  if (named_row(line, "SCALE") || named_row(line, "ORIGX") || named(line, "CRYST1") || named_row(line, "MTRIX"))
    return RecordName::Crystal;
  return RecordName::Unknown;
}

// Whether a line is one of the records the format defines: those the loop reads, and those it
// passes over (the rest of the header, the journal, formulas, sites, the MASTER count).
bool is_known_record(const PdbLine& line) noexcept {
  if (record_name(line) != RecordName::Unknown) return true;
  static constexpr std::string_view k_passed[] = {"OBSLTE", "SPLIT",  "CAVEAT", "COMPND", "SOURCE", "NUMMDL",
                                                  "MDLTYP", "REVDAT", "SPRSDE", "JRNL",   "SEQADV", "HET",
                                                  "HETSYN", "FORMUL", "SITE",   "MASTER", "SIGATM", "SIGUIJ"};
  for (std::string_view name : k_passed)
    if (named(line, name)) return true;
  return false;
}

// The first four bytes of a failing line, as the error names its record.
std::string record_tag(const PdbLine& line) { return std::string(line.buf.data(), 4); }

// The start of a text that holds no record, for the message: its first line, ASCII only.
std::string text_start(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) {
    if (c == '\n' || c == '\r' || c == '\0') break;
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(b >= 0x20 && b < 0x7f ? c : '?');
  }
  return out;
}

Result<bool, PdbRecordError> dispatch(PdbReaderState& s, const PdbLine& line) {
  auto done = [](HandlerResult r) -> Result<bool, PdbRecordError> {
    if (!r) return fail(std::move(r).error());
    return true;
  };
  switch (record_name(line)) {
    case RecordName::Atom:
      return done(read_atom_record(s, line));
    case RecordName::Anisou:
      return done(read_anisou_record(s, line));
    case RecordName::Ter:
      if (s.params.ignore_ter) break;
      read_ter_record(s);
      return true;
    case RecordName::Model:
      return done(read_model_record(s, line));
    case RecordName::Endmdl:
      read_endmdl_record(s);
      return true;
    case RecordName::End:
      s.end_seen = true;
      return true;
    case RecordName::Remark:
      return done(read_remark_record(s, line));
    case RecordName::Conect:
      return done(read_conect_record(s, line));
    case RecordName::Seqres:
      read_seqres_record(s, line);
      return true;
    case RecordName::Helix:
      return done(read_helix_record(s, line));
    case RecordName::Sheet:
      return done(read_sheet_record(s, line));
    case RecordName::Connection:
      s.connection_lines.emplace_back(line.text());
      return true;
    case RecordName::Modres:
      return done(read_modres_record(s, line));
    case RecordName::Hetnam:
      read_hetnam_record(s, line);
      return true;
    case RecordName::Dbref:
      return read_dbref_record(s, line);
    case RecordName::Title:
      return done(read_title_record(s, line));
    case RecordName::Author:
      if (line.len < 11) break;
      return done(read_author_record(s, line));
    case RecordName::Crystal:
      return done(read_crystal_record(s, line));
    case RecordName::Unknown:
      break;
  }
  if (!s.model_open) {
    auto folded_is = [&](std::size_t from, std::string_view word) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (fold_byte(line.buf[from + i]) != fold_byte(word[i])) return false;
      }
      return true;
    };
    if (folded_is(0, "DATA") && line.buf[4] == '_')
      return fail(PdbRecordError::InputFormat{errors::PdbInputFormatError::Cif{s.source}});
    if (line.buf[0] == '{' && line.buf[1] == '"' && folded_is(2, "DATA") && fold_byte(line.buf[6]) == fold_byte('_'))
      return fail(PdbRecordError::InputFormat{errors::PdbInputFormatError::Mmjson{s.source}});
  }
  return true;
}

// The length of the line at `pos` with its line end, looked for in its first `limit` bytes; none
// when it is not there. A line ends at an LF, or at a CR that no LF follows: files written with CR
// line ends would otherwise run together into one line, of which only the first record is read.
std::optional<std::size_t> line_length(std::string_view text, std::size_t pos, std::size_t limit) noexcept {
  const std::size_t stop = pos + std::min(limit, text.size() - pos);
  for (std::size_t i = pos; i < stop; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) return i - pos + 1;
  }
  return std::nullopt;
}

Result<BioStructure, PdbReaderError> read_pdb_records(PdbReaderState& s, std::string_view text) {
  // A byte-order mark is no part of the first record: left there, it hid the record's tag.
  std::size_t pos = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
  PdbLine line;
  while (pos < text.size()) {
    const std::size_t kept = std::min(s.kept_per_line, text.size() - pos);
    const std::optional<std::size_t> length = line_length(text, pos, kept);
    const std::string_view window = text.substr(pos, length.value_or(kept));
    pos += window.size();
    if (!length) {
      // The line was longer than the bytes kept: the rest of the same input line, up to and
      // including its end, belongs to no line.
      pos += line_length(text, pos, text.size() - pos).value_or(text.size() - pos);
    }
    line.buf.fill('\0');
    std::copy(window.begin(), window.end(), line.buf.begin());
    line.len = window.size();
    if (s.line_counter == std::numeric_limits<std::int32_t>::max())
      return fail(
          PdbReaderError{std::nullopt, PdbReaderStage::Stream{}, PdbRecordError::LineNumberOutsideSourceIntRange{}});
    ++s.line_counter;
    // A NUL would end the line where it stands, and every field after it would read as absent (an
    // occupancy of 1.0, a remark cut short): the line is refused instead.
    if (const auto nul = window.find('\0'); nul != std::string_view::npos) {
      return fail(PdbReaderError{s.line_counter, PdbReaderStage::Record{record_tag(line)},
                                 PdbRecordError::NulByte{static_cast<std::uint64_t>(nul) + 1}});
    }
    if (s.params.check_non_ascii && s.non_ascii_line == 0 && first_non_ascii(line.text())) {
      s.non_ascii_line = s.line_counter;
    }
    if (!s.saw_record) s.saw_record = is_known_record(line);
    auto handled = dispatch(s, line);
    if (!handled) {
      return fail(PdbReaderError{s.line_counter, PdbReaderStage::Record{record_tag(line)}, std::move(handled).error()});
    }
    if (!*handled || s.end_seen) break;
  }
  // Text of no record at all (a file name given as text, a web page, another format) is not an
  // empty structure.
  if (!s.saw_record)
    return fail(
        PdbReaderError{std::nullopt, PdbReaderStage::Stream{},
                       PdbRecordError::NoRecord{errors::Box(errors::PdbNoRecordError{s.source, text_start(text)})}});
  auto built = finalize_pdb_structure(std::move(s));
  if (!built)
    return fail(PdbReaderError{std::nullopt, PdbReaderStage::Finalization{},
                               PdbRecordError::Finalization{errors::Box(std::move(built).error())}});
  return *std::move(built);
}

}  // namespace

}  // namespace pdb

std::string pdb_source_name(std::string_view source) {
  std::string_view name = source;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  if (name.size() >= 4 && name.ends_with(".gz")) name.remove_suffix(3);
  if (name.size() > 4 && name.ends_with(".pdb")) name.remove_suffix(4);
  return std::string(name);
}

Result<BioStructure, errors::PdbReaderError> read_pdb(std::string_view text, std::string_view source,
                                                      const BioPdbReadParams& params) {
  pdb::PdbReaderState s;
  s.name = pdb_source_name(source);
  s.source = std::string(source);
  s.params = params;
  s.kept_per_line = params.max_line_length >= 1 && params.max_line_length <= 120
                        ? static_cast<std::size_t>(params.max_line_length)
                        : 120;
  return pdb::read_pdb_records(s, text);
}

}  // namespace quillmere::bio
