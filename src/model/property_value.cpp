// Property value equality and list copies.
#include "quillmere/model/property_value.hpp"

#include <bit>

namespace quillmere::model {

Result<std::vector<PropertyText>, errors::PropertyValueError> PropertyValue::to_string_list() const {
  // The caller gets its own copy of the list; a value of another kind yields an error naming the
  // kind found.
  if (const auto* list = as_string_vector()) return *list;
  return fail(errors::PropertyValueError{.expected = PropertyValueKind::StringVector, .actual = kind()});
}

bool operator==(const PropertyValue& a, const PropertyValue& b) noexcept {
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.as_double()) {
    // Comparing bits makes a NaN equal to an identical NaN and keeps 0.0 and -0.0 apart.
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.as_double());
  }
  return a.storage() == b.storage();
}

}  // namespace quillmere::model
