// Space groups and crystal cells: name lookup, the group property of every setting's operations,
// cell derivation, symmetry images and the nearest-image search.
#include "quillmere/bio/space_group.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace quillmere::bio {
namespace {

// A row passes by table index, or by symbol for three names whose branches in the loop come first.
// For the other rows, an entry of nullopt means the lookup must find nothing.
TEST(SpaceGroupLookup, Names) {
  struct Case {
    std::string_view name;
    // The angles choose between the two settings of an R group when the name leaves it open: 90
    // and 120 give entry 432, 80 and 80 give 433. A suffix in the name wins over them, so "R 3:R"
    // gives 433 even at 90 and 120.
    double alpha, gamma;
    // Zero-based position in the table, not the group number: the name "19" finds entry 114 and
    // "1003" finds entry 3.
    std::optional<std::uint32_t> entry;
  };
  const Case cases[] = {
      {"P 21 21 21", 90, 90, 114},
      {"p212121", 90, 90, 114},
      {"P 21 21 21 ", 90, 90, 114},
      {"P21", 90, 90, 5},
      {"B 2", 90, 90, 12},
      {"R 3", 90, 120, 432},
      {"R 3", 80, 80, 433},
      {"R 3:R", 90, 120, 433},
      {"R3r", 90, 120, 433},
      {"H 3", 90, 120, 432},
      {"19", 90, 90, 114},
      {"1003", 90, 90, 3},
      {"0", 90, 90, 0},
      {"19a", 90, 90, std::nullopt},
      {"-19", 90, 90, std::nullopt},
      {"P n n n", 90, 90, 227},
      {"P n n n:2", 90, 90, 228},
      {"P 21 21 2a", 90, 90, 532},
      {"A e m 2", 90, 90, std::nullopt /* filled below */},
      {"P m 3 m", 90, 90, std::nullopt},
      {"Q 1", 90, 90, std::nullopt},
      {"", 90, 90, std::nullopt},
      {"  _ ", 90, 90, std::nullopt},
      {"P 1", 90, 90, 0},
      {"C c c e", 90, 90, std::nullopt},
      {"99999999999", 90, 90, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sg = find_space_group_by_name(c.name, c.alpha, c.gamma);
    // These three names carry nullopt in the table, so they must be tested before c.entry;
    // otherwise they would fall through to the branch that expects no match.
    if (c.name == "A e m 2") {
      ASSERT_TRUE(sg);
      EXPECT_EQ(sg->hm, "A b m 2");
    } else if (c.name == "P m 3 m") {
      ASSERT_TRUE(sg);
      EXPECT_EQ(sg->hm, "P m -3 m");
    } else if (c.name == "C c c e") {
      ASSERT_TRUE(sg);
      EXPECT_EQ(sg->hm, "C c c a");
      EXPECT_EQ(sg->ext, '1');
    } else if (c.entry) {
      ASSERT_TRUE(sg);
      EXPECT_EQ(sg->index, *c.entry);
    } else {
      EXPECT_FALSE(sg);
    }
  }
  // A short name resolves to the full symbol, with the unique axis in its place: b for "P21", c
  // for "B 2".
  EXPECT_EQ(find_space_group_by_name("P21", 90, 90)->hm, "P 1 21 1");
  EXPECT_EQ(find_space_group_by_name("B 2", 90, 90)->hm, "B 1 1 2");
}

// Names from files are arbitrary bytes: every one answers an entry or none, without reading past
// the text (the sanitizer build checks the reads).
TEST(SpaceGroupLookup, ArbitraryNamesAreSafe) {
  // A fixed seed makes each run try the same names, so a failure can be repeated. The unsigned
  // arithmetic wraps modulo 2^32 by definition.
  std::uint32_t seed = 20261217;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal; built from a plain pointer, the view would
  // end at the NUL and lose it and the byte after it.
  const std::string_view alphabet = "PRHABCFI 123456-/:_mnabcdrhe\0\xff"sv;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    // The length is drawn once, from 0 to 11, so empty names are tried too; each character then
    // takes a draw of its own.
    for (std::uint32_t n = next() % 12; n > 0; --n) name += alphabet[next() % alphabet.size()];
    SCOPED_TRACE(name);
    auto sg = find_space_group_by_name(name, next() % 2 ? 90.0 : 80.0, 120.0);
    if (sg) {
      ASSERT_LT(sg->index, k_space_group_count);
    }
  }
}

TEST(SpaceGroupTable, SampleRows) {
  struct Row {
    std::uint32_t entry;
    std::string_view hm, hall;
    // Second settings have numbers such as 1003 or 1146, and 0 stands for a row without one.
    std::int32_t number, ccp4;
    // 0 when the setting has no extension, otherwise the character itself, as in '1' and '2' for
    // the two rows of P n n n.
    char ext;
    // Centring is counted in: F d -3 m has 48 operations times 4 lattice points, 192, and R 3 has
    // 9 in setting H but 3 in setting R.
    std::size_t ops;
  };
  const Row rows[] = {
      {0, "P 1", "P 1", 1, 1, 0, 1},
      {2, "P 1 2 1", "P 2y", 3, 3, 0, 2},
      {3, "P 1 1 2", "P 2", 3, 1003, 0, 2},
      {114, "P 21 21 21", "P 2ac 2ab", 19, 19, 0, 4},
      {227, "P n n n", "P 2 2 -1n", 48, 48, '1', 8},
      {228, "P n n n", "-P 2ab 2bc", 48, 0, '2', 8},
      {432, "R 3", "R 3", 146, 146, 'H', 9},
      {433, "R 3", "P 3*", 146, 1146, 'R', 3},
      {524, "F d -3 m", "F 4d 2 3 -1d", 227, 227, '1', 192},
      {529, "I a -3 d", "-I 4bd 2c 3", 230, 230, 0, 96},
      {33, "B 1 1 m", "B -2", 8, 1008, 0, 4},
      {563, "F 4/m m m", "-F 4 2", 139, 0, 0, 64},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.entry);
    SpaceGroup sg = space_group(r.entry);
    EXPECT_EQ(sg.hm, r.hm);
    EXPECT_EQ(sg.hall, r.hall);
    EXPECT_EQ(sg.number, r.number);
    EXPECT_EQ(sg.ccp4, r.ccp4);
    EXPECT_EQ(sg.ext, r.ext);
    EXPECT_EQ(sg.operation_count(), r.ops);
  }
  // Builds an operation with a diagonal rotation. Rotation entries and translations are both
  // stored in 24ths, so 1 becomes 24 and a shift of 12 is half a cell edge.
  auto op = [](std::array<int, 3> diag, std::array<int, 3> t) {
    SpaceGroupOp o{};
    for (int i = 0; i < 3; ++i) {
      o.rot[i][i] = 24 * diag[i];
      o.tran[i] = t[i];
    }
    return o;
  };
  // The order counts, since operations are compared by index. The second one reads -x+1/2, -y,
  // z+1/2.
  const SpaceGroupOp p212121[] = {op({1, 1, 1}, {0, 0, 0}), op({-1, -1, 1}, {12, 0, 12}), op({1, -1, -1}, {12, 12, 0}),
                                  op({-1, 1, -1}, {0, 12, 12})};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(space_group(114).operation(i), p212121[i]) << i;
  // Centring is the outer loop of the numbering: operations 2 and 3 repeat 0 and 1 with (1/2, 1/2,
  // 0) added.
  const SpaceGroupOp c121[] = {op({1, 1, 1}, {0, 0, 0}), op({-1, 1, -1}, {0, 0, 0}), op({1, 1, 1}, {12, 12, 0}),
                               op({-1, 1, -1}, {12, 12, 0})};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(space_group(8).operation(i), c121[i]) << i;
}

// (R1, t1)(R2, t2) = (R1 R2, R1 t2 + t1) with rotations of -1, 0, 1 and translations mod 24.
SpaceGroupOp product(const SpaceGroupOp& a, const SpaceGroupOp& b) {
  // Must start at zero, because the rotation is summed into it.
  SpaceGroupOp out{};
  // Dividing one factor by 24 first keeps the product in 24ths: 24 / 24 * 24 is 24, where the bare
  // product would be 576.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out.rot[i][j] += a.rot[i][k] / 24 * b.rot[k][j];
    int t = a.tran[i];
    for (int k = 0; k < 3; ++k) t += a.rot[i][k] / 24 * b.tran[k];
    // The remainder of a negative int is negative or zero in C++, so 24 is added before the second
    // remainder. For operations 1 and 2 of P 21 21 21, y is 0 - 12 = -12, which becomes 12, and
    // the product is operation 3.
    out.tran[i] = ((t % 24) + 24) % 24;
  }
  return out;
}

// Checks that operations are distinct, that the identity comes first and that products stay in the
// set. Inverses need no check: a finite set of invertible operations closed under the product
// contains them.
TEST(SpaceGroupTable, EverySettingIsAGroup) {
  for (std::size_t e = 0; e < k_space_group_count; ++e) {
    SCOPED_TRACE(e);
    SpaceGroup sg = space_group(e);
    std::set<std::array<int, 12>> ops;
    // Flattens an operation to twelve ints, rotation row by row and then translation, because
    // std::array has the ordering that std::set needs. Index 5 is row 1, column 2.
    auto key = [](const SpaceGroupOp& o) {
      std::array<int, 12> k{};
      for (int i = 0; i < 9; ++i) k[i] = o.rot[i / 3][i % 3];
      for (int i = 0; i < 3; ++i) k[9 + i] = o.tran[i];
      return k;
    };
    for (std::size_t i = 0; i < sg.operation_count(); ++i) ops.insert(key(sg.operation(i)));
    ASSERT_EQ(ops.size(), sg.operation_count()) << "repeated operation";
    SpaceGroupOp first = sg.operation(0);
    EXPECT_EQ(key(first), (std::array<int, 12>{24, 0, 0, 0, 24, 0, 0, 0, 24, 0, 0, 0}));
    // Keys match only if the table keeps its translations within 0 to 23, the range that product()
    // reduces to.
    for (std::size_t i = 0; i < sg.operation_count(); ++i)
      for (std::size_t j = 0; j < sg.operation_count(); ++j)
        ASSERT_TRUE(ops.count(key(product(sg.operation(i), sg.operation(j))))) << i << " x " << j;
  }
}

TEST(CrystalCell, RightAngledCell) {
  BioCrystalInfo c;
  ASSERT_TRUE(c.set_cell(10, 20, 30, 90, 90, 90));
  EXPECT_DOUBLE_EQ(c.volume, 6000);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != j) {
        // Compared exactly: the cosine of 90 degrees computed in floating point is about 6e-17, so
        // a cell derived from it unadjusted would fail here.
        EXPECT_EQ(c.orthogonal.matrix[i][j], 0.0);
        EXPECT_EQ(c.fractional.matrix[i][j], 0.0);
      }
  EXPECT_DOUBLE_EQ(c.orthogonal.matrix[1][1], 20);
  EXPECT_DOUBLE_EQ(c.fractional.matrix[2][2], 1.0 / 30);
  EXPECT_TRUE(c.is_crystal());
}

TEST(CrystalCell, DegenerateAngles) {
  BioCrystalInfo c;
  const BioCrystalInfo before = c;
  // A zero angle is no error: the call succeeds and leaves the whole object as it was.
  ASSERT_TRUE(c.set_cell(10, 20, 30, 90, 90, 0));
  EXPECT_EQ(c, before);
  auto r = c.set_cell(10, 20, 30, 180, 90, 90);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "ImpossibleCrystalAngle");
  // A failed call does not roll back: the new angle is already stored, while the volume is still
  // the old one.
  EXPECT_EQ(c.cell.alpha, 180);
  EXPECT_EQ(c.volume, before.volume);
}

TEST(CrystalCell, ExplicitFractionalMatrix) {
  BioCrystalInfo c;
  ASSERT_TRUE(c.set_cell(10, 20, 30, 90, 90, 90));
  BioTransform f = c.fractional;
  // A difference this small counts as rounding in the given matrix, so the derived matrices stay;
  // the 1e-3 set below is large enough to replace them.
  f.matrix[0][0] += 1e-5;
  c.set_fractional_matrix(f);
  EXPECT_FALSE(c.explicit_matrices);
  f.matrix[0][1] = 1e-3;
  c.set_fractional_matrix(f);
  EXPECT_TRUE(c.explicit_matrices);
  EXPECT_EQ(c.fractional, f);
  // The orthogonal matrix has to follow the one given, as its inverse, or conversions there and
  // back would disagree.
  EXPECT_TRUE(c.orthogonal.combine(c.fractional).approx(BioTransform{}, 1e-9));
  // A 1 x 1 x 1 cell keeps its matrices when the scale record does not fit it.
  BioCrystalInfo unit;
  BioTransform big;
  big.matrix[0][0] = 2;
  unit.set_fractional_matrix(big);
  EXPECT_FALSE(unit.explicit_matrices);
}

TEST(CrystalCell, SymmetryImagesOfP21) {
  BioCrystalInfo c;
  ASSERT_TRUE(c.set_cell(10, 20, 30, 90, 100, 90));
  c.set_space_group_hm("P 1 21 1");
  // An operator flagged true adds no image of its own; only the second one does.
  BioNcsOperator given{"1", true, {}};
  BioNcsOperator applied{"2", false, {}};
  applied.transform.translation = {1, 0, 0};
  c.setup_symmetry_images({given, applied});
  EXPECT_EQ(c.cs_count, 1);
  // Two symmetry operations times two NCS choices, the identity and the applied operator, less the
  // untouched original: 2 * 2 - 1 = 3.
  ASSERT_EQ(c.symmetry_images.size(), 3u);
  BioTransform screw;
  screw.matrix = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  screw.translation = {0, 0.5, 0};
  EXPECT_EQ(c.symmetry_images[0], screw);
  // The NCS image works on fractional coordinates: 1 angstrom along a is 0.1 of a.
  EXPECT_NEAR(c.symmetry_images[1].translation[0], 0.1, 1e-12);
  EXPECT_TRUE(c.symmetry_images[2].approx(screw.combine(c.symmetry_images[1]), 1e-12));
  // A unit cell is no crystal: no space group even with a name.
  BioCrystalInfo unit;
  unit.set_space_group_hm("P 1 21 1");
  unit.setup_symmetry_images({});
  EXPECT_EQ(unit.cs_count, 0);
  EXPECT_FALSE(find_space_group(unit));
}

TEST(CrystalCell, NearestImage) {
  BioCrystalInfo c;
  ASSERT_TRUE(c.set_cell(10, 10, 10, 90, 90, 90));
  c.set_space_group_hm("P 1");
  c.setup_symmetry_images({});
  Position a{1, 1, 1}, b{9, 1, 1};
  // The points are 8 apart along a cell edge of 10; moving b by -1 cell puts it at -1, a distance
  // of 2 and a square of 4.
  NearestImage any = nearest_image_distance(c, a, b, BioAsu::Any);
  EXPECT_NEAR(any.dist_sq, 4, 1e-9);
  EXPECT_EQ(any.pbc_shift, (std::array<std::int32_t, 3>{-1, 0, 0}));
  EXPECT_EQ(nearest_image_distance(c, a, b, BioAsu::Same).dist_sq, 64);
  // No other image qualifies, so the distance stays infinite with zero shift and index 0. A caller
  // must look at the distance before using the other two fields.
  NearestImage self = nearest_image_distance(c, a, a, BioAsu::Different);
  EXPECT_EQ(self.dist_sq, std::numeric_limits<double>::infinity());
  EXPECT_EQ(self.pbc_shift, (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(self.sym_idx, 0);
  // In P 1 21 1 the screw image of a point near the axis is close.
  c.set_space_group_hm("P 1 21 1");
  c.setup_symmetry_images({});
  // The second point is (-0.05, 0.5, -0.05) in fractions; the screw takes it to (0.05, 1, 0.05),
  // and one cell back along b it meets the first. Index 1 is symmetry_images[0].
  NearestImage sym = nearest_image_distance(c, {0.5, 0, 0.5}, {-0.5, 5, -0.5}, BioAsu::Different);
  EXPECT_EQ(sym.sym_idx, 1);
  EXPECT_NEAR(sym.dist_sq, 0, 1e-9);
  // A point far beyond the lattice's reach clamps its shift, on either side, and the answered
  // shift is the exact negation (the lowest int32 has none).
  c.set_space_group_hm("P 1");
  c.setup_symmetry_images({});
  // 1e12 over an edge of 10 is 1e11 cells, far more than an int32 holds.
  for (double x : {1e12, -1e12}) {
    NearestImage far = nearest_image_distance(c, {0, 0, 0}, {x, 0, 0}, BioAsu::Any);
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(far.pbc_shift[0], x > 0 ? -most : most) << x;
  }
  // Without a crystal there is no lattice rounding.
  BioCrystalInfo unit;
  EXPECT_NEAR(nearest_image_distance(unit, a, b, BioAsu::Any).dist_sq, 64, 1e-9);
}

}  // namespace
}  // namespace quillmere::bio
