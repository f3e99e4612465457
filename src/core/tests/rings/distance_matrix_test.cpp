/*
 * Checks shortest-path matrices over bonds, straight-line matrices over coordinates, and the
 * in-place relaxation that works on a raw buffer. Most tests build a small topology, call one
 * entry point and compare the result with a table worked out by hand through expect_matrix. One
 * test instead feeds the bonds read back from a searched matrix into relax_all_pairs and requires
 * the same matrix again. Failures come back as ActiveSelectionError values, which are mostly
 * compared whole, so their positions, ids and counts are pinned too.
 */
#include "quillmere/core/rings/distance_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace {

using testing::topology_of;
using types::BondOrder;
// Marks a pair with no path between its atoms. It is kept apart from k_inf, which is the length of
// a bond whose order weighs nothing.
constexpr double k_far = k_unreachable_distance;
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Atoms 0, 1, 3 carbon, 2 nitrogen, 4 an isolated oxygen; ring 0-1 single, 1-2 double, 2-3
// aromatic (flagged), 3-0 triple.
model::Topology mixed_ring() {
  model::Topology t = topology_of(
      5, {{0, 1, BondOrder::Single}, {1, 2, BondOrder::Double}, {2, 3, BondOrder::Aromatic}, {3, 0, BondOrder::Triple}},
      {6, 6, 7, 6, 8});
  // The row above gives bond 2 only its ends and order, so the aromatic flag has to be set on the
  // finished topology.
  t.mutable_bond_field(BondId{2}, &model::Bond::is_aromatic) = true;
  return t;
}

// Compares a matrix with rows written out in full; every expected row must be as long as the
// matrix dimension, because only the number of rows is tested. A failed ASSERT here leaves this
// helper but not the test that called it.
void expect_matrix(const DenseMatrix& m, const std::vector<std::vector<double>>& expected) {
  // Stops before the loops index expected with a dimension it does not have.
  ASSERT_EQ(m.dimension, expected.size());
  for (std::uint64_t i = 0; i < m.dimension; ++i) {
    for (std::uint64_t j = 0; j < m.dimension; ++j) {
      const double want = expected[i][j];
      // Infinities need exact equality: inf - inf is NaN, so a tolerance check would fail even
      // when both sides agree.
      if (std::isinf(want)) {
        EXPECT_EQ(m.get(i, j), want) << i << "," << j;
      } else {
        EXPECT_NEAR(m.get(i, j), want, 1e-12) << i << "," << j;
      }
    }
  }
}

TEST(DistanceMatrix, UnitWeightsAndUnreachableAtoms) {
  // The four-ring uses atoms 0 to 3 of five, which leaves atom 4 without bonds. Its row and column
  // hold the marker, except for the 0 on the diagonal.
  auto m = compute_distance_matrix(topology_of(5, testing::ring_bonds(4)), {});
  ASSERT_TRUE(m.has_value());
  expect_matrix(*m, {{0, 1, 2, 1, k_far},
                     {1, 0, 1, 2, k_far},
                     {2, 1, 0, 1, k_far},
                     {1, 2, 1, 0, k_far},
                     {k_far, k_far, k_far, k_far, 0}});
}

TEST(DistanceMatrix, BondOrderAndAtomWeights) {
  const model::Topology t = mixed_ring();
  auto m = compute_distance_matrix(t, {.use_bond_order = true});
  ASSERT_TRUE(m.has_value());
  // A bond's length is the inverse of its order: 1 for single, 1/2 for double, 2/3 for aromatic,
  // 1/3 for triple. Atoms 0 and 2 are therefore joined through atom 3 (1/3 + 2/3 = 1) and not
  // through atom 1 (1 + 1/2), and atoms 1 and 3 through atom 2 (about 1.17) and not through atom 0
  // (about 1.33).
  const double third = 1.0 / 3.0, two_thirds = 2.0 / 3.0;
  expect_matrix(*m, {{0, 1, third + two_thirds, third, k_far},
                     {1, 0, 0.5, 0.5 + two_thirds, k_far},
                     {third + two_thirds, 0.5, 0, two_thirds, k_far},
                     {third, 0.5 + two_thirds, two_thirds, 0, k_far},
                     {k_far, k_far, k_far, k_far, 0}});
  auto w = compute_distance_matrix(t, {.use_bond_order = true, .use_atom_weights = true});
  ASSERT_TRUE(w.has_value());
  // Atom weights fill the diagonal with 6 divided by the atomic number: 6/6 for carbon, 6/7 for
  // nitrogen, 6/8 for oxygen. Distances off the diagonal stay as they were.
  EXPECT_DOUBLE_EQ(w->get(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(w->get(2, 2), 6.0 / 7.0);
  EXPECT_DOUBLE_EQ(w->get(4, 4), 0.75);
  EXPECT_DOUBLE_EQ(w->get(0, 3), third);
}

TEST(DistanceMatrix, Selections) {
  const model::Topology t = mixed_ring();
  auto rows = compute_distance_matrix(t, {.active_atoms = std::vector{AtomId{3}, AtomId{0}, AtomId{1}}});
  ASSERT_TRUE(rows.has_value());
  // Rows and columns follow the order of the selection, not the atom numbers: row 0 is atom 3, row
  // 1 atom 0, row 2 atom 1. Sorted atoms would put the distance 2, between atoms 3 and 1, in
  // another place.
  expect_matrix(*rows, {{0, 1, 2}, {1, 0, 1}, {2, 1, 0}});
  auto one_bond = compute_distance_matrix(
      t, {.active_atoms = std::vector{AtomId{3}, AtomId{0}, AtomId{1}}, .active_bonds = std::vector{BondId{0}}});
  ASSERT_TRUE(one_bond.has_value());
  // With bond 0 (0-1) as the sole active bond, atom 3 is selected but cut off, although bond 3
  // joins it to atom 0 in the molecule.
  expect_matrix(*one_bond, {{0, k_far, k_far}, {k_far, 0, 1}, {k_far, 1, 0}});
}

// Unit-weight matrices are found by a search from each atom, not by relaxing every pair through
// every atom: both must give the same matrix, on ring systems, pieces apart and selections.
TEST(DistanceMatrix, UnitWeightsEqualTheAllPairsRelaxation) {
  struct Case {
    const char* what;
    model::Topology topology;
    DistanceMatrixOptions options;
  };
  const Case cases[] = {
      {"naphthalene and an atom apart", topology_of(11, testing::naphthalene()), {}},
      {"cubane", topology_of(8, testing::cubane()), {}},
      {"adamantane", topology_of(10, testing::adamantane()), {}},
      {"two rings apart", topology_of(12, testing::concat(testing::ring_bonds(5), testing::ring_bonds(7, 5))), {}},
      {"selected atoms",
       topology_of(10, testing::adamantane()),
       {.active_atoms = std::vector{AtomId{7}, AtomId{0}, AtomId{3}, AtomId{5}}}},
      {"selected bonds",
       topology_of(8, testing::cubane()),
       {.active_atoms = std::vector{AtomId{0}, AtomId{1}, AtomId{2}, AtomId{3}},
        .active_bonds = std::vector{BondId{0}, BondId{1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto searched = compute_distance_matrix(c.topology, c.options);
    ASSERT_TRUE(searched.has_value());
    // The relaxation's input: 0 on the diagonal, 1 for each pair joined by a bond of the matrix,
    // unreachable elsewhere; the bonds are those whose ends are one apart in the searched matrix.
    const std::uint64_t n = searched->dimension;
    // Row-major: the pair (i, j) is at i * n + j, the layout relax_all_pairs works on.
    std::vector<double> relaxed(n * n, k_far);
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j = 0; j < n; ++j)
        relaxed[i * n + j] = i == j ? 0.0 : searched->get(i, j) == 1.0 ? 1.0 : k_far;
    ASSERT_TRUE(relax_all_pairs(n, relaxed).has_value());
    // Exact comparison holds because these path lengths are sums of ones, which doubles represent
    // exactly.
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j = 0; j < n; ++j) EXPECT_EQ(searched->get(i, j), relaxed[i * n + j]) << i << "," << j;
  }
}

TEST(DistanceMatrix, ReportsTheFirstBadSelection) {
  const model::Topology t = mixed_ring();
  struct Case {
    const char* name;
    DistanceMatrixOptions options;
    ActiveSelectionError error;
  };
  // Leaves out atom 2, so bond 1 (1-2) is a valid bond whose end atom is not selected.
  const std::vector<AtomId> ring_part{AtomId{3}, AtomId{0}, AtomId{1}};
  // The errors carry positions within the selection as well as ids: atom 5 at position 1 of a
  // five-atom molecule gives {1, 5, 5}, and atom 3 given at positions 0 and 2 gives {3, 0, 2}.
  const Case cases[] = {
      {"bonds without atoms",
       {.active_bonds = std::vector{BondId{0}}},
       ActiveSelectionError::ActiveBondsWithoutAtoms{}},
      {"atom out of range",
       {.active_atoms = std::vector{AtomId{0}, AtomId{5}}},
       ActiveSelectionError::ActiveAtomOutOfRange{1, AtomId{5}, 5}},
      {"repeated atom",
       {.active_atoms = std::vector{AtomId{3}, AtomId{0}, AtomId{3}}},
       ActiveSelectionError::DuplicateActiveAtom{AtomId{3}, 0, 2}},
      {"bond out of range",
       {.active_atoms = ring_part, .active_bonds = std::vector{BondId{0}, BondId{4}}},
       ActiveSelectionError::ActiveBondOutOfRange{1, BondId{4}, 4}},
      {"repeated bond",
       {.active_atoms = ring_part, .active_bonds = std::vector{BondId{0}, BondId{0}}},
       ActiveSelectionError::DuplicateActiveBond{BondId{0}, 0, 1}},
      {"bond end inactive",
       {.active_atoms = ring_part, .active_bonds = std::vector{BondId{1}}},
       ActiveSelectionError::ActiveBondEndpointMissing{BondId{1}, "end", AtomId{2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = compute_distance_matrix(t, c.options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(DistanceMatrix, ZeroWeightOrdersAreInfiniteAndUnsupportedOrdersFail) {
  auto pair = compute_distance_matrix(topology_of(2, {{0, 1, BondOrder::Unspecified}}), {.use_bond_order = true});
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->get(0, 1), k_inf);
  // Beyond an infinite bond the unreachable marker stays.
  auto m = compute_distance_matrix(topology_of(4, {{0, 1, BondOrder::Zero}, {1, 2, BondOrder::Single}}),
                                   {.use_bond_order = true});
  ASSERT_TRUE(m.has_value());
  // The path 0-1-2 has length infinity + 1, which is not less than the marker, so the marker is
  // not replaced.
  EXPECT_EQ(m->get(0, 2), k_far);
  EXPECT_EQ(m->get(1, 2), 1.0);
  EXPECT_EQ(m->get(3, 0), k_far);

  auto bad = compute_distance_matrix(topology_of(2, {{0, 1, BondOrder::ThreeCenter}}), {.use_bond_order = true});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            (ActiveSelectionError{ActiveSelectionError::UnsupportedBondOrder{BondId{0}, BondOrder::ThreeCenter}}));
  EXPECT_EQ(bad.error().message(), "bond 0 has source-unsupported matrix bond order ThreeCenter");
  // Without bond orders every bond weighs 1, whatever its order.
  EXPECT_TRUE(compute_distance_matrix(topology_of(2, {{0, 1, BondOrder::ThreeCenter}}), {}).has_value());
}

TEST(RelaxAllPairs, EqualSumsKeepTheValueAndEachPassSeesThePreviousOne) {
  // A negative diagonal entry is the case where updating in place could differ from pass by pass.
  std::vector<double> m = {-1, 1, k_far, 1, 0, 1, k_far, 1, 0};
  ASSERT_TRUE(relax_all_pairs(3, m).has_value());
  std::vector<double> reference = {-1, 1, k_far, 1, 0, 1, k_far, 1, 0};
  for (std::uint64_t k = 0; k < 3; ++k) {
    // The reference reads a copy taken before each pass. In pass 0 the entry (0, 0) falls from -1
    // to -2, and (0, 1) must become -1 + 1 = 0; reading the new -2 would give -1.
    const std::vector<double> before = reference;
    for (std::uint64_t i = 0; i < 3; ++i) {
      for (std::uint64_t j = 0; j < 3; ++j) {
        const double through = before[i * 3 + k] + before[k * 3 + j];
        // The strict comparison leaves an entry alone when the path through k is equally long.
        if (through < before[i * 3 + j]) reference[i * 3 + j] = through;
      }
    }
  }
  EXPECT_EQ(m, reference);
  std::vector<double> empty;
  EXPECT_TRUE(relax_all_pairs(0, empty).has_value());
  // 2^33 squared is 2^66, too large for 64 bits. The buffer is empty, so the dimension has to be
  // refused before any element is touched.
  auto overflow = relax_all_pairs(std::uint64_t{1} << 33, empty);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(),
            (ActiveSelectionError{ActiveSelectionError::MatrixDimensionOverflow{std::uint64_t{1} << 33}}));
}

TEST(DistanceMatrix3d, ChoosesA3dConformer) {
  const model::Topology t = topology_of(3, {{0, 1}, {1, 2}}, {6, 7, 8});
  model::CoordinateBlock block;
  block.conformers_2d.push_back({.id = 0, .coords = {{0, 0}, {1, 0}, {2, 0}}});
  block.conformers_3d.push_back({.id = 5, .coords = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}, .is_3d = true});
  block.conformers_3d.push_back({.id = 7, .coords = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, .is_3d = true});
  auto first = compute_distance_matrix_3d(t, block, {});
  ASSERT_TRUE(first.has_value());
  // Without an id the first 3D conformer, id 5, is used and the 2D one is passed over. Its
  // distances are 5 from (3, 4), 12 along z, and 13 = sqrt(25 + 144).
  expect_matrix(*first, {{0, 5, 13}, {5, 0, 12}, {13, 12, 0}});
  auto chosen = compute_distance_matrix_3d(t, block, {.conformer_id = 7, .use_atom_weights = true});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_DOUBLE_EQ(chosen->get(0, 2), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(chosen->get(1, 1), 6.0 / 7.0);

  auto missing = compute_distance_matrix_3d(t, block, {.conformer_id = 9});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (ActiveSelectionError{ActiveSelectionError::ConformerNotFound{9}}));
  model::CoordinateBlock flat;
  flat.conformers_2d.push_back({.id = 0, .coords = {{0, 0}, {1, 0}, {2, 0}}});
  auto none = compute_distance_matrix_3d(t, flat, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (ActiveSelectionError{ActiveSelectionError::No3dConformer{}}));
  model::CoordinateBlock short_rows;
  // One coordinate row for three atoms; the test below pins the kind of error but not its
  // contents.
  short_rows.conformers_3d.push_back({.id = 1, .coords = {{0, 0, 0}}});
  auto rows = compute_distance_matrix_3d(t, short_rows, {});
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().get_if<ActiveSelectionError::InvalidCoordinates>(), nullptr);
}

}  // namespace
}  // namespace quillmere::core
