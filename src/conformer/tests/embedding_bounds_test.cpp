// The bounds an embedding starts from: the coordinate map fixes distances, its faults arrive as
// bounds errors, and the workspace's bonds and angles follow the refinement flags.
#include "quillmere/conformer/embedding_bounds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "quillmere/conformer/embed_run.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

using bounds_test::topology_with_hydrogens;

// Keeps a topology together with the perception results computed from it. BoundsInput takes the
// rings before the valences, the reverse of the field order here. Keep the object alive while an
// input made from it is in use.
struct PerceivedForBounds {
  model::Topology topology;
  core::ValenceRows valence;
  core::SourceRingInfo rings;
  std::vector<std::uint8_t> conjugated;
  std::vector<types::Hybridization> hybridization;
  BoundsInput input() const { return BoundsInput{topology, rings, valence, hybridization, conjugated}; }
};

// The order matters: conjugation reads the valences, and hybridization reads both. The results are
// indexed for the topology with hydrogens, so they must not be combined with the topology of the
// heavy atoms alone. A failing step throws through value() and ends the test.
PerceivedForBounds perceived(std::string_view smiles) {
  PerceivedForBounds p{topology_with_hydrogens(smiles), {}, {}, {}, {}};
  p.valence = core::assign_valences_checked(p.topology).value();
  p.rings = core::compute_ring_info(core::RingGraphView::of(p.topology), false).value();
  p.conjugated = core::assign_conjugation(p.topology, p.valence).value();
  p.hybridization = core::assign_hybridization(p.topology, p.valence, p.conjugated).value();
  return p;
}

TEST(EmbeddingBounds, CoordMapFixesBothBounds) {
  const PerceivedForBounds p = perceived("CCCC");
  auto matrix = BoundsMatrix::create(p.topology.atom_count()).value();
  EmbedParams params = EmbedParams::etkdg_v3();
  // Atoms 0 and 3 are butane's end carbons, mapped 4.0 apart. A chain of single bonds would leave
  // that distance a range, so equal bounds can only come from the map, and they must survive the
  // smoothing.
  params.coord_map = CoordMap{{0, {0.0, 0.0, 0.0}}, {3, {4.0, 0.0, 0.0}}};
  EmbedWorkspace workspace;
  std::vector<PreparationWarning> warnings;
  auto prepared = prepare_embedding_bounds(p.input(), matrix, params, workspace, warnings);
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(*prepared, BoundsReady::Ready);
  EXPECT_TRUE(warnings.empty());
  EXPECT_NEAR(matrix.upper(0, 3), 4.0, 1e-12);
  EXPECT_NEAR(matrix.lower(0, 3), 4.0, 1e-12);
  // The etkdg_v3 preset leaves the refinement flags on, so the bonds are collected; the next test
  // clears both flags.
  EXPECT_FALSE(workspace.bond_pairs.empty());
}

TEST(EmbeddingBounds, WorkspaceLeftAloneWithoutRefinementTerms) {
  const PerceivedForBounds p = perceived("CCO");
  auto matrix = BoundsMatrix::create(p.topology.atom_count()).value();
  EmbedParams params = EmbedParams::etkdg_v3();
  params.use_exp_torsion_angle_prefs = false;
  params.use_basic_knowledge = false;
  EmbedWorkspace workspace;
  // A marker the molecule could not produce: ethanol has nine atoms, and 7 and 8 are both
  // hydrogens. Finding it alone afterwards shows that the list was neither cleared nor extended.
  workspace.bond_pairs.push_back({7, 8});
  std::vector<PreparationWarning> warnings;
  ASSERT_TRUE(prepare_embedding_bounds(p.input(), matrix, params, workspace, warnings));
  ASSERT_EQ(workspace.bond_pairs.size(), 1u);
  EXPECT_EQ(workspace.bond_pairs[0][0], 7u);
}

TEST(EmbeddingBounds, CoordMapFaults) {
  auto matrix = BoundsMatrix::create(4).value();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN coordinate makes the distance NaN. The error names the upper bound and the pair by its
  // atom indices.
  auto invalid = apply_coord_map_distances(matrix, CoordMap{{1, {nan, 0.0, 0.0}}, {2, {0.0, 0.0, 0.0}}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().debug(), "Bounds(InvalidBound { kind: Upper, row: 1, column: 2 })");
  // Four atoms allow indices 0 to 3, so the 9 is refused by the matrix although the distance
  // itself is fine.
  auto outside = apply_coord_map_distances(matrix, CoordMap{{1, {0.0, 0.0, 0.0}}, {9, {1.0, 0.0, 0.0}}});
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().debug().find("IndexOutOfBounds"), std::string::npos);
  // Having no map is a success that fixes nothing.
  EXPECT_TRUE(apply_coord_map_distances(matrix, std::nullopt));
}

TEST(EmbeddingBounds, NoAtomsIsAGenerationFailure) {
  const model::Topology empty;
  const core::ValenceRows valence{};
  const core::SourceRingInfo rings{};
  const BoundsInput input{empty, rings, valence, {}, {}};
  // A matrix of dimension 0 can be created, so the refusal has to come from the functions under
  // test. Both the preparation and the rebuild check for it themselves.
  auto matrix = BoundsMatrix::create(0).value();
  EmbedWorkspace workspace;
  std::vector<PreparationWarning> warnings;
  auto prepared = prepare_embedding_bounds(input, matrix, EmbedParams::etkdg_v3(), workspace, warnings);
  ASSERT_FALSE(prepared);
  EXPECT_NE(prepared.error().debug().find("molecule has no atoms"), std::string::npos);
  auto rebuilt = rebuild_bounds_without_15(input, matrix, false, true);
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().message(), "molecule has no atoms");
}

// The graph bounds with or without 1-5 bounds, smoothed without tolerance when asked.
std::pair<BoundsMatrix, bool> graph_bounds(const PerceivedForBounds& p, bool set_15, bool smooth) {
  auto m = BoundsMatrix::create(p.topology.atom_count()).value();
  // The reset comes before the build, because a pair for which no rule sets an upper bound keeps
  // the one already in the matrix.
  reset_bounds_matrix(m);
  EXPECT_TRUE(build_topology_bounds(p.input(), m, BoundsOptions{set_15, false, true}));
  // The flag is false both when smoothing fails and when it was not asked for; in the second case
  // the short circuit leaves the matrix as built.
  const bool smoothed = smooth && triangle_smooth(m, 0.0);
  return {std::move(m), smoothed};
}

// Two ChEMBL molecules whose bounds smooth only without their 1-5 bounds: the second build holds.
TEST(EmbeddingBounds, RetryWithout15Bounds) {
  for (const char* smiles : {"C1=CC2=C(C=C1)C=[N+]([Se]2)C", "C1(=O)C2=C(C=CC=C2)C(=O)C3=C1C=C[Se]3"}) {
    SCOPED_TRACE(smiles);
    const PerceivedForBounds p = perceived(smiles);
    // Establishes that the first build really fails to smooth; without this the preparation might
    // succeed at once and the retry would go untested.
    ASSERT_FALSE(graph_bounds(p, true, true).second);
    const auto [without_15, smoothed] = graph_bounds(p, false, true);
    ASSERT_TRUE(smoothed);
    auto matrix = BoundsMatrix::create(p.topology.atom_count()).value();
    EmbedWorkspace workspace;
    std::vector<PreparationWarning> warnings;
    auto prepared = prepare_embedding_bounds(p.input(), matrix, EmbedParams::dg(), workspace, warnings);
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(*prepared, BoundsReady::Ready);
    EXPECT_TRUE(warnings.empty());
    // Exact equality with a matrix built from scratch shows that nothing of the failed first build
    // or its partial smoothing remains. The empty warnings above show that a retry that works is
    // silent.
    EXPECT_EQ(matrix, without_15);
  }
}

// Ethane's carbons pinned 10 A apart cannot be smoothed either way: the molecule is given up with
// one warning, or, when failures are ignored, handed on unsmoothed (no 1-5 bounds, map applied).
TEST(EmbeddingBounds, UnsmoothableBoundsGiveUpOrPassUnsmoothed) {
  const PerceivedForBounds p = perceived("CC");
  EmbedParams params = EmbedParams::dg();
  // A hydrogen lies about 1.1 from its own carbon and 2.2 from the other, so the path through it
  // allows at most about 3.3 between the carbons, far below the fixed 10. Dropping the 1-5 bounds
  // cannot help with that.
  params.coord_map = CoordMap{{0, {0.0, 0.0, 0.0}}, {1, {10.0, 0.0, 0.0}}};
  auto matrix = BoundsMatrix::create(p.topology.atom_count()).value();
  EmbedWorkspace workspace;
  std::vector<PreparationWarning> warnings;
  auto prepared = prepare_embedding_bounds(p.input(), matrix, params, workspace, warnings);
  ASSERT_TRUE(prepared) << prepared.error().message();
  // Giving up is an outcome, not an error: the call succeeds and the caller has to look at the
  // value.
  EXPECT_EQ(*prepared, BoundsReady::NotSmoothed);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, PreparationWarning::Kind::TriangleSmoothingFailed);

  params.ignore_smoothing_failures = true;
  warnings.clear();
  // Reuses the matrix the failed call left behind, so the comparison below also shows that
  // preparation starts over from the graph.
  auto handed_on = prepare_embedding_bounds(p.input(), matrix, params, workspace, warnings);
  ASSERT_TRUE(handed_on) << handed_on.error().message();
  EXPECT_EQ(*handed_on, BoundsReady::Ready);
  EXPECT_TRUE(warnings.empty());
  // Rebuilds the expected matrix in the same order: graph bounds first, then the map, which
  // overwrites the interval of the bond.
  BoundsMatrix expected = graph_bounds(p, false, false).first;
  ASSERT_TRUE(apply_coord_map_distances(expected, params.coord_map));
  EXPECT_EQ(matrix, expected);
  EXPECT_EQ(matrix.lower(0, 1), 10.0);
}

// Smoothing costs the cube of the atom count; a deadline that has passed or an interrupt stops it
// between its passes instead of after them (a 1,052-atom molecule took seconds past its timeout).
TEST(EmbeddingBounds, SmoothingStopsAtTheDeadlineAndOnInterrupt) {
  const PerceivedForBounds p = perceived("CCCCCCCCCC");
  EmbedWorkspace workspace;
  std::vector<PreparationWarning> warnings;
  auto matrix = BoundsMatrix::create(p.topology.atom_count()).value();
  const Deadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto stopped = prepare_embedding_bounds(p.input(), matrix, EmbedParams::dg(), workspace, warnings, passed);
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_EQ(*stopped, BoundsReady::Stopped);
  // Stopping is kept apart from a smoothing failure, so it adds no warning.
  EXPECT_TRUE(warnings.empty());
  {
    // The block ends this scope before the next one is installed. No deadline is passed to the
    // call inside, so the raised flag alone must stop it.
    const EmbeddingInterruptScope scope;
    ASSERT_TRUE(scope.installed());
    raise_embedding_interrupt();
    auto interrupted = prepare_embedding_bounds(p.input(), matrix, EmbedParams::dg(), workspace, warnings);
    ASSERT_TRUE(interrupted) << interrupted.error().message();
    EXPECT_EQ(*interrupted, BoundsReady::Stopped);
  }
  // The next call's scope lowers the flag again.
  const EmbeddingInterruptScope next;
  // Works on the matrix the stopped calls left half done and still becomes ready.
  auto ready = prepare_embedding_bounds(p.input(), matrix, EmbedParams::dg(), workspace, warnings);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, BoundsReady::Ready);
  int calls = 0;
  // The context arrives as a const pointer, but it points to the non-const `calls`, so casting
  // const away and writing is allowed. The answers to calls 1, 2 and 3 are false and call 4 says
  // stop: three passes run and the fourth does not.
  auto count = [](const void* c) { return ++*static_cast<int*>(const_cast<void*>(c)) > 3; };
  reset_bounds_matrix(matrix);
  EXPECT_EQ(triangle_smooth_until(matrix, 0.0, count, &calls), SmoothingEnd::Stopped);
  EXPECT_EQ(calls, 4);  // asked once before each pass through a third atom
}

}  // namespace
}  // namespace quillmere::conformer
