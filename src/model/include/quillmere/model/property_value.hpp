// Typed property values: texts, 32-bit integers, integer and text lists, doubles and booleans.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/property_text.hpp"
#include "quillmere/types/property_value_kind.hpp"

namespace quillmere::model {

using types::PropertyText;
using types::PropertyValueKind;

/// One stored property value. The alternatives are declared in kind-code order, so the variant
/// index is the kind code. A value owns its texts and lists; copying copies them.
class PropertyValue {
 public:
  using Storage = std::variant<PropertyText, std::int32_t, std::uint32_t, std::vector<std::int32_t>,
                               std::vector<PropertyText>, double, bool>;

  // Named factories: the integer, double and bool alternatives would make implicit construction
  // ambiguous or silently pick the wrong kind.
  [[nodiscard]] static PropertyValue of_string(PropertyText v) { return PropertyValue(Tag<0>{}, std::move(v)); }
  [[nodiscard]] static PropertyValue of_int(std::int32_t v) { return PropertyValue(Tag<1>{}, v); }
  [[nodiscard]] static PropertyValue of_uint(std::uint32_t v) { return PropertyValue(Tag<2>{}, v); }
  [[nodiscard]] static PropertyValue of_int_vector(std::vector<std::int32_t> v) {
    return PropertyValue(Tag<3>{}, std::move(v));
  }
  [[nodiscard]] static PropertyValue of_string_vector(std::vector<PropertyText> v) {
    return PropertyValue(Tag<4>{}, std::move(v));
  }
  [[nodiscard]] static PropertyValue of_double(double v) { return PropertyValue(Tag<5>{}, v); }
  [[nodiscard]] static PropertyValue of_bool(bool v) { return PropertyValue(Tag<6>{}, v); }

  [[nodiscard]] PropertyValueKind kind() const noexcept { return static_cast<PropertyValueKind>(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }

  // Each accessor gives the payload when the value has that kind, else nullptr.
  [[nodiscard]] const PropertyText* as_string() const noexcept { return std::get_if<0>(&storage_); }
  [[nodiscard]] const std::int32_t* as_int() const noexcept { return std::get_if<1>(&storage_); }
  [[nodiscard]] const std::uint32_t* as_uint() const noexcept { return std::get_if<2>(&storage_); }
  [[nodiscard]] const std::vector<std::int32_t>* as_int_vector() const noexcept { return std::get_if<3>(&storage_); }
  [[nodiscard]] const std::vector<PropertyText>* as_string_vector() const noexcept { return std::get_if<4>(&storage_); }
  [[nodiscard]] const double* as_double() const noexcept { return std::get_if<5>(&storage_); }
  [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<6>(&storage_); }

  /// An owned copy of the texts of a `StringVector`; any other kind gives `PropertyValueError`
  /// (expected `StringVector`, the actual kind).
  [[nodiscard]] Result<std::vector<PropertyText>, errors::PropertyValueError> to_string_list() const;

  /// Same kind and same payload; doubles compare by bit pattern, so a NaN equals the same NaN and
  /// 0.0 differs from -0.0. Stored data must compare equal to its own copy, which IEEE equality breaks.
  friend bool operator==(const PropertyValue& a, const PropertyValue& b) noexcept;

 private:
  template <std::size_t I>
  struct Tag {};
  template <std::size_t I, class T>
  PropertyValue(Tag<I>, T&& v) : storage_(std::in_place_index<I>, std::forward<T>(v)) {}

  Storage storage_;
};

}  // namespace quillmere::model
