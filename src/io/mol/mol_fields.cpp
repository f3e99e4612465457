// Fixed-column field readers and text properties of the Mol block readers.
#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillmere::io::detail {

namespace {

std::string quoted_field_message(std::string_view field, std::string_view what, std::uint64_t line_number) {
  std::string out = "Cannot convert '";
  out += field;
  out += "' to ";
  out += what;
  out += " on line ";
  out += std::to_string(line_number);
  return out;
}

// Digits from `i` up to the first non-digit, as a magnitude; nothing when it leaves 32 bits' range
// `limit`.
std::optional<std::uint64_t> digit_run(std::string_view text, std::size_t i, std::uint64_t limit) noexcept {
  // Starts at 0 and never asks for a digit, so an empty run, as in a blank field, gives 0 rather
  // than nothing.
  std::uint64_t value = 0;
  for (; i < text.size() && is_digit_char(text[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, so `value` is at most `limit` before the next multiplication. The
    // callers pass limits within 32 bits, so the 64-bit product cannot wrap however long the run
    // is.
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::size_t skip_blanks(std::string_view text, std::size_t i = 0) noexcept {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// Both lenient readers share the value rule; `allow_minus` tells them apart.
std::optional<std::int64_t> lenient_value(std::string_view text, bool allow_minus) noexcept {
  // The whole text is checked before a digit is read, because the digit run stops quietly at its
  // first non-digit. Thus "1x" is refused, while "1 2" passes and reads as 1.
  for (char c : text) {
    if (!(c == ' ' || c == '+' || is_digit_char(c) || (allow_minus && c == '-'))) return std::nullopt;
  }
  std::size_t i = skip_blanks(text);
  if (!allow_minus) {
    if (i < text.size() && text[i] == '+') ++i;
    auto v = digit_run(text, i, std::numeric_limits<std::uint32_t>::max());
    // Overflow becomes 0 here, so that an empty result means only a disallowed character. The
    // value always fits 32 unsigned bits, which the callers' casts rely on.
    return v ? static_cast<std::int64_t>(*v) : 0;
  }
  const bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  // The magnitude is read without its sign, and the negative side reaches one further:
  // "-2147483648" is kept, while "2147483648" exceeds its limit and reads as 0.
  auto v = digit_run(text, i, negative ? 2147483648ULL : 2147483647ULL);
  if (!v) return 0;
  return negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
}

// `target` only picks the error that wraps a refused insert: 0 for an atom, 1 for a bond, any
// other value for the molecule.
Result<void, SdfReadError> insert_text(model::PropertyStore& props, std::string_view key, std::string value,
                                       int target) {
  auto put = props.insert(key, model::PropertyValue::of_string(types::PropertyText(std::move(value))));
  if (put) return {};
  switch (target) {
    case 0:
      return fail(SdfReadError::AtomProperty{model::to_atom_property_error(std::move(put).error())});
    case 1:
      return fail(SdfReadError::BondValue{model::to_bond_property_error(put.error())});
    default:
      return fail(SdfReadError::MoleculeProperty{std::move(put).error()});
  }
}

}  // namespace

std::vector<std::string_view> split_mol_block_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  split_mol_block_lines(text, lines);
  return lines;
}

void split_mol_block_lines(std::string_view text, std::vector<std::string_view>& lines) {
  MolBlockLineSplit split(text, lines);
  split.split_rest();
  // The splitter sizes `lines` to its working room, which may exceed the number of lines. Without
  // this cut, the unused slots at the end would pass for lines of the block.
  lines.resize(split.size());
}

// `count` is a total from the start of the block, not a number of further lines, so asking again
// for lines already split does nothing. `split_rest` passes the largest size, which leaves the end
// of the text as the only stop. Stopping at `end_` is also why "a\n" gives one line and "a\n\n"
// gives two.
void MolBlockLineSplit::split_lines(std::size_t count) {
  // By pointers: the views' bounds need no checks, and each line is one search for its line feed.
  while (count_ < count && at_ != end_) {
    const auto* nl = static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)));
    // The test `nl != at_` must come before `nl[-1]`: on an empty line that byte belongs to the
    // line before, or lies ahead of the text. For "ab\r\n" the feed is at offset 3 and the line
    // ends at offset 2. A "\r" that ends the text with no feed after it stays in the line.
    const char* const line_end = nl == nullptr ? end_ : nl != at_ && nl[-1] == '\r' ? nl - 1 : nl;
    if (count_ == storage_.size()) grow();
    storage_[count_++] = std::string_view(at_, static_cast<std::size_t>(line_end - at_));
    at_ = nl == nullptr ? end_ : nl + 1;
  }
}

// Resizes rather than reserves, since lines are stored by assigning to existing slots. The floor
// of 16 lets storage of size zero grow, as doubling alone would not. Growing may move the block,
// so a span taken earlier from `lines()` no longer holds; the single views point into the text and
// stay good.
void MolBlockLineSplit::grow() { storage_.resize(std::max<std::size_t>(2 * storage_.size(), 16)); }

std::string_view drop_trailing_cr(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view column_field(std::string_view line, std::size_t start, std::size_t width) noexcept {
  if (start >= line.size()) return {};
  // Compares `width` with what is left instead of adding first, so a huge width cannot wrap. With
  // 4 bytes, start 2 and width 3, only 2 are left and the end is 4.
  const std::size_t end = width > line.size() - start ? line.size() : start + width;
  if (is_utf8_continuation(line[start]) || (end < line.size() && is_utf8_continuation(line[end]))) return {};
  return line.substr(start, end - start);
}

std::optional<double> plain_decimal_field(std::string_view field) noexcept {
  // Powers of ten that a double holds exactly; 15 digits make an integer below 2^53, also exact.
  static constexpr double k_powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int k_max_digits = 15;
  const std::size_t n = field.size();
  // The common layout, ten columns with four decimals ("   -1.2345"), first without a scan; the
  // value is the one the scan below gives.
  if (n == 10) {
    // The helper reads ten bytes with no length check of its own, so it may be called only under
    // this test of `n`. A field it declines goes on to the scan.
    if (const std::optional<double> usual = four_decimal_columns(field.data())) return usual;
  }
  std::size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  const bool negative = i < n && field[i] == '-';
  if (negative) ++i;
  std::uint64_t digits = 0;
  int digit_count = 0;
  int fraction_digits = -1;  // -1 until the point
  for (; i < n; ++i) {
    const char c = field[i];
    if (is_digit_char(c)) {
      // Leading zeros count towards the limit too, so sixteen digits are declined even when their
      // value is small. This cap also keeps `fraction_digits` within the table of powers.
      if (++digit_count > k_max_digits) return std::nullopt;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (c == '.' && fraction_digits < 0) {
      fraction_digits = 0;
    } else {
      // A second point also lands here, and the loop over trailing blanks then refuses it, so
      // "1.2.3" gives nothing.
      break;
    }
  }
  // Refuses blank fields, a lone "-" and a lone ".", which would otherwise come out as zero.
  if (digit_count == 0) return std::nullopt;
  for (; i < n; ++i) {
    if (field[i] != ' ') return std::nullopt;
  }
  // One exact integer over one exact power of ten: the division rounds once, to nearest with ties
  // to even, which is the correctly rounded value of the text; a zero keeps its sign.
  const double value = static_cast<double>(digits) / k_powers_of_ten[fraction_digits < 0 ? 0 : fraction_digits];
  return negative ? -value : value;
}

bool is_absent_field(std::string_view raw) noexcept { return raw == "  0" || raw == " 0"; }

bool fields_absent_from(std::string_view line, std::size_t start, std::string_view absent) noexcept {
  if (line.size() <= start) return true;
  const std::string_view tail = line.substr(start, absent.size());
  // A field cut before a UTF-8 continuation byte reads as empty rather than absent.
  const std::size_t after = start + tail.size();
  // `tail` is shorter than `absent` only when the line ends early, so a prefix match covers both a
  // full run and a line cut within it.
  return absent.starts_with(tail) && (after == line.size() || !is_utf8_continuation(line[after]));
}

std::optional<std::pair<std::size_t, std::size_t>> non_ascii_columns(std::string_view line, std::size_t start,
                                                                     std::size_t width) noexcept {
  if (start >= line.size()) return std::nullopt;
  const std::size_t end = std::min(line.size(), start + width);
  for (std::size_t i = start; i < end; ++i) {
    // `start` counts from 0 and `end` is exclusive, so only the first needs 1 added: start 30 and
    // width 3 give columns 31 to 33.
    if (static_cast<unsigned char>(line[i]) >= 0x80) return std::pair{start + 1, end};
  }
  // A continuation byte just after the field ends a character that began inside it.
  if (end < line.size() && is_utf8_continuation(line[end])) return std::pair{start + 1, end};
  return std::nullopt;
}

SdfReadError non_ascii_field_error(std::string_view what, std::pair<std::size_t, std::size_t> columns,
                                   std::uint64_t line_number) {
  return parse_error(std::string(what) + " on line " + std::to_string(line_number) + ": columns " +
                     std::to_string(columns.first) + "-" + std::to_string(columns.second) + " hold a non-ASCII byte");
}

Result<std::string_view, SdfReadError> text_columns(std::string_view line, std::size_t start, std::size_t width,
                                                    std::uint64_t line_number) {
  if (start >= line.size()) return std::string_view{};
  const std::size_t end = width > line.size() - start ? line.size() : start + width;
  // The same test as in `column_field`, but reported as an error. A field wholly past the line's
  // end has already returned as empty text, which is no error.
  if (is_utf8_continuation(line[start]) || (end < line.size() && is_utf8_continuation(line[end]))) {
    return fail(parse_error("columns " + std::to_string(start + 1) + "-" + std::to_string(end) + " of line " +
                            std::to_string(line_number) + " cut a character of the text"));
  }
  return line.substr(start, end - start);
}

SdfReadError coordinate_out_of_range(std::uint64_t line_number) {
  return parse_error("Cannot process coordinates on line " + std::to_string(line_number) +
                     ": a coordinate lies beyond the coordinate limit of 1e15");
}

Result<std::uint32_t, SdfReadError> read_unsigned_field(std::string_view line, std::size_t start,
                                                        std::uint64_t line_number) {
  if (start >= line.size()) return 0u;
  // Counts and atom numbers are written right-aligned: blanks, then digits to the field's end.
  if (const std::optional<std::uint32_t> usual = plain_count_columns(line, start)) return *usual;
  // Must come before the slice: `column_field` gives an empty text for a cut character, and
  // `lenient_value` would read that as 0 without complaint.
  if (const auto columns = non_ascii_columns(line, start, 3))
    return fail(non_ascii_field_error("Cannot convert a field to unsigned int", *columns, line_number));
  const std::string_view raw = column_field(line, start, 3);
  const auto v = lenient_value(raw, false);
  if (!v) return fail(parse_error(quoted_field_message(raw, "unsigned int", line_number)));
  return static_cast<std::uint32_t>(*v);
}

Result<std::int32_t, SdfReadError> read_signed_field(std::string_view line, std::size_t start, std::size_t width,
                                                     std::uint64_t line_number) {
  if (start >= line.size()) return 0;
  if (const auto columns = non_ascii_columns(line, start, width))
    return fail(non_ascii_field_error("Cannot convert a field to int", *columns, line_number));
  const std::string_view raw = column_field(line, start, width);
  const auto v = lenient_value(raw, true);
  if (!v) return fail(parse_error(quoted_field_message(raw, "int", line_number)));
  return static_cast<std::int32_t>(*v);
}

// Nothing means a disallowed character. Blank and out-of-range texts both give 0, so the caller
// cannot tell them from a written zero.
std::optional<std::uint32_t> parse_unsigned_field_text(std::string_view text) noexcept {
  const auto v = lenient_value(text, false);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> parse_signed_field_text(std::string_view text) noexcept {
  const auto v = lenient_value(text, true);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

Result<std::int32_t, SdfReadError> read_strict_int_column(std::string_view line, std::size_t start, std::size_t width,
                                                          std::uint64_t line_number) {
  // There is no early return for a start past the line's end, unlike in the lenient readers: the
  // field is then empty and fails below as a conversion error.
  if (const auto columns = non_ascii_columns(line, start, width))
    return fail(non_ascii_field_error("Cannot convert a field to unsigned int", *columns, line_number));
  const std::string_view raw = column_field(line, start, width);
  std::string_view t = raw;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  bool ok = !t.empty();
  // Each character left after trimming must be a digit, because `digit_run` alone would accept "1
  // 2" as 1.
  for (char c : t) ok = ok && is_digit_char(c);
  const auto v = ok ? digit_run(t, 0, std::numeric_limits<std::uint32_t>::max()) : std::nullopt;
  if (!v) return fail(parse_error(quoted_field_message(raw, "unsigned int", line_number)));
  auto bits = static_cast<std::uint32_t>(*v);
  // Unsigned subtraction wraps by definition, and the cast keeps the bits: "-5" becomes 4294967291
  // and returns as -5, while an unsigned "4294967295" returns as -1.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::string decimal_text(std::int64_t value) {
  if (value >= 0 && value <= 9) return std::string(1, static_cast<char>('0' + value));  // most bond types
  return std::to_string(value);
}

Result<void, SdfReadError> set_atom_text_property(model::PropertyStore& props, std::string_view key,
                                                  std::string value) {
  return insert_text(props, key, std::move(value), 0);
}
Result<void, SdfReadError> set_bond_text_property(model::Bond& bond, std::string_view key, std::string value) {
  return bond.edit_properties(
      [&](model::PropertyStore& props) { return insert_text(props, key, std::move(value), 1); });
}
Result<void, SdfReadError> set_molecule_text_property(model::PropertyStore& props, std::string_view key,
                                                      std::string value) {
  return insert_text(props, key, std::move(value), 2);
}

bool atom_has_stereo_care(const model::PropertyStore& props) noexcept {
  if (props.empty()) return false;
  const model::PropertyValue* v = props.get(model::keys::k_mol_stereo_care);
  if (v == nullptr) return false;
  if (const auto* text = v->as_string()) {
    const auto n = parse_signed_field_text(text->view());
    // A text with a disallowed character counts as not set, and so does one out of range, since it
    // reads as 0.
    return n && *n != 0;
  }
  if (const auto* i = v->as_int()) return *i != 0;
  // The upper bound matches the signed reader: 2147483648 counts as not set whether it is stored
  // as a `UInt` or as text.
  if (const auto* u = v->as_uint()) return *u >= 1 && *u <= 2147483647u;
  return false;
}

std::string on_line(std::string text, std::uint64_t line_number) {
  text += " on line ";
  text += std::to_string(line_number);
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += errors::excerpt(text);
  out += '\'';
  return out;
}

SdfReadError parse_error(std::string text) { return SdfReadError::Parse{std::move(text)}; }

}  // namespace quillmere::io::detail
