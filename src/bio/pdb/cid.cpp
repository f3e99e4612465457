// CID selection text: the parser that fills a BioSelection and the writer that gives the text back.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "quillmere/bio/lookup.hpp"
#include "quillmere/bio/pdb_fields.hpp"
#include "quillmere/bio/selection.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::bio {

namespace {

using errors::CidParseError;
using std::string_view;
constexpr std::size_t npos = string_view::npos;

// A chain name may hold '-'; the other lists may not.
constexpr string_view k_chain_forbidden = "[]()!/*.:;";
// The comma is in neither set because it separates the members of a list. '!' and '*' are in both,
// since make_cid_list has already taken a leading one before it checks the rest.
constexpr string_view k_list_forbidden = "-[]()!/*.:;";

constexpr bool cid_digit(std::uint8_t b) noexcept { return b >= '0' && b <= '9'; }
constexpr bool cid_letter(std::uint8_t b) noexcept { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// Gives 0 past the end, so callers can look ahead without a bounds check. A zero byte inside the
// text looks the same, which is why many callers also compare the position with the size.
std::uint8_t cid_byte(string_view s, std::size_t i) noexcept {
  return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}

// `bytes` with every byte that is not part of a well-formed UTF-8 sequence shown as U+FFFD.
std::string lossy_utf8(string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // The sequence length follows from the first byte. 0xC0, 0xC1 and anything above 0xF4 can
    // never start a well-formed sequence and get 0, as do stray continuation bytes.
    std::size_t len = b < 0x80                   ? 1
                      : (b >= 0xC2 && b <= 0xDF) ? 2
                      : (b >= 0xE0 && b <= 0xEF) ? 3
                      : (b >= 0xF0 && b <= 0xF4) ? 4
                                                 : 0;
    bool ok = len != 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      const auto c = static_cast<std::uint8_t>(bytes[i + 1]);
      // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one from
      // 0xA0 up would encode a surrogate.
      ok = !(b == 0xE0 && c < 0xA0) && !(b == 0xED && c >= 0xA0);
    } else if (ok && len == 4) {
      const auto c = static_cast<std::uint8_t>(bytes[i + 1]);
      // After 0xF0 a second byte below 0x90 is overlong, and after 0xF4 one from 0x90 up lies
      // beyond U+10FFFF.
      ok = !(b == 0xF0 && c < 0x90) && !(b == 0xF4 && c >= 0x90);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by a single byte lets a valid character right after a broken one survive. A
      // cut-off pair such as E2 82 therefore becomes two replacement characters.
      ++i;
    }
  }
  return out;
}

// Position 0 means "no position": the message then has no "near" part. The snippet is cut after
// eight bytes, possibly inside a multi-byte character, so it goes through lossy_utf8.
CidParseError syntax(string_view cid, std::string detail, std::size_t position) {
  std::string near;
  if (position != 0) {
    const string_view snippet = position < cid.size() ? cid.substr(position, 8) : string_view();
    near = " near \"" + lossy_utf8(snippet) + "\"";
  }
  return CidParseError::InvalidSyntax{std::string(cid), std::move(detail), std::move(near)};
}

// Reads cid[start, end) as a list. A leading '!' sets negated and a leading '*' sets match_all,
// and neither stays in the text: "!A,B" becomes negated with text "A,B". An empty range gives an
// empty text with match_all false, which differs from an unrestricted list. Members are not split
// here.
Result<CidList, CidParseError> make_cid_list(string_view cid, std::size_t start, std::size_t end,
                                             string_view forbidden) {
  CidList list;
  list.match_all = false;
  const std::uint8_t first = cid_byte(cid, start);
  if (start < cid.size() && first == '!') {
    list.negated = true;
    ++start;
  } else if (start < cid.size() && first == '*') {
    list.match_all = true;
    ++start;
  }
  start = std::min(start, cid.size());
  // Callers pass the result of a find directly, so npos, meaning no closing separator, makes the
  // list run to the end of the text.
  if (end < start || end > cid.size()) end = cid.size();
  for (std::size_t i = start; i < end; ++i) {
    if (forbidden.find(cid[i]) != npos) return fail(syntax(cid, std::string(" ('") + cid[i] + "' in a list)", i));
  }
  list.text = std::string(cid.substr(start, end - start));
  return list;
}

// Digits from `p` with an optional leading '-' already at `start`; the value checked against i32.
Result<std::int32_t, CidParseError> read_integer(string_view cid, std::size_t start, std::size_t& p, bool negative) {
  std::int64_t value = 0;
  bool overflow = false;
  while (p < cid.size() && cid_digit(cid_byte(cid, p))) {
    if (!overflow) {
      value = value * 10 + (cid_byte(cid, p) - '0');
      // Once the value passes 2^32 it stops growing, so a digit run of any length cannot overflow
      // the 64-bit sum. The digits are still consumed, so the error quotes the whole number.
      if (value > std::int64_t{1} << 32) overflow = true;
    }
    ++p;
  }
  // The sign is applied before the range check, so -2147483648 is accepted while 2147483648 is
  // not.
  if (negative) value = -value;
  if (overflow || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return fail(CidParseError::SequenceNumberOutOfRange{std::string(cid.substr(start, p - start))});
  return static_cast<std::int32_t>(value);
}

// Reads a number with an optional insertion code and moves pos past what it used. "10" gives {10,
// ' '}, both "10A" and "10.A" give {10, 'A'}, and "*" gives {fallback, '*'}. With nothing to read
// the number is the fallback, which the caller sets to the lowest or highest int32 as the open end
// of a range.
Result<CidSequenceId, CidParseError> read_cid_sequence_id(string_view cid, std::size_t& pos, std::int32_t fallback) {
  CidSequenceId id{fallback, ' '};
  if (pos >= cid.size()) return id;
  bool read = false;
  const std::uint8_t b = cid_byte(cid, pos);
  if (b == '*') {
    ++pos;
    id.icode = '*';
    read = true;
  } else if (b == '-' || cid_digit(b)) {
    const bool negative = b == '-';
    std::size_t p = pos + (negative ? 1 : 0);
    // A '-' without a digit after it is not consumed; read_residues then takes it as the dash of a
    // range.
    if (!cid_digit(cid_byte(cid, p))) {
      id.number = 0;
    } else {
      QM_TRY(id.number, read_integer(cid, pos, p, negative));
      pos = p;
      read = true;
    }
  }
  if (cid_byte(cid, pos) == '.' && pos < cid.size()) {
    ++pos;
    read = true;
  }
  // A letter counts as an insertion code only after a number, a '*' or a '.'. Otherwise it stays
  // unread, and the caller can report it.
  if (read && pos < cid.size() && (cid_letter(cid_byte(cid, pos)) || cid_byte(cid, pos) == '*'))
    id.icode = cid_byte(cid, pos++);
  return id;
}

// Element groups of element lists; together they hold every index 0 to 119 once.
bool in_metal_group(std::size_t e) noexcept {
  return e == 3 || e == 4 || (e >= 11 && e <= 13) || (e >= 19 && e <= 32) || (e >= 37 && e <= 51) ||
         (e >= 55 && e <= 84) || (e >= 87 && e <= 116);
}

// Reads the bracketed list that begins at `open` and returns the position after ']'. "[*]" leaves
// sel.elements unset, meaning no restriction. Otherwise the flags begin all off, or all on after
// '!', and each member flips its own: "[C,N]" turns on two, "[!H]" turns off one.
Result<std::size_t, CidParseError> read_elements(string_view cid, std::size_t open, BioSelection& sel) {
  const std::size_t close = cid.find(']', open + 1);
  if (close == npos) return fail(syntax(cid, " (no matching ']')", 0));
  std::size_t p = open + 1;
  if (cid_byte(cid, p) == '*' && p < close) return close + 1;
  const bool negated = cid_byte(cid, p) == '!' && p < close;
  if (negated) ++p;
  std::array<bool, k_selection_elements> flags{};
  flags.fill(negated);
  while (true) {
    // Limiting the comma to the bracket keeps the last member from running on into later text: in
    // "[C]:A,B" the first comma lies behind the ']'.
    const std::size_t comma = std::min(cid.find(',', p), close);
    const string_view member = cid.substr(p, comma - p);
    if (member == "metals" || member == "nonmetals") {
      const bool metals = member == "metals";
      for (std::size_t e = 0; e < k_selection_elements; ++e)
        if (in_metal_group(e) == metals) flags[e] = !negated;
    } else if (member.size() == 1 || member.size() == 2) {
      std::size_t index = 0;
      // X owns index 0, the same value the symbol lookup gives for an unknown element, so X has to
      // be recognised before the lookup.
      if (!(member.size() == 1 && (member[0] == 'X' || member[0] == 'x'))) {
        index = element_index_from_symbol(static_cast<std::uint8_t>(member[0]),
                                          member.size() == 2 ? static_cast<std::uint8_t>(member[1]) : 0);
        if (index == 0) return fail(syntax(cid, " (invalid element in [...])", 0));
      }
      flags[index] = !negated;
    } else {
      return fail(syntax(cid, " in [...]", 0));
    }
    if (comma == close) break;
    p = comma + 1;
  }
  sel.elements = flags;
  return close + 1;
}

// Handles one piece between semicolons. A '<', '=' or '>' anywhere in it makes it a property
// filter; otherwise it is a list of kind words. "q < 0.5" is stored as property 'q', relation -1
// and value 0.5.
Result<void, CidParseError> read_filter(string_view cid, std::size_t start, std::size_t end, BioSelection& sel) {
  while (start < end && cid[start] == ' ') ++start;
  while (end > start && cid[end - 1] == ' ') --end;
  const string_view piece = cid.substr(start, end - start);
  if (piece.find_first_of("<=>") != npos) {
    const std::uint8_t property = cid_byte(cid, start);
    if (property != 'q' && property != 'b') return fail(syntax(cid, "", start));
    std::size_t p = start + 1;
    while (p < end && cid[p] == ' ') ++p;
    const std::uint8_t op = p < end ? cid_byte(cid, p) : 0;
    if (op != '<' && op != '=' && op != '>') return fail(syntax(cid, "", p));
    const std::size_t number_at = p + 1;
    const SourceDecimal d = parse_source_decimal(cid.substr(number_at, end - number_at));
    if (!d.found || d.cls != 2) return fail(syntax(cid, " (expected number)", number_at));
    // Only blanks may follow the number, so "b>20x" is refused at the 'x'.
    for (std::size_t k = number_at + d.consumed; k < end; ++k)
      if (cid[k] != ' ') return fail(syntax(cid, "", k));
    sel.property_filters.push_back({property, op == '<' ? -1 : op == '=' ? 0 : 1, d.value});
    return {};
  }
  QM_TRY(CidList list, make_cid_list(cid, start, end, k_list_forbidden));
  // An empty piece (as in "A;") is a flag filter with one empty word, which is refused below.
  std::array<bool, k_entity_kinds> named{};
  std::size_t p = 0;
  while (true) {
    const std::size_t stop = list.text.find(',', p);
    const string_view word = string_view(list.text).substr(p, (stop == npos ? list.text.size() : stop) - p);
    if (word == "polymer")
      named[static_cast<std::size_t>(EntityKind::Polymer)] = true;
    else if (word == "solvent")
      named[static_cast<std::size_t>(EntityKind::Water)] = true;
    else
      return fail(syntax(cid, " at " + std::string(word), 0));
    if (stop == npos) break;
    p = stop + 1;
  }
  // Every filter must hold, so each one narrows the kinds the ones before it let through; "!" keeps
  // every kind it does not name ("!polymer" keeps water and the ligands).
  for (std::size_t k = 0; k < k_entity_kinds; ++k)
    sel.entity_kinds[k] = sel.entity_kinds[k] && named[k] != list.negated;
  // The list is kept besides the narrowed entity_kinds because to_cid writes the filter back from
  // its words.
  sel.flag_filters.push_back(std::move(list));
  return {};
}

// Filters are split at each ';' and applied in order. A ';' at the very end still yields one last,
// empty piece, so "A;" is an error.
Result<void, CidParseError> read_filters(string_view cid, std::size_t semi, BioSelection& sel) {
  if (semi == npos) return {};
  std::size_t p = semi + 1;
  while (true) {
    const std::size_t next = cid.find(';', p);
    QM_TRY_VOID(read_filter(cid, p, next == npos ? cid.size() : next, sel));
    if (next == npos) return {};
    p = next + 1;
  }
}

// Takes the parts in a fixed order: names, then an element list in brackets, then alternate
// locations after ':'. "CA[C]:A" fills all three, while "[C]" leaves atom_names as it was.
Result<void, CidParseError> read_atoms(string_view cid, std::size_t a, std::size_t semi, BioSelection& sel) {
  std::size_t names_end = cid.find_first_of(":;[", a);
  if (names_end == npos) names_end = cid.size();
  if (a >= cid.size() || names_end != a) {
    QM_TRY(sel.atom_names, make_cid_list(cid, a, names_end, k_list_forbidden));
  }
  std::size_t p = names_end;
  if (cid_byte(cid, p) == '[' && p < cid.size()) {
    QM_TRY(p, read_elements(cid, p, sel));
  }
  if (p < cid.size() && cid_byte(cid, p) == ':') {
    QM_TRY(sel.altlocs, make_cid_list(cid, p + 1, semi, k_list_forbidden));
  }
  return {};
}

// Reads a residue range with optional names in parentheses. "10" sets both ends to 10, "10-20"
// sets them apart, "10-" leaves the upper end open, and "(ALA)" leaves both ends open with '*' as
// insertion code.
Result<void, CidParseError> read_residues(string_view cid, std::size_t r, std::size_t semi, BioSelection& sel) {
  std::size_t p = r;
  if (cid_byte(cid, p) == '(' && p < cid.size()) {
    sel.residue_from = {std::numeric_limits<std::int32_t>::min(), '*'};
  } else {
    QM_TRY(sel.residue_from, read_cid_sequence_id(cid, p, std::numeric_limits<std::int32_t>::min()));
  }
  if (p < cid.size() && cid_byte(cid, p) == '(') {
    const std::size_t close = cid.find(')', p + 1);
    QM_TRY(sel.residue_names, make_cid_list(cid, p + 1, close, k_list_forbidden));
    // Without a ')' the names run to the end of the text, and so does the residue component.
    p = close == npos ? cid.size() : close + 1;
  }
  if (p < cid.size() && cid_byte(cid, p) == '.') ++p;
  if (p < cid.size() && cid_byte(cid, p) == '*') ++p;
  if (p < cid.size() && cid_byte(cid, p) == '-') {
    ++p;
    // The fallback is the highest int32, so a dash with nothing after it means "to the end".
    // bound_set recognises that value when the text is written back.
    QM_TRY(sel.residue_to, read_cid_sequence_id(cid, p, std::numeric_limits<std::int32_t>::max()));
  } else if (sel.residue_from.number == std::numeric_limits<std::int32_t>::min()) {
    sel.residue_to = {std::numeric_limits<std::int32_t>::max(), '*'};
  } else {
    sel.residue_to = sel.residue_from;
  }
  if (p >= cid.size()) return {};
  const std::uint8_t b = cid_byte(cid, p);
  if (b != '/' && b != ';' && b != 0) return fail(syntax(cid, " (at residue)", 0));
  // Without filters semi is npos, and p < semi then holds for any position. With filters this test
  // keeps a '/' behind the ';' from starting an atom component.
  if ((b == '/' || b == 0) && p < semi) return read_atoms(cid, p + 1, semi, sel);
  return {};
}

Result<void, CidParseError> read_chains(string_view cid, std::size_t c, std::size_t semi, BioSelection& sel) {
  std::size_t end = cid.find('/', c);
  // A '/' counts only before the first ';', so one inside a filter does not end the chain list.
  const bool slash = end != npos && end < semi;
  if (!slash) end = std::min(semi, cid.size());
  // Only a component after its '/' is present when empty: ";q<0.5" restricts no chain.
  if (c == 0 && end == 0) return {};
  QM_TRY(sel.chains, make_cid_list(cid, c, end, k_chain_forbidden));
  if (slash) return read_residues(cid, end + 1, semi, sel);
  return {};
}

// Reads the model after the leading '/', which parse_cid has already seen. An empty component and
// "*" both give model 0, which to_cid writes back as an empty component.
Result<void, CidParseError> read_model(string_view cid, std::size_t semi, BioSelection& sel) {
  std::size_t sep = cid.find('/', 1);
  if (sep == npos || semi < sep) sep = semi;
  if (sep == 1) {
    sel.model = 0;
  } else if (cid_byte(cid, 1) == '*' && cid.size() > 1) {
    sel.model = 0;
  } else {
    std::size_t p = 1;
    while (p < cid.size() && is_pdb_blank(cid_byte(cid, p))) ++p;
    bool negative = false;
    if (p < cid.size() && (cid_byte(cid, p) == '+' || cid_byte(cid, p) == '-')) negative = cid_byte(cid, p++) == '-';
    std::size_t end = 1;
    if (p < cid.size() && cid_digit(cid_byte(cid, p))) {
      std::size_t q = p;
      // The start passed is 1, not p, so an out-of-range error also quotes the blanks and the
      // sign.
      QM_TRY(sel.model, read_integer(cid, 1, q, negative));
      end = q;
    }
    const std::size_t expected = sep == npos ? cid.size() : sep;
    // The number must fill the component exactly. In "/1x/A" it ends at 2 but the separator is at
    // 3, so the text is refused; "/x" fails because `end` never left 1.
    if (end != expected) return fail(syntax(cid, " (at model number)", 0));
  }
  // Only a '/' leads on to the chains. A component that ends at the ';' or at the end of the text
  // is complete here.
  if (sep == npos || sep == semi) return {};
  return read_chains(cid, sep + 1, semi, sel);
}

}  // namespace

// Picks the level at which the text starts and lets that reader call the next one down, from model
// to chain, residue and atom. The filters are read last and separately, so they work with any
// starting level. Empty text and "*" return the default selection.
Result<BioSelection, errors::CidParseError> parse_cid(std::string_view cid) {
  BioSelection sel;
  if (cid.empty() || cid == "*") return sel;
  const std::size_t semi = cid.find(';');
  const std::uint8_t first = cid_byte(cid, 0);
  if (first == '/') {
    QM_TRY_VOID(read_model(cid, semi, sel));
  } else if (first == '(' || first == '-' || first == '.' || cid_digit(first)) {
    QM_TRY_VOID(read_residues(cid, 0, semi, sel));
  } else {
    // Text without a telling first character is sorted by its first separator: "*(ALA)" is read as
    // residues, "CA:A" and "CA[C]" as atoms, and "A/10" or plain "A" as chains.
    const std::size_t mark = cid.find_first_of("(/:;[");
    const std::uint8_t m = mark == npos ? 0 : cid_byte(cid, mark);
    if (m == '(') {
      QM_TRY_VOID(read_residues(cid, 0, semi, sel));
    } else if (m == ':' || m == '[') {
      QM_TRY_VOID(read_atoms(cid, 0, semi, sel));
    } else {
      QM_TRY_VOID(read_chains(cid, 0, semi, sel));
    }
  }
  QM_TRY_VOID(read_filters(cid, semi, sel));
  return sel;
}

// Reverses make_cid_list, putting back the '!' or '*' that was taken off the text.
std::string cid_list_text(const CidList& list) {
  if (list.match_all) return "*";
  if (list.negated) return "!" + list.text;
  return list.text;
}

namespace {

// The two extreme values mark an open end, as set by the fallbacks in read_residues. The insertion
// code plays no part.
bool bound_set(const CidSequenceId& b) noexcept {
  return b.number != std::numeric_limits<std::int32_t>::min() && b.number != std::numeric_limits<std::int32_t>::max();
}

// A bare number reads back with a blank insertion code, so the wildcard code is written "n.*".
void write_bound(std::string& out, const CidSequenceId& b) {
  out += std::to_string(b.number);
  out += '.';
  if (b.icode != ' ') out += static_cast<char>(b.icode);
}

std::string_view element_symbol(std::size_t index) {
  if (index == 0) return "X";
  if (index == 119) return "D";
  return types::k_element_symbols[index];
}

}  // namespace

// Writes every level, so the text always starts with '/' and needs no guess at its level when read
// back. Model 1, chain A, residues 10 to 20, atom CA and element C give "/1/A/10.-20./CA[C]".
// Unrestricted names, elements and alternate locations are left out.
std::string to_cid(const BioSelection& s) {
  std::string out = "/";
  if (s.model != 0) out += std::to_string(s.model);
  out += '/';
  out += cid_list_text(s.chains);
  out += '/';
  if (bound_set(s.residue_from)) write_bound(out, s.residue_from);
  // An open lower end before an upper one is written "*": "-5" alone would read as residue -5.
  else if (bound_set(s.residue_to))
    out += '*';
  if (!s.residue_names.match_all) out += "(" + cid_list_text(s.residue_names) + ")";
  const bool both_unset = !bound_set(s.residue_from) && !bound_set(s.residue_to);
  // Equal ends are written once, since a single residue reads back as both ends. With the upper
  // end open the text stops after the dash, as in "10.-".
  if (!both_unset && !(s.residue_from == s.residue_to)) {
    out += '-';
    if (bound_set(s.residue_to)) write_bound(out, s.residue_to);
  }
  out += '/';
  if (!s.atom_names.match_all) out += cid_list_text(s.atom_names);
  if (s.elements) {
    std::size_t on = 0;
    for (bool f : *s.elements) on += f ? 1 : 0;
    if (on == k_selection_elements) {
      // Every element selects what no element list selects, and "[*]" reads back as no list, so
      // neither is written: the text stays a fixed point of reading and writing.
    } else if (on == 0) {
      out += "[!metals,nonmetals]";  // no element at all; an empty list has no text
    } else {
      // Above 64 selected elements the text lists those that are off instead: with everything but
      // hydrogen on, it is "[!H]" rather than 119 symbols.
      const bool negated = on > 64;
      out += negated ? "[!" : "[";
      for (std::size_t e = 0; e < k_selection_elements; ++e) {
        if ((*s.elements)[e] == negated) continue;
        out += element_symbol(e);
        out += ',';
      }
      // Overwrites the last comma. At least one symbol has been written, because the all-on and
      // all-off cases were handled before.
      out.back() = ']';
    }
  }
  if (!s.altlocs.match_all) out += ":" + cid_list_text(s.altlocs);
  // Word filters are written before property filters whatever their order in the source text, so
  // "A;q<1;polymer" comes back with "polymer" first.
  for (const CidList& flags : s.flag_filters)
    if (!flags.match_all) out += ";" + cid_list_text(flags);
  for (const PropertyFilter& f : s.property_filters) {
    out += ';';
    out += static_cast<char>(f.property);
    out += f.relation < 0 ? '<' : f.relation == 0 ? '=' : '>';
    out += io::format_cif_general(f.value, 9);
  }
  return out;
}

}  // namespace quillmere::bio
