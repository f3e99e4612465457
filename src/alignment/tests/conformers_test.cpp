// Conformer alignment onto the first selected conformer: selection, checks, moves and the report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillmere/alignment/conformers.hpp"
#include "support/conformers.hpp"

namespace quillmere::alignment {
namespace {

using model::CoordinateBlock;
using model::Point3D;
using test::conformer_3d;
using test::Points;

// The four atoms are not in one plane, so a matching copy has just one proper rotation that lays
// it back onto this shape.
const Points k_shape = {{0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}, {0.0, 1.2, 0.1}, {0.3, 0.4, 1.7}};

// Turns the points about the z axis and then lifts them by dz. This is a rigid motion without
// reflection, so a fit can undo it completely.
Points turned(const Points& p, double angle, double dz) {
  Points out;
  for (const Point3D& q : p) {
    out.push_back(
        {std::cos(angle) * q.x - std::sin(angle) * q.y, std::sin(angle) * q.x + std::cos(angle) * q.y, q.z + dz});
  }
  return out;
}

// Ids count up from 0, so in these tests a conformer's id equals its position in the block.
CoordinateBlock block_of(std::vector<Points> confs) {
  CoordinateBlock b;
  std::uint64_t id = 0;
  for (Points& p : confs) b.conformers_3d.push_back(conformer_3d(id++, std::move(p)));
  return b;
}

// Three conformers give two values, because the reference has no entry in the report. Its
// coordinates are compared exactly, while the moved ones carry rounding from the fit.
TEST(AlignConformers, LaysEveryConformerOntoTheFirst) {
  CoordinateBlock b = block_of({k_shape, turned(k_shape, 0.7, 3.0), turned(k_shape, -1.9, -2.0)});
  auto r = align_conformers(b, 4, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2U);
  for (const double rmsd : *r) EXPECT_NEAR(rmsd, 0.0, 1e-6);
  EXPECT_EQ(b.conformers_3d[0].coords, k_shape);
  for (std::size_t c = 1; c < 3; ++c) {
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(b.conformers_3d[c].coords[i].x, k_shape[i].x, 1e-6);
      EXPECT_NEAR(b.conformers_3d[c].coords[i].z, k_shape[i].z, 1e-6);
    }
  }
}

// Conformer 1 is the reference and comes up again as the third selection. It gets an entry in the
// report, so three selected ids give two values, but fitting it onto itself must not rewrite its
// coordinates with rounded ones.
TEST(AlignConformers, TheReferenceSelectedAgainIsNotMoved) {
  const Points odd = turned(k_shape, 0.3, 0.0);
  CoordinateBlock b = block_of({k_shape, odd});
  ConformerAlignmentSettings s;
  s.conformer_ids = {1, 0, 1};
  auto r = align_conformers(b, 4, s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2U);
  EXPECT_EQ(b.conformers_3d[1].coords, odd);  // bit for bit
  EXPECT_NEAR((*r)[1], 0.0, 1e-6);
}

// Alignment changes the block in place, so each refusal is checked against a copy taken
// beforehand. With no atom indices given all four atoms are fitted, which is why the weight
// messages speak of 4 mapped atoms.
TEST(AlignConformers, RefusalsLeaveTheBlockAlone) {
  struct Case {
    const char* name;
    ConformerAlignmentSettings settings;
    std::string message;
  };
  const Case cases[] = {
      {"atom index", {.atom_indices = {0, 4}}, "probe atom index 4 is out of range for 4 atoms"},
      {"conformer id", {.conformer_ids = {0, 9}}, "conformer id 9 was not found"},
      // Looked up as 64-bit ids; only the report is capped at the 32-bit error field.
      {"conformer id past 32 bits",
       {.conformer_ids = {0, std::uint64_t{1} << 32}},
       "conformer id 2147483647 was not found"},
      {"weight count", {.weights = std::vector<double>{1.0}}, "alignment has 4 mapped atoms but 1 weights"},
      {"weight sign",
       {.weights = std::vector<double>{1.0, 1.0, -1.0, 1.0}},
       "alignment weight at index 2 must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateBlock b = block_of({k_shape, turned(k_shape, 0.7, 3.0)});
    const CoordinateBlock before = b;
    auto r = align_conformers(b, 4, c.settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(b, before);
  }
  // Without selected ids every conformer takes part, so the short second one is found although
  // nobody asked for it by id.
  CoordinateBlock short_rows = block_of({k_shape, Points(3)});
  auto r = align_conformers(short_rows, 4, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "3D conformer 1 has 3 coordinate rows, expected 4");
}

// With fewer than two conformers selected there is nothing to fit, so settings that would
// otherwise be refused pass: atom index 99 on an empty block, and one weight for four atoms.
TEST(AlignConformers, OneSelectedConformerOrNoneReportsNothing) {
  CoordinateBlock none;
  auto empty = align_conformers(none, 4, {.atom_indices = {99}});  // settings are not examined
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  CoordinateBlock b = block_of({k_shape, turned(k_shape, 0.7, 3.0)});
  auto one = align_conformers(b, 4, {.conformer_ids = {1}, .weights = std::vector<double>{1.0}});
  ASSERT_TRUE(one);  // weights are checked only when something is fitted
  EXPECT_TRUE(one->empty());
}

}  // namespace
}  // namespace quillmere::alignment
