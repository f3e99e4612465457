// Labute areas from bonded-sphere overlaps, their cache slot, and the VSA binning.
#include "quillmere/descriptors/surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

struct Slot {
  std::optional<double> hydrogen, total;
  std::optional<std::vector<double>> list;
  LabuteSlot view() { return {hydrogen, total, list}; }
};

double asa(std::string_view smiles, bool include_hydrogens) {
  Slot slot;
  auto r = labute_asa(sanitized(smiles).topology, include_hydrogens, false, slot.view());
  EXPECT_TRUE(r) << smiles;
  return r ? *r : NAN;
}

TEST(LabuteAsa, SpheresAndOverlaps) {
  EXPECT_DOUBLE_EQ(asa("[C]", false), 4 * std::numbers::pi * 0.77 * 0.77);
  EXPECT_EQ(asa("", false), 0.0);
  EXPECT_EQ(asa("", true), 0.0);  // no hydrogen sphere to add
  // One hydrogen sphere per atom, whatever the atom's hydrogen count.
  EXPECT_EQ(asa("C", true), asa("[C]", true));
  // Shorter bonds overlap more: triple, then double, then aromatic, then single.
  EXPECT_LT(asa("C#C", false), asa("C=C", false));
  EXPECT_LT(asa("C=C", false), asa("CC", false));
  EXPECT_LT(asa("c1ccccc1", false), asa("C1CCCCC1", false));
}

// Two bonded atoms of radius 0 (dummies, the heaviest elements) have their centres 0 apart; the
// overlap formula would divide by zero and make every area NaN.
TEST(LabuteAsa, ZeroRadiusNeighboursStayFinite) {
  for (std::string_view smiles : {"**", "[Cm][Cm]", "C*", "*C*"}) {
    EXPECT_TRUE(std::isfinite(asa(smiles, false))) << smiles;
    EXPECT_TRUE(std::isfinite(asa(smiles, true))) << smiles;
  }
  EXPECT_EQ(asa("**", false), 0.0);
}

TEST(LabuteAsa, CacheSlot) {
  const auto m = sanitized("CCO");
  Slot slot;
  auto first = labute_contributions(m.topology, true, false, slot.view());
  ASSERT_TRUE(first);
  ASSERT_TRUE(slot.list && slot.total && slot.hydrogen);
  EXPECT_EQ(first->atom_contributions.size(), 3u);
  EXPECT_DOUBLE_EQ(std::accumulate(first->atom_contributions.begin(), first->atom_contributions.end(), 0.0) +
                       first->hydrogen_contribution,
                   *slot.total);
  // Filled slots are returned as they are unless forced.
  slot.total = 1.5;
  EXPECT_EQ(*labute_asa(m.topology, true, false, slot.view()), 1.5);
  EXPECT_NE(*labute_asa(m.topology, true, true, slot.view()), 1.5);
  // A list without the values that belong with it is reported, not recomputed.
  Slot broken;
  broken.list = std::vector<double>{1, 2, 3};
  EXPECT_EQ(labute_contributions(m.topology, true, false, broken.view()).error().message(),
            "descriptor `labute_contributions`: cached Labute contributions exist but the hydrogen term is missing");
  broken.hydrogen = 0.0;
  EXPECT_EQ(labute_contributions(m.topology, true, false, broken.view()).error().message(),
            "descriptor `labute_contributions`: cached Labute contributions exist but the ASA total is missing");
  EXPECT_TRUE(labute_contributions(m.topology, true, true, broken.view()));
}

TEST(VsaBins, EdgesAndLengths) {
  const std::vector<double> surface{1, 2, 4, 8};
  const std::vector<double> property{-1.0, 0.0, 0.5, 2.0};
  struct Case {
    std::vector<double> edges;
    std::vector<double> bins;
  };
  const Case cases[] = {
      {{}, {15}},        // no edges: one bin with every area
      {{0.0}, {1, 14}},  // a value equal to an edge goes above it
      {{-2.0, 0.5, 3.0}, {0, 3, 12, 0}},
  };
  for (const Case& c : cases) {
    auto bins = bin_vsa_contributions(surface, property, c.edges);
    ASSERT_TRUE(bins);
    EXPECT_EQ(*bins, c.bins);
  }
  auto mismatch = bin_vsa_contributions(surface, std::vector<double>{1.0}, std::vector<double>{0.0, 1.0});
  EXPECT_EQ(mismatch.error().message(),
            "descriptor binning: contribs has 4 rows, bin_prop has 1, res needs at least 2+1");
  EXPECT_EQ(default_vsa_edges(VsaProperty::SlogP).size(), 11u);
  EXPECT_EQ(default_vsa_edges(VsaProperty::Smr).size(), 9u);
}

TEST(VsaBins, SumToTheAtomAreas) {
  const auto m = sanitized("CC(=O)Oc1ccccc1C(=O)O");
  for (VsaProperty property : {VsaProperty::SlogP, VsaProperty::Smr}) {
    Slot labute;
    std::optional<std::vector<double>> logp, mr;
    auto bins = vsa_values(property, m.topology, ValenceRowsView::of(m.valence), m.rings, std::nullopt, false,
                           labute.view(), {logp, mr});
    ASSERT_TRUE(bins);
    EXPECT_EQ(bins->size(), property == VsaProperty::SlogP ? 12u : 10u);
    const double sum = std::accumulate(bins->begin(), bins->end(), 0.0);
    EXPECT_NEAR(sum, *labute.total - *labute.hydrogen, 1e-9);
    EXPECT_TRUE(logp && mr);  // the Crippen lists are cached on the way
  }
}

}  // namespace
}  // namespace quillmere::descriptors
