// The run records: the minimal-standard draws, the bond and angle lists of the workspace and the
// failure counting.
#include "quillmere/conformer/run_records.hpp"

#include <gtest/gtest.h>

#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

// A multiplicative recurrence would stay at zero forever, so seeds that are 0 modulo 2147483647
// become state 1.
TEST(AttemptGenerator, SeedsAndDraws) {
  EXPECT_EQ(AttemptGenerator::from_seed(0).state(), 1u);
  EXPECT_EQ(AttemptGenerator::from_seed(2147483647u).state(), 1u);
  EXPECT_EQ(AttemptGenerator::from_seed(5).state(), 5u);
  AttemptGenerator one = AttemptGenerator::from_seed(1);
  // The draw advances the state first and then scales it: 1 becomes 48271, and the result is
  // (48271 - 1) / 2147483646.
  EXPECT_EQ(one.draw(), (48271.0 - 1.0) / 2147483646.0);
  EXPECT_EQ(one.state(), 48271u);
  // The second step passes the modulus: 48271 squared is 2330089441, which reduces to 182605794.
  EXPECT_EQ(one.draw(), (static_cast<double>(48271ull * 48271ull % 2147483647ull) - 1.0) / 2147483646.0);
  // The largest state draws 1, and the recurrence stays in range.
  AttemptGenerator high(static_cast<std::uint32_t>(2147483646ull * 48271ull % 2147483647ull));
  // Both ends are inclusive, since state 1 maps to 0 and state 2147483646 maps to 1.
  for (int i = 0; i < 1000; ++i) {
    const double u = high.draw();
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, 1.0);
  }
  EXPECT_EQ(process_random_source().state, 42u);
}

TEST(EmbedWorkspace, BondsAndAngles) {
  const model::Topology propane = bounds_test::topology_of("CCC");
  // The stale pair must be gone afterwards: the lists are replaced, not appended to, and the later
  // calls reuse them.
  std::vector<std::array<std::uint32_t, 2>> bonds{{9, 9}};
  std::vector<std::array<std::int32_t, 4>> angles;
  collect_bonds_and_angles(propane, bonds, angles);
  EXPECT_EQ(bonds, (std::vector<std::array<std::uint32_t, 2>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(angles, (std::vector<std::array<std::int32_t, 4>>{{0, 1, 2, 0}}));
  collect_bonds_and_angles(bounds_test::topology_of("CC#N"), bonds, angles);
  // The fourth entry is 1 when the middle atom is linear, as in the nitrile here and the allene
  // below; propane's bent centre gives 0.
  EXPECT_EQ(angles, (std::vector<std::array<std::int32_t, 4>>{{0, 1, 2, 1}}));
  collect_bonds_and_angles(bounds_test::topology_of("C=C=C"), bonds, angles);
  EXPECT_EQ(angles, (std::vector<std::array<std::int32_t, 4>>{{0, 1, 2, 1}}));
}

TEST(EmbedFailureCounts, CountsOnlyWhenTracking) {
  EmbedFailureCounts counts;
  counts.counters.assign(k_embed_failure_kinds, 0);
  // With tracking off, even the out-of-range kind 99 succeeds, so the range is only checked when
  // counting.
  ASSERT_TRUE(record_embedding_failure(false, counts, 99));
  ASSERT_TRUE(record_embedding_failure(true, counts, static_cast<std::size_t>(EmbedFailureKind::Timeout)));
  EXPECT_EQ(counts.counters[11], 1u);
  // Timeout is the last kind, at index 11, so 12 is the first index outside the counters and is
  // refused with an error.
  const auto outside = record_embedding_failure(true, counts, 12);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "embedding failure vector is not initialized");
}

}  // namespace
}  // namespace quillmere::conformer
