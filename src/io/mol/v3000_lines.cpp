// V3000 logical lines, tokens and number readers.
#include "mol/v3000_lines.hpp"

#include <algorithm>
#include <limits>

#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"

namespace quillmere::io::detail {

namespace {

// Joins the physical lines of a V3000 block into logical lines, cuts those into tokens and turns
// number text into range-checked integers. read_v3000_line advances the shared V3000LineSource, so
// successive calls continue where the last one stopped, also after a failure. The Result readers
// lay their own range on whole_integer and tell two failures apart: text that is no acceptable
// integer gives a Field error, a number too large for the target type gives the Parse error of
// out_of_range. Tokens and split values are views, so the text they were cut from must outlive
// them.
constexpr std::string_view k_v30_prefix = "M  V30 ";

SdfReadError missing_prefix(std::uint64_t line_number) {
  return parse_error("Line " + std::to_string(line_number) + " does not start with 'M  V30 '\n");
}

}  // namespace

Result<V3000Line, SdfReadError> read_v3000_line(V3000LineSource& source) {
  V3000Line out;
  for (;;) {
    if (source.position >= source.lines.size()) {
      source.cursor.hit_end = true;
      // Also reached when the last physical line ends in "-": the joined text is dropped and the
      // error names the line after the last, 11 for a block of 10.
      return fail(missing_prefix(source.lines.size() + 1));
    }
    const std::string_view line = drop_trailing_cr(source.lines[source.position]);
    // The position moves before the prefix is checked, so a refused line counts as consumed; the
    // incremented value is also the 1-based number used in errors.
    const std::uint64_t number = ++source.position;
    source.cursor.reach(number);
    if (!line.starts_with(k_v30_prefix)) return fail(missing_prefix(number));
    const std::string_view payload = line.substr(k_v30_prefix.size());
    // The prefix ends in a blank, so a final "-" must belong to the payload; back() therefore has
    // a byte to read and the size() - 1 below cannot underflow.
    if (line.back() != '-') {
      out.text += payload;
      out.line = number;
      return out;
    }
    out.text += payload.substr(0, payload.size() - 1);
  }
}

std::vector<std::string_view> tokenize_v3000_line(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  bool in_quotes = false;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      // No token has begun, so a run of blanks only moves the start and yields no empty tokens.
      if (i == start) {
        start = i + 1;
      } else if (!in_quotes && depth == 0) {
        tokens.push_back(text.substr(start, i - start));
        start = i + 1;
      }
      continue;
    }
    if (c == '"' && depth == 0) {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        ++i;  // a doubled quote is two ordinary bytes of the token
      } else if (!in_quotes) {
        in_quotes = true;
      } else {
        in_quotes = false;
        tokens.push_back(text.substr(start + 1, i - start - 1));
        start = i + 1;
      }
      continue;
    }
    // Depth is counted so that nested lists stay in one token: "(2 (1 3) 4) X" gives "(2 (1 3) 4)"
    // and "X".
    if (c == '(' && !in_quotes) {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

std::optional<std::int64_t> whole_integer(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Held at a magnitude past every range the readers take, so that a long run of digits is out of
  // range rather than wrapped.
  constexpr std::int64_t k_held = std::int64_t{1} << 40;
  const std::size_t digits_from = i;
  std::int64_t value = 0;
  // Clamping at each digit keeps the product near 10 * 2^40, far inside 64 bits, however many
  // digits follow.
  for (; i < text.size() && is_ascii_digit(text[i]); ++i) value = std::min(k_held, value * 10 + (text[i] - '0'));
  if (i == digits_from) return std::nullopt;
  while (i < text.size() && is_c_space(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  return negative ? -value : value;
}

Result<std::uint32_t, SdfReadError> parse_count_field(std::string_view token, std::string_view name,
                                                      std::uint64_t line_number) {
  const std::string_view t = token;
  // Only a truly empty token counts as 0; a token of blanks has no digit and ends in the Field
  // error.
  if (t.empty()) return 0u;
  const std::optional<std::int64_t> v = whole_integer(t);
  // A negative value is treated as malformed, not as out of range: "-1" gives Field, "4294967296"
  // gives out_of_range, and "-0" passes as 0.
  if (!v || *v < 0)
    return fail(SdfReadError::Field{.kind = name, .line = line_number, .value = errors::excerpt(token)});
  if (*v > std::numeric_limits<std::uint32_t>::max()) return fail(out_of_range(name, token, line_number, k_u32_range));
  return static_cast<std::uint32_t>(*v);
}

Result<std::int32_t, SdfReadError> parse_v3000_int_field(std::string_view text, std::string_view name,
                                                         std::uint64_t line_number) {
  const std::optional<std::int64_t> v = whole_integer(text);
  if (!v) return fail(SdfReadError::Field{.kind = name, .line = line_number, .value = errors::excerpt(text)});
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return fail(out_of_range(name, text, line_number, k_i32_range));
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int32_t> parse_i32(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // The negative side reaches one further, so "-2147483648" is read while "2147483648" is not.
  // Testing after every digit also stops long input before the 64-bit value could wrap.
  const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

Result<std::uint32_t, SdfReadError> parse_v3000_unsigned_field(std::string_view text, std::string_view what,
                                                               std::uint64_t line_number) {
  const std::optional<std::int64_t> v = whole_integer(text);
  if (!v || *v < 0) return fail(SdfReadError::Field{.kind = what, .line = line_number, .value = errors::excerpt(text)});
  if (*v > std::numeric_limits<std::uint32_t>::max()) return fail(out_of_range(what, text, line_number, k_u32_range));
  return static_cast<std::uint32_t>(*v);
}

SdfReadError out_of_range(std::string_view what, std::string_view text, std::uint64_t line_number,
                          std::string_view range) {
  return parse_error(std::string(what) + " " + quoted(text) + " on line " + std::to_string(line_number) +
                     " is outside " + std::string(range));
}

std::optional<std::pair<std::string, std::string_view>> split_keyword_value(std::string_view token) {
  const std::size_t eq = token.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Later "=" signs stay in the value: "a=b=c" gives "A" and "b=c". The key is an owned copy, the
  // value still points into the token.
  return std::pair{ascii_upper(token.substr(0, eq)), token.substr(eq + 1)};
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes outside a-z pass unchanged, so multi-byte UTF-8 characters survive and the result does
    // not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::size_t unicode_space_at(std::string_view t, std::size_t i) noexcept {
  // Positions past the end read as 0, which matches no pattern below, so a sequence cut off by the
  // end of the text gives 0.
  const auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  const unsigned a = at(0);
  if (a == ' ' || (a >= 0x09 && a <= 0x0D)) return 1;
  if (a == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  const unsigned m = at(1);
  const unsigned z = at(2);
  if (a == 0xE1 && m == 0x9A && z == 0x80) return 3;  // U+1680
  // Third bytes 80..8A are U+2000..U+200A, A8 and A9 are U+2028 and U+2029, and AF is U+202F.
  if (a == 0xE2 && m == 0x80 && ((z >= 0x80 && z <= 0x8A) || z == 0xA8 || z == 0xA9 || z == 0xAF)) return 3;
  if (a == 0xE2 && m == 0x81 && z == 0x9F) return 3;  // U+205F
  if (a == 0xE3 && m == 0x80 && z == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace quillmere::io::detail
