// Text forms shared by the classes' `repr`: the field list "Name(a=1, b=true)" and its plain
// number texts. The record debug form comes from quillmere/errors/debug.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillmere::py {

/// The shortest decimal text that reads back as `value`, never in exponent notation and without a
/// fractional part when the value is integral (1.0 is "1", 1e-7 is "0.0000001"); "NaN", "inf",
/// "-inf".
std::string plain_float(double value);

/// Builds "Name(field=value, ...)": integers in decimal, floats by `plain_float`, flags as true
/// and false.
class FieldList {
 public:
  explicit FieldList(std::string_view class_name) : text_(class_name) { text_ += '('; }

  FieldList& field(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
  FieldList& field(std::string_view name, double value) { return raw(name, plain_float(value)); }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  FieldList& field(std::string_view name, T value) {
    return raw(name, std::to_string(value));
  }
  /// A value already in its display form.
  FieldList& raw(std::string_view name, std::string_view value);
  /// The finished text; the builder is spent afterwards.
  std::string finish() {
    text_ += ')';
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace quillmere::py
