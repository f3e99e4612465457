// Re-expressing non-tetrahedral permutations between neighbour orders, and placeholders.
#include "quillmere/core/stereo/parser_stereo_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "quillmere/core/stereo/stereo_classes.hpp"

namespace quillmere::core {
namespace {

using types::ChiralTag;

// size is the number of neighbour positions the tag needs, and classes is the highest permutation
// number the round trip below tries for it.
struct OrderFamily {
  ChiralTag tag;
  std::uint32_t size;
  std::uint32_t classes;
};
constexpr OrderFamily k_order_families[] = {
    {ChiralTag::SquarePlanar, 4, k_sp_classes},
    {ChiralTag::TrigonalBipyramidal, 5, k_tb_classes},
    {ChiralTag::Octahedral, 6, k_oh_classes},
};

TEST(ParserStereoOrder, PlaceholdersGoAfterTheFirstNeighbourUnlessTheAtomStartsAFragment) {
  const StereoNeighbor a = BondId{4}, b = BondId{5}, c = BondId{6}, d = BondId{7};
  std::vector<StereoNeighbor> inner{a, b, c, d};
  // Four bonds for a five-position tag leave one gap, so a single placeholder goes in at index 1.
  ParserStereoOrder::insert_implicit_neighbors(inner, ChiralTag::TrigonalBipyramidal, false);
  EXPECT_EQ(inner, (std::vector<StereoNeighbor>{a, std::nullopt, b, c, d}));
  std::vector<StereoNeighbor> start{a, b, c, d};
  // The same four bonds with the last argument true: the placeholder now goes in at index 0, ahead
  // of every bond.
  ParserStereoOrder::insert_implicit_neighbors(start, ChiralTag::TrigonalBipyramidal, true);
  EXPECT_EQ(start, (std::vector<StereoNeighbor>{std::nullopt, a, b, c, d}));
  // With no first neighbour to go after, the list is simply filled up to the tag's six positions.
  std::vector<StereoNeighbor> none;
  ParserStereoOrder::insert_implicit_neighbors(none, ChiralTag::Octahedral, false);
  EXPECT_EQ(none, std::vector<StereoNeighbor>(6));
  // Two gaps are filled side by side: 4 - 2 = 2 placeholders, both between a and b.
  std::vector<StereoNeighbor> two{a, b};
  ParserStereoOrder::insert_implicit_neighbors(two, ChiralTag::SquarePlanar, false);
  EXPECT_EQ(two, (std::vector<StereoNeighbor>{a, std::nullopt, std::nullopt, b}));
  // A tetrahedral tag leaves the list as it is, even with a single entry.
  std::vector<StereoNeighbor> tetrahedral{a};
  ParserStereoOrder::insert_implicit_neighbors(tetrahedral, ChiralTag::TetrahedralCw, false);
  EXPECT_EQ(tetrahedral, std::vector<StereoNeighbor>{a});
}

TEST(ParserStereoOrder, ReExpressingThereAndBackIsTheIdentity) {
  // The fixed seed repeats the same random numbers in every run, though the order std::shuffle
  // makes of them may differ between standard libraries.
  std::mt19937 rng(20240515);
  for (const OrderFamily& f : k_order_families) {
    // Classes count from 1. Class 0 is left out because it comes back as 0, which the check on
    // *there below must be able to tell from a real result.
    for (std::uint32_t p = 1; p <= f.classes; ++p)
      for (std::uint32_t missing = 0; missing < 2; ++missing) {  // two placeholders are interchangeable
        const std::uint32_t bonds = f.size - missing;
        std::vector<BondId> target(bonds);
        // The ids have gaps (10, 13, 16, ...), so a bond id cannot pass for a position in the
        // list. The largest is 10 + 3 * 5 = 25, below the bond count of 100 given to both calls.
        for (std::uint32_t k = 0; k < bonds; ++k) target[k] = BondId{10 + 3 * k};
        std::vector<StereoNeighbor> source(target.begin(), target.end());
        // The target keeps only real bonds, so with missing == 1 it is one entry shorter than the
        // source, whose extra entry is std::nullopt.
        source.resize(f.size);  // placeholders
        std::shuffle(source.begin(), source.end(), rng);
        SCOPED_TRACE(::testing::Message() << static_cast<int>(f.tag) << " class " << p << " missing " << missing);
        auto there = order_parser_stereo_neighbors(p, f.tag, 100, target, source, StereoOrderDirection::SourceToTarget);
        ASSERT_TRUE(there) << there.error().message();
        // Zero is what the function gives for input it does not handle, so without this check a
        // skipped family would go unnoticed until the way back.
        ASSERT_NE(*there, 0u);
        // The two lists keep their places in the call; only the direction changes, and that alone
        // has to undo the first step.
        auto back =
            order_parser_stereo_neighbors(*there, f.tag, 100, target, source, StereoOrderDirection::TargetToSource);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, p);
      }
  }
}

TEST(ParserStereoOrder, ReExpressingReportsInconsistentOrders) {
  using D = StereoOrderDirection;
  struct Case {
    std::vector<BondId> target;
    std::vector<StereoNeighbor> source;
    std::uint64_t bond_count;
    D direction;
    std::string_view message;
  };
  const BondId b0{0}, b1{1}, b2{2}, b3{3}, b9{9};
  // With a bond count of 4, bond 9 is reported as out of bounds, even where both lists agree on
  // it. The last two cases raise the count to 10 so that 9 is in range and the lookup itself
  // fails, at the position where the lists first disagree.
  const Case k_cases[] = {
      {{b0, b1, b2, b9}, {b0, b1, b2, b9}, 4, D::SourceToTarget, "bond index 9 is out of bounds for bond count 4"},
      {{b0, b1, b2, b3},
       {b0, b1, b9, std::nullopt},
       4,
       D::SourceToTarget,
       "bond index 9 is out of bounds for bond count 4"},
      {{b0, b1, b2, b3},
       {b0, b1, b2},
       4,
       D::SourceToTarget,
       "probe vector length 3 does not match incident-bond length 4"},
      {{b0, b1, b2, b3},
       {b9, b0, b1, b2},
       10,
       D::SourceToTarget,
       "probe entry at position 0 is missing from the incident-bond order"},
      {{b0, b1, b2, b3},
       {b0, b1, b2, b9},
       10,
       D::TargetToSource,
       "probe entry at position 3 is missing from the incident-bond order"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.message);
    // The permutation is 1 because 0 is returned as 0 without an error, as the next test shows.
    auto r = order_parser_stereo_neighbors(1, ChiralTag::SquarePlanar, c.bond_count, c.target, c.source, c.direction);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ParserStereoOrder, ReExpressingLeavesWhatItDoesNotHandleAtZero) {
  const std::vector<BondId> target{BondId{0}, BondId{1}, BondId{2}, BondId{3}};
  const std::vector<StereoNeighbor> source{BondId{1}, BondId{0}, BondId{2}, BondId{3}};
  const auto run = [&](std::uint32_t permutation, ChiralTag tag, std::span<const StereoNeighbor> s) {
    auto r = order_parser_stereo_neighbors(permutation, tag, 4, target, s, StereoOrderDirection::SourceToTarget);
    // ASSERT_TRUE would not compile here, since it returns without a value; the 99 below matches
    // no expected result, so a failed call also fails the comparison.
    EXPECT_TRUE(r);
    return r ? *r : 99u;
  };
  EXPECT_EQ(run(0, ChiralTag::SquarePlanar, source), 0u);
  EXPECT_EQ(run(1, ChiralTag::TetrahedralCw, source), 0u);
  std::vector<StereoNeighbor> five(source);
  five.emplace_back(std::nullopt);
  // Five entries for a four-position tag give 0, whereas the three entries in the test above give
  // a length error.
  EXPECT_EQ(run(1, ChiralTag::SquarePlanar, five), 0u);
  // The same source as in the first two calls now gives a non-zero class, so their zeros come from
  // the permutation and the tag.
  EXPECT_EQ(run(1, ChiralTag::SquarePlanar, source), 3u);  // one exchange of positions 0 and 1
}

}  // namespace
}  // namespace quillmere::core
