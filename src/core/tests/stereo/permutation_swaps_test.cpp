// Tests of the permutation swap count: parities of small permutations and the two failures.
#include "quillmere/core/stereo/permutation_swaps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmere::core {
namespace {

using List = std::vector<std::uint64_t>;

// The walk goes through the reference positions in order and swaps the wanted value into place in
// the probe. For {3, 1, 2} against {1, 2, 3} it makes {1, 3, 2}, then {1, 2, 3}: two swaps. {2, 3,
// 4, 1} needs three, by way of {1, 3, 4, 2} and {1, 2, 4, 3}.
TEST(CountPermutationSwaps, CountsTheExchangesOfTheWalk) {
  struct Case {
    const char* name;
    List reference;
    List probe;
    std::uint32_t swaps;
  };
  const std::vector<Case> cases = {
      {"empty lists", {}, {}, 0},
      {"equal lists", {4, 7, 9}, {4, 7, 9}, 0},
      {"one transposition", {1, 2, 3}, {2, 1, 3}, 1},
      {"three-cycle is even", {1, 2, 3}, {3, 1, 2}, 2},
      {"four reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, 2},
      {"four-cycle is odd", {1, 2, 3, 4}, {2, 3, 4, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = count_permutation_swaps(std::span<const std::uint64_t>(c.reference), c.probe);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.swaps);
  }
}

TEST(CountPermutationSwaps, ReportsLengthBeforeContentAndTheFirstMissingPosition) {
  const List empty;
  // The probe also holds a 3 that the reference lacks, but the length is what gets reported.
  auto shorter = count_permutation_swaps(std::span<const std::uint64_t>(List{1, 2}), List{1, 2, 3});
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().message(), "reference order has 2 entries but probe order has 3");
  // An empty reference has no position at which a value could be missing, so only the length check
  // can catch this.
  auto one_empty = count_permutation_swaps(std::span<const std::uint64_t>(empty), List{5});
  ASSERT_FALSE(one_empty);
  EXPECT_EQ(one_empty.error(), (errors::TetrahedralStereoError::PermutationLength{.reference = 0, .probe = 1}));

  // Position 0 finds 1 after a swap; position 1 wants 2, which the probe lacks.
  auto missing = count_permutation_swaps(std::span<const std::uint64_t>(List{1, 2, 3}), List{3, 1, 1});
  ASSERT_FALSE(missing);
  // The position counts along the reference: after the first swap the probe reads {1, 3, 1}, with
  // no 2 left from position 1 onwards.
  EXPECT_EQ(missing.error(), (errors::TetrahedralStereoError::MissingProbeValue{.reference_position = 1}));
  EXPECT_EQ(missing.error().message(), "probe order does not contain the value required at reference position 1");
}

TEST(CountPermutationSwaps, TakesAtomAndBondIds) {
  const std::vector<AtomId> atoms_ref = {AtomId{0}, AtomId{5}, AtomId{2}};
  const std::vector<AtomId> atoms_probe = {AtomId{5}, AtomId{0}, AtomId{2}};
  EXPECT_EQ(count_permutation_swaps(std::span<const AtomId>(atoms_ref), atoms_probe), 1u);
  // The ids are in descending order, yet the count is 0: order is judged against the reference,
  // not by the size of the ids.
  const std::vector<BondId> bonds = {BondId{3}, BondId{1}};
  EXPECT_EQ(count_permutation_swaps(std::span<const BondId>(bonds), bonds), 0u);
}

}  // namespace
}  // namespace quillmere::core
