// General number text and value quoting for CIF output.
#include "quillmere/io/cif/cif_value_text.hpp"

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "quillmere/io/decimal_digits.hpp"

namespace quillmere::io {

// Turns doubles and strings into text that can stand as CIF values. The number side lays out the
// digits from decimal_digits() in fixed or exponent form. The string side scans its bytes once and
// picks the lightest delimiter it can: none, a quote mark or a text field. The two functions share
// no state and may be called in either order.
std::string format_cif_general(double x, std::uint32_t precision) {
  const DecimalDigits d = decimal_digits(x, significant_digits_mode(precision));
  std::string out;
  if (d.negative) out += '-';
  if (!d.finite) {
    out += d.text();
    return out;
  }
  const std::string_view digits = d.digits();
  const auto m = static_cast<std::int64_t>(digits.size());
  const std::int64_t k = d.exponent;
  const std::int64_t e = k - 1;
  // With precision 6, 1e6 has e = 6 and takes the exponent form, while 123456 has e = 5 and stays
  // fixed.
  if (e < -4 || e >= static_cast<std::int64_t>(precision)) {
    out += digits[0];
    if (m > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::llabs(e));
    if (magnitude.size() < 2) out += '0';
    out += magnitude;
  } else if (k <= 0) {
    out += "0.";
    // Digits "125" with k = -2 come out as "0.00125".
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(digits);
  } else if (k < m) {
    out.append(digits.substr(0, static_cast<std::size_t>(k)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(k)));
  } else {
    out.append(digits);
    out.append(static_cast<std::size_t>(k - m), '0');
  }
  return out;
}

namespace {

constexpr bool is_bare_byte(unsigned char c) noexcept {
  return c >= 0x21 && c <= 0x7E && c != '"' && c != '#' && c != '$' && c != '\'' && c != ';' && c != '[' && c != '_';
}

}  // namespace

std::string cif_quote_value(std::string text) {
  // A bare "." or "?" is a CIF placeholder, so a string with that very text needs quotes.
  bool bare = !text.empty() && text != "." && text != "?";
  bool line_feed = false, single_quote = false, double_quote = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    bare = bare && is_bare_byte(c);
    line_feed = line_feed || c == '\n';
    single_quote = single_quote || c == '\'';
    double_quote = double_quote || c == '"';
  }
  if (bare) return text;
  std::string out;
  out.reserve(text.size() + 3);
  if (line_feed || (single_quote && double_quote)) {
    out += ';';
    out += text;
    out += "\n;";
  } else {
    const char quote = single_quote ? '"' : '\'';
    out += quote;
    out += text;
    out += quote;
  }
  return out;
}

}  // namespace quillmere::io
