// MMFF parameter text readers: physical lines, comment lines, tab-separated fields, the two blank-line
// rules, the integer and float grammars, and one reader per table.
#include "quillmere/forcefields/mmff/params_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace quillmere::forcefields {
namespace {

using errors::MmffParamParseCause;
using errors::MmffParamTable;

// The texts' own rule for a line without fields: most tables refuse any such line as empty; the
// tables read under the empty-line rule refuse a line of length zero and let a line of tabs fail on
// its first field instead.
enum class MmffBlankRule : std::uint8_t { EmptyLine, NoField };

// Lines are counted from 1 and columns from 0, where a column is the position of a field and not
// of a character. The cause is moved in because it may own the text of the offending field.
MmffParamParseError mmff_parse_error(MmffParamTable table, std::uint64_t line, std::uint64_t column,
                                     MmffParamParseCause cause) {
  return MmffParamParseError{table, line, column, std::move(cause)};
}

// Optional sign, one or more ASCII digits, nothing else; accumulated as an unsigned 32-bit value
// that a minus sign negates modulo 2^32.
std::optional<std::uint32_t> parse_mmff_unsigned(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A lone sign is refused here, after the sign has been removed.
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit accumulator cannot wrap however long the input is. 4294967295 is accepted and
    // 4294967296 is not.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  const auto magnitude = static_cast<std::uint32_t>(value);
  // Negation wraps, so "-1" becomes 4294967295 and "-0" stays 0.
  return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

// Folds only the first argument, so the second must already be in lower case. It handles ASCII
// letters alone and does not depend on the locale.
bool mmff_equals_ignoring_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_mmff_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A decimal number in the usual form: digits with an optional point and fraction, a point and
// digits, or digits and a bare point, then an optional exponent. On success `order` is the decimal
// order of magnitude of the first significant digit (0 for a value of 1 to 10), saturated.
bool is_mmff_decimal(std::string_view s, std::int64_t& order) noexcept {
  // The counters serve only to work out the order; the digits themselves are converted later by
  // std::from_chars.
  std::size_t p = 0;
  std::size_t int_digits = 0, significant_int = 0, leading_fraction_zeros = 0, fraction_digits = 0;
  bool seen_nonzero = false;
  while (p < s.size() && is_mmff_digit(s[p])) {
    if (s[p] != '0') seen_nonzero = true;
    // Leading zeros do not count, so "00123" has three significant integer digits.
    if (seen_nonzero) ++significant_int;
    ++int_digits;
    ++p;
  }
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && is_mmff_digit(s[p])) {
      // Counts the zeros between the point and the first nonzero digit, provided the integer part
      // was zero or absent: two for "0.0025", none for "3.002".
      if (!seen_nonzero && s[p] == '0') ++leading_fraction_zeros;
      if (s[p] != '0') seen_nonzero = true;
      ++fraction_digits;
      ++p;
    }
  }
  // At least one digit is needed on either side, which refuses a lone point and an exponent
  // without a number before it.
  if (int_digits == 0 && fraction_digits == 0) return false;
  std::int64_t exponent = 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      negative = s[p] == '-';
      ++p;
    }
    if (p >= s.size() || !is_mmff_digit(s[p])) return false;
    while (p < s.size() && is_mmff_digit(s[p])) {
      // Stops growing once the exponent reaches a thousand million, so it cannot overflow 64 bits.
      // The remaining digits are still consumed, as the whole field must be checked.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[p] - '0');
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  if (p != s.size()) return false;
  // With integer digits the first significant one sets the order: "250" gives 2. Otherwise the
  // fraction's zeros do: "0.0025" gives -3, and "0.0025e5" gives 2 after the exponent is added.
  const auto base = significant_int > 0 ? static_cast<std::int64_t>(significant_int) - 1
                                        : -static_cast<std::int64_t>(leading_fraction_zeros) - 1;
  order = base + exponent;
  return true;
}

// Optional sign, then nan, inf or infinity in any letter case, nan(...) (five characters at least),
// or a decimal number converted to the nearest double. A decimal whose value overflows fails; one
// that underflows reads as a zero of its sign.
std::optional<double> parse_mmff_float(std::string_view s) noexcept {
  // The sign is taken off here because std::from_chars does not accept a leading plus. A second
  // sign, as in "+-1", is then refused by the decimal check.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const auto sign = [negative](double v) { return negative ? -v : v; };
  if (mmff_equals_ignoring_case(s, "inf") || mmff_equals_ignoring_case(s, "infinity"))
    return sign(std::numeric_limits<double>::infinity());
  // The shortest bracketed form is "nan()", and whatever stands between the brackets is ignored.
  // The size test keeps "nan(" alone from passing.
  if (mmff_equals_ignoring_case(s, "nan") ||
      (s.size() >= 5 && mmff_equals_ignoring_case(s.substr(0, 4), "nan(") && s.back() == ')'))
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  std::int64_t order = 0;
  // The grammar is checked first because std::from_chars stops quietly at the first character it
  // cannot use. The check also supplies the order needed below.
  if (!is_mmff_decimal(s, order)) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // std::from_chars reports overflow and underflow with the same code and leaves the value
  // untouched, so the order has to tell them apart. "1e400" has order 400 and fails; "-1e-400" has
  // order -400 and reads as -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (order >= 0) return std::nullopt;
    return sign(0.0);
  }
  if (ec != std::errc() || end != s.data() + s.size() || std::isinf(value)) return std::nullopt;
  return sign(value);
}

// The non-empty tab-separated fields of one line, taken in order; a field asked for beyond the last
// is `MissingToken` at its position.
class MmffLineFields {
 public:
  // Keeps only a view of the line, and the fields returned are views too, so the table text must
  // outlive them.
  MmffLineFields(MmffParamTable table, std::uint64_t line, std::string_view text) noexcept
      : table_(table), line_(line), rest_(text) {}

  // Skips any run of tabs before a field, so doubled tabs do not create empty fields: a line of
  // tab, 5, tab, tab, 7 yields 5 at position 0 and 7 at position 1. Spaces do not separate and
  // stay part of the field.
  [[nodiscard]] Result<std::string_view, MmffParamParseError> text() {
    const std::size_t start = rest_.find_first_not_of('\t');
    if (start == std::string_view::npos) {
      return fail(mmff_parse_error(table_, line_, column_, MmffParamParseCause::MissingToken{}));
    }
    rest_.remove_prefix(start);
    // The last field has no tab after it; std::min turns the npos from find into the length of the
    // rest.
    const std::size_t end = std::min(rest_.find('\t'), rest_.size());
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end);
    // Remembers the position of the field just taken, since column_ already points to the next
    // one. Conversion errors are reported with this value.
    last_column_ = column_++;
    return field;
  }

  // The field must be present but its content is not examined.
  [[nodiscard]] Result<void, MmffParamParseError> skip() {
    QM_TRY(std::string_view field, text());
    static_cast<void>(field);
    return {};
  }

  // On failure the field is copied into the error, which therefore does not depend on the table
  // text staying alive.
  [[nodiscard]] Result<std::uint32_t, MmffParamParseError> unsigned32() {
    QM_TRY(std::string_view field, text());
    if (const auto v = parse_mmff_unsigned(field)) return *v;
    return fail(
        mmff_parse_error(table_, line_, last_column_, MmffParamParseCause::InvalidUnsigned{std::string(field)}));
  }

  // Byte columns keep the low eight bits.
  [[nodiscard]] Result<std::uint8_t, MmffParamParseError> byte() {
    // The number must first fit the 32-bit grammar and is then cut down, so "300" gives 44 and
    // "-1" gives 255, without an error.
    QM_TRY(std::uint32_t v, unsigned32());
    return static_cast<std::uint8_t>(v & 0xFFu);
  }

  [[nodiscard]] Result<double, MmffParamParseError> real() {
    QM_TRY(std::string_view field, text());
    if (const auto v = parse_mmff_float(field)) return *v;
    return fail(mmff_parse_error(table_, line_, last_column_, MmffParamParseCause::InvalidFloat{std::string(field)}));
  }

 private:
  MmffParamTable table_;
  std::uint64_t line_;
  std::string_view rest_;
  // Position of the next field to take. When the line runs out, this is the position reported as
  // missing.
  std::uint64_t column_ = 0;
  std::uint64_t last_column_ = 0;
};

// Calls `row` with the fields of every line that is not a comment, after the blank-line rule.
template <class RowFn>
Result<void, MmffParamParseError> for_each_mmff_row(std::string_view text, MmffParamTable table, MmffBlankRule rule,
                                                    RowFn&& row) {
  std::uint64_t line_number = 0;
  while (true) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;  // text after the last line feed is not read
    std::string_view line = text.substr(0, lf);
    // The line is cut off the front before it is examined, so the continue below still moves on to
    // the next one.
    text.remove_prefix(lf + 1);
    // Lets texts with CRLF line ends read the same. It must come before the blank test, since a
    // remaining carriage return would count as a field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines are counted too, so a reported number matches the line in the text.
    ++line_number;
    // The star has to be the very first character; after a tab it is ordinary field text.
    if (!line.empty() && line.front() == '*') continue;
    // A line of two tabs is EmptyProcessedLine under NoField. Under EmptyLine it passes, and the
    // row's first read then fails with MissingToken at position 0.
    const bool blank =
        rule == MmffBlankRule::EmptyLine ? line.empty() : line.find_first_not_of('\t') == std::string_view::npos;
    if (blank) return fail(mmff_parse_error(table, line_number, 0, MmffParamParseCause::EmptyProcessedLine{}));
    MmffLineFields fields(table, line_number, line);
    // The first failing row ends the whole read. Fields that the row function does not ask for are
    // ignored, so a line may carry trailing remarks after a tab.
    QM_TRY_VOID(row(fields));
  }
  return {};
}

}  // namespace

// Bisects atom_type, which must be ascending and parallel to rows. The reader appends in text
// order without sorting, so the text itself has to be ordered by type. The pointer refers into
// rows and holds only while that vector is unchanged.
const MmffAtomPropertyRow* MmffPropertyTable::find(std::uint8_t type) const noexcept {
  const auto it = std::lower_bound(atom_type.begin(), atom_type.end(), type);
  if (it == atom_type.end() || *it != type) return nullptr;
  return &rows[static_cast<std::size_t>(it - atom_type.begin())];
}

// Counts the innermost entries of the nested maps, so a key given twice in the text counts once.
// Keys (0, 1, 0), (1, 6, 1) and (1, 6, 6) give 3.
std::size_t MmffDefaultStretchBendTable::key_count() const noexcept {
  std::size_t n = 0;
  for (const auto& [ir, by_jr] : rows) {
    for (const auto& [jr, by_kr] : by_jr) n += by_kr.size();
  }
  return n;
}

// Stores the key columns apart from the parameters, with entry n of each vector coming from the
// same row. The type is the first field of a line although i, j and k are the atoms' keys.
Result<MmffAngleTable, MmffParamParseError> read_mmff_angle_table(std::string_view text) {
  MmffAngleTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Angle, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t type, f.byte());
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(std::uint8_t k, f.byte());
                                  QM_TRY(double ka, f.real());
                                  QM_TRY(double theta0, f.real());
                                  // Appending starts only after every field has been read, so the
                                  // columns keep equal lengths.
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.k.push_back(k);
                                  t.angle_type.push_back(type);
                                  t.params.push_back({ka, theta0});
                                  return {};
                                }));
  return t;
}

// Reads the type, four atom keys and three constants. MMFF94 and MMFF94s texts both go through
// this reader, which does not know the variant.
Result<MmffTorsionTable, MmffParamParseError> read_mmff_torsion_table(std::string_view text) {
  MmffTorsionTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Tor, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t type, f.byte());
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(std::uint8_t k, f.byte());
                                  QM_TRY(std::uint8_t l, f.byte());
                                  QM_TRY(double v1, f.real());
                                  QM_TRY(double v2, f.real());
                                  QM_TRY(double v3, f.real());
                                  t.torsion_type.push_back(type);
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.k.push_back(k);
                                  t.l.push_back(l);
                                  t.params.push_back({v1, v2, v3});
                                  return {};
                                }));
  return t;
}

// Here the force constant comes before the length in the text; read_mmff_bond_default_table meets
// them the other way round.
Result<MmffBondTable, MmffParamParseError> read_mmff_bond_table(std::string_view text) {
  MmffBondTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Bond, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t type, f.byte());
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(double kb, f.real());
                                  QM_TRY(double r0, f.real());
                                  t.bond_type.push_back(type);
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.params.push_back({kb, r0});
                                  return {};
                                }));
  return t;
}

// Each row has a single value, so bci is a plain column of doubles beside the keys. Rows stay in
// text order, as nothing here sorts them.
Result<MmffBondChargeTable, MmffParamParseError> read_mmff_bond_charge_table(std::string_view text) {
  MmffBondChargeTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Chg, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t type, f.byte());
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(double bci, f.real());
                                  t.bond_type.push_back(type);
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.bci.push_back(bci);
                                  return {};
                                }));
  return t;
}

// Both constants belong to one ordered triple i, j, k and are kept in the order of the text, so
// exchanging the end atoms would also change which constant is meant.
Result<MmffStretchBendTable, MmffParamParseError> read_mmff_stretch_bend_table(std::string_view text) {
  MmffStretchBendTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Stbn, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t type, f.byte());
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(std::uint8_t k, f.byte());
                                  QM_TRY(double ijk, f.real());
                                  QM_TRY(double kji, f.real());
                                  t.stretch_bend_type.push_back(type);
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.k.push_back(k);
                                  t.params.push_back({ijk, kji});
                                  return {};
                                }));
  return t;
}

// These lines have no type column; the first field is already the atom key i, and j follows as the
// second.
Result<MmffOutOfPlaneTable, MmffParamParseError> read_mmff_out_of_plane_table(std::string_view text) {
  MmffOutOfPlaneTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Oop, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  QM_TRY(std::uint8_t k, f.byte());
                                  QM_TRY(std::uint8_t l, f.byte());
                                  QM_TRY(double koop, f.real());
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.k.push_back(k);
                                  t.l.push_back(l);
                                  t.koop.push_back(koop);
                                  return {};
                                }));
  return t;
}

Result<MmffDefinitionTable, MmffParamParseError> read_mmff_definition_table(std::string_view text) {
  MmffDefinitionTable t;
  // Holds the type of the last row stored, and is empty at the start so that a first type of 0 is
  // not taken for a repeat.
  std::optional<std::uint8_t> previous;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Def, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY_VOID(f.skip());  // the symbolic type
                                  QM_TRY(std::uint8_t type, f.byte());
                                  MmffDefaultTypes defaults{};
                                  for (std::uint8_t& d : defaults) {
                                    QM_TRY(d, f.byte());
                                  }
                                  // Only directly following repeats are dropped, and the first
                                  // line of such a run wins: types 1, 1, 2 give two rows. The test
                                  // comes after all fields are parsed, so a malformed repeat is
                                  // still an error.
                                  if (previous == type) return {};
                                  previous = type;
                                  t.by_type[type] = defaults;
                                  ++t.rows;
                                  return {};
                                }));
  return t;
}

Result<MmffPropertyTable, MmffParamParseError> read_mmff_property_table(std::string_view text) {
  MmffPropertyTable t;
  QM_TRY_VOID(for_each_mmff_row(
      text, MmffParamTable::Prop, MmffBlankRule::NoField, [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
        QM_TRY(std::uint8_t type, f.byte());
        MmffAtomPropertyRow row;
        // The order of this list is the order of the columns in the text. All the fields are
        // bytes, so a swapped pair would compile and parse but give wrong properties.
        for (std::uint8_t* field :
             {&row.aspec, &row.crd, &row.val, &row.pilp, &row.mltb, &row.arom, &row.lin, &row.sbmb}) {
          QM_TRY(*field, f.byte());
        }
        // Type and row are appended together, because find uses the position in one vector as the
        // index into the other.
        t.atom_type.push_back(type);
        t.rows.push_back(row);
        return {};
      }));
  return t;
}

// No type is stored, so a row's index is its only key. Adding or removing a line in the middle of
// the text would shift every row after it.
Result<MmffPbciTable, MmffParamParseError> read_mmff_pbci_table(std::string_view text) {
  MmffPbciTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Pbci, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY_VOID(f.skip());  // the leading 0
                                  QM_TRY_VOID(f.skip());  // the atom type, which the position gives
                                  QM_TRY(double pbci, f.real());
                                  QM_TRY(double fcadj, f.real());
                                  t.rows.push_back({pbci, fcadj});
                                  return {};
                                }));
  return t;
}

// The first line that is not a comment holds five constants and each later one an atom type. The
// row function keeps that state between calls through have_constants.
Result<MmffVdwTable, MmffVdwSourceError> read_mmff_vdw_table(std::string_view text) {
  MmffVdwTable t;
  bool have_constants = false;
  auto read = for_each_mmff_row(text, MmffParamTable::Vdw, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  if (!have_constants) {
                                    MmffVdwConstants& c = t.constants;
                                    for (double* field : {&c.power, &c.b, &c.beta, &c.darad, &c.daeps}) {
                                      QM_TRY(*field, f.real());
                                    }
                                    // Set only after all five constants have been read. Later rows
                                    // can therefore rely on the power being in place.
                                    have_constants = true;
                                    return {};
                                  }
                                  QM_TRY(std::uint8_t type, f.byte());
                                  MmffVdwParams p;
                                  for (double* field : {&p.alpha, &p.n, &p.a, &p.g}) {
                                    QM_TRY(*field, f.real());
                                  }
                                  QM_TRY(std::string_view da, f.text());
                                  // Only the first character is kept. Taking front() is valid
                                  // because text() never returns an empty field.
                                  p.da = da.front();
                                  // Derived once per type from the header's power, which is why
                                  // the header must come first. With a = 2, alpha = 16 and a power
                                  // of 0.25 the result is 2 * 2 = 4.
                                  p.r_star = p.a * std::pow(p.alpha, t.constants.power);
                                  t.atom_type.push_back(type);
                                  t.params.push_back(p);
                                  return {};
                                });
  if (!read) return fail(MmffVdwSourceError::Table{std::move(read).error()});
  // Reached by an empty text or one with only comments. A header without atom rows is accepted and
  // gives an empty table.
  if (!have_constants) return fail(MmffVdwSourceError::MissingHeader{});
  return t;
}

Result<MmffBondDefaultTable, MmffParamParseError> read_mmff_bond_default_table(std::string_view text) {
  MmffBondDefaultTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Bndk, MmffBlankRule::NoField,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  // The text gives the length first and the force constant second;
                                  // they are swapped when stored so that params begins with kb, as
                                  // in the bond table.
                                  QM_TRY(double r0, f.real());
                                  QM_TRY(double kb, f.real());
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.params.push_back({kb, r0});
                                  return {};
                                }));
  return t;
}

Result<MmffDefaultStretchBendTable, MmffParamParseError> read_mmff_default_stretch_bend_table(std::string_view text) {
  MmffDefaultStretchBendTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::Dfsb, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  // These keys keep all 32 bits instead of being cut to a byte, so
                                  // 256 and 0 remain different keys here.
                                  QM_TRY(std::uint32_t ir, f.unsigned32());
                                  QM_TRY(std::uint32_t jr, f.unsigned32());
                                  QM_TRY(std::uint32_t kr, f.unsigned32());
                                  QM_TRY(double ijk, f.real());
                                  QM_TRY(double kji, f.real());
                                  // Missing map levels are created on the way. A repeated triple
                                  // replaces the earlier values, so the last line wins, unlike the
                                  // column tables, which keep both rows.
                                  t.rows[ir][jr][kr] = MmffStretchBendParams{ijk, kji};
                                  return {};
                                }));
  return t;
}

Result<MmffHerschbachLaurieTable, MmffParamParseError> read_mmff_herschbach_laurie_table(std::string_view text) {
  MmffHerschbachLaurieTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::HerschbachLaurie, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  QM_TRY(std::uint8_t i, f.byte());
                                  QM_TRY(std::uint8_t j, f.byte());
                                  MmffHerschbachLaurieParams p;
                                  // The list follows the order of the text, and the loop stops at
                                  // the first value that fails, before anything has been appended.
                                  for (double* field : {&p.a_ij, &p.d_ij, &p.dp_ij}) {
                                    QM_TRY(*field, f.real());
                                  }
                                  t.i.push_back(i);
                                  t.j.push_back(j);
                                  t.params.push_back(p);
                                  return {};
                                }));
  return t;
}

Result<MmffCovRadPauEleTable, MmffParamParseError> read_mmff_cov_rad_pau_ele_table(std::string_view text) {
  MmffCovRadPauEleTable t;
  QM_TRY_VOID(for_each_mmff_row(text, MmffParamTable::CovRadPauEle, MmffBlankRule::EmptyLine,
                                [&](MmffLineFields& f) -> Result<void, MmffParamParseError> {
                                  // The key is a single byte, and it is stored beside its two
                                  // values in parallel columns. Nothing here checks for repeated
                                  // or unordered keys.
                                  QM_TRY(std::uint8_t z, f.byte());
                                  QM_TRY(double radius, f.real());
                                  QM_TRY(double electronegativity, f.real());
                                  t.atomic_number.push_back(z);
                                  t.params.push_back({radius, electronegativity});
                                  return {};
                                }));
  return t;
}

}  // namespace quillmere::forcefields
