// Per-row SD property lists carried across a topology edit.
#include "quillmere/facade/value/property_list_remap.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace quillmere::facade {

void remap_rows_after_edit(PropertiesBlock& block, model::RowTableView atom_new_to_old,
                           model::RowTableView bond_new_to_old) {
  if (block.sdf_property_lists().empty()) return;  // no lists, and no block to make for them
  for (SdfPropertyList& list : block.mutable_sdf_property_lists()) {
    const model::RowTableView table = list.target == SdfPropertyListTarget::Bond ? bond_new_to_old : atom_new_to_old;
    std::vector<std::optional<PropertyValue>> values;
    values.reserve(table.size());
    for (const std::optional<std::uint64_t>& old : table) {
      if (old && *old < list.values.size()) {
        values.push_back(std::move(list.values[*old]));
      } else {
        values.emplace_back();
      }
    }
    list.values = std::move(values);
  }
}

}  // namespace quillmere::facade
