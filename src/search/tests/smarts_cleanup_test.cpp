// Closing stages of SMARTS reading: cis/trans from slashes, and the clean-up of working properties,
// attachment-point dummies and the non-tetrahedral switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using model::PropertyValue;
using test::graph_of;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using types::PropertyText;

// Flattens the ids to plain numbers so they compare with the literal lists below. The order is
// kept, so a comparison also checks that the atom beside the bond's begin comes first.
std::vector<std::uint64_t> stereo_atoms_of(const model::Bond& b) {
  std::vector<std::uint64_t> out;
  for (AtomId a : b.stereo_atoms()) out.push_back(index(a));
  return out;
}

// `bond` is a row in storage order, where a ring closure follows the chain bonds. `atoms` holds
// the two reference atoms that `stereo` refers to, and is empty when the stereo is None.
struct StereoCase {
  std::string_view smarts;
  std::size_t bond;
  BondStereo stereo;
  std::vector<std::uint64_t> atoms;
};

TEST(SmartsBondStereo, DoubleBondsFromSlashes) {
  // A slash is read in text order, so moving a substituent behind its atom flips its meaning. In
  // F/C=C/F, atom 0 lies below its carbon and atom 3 above, hence Trans. In C(/F)=C/F both
  // fluorines are written after their carbons and lie above, hence Cis over atoms 1 and 3. The
  // last two cases stand on either side of the ring limit, with rings of seven and eight atoms.
  const StereoCase cases[] = {
      {"F/C=C/F", 1, BondStereo::Trans, {0, 3}},
      {"F\\C=C\\F", 1, BondStereo::Trans, {0, 3}},
      {"F/C=C\\F", 1, BondStereo::Cis, {0, 3}},
      {"C(/F)=C/F", 1, BondStereo::Cis, {1, 3}},
      {"C(\\F)=C/F", 1, BondStereo::Trans, {1, 3}},
      // The first directional bond in storage order decides.
      {"F/C(\\Cl)=C/F", 2, BondStereo::Trans, {0, 4}},
      // Each double bond is judged on its own; the bond between them serves both.
      {"F/C=C/C=C/F", 1, BondStereo::Trans, {0, 3}},
      {"F/C=C/C=C/F", 3, BondStereo::Trans, {2, 5}},
      // A ring closure can carry the slash.
      {"F/C=C/1.F1", 1, BondStereo::Trans, {0, 3}},
      // One side without a slash: nothing changes.
      {"F/C=CF", 1, BondStereo::None, {}},
      {"FC=C/F", 1, BondStereo::None, {}},
      // A double bond in a ring of seven atoms or fewer holds no configuration: the slashes beside
      // it, written for the double bonds next to it, ask nothing of it.
      {"C/C=C/C1=C(/C=C/C)CCC1", 3, BondStereo::None, {}},
      {"C/C=C/C1=C(/C=C/C)CCC1", 1, BondStereo::Trans, {0, 3}},
      {"F/C1=C/CCCCC1", 1, BondStereo::None, {}},
      {"F/C1=C/CCCCCC1", 1, BondStereo::Trans, {0, 3}},
  };
  for (const StereoCase& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    ASSERT_LT(c.bond, g.bonds.size());
    // Guards the table itself: a wrong row number stops here instead of passing as a single bond
    // with no stereo.
    ASSERT_EQ(g.bonds[c.bond].bond.order, BondOrder::Double);
    EXPECT_EQ(g.bonds[c.bond].bond.stereo, c.stereo);
    EXPECT_EQ(stereo_atoms_of(g.bonds[c.bond].bond), c.atoms);
  }
}

TEST(SmartsBondStereo, StereoAnyIsKeptAndOthersAreOverwritten) {
  model::QueryGraph g = graph_of("F/C=C/F.F/C=C\\F");
  // Row 1 is the double bond of the first fragment. Its slashes would give Trans, so a surviving
  // Any shows that detection passed it over.
  g.bonds[1].bond.stereo = BondStereo::Any;
  g.bonds[4].bond.stereo = BondStereo::Trans;
  // Deliberately wrong references: atoms 5 and 6 are the double bond's own ends. Detection has to
  // replace both the Trans and this pair, giving Cis over the fluorines 4 and 7.
  g.bonds[4].bond.set_stereo_atoms({AtomId{5}, AtomId{6}});
  // Put in by hand so that the last check proves this call removes the flag.
  ASSERT_TRUE(g.props.insert(PropertyText("_needsDetectBondStereo"), PropertyValue::of_int(1)));
  ASSERT_TRUE(detect_query_bond_stereo(g));
  EXPECT_EQ(g.bonds[1].bond.stereo, BondStereo::Any);
  EXPECT_EQ(g.bonds[4].bond.stereo, BondStereo::Cis);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(stereo_atoms_of(g.bonds[4].bond), (std::vector<std::uint64_t>{4, 7}));
  EXPECT_EQ(g.props.get("_needsDetectBondStereo"), nullptr);
}

TEST(SmartsBondStereo, BrokenAdjacencyIsReported) {
  model::QueryGraph g = graph_of("F/C=C/F");
  // Atom 1 now lists atom 0 twice, the new entry with bond 9, while the graph's bond rows run from
  // 0 to 2.
  g.adjacency[1].insert(g.adjacency[1].begin(), model::QueryNeighbor{0, 9});
  EXPECT_EQ(detect_query_bond_stereo(g).error().message(),
            "query graph carrier validation failed: query graph adjacency does not match its atom and bond rows");
}

TEST(SmartsCleanup, WorkingPropertiesAreRemovedUnlessSkipped) {
  // Without the skip the parse would clean up after itself, and the explicit call below would have
  // nothing to remove. The text supplies a ring closure and two start atoms.
  const SmartsParseParams keep{.skip_cleanup = true};
  model::QueryGraph g = graph_of("C1CC1.[N]", keep);
  model::SubstanceGroup group;
  ASSERT_TRUE(group.props.insert(PropertyText("_cxsmilesindex"), PropertyValue::of_uint(0)));
  ASSERT_TRUE(group.props.insert(PropertyText("mine"), PropertyValue::of_int(2)));
  ASSERT_TRUE(g.set_substance_groups({group}));
  ASSERT_TRUE(g.atoms[1].properties.props.insert(PropertyText("kept"), PropertyValue::of_int(5)));
  ASSERT_TRUE(cleanup_smarts_parse_properties(g));
  for (const model::QueryAtom& a : g.atoms) {
    EXPECT_EQ(a.properties.props.get("_RingClosures"), nullptr);
    EXPECT_EQ(a.properties.props.get("_SmilesStart"), nullptr);
  }
  // The bonds were given no property of their own here, so an empty store means that all the
  // working ones went. Groups and atoms are checked by key instead, because "mine" and "kept" must
  // survive.
  for (const model::QueryBond& b : g.bonds) EXPECT_TRUE(b.bond.properties().empty());
  EXPECT_EQ(g.substance_groups[0].props.get("_cxsmilesindex"), nullptr);
  EXPECT_NE(g.substance_groups[0].props.get("mine"), nullptr);
  EXPECT_NE(g.atoms[1].properties.props.get("kept"), nullptr);
}

TEST(SmartsCleanup, AttachmentPointDummies) {
  model::QueryGraph g = graph_of("*C*.*");
  // One label per atom, in order: a dummy, the carbon, and two more dummies, the last with an
  // ordinary label that must leave no mark.
  const char* labels[] = {"_AP1", "_AP1", "_AP2", "R1"};
  for (std::size_t a = 0; a < 4; ++a)
    ASSERT_TRUE(g.atoms[a].properties.props.insert(PropertyText("atomLabel"),
                                                   PropertyValue::of_string(PropertyText(labels[a]))));
  ASSERT_TRUE(cleanup_smarts_parse_properties(g));
  // Reads a missing mark, or one that is not an Int, as 0, so 0 below means the atom was not
  // marked.
  const auto point = [&](std::size_t a) {
    const PropertyValue* v = g.atoms[a].properties.props.get("_fromAttchpt");
    return v && v->as_int() ? *v->as_int() : 0;
  };
  EXPECT_EQ(point(0), 1);
  EXPECT_EQ(point(1), 0);  // a carbon with the same label
  EXPECT_EQ(point(2), 2);
  EXPECT_EQ(point(3), 0);
  EXPECT_NE(g.atoms[0].properties.props.get("atomLabel"), nullptr);
}

TEST(SmartsCleanup, FailingRemovalsAreReported) {
  model::QueryGraph g = graph_of("CC", SmartsParseParams{.skip_cleanup = true});
  // This key holds the list of computed property names, a list of texts. Storing an Int there
  // makes a removal fail when it consults the list.
  ASSERT_TRUE(g.atoms[0].properties.props.insert(PropertyText("__computedProps"), PropertyValue::of_int(1)));
  EXPECT_EQ(cleanup_smarts_parse_properties(g).error().message(),
            "parser carrier cleanup failed: atom property operation failed: computed property list has the wrong "
            "value kind: property value has kind Int, expected StringVector");
  // Starts again from a fresh graph, as the old one still has the bad atom store and would report
  // that failure again.
  g = graph_of("CC", SmartsParseParams{.skip_cleanup = true});
  ASSERT_TRUE(g.bonds[0].bond.edit_properties(
      [&](auto& props) { return props.insert(PropertyText("__computedProps"), PropertyValue::of_int(1)); }));
  EXPECT_EQ(cleanup_smarts_parse_properties(g).error().message(),
            "bond property operation failed: computed property list has the wrong value kind: property value has "
            "kind Int, expected StringVector");
}

// The switch is read at every clean-up; each case restores it.
class NontetrahedralSwitch : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, and TearDown runs even after a failed ASSERT, so
  // the setting can't leak into later tests.
  void TearDown() override { ::unsetenv("ZUD_ENABLE_NONTETRAHEDRAL_STEREO"); }
  // Returns what the read wrote to stderr and hands the graph back through `out`. The variable has
  // to be set before the read, since the clean-up at its end consults it. A null `value` leaves
  // the environment as it is.
  static std::string read_with_switch(const char* value, std::string_view smarts, model::QueryGraph& out) {
    // The final 1 lets a new value replace an old one, needed where one test goes through several
    // values before TearDown.
    if (value) ::setenv("ZUD_ENABLE_NONTETRAHEDRAL_STEREO", value, 1);
    ::testing::internal::CaptureStderr();
    out = graph_of(smarts);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(NontetrahedralSwitch, ZeroWithdrawsNonTetrahedralStereo) {
  model::QueryGraph g;
  const std::string err = read_with_switch("0", "F[Pt@SP1](F)(Cl)Cl.N[C@@H](O)F", g);
  EXPECT_EQ(err, "ignoring non-tetrahedral stereo specification since setAllowNontetrahedralChirality() is false.\n");
  EXPECT_EQ(g.atoms[1].properties.chiral_tag, ChiralTag::Unspecified);
  // The number is gone altogether, which differs from 0, the number kept for a centre with too
  // many ligands.
  EXPECT_EQ(g.atoms[1].properties.chiral_permutation(), std::nullopt);
  // The tetrahedral centre in the other fragment keeps its mark: the switch works atom by atom,
  // not on the whole graph.
  EXPECT_EQ(g.atoms[6].properties.chiral_tag, ChiralTag::TetrahedralCw);
}

TEST_F(NontetrahedralSwitch, OnlyTetrahedralMarksGiveNoWarning) {
  model::QueryGraph g;
  EXPECT_EQ(read_with_switch("0", "N[C@@H](O)F", g), "");
  EXPECT_EQ(g.atoms[1].properties.chiral_tag, ChiralTag::TetrahedralCw);
}

TEST_F(NontetrahedralSwitch, AnyOtherValueKeepsIt) {
  // Only the exact text "0" switches the stereo off. "00" and "0 " would both convert to the
  // number zero, so they show that the text is compared, not its numeric value.
  for (const char* value : {"00", "0 ", "", "1", "no"}) {
    SCOPED_TRACE(value);
    model::QueryGraph g;
    EXPECT_EQ(read_with_switch(value, "F[Pt@SP1](F)(Cl)Cl", g), "");
    EXPECT_EQ(g.atoms[1].properties.chiral_tag, ChiralTag::SquarePlanar);
    EXPECT_EQ(g.atoms[1].properties.chiral_permutation(), 1u);
  }
}

}  // namespace
}  // namespace quillmere::search
