// The UFF optimisation operations: what moves, what is shared with the receiver, and the failures
// of the conformer selection, the derived cache and the run.
#include "quillmere/facade/geometry/uff_optimization_ops.hpp"

#include <gtest/gtest.h>

#include <random>

#include "quillmere/facade/geometry/coordinate_input_ops.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace uff_optimization_ops_test {
namespace {

// Rows spread over a 1.5 A grid with a seeded jitter: distorted, but no two atoms close.
CoordinateRows grid_rows(std::uint64_t atoms, std::uint64_t seed) {
  // Seeding with the argument repeats the same rows on every run, while seeds 1 and 2 give two
  // different conformers.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  CoordinateRows rows;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    // Atom index to grid cell: x is a % 3, y is (a / 3) % 3, z is a / 9. Atom 5 lands near (3.0,
    // 1.5, 0). Jitter of at most 0.3 on each side leaves grid neighbours at least about 0.9 apart.
    rows.push_back({1.5 * double(a % 3) + jitter(rng), 1.5 * double((a / 3) % 3) + jitter(rng),
                    1.5 * double(a / 9) + jitter(rng)});
  }
  return rows;
}

// Ethanol with hydrogens as atoms and two 3D conformers (ids 0 and 1).
Molecule ethanol_3d() {
  auto m = with_hydrogens_with_params(testing::read_smiles("CCO"), core::AddHsParams{});
  EXPECT_TRUE(m) << m.error().message();
  // Counted after the hydrogens are added, 9 atoms for ethanol, because each conformer needs one
  // row per atom.
  const std::uint64_t n = m->topology().atom_count();
  // Each pass adds to the result of the previous one, so seed 1 becomes conformer 0 and seed 2
  // conformer 1.
  for (std::uint64_t seed : {1, 2}) {
    m = with_added_3d_conformer_with_params(*m, grid_rows(n, seed), Coordinate3DInputParams{});
    EXPECT_TRUE(m) << m.error().message();
  }
  return *std::move(m);
}

TEST(UffOptimizationOps, OneConformerMovesAndTheRestIsShared) {
  const Molecule m = ethanol_3d();
  auto r = with_uff_optimized_with_params(m, UffOptimizationParams{.conformer_id = 1});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status_code, 0);
  const auto& before = m.coordinates().conformers_3d;
  const auto& after = r->molecule.coordinates().conformers_3d;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1].coords, before[1].coords);
  // Comparing pointers shows that the block itself is shared; an equal copy would fail here.
  EXPECT_EQ(r->molecule.blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(r->molecule.blocks().properties.get(), m.blocks().properties.get());
  EXPECT_EQ(r->molecule.derived_cache(), m.derived_cache());

  // Running out of iterations is not an error: the call succeeds with status 1, and with a limit
  // of 0 the coordinates stay as they were.
  auto limited = with_uff_optimized_with_params(m, UffOptimizationParams{.max_iterations = 0});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status_code, 1);
  EXPECT_EQ(limited->molecule.coordinates(), m.coordinates());
}

TEST(UffOptimizationOps, AllConformersInOrderOnAnyThreadCount) {
  const Molecule m = ethanol_3d();
  auto one = with_uff_optimized_confs_with_params(m, UffConformerOptimizationParams{.num_threads = 1});
  auto four = with_uff_optimized_confs_with_params(m, UffConformerOptimizationParams{.num_threads = 4});
  ASSERT_TRUE(one) << one.error().message();
  ASSERT_TRUE(four) << four.error().message();
  ASSERT_EQ(one->conformer_results.size(), 2u);
  EXPECT_EQ(one->conformer_results[0].conformer_id, 0u);
  EXPECT_EQ(one->conformer_results[1].conformer_id, 1u);
  // Exact equality without a tolerance: the thread count may change neither the order of the
  // results nor a single digit.
  EXPECT_EQ(one->conformer_results, four->conformer_results);
  EXPECT_EQ(one->molecule.coordinates(), four->molecule.coordinates());
}

TEST(UffOptimizationOps, Failures) {
  const Molecule m = ethanol_3d();
  const Molecule flat = testing::ethanol();
  struct Case {
    const char* name;
    Result<void, errors::OperationError> outcome;
    std::string message;
  };
  // The two operations return different value types, so the value is dropped and only the error
  // kept, which lets one table hold both.
  const auto drop = [](auto r) -> Result<void, errors::OperationError> {
    if (!r) return fail(std::move(r).error());
    return {};
  };
  // The valence case first gives the flat molecule a 3D conformer; without it the conformer
  // selection would fail before the derived cache is looked at.
  const Case cases[] = {
      {"2D only", drop(with_uff_optimized_with_params(flat, {})),
       "UFF optimization failed: no stored 3D conformer for selector None"},
      {"missing id", drop(with_uff_optimized_with_params(m, UffOptimizationParams{.conformer_id = 7})),
       "UFF optimization failed: no stored 3D conformer for selector Some(7)"},
      {"no valence rows",
       drop(with_uff_optimized_with_params(*with_added_3d_conformer_with_params(flat, grid_rows(3, 1), {}), {})),
       "derived cache state `valence` field `assignment` has 0 entries, expected 1"},
      {"zero threads", drop(with_uff_optimized_confs_with_params(m, UffConformerOptimizationParams{.num_threads = 0})),
       "UFF optimization failed: source-backed automatic hardware count unavailable on windows; use an explicit "
       "positive thread count"},
  };
  for (const Case& c : cases) {
    // Must stop the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(c.outcome) << c.name;
    EXPECT_EQ(c.outcome.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace uff_optimization_ops_test
}  // namespace quillmere::facade
