// Chiral sets and double-bond records on small molecules whose stereo is set by hand.
#include "quillmere/conformer/stereo_records.hpp"

#include <gtest/gtest.h>

#include "quillmere/conformer/attempt_checks.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

using bounds_test::topology_of;

struct Sets {
  ChiralSets chiral;
  ChiralSets tetrahedral;
  std::vector<PreparationWarning> warnings;
};

Result<Sets, EmbeddingError> sets_of(const model::Topology& t, const std::optional<CoordMap>& map = std::nullopt,
                                     bool with_rings = true) {
  Sets s;
  core::SourceRingInfo rings;
  if (with_rings) rings = core::compute_ring_info(core::RingGraphView::of(t), false).value();
  QM_TRY_VOID(find_chiral_sets(t, rings, s.chiral, s.tetrahedral, map, s.warnings));
  return s;
}

model::Topology tagged(std::string_view smiles, std::uint64_t atom, types::ChiralTag tag) {
  model::Topology t = topology_of(smiles);
  t.mutable_atom_field(AtomId{atom}, &model::AtomProperties::chiral_tag) = tag;
  return t;
}

TEST(ChiralSets, TaggedCentres) {
  // Three neighbours: the centre stands in as the fourth, with the smaller inner bound.
  const auto three = sets_of(tagged("CC(O)N", 1, types::ChiralTag::TetrahedralCw)).value();
  ASSERT_EQ(three.chiral.size(), 1u);
  EXPECT_EQ(*three.chiral[0], (ChiralSet{1, {0, 2, 3, 1}, -100.0, -2.0, false}));
  const auto five = sets_of(tagged("CS(C)(C)(C)C", 1, types::ChiralTag::TetrahedralCcw)).value();
  ASSERT_EQ(five.chiral.size(), 1u);
  EXPECT_EQ(five.chiral[0]->neighbors, (std::array<std::uint64_t, 4>{0, 2, 3, 4}));
  EXPECT_EQ(five.chiral[0]->volume_lower, 5.0);
  EXPECT_EQ(five.chiral[0]->volume_upper, 100.0);
  const auto two = sets_of(tagged("COC", 1, types::ChiralTag::TetrahedralCw));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "Cannot be a chiral center");
}

TEST(ChiralSets, TetrahedralSetsNeedTwoRingsWithoutAThreeRing) {
  EXPECT_TRUE(sets_of(topology_of("CC(C)(C)C")).value().tetrahedral.empty());
  EXPECT_TRUE(sets_of(topology_of("CC1(C)CCCC1")).value().tetrahedral.empty());
  EXPECT_EQ(sets_of(topology_of("C1CCC2(C1)CCCC2")).value().tetrahedral.size(), 1u);
  EXPECT_TRUE(sets_of(topology_of("C1CC12CCCC2")).value().tetrahedral.empty());
  EXPECT_EQ(sets_of(topology_of("CC(C)(C)C"), std::nullopt, false).value().tetrahedral.size(), 1u);
  EXPECT_TRUE(sets_of(topology_of("C1CCC2(C1)CCCC2"), CoordMap{{3, {0, 0, 0}}}).value().tetrahedral.empty());
}

TEST(DoubleBondRecords, EndsAndStereo) {
  model::Topology t = topology_of("CC=CC");
  EXPECT_TRUE(t.set_bond_stereo(BondId{1}, types::BondStereo::Trans, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
  std::vector<DoubleBondEnd> ends;
  std::vector<StereoDoubleBond> stereo;
  ASSERT_TRUE(find_double_bonds(t, ends, stereo, std::nullopt));
  EXPECT_EQ(ends, (std::vector<DoubleBondEnd>{{0, 1, 2}, {3, 2, 1}}));
  EXPECT_EQ(stereo, (std::vector<StereoDoubleBond>{{{0, 1, 2, 3}, 1}}));
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = types::BondStereo::Z; }));
  ASSERT_TRUE(find_double_bonds(t, ends, stereo, std::nullopt));
  EXPECT_EQ(stereo[0].sign, -1);
  ASSERT_TRUE(find_double_bonds(t, ends, stereo, CoordMap{{0, {0, 0, 0}}, {3, {1, 1, 1}}}));
  EXPECT_TRUE(stereo.empty());
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.set_stereo_atoms({AtomId{0}}); }));
  const auto missing = find_double_bonds(t, ends, stereo, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "stereo double bond requires two controlling atoms");
  // No substituents, and an allene centre: no ends.
  ASSERT_TRUE(find_double_bonds(topology_of("C=C"), ends, stereo, std::nullopt));
  EXPECT_TRUE(ends.empty());
  ASSERT_TRUE(find_double_bonds(topology_of("C=C=C"), ends, stereo, std::nullopt));
  EXPECT_TRUE(ends.empty());
}

// A reader of a conformer may judge a double bond by either substituent of an end. F and the methyl
// carbon are trans across C1=C3; a twisted bond that keeps them trans but turns Cl more than 90
// degrees from the methyl reads as the other isomer through Cl, and must fail the stereo check.
TEST(DoubleBondRecords, EverySubstituentPairIsHeld) {
  model::Topology t = topology_of("FC(Cl)=CC");
  ASSERT_TRUE(t.set_bond_stereo(BondId{2}, types::BondStereo::Trans, std::vector<AtomId>{AtomId{0}, AtomId{4}}));
  std::vector<DoubleBondEnd> ends;
  std::vector<StereoDoubleBond> stereo;
  ASSERT_TRUE(find_double_bonds(t, ends, stereo, std::nullopt));
  ASSERT_FALSE(stereo.empty());
  EXPECT_EQ(stereo[0], (StereoDoubleBond{{0, 1, 3, 4}, 1}));
  //                          F0            C1         Cl2              C3           C4
  std::vector<double> planar{-0.7, 1.2, 0, 0, 0, 0, -0.7, -1.2, 0, 1.34, 0, 0, 2.04, -1.2, 0};
  std::vector<double> twisted{-0.7, 1.2, 0, 0, 0, 0, -0.7, 0.3, -1.1, 1.34, 0, 0, 2.04, -1.2, 0};
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{planar, 3}, stereo).value());
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{twisted, 3}, std::span(stereo).first(1)).value());
  EXPECT_FALSE(check_double_bond_stereo(PointBuffer{twisted, 3}, stereo).value());
  // Both atoms of the other pair fixed by the map: that pair is the caller's.
  ASSERT_TRUE(find_double_bonds(t, ends, stereo, CoordMap{{2, {0, 0, 0}}, {4, {1, 1, 1}}}));
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{twisted, 3}, stereo).value());
}

}  // namespace
}  // namespace quillmere::conformer
