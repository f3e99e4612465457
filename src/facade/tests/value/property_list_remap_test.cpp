// Tests of carrying per-row SD property lists across a topology edit.
#include "quillmere/facade/value/property_list_remap.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillmere::facade {
namespace {

using Values = std::vector<std::optional<PropertyValue>>;

PropertyValue text(const char* s) { return PropertyValue::of_string(PropertyText(s)); }

TEST(RemapRowsAfterEdit, EachListFollowsItsOwnTable) {
  PropertiesBlock block;
  block.mutable_sdf_property_lists() = {
      {SdfPropertyListTarget::Atom, PropertyText("a"), Values{text("p"), text("q"), text("r")}},
      {SdfPropertyListTarget::Bond, PropertyText("b"), Values{text("x"), std::nullopt}},
      {SdfPropertyListTarget::Atom, PropertyText("short"), Values{text("s")}},
  };
  // A remap table has one entry per new row, holding the old row to copy from, or nullopt for a
  // row with no source. Here p, q, r becomes r, nullopt, p, and q is dropped.
  const model::RowTable atoms = {2, std::nullopt, 0};
  // Differs from the atom table so that a mix-up shows: list b read through the atom table would
  // give nullopt, nullopt, x.
  const model::RowTable bonds = {1, 0, std::nullopt};
  remap_rows_after_edit(block, atoms, bonds);

  EXPECT_EQ(block.sdf_property_lists()[0].values, (Values{text("r"), std::nullopt, text("p")}));
  EXPECT_EQ(block.sdf_property_lists()[1].values, (Values{std::nullopt, text("x"), std::nullopt}));
  // The list grows from one value to three, the length of the table.
  EXPECT_EQ(block.sdf_property_lists()[2].values,
            (Values{std::nullopt, std::nullopt, text("s")}));  // row 2 is past its list
  EXPECT_EQ(block.sdf_property_lists()[1].name, PropertyText("b"));
  EXPECT_EQ(block.sdf_property_lists()[1].target, SdfPropertyListTarget::Bond);
}

}  // namespace
}  // namespace quillmere::facade
