// PDB field readers: the lenient decimal grammar and the fixed-column readers every record uses.
#include "quillmere/bio/pdb_fields.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "quillmere/platform/utf8.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::bio {

namespace {

using errors::MmcifWriteError;

// An index past the end reads as 0, so the fixed-column readers below can test a column of a
// cut-short field without a bounds check. The cast keeps bytes from 0x80 up positive where char is
// signed.
constexpr std::uint8_t byte_at(std::string_view s, std::size_t i) noexcept {
  return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}
constexpr bool is_digit(std::uint8_t b) noexcept { return b >= '0' && b <= '9'; }
constexpr bool is_alpha(std::uint8_t b) noexcept { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
// Clearing bit 0x20 upper-cases a letter but also moves other bytes: a space becomes 0 and '1'
// becomes 0x11. element_from_symbol and pdb_date_to_iso rely on those moved values.
constexpr std::uint8_t fold(std::uint8_t b) noexcept { return static_cast<std::uint8_t>(b & ~0x20u); }

// Needs at <= s.size(), since the unsigned subtraction would wrap otherwise. `word` should hold
// letters only, because fold makes some punctuation compare equal too.
bool word_at(std::string_view s, std::size_t at, std::string_view word) noexcept {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (fold(static_cast<std::uint8_t>(s[at + i])) != fold(static_cast<std::uint8_t>(word[i]))) return false;
  }
  return true;
}

// When the conversion reports a value out of range, whether it overflowed (true) or underflowed:
// the decimal exponent of the first significant digit decides.
bool decimal_overflows(std::string_view mantissa, std::int64_t exponent) noexcept {
  std::int64_t position = 0;  // power of ten of the first significant digit, plus one
  bool seen_point = false, seen_digit = false;
  std::int64_t int_digits = 0, leading_fraction_zeros = 0;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      if (!seen_point) {
        // Zeros ahead of the first significant digit are not counted, so "007" has one integer
        // digit and "0.001" has none.
        if (c != '0' || seen_digit) {
          seen_digit = true;
          ++int_digits;
        }
      } else if (!seen_digit) {
        if (c == '0')
          ++leading_fraction_zeros;
        else
          seen_digit = true;
      }
    }
  }
  // "1e400" gives 1 + 400 > 0, an overflow; "0.001e-400" gives -2 - 400, an underflow.
  position = int_digits > 0 ? int_digits : -leading_fraction_zeros;
  return position + exponent > 0;
}

// Accumulates decimal digits with a 32-bit overflow check; nothing on overflow.
struct DigitRun {
  // The magnitude without its sign; the callers negate it.
  std::int64_t value = 0;
  std::size_t end = 0;
  bool any = false;
  // Stays set once a digit has pushed the value out of range, even though the scan goes on to the
  // end of the digits.
  bool overflow = false;
};

// `negative` widens the range by one, so 2147483648 is accepted only after a minus sign. The check
// follows each digit, which keeps the 64-bit product itself far from overflowing. `limit` may lie
// past the end of `s`, as byte_at then gives 0 and the loop stops.
DigitRun read_digits(std::string_view s, std::size_t at, std::size_t limit, bool negative) noexcept {
  DigitRun r;
  r.end = at;
  while (r.end < limit && is_digit(byte_at(s, r.end))) {
    r.value = r.value * 10 + (byte_at(s, r.end) - '0');
    if ((!negative && r.value > std::numeric_limits<std::int32_t>::max()) ||
        (negative && -r.value < std::numeric_limits<std::int32_t>::min())) {
      r.overflow = true;
      r.value = 0;
    }
    r.any = true;
    ++r.end;
  }
  return r;
}

// Reads base 36 up to the first byte that is neither digit nor letter, then subtracts `offset` so
// that the lettered numbers follow on from the decimal ones. With width 4, "A000" is 10 * 36^3 =
// 466560, less 456560 gives 10000, the number after 9999. With width 5, "A0000" is 16796160, less
// 16696160 gives 100000.
std::int32_t hybrid36(std::string_view s, std::size_t width, std::int64_t offset) noexcept {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint8_t b = byte_at(s, i);
    int d;
    if (is_digit(b))
      d = b - '0';
    else if (is_alpha(b))
      d = (b | 0x20) - 'a' + 10;
    else
      break;
    v = v * 36 + d;
  }
  return static_cast<std::int32_t>(v - offset);
}

}  // namespace

// Reads the longest number at the front of the field and reports in `consumed` where it stopped,
// leaving the caller to judge the rest. whole_number depends on this: it refuses a field with
// other bytes after `consumed`.
SourceDecimal parse_source_decimal(std::string_view field) noexcept {
  if (const auto nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
  SourceDecimal out;
  std::size_t i = 0;
  while (i < field.size() && is_pdb_blank(byte_at(field, i))) ++i;
  // A blank field is consumed whole with `found` unset, which is how whole_number tells it from a
  // field of unreadable text.
  if (i == field.size()) {
    out.consumed = i;
    return out;
  }
  // std::from_chars takes a leading '-' but not a '+', so the plus is stepped over before `start`
  // is set and the minus after it.
  if (field[i] == '+') ++i;
  const std::size_t start = i;
  bool negative = false;
  if (i < field.size() && field[i] == '-') {
    negative = true;
    ++i;
  }
  const std::size_t after_sign = i;
  const std::size_t rest = field.size() - after_sign;
  if (rest >= 3) {
    if (word_at(field, after_sign, "inf")) {
      // The longer word is tried first; "infinite" matches only "inf" and leaves "inite"
      // unconsumed.
      const std::size_t n = rest >= 8 && word_at(field, after_sign, "infinity") ? 8 : 3;
      out.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      out.consumed = after_sign + n;
      out.cls = 2;
      out.found = true;
      return out;
    }
    if (word_at(field, after_sign, "nan")) {
      std::size_t n = 3;
      // A bracketed suffix counts only when it is closed: "nan(12)" consumes seven bytes, "nan(12"
      // only three.
      if (rest >= 5 && field[after_sign + 3] == '(') {
        std::size_t j = after_sign + 4;
        while (j < field.size() && (is_alpha(byte_at(field, j)) || is_digit(byte_at(field, j)) || field[j] == '_')) ++j;
        if (j < field.size() && field[j] == ')') n = j + 1 - after_sign;
      }
      out.value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
      out.consumed = after_sign + n;
      out.cls = 2;
      out.found = true;
      return out;
    }
  }
  std::size_t j = after_sign;
  bool digits = false;
  while (j < field.size() && is_digit(byte_at(field, j))) {
    ++j;
    digits = true;
  }
  if (j < field.size() && field[j] == '.') {
    ++j;
    while (j < field.size() && is_digit(byte_at(field, j))) {
      ++j;
      digits = true;
    }
  }
  // A lone '-' or '.' is no number. `consumed` goes back to `start`, so the offending byte stays
  // visible to the caller as unread.
  if (!digits) {
    out.consumed = start;
    return out;
  }
  const std::size_t mantissa_end = j;
  std::int64_t exponent = 0;
  if (j < field.size() && (field[j] == 'e' || field[j] == 'E')) {
    std::size_t k = j + 1;
    bool exp_negative = false;
    if (k < field.size() && (field[k] == '+' || field[k] == '-')) {
      exp_negative = field[k] == '-';
      ++k;
    }
    // The exponent is taken only if a digit follows the 'e' and its sign; otherwise `j` stays on
    // the 'e', and "1e+" reads as 1 with "e+" left over.
    if (k < field.size() && is_digit(byte_at(field, k))) {
      while (k < field.size() && is_digit(byte_at(field, k))) {
        // Growth stops once the value reaches 100000, so a long run of digits cannot overflow.
        // This copy serves decimal_overflows alone; the conversion reads the exponent from the
        // text.
        if (exponent < 100000) exponent = exponent * 10 + (field[k] - '0');
        ++k;
      }
      if (exp_negative) exponent = -exponent;
      j = k;
    }
  }
  const std::string_view text = field.substr(start, j - start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  static_cast<void>(ptr);
  // std::from_chars leaves `value` unchanged for both overflow and underflow, so the digits must
  // decide between infinity and zero. The mantissa passed on has no sign, hence the negation
  // afterwards.
  if (ec == std::errc::result_out_of_range) {
    const std::string_view mantissa = field.substr(after_sign, mantissa_end - after_sign);
    value = decimal_overflows(mantissa, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  // Tells a written zero from a number too small to hold: "0.000" gets class 2, while "1e-400"
  // also reads 0 but gets class 1, as an overflow to infinity does.
  bool nonzero_digit = false;
  for (std::size_t k = after_sign; k < mantissa_end; ++k) nonzero_digit |= field[k] >= '1' && field[k] <= '9';
  out.value = value;
  out.consumed = j;
  out.found = true;
  out.cls = (std::isinf(value) || (value == 0.0 && nonzero_digit)) ? 1 : 2;
  return out;
}

// Lenient by design of its loops: digits end at the first other byte, so "12x" gives 12.
// read_atom_record therefore runs whole_sequence_number on the same columns before it gets here.
PdbSeqNumber parse_pdb_seq_id(std::string_view five) noexcept {
  PdbSeqNumber out;
  const std::uint8_t code = byte_at(five, 4);
  if (code != '\n' && code != '\r' && code != ' ') out.ins_code = code;
  const std::string_view num = five.substr(0, std::min<std::size_t>(4, five.size()));
  const std::uint8_t first = byte_at(num, 0);
  // A first byte in this range selects hybrid-36, so "A000" is 10000. At most four characters are
  // read, so neither branch can leave the 32-bit range.
  if (first >= 0x41 && first <= 0x7f) {
    out.number = hybrid36(num, 4, 456560);
    return out;
  }
  std::size_t i = 0;
  while (i < 3 && is_pdb_blank(byte_at(num, i))) ++i;
  // Only three blanks are skipped above, which leaves `i` on a real column; the fourth is tested
  // here to recognise an all-blank number.
  if (i == 3 && is_pdb_blank(byte_at(num, 3))) return out;
  bool negative = false;
  if (byte_at(num, i) == '+' || byte_at(num, i) == '-') {
    negative = byte_at(num, i) == '-';
    ++i;
  }
  const DigitRun r = read_digits(num, i, 4, negative);
  out.number = static_cast<std::int32_t>(negative ? -r.value : r.value);
  return out;
}

Result<ResidueAddress, MmcifWriteError> parse_residue_key(std::string_view seq_five, std::string_view name_three) {
  const PdbSeqNumber seq = parse_pdb_seq_id(seq_five);
  std::size_t i = 0;
  while (i < 2 && is_pdb_blank(byte_at(name_three, i))) ++i;
  std::string_view name = name_three.substr(std::min(i, name_three.size()));
  if (i == 2 && is_pdb_blank(byte_at(name_three, 2))) name = {};
  // On a short line the terminator can fall inside the name columns, so the name is cut there
  // before trailing blanks are removed.
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (is_pdb_line_end(byte_at(name, k))) {
      name = name.substr(0, k);
      break;
    }
  }
  while (!name.empty() && is_pdb_blank(static_cast<std::uint8_t>(name.back()))) name.remove_suffix(1);
  for (char c : name) {
    if (static_cast<std::uint8_t>(c) >= 0x80)
      return fail(MmcifWriteError(MmcifWriteError::ResidueNameNotAscii{static_cast<std::uint8_t>(c)}));
  }
  ResidueAddress out;
  out.sequence_number = seq.number;
  if (seq.ins_code && *seq.ins_code != ' ') out.insertion_code = seq.ins_code;
  // The dereference relies on the loop above having refused each byte from 0x80 up.
  out.name = *ResidueName::from_ascii(name);
  return out;
}

// read_atom_record stores this value and read_anisou_record compares its own against it, so both
// records must go on using the same reader. A field without digits gives 0, and digits end at the
// first other byte.
std::int32_t parse_hybrid36_serial(std::string_view five) noexcept {
  const std::uint8_t first = byte_at(five, 0);
  if (is_alpha(first)) return hybrid36(five, 5, 16696160);
  // These are the non-letters above 'Z' and 'z'. The result equals what hybrid36 would give on
  // stopping at its first byte: 0 less the offset.
  if ((first >= 0x5b && first <= 0x60) || (first >= 0x7b && first <= 0x7f)) return -16696160;
  std::size_t i = 0;
  while (i < 4 && is_pdb_blank(byte_at(five, i))) ++i;
  bool negative = false;
  if (byte_at(five, i) == '+' || byte_at(five, i) == '-') {
    negative = byte_at(five, i) == '-';
    ++i;
  }
  const DigitRun r = read_digits(five, i, 5, negative);
  return static_cast<std::int32_t>(negative ? -r.value : r.value);
}

// Only overflow yields nothing: "2147483648" is refused, "-2147483648" is accepted. A blank field
// gives 0 and text after the digits is ignored, so a caller that must tell these apart has to look
// at the field itself.
std::optional<std::int32_t> parse_source_int(std::string_view field) noexcept {
  std::size_t i = 0;
  while (i < field.size() && is_pdb_blank(byte_at(field, i))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  const DigitRun r = read_digits(field, i, field.size(), negative);
  if (r.overflow) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -r.value : r.value);
}

// Returns a view into the caller's bytes, valid only as long as they are. The cut at the line end
// comes before the trailing trim, so "AB \n" becomes "AB".
std::string_view trim_field_text(std::string_view field) noexcept {
  std::size_t i = 0;
  while (i < field.size() && is_pdb_blank(byte_at(field, i))) ++i;
  field.remove_prefix(i);
  for (std::size_t k = 0; k < field.size(); ++k) {
    if (is_pdb_line_end(byte_at(field, k))) {
      field = field.substr(0, k);
      break;
    }
  }
  while (!field.empty() && is_pdb_blank(static_cast<std::uint8_t>(field.back()))) field.remove_suffix(1);
  return field;
}

// The copy is made only after the check, so a returned string holds valid UTF-8. On failure,
// valid_up_to counts from the start of `bytes`, and the field's offset is carried beside it.
Result<std::string, PdbTextFailure> owned_checked_text(std::string_view bytes, std::size_t field_offset) {
  if (const auto bad = platform::check_utf8(bytes)) return fail(PdbTextFailure{field_offset, bad->valid_up_to});
  return std::string(bytes);
}

Result<std::string, PdbTextFailure> parse_name_field(std::string_view line, std::size_t offset) {
  // substr throws when the offset is past the end; the test makes a line that stops before the
  // field give an empty name instead.
  const std::string_view four = offset < line.size() ? line.substr(offset, 4) : std::string_view();
  std::size_t i = 0;
  while (i < 3 && is_pdb_blank(byte_at(four, i))) ++i;
  std::string_view name = four.substr(std::min(i, four.size()));
  if (i == 3 && is_pdb_blank(byte_at(four, 3))) name = {};
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (is_pdb_line_end(byte_at(name, k))) {
      name = name.substr(0, k);
      break;
    }
  }
  while (!name.empty() && is_pdb_blank(static_cast<std::uint8_t>(name.back()))) name.remove_suffix(1);
  return owned_checked_text(name, offset);
}

// Matches either letter case. Deuterium comes back as atomic number 1 with the flag set, so code
// that looks at the number alone sees hydrogen.
PdbElement element_from_symbol(std::uint8_t c1, std::uint8_t c2) noexcept {
  auto one_letter = [](std::uint8_t c) -> PdbElement {
    switch (fold(c)) {
      case 'B':
        return {5, false};
      case 'C':
        return {6, false};
      case 'D':
        return {1, true};
      case 'F':
        return {9, false};
      case 'H':
        return {1, false};
      case 'I':
        return {53, false};
      case 'K':
        return {19, false};
      case 'N':
        return {7, false};
      case 'O':
        return {8, false};
      case 'P':
        return {15, false};
      case 'S':
        return {16, false};
      case 'U':
        return {92, false};
      case 'V':
        return {23, false};
      case 'W':
        return {74, false};
      case 'Y':
        return {39, false};
      default:
        return {};
    }
  };
  if (c1 == 0) return {};
  if (c1 == ' ') return one_letter(c2);
  // True when c2 is a space, NUL or line end, which fold to 0, 0, 0x0a and 0x0d, so "C" at the end
  // of a line is still carbon. Digits fold to 0x10 and up and go on to the search, where they
  // match nothing.
  if (fold(c2) < 0x0e) return one_letter(c1);
  for (std::size_t z = 1; z <= types::k_max_atomic_number; ++z) {
    const std::string_view s = types::k_element_symbols[z];
    if (s.size() == 2 && fold(static_cast<std::uint8_t>(s[0])) == fold(c1) &&
        fold(static_cast<std::uint8_t>(s[1])) == fold(c2)) {
      return {static_cast<std::uint8_t>(z), false};
    }
  }
  return {};
}

// Column position carries the meaning: " CA " has a blank first and reads as carbon, while "CA  "
// reads as calcium. Names with a leading digit, such as "1HB ", take the letter after it.
PdbElement element_from_atom_name(std::string_view name4) noexcept {
  const std::uint8_t n1 = byte_at(name4, 0), n2 = byte_at(name4, 1), n4 = byte_at(name4, 3);
  // One-letter symbols taken from a name are upper case by the format's convention; a lower-case
  // letter there is no element.
  auto exact_one_letter = [](std::uint8_t c) -> PdbElement {
    if (c < 'A' || c > 'Z') return {};
    return element_from_symbol(' ', c);
  };
  if (is_pdb_blank(n1) || is_digit(n1)) return exact_one_letter(n2);
  if (is_digit(n2)) return exact_one_letter(n1);
  // A name that fills its fourth column and starts with D or H is taken as a hydrogen before the
  // two-letter lookup: "HG11" is hydrogen, whereas "HG  " falls through to mercury. Moving these
  // tests below the lookup would turn such hydrogens into metals.
  if (!is_pdb_blank(n4) && fold(n1) == 'D') return {1, true};
  if (!is_pdb_blank(n4) && fold(n1) == 'H') return {1, false};
  return element_from_symbol(n1, n2);
}

// Stores one row per call, so a full transform needs the lines for digits 1, 2 and 3. A result of
// 1 to 3 means that row was written. Any other result leaves `transform` untouched: 0 for a short
// line, otherwise the byte's distance from '0', such as 4 for '4' or -16 for a space.
int read_transform_row(std::string_view line, BioTransform& transform) noexcept {
  if (line.size() < 46) return 0;
  const std::uint8_t digit = byte_at(line, 5);
  if (digit < '1' || digit > '3') return static_cast<int>(digit) - '0';
  const std::size_t r = digit - '1';
  for (std::size_t c = 0; c < 3; ++c) transform.matrix[r][c] = parse_source_decimal(line.substr(10 + 10 * c, 10)).value;
  // The length test at the top guarantees at least one byte at offset 45, so this substr cannot
  // throw; the width shrinks to what the line still has.
  transform.translation[r] = parse_source_decimal(line.substr(45, std::min<std::size_t>(10, line.size() - 45))).value;
  return static_cast<int>(r) + 1;
}

// Turns "15-MAR-24" into "2024-03-15". Fewer than nine characters, or a non-digit in the day or
// the first two year columns, gives an empty string. The day and month are not checked against the
// calendar.
std::string pdb_date_to_iso(std::string_view date) {
  const std::size_t count = date.size();
  auto at = [&](std::size_t i) { return byte_at(date, i); };
  if (count <= 8 || !is_digit(at(0)) || !is_digit(at(1)) || !is_digit(at(7)) || !is_digit(at(8))) return {};
  std::string out;
  if (count >= 11 && is_digit(at(9)) && is_digit(at(10))) {
    out.append(date.substr(7, 4));
  } else {
    // Two-digit years pivot at 70: "69" becomes 2069 and "70" becomes 1970.
    out += at(7) < '7' ? "20" : "19";
    out.append(date.substr(7, 2));
  }
  char needle[3];
  std::size_t len = 0;
  for (std::size_t i = 3; i < 6; ++i) {
    const std::uint8_t b = fold(at(i));
    if (b == 0) break;
    needle[len++] = static_cast<char>(b);
  }
  // Each month name is followed by its two digits, so a match at `p` has its number at p + 3 and p
  // + 4: "MAR" is found at 10, and 13 and 14 hold "03". Folding moves digits in the needle out of
  // the digit range, so they cannot match the numbers here.
  constexpr std::string_view k_months = "JAN01FEB02MAR03APR04MAY05JUN06JUL07AUG08SEP09OCT10NOV11DEC122222";
  const std::size_t p = k_months.find(std::string_view(needle, len));
  out += '-';
  if (p == std::string_view::npos) {
    out += "xx";
  } else {
    out += k_months[p + 3];
    out += k_months[p + 4];
  }
  out += '-';
  out.append(date.substr(0, 2));
  return out;
}

}  // namespace quillmere::bio
