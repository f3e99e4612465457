// Force-field kernel: initialisation, energy and gradient sums, fixed points, the distance cache,
// the scaled gradient of the minimiser, and the non-bonded pair table.
#include "quillmere/forcefields/kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillmere/forcefields/nonbonded_pairs.hpp"
#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

using errors::BondArgument;
using errors::PairArgument;

// Three points on the x axis at 0, 1 and 3, bound to `storage`.
ForceFieldKernel line_of_three(std::vector<double>& storage) {
  // The vector is filled before the views are taken, because assigning to it may reallocate. The
  // kernel then reads the caller's storage, which must outlive it and keep its size.
  storage = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  return ForceFieldKernel(3, point_views(storage, 3));
}

TEST(ForceFieldKernel, EvaluationsNeedInitialisation) {
  std::vector<double> storage;
  ForceFieldKernel kernel = line_of_three(storage);
  kernel.add_term(probe::bowl({0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.0));
  std::vector<double> g(9, 0.0);
  EXPECT_EQ(probe::error_of(kernel.energy()), "NotInitialized");
  EXPECT_EQ(probe::error_of(kernel.gradient(g)), "NotInitialized");
  EXPECT_EQ(probe::error_of(kernel.gather_positions()), "NotInitialized");
  EXPECT_EQ(probe::error_of(kernel.energy_at(storage)), "NotInitialized");
  EXPECT_EQ(probe::error_of(kernel.scaled_gradient_at(storage, g)), "NotInitialized");

  // Without points initialisation itself fails, and the kernel must not count as initialised
  // afterwards.
  ForceFieldKernel empty(3, {});
  EXPECT_EQ(probe::error_of(empty.initialize()), "NoPoints");
  EXPECT_FALSE(empty.initialised());

  ASSERT_TRUE(kernel.initialize());
  EXPECT_EQ(kernel.num_points(), 3u);
  // One entry for each unordered pair, the diagonal included: 3 * 4 / 2 = 6. The distance cache
  // has the same length.
  EXPECT_EQ(kernel.matrix_size(), 6u);
  EXPECT_EQ(kernel.distance_cache().size(), 6u);
  // Rebinding the points asks for a new initialisation.
  kernel.set_points(point_views(storage, 3));
  EXPECT_EQ(probe::error_of(kernel.energy()), "NotInitialized");
}

TEST(ForceFieldKernel, EnergySumsTermsAndFillsThePerTermList) {
  std::vector<double> storage;
  ForceFieldKernel kernel = line_of_three(storage);
  ASSERT_TRUE(kernel.initialize());

  std::vector<double> per_term = {7.0, 8.0};
  auto none = kernel.energy(&per_term);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0.0);
  EXPECT_EQ(per_term, (std::vector<double>{7.0, 8.0}));  // no terms: the list is left as it was

  kernel.add_term(probe::bowl({0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.0));   // 0 + 1 + 9
  // The slope is 2 along x of point 1, which lies at 1. Adding terms after initialisation needs no
  // new one.
  kernel.add_term(probe::slope_term({0, 0, 0, 2, 0, 0, 0, 0, 0}));  // 2
  auto total = kernel.energy(&per_term);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 12.0);
  // The old 7 and 8 are replaced, not added to or kept in front.
  EXPECT_EQ(per_term, (std::vector<double>{10.0, 2.0}));
}

TEST(ForceFieldKernel, GradientAddsAndZeroesFixedPoints) {
  std::vector<double> storage;
  ForceFieldKernel kernel = line_of_three(storage);
  ASSERT_TRUE(kernel.initialize());

  // Without terms nothing is touched, not even with a fixed point out of range.
  kernel.fixed_points() = {3};
  std::vector<double> g(9, 5.0);
  ASSERT_TRUE(kernel.gradient(g));
  EXPECT_EQ(g, std::vector<double>(9, 5.0));

  // With a term present the fixed list is used, so the index 3 that was ignored above is now
  // refused; valid indices for three points end at 2.
  kernel.add_term(probe::slope_term({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  g.assign(9, 0.0);
  EXPECT_EQ(probe::error_of(kernel.gradient(g)), "BadFixedPoint { index: 3, upper_bound: 3 }");

  kernel.fixed_points() = {1};
  g.assign(9, 0.0);
  ASSERT_TRUE(kernel.gradient(g));
  // Point 1 owns entries 3 to 5, so the 4, 5 and 6 of the slope are zeroed and its neighbours keep
  // theirs.
  EXPECT_EQ(g, (std::vector<double>{1, 2, 3, 0, 0, 0, 7, 8, 9}));
}

TEST(ForceFieldKernel, DistanceUsesThePackedCache) {
  std::vector<double> storage;
  ForceFieldKernel kernel = line_of_three(storage);
  ASSERT_TRUE(kernel.initialize());
  // A negative entry marks a distance not computed yet; no real distance can be negative.
  std::vector<double> cache(6, -1.0);
  const ForceFieldView view{storage, cache, 3, 3, 6, true};

  auto self = ForceFieldKernel::distance(view, 2, 2);
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, 0.0);
  // For i <= j the slot is i + j * (j + 1) / 2, so the pair (2, 2) lands in 2 + 3 = 5, the last of
  // the six.
  EXPECT_EQ(cache[2 + 2 * 3 / 2], 0.0);

  // The larger index comes first here and second in the lookup below; both orders must meet in
  // slot 0 + 3 = 3.
  auto d = ForceFieldKernel::distance(view, 2, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 3.0);
  EXPECT_EQ(cache[0 + 2 * 3 / 2], 3.0);
  // A cached entry is read, not recomputed.
  cache[0 + 2 * 3 / 2] = 42.0;
  // The true distance is 3, so getting 42 proves that the cache was read.
  EXPECT_EQ(probe::ok(ForceFieldKernel::distance(view, 0, 2)), 42.0);

  struct BadPair {
    std::uint32_t i;
    std::uint32_t j;
    const char* debug;
  };
  // In the second case both indices are out of range: the first argument is the one reported,
  // under the position the caller gave it and not after sorting the pair.
  const BadPair bad_pairs[] = {
      {1, 3, "IndexOutOfRange { argument: J, index: 3, upper_bound: 3 }"},
      {4, 3, "IndexOutOfRange { argument: I, index: 4, upper_bound: 3 }"},
  };
  for (const BadPair& c : bad_pairs) {
    SCOPED_TRACE(c.debug);
    auto r = ForceFieldKernel::distance(view, c.i, c.j);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), c.debug);
  }
  const ForceFieldView short_cache{storage, std::span<double>(cache).first(3), 3, 3, 6, true};
  // The pair (2, 1) needs slot 1 + 3 = 4, but the cut cache has three entries; it must be refused
  // rather than accessed past its end.
  EXPECT_EQ(probe::error_of(ForceFieldKernel::distance(short_cache, 2, 1)), "BadIndex");
  // Storage and cache are the good ones again, so only the false flag can cause the refusal.
  const ForceFieldView uninitialised{storage, cache, 3, 3, 6, false};
  EXPECT_EQ(probe::error_of(ForceFieldKernel::distance(uninitialised, 0, 1)), "NotInitialized");
}

// A term whose energy is the distance of points 0 and 1, read through the cache.
class CachedDistanceTerm final : public ForceFieldContribution {
 public:
  Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override {
    return ForceFieldKernel::distance(view, 0, 1);
  }
  // The tests with this term ask for energies only, so it contributes no gradient.
  Result<void, ForceFieldTermError> gradient(const ForceFieldView&, std::span<double>) const override { return {}; }
  std::unique_ptr<ForceFieldContribution> clone_box() const override {
    return std::make_unique<CachedDistanceTerm>(*this);
  }
};

TEST(ForceFieldKernel, EnergyAtResetsTheCacheForEachPositionSet) {
  std::vector<double> storage;
  ForceFieldKernel kernel = line_of_three(storage);
  kernel.add_term(std::make_unique<CachedDistanceTerm>());
  ASSERT_TRUE(kernel.initialize());
  const std::vector<double> near = {0, 0, 0, 1, 0, 0, 3, 0, 0};
  // Point 1 moves to (0, 4, 0), which makes its distance from the origin 4 instead of 1. Going
  // back to the near set afterwards shows that the 4 is not left in the cache either.
  const std::vector<double> far = {0, 0, 0, 0, 4, 0, 3, 0, 0};
  EXPECT_EQ(probe::ok(kernel.energy_at(near)), 1.0);
  EXPECT_EQ(probe::ok(kernel.energy_at(far)), 4.0);
  EXPECT_EQ(probe::ok(kernel.energy_at(near)), 1.0);
  // energy() keeps what the cache holds: the distances of the last positions evaluated.
  EXPECT_EQ(probe::ok(kernel.energy()), 1.0);
  // The real distance is now 2, yet energy() still answers 1 until initialize() empties the cache.
  // Whoever moves points directly has to initialise again, as PersistentForceField does for each
  // evaluation.
  storage[3] = 2.0;
  EXPECT_EQ(probe::ok(kernel.energy()), 1.0);
  ASSERT_TRUE(kernel.initialize());
  EXPECT_EQ(probe::ok(kernel.energy()), 2.0);
}

TEST(ForceFieldKernel, ScaledGradientAtScalesByATenthThenHalves) {
  struct ScaleCase {
    double largest_raw;
    double returned;
    double factor;  // final entry over raw entry
  };
  // With 2500 the tenth leaves 250, and the returned 0.025 is 0.1 halved twice. That scale is
  // applied on top of the tenth: 0.1 * 0.025 = 0.0025, so the largest entry ends at 6.25. For 100
  // and 3 only the tenth is applied and 0.1 is returned.
  const ScaleCase cases[] = {{100.0, 0.1, 0.1}, {2500.0, 0.025, 0.0025}, {3.0, 0.1, 0.1}};
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.largest_raw);
    std::vector<double> storage(6, 0.0);
    ForceFieldKernel kernel(3, point_views(storage, 3));
    // The largest magnitude occurs with both signs.
    const std::vector<double> raw = {c.largest_raw, -0.5 * c.largest_raw, 1.0, 0.0, 2.0, -c.largest_raw};
    kernel.add_term(probe::slope_term(raw));
    ASSERT_TRUE(kernel.initialize());
    // The 99s must vanish: this call overwrites the buffer, whereas gradient() adds to it.
    std::vector<double> g(6, 99.0);
    auto s = kernel.scaled_gradient_at(storage, g);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(*s, c.returned);
    for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_DOUBLE_EQ(g[i], raw[i] * c.factor) << i;
  }
}

TEST(NonbondedPairTable, PushPairAppendsWhatWasGiven) {
  NonbondedPairTable table;
  // With neither part present the pair is dropped and the call still succeeds.
  ASSERT_TRUE(table.push_pair(4, 0, 1, std::nullopt, false, 1.5, 1, 1));
  EXPECT_TRUE(table.empty());

  ASSERT_TRUE(table.push_pair(4, 0, 1, std::nullopt, true, 1.5, 1, 0));
  // Without electrostatics the 9.0 and both 7s are not stored; the columns checked below hold
  // zeros in this row.
  ASSERT_TRUE(table.push_pair(4, 2, 3, VdwPairValues{3.5, 0.2}, false, 9.0, 7, 7));
  ASSERT_TRUE(table.push_pair(4, 3, 1, VdwPairValues{3.0, 0.1}, true, -0.25, 2, 1));
  ASSERT_EQ(table.size(), 3u);
  // Bit 1 stands for van der Waals and bit 2 for electrostatics, so the third pair, which has
  // both, gets 3.
  EXPECT_EQ(std::vector<std::uint8_t>(table.flags().begin(), table.flags().end()),
            (std::vector<std::uint8_t>{2, 1, 3}));
  EXPECT_EQ(std::vector<double>(table.vdw_a().begin(), table.vdw_a().end()), (std::vector<double>{0.0, 3.5, 3.0}));
  EXPECT_EQ(std::vector<double>(table.vdw_b().begin(), table.vdw_b().end()), (std::vector<double>{0.0, 0.2, 0.1}));
  EXPECT_EQ(std::vector<double>(table.electrostatic_values().begin(), table.electrostatic_values().end()),
            (std::vector<double>{1.5, 0.0, -0.25}));
  EXPECT_EQ(std::vector<std::uint8_t>(table.pair_flags_1().begin(), table.pair_flags_1().end()),
            (std::vector<std::uint8_t>{1, 0, 2}));
  EXPECT_EQ(std::vector<std::uint8_t>(table.pair_flags_2().begin(), table.pair_flags_2().end()),
            (std::vector<std::uint8_t>{0, 0, 1}));
  // The pair (3, 1) keeps the order it was given in; it is not sorted.
  EXPECT_EQ(table.first_atoms()[2], 3u);
  EXPECT_EQ(table.second_atoms()[2], 1u);
}

TEST(NonbondedPairTable, PushPairRefusesIndicesItCannotHold) {
  struct BadPush {
    std::uint64_t atoms;
    std::uint32_t i;
    std::uint32_t j;
    const char* debug;
  };
  // In the first case both indices are too large and the first is named. In the last two the bound
  // is the storage limit 65536, not the 70000 atoms.
  const BadPush cases[] = {
      {4, 4, 9, "BondIndexOutOfRange { argument: First, index: 4, upper_bound: 4 }"},
      {4, 1, 4, "BondIndexOutOfRange { argument: Second, index: 4, upper_bound: 4 }"},
      // Beyond the 16-bit atom columns an index would wrap onto another atom.
      {70000, 65536, 1, "BondIndexOutOfRange { argument: First, index: 65536, upper_bound: 65536 }"},
      {70000, 0, 69999, "BondIndexOutOfRange { argument: Second, index: 69999, upper_bound: 65536 }"},
  };
  for (const BadPush& c : cases) {
    SCOPED_TRACE(c.debug);
    NonbondedPairTable table;
    auto r = table.push_pair(c.atoms, c.i, c.j, VdwPairValues{1.0, 1.0}, true, 1.0, 1, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), c.debug);
    // The checks come before the first append, so a refusal leaves no half-written row and the
    // parallel columns keep equal lengths.
    EXPECT_TRUE(table.empty());
  }
  NonbondedPairTable table;
  // 65535 is the largest index that fits 16 bits; one more would be stored as 0.
  ASSERT_TRUE(table.push_pair(70000, 65535, 0, std::nullopt, true, 1.0, 1, 0));
  EXPECT_EQ(table.first_atoms()[0], 65535u);
}

}  // namespace
}  // namespace quillmere::forcefields
