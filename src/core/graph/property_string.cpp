// Text forms of property values, built with std::to_chars so no locale can change them.
#include "quillmere/core/graph/property_string.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quillmere::core {
namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  // The longest 64-bit integer takes 20 characters with its sign, so the buffer cannot run out and
  // the result's error code is not read.
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

void append_double(std::string& out, double x) {
  // The sign bit is read because a comparison with zero would miss the sign of -0.0 and of a NaN.
  const bool negative = std::signbit(x);
  if (std::isnan(x)) {
    out += negative ? "-nan" : "nan";
    return;
  }
  if (std::isinf(x)) {
    out += negative ? "-inf" : "inf";
    return;
  }
  if (x == 0.0) {
    out += negative ? "-0" : "0";
    return;
  }
  // d.dddddddddddddddde-XXX: one digit, the point, sixteen digits and at most "e-324".
  std::array<char, 23> sci;
  // The absolute value keeps a minus sign out of the text, which the fixed positions below depend
  // on: first digit at 0, point at 1, sixteen digits from 2, "e" at 18, exponent sign at 19.
  auto r = std::to_chars(sci.data(), sci.data() + sci.size(), std::fabs(x), std::chars_format::scientific, 16);
  const std::string_view text(sci.data(), static_cast<std::size_t>(r.ptr - sci.data()));

  std::array<char, 17> digits;
  digits[0] = text[0];
  for (std::size_t i = 1; i < 17; ++i) digits[i] = text[i + 1];
  // Trailing zeros are dropped from the count but stay in `digits`, where the whole-number branch
  // may still need them.
  std::size_t n = 17;
  while (n > 1 && digits[n - 1] == '0') --n;
  int e = 0;
  // std::from_chars accepts no plus sign, so it starts past the sign, which is applied afterwards.
  std::from_chars(text.data() + 20, text.data() + text.size(), e);  // after "e" at 18 and its sign
  if (text[19] == '-') e = -e;

  if (negative) out += '-';
  // 1e16 is written in full, while 1e17 becomes "1e+17".
  if (e < -4 || e > 16) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits.data() + 1, n - 1);
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    // The exponent has at least two digits, as in "e-05".
    if (magnitude < 10) out += '0';
    append_integer(out, magnitude);
  } else if (e >= 0) {
    // `whole` is at most 17, the size of `digits`. For 100.0, `n` is 1 and `whole` is 3, so two
    // trimmed zeros are copied back to give "100".
    const auto whole = static_cast<std::size_t>(e) + 1;
    out.append(digits.data(), whole);
    if (n > whole) {
      out += '.';
      out.append(digits.data() + whole, n - whole);
    }
  } else {
    out += "0.";
    // For 0.0009765625 the exponent is -4, so three zeros go before the digits 9765625.
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits.data(), n);
  }
}

template <class T>
void append_list(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    // Texts are joined without quotes or escapes, and an empty list gives "[]".
    if constexpr (std::is_same_v<T, model::PropertyText>) {
      out += items[i].view();
    } else {
      append_integer(out, items[i]);
    }
  }
  out += ']';
}

}  // namespace

std::string format_i32(std::int32_t value) {
  std::string out;
  append_integer(out, value);
  return out;
}

std::string format_double(double value) {
  std::string out;
  out.reserve(24);
  append_double(out, value);
  return out;
}

std::string format_property_value(const model::PropertyValue& value) {
  std::string out;
  switch (value.kind()) {
    case model::PropertyValueKind::String:
      out = value.as_string()->str();
      break;
    case model::PropertyValueKind::Int:
      out = format_i32(*value.as_int());
      break;
    case model::PropertyValueKind::UInt:
      append_integer(out, *value.as_uint());
      break;
    case model::PropertyValueKind::IntVector:
      append_list(out, *value.as_int_vector());
      break;
    case model::PropertyValueKind::StringVector:
      append_list(out, *value.as_string_vector());
      break;
    case model::PropertyValueKind::Double:
      out = format_double(*value.as_double());
      break;
    case model::PropertyValueKind::Bool:
      out = *value.as_bool() ? "1" : "0";
      break;
  }
  return out;
}

}  // namespace quillmere::core
