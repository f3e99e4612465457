// Selection over candidate maps, the coordinate RMSD and the pairwise conformer RMSDs on threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quillmere/alignment/best.hpp"
#include "support/conformers.hpp"

namespace quillmere::alignment {
namespace {

using model::Conformer3D;
using model::Point3D;
using test::conformer_3d;
using test::Points;

// A square: its symmetry gives several maps with the same (zero) deviation.
const Points k_square = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 1.0, 0.0}};
// Each pair is a probe atom index followed by a reference atom index.
const AtomMap k_square_identity = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
// Every corner is paired with the next one round, which a quarter turn in the plane fits exactly.
const AtomMap k_turned = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
// Corners 1 and 2 are swapped, so the probe side 0-1 of length 1 faces the reference diagonal 0-2
// of length 1.414. No rigid motion can fit that exactly.
const AtomMap k_crossed = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};

// The poor map comes first, so simply keeping the first candidate would fail. Either exact map may
// win, since rounding can decide between two deviations near zero. The counts 4 and 16 ask for
// more threads than there are maps.
TEST(BestAlignment, KeepsTheStrictlySmallestDeviation) {
  const std::vector<AtomMap> maps = {k_crossed, k_turned, k_square_identity};
  for (const std::int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(threads);
    auto r =
        best_alignment_over_atom_maps(k_square, k_square, maps, std::nullopt, false, k_default_max_iterations, threads);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->rmsd, 0.0, 1e-9);
    EXPECT_NE(r->atom_map, k_crossed);
  }
}

// The exact comparison with 0.0 works because a single pair is its own centre: all centred
// coordinates vanish and nothing is left to round. The poor map sets a side of length 1 against a
// diagonal of 1.414, leaving each point about 0.207 off, so it can't join the tie. With three
// workers the kept map is again the first in set order.
TEST(BestAlignment, TiesKeepTheFirstInExaminationOrder) {
  // One-pair maps fit exactly (residual 0.0), so the last two maps tie; with two workers the
  // examination order is 0, 2, 1 and the later map in set order is kept.
  const AtomMap poor = {{0, 0}, {1, 2}}, first = {{1, 1}}, second = {{2, 2}};
  const std::vector<AtomMap> maps = {poor, first, second};
  struct Case {
    std::int32_t threads;
    AtomMap kept;
  };
  for (const Case& c : {Case{1, first}, Case{2, second}, Case{3, first}}) {
    SCOPED_TRACE(c.threads);
    auto r = best_alignment_over_atom_maps(k_square, k_square, maps, std::nullopt, false, k_default_max_iterations,
                                           c.threads);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rmsd, 0.0);
    EXPECT_EQ(r->atom_map, c.kept);
  }
}

// The bad map often follows a good one, and its refusal must still be the whole result. In the
// weight count case the two weights suit the first map's two pairs, so the message comes from the
// second map with its four. The last case is wrong twice, with an empty map and a thread count of
// 0, and the map is reported.
TEST(BestAlignment, RefusalsComeFromTheFirstBadMapBeforeAnyAlignment) {
  const std::vector<double> two = {1.0, 1.0};
  struct Case {
    const char* name;
    std::vector<AtomMap> maps;
    std::optional<std::vector<double>> weights;
    std::int32_t threads;
    std::string message;
  };
  const Case cases[] = {
      {"no maps", {}, std::nullopt, 1, "no substructure match found between the reference and probe molecules"},
      {"empty map", {k_square_identity, {}}, std::nullopt, 1, "alignment atom map is empty"},
      {"probe range", {k_square_identity, {{4, 0}}}, std::nullopt, 1, "probe atom index 4 is out of range for 4 atoms"},
      {"weight count", {{{0, 0}, {1, 1}}, k_square_identity}, two, 1, "alignment has 4 mapped atoms but 2 weights"},
      {"zero weight",
       {{{0, 0}, {1, 1}}},
       std::vector<double>{1.0, 0.0},
       1,
       "alignment weight at index 1 must be positive"},
      {"maps before threads", {{}}, std::nullopt, 0, "alignment atom map is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span only views the vector held by the case, which outlives the call.
    std::optional<std::span<const double>> w;
    if (c.weights) w = *c.weights;
    auto r = best_alignment_over_atom_maps(k_square, k_square, c.maps, w, false, k_default_max_iterations, c.threads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The NaN sits in an atom that both maps use, so no candidate has a finite deviation to offer.
// Both the fitted and the in-place search must then return the error and not some initial value.
TEST(BestAlignment, NonFiniteDeviationsAreAnErrorNotAPlaceholder) {
  Points broken = k_square;
  broken[2].x = std::numeric_limits<double>::quiet_NaN();
  const std::vector<AtomMap> maps = {k_square_identity, k_turned};
  auto best = best_alignment_over_atom_maps(broken, k_square, maps, std::nullopt, false, k_default_max_iterations, 1);
  ASSERT_FALSE(best);
  EXPECT_NE(best.error().get_if<AlignmentError::NumericalPrecondition>(), nullptr);
  auto coord = coordinate_rmsd_over_atom_maps(broken, k_square, maps, std::nullopt);
  ASSERT_FALSE(coord);
  EXPECT_NE(coord.error().get_if<AlignmentError::NumericalPrecondition>(), nullptr);
}

// The crossed map comes first and is worse: two of its pairs are also 1 apart in the plane, giving
// squared distances 4, 5, 5, 4, a mean of 4.5 and an RMSD near 2.12. The identity map gives 4 for
// each pair, hence 2.
TEST(CoordinateRmsd, MinimumOverMapsWithoutMoving) {
  Points shifted = k_square;
  for (Point3D& p : shifted) p.z += 2.0;
  const std::vector<AtomMap> maps = {k_crossed, k_square_identity};
  auto r = coordinate_rmsd_over_atom_maps(shifted, k_square, maps, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(*r, 2.0);  // a pure shift stays in the in-place RMSD
  // Every pair is 2 apart, so the weighted sum is (1 + 0 + 2 + 1) * 4 = 16. Over four pairs that
  // is 4, whose root is 2. Unlike the fitted alignment, which refuses a zero weight, this function
  // takes one and refuses only the negative weight below.
  const std::vector<double> w = {1.0, 0.0, 2.0, 1.0};
  auto weighted = coordinate_rmsd_over_atom_maps(shifted, k_square, maps, w);
  ASSERT_TRUE(weighted);  // a zero weight only drops its pair's term
  EXPECT_DOUBLE_EQ(*weighted, std::sqrt(4.0 * 4.0 / 4.0));
  const std::vector<double> negative = {1.0, -1.0, 1.0, 1.0};
  auto refused = coordinate_rmsd_over_atom_maps(shifted, k_square, maps, negative);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "alignment weight at index 1 must be positive");
}

// Four conformers with ids 10 to 13 that differ in shape, not just in position: by the last one
// atom 3 has risen by 0.6 and atom 1 has dropped by 0.9. Distances between atoms change, so no
// rigid fit brings a pair to zero.
std::vector<Conformer3D> four_conformers() {
  std::vector<Conformer3D> confs;
  const Points tetra = {{0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}, {0.0, 1.2, 0.1}, {0.3, 0.4, 1.7}};
  for (std::uint64_t c = 0; c < 4; ++c) {
    Points p = tetra;
    p[3].z += 0.2 * static_cast<double>(c);
    p[1].y -= 0.1 * static_cast<double>(c * c);
    confs.push_back(conformer_3d(10 + c, p));
  }
  return confs;
}

// The later conformer is the probe and the earlier one the reference, with all pairs of one probe
// listed together. Ids differ from positions here, so the list must carry ids. Results from
// several threads are compared without a tolerance, so neither order nor rounding may depend on
// the thread count.
TEST(PairwiseRmsds, PairOrderAndTheSameListForAnyThreadCount) {
  const auto confs = four_conformers();
  const std::vector<AtomMap> maps = {k_square_identity};
  auto one = pairwise_conformer_rmsds(confs, maps, std::nullopt, 1);
  ASSERT_TRUE(one);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
  for (const ConformerRmsd& r : *one) ids.emplace_back(r.probe_conformer_id, r.reference_conformer_id);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{11, 10}, {12, 10}, {12, 11},
                                                                         {13, 10}, {13, 11}, {13, 12}};
  EXPECT_EQ(ids, expected);
  for (const ConformerRmsd& r : *one) EXPECT_GT(r.rmsd, 0.0);
  for (const std::int32_t threads : {2, 4, 16}) {
    SCOPED_TRACE(threads);
    auto many = pairwise_conformer_rmsds(confs, maps, std::nullopt, threads);
    ASSERT_TRUE(many);
    EXPECT_EQ(*many, *one);
  }
}

// A single conformer forms no pairs. That is an empty success for a usable thread count, yet a
// count of zero or less is still refused, so the count has to be checked before any early return
// for lack of work.
TEST(PairwiseRmsds, ThreadCountsAndFewConformers) {
  const auto confs = four_conformers();
  const std::vector<AtomMap> maps = {k_square_identity};
  // The smallest 32-bit value is written as a subtraction because 2147483648 doesn't fit a 32-bit
  // int literal.
  for (const std::int32_t threads : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(threads);
    auto r = pairwise_conformer_rmsds(confs, maps, std::nullopt, threads);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().get_if<AlignmentError::ThreadSelection>(), nullptr);
    auto none = pairwise_conformer_rmsds(std::span(confs).first(1), maps, std::nullopt, threads);
    ASSERT_FALSE(none);  // refused even without pairs
  }
  for (const std::int32_t threads : {1, 4}) {
    auto none = pairwise_conformer_rmsds(std::span(confs).first(1), maps, std::nullopt, threads);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
}

// Pair order starts (1,0), (2,0), (2,1). Conformer 1 has two rows, so its pair fails at atom index
// 2. If a pair with conformer 2 as the probe won instead, the message would name index 3 and 3
// atoms, which is how the test tells them apart.
TEST(PairwiseRmsds, TheFirstFailingPairInPairOrderWinsOnAnyThreadCount) {
  auto confs = four_conformers();
  confs[2].coords.resize(3);  // pairs (2,0) and (2,1) and (3,2) now fail
  confs[1].coords.resize(2);  // ... and (1,0) first of all
  const std::vector<AtomMap> maps = {k_square_identity};
  for (const std::int32_t threads : {1, 2, 3, 16}) {
    SCOPED_TRACE(threads);
    auto r = pairwise_conformer_rmsds(confs, maps, std::nullopt, threads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "probe atom index 2 is out of range for 2 atoms");
  }
}

// The four atoms don't lie in one plane, so the mirrored copy can't be turned onto the original
// under the identity map. A fit that allowed reflection would give nearly zero here.
TEST(PairwiseRmsds, AMirrorImageGetsAProperFit) {
  auto confs = four_conformers();
  confs.resize(2);
  confs[1].coords = confs[0].coords;
  for (Point3D& p : confs[1].coords) p.x = -p.x;
  auto r = pairwise_conformer_rmsds(confs, std::vector<AtomMap>{k_square_identity}, std::nullopt, 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1U);
  EXPECT_GT((*r)[0].rmsd, 0.1);
}

}  // namespace
}  // namespace quillmere::alignment
