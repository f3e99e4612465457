/*
 * Parses an element text and an isotope text into one table whose element rows hold spans into two
 * flat arrays, one of valences and one of isotopes. Both texts are read line by line and field by
 * field, and the first check that fails ends the build with a fixed message. The built-in table is
 * made once, on first use, and a failure there stops the process, so the lookups at the end need
 * no error path for a broken table. Isotope lookup is a binary search and relies on the order the
 * build enforces.
 */
#include "quillmere/core/graph/periodic_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "graph/element_tables.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::core {
namespace {

using Fault = std::unexpected<std::string_view>;

// Walks a text line by line. A carriage return before a line feed belongs to the line break, so the
// element text (LF) and the isotope text (CRLF) read alike.
class LineReader {
 public:
  // An empty text counts as finished from the start, so it gives no lines at all instead of one
  // empty line.
  explicit LineReader(std::string_view text) noexcept : rest_(text), done_(text.empty()) {}

  // Lines are views into the text, not copies. Text after the last line feed is a line of its own
  // even when empty: "a\n" gives "a" and then "". The table build rejects such an empty line,
  // since its first field is absent.
  bool next(std::string_view& line) noexcept {
    if (done_) return false;
    std::size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, end);
      rest_.remove_prefix(end + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_;
};

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whitespace-separated fields of one line; an absent field reads as none and fails its parse.
class FieldReader {
 public:
  explicit FieldReader(std::string_view line) noexcept : rest_(line) {}

  std::optional<std::string_view> next() noexcept {
    std::size_t begin = 0;
    while (begin < rest_.size() && is_space(rest_[begin])) ++begin;
    // Trailing blanks read as no field, which is what ends the valence loop and lets the isotope
    // check for extra fields pass.
    if (begin == rest_.size()) return std::nullopt;
    std::size_t end = begin;
    while (end < rest_.size() && !is_space(rest_[end])) ++end;
    std::string_view field = rest_.substr(begin, end - begin);
    rest_.remove_prefix(end);
    return field;
  }

 private:
  std::string_view rest_;
};

// The whole field must be the number: "12x" fails because parsing stops before the end, and 300
// read as a one-byte value fails as out of range instead of wrapping. `from_chars` also takes no
// leading plus sign and ignores the locale.
template <class T>
std::optional<T> parse_integer(std::optional<std::string_view> field) noexcept {
  if (!field) return std::nullopt;
  T value{};
  const char* end = field->data() + field->size();
  auto [ptr, ec] = std::from_chars(field->data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// Decimal numbers only: "nan" and "inf" parse but are no radius or mass.
std::optional<double> parse_double(std::optional<std::string_view> field) noexcept {
  if (!field) return std::nullopt;
  double value = 0;
  const char* end = field->data() + field->size();
  auto [ptr, ec] = std::from_chars(field->data(), end, value, std::chars_format::general);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An isotope kept with its element number until all lines are read, when the size of each
// element's group is known.
struct PendingIsotope {
  std::uint8_t atomic_number;
  Isotope isotope;
};

// There is no caller to report to while the shared table is being initialised, so a failed check
// is written out and the process aborts.
PeriodicTable built_in_or_stop() {
  auto table =
      build_periodic_table(detail::element_table_text(), detail::isotope_table_text(), k_built_in_isotope_rows);
  if (!table) [[unlikely]] {
    std::string line = "internal fault: the built-in periodic table fails its check: ";
    line += table.error();
    platform::warn(line);
    std::abort();
  }
  // Moved out because the rows hold spans into the table's own arrays; the spans of a memberwise
  // copy would still point into the source.
  return *std::move(table);
}

}  // namespace

// Finds the first isotope whose mass number is not below the one asked for, then tests for
// equality. An empty list or a gap gives null. The pointer leads into the table's isotope array,
// so it lives as long as the table.
const Isotope* ElementRow::find_isotope(std::uint16_t mass_number) const noexcept {
  auto it = std::ranges::lower_bound(isotopes, mass_number, {}, &Isotope::mass_number);
  return it != isotopes.end() && it->mass_number == mass_number ? &*it : nullptr;
}

// The error is a view of a string literal, so it stays valid after the call. `isotope_rows` is the
// exact number of isotope lines expected, not just a size hint.
std::expected<PeriodicTable, std::string_view> build_periodic_table(std::string_view element_text,
                                                                    std::string_view isotope_text,
                                                                    std::size_t isotope_rows) {
  PeriodicTable table;
  // Valence lists are collected in one array; the rows get their spans once it stops growing.
  std::array<std::pair<std::size_t, std::size_t>, types::k_element_count> valence_ranges{};
  // Doubles as the next atomic number expected: after rows 0 and 1, a line starting with 3 or with
  // a second 1 fails against 2.
  std::size_t row_count = 0;

  LineReader lines(element_text);
  std::string_view line;
  while (lines.next(line)) {
    FieldReader fields(line);
    auto number = parse_integer<unsigned>(fields.next());
    if (!number) return Fault("checked source atomic number");
    // The range is checked before the number indexes the symbol list and the rows.
    if (*number > types::k_max_atomic_number) return Fault("periodic table must contain rows 0 through 118");
    if (*number != row_count) return Fault("periodic rows must be contiguous");
    auto symbol = fields.next();
    if (!symbol || *symbol != types::k_element_symbols[*number]) {
      return Fault("canonical row symbol must match the vocabulary");
    }

    // Each `next()` consumes a field, so the reads below must stay in the column order of the
    // text.
    ElementRow& row = table.rows_[*number];
    auto period = parse_integer<std::uint8_t>(fields.next());
    if (!period) return Fault("period");
    row.period = *period;
    auto covalent = parse_double(fields.next());
    if (!covalent) return Fault("covalent radius");
    row.covalent_radius = *covalent;
    auto rb0 = parse_double(fields.next());
    if (!rb0) return Fault("Rb0");
    row.rb0 = *rb0;
    auto vdw = parse_double(fields.next());
    if (!vdw) return Fault("van der Waals radius");
    row.van_der_waals_radius = *vdw;
    auto weight = parse_double(fields.next());
    if (!weight) return Fault("atomic weight");
    row.atomic_weight = *weight;
    auto outer = parse_integer<std::int32_t>(fields.next());
    if (!outer) return Fault("outer electrons");
    row.outer_electrons = *outer;
    auto common = parse_integer<std::uint16_t>(fields.next());
    if (!common) return Fault("common isotope");
    row.common_isotope = *common;
    auto common_mass = parse_double(fields.next());
    if (!common_mass) return Fault("common isotope mass");
    row.common_isotope_mass = *common_mass;

    // Ranges are kept as offset and length because growing the array may move it. If the first two
    // rows list one and two valences, their ranges are {0, 1} and {1, 2}.
    std::size_t first_valence = table.valences_.size();
    // Everything left on the line is a valence; their number varies, but one is required.
    while (auto field = fields.next()) {
      auto valence = parse_integer<std::int32_t>(field);
      if (!valence) return Fault("valence");
      table.valences_.push_back(*valence);
    }
    if (table.valences_.size() == first_valence) return Fault("periodic row must contain a valence");
    valence_ranges[*number] = {first_valence, table.valences_.size() - first_valence};
    ++row_count;
  }
  if (row_count != types::k_element_count) return Fault("periodic table must contain rows 0 through 118");

  std::vector<PendingIsotope> pending;
  pending.reserve(isotope_rows);
  std::array<std::int32_t, types::k_element_count> last_mass_number;
  // Starting at -1 lets an element's first isotope have any mass number, 0 included; the signed
  // 32-bit type holds both -1 and every 16-bit value.
  last_mass_number.fill(-1);
  LineReader isotope_lines(isotope_text);
  while (isotope_lines.next(line)) {
    FieldReader fields(line);
    auto number = parse_integer<unsigned>(fields.next());
    if (!number || *number > types::k_max_atomic_number) return Fault("isotope atomic number must have a periodic row");
    auto mass_number = parse_integer<std::uint16_t>(fields.next());
    if (!mass_number) return Fault("isotope mass number");
    auto mass = parse_double(fields.next());
    if (!mass) return Fault("isotope mass");
    auto abundance = parse_double(fields.next());
    if (!abundance) return Fault("isotope abundance");
    if (fields.next()) return Fault("unexpected isotope field");
    // Lookups binary-search each element's list, so it must be strictly increasing.
    if (*mass_number <= last_mass_number[*number]) {
      return Fault("source isotope rows must be unique and ordered within each element");
    }
    last_mass_number[*number] = *mass_number;
    pending.push_back({static_cast<std::uint8_t>(*number),
                       Isotope{.mass = *mass, .abundance = *abundance, .mass_number = *mass_number}});
  }
  if (pending.size() != isotope_rows) return Fault("complete source isotope corpus");

  // Group by element, keeping text order inside each element (a counting sort, one flat array).
  std::array<std::size_t, types::k_element_count + 1> begin{};
  // Counts go one slot up so that the running sums turn them into start offsets. For isotopes of
  // elements 1, 1 and 3, `begin` becomes 0, 0, 2, 2, 3: element 1 owns [0, 2), element 2 is empty,
  // and element 3 owns [2, 3).
  for (const PendingIsotope& p : pending) ++begin[p.atomic_number + 1u];
  for (std::size_t z = 0; z < types::k_element_count; ++z) begin[z + 1] += begin[z];
  table.isotopes_.resize(pending.size());
  // The write positions advance in a copy, since `begin` is needed unchanged to cut the spans
  // below.
  std::array<std::size_t, types::k_element_count> next{};
  std::copy_n(begin.begin(), types::k_element_count, next.begin());
  for (const PendingIsotope& p : pending) table.isotopes_[next[p.atomic_number]++] = p.isotope;

  // Neither array grows after this point, so the spans handed to the rows stay valid.
  for (std::size_t z = 0; z < types::k_element_count; ++z) {
    ElementRow& row = table.rows_[z];
    row.valences =
        std::span<const std::int32_t>(table.valences_).subspan(valence_ranges[z].first, valence_ranges[z].second);
    row.isotopes = std::span<const Isotope>(table.isotopes_).subspan(begin[z], begin[z + 1] - begin[z]);
  }
  return table;
}

// A function-local static is initialised once even when several threads arrive together; the first
// caller pays for the parsing.
const PeriodicTable& periodic_table() {
  static const PeriodicTable table = built_in_or_stop();
  return table;
}

// Without an isotope the result is the element's atomic weight. A given isotope must be listed for
// that element, and there is no fallback to the weight: a mass number of 0 is looked up like any
// other.
Result<double, errors::PeriodicTableError> atomic_mass(types::Element element, std::optional<std::uint16_t> isotope) {
  const ElementRow& row = periodic_table().row(element);
  if (!isotope) return row.atomic_weight;
  if (const Isotope* found = row.find_isotope(*isotope)) return found->mass;
  return fail(errors::PeriodicTableError::UnknownIsotope{.element = element, .isotope = *isotope});
}

// Read from the element line's own column, not derived from the isotope abundances.
std::uint16_t common_isotope(types::Element element) { return periodic_table().row(element).common_isotope; }

// A number for which the table finds no row gives none, not an error.
std::optional<double> van_der_waals_radius(std::uint8_t atomic_number) {
  const ElementRow* row = periodic_table().find(atomic_number);
  if (row == nullptr) return std::nullopt;
  return row->van_der_waals_radius;
}

}  // namespace quillmere::core
