// SD data of a molecule record: the data items of an SD record and the per-row property lists read
// from them. The SD readers fill them and molecules carry them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillmere/model/property_value.hpp"
#include "quillmere/types/property_text.hpp"
#include "quillmere/types/sdf_property_list_target.hpp"

namespace quillmere::model {

using types::SdfPropertyListTarget;

/// A per-row SD property: one optional value per atom row or per bond row.
struct SdfPropertyList {
  SdfPropertyListTarget target = SdfPropertyListTarget::Atom;
  PropertyText name;
  std::vector<std::optional<PropertyValue>> values;

  friend bool operator==(const SdfPropertyList&, const SdfPropertyList&) = default;
};

/// One data item of an SD record, as read: its name and its value lines joined by line feeds.
struct SdfDataField {
  std::string name;
  std::string value;
  friend bool operator==(const SdfDataField&, const SdfDataField&) = default;
};

}  // namespace quillmere::model
