// UFF parameter table: the line reader of the embedded text and the process-wide cache.
#include "quillmere/forcefields/uff/parameters.hpp"

#include <array>
#include <charconv>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <system_error>

#include "uff_parameter_text.hpp"

namespace quillmere::forcefields {
namespace {

// Names for error reports, in file order: entry c must name the column read into values[c].
constexpr std::array<std::string_view, 11> k_column_names = {
    "r1", "theta0", "x1", "D1", "zeta", "Z1", "V1", "U1", "GMP_Xi", "GMP_Hardness", "GMP_Radius"};

// Optional sign, digits with an optional fraction, optional exponent; the whole field must be read
// (a blank before or after the number fails), and "inf" or "nan" is no number of the table.
bool parse_number(std::string_view field, double& out) noexcept {
  std::string_view s = field;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return false;
  // std::from_chars takes a leading minus but no plus, so the plus is cut off here. "+-5" has
  // already failed above, because a digit or a point must follow the sign.
  s = field.front() == '+' ? field.substr(1) : field;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, out, std::chars_format::general);
  return ec == std::errc{} && ptr == end;
}

// The next field of `rest` that is not empty, or nothing.
bool next_field(std::string_view& rest, std::string_view& field) noexcept {
  // Empty fields are skipped, so a run of tabs counts as one separator: "A\t\t1.5" gives "A" and
  // then "1.5".
  while (!rest.empty()) {
    const std::size_t tab = rest.find('\t');
    field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
    if (!field.empty()) return true;
  }
  return false;
}

}  // namespace

std::string_view uff_parameter_text() noexcept { return detail::k_uff_parameter_text; }

// A row is read once its line feed is found. Lines count from 1 and include comment lines, so
// errors point at the real line of the text.
Result<UffParameterTable, UffParameterTableError> parse_uff_parameter_table(std::string_view text) {
  UffParameterTable table;
  std::uint64_t line_number = 0;
  while (true) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf + 1);
    ++line_number;
    // Done before the empty test, so a line holding just a carriage return counts as empty too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return fail(UffParameterTableError::EmptyLine{line_number});
    if (line.front() == '#') continue;

    std::string_view rest = line;
    std::string_view label;
    if (!next_field(rest, label)) return fail(UffParameterTableError::MalformedLine{line_number, 0});
    std::array<double, 11> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
      std::string_view field;
      // The number reported is how many fields were read, label included: a label with four values
      // fails at c = 4 and reports 5.
      if (!next_field(rest, field)) return fail(UffParameterTableError::MalformedLine{line_number, c + 1});
      if (!parse_number(field, values[c])) {
        return fail(UffParameterTableError::ParseFloat{line_number, k_column_names[c], std::string(field)});
      }
    }
    // The angle column is in degrees and is stored in radians, so 180 becomes pi. The other
    // columns pass unchanged, in column order.
    const UffAtomParameters row{values[0], values[1] * std::numbers::pi / 180.0,
                                values[2], values[3],
                                values[4], values[5],
                                values[6], values[7],
                                values[8], values[9],
                                values[10]};
    // A repeated label replaces the earlier row.
    table.insert_or_assign(std::string(label), row);
  }
  return table;
}

Result<std::shared_ptr<const UffParameterTable>, UffParameterTableError> load_uff_parameter_table() {
  static std::shared_mutex lock;
  static std::shared_ptr<const UffParameterTable> cached;
  {
    const std::shared_lock read(lock);
    if (cached) return cached;
  }
  const std::unique_lock write(lock);
  // Tested again because another thread may have filled the cache between the two locks. A failed
  // parse leaves it empty, so the next call parses again.
  if (cached) return cached;
  QM_TRY(UffParameterTable table, parse_uff_parameter_table(uff_parameter_text()));
  cached = std::make_shared<const UffParameterTable>(std::move(table));
  return cached;
}

}  // namespace quillmere::forcefields
