// Plain number texts and field lists of the classes' `repr`.
#include "runtime/py_repr.hpp"

#include <charconv>
#include <cmath>

namespace quillmere::py {

std::string plain_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of the shortest round-trip digits; the longest such text (the smallest
  // subnormal) has about 330 characters.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "NaN";  // cannot happen with this buffer
  return std::string(buffer, end);
}

FieldList& FieldList::raw(std::string_view name, std::string_view value) {
  if (!first_) text_ += ", ";
  first_ = false;
  text_.append(name);
  text_ += '=';
  text_.append(value);
  return *this;
}

}  // namespace quillmere::py
