/*
 * Checks where a new hydrogen is placed around its parent atom, from the parent's other
 * neighbours, its hybridization and whether the conformer is 2D or 3D. The tests build a small
 * topology by hand, describe its last bond as the addition, and compare the returned point with a
 * worked position. Expected bond lengths are 1.1 in 3D and 1 in 2D. Degenerate shells must still
 * give a defined point, while unusable rows or plans must give an error.
 */
#include "quillmere/core/hydrogens/hydrogen_coordinates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using model::BondOrder;
using model::ChiralTag;
using model::Hybridization;

// The default order lets a row such as {0, 1} stand for a single bond.
struct BondRow {
  std::uint64_t begin;
  std::uint64_t end;
  BondOrder order = BondOrder::Single;
};

// Atom 0 is the parent carbon; the last bond is the new one to the last atom, the new hydrogen.
model::Topology make(std::vector<std::uint8_t> elements, Hybridization parent_hybridization,
                     std::span<const BondRow> bonds, ChiralTag tag = ChiralTag::Unspecified, bool cip_code = false) {
  std::vector<model::Atom> atoms;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Ids equal row positions, which the bond rows and coordinate rows depend on. The element is
    // dereferenced unchecked, so callers must pass valid atomic numbers.
    model::Atom a{AtomId{i}, *types::Element::from_atomic_number(elements[i]), {}};
    if (i == 0) {
      a.properties.hybridization = parent_hybridization;
      a.properties.chiral_tag = tag;
      // The label is the same whichever chiral tag is set, so a test can vary the tag while the
      // label stays fixed.
      if (cip_code) {
        EXPECT_TRUE(a.properties.props.insert(types::PropertyText("_CIPCode"),
                                              model::PropertyValue::of_string(types::PropertyText("R"))));
      }
    }
    atoms.push_back(std::move(a));
  }
  std::vector<model::Bond> rows;
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    model::Bond b;
    b.id = BondId{i};
    b.begin = AtomId{bonds[i].begin};
    b.end = AtomId{bonds[i].end};
    b.order = bonds[i].order;
    rows.push_back(std::move(b));
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(rows), {}, {});
  EXPECT_TRUE(t) << t.error().message();
  return *std::move(t);
}

// Relies on the last bond being written parent first, hydrogen second. The topology needs at least
// one bond, since back() on an empty list is undefined.
HydrogenAddition last_addition(const model::Topology& t) {
  const model::Bond& b = t.bonds().back();
  return {.atom = b.end, .bond = b.id, .parent = b.begin};
}

PlacementContext context(bool is_3d) {
  return {.addition_index = 0, .conformer_id = 0, .dimension = is_3d ? "3D" : "2D", .is_3d = is_3d};
}

// The tolerance fits expected values rounded to four decimals.
void expect_near(Point3D got, Point3D want, std::string_view label) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << label;
  EXPECT_NEAR(got.y, want.y, 1e-4) << label;
  EXPECT_NEAR(got.z, want.z, 1e-4) << label;
}

TEST(PlaceHydrogen, OneOtherNeighbour) {
  const BondRow single[] = {{0, 1}, {0, 2}};
  const BondRow double_to_n[] = {{0, 1, BondOrder::Double}, {1, 2}, {0, 3}};
  struct Case {
    std::string_view label;
    Hybridization hyb;
    std::span<const BondRow> bonds;
    bool is_3d;
    Point3D want;
  };
  // The parent sits at the origin with its neighbour on +x. For sp3 the angle is about 109.47
  // degrees, so in 3D x = 1.1 * cos = -0.3667 and z = 1.1 * sin = 1.0371. For sp2 at 120 degrees x
  // = -0.55, and for sp the hydrogen lies directly opposite.
  const Case cases[] = {
      {"sp3 3D", Hybridization::Sp3, single, true, {-0.3667, 0, 1.0371}},
      {"sp2 3D", Hybridization::Sp2, single, true, {-0.55, 0, 0.9526}},
      {"sp 3D", Hybridization::Sp, single, true, {-1.1, 0, 0}},
      {"sp3 2D", Hybridization::Sp3, single, false, {-0.3333, -0.9428, 0}},
      {"sp2 2D", Hybridization::Sp2, single, false, {-0.5, -0.866, 0}},
      // Across a double bond the hydrogen goes trans to the far neighbour.
      {"sp2 double 3D", Hybridization::Sp2, double_to_n, true, {-0.55, -0.9526, 0}},
      {"sp2 double 2D", Hybridization::Sp2, double_to_n, false, {-0.5, -0.866, 0}},
  };
  for (const Case& c : cases) {
    // These molecules are acyclic and connected, so they have one atom more than bonds.
    const std::size_t n_atoms = c.bonds.size() + 1;
    std::vector<std::uint8_t> elements(n_atoms - 1, 6);
    elements.push_back(1);
    const model::Topology t = make(elements, c.hyb, c.bonds);
    std::vector<Point3D> rows(n_atoms);
    rows[1] = {1.5, 0, 0};
    // The far neighbour lies at positive y, so trans means a negative y for the hydrogen.
    if (n_atoms == 4) rows[2] = {2.25, 1.3, 0};
    const auto got = place_hydrogen(t, last_addition(t), context(c.is_3d), rows);
    ASSERT_TRUE(got) << c.label << ": " << got.error().message();
    expect_near(*got, c.want, c.label);
  }
}

TEST(PlaceHydrogen, NoOtherNeighbourAndCoincidentNeighbour) {
  const BondRow lone[] = {{0, 1}};
  const model::Topology t = make({6, 1}, Hybridization::Sp3, lone);
  const std::vector<Point3D> rows = {{1, 2, 3}, {0, 0, 0}};
  // With nothing to face away from, the hydrogen goes along z in 3D, 3 + 1.1 = 4.1, and along x in
  // 2D, 1 + 1 = 2.
  expect_near(*place_hydrogen(t, last_addition(t), context(true), rows), {1, 2, 4.1}, "3D");
  expect_near(*place_hydrogen(t, last_addition(t), context(false), rows), {2, 2, 3}, "2D");

  const BondRow pair[] = {{0, 1}, {0, 2}};
  const model::Topology close = make({6, 6, 1}, Hybridization::Sp3, pair);
  // The neighbour is only 0.005 from the parent, too close to give a direction. The hydrogen lands
  // on the parent, and its own row of sevens shows that the old position is not kept.
  const std::vector<Point3D> near_rows = {{1, 1, 1}, {1.005, 1, 1}, {7, 7, 7}};
  expect_near(*place_hydrogen(close, last_addition(close), context(true), near_rows), {1, 1, 1}, "on parent");
}

TEST(PlaceHydrogen, ThreeNeighboursIn3DFollowTheStoredHandedness) {
  const BondRow bonds[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
  const std::vector<Point3D> rows = {{0, 0, 0}, {1, 0, 0}, {-0.5, 0.87, 0}, {-0.5, -0.87, 0.02}, {0, 0, 0}};
  struct Case {
    std::string_view label;
    ChiralTag tag;
    bool cip;
    Point3D want;
  };
  // The same clockwise tag gives +z without a _CIPCode property and -z with it, so the tag counts
  // only when the label is present. Reversing the tag then flips the side.
  const Case cases[] = {
      {"no label", ChiralTag::TetrahedralCw, false, {0, 0, 1.1}},
      {"labelled cw", ChiralTag::TetrahedralCw, true, {0, 0, -1.1}},
      {"labelled ccw", ChiralTag::TetrahedralCcw, true, {0, 0, 1.1}},
  };
  for (const Case& c : cases) {
    const model::Topology t = make({6, 6, 6, 6, 1}, Hybridization::Sp3, bonds, c.tag, c.cip);
    const auto got = place_hydrogen(t, last_addition(t), context(true), rows);
    ASSERT_TRUE(got) << c.label << ": " << got.error().message();
    expect_near(*got, c.want, c.label);
  }
}

TEST(PlaceHydrogen, DegenerateShells) {
  const BondRow bonds[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
  const model::Topology t = make({6, 6, 6, 6, 1}, Hybridization::Sp3, bonds);
  // In 2D the middle neighbour is the second; the other two cancel and the hydrogen faces away.
  const std::vector<Point3D> flat = {{0, 0, 0}, {1, 0, 0}, {0.5, 0.87, 0}, {-1, 0, 0}, {0, 0, 0}};
  // Neighbours 1 and 3 lie on one line through the parent, so the hydrogen goes straight down,
  // perpendicular to it, and not to the exact opposite of neighbour 2.
  expect_near(*place_hydrogen(t, last_addition(t), context(false), flat), {0, -1, 0}, "2D middle");
  // Collinear neighbours in 3D give no direction: the hydrogen keeps its row.
  const std::vector<Point3D> line = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {5, 6, 7}};
  // The stored row lies far from the parent, so keeping it cannot be mistaken for placing the
  // hydrogen on the parent.
  expect_near(*place_hydrogen(t, last_addition(t), context(true), line), {5, 6, 7}, "collinear");
}

TEST(PlaceHydrogen, FiveNeighboursTakeTheFreeSite) {
  // An octahedral shell missing one site: the hydrogen goes there, not to the origin.
  const BondRow bonds[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}};
  const model::Topology t = make({16, 9, 9, 9, 9, 9, 1}, Hybridization::Sp3d2, bonds);
  // Neighbours fill both x sites, both y sites and +z around (3, 3, 3). The free site is -z at
  // length 1, giving z = 2 even though the context is 2D.
  const std::vector<Point3D> rows = {{3, 3, 3}, {4, 3, 3}, {2, 3, 3}, {3, 4, 3}, {3, 2, 3}, {3, 3, 4}, {0, 0, 0}};
  const auto got = place_hydrogen(t, last_addition(t), context(false), rows);
  ASSERT_TRUE(got) << got.error().message();
  expect_near(*got, {3, 3, 2}, "free site");
}

TEST(PlaceHydrogen, ReportsWhatItCannotPlace) {
  const BondRow bonds[] = {{0, 1}, {0, 2}, {0, 3}};
  const model::Topology t = make({6, 6, 6, 1}, Hybridization::Sp3, bonds);
  const double nan = std::nan("");
  const std::vector<Point3D> rows = {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  // The addition index 2 and conformer id 5 given here must reappear in the message.
  const auto got = place_hydrogen(t, {AtomId{3}, BondId{2}, AtomId{0}}, {2, 5, "3D", true}, rows);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "cannot place hydrogen addition 2 in 3D conformer 5: degree-three first neighbor vector is not finite");

  // Two rows cannot cover four atoms, so the call must fail before reading them.
  const std::vector<Point3D> short_rows(2);
  EXPECT_FALSE(place_hydrogen(t, last_addition(t), context(true), short_rows));
  // The bond named does not join the hydrogen to the parent.
  const auto stray = place_hydrogen(t, {AtomId{3}, BondId{1}, AtomId{0}}, context(true), std::vector<Point3D>(4));
  ASSERT_FALSE(stray);
  EXPECT_NE(stray.error().get_if<HydrogenError::InvalidAdditionPlan>(), nullptr);
}

}  // namespace
}  // namespace quillmere::core
