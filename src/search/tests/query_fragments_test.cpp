// Query fragments: one renumbered query graph per connected component, with the points, groups and
// properties that belong to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using test::graph_of;

// A failed split is recorded with its message and yields an empty vector, so callers check the
// size before they index.
std::vector<model::QueryGraph> fragments_of(const model::QueryGraph& g) {
  auto r = split_query_fragments(g);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *std::move(r) : std::vector<model::QueryGraph>{};
}

// Dereferences each write result unchecked, so each fragment handed in has to be writable as
// SMARTS.
std::vector<std::string> texts(const std::vector<model::QueryGraph>& fragments) {
  std::vector<std::string> out;
  for (const model::QueryGraph& f : fragments) out.push_back(*query_graph_to_smarts(f, {}));
  return out;
}

void name_graph(model::QueryGraph& g) {
  std::ignore = g.props.insert(types::PropertyText("_Name"), model::PropertyValue::of_string(types::PropertyText("q")));
}

TEST(QueryFragments, ComponentsInOrderOfTheirLowestAtom) {
  // An empty graph gives no fragments at all, not one empty fragment.
  EXPECT_TRUE(fragments_of(model::QueryGraph{}).empty());

  model::QueryGraph one = graph_of("C(=O)N");
  name_graph(one);
  const auto whole = fragments_of(one);
  ASSERT_EQ(whole.size(), 1u);
  // A connected graph comes back equal to its source, the name property included.
  EXPECT_EQ(whole[0], one);

  const auto two = fragments_of(graph_of("CC.O"));
  EXPECT_EQ(texts(two), (std::vector<std::string>{"CC", "O"}));

  // Atoms 0 and 3 bonded, 1 and 2 apart: the second component is atoms 0 and 3 renumbered.
  model::QueryGraph interleaved = graph_of("C.N.O.S");
  model::QueryBond b;
  b.bond.id = BondId{0};
  b.bond.begin = AtomId{0};
  b.bond.end = AtomId{3};
  b.bond.order = types::BondOrder::Single;
  // An explicit single-order predicate is written out as "-", hence "C-S" below, while the bond
  // parsed from "CC" is written with no symbol.
  b.predicate = model::BondPredicate::Order{types::BondOrder::Single};
  interleaved.bonds.push_back(b);
  // The adjacency is derived from the bonds, so it is rebuilt after the push; a graph whose lists
  // disagree with its bonds is refused, as the last test shows.
  interleaved.adjacency = model::build_query_adjacency(4, interleaved.bonds);
  const auto split = fragments_of(interleaved);
  EXPECT_EQ(texts(split), (std::vector<std::string>{"C-S", "N", "O"}));
  ASSERT_EQ(split[0].bonds.size(), 1u);
  // Atom 3 is the second atom of its component {0, 3}, so the bond's end becomes 1.
  EXPECT_EQ(split[0].bonds[0].bond.end, AtomId{1});
}

// The graph's properties reach every fragment, whether the graph has two components or four.
TEST(QueryFragments, EveryFragmentKeepsTheGraphProperties) {
  for (const char* text : {"CC.O", "CC.O.N.S"}) {
    SCOPED_TRACE(text);
    model::QueryGraph g = graph_of(text);
    name_graph(g);
    for (const model::QueryGraph& f : fragments_of(g)) {
      const model::PropertyValue* name = f.props.get("_Name");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(*name->as_string(), types::PropertyText("q"));
    }
  }
}

TEST(QueryFragments, PointsGroupsAndStereoAtomsFollowTheirFragment) {
  // The components are atoms {0, 1}, {2}, {3} and {4, 5}, which become fragments 0 to 3 in that
  // order.
  model::QueryGraph g = graph_of("CC.O.N.CC");
  model::Conformer2D c;
  // Each x equals the atom's index in the whole graph, so a fragment's coordinates tell which
  // atoms it was cut from.
  for (int i = 0; i < 6; ++i) c.coords.push_back({double(i), 0.0});
  g.conformers_2d.push_back(c);
  model::StereoGroup spanning;
  spanning.kind = model::StereoGroupKind::And;
  // Atoms 1 and 5 lie in fragments 0 and 3. Unlike a substance group, a stereo group that spans
  // fragments is divided: each side keeps its own atom, and both are numbered 1 there.
  spanning.atoms = {AtomId{1}, AtomId{5}};
  g.stereo_groups.push_back(spanning);
  model::StereoGroup lone;
  lone.kind = model::StereoGroupKind::Or;
  lone.atoms = {AtomId{2}};
  g.stereo_groups.push_back(lone);
  std::vector<model::SubstanceGroup> sgroups(2);
  sgroups[0].kind = model::SubstanceGroupKind::Tag::Data;
  sgroups[0].atoms = {AtomId{0}, AtomId{4}};  // across two fragments: dropped
  sgroups[1].kind = model::SubstanceGroupKind::Tag::Data;
  sgroups[1].atoms = {AtomId{4}, AtomId{5}};
  sgroups[1].id = SubstanceGroupId{1};
  ASSERT_TRUE(g.set_substance_groups(std::move(sgroups)));

  const auto f = fragments_of(g);
  ASSERT_EQ(f.size(), 4u);
  ASSERT_EQ(f[3].conformers_2d.size(), 1u);
  EXPECT_EQ(f[3].conformers_2d[0].coords[0].x, 4.0);
  EXPECT_EQ(f[3].conformers_2d[0].coords[1].x, 5.0);
  ASSERT_EQ(f[0].stereo_groups.size(), 1u);
  EXPECT_EQ(f[0].stereo_groups[0].atoms, (std::vector<AtomId>{AtomId{1}}));
  ASSERT_EQ(f[3].stereo_groups.size(), 1u);
  EXPECT_EQ(f[3].stereo_groups[0].atoms, (std::vector<AtomId>{AtomId{1}}));
  ASSERT_EQ(f[1].stereo_groups.size(), 1u);  // a one-atom fragment keeps its group
  EXPECT_TRUE(f[2].stereo_groups.empty());
  EXPECT_TRUE(f[0].substance_groups.empty());
  ASSERT_EQ(f[3].substance_groups.size(), 1u);
  // Atoms 4 and 5 are renumbered by their place in the fragment, to 0 and 1.
  EXPECT_EQ(f[3].substance_groups[0].atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));

  model::QueryGraph stereo = graph_of("F/C=C/F.Cl");
  const auto kept = fragments_of(stereo);
  ASSERT_EQ(kept.size(), 2u);
  // Bond 1 is the double bond, between the two directional ones; it must still hold both reference
  // atoms after the chlorine is split off.
  EXPECT_EQ(kept[0].bonds[1].bond.stereo_atoms().size(), 2u);
}

TEST(QueryFragments, AnInvalidGraphIsRefused) {
  model::QueryGraph g = graph_of("CC.O");
  // Bond 0-1 is now missing from atom 0's list though it is still in the bond list, and the split
  // reports that instead of returning fragments.
  g.adjacency[0].clear();
  auto r = split_query_fragments(g);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<errors::SmartsParseError::Parse>(), nullptr);
}

}  // namespace
}  // namespace quillmere::search
