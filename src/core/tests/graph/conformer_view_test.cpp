/*
 * Checks that a coordinate view points into the block it was made from, and that a force-field
 * table puts caller-supplied rows at the right place among stored conformers. Both tests build a
 * view over one mixed block and follow the conformers by id. The block has to outlive the view and
 * whatever is built from it, because the view holds addresses inside the block.
 */
#include "quillmere/core/graph/conformer_view.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere::core {
namespace {

using types::CoordinateDimension;
constexpr auto k2 = CoordinateDimension::TwoD;
constexpr auto k3 = CoordinateDimension::ThreeD;

// Ids 10 and 11 are 2D and 20 to 22 are 3D, so an id alone tells which list and position a
// conformer came from. The order list interleaves the two kinds and has one entry per conformer,
// two k2 and three k3.
model::CoordinateBlock mixed_block() {
  model::CoordinateBlock b;
  b.conformers_2d.push_back({.id = 10, .coords = {{0, 0}}});
  b.conformers_2d.push_back({.id = 11, .coords = {{1, 1}}});
  for (std::uint64_t id : {20, 21, 22})
    b.conformers_3d.push_back({.id = id, .coords = {{0, 0, double(id)}}, .is_3d = true});
  b.source_conformer_order = std::vector{k2, k3, k3, k2, k3};
  b.source_coordinate_dim = k3;
  return b;
}

TEST(CoordinateView, BorrowsEveryConformerInBlockOrder) {
  const model::CoordinateBlock block = mixed_block();
  const CoordinateView view = coordinate_view(block);
  ASSERT_EQ(view.conformers_2d.size(), 2u);
  ASSERT_EQ(view.conformers_3d.size(), 3u);
  EXPECT_EQ(view.conformers_2d[1].id, 11u);
  EXPECT_EQ(view.conformers_2d[1].coords.data(), block.conformers_2d[1].coords.data());  // borrowed, not copied
  const auto& stored = std::get<std::span<const model::Point3D>>(view.conformers_3d[2].source);
  EXPECT_EQ(stored.data(), block.conformers_3d[2].coords.data());
  EXPECT_EQ(view.conformers_3d[2].props, &block.conformers_3d[2].props);
  EXPECT_EQ(view.source_conformer_order, block.source_conformer_order);

  const CoordinateView flat = coordinate_view_without_3d(view);
  EXPECT_EQ(flat.conformers_2d.size(), 2u);
  EXPECT_TRUE(flat.conformers_3d.empty());
  // Filtering k2, k3, k3, k2, k3 leaves the two k2 entries, while the source dimension stays k3
  // although no 3D conformer remains.
  EXPECT_EQ(flat.source_conformer_order, (std::vector{k2, k2}));
  EXPECT_EQ(flat.source_coordinate_dim, k3);
}

TEST(ForceFieldPointTable, PlacesSuppliedRowsBetweenStoredConformers) {
  const model::CoordinateBlock block = mixed_block();
  const CoordinateView view = coordinate_view(block);
  const std::vector<double> a{1, 2, 3}, b{4, 5, 6}, c{7, 8};
  const std::vector<std::span<const double>> good{a, b};
  const std::vector<std::span<const double>> bad{a, b, c};
  const std::span<const Conformer3dView> all = view.conformers_3d;
  // One stored conformer before the supplied one and two after it give 1 + 1 + 2 = 4, with ids 20,
  // 99, 21, 22.
  auto table = build_force_field_point_table(view.conformers_2d, all.first(1), {.rows = good, .id = 99}, all.subspan(1),
                                             std::vector{k2, k3, k3}, k3);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->conformers_3d.size(), 4u);
  EXPECT_EQ(table->conformers_3d[0].id, 20u);
  EXPECT_EQ(table->conformers_3d[1].id, 99u);
  EXPECT_EQ(std::get<SuppliedRows>(table->conformers_3d[1].source).size(), 2u);
  EXPECT_EQ(table->conformers_3d[3].id, 22u);
  EXPECT_EQ(table->source_conformer_order, (std::vector{k2, k3, k3}));

  // Row 2 of the supplied rows has two values instead of three, so the error carries conformer id
  // 4 and that row's index and width, both 2.
  auto widths = build_force_field_point_table({}, {}, {.rows = bad, .id = 4}, {}, {}, std::nullopt);
  ASSERT_FALSE(widths);
  EXPECT_EQ(widths.error(), (CoordinateViewError{CoordinateViewError::KernelCoordinateRowWidth{4, 2, 2}}));
  EXPECT_TRUE(build_force_field_point_table({}, {}, {}, {}, {}, std::nullopt).has_value());
}

}  // namespace
}  // namespace quillmere::core
