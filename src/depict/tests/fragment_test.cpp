// Fragment records and their operations: mirroring, chain placement, rank order, set-up from
// fixed points, and merging fragments through common atoms.
#include "quillmere/depict/embedded_fragment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmere/model/property_value.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::depict {
namespace fragment_test {
namespace {

// Checks fragments of a drawing, the partly placed sets of atoms that a layout grows and joins.
// Most tests build a topology and its ring information from SMILES, put atom records into a
// fragment by hand and run one operation, then read positions, normals and pending neighbours back
// from the records. Growing an atom leans on its anchor's record: the normal gives the direction,
// and the arc fields choose between filling a sector and continuing a chain. Failures come back as
// error values, which are compared together with the indices they carry.
constexpr double k_pi = std::numbers::pi;
using Err = Coordinate2DLayoutError;

// Compares each axis on its own, so the tolerance bounds the x and y differences, not the distance
// between the points.
void expect_near(Vec2 a, Vec2 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(ReflectPoint, MirrorsAcrossTheLineAndKeepsPointsOnIt) {
  struct Case {
    Vec2 p, a, b, expected;
  } cases[] = {
      {{1, 1}, {0, 0}, {2, 0}, {1, -1}},         // across the x axis
      {{3, 0}, {0, 0}, {1, 1}, {0, 3}},          // across the diagonal
      {{0.5, 0.5}, {0, 0}, {1, 1}, {0.5, 0.5}},  // on the line
      {{2, 3}, {1, 1}, {1, 1}, {2, -3}},         // coincident line points: across the x axis
  };
  for (const Case& c : cases) expect_near(reflect_point(c.p, c.a, c.b), c.expected);
}

// The angle and the density start at -1, which no real angle or density takes, so an unset value
// can be told from a computed 0.
TEST(FragmentAtom, LookupOrAddGivesTheDefaultRecord) {
  const model::Topology t = test_support::topology_of("CC");
  const core::SourceRingInfo r = test_support::rings_of(t);
  EmbeddedFragment f(t, r);
  const FragmentAtom& a = f.lookup_or_add(1);
  EXPECT_EQ(a.arc_angle, -1.0);
  EXPECT_EQ(a.density, -1.0);
  EXPECT_TRUE(a.normal_clockwise);
  EXPECT_FALSE(a.fixed);
  EXPECT_FALSE(a.arc_start || a.arc_end || a.stereo_side_neighbour);
  EXPECT_EQ(f.find(0).error(), Err(Err::AtomNotEmbedded{0}));
}

TEST(AddNonRingAtom, FourSubstituentsOfALoneSp3CentreFormACross) {
  const auto mol = test_support::sanitized("C(F)(Cl)(Br)I");
  EmbeddedFragment f(mol.topology, mol.rings);
  FragmentAtom centre;
  centre.normal = {0.0, 1.0};
  f.atoms.emplace(0, centre);
  // Fills the centre's pending list, which the loop below reads for its order of placement.
  ASSERT_TRUE(f.update_new_neighbours(0));
  // A copy, so the loop keeps its order whatever adding an atom does to the record.
  const std::vector<std::uint64_t> order = f.atoms.at(0).pending_neighbours;
  ASSERT_EQ(order.size(), 4u);
  // The first atom goes along the normal (0, 1) at bond length 1.5, and each later one a quarter
  // turn counterclockwise from the one before.
  const Vec2 expected[] = {{0, 1.5}, {-1.5, 0}, {0, -1.5}, {1.5, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(f.add_non_ring_atom(order[i], 0));
    expect_near(f.atoms.at(order[i]).position, expected[i]);
  }
}

TEST(AddNonRingAtom, RefusesBadIndicesAndMissingArcAtoms) {
  const model::Topology t = test_support::topology_of("CCC");
  const core::SourceRingInfo r = test_support::rings_of(t);
  EmbeddedFragment f(t, r);
  // Only atom 0 is placed, so that each call below can fail for one reason: the new atom comes
  // first in the call, its anchor second.
  f.atoms.emplace(0, FragmentAtom{.normal = {1, 0}});
  EXPECT_EQ(f.add_non_ring_atom(5, 0).error(), Err(Err::AtomIndexOutOfRange{5, 3}));
  // Anchor 1 is not placed either, but the new atom is checked first, so the error names atom 0.
  EXPECT_EQ(f.add_non_ring_atom(0, 1).error(), Err(Err::AtomAlreadyEmbedded{0}));
  EXPECT_EQ(f.add_non_ring_atom(2, 1).error(), Err(Err::AtomNotEmbedded{1}));
  f.atoms.at(0).arc_angle = 1.0;  // a sector without its bounding atoms
  // The sector starts at atom 2, which has no record, and its end is not set, so there is nothing
  // to measure the new atom's place from.
  f.atoms.at(0).arc_start = 2;
  EXPECT_EQ(f.add_non_ring_atom(1, 0).error(), Err(Err::NotEnoughEmbeddedNeighbors{0, 1}));
  f.atoms.at(0).arc_angle = 0.0;  // exactly 0 takes the chain road
  f.atoms.at(0).arc_start.reset();
  // Also shows that the refused call above left atom 1 unplaced; otherwise this one would report
  // it as already embedded.
  EXPECT_TRUE(f.add_non_ring_atom(1, 0));
  f.atoms.at(1).normal = {0, 0};  // no direction to grow along
  EXPECT_EQ(f.add_non_ring_atom(2, 1).error(), Err(Err::CoincidentPoints{}));
}

TEST(AddNonRingAtom, EmptySurroundingsPointTheNormalClockwise) {
  const model::Topology t = test_support::topology_of("CC");
  const core::SourceRingInfo r = test_support::rings_of(t);
  EmbeddedFragment f(t, r);
  f.atoms.emplace(0, FragmentAtom{.normal = {1, 0}});
  ASSERT_TRUE(f.add_non_ring_atom(1, 0));
  const FragmentAtom& a = f.atoms.at(1);
  const Vec2 d = a.position;  // the anchor sits at the origin
  const double len = std::hypot(d.x, d.y);
  // The bond direction turned a quarter clockwise: a bond along (1, 0) would give the normal (0,
  // -1). With no other atoms around, neither side is less crowded, and clockwise is the choice for
  // a tie.
  expect_near(a.normal, {d.y / len, -d.x / len});
  EXPECT_TRUE(a.normal_clockwise);
}

// Two substituents on one centre stand 120 degrees apart for sp2 and 180 for sp. An sp3 centre
// with only two neighbours is drawn at 120 as well, as a zigzag chain, not as the cross that four
// substituents get.
TEST(AddNonRingAtom, SubstituentAnglesFollowHybridization) {
  struct Case {
    const char* smiles;
    double angle;
  } cases[] = {{"C(=C)C", 2 * k_pi / 3}, {"C(#C)C", k_pi}, {"C(C)C", 2 * k_pi / 3}};
  for (const Case& c : cases) {
    const auto mol = test_support::sanitized(c.smiles);
    EmbeddedFragment f(mol.topology, mol.rings);
    f.atoms.emplace(0, FragmentAtom{.normal = {0, 1}});
    ASSERT_TRUE(f.update_new_neighbours(0));
    ASSERT_TRUE(f.add_non_ring_atom(1, 0));
    ASSERT_TRUE(f.add_non_ring_atom(2, 0));
    const Vec2 u = f.atoms.at(1).position;
    const Vec2 v = f.atoms.at(2).position;
    // Both bonds are 1.5 long, so dividing the dot product by 1.5 * 1.5 leaves the cosine. The
    // angle has no sign, so the test does not care on which side the second atom lies.
    EXPECT_NEAR(std::acos((u.x * v.x + u.y * v.y) / (1.5 * 1.5)), c.angle, 1e-9) << c.smiles;
  }
}

TEST(OrderAtomsByRank, HydrogensFollowHeavyAtomsAndRankPropertiesDecide) {
  const model::Topology t = test_support::topology_of("[H]C([H])([H])O");
  const std::vector<std::uint64_t> all{0, 1, 2, 3, 4};
  // The carbon 1 and the oxygen 4 come first; the three hydrogens, equal in rank, keep the order
  // in which they were given.
  EXPECT_EQ(*order_atoms_by_rank(t, all), (std::vector<std::uint64_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(order_atoms_by_rank(t, std::vector<std::uint64_t>{7}).error(), Err(Err::AtomIndexOutOfRange{7, 5}));

  // A clone takes the properties, so the ranks from the elements stay in force for the first
  // topology.
  model::Topology ranked = t.clone();
  for (std::uint64_t a = 0; a < 5; ++a)
    ASSERT_TRUE(ranked.mutable_atom_field(AtomId{a}, &model::AtomProperties::props)
                    .insert(model::PropertyText("_CIPRank"),
                            model::PropertyValue::of_uint(static_cast<std::uint32_t>(10 - a))));
  // The ranks run from 10 for atom 0 down to 6 for atom 4, and the lowest comes first. Stored
  // ranks replace the element order entirely, so hydrogen 3 now precedes carbon 1.
  EXPECT_EQ(*order_atoms_by_rank(ranked, all), (std::vector<std::uint64_t>{4, 3, 2, 1, 0}));
  ASSERT_TRUE(ranked.mutable_atom_field(AtomId{2}, &model::AtomProperties::props)
                  .insert(model::PropertyText("_CIPRank"), model::PropertyValue::of_double(1.5)));
  // One rank of the wrong type fails the whole ordering; it does not fall back to the element
  // order for that atom.
  auto bad = order_atoms_by_rank(ranked, all);
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().get_if<Err::InvalidRankProperty>(), nullptr);
  EXPECT_EQ(bad.error().get_if<Err::InvalidRankProperty>()->key, "_CIPRank");
}

TEST(UpdateNewNeighbours, DegreeFourCentreContinuesFromItsPlacedNeighbour) {
  // Atom 0 with its iodine placed and three neighbours to place.
  const model::Topology t = test_support::topology_of("C(I)(C)(N)O");
  const core::SourceRingInfo r = test_support::rings_of(t);
  EmbeddedFragment f(t, r);
  f.atoms.emplace(0, FragmentAtom{});
  f.atoms.emplace(1, FragmentAtom{});  // the iodine: placed, ranked last
  ASSERT_TRUE(f.update_new_neighbours(0));
  // Ranked [C2, N3, O4, I1], third- and second-last exchanged: [C2, O4, N3, I1]; after I1 nothing,
  // then what came before it.
  EXPECT_EQ(f.atoms.at(0).pending_neighbours, (std::vector<std::uint64_t>{2, 4, 3}));
  // The centre still has neighbours to place, so it is listed as a point from which the fragment
  // can grow.
  EXPECT_EQ(f.attachment_points, (std::vector<std::uint64_t>{0}));
}

TEST(SetUp, UnionsAnglesAndFixedFragments) {
  // The two rings share atoms 4 and 5, which the union lists once each.
  EXPECT_EQ(union_ring_atoms(std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3, 4, 5}, {4, 5, 6, 7, 8, 9}}),
            (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  const model::Topology t = test_support::topology_of("CC(C)C");
  const core::SourceRingInfo r = test_support::rings_of(t);
  // Right angle at atom 1 between two placed neighbours; atom 3 still to place.
  auto f = EmbeddedFragment::from_coordinate_map(t, r, {{0, {1, 0}}, {1, {0, 0}}, {2, {0, 1}}});
  ASSERT_TRUE(f);
  // The angle is the one between the placed neighbours, from (1, 0) to (0, 1), not the free 270
  // degrees that are left for atom 3.
  EXPECT_NEAR(f->atoms.at(1).arc_angle, k_pi / 2, 1e-12);
  EXPECT_TRUE(f->atoms.at(1).fixed);
  EXPECT_EQ(f->atoms.at(1).pending_neighbours, (std::vector<std::uint64_t>{3}));

  auto single = EmbeddedFragment::from_coordinate_map(t, r, {{1, {0, 0}}});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->atoms.size(), 1u);
  // With no placed neighbour there is no direction to derive, so the normal is (1, 0) and the
  // angle stays unset.
  expect_near(single->atoms.at(1).normal, {1, 0});
  EXPECT_EQ(single->atoms.at(1).arc_angle, -1.0);

  // One placed neighbour at (1, 0): the normal turns to (0, 1).
  auto one = EmbeddedFragment::from_coordinate_map(t, r, {{0, {1, 0}}, {1, {0, 0}}});
  ASSERT_TRUE(one);
  // The normal is the direction to the neighbour turned a quarter counterclockwise, which leaves
  // it at right angles to the bond.
  expect_near(one->atoms.at(1).normal, {0, 1});

  EXPECT_EQ(EmbeddedFragment::from_coordinate_map(t, r, {{4, {0, 0}}}).error(), Err(Err::AtomIndexOutOfRange{4, 4}));
}

TEST(Merge, AlignmentMirroringAndAbsorption) {
  // Two coincident points give no direction to turn onto, so the result is the identity, with no
  // shift towards the other pair either.
  EXPECT_EQ(alignment_transform({0, 0}, {0, 0}, {1, 1}, {2, 2}), (AlignmentTransform{1, 0, 0, 0, 1, 0}));

  const model::Topology t = test_support::topology_of("CCCC");
  const core::SourceRingInfo r = test_support::rings_of(t);
  EmbeddedFragment self(t, r);
  self.atoms.emplace(0, FragmentAtom{.position = {0, 0}});
  self.atoms.emplace(1, FragmentAtom{.position = {1.5, 0}});
  self.atoms.emplace(3, FragmentAtom{.position = {3, 1}});
  EmbeddedFragment other(t, r);
  other.atoms.emplace(0, FragmentAtom{.position = {5, 5}});
  other.atoms.emplace(1, FragmentAtom{.position = {5, 6.5}});
  other.atoms.emplace(2, FragmentAtom{.position = {4, 7.5}});
  // Aligned, atom 2 lands at (2.5, 1), next to self's atom 3; its mirror image is less crowded.
  std::vector<std::uint64_t> common{0, 1};
  ASSERT_TRUE(self.merge_with_common(other, common));
  // Aligning turns the other fragment by -90 degrees: atom 2, at (-1, 2.5) from atom 0, lands at
  // (2.5, 1), only 0.5 from atom 3. Mirrored across the shared bond on the x axis it is about 2.06
  // away.
  expect_near(self.atoms.at(2).position, {2.5, -1});

  EmbeddedFragment twice(t, r);
  twice.atoms.emplace(2, FragmentAtom{.position = {1, 2}, .normal = {0, 1}});
  // A copy of the record, since the reflections change the one in the fragment.
  const FragmentAtom before = twice.atoms.at(2);
  twice.reflect_across_line({0, 0}, {1, 1});
  // The second reflection must undo the first in position, normal and turning sense alike. The
  // point goes from (1, 2) to (2, 1) and back.
  twice.reflect_across_line({0, 0}, {1, 1});
  expect_near(twice.atoms.at(2).position, before.position);
  expect_near(twice.atoms.at(2).normal, before.normal);
  EXPECT_EQ(twice.atoms.at(2).normal_clockwise, before.normal_clockwise);

  EmbeddedFragment master(t, r);
  std::vector<EmbeddedFragment> none;
  EXPECT_TRUE(master.merge_fragments_with_common_atoms(none));
  std::vector<EmbeddedFragment> pending;
  pending.emplace_back(t, r);
  pending.back().atoms.emplace(0, FragmentAtom{});
  // The fragment shares atom 0 with the master, so only this flag keeps it from being merged.
  pending.back().done = true;
  master.atoms.emplace(0, FragmentAtom{});
  ASSERT_TRUE(master.merge_fragments_with_common_atoms(pending));
  EXPECT_EQ(pending.size(), 1u);  // done fragments are never absorbed

  EmbeddedFragment stranger(test_support::topology_of("C"), r);
  std::vector<std::uint64_t> c0{0};
  // Atom 0 is in both fragments, but equal indices mean nothing across topologies, so the merge is
  // refused.
  EXPECT_EQ(master.merge_with_common(stranger, c0).error(), Err(Err::MismatchedTopology{}));
  std::vector<std::uint64_t> empty;
  // Same topology this time, so the empty list of common atoms is what stops the merge.
  EXPECT_EQ(master.merge_with_common(pending[0], empty).error(), Err(Err::NoCommonAtoms{}));
}

TEST(NeighboursSortedByRank, HeavyAtomsByDegreeThenHydrogensInAdjacencyOrder) {
  const model::Topology t = test_support::topology_of("[H][Pt]([H])(CC)(C)(CCC)C");
  std::vector<std::int32_t> ranks;
  // Ranks are looked up by atom index, so the list needs one entry for every atom of the molecule,
  // in index order.
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) ranks.push_back(depiction_atom_rank(t, a));
  // Pt is atom 1: neighbours H0, H2, C3 (degree 2), C5 (1), C6 (2), C9 (1).
  EXPECT_EQ(neighbours_sorted_by_rank(t, 1, ranks), (std::vector<std::uint64_t>{5, 9, 3, 6, 0, 2}));
  EXPECT_TRUE(neighbours_sorted_by_rank(test_support::topology_of("[Pt]"), 0, std::vector<std::int32_t>{7800}).empty());
}

}  // namespace
}  // namespace fragment_test
}  // namespace quillmere::depict
