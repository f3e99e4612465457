// MMFF94 optimisation over fixture tables: one conformer and all conformers, the lane count from
// num_threads, the same results for one and several lanes, and the untyped and conformer cases.
#include "quillmere/forcefields/mmff/optimize.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/mmff_tables.hpp"

namespace quillmere::forcefields {
namespace {

// Ids count from 0 in seed order, so a conformer's id equals its index here. Tests also call this
// again with one seed to get the starting coordinates back, which needs the same seed to give the
// same numbers.
std::vector<model::Conformer3D> mmff_conformers_of(const model::Topology& t, std::initializer_list<unsigned> seeds) {
  std::vector<model::Conformer3D> out;
  std::uint64_t id = 0;
  for (unsigned seed : seeds) {
    const std::vector<double> xyz = mmff_test::grown_coordinates(t, seed);
    model::Conformer3D c;
    c.id = id++;
    c.is_3d = true;
    // The coordinates come as one flat array of x, y, z per atom: atom 2 reads elements 6, 7 and
    // 8.
    for (std::size_t a = 0; a < t.atom_count(); ++a) c.coords.push_back({xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]});
    out.push_back(std::move(c));
  }
  return out;
}

TEST(MmffOptimize, ThreadCountFromTheProcessorCount) {
  struct Case {
    std::int32_t requested;
    std::uint64_t processors;
    std::int32_t lanes;
  };
  // A positive request is taken as it stands, even above the processor count (4 on 2 gives 4).
  // Zero means all processors, and a negative request is added to the count: 8 - 1 = 7. The result
  // has a floor of one lane, so 1 - 1 = 0 and 8 - 20 = -12 both give 1.
  for (const Case& c : {Case{1, 8, 1}, Case{4, 2, 4}, Case{0, 8, 8}, Case{-1, 8, 7}, Case{-1, 1, 1}, Case{-20, 8, 1}}) {
    SCOPED_TRACE(c.requested);
    auto r = resolve_mmff_thread_count(c.requested, c.processors);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.lanes);
  }
  // The smallest 32-bit value has no positive counterpart in that type; it is an error, not one
  // more case of the floor of 1.
  EXPECT_FALSE(resolve_mmff_thread_count(std::numeric_limits<std::int32_t>::min(), 8));
}

TEST(MmffOptimize, AllConformersGiveTheSameResultsOnOneOrFourLanes) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  const MmffProperties ethane = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  const auto start = mmff_conformers_of(ethane.topology, {1, 2, 3, 4, 5});
  std::vector<std::vector<ResultSlot>> results;
  std::vector<std::vector<model::Conformer3D>> moved;
  // The single-lane run comes first and is the reference for the others. Five conformers on four
  // lanes leave some lane with more than one, and 0 takes the lane count from the machine.
  for (std::int32_t threads : {1, 4, 0}) {
    SCOPED_TRACE(threads);
    // The optimiser moves coordinates in place, so each run needs its own copy of the start;
    // otherwise the second run would begin from minimised geometry.
    auto confs = start;
    MmffConformerOptimizationSettings settings;
    settings.num_threads = threads;
    auto r = optimize_mmff_conformers_with(tables.set(), ethane, confs, settings);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 5u);
    results.push_back(*r);
    moved.push_back(confs);
  }
  for (std::size_t run = 1; run < results.size(); ++run) {
    for (std::size_t c = 0; c < 5; ++c) {
      // Exact equality, without a tolerance: the lane count must not alter even the last bit of an
      // energy or coordinate.
      EXPECT_EQ(results[run][c].energy, results[0][c].energy);
      EXPECT_EQ(results[run][c].status, results[0][c].status);
      EXPECT_EQ(moved[run][c].coords, moved[0][c].coords);
    }
  }
  // Minimising lowers each conformer's energy and moves it.
  EXPECT_NE(moved[0][0].coords, start[0].coords);
}

TEST(MmffOptimize, OneConformer) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  const MmffProperties ethane = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  auto confs = mmff_conformers_of(ethane.topology, {1, 2});
  MmffOptimizationSettings settings;
  settings.conformer_id = 1;
  auto status = optimize_mmff_conformer_with(tables.set(), ethane, confs, settings);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, 0);
  // Conformer 0 was not selected and must keep its coordinates exactly; conformer 1 must have
  // moved.
  EXPECT_EQ(confs[0].coords, mmff_conformers_of(ethane.topology, {1})[0].coords);
  EXPECT_NE(confs[1].coords, mmff_conformers_of(ethane.topology, {2})[0].coords);

  // Only ids 0 and 1 exist. 7 is a permitted id that matches no conformer, while -2 is refused for
  // its range.
  settings.conformer_id = 7;
  EXPECT_EQ(optimize_mmff_conformer_with(tables.set(), ethane, confs, settings).error().message(),
            "MMFF constructForceField requires a 3D conformer when conf_id=7");
  settings.conformer_id = -2;
  EXPECT_EQ(optimize_mmff_conformer_with(tables.set(), ethane, confs, settings).error().message(),
            "MMFF constructForceField conf_id must be >= -1, got -2");
  std::vector<model::Conformer3D> none;
  // -1 is within the permitted range, so this failure comes from the empty list alone.
  settings.conformer_id = -1;
  EXPECT_EQ(optimize_mmff_conformer_with(tables.set(), ethane, none, settings).error().message(),
            "MMFF constructForceField requires a 3D conformer when conf_id=-1");
}

TEST(MmffOptimize, UntypedMoleculesAreNotOptimised) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  MmffProperties untyped = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  // The atoms keep their good types; clearing the flag alone must stop the optimisation. The calls
  // then succeed with -1 as status and energy, and no coordinate changes.
  untyped.is_valid = false;
  auto confs = mmff_conformers_of(untyped.topology, {1, 2});
  const auto before = confs;
  auto one = optimize_mmff_conformer_with(tables.set(), untyped, confs, {});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, -1);
  auto all = optimize_mmff_conformers_with(tables.set(), untyped, confs, {});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  for (const ResultSlot& s : *all) {
    EXPECT_EQ(s.energy, -1.0);
    EXPECT_EQ(s.status, -1);
  }
  EXPECT_EQ(confs, before);
}

// The molecule-level entries hand the prepared topology and its rings back, also when typing fails:
// the caller stores that topology with the mark that it is prepared.
TEST(MmffOptimize, MoleculeEntriesHandThePreparedTopologyBack) {
  // The helium atom leaves the molecule untyped, while the benzene ring gives the preparation
  // something to do. An untyped molecule also gets its answer in a build without the built-in
  // tables.
  const model::Topology input = test_support::sanitized("c1ccccc1.[He]").topology;
  auto expected = compute_mmff_mol_properties(input, false, "MMFF94", nullptr);
  ASSERT_TRUE(expected) << expected.error().message();
  ASSERT_FALSE(expected->is_valid);
  auto confs = mmff_conformers_of(input, {3});
  // The entry overwrites the topology it is given, so it works on a copy and the input stays
  // usable for the second call.
  model::Topology working = input;
  std::optional<core::SourceRingInfo> rings;
  auto one = optimize_mmff_conformer(working, false, "MMFF94", nullptr, rings, confs, {});
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(*one, -1);
  EXPECT_EQ(working, expected->topology);
  EXPECT_TRUE(rings.has_value());

  model::Topology again = input;
  std::optional<core::SourceRingInfo> none;
  // With no conformers there is nothing to optimise and the result is empty, yet the topology must
  // still come back prepared.
  auto all = optimize_mmff_conformers(again, false, "MMFF94", nullptr, none, {}, {});
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(again, expected->topology);
}

}  // namespace
}  // namespace quillmere::forcefields
