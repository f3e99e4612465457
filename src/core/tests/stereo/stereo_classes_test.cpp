// Non-tetrahedral stereo classes: position exchanges, trans partners and ideal angles.
#include "quillmere/core/stereo/stereo_classes.hpp"

#include <gtest/gtest.h>

#include "support/graph_fixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using types::ChiralTag;

// One row drives the same algebra checks over every shape, so a rule is written once and applied
// to three exchange functions. The pointer is called as swap(class, position, position), with
// classes counted from 1 and positions from 0.
struct ClassFamily {
  ChiralTag tag;
  std::uint32_t size;
  std::uint32_t classes;
  std::uint32_t (*swap)(std::uint32_t, std::uint32_t, std::uint32_t) noexcept;
};
// Each size must match the position count of its exchange function, since the loops call it with
// each position below size and treat a 0 answer as a failure.
constexpr ClassFamily k_families[] = {
    {ChiralTag::SquarePlanar, 4, k_sp_classes, swap_sp_positions},
    {ChiralTag::TrigonalBipyramidal, 5, k_tb_classes, swap_tb_positions},
    {ChiralTag::Octahedral, 6, k_oh_classes, swap_oh_positions},
};

TEST(StereoClasses, ExchangeEdgeCases) {
  // Exchanging a position with itself changes nothing, so the class comes back as it was.
  EXPECT_EQ(swap_sp_positions(1, 2, 2), 1u);
  EXPECT_EQ(swap_sp_positions(1, 1, 3), 1u);  // a trans pair
  // Class 1 pairs 0-2 and 1-3. Exchanging 0 and 1 turns those pairs into 1-2 and 0-3, which is
  // class 3.
  EXPECT_EQ(swap_sp_positions(1, 0, 1), 3u);
  EXPECT_EQ(swap_sp_positions(1, 1, 0), 3u);  // either order of the two positions
  // Zero is the answer for input outside the tables. Five positions end at 4, so position 5 fails,
  // and class 21 fails because the trigonal bipyramidal classes stop at 20. Class 0 is itself
  // refused, so a failed result fed back in stays 0.
  EXPECT_EQ(swap_tb_positions(1, 0, 5), 0u);
  EXPECT_EQ(swap_tb_positions(21, 0, 1), 0u);
  EXPECT_EQ(swap_tb_positions(0, 0, 1), 0u);
  EXPECT_EQ(swap_oh_positions(1, 2, 6), 0u);
  EXPECT_EQ(swap_oh_positions(31, 0, 1), 0u);
  EXPECT_EQ(swap_sp_positions(4, 0, 1), 0u);
  EXPECT_EQ(swap_tb_positions(7, 3, 3), 7u);
}

TEST(StereoClasses, KnownRows) {
  // Rows list the results for class 1 over the pairs i < j in the order 01, 02, 03, 12, 13, 23.
  // The trans pairs 02 and 13 give 1 again.
  const std::uint32_t sp1[] = {3, 1, 2, 2, 1, 3};
  // Class 1 has the axis 0-4. Exchanging its two ends, or two of the equatorial positions 1, 2 and
  // 3, gives class 2, which has the same axis seen the other way round. The remaining exchanges
  // move the axis and lead to other classes.
  const std::uint32_t tb1[] = {9, 20, 17, 2, 2, 2, 7, 2, 6, 3};
  std::size_t k = 0;
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t j = i + 1; j < 4; ++j) EXPECT_EQ(swap_sp_positions(1, i, j), sp1[k++]) << i << "," << j;
  k = 0;
  for (std::uint32_t i = 0; i < 5; ++i)
    for (std::uint32_t j = i + 1; j < 5; ++j) EXPECT_EQ(swap_tb_positions(1, i, j), tb1[k++]) << i << "," << j;
}

TEST(StereoClasses, ExchangesComposeLikePermutations) {
  // Undoing an exchange restores the class, and (i j) = (i k)(k j)(i k) for distinct i, j, k: a
  // table entry that names the wrong class breaks one of these.
  for (const ClassFamily& f : k_families) {
    // Classes start at 1 because 0 stands for no class.
    for (std::uint32_t p = 1; p <= f.classes; ++p)
      for (std::uint32_t i = 0; i < f.size; ++i)
        for (std::uint32_t j = 0; j < f.size; ++j) {
          SCOPED_TRACE(::testing::Message() << static_cast<int>(f.tag) << " class " << p << " " << i << "," << j);
          const std::uint32_t once = f.swap(p, i, j);
          // This stops the test at once, because the later checks would feed a 0 back into the
          // exchange and report failures that say nothing new.
          ASSERT_NE(once, 0u);
          EXPECT_EQ(f.swap(once, i, j), p);
          for (std::uint32_t m = 0; m < f.size; ++m) {
            // The identity needs three distinct positions. With i equal to j the three exchanges
            // would reduce to a single exchange of i and m, while once is then p unchanged.
            if (m == i || m == j || i == j) continue;
            // Square planar class 1 with i = 0, j = 1, m = 2 goes 1 to 1 by (0 2), to 2 by (2 1)
            // and to 3 by (0 2), the same as exchanging 0 and 1 directly.
            EXPECT_EQ(f.swap(f.swap(f.swap(p, i, m), m, j), i, m), once);
          }
        }
  }
}

// A centre (atom 0) bonded to `degree` neighbours 1, 2, ... in that order, so adjacency position k
// holds atom k + 1.
model::Topology star(ChiralTag tag, std::optional<std::uint32_t> permutation, std::uint64_t degree) {
  // Bonds are added in ascending neighbour order because the class numbers refer to adjacency
  // positions. Another order would give the same class number a different geometry.
  testing::BondRows bonds;
  for (std::uint64_t k = 1; k <= degree; ++k) bonds.push_back({0, k});
  model::Topology t = testing::topology_of(degree + 1, bonds);
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = tag;
  // The optional is passed through as it is, so a case can tell a centre with no class from one
  // with class 0.
  EXPECT_TRUE(t.edit_atom(AtomId{0}, [&](model::Atom& row) { row.properties.set_chiral_permutation(permutation); }));
  return t;
}

TEST(StereoClasses, TransPartners) {
  // Both neighbor and trans are atom numbers, one above the adjacency position. Square planar
  // class 2 pairs positions 0 and 1, so atom 1 expects atom 2.
  struct Case {
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
    // The degree may differ from the size of the shape. With five bonds under an octahedral tag,
    // position 5 has no stored atom, so atom 1 gets no partner while atoms 2 and 4 still pair.
    std::uint64_t degree;
    std::uint64_t neighbor;
    std::optional<std::uint64_t> trans;
  };
  const Case k_cases[] = {
      // [Pt@SP1](F)(Cl)(Br)I: F-Br and Cl-I.
      {ChiralTag::SquarePlanar, 1, 4, 1, 3},
      {ChiralTag::SquarePlanar, 1, 4, 2, 4},
      {ChiralTag::SquarePlanar, 1, 4, 4, 2},
      {ChiralTag::SquarePlanar, 2, 4, 1, 2},
      {ChiralTag::SquarePlanar, 3, 4, 1, 4},
      // C[Fe@OH1](F)(Cl)(Br)(I)N: N (position 5) across from C (position 0); 1-3 and 2-4 across.
      {ChiralTag::Octahedral, 1, 6, 1, 6},
      {ChiralTag::Octahedral, 1, 6, 6, 1},
      {ChiralTag::Octahedral, 1, 6, 2, 4},
      {ChiralTag::Octahedral, 1, 6, 5, 3},
      {ChiralTag::Octahedral, 16, 6, 2, 4},  // trans to 0 is 4; around: 1 5 3 2, so positions 1-3
      // TB class 1: axis 0-4; an equatorial position has no partner.
      {ChiralTag::TrigonalBipyramidal, 1, 5, 1, 5},
      {ChiralTag::TrigonalBipyramidal, 1, 5, 5, 1},
      {ChiralTag::TrigonalBipyramidal, 1, 5, 2, std::nullopt},
      {ChiralTag::TrigonalBipyramidal, 10, 5, 2, 4},
      // The partner's position is an implicit neighbour beyond the stored ones.
      {ChiralTag::Octahedral, 1, 5, 1, std::nullopt},
      {ChiralTag::Octahedral, 1, 5, 2, 4},
      // Nothing to go by.
      {ChiralTag::SquarePlanar, std::nullopt, 4, 1, std::nullopt},
      {ChiralTag::SquarePlanar, 0, 4, 1, std::nullopt},
      {ChiralTag::SquarePlanar, 4, 4, 1, std::nullopt},
      {ChiralTag::TrigonalBipyramidal, 21, 5, 1, std::nullopt},
      {ChiralTag::SquarePlanar, 1, 5, 1, std::nullopt},  // more neighbours than the class holds
      {ChiralTag::TetrahedralCw, 1, 4, 1, std::nullopt},
      {ChiralTag::SquarePlanar, 1, 4, 0, std::nullopt},  // not a neighbour
  };
  for (const Case& c : k_cases) {
    // A missing class prints as 999, which keeps it apart from class 0 in a failure message.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.tag) << " class " << c.permutation.value_or(999)
                                      << " degree " << c.degree << " neighbour " << c.neighbor);
    const model::Topology t = star(c.tag, c.permutation, c.degree);
    const auto got = trans_neighbor(t, AtomId{0}, AtomId{c.neighbor});
    if (c.trans) {
      EXPECT_EQ(got, AtomId{*c.trans});
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(StereoClasses, TransPositionsAreMutualInEveryClass) {
  for (ChiralTag tag : {ChiralTag::SquarePlanar, ChiralTag::TrigonalBipyramidal, ChiralTag::Octahedral})
    for (std::uint32_t p = 1; p <= stereo_class_count(tag); ++p) {
      // Counting the paired positions matters because positions without a partner are skipped
      // below. A lookup that answered nothing at all would otherwise pass.
      std::uint32_t paired = 0;
      for (std::uint32_t k = 0; k < stereo_class_size(tag); ++k) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(tag) << " class " << p << " position " << k);
        const auto t = trans_position(tag, p, k);
        if (!t) continue;
        ++paired;
        EXPECT_NE(*t, k);
        EXPECT_EQ(trans_position(tag, p, *t), k);
      }
      // A trigonal bipyramid pairs the two ends of its axis, while its three equatorial positions
      // stay alone. In the other two shapes each position has a partner, giving 4 and 6.
      EXPECT_EQ(paired, tag == ChiralTag::TrigonalBipyramidal ? 2u : stereo_class_size(tag));
    }
}

TEST(StereoClasses, IdealAngles) {
  struct Case {
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
    // Here b and c are atom numbers, one above their positions, and the angle is measured at atom
    // 0.
    std::uint64_t degree, b, c;
    // An expected angle of 0 means that the tag has no ideal angle here, as with the tetrahedral
    // and unspecified rows.
    double angle;
  };
  // Without a usable class the shape falls back to a fixed angle, 90 for square planar and 120 for
  // trigonal bipyramidal, even for a pair such as 1 and 5 that class 1 would put on the axis.
  const Case k_cases[] = {
      {ChiralTag::SquarePlanar, 1, 4, 1, 3, 180.0},
      {ChiralTag::SquarePlanar, 1, 4, 1, 2, 90.0},
      {ChiralTag::SquarePlanar, std::nullopt, 4, 1, 3, 90.0},  // no partner known
      {ChiralTag::Octahedral, 1, 6, 1, 6, 180.0},
      {ChiralTag::Octahedral, 1, 6, 1, 2, 90.0},
      // TB class 10: axis 1-3, so adjacency positions 2 and 4 (atoms 3 and 5) are equatorial.
      {ChiralTag::TrigonalBipyramidal, 10, 5, 2, 4, 180.0},
      {ChiralTag::TrigonalBipyramidal, 10, 5, 3, 5, 120.0},
      {ChiralTag::TrigonalBipyramidal, 10, 5, 2, 3, 90.0},
      {ChiralTag::TrigonalBipyramidal, 10, 5, 1, 4, 90.0},
      {ChiralTag::TrigonalBipyramidal, std::nullopt, 5, 1, 5, 120.0},
      {ChiralTag::TrigonalBipyramidal, 21, 5, 1, 5, 120.0},
      {ChiralTag::TetrahedralCcw, std::nullopt, 4, 1, 2, 0.0},
      {ChiralTag::Unspecified, std::nullopt, 4, 1, 2, 0.0},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.tag) << " class " << c.permutation.value_or(999) << " "
                                      << c.b << "," << c.c);
    const model::Topology t = star(c.tag, c.permutation, c.degree);
    EXPECT_DOUBLE_EQ(ideal_neighbor_angle(t, AtomId{0}, AtomId{c.b}, AtomId{c.c}), c.angle);
  }
}

}  // namespace
}  // namespace quillmere::core
