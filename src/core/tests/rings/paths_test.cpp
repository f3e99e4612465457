/*
 * Checks path and subgraph enumeration, shortest paths, connected components, neighbour rows and
 * the carrying over of stereo groups to a fragment. The enumeration results are maps from length
 * or size to lists, which keyed and plain turn into nested vectors of numbers so that they can be
 * compared with literal tables. Those comparisons are exact: the order of the lists, the order of
 * ids within a list and the presence of empty keys all count. The remaining tests cover bad input,
 * separating what is reported as an error from what gives an empty result.
 */
#include "quillmere/core/rings/paths.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace {

using testing::BondRows;
using testing::topology_of;
using Lists = std::vector<std::vector<std::uint64_t>>;
using Keyed = std::map<std::uint64_t, Lists>;

// Reduces each entry to its ids and drops its kind, which the caller has to check separately.
Keyed keyed(const PathsByLength& paths) {
  Keyed out;
  for (const auto& [length, entries] : paths) {
    // Creates the key before looking at the entries, so a length with an empty list stays distinct
    // from a length that is absent.
    auto& lists = out[length];
    for (const PathEntry& e : entries) lists.push_back(e.ids);
  }
  return out;
}

// Triangle 0-1-2 with a tail 2-3: bonds 0-1, 1-2, 2-0, 2-3.
const BondRows k_triangle_tail = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};

// Both bounds are inclusive and count bonds, or atoms when atom_paths is set. Three atoms mean two
// bonds, which is why "atoms 3..3" and length 2 of "bonds 1..3" both have five paths.
struct PathCase {
  const char* name;
  std::uint64_t min, max;
  PathEnumerationOptions options;
  Keyed expected;
};

TEST(EnumeratePaths, TriangleWithTail) {
  // Ids stand in walking order, and a path is listed in one direction only. Rooted at atom 2, {2,
  // 0} walks 2-0-1 and {1, 0} walks 2-1-0, while bond 3 ends at the tail atom and cannot be
  // extended. A root outside the graph gives no paths and no error.
  const PathCase cases[] = {
      {"bonds 1..3",
       1,
       3,
       {},
       {{1, {{0}, {2}, {1}, {3}}},
        {2, {{0, 1}, {2, 1}, {2, 3}, {0, 2}, {1, 3}}},
        {3, {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}}}}},
      // The ring closes only at the final length.
      {"bonds 1..4",
       1,
       4,
       {},
       {{1, {{0}, {2}, {1}, {3}}},
        {2, {{0, 1}, {2, 1}, {2, 3}, {0, 2}, {1, 3}}},
        {3, {{0, 1, 3}, {0, 2, 3}}},
        {4, {{3, 2, 0, 1}}}}},
      {"bonds 0..0", 0, 0, {}, {}},
      {"bonds 0..1", 0, 1, {}, {{1, {{0}, {2}, {1}, {3}}}}},
      {"atoms 3..3",
       3,
       3,
       {.atom_paths = true},
       {{1, {}}, {3, {{0, 1, 2}, {0, 2, 1}, {0, 2, 3}, {1, 0, 2}, {1, 2, 3}}}}},
      {"atoms 0..3",
       0,
       3,
       {.atom_paths = true},
       {{2, {{0, 1}, {0, 2}, {1, 2}, {2, 3}}}, {3, {{0, 1, 2}, {0, 2, 1}, {0, 2, 3}, {1, 0, 2}, {1, 2, 3}}}}},
      {"atoms 1..1", 1, 1, {.atom_paths = true}, {{1, {{0}, {1}, {2}, {3}}}}},
      {"rooted at 2", 1, 2, {.root_atom = AtomId{2}}, {{1, {{2}, {1}, {3}}}, {2, {{2, 0}, {1, 0}}}}},
      {"root outside the graph", 1, 2, {.root_atom = AtomId{9}}, {}},
      {"root outside, atom mode", 2, 3, {.root_atom = AtomId{9}, .atom_paths = true}, {{1, {}}}},
  };
  const model::Topology t = topology_of(4, k_triangle_tail);
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = enumerate_paths(t, c.min, c.max, c.options);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(keyed(*r), c.expected);
    for (const auto& [length, entries] : *r) {
      for (const PathEntry& e : entries) {
        EXPECT_EQ(e.kind, c.options.atom_paths ? PathEntry::Kind::Atoms : PathEntry::Kind::Bonds);
      }
    }
  }
}

TEST(EnumeratePaths, HydrogensAndShortestPaths) {
  // Ethane-like C-C with one hydrogen on each carbon: bonds C-C, C-H, C-H.
  const model::Topology ch = topology_of(4, {{0, 1}, {0, 2}, {1, 3}}, {6, 6, 1, 1});
  auto without = enumerate_paths(ch, 1, 3, {});
  ASSERT_TRUE(without.has_value());
  // Only the C-C bond is left once hydrogens are ignored, and lengths 2 and 3 get no key at all.
  EXPECT_EQ(keyed(*without), (Keyed{{1, {{0}}}}));
  auto with = enumerate_paths(ch, 1, 3, {.use_hs = true});
  ASSERT_TRUE(with.has_value());
  const Keyed k = keyed(*with);
  EXPECT_EQ(k.at(1).size(), 3u);
  EXPECT_EQ(k.at(2).size(), 2u);
  // The one three-bond path is H-C-C-H: bond 1, then bond 0, then bond 2.
  EXPECT_EQ(k.at(3), (Lists{{1, 0, 2}}));

  // Four-membered ring: no shortest path has three bonds.
  const model::Topology square = topology_of(4, testing::ring_bonds(4));
  auto all = enumerate_paths(square, 1, 3, {});
  auto shortest = enumerate_paths(square, 1, 3, {.only_shortest_paths = true});
  ASSERT_TRUE(all.has_value() && shortest.has_value());
  EXPECT_EQ(keyed(*shortest).at(1), keyed(*all).at(1));
  EXPECT_EQ(keyed(*shortest).at(2), keyed(*all).at(2));
  // A three-bond path around the square ends at a neighbour of its start, one bond away, so none
  // of the four is shortest and the key is absent.
  EXPECT_EQ(shortest->count(3), 0u);
  EXPECT_EQ(all->at(3).size(), 4u);

  auto of_length = enumerate_paths_of_length(square, 2, {});
  ASSERT_TRUE(of_length.has_value());
  // One two-bond path for each of the four atoms that can be its middle.
  EXPECT_EQ(of_length->size(), 4u);
  // A length that no path reaches is an empty list, not an error.
  auto none = enumerate_paths_of_length(square, 9, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(EnumeratePaths, RejectsBadRanges) {
  const model::Topology t = topology_of(4, k_triangle_tail);
  auto inverted = enumerate_paths(t, 3, 2, {});
  ASSERT_FALSE(inverted);
  EXPECT_EQ(inverted.error(), (PathsError{PathsError::InvalidLengthRange{3, 2}}));
  EXPECT_EQ(inverted.error().message(), "path length range 3..=2 is invalid");
  auto graph = enumerate_graph_paths(PathGraph(t), 5, 1, {}, std::nullopt);
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error(), (PathsError{PathsError::InvalidLengthRange{5, 1}}));
  // A bond count of UINT64_MAX has no atom count.
  auto huge = enumerate_paths(t, 1, UINT64_MAX, {});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), (PathsError{PathsError::LengthOverflow{UINT64_MAX}}));
  // A very long range stops once no path can grow.
  auto long_range = enumerate_paths(t, 1, UINT64_MAX - 1, {});
  ASSERT_TRUE(long_range.has_value());
  // The four-bond walk 3, 2, 0, 1 returns to atom 2, which is allowed only at the final length.
  // With the maximum far away it is not listed, so 3 is the last key.
  EXPECT_EQ(long_range->rbegin()->first, 3u);
}

TEST(ShortestPath, TiesFollowBondOrder) {
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
    std::uint64_t begin, end;
    std::vector<AtomId> path;
  };
  // Both squares have two equally short paths from 0 to 2. The first bond row that touches atom 0
  // decides: 0-1 in the first case, 3-0 in the second. Atoms in different fragments give an empty
  // path as a success.
  const Case cases[] = {
      {"square in order", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 0, 2, {AtomId{0}, AtomId{1}, AtomId{2}}},
      {"square reversed", 4, {{3, 0}, {2, 3}, {1, 2}, {0, 1}}, 0, 2, {AtomId{0}, AtomId{3}, AtomId{2}}},
      {"bonded atoms", 2, {{0, 1}}, 1, 0, {AtomId{1}, AtomId{0}}},
      {"other fragment", 4, {{0, 1}, {2, 3}}, 0, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = find_shortest_path(topology_of(c.atoms, c.bonds), AtomId{c.begin}, AtomId{c.end});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.path);
  }
}

TEST(ShortestPath, ReportsBadEndpoints) {
  const model::Topology t = topology_of(3, {{0, 1}, {1, 2}});
  struct Case {
    std::uint64_t begin, end;
    PathsError error;
  };
  // With both ends out of range (7 and 9) the begin atom is the one reported.
  const Case cases[] = {
      {1, 1, PathsError::EqualShortestPathEndpoints{AtomId{1}}},
      {7, 9, PathsError::AtomOutOfRange{"begin", AtomId{7}, 3}},
      {0, 3, PathsError::AtomOutOfRange{"end", AtomId{3}, 3}},
  };
  for (const Case& c : cases) {
    auto r = find_shortest_path(t, AtomId{c.begin}, AtomId{c.end});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ((PathsError{PathsError::AtomOutOfRange{"end", AtomId{3}, 3}}.message()),
            "end atom 3 is out of range for 3 atoms");
}

using Subgraphs = std::map<std::uint64_t, std::vector<std::vector<std::uint64_t>>>;
// Keeps sizes whose list is empty, and keeps the bonds of each subgraph in the order in which they
// were found.
Subgraphs plain(const SubgraphsBySize& s) {
  Subgraphs out;
  for (const auto& [size, list] : s) {
    auto& rows = out[size];
    for (const auto& sub : list) {
      std::vector<std::uint64_t> ids;
      for (BondId b : sub) ids.push_back(index(b));
      rows.push_back(ids);
    }
  }
  return out;
}

TEST(EnumerateSubgraphs, StarTriangleAndHydrogens) {
  // Star: atom 0 bonded to 1, 2, 3 (bonds 0, 1, 2) and bond 3 from atom 3 to atom 4.
  const model::Topology star = topology_of(5, {{0, 1}, {0, 2}, {0, 3}, {3, 4}});
  struct Case {
    const char* name;
    std::uint64_t min, max;
    SubgraphEnumerationOptions options;
    Subgraphs expected;
  };
  // A subgraph is a connected set of bonds, so {0, 3} and {1, 3} are missing from size 2: they
  // share no atom. Rows show the order of growth and are not sorted, as in {0, 2, 1}. Rooted at
  // atom 4, growth has to start with bond 3 and go on through bond 2.
  const Case cases[] = {
      {"star 1..4",
       1,
       4,
       {},
       {{1, {{0}, {1}, {2}, {3}}},
        {2, {{0, 2}, {0, 1}, {1, 2}, {2, 3}}},
        {3, {{0, 2, 3}, {0, 2, 1}, {1, 2, 3}}},
        {4, {{0, 2, 3, 1}}}}},
      {"star 0..1", 0, 1, {}, {{0, {}}, {1, {{0}, {1}, {2}, {3}}}}},
      {"star rooted at 4", 1, 3, {.root_atom = AtomId{4}}, {{1, {{3}}}, {2, {{3, 2}}}, {3, {{3, 2, 1}, {3, 2, 0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = enumerate_subgraphs(PathGraph(star), c.min, c.max, c.options);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(plain(*r), c.expected);
  }
  auto inverted = enumerate_subgraphs(PathGraph(star), 3, 2, {});
  ASSERT_FALSE(inverted);
  EXPECT_EQ(inverted.error(), (PathsError{PathsError::InvalidLengthRange{3, 2}}));

  const model::Topology triangle = topology_of(3, testing::ring_bonds(3));
  auto tri = enumerate_subgraphs(PathGraph(triangle), 1, 3, {});
  ASSERT_TRUE(tri.has_value());
  // The closed triangle is one subgraph, listed once whichever bond it could be grown from.
  EXPECT_EQ(plain(*tri).at(3), (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}}));

  const model::Topology ch = topology_of(4, {{0, 1}, {0, 2}, {1, 3}}, {6, 6, 1, 1});
  auto hs = enumerate_subgraphs(PathGraph(ch), 1, 3, {});
  ASSERT_TRUE(hs.has_value());
  // Hydrogen bonds are left out by default. Unlike enumerate_paths above, the sizes without a
  // subgraph keep empty lists.
  EXPECT_EQ(plain(*hs), (Subgraphs{{1, {{0}}}, {2, {}}, {3, {}}}));
}

TEST(ConnectedComponents, LabelsByLowestAtom) {
  auto r = find_connected_components(topology_of(5, {{3, 4}, {0, 2}}));
  ASSERT_TRUE(r.has_value());
  // Components are numbered by their lowest atom, not by bond order: bond 3-4 comes first in the
  // rows, yet its atoms get the last label, 2.
  EXPECT_EQ(r->atom_component, (std::vector<std::uint64_t>{0, 1, 0, 2, 2}));
  EXPECT_EQ(r->components, IndexRows::from_lists({{0, 2}, {1}, {3, 4}}));
  auto empty = find_connected_components(model::Topology{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->components.row_count(), 0u);
}

TEST(ConnectedComponents, QueryGraphsFollowTheirOwnNeighbourLists) {
  auto two = find_query_connected_components(testing::query_of(topology_of(3, {{0, 1}})));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->atom_component, (std::vector<std::uint64_t>{0, 0, 1}));
  auto four = find_query_connected_components(testing::query_of(topology_of(6, {{4, 1}, {2, 5}})));
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(four->components, IndexRows::from_lists({{0}, {1, 4}, {2, 5}, {3}}));
  auto empty = find_query_connected_components(model::QueryGraph{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->components.row_count(), 0u);

  model::QueryGraph broken = testing::query_of(topology_of(2, {{0, 1}}));
  broken.adjacency[0].clear();  // no longer agrees with the bond rows
  auto bad = find_query_connected_components(broken);
  ASSERT_FALSE(bad);
  // Bond 0-1 is still in the rows but gone from atom 0's list. The mismatch has to be an error and
  // not a split into two components.
  EXPECT_NE(bad.error().get_if<PathsError::QueryGraph>(), nullptr);
}

TEST(NeighborRow, RowOrEmpty) {
  const model::Topology t = topology_of(3, {{0, 1}, {1, 2}});
  const NeighborRow row = graph_neighbor_row(PathGraph(t), AtomId{1});
  EXPECT_EQ(row.kind, PathGraphKind::Topology);
  EXPECT_EQ(row.row.size(), 2u);
  // Atom 5 of a three-atom graph gives an empty row where other calls would report a range error.
  EXPECT_TRUE(graph_neighbor_row(PathGraph(t), AtomId{5}).row.empty());
}

TEST(StereoGroupRestriction, MapsMembersAndSkipsEmptyGroups) {
  std::vector<model::StereoGroup> groups(3);
  groups[0].atoms = {AtomId{0}, AtomId{3}};  // atom 3 is outside the fragment
  groups[0].id = 4;
  groups[0].write_id = 2;
  groups[0].kind = model::StereoGroupKind::Or;
  groups[1].atoms = {AtomId{3}};  // nothing left
  groups[2].bonds = {BondId{1}};  // only a bond inside
  groups[2].atoms = {AtomId{9}};  // outside the tables altogether
  // Both tables are indexed by the old id and hold the new one, or nothing for a member outside
  // the fragment: atom 0 becomes 1, atom 1 becomes 0, and bond 1 becomes 0. Atom 9 lies past the
  // end of the table and is dropped in the same way.
  const std::vector<std::optional<AtomId>> atoms = {AtomId{1}, AtomId{0}, std::nullopt, std::nullopt};
  const std::vector<std::optional<BondId>> bonds = {std::nullopt, BondId{0}};
  StereoGroupRestriction restrict(groups, atoms, bonds);
  auto first = restrict.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->atoms, (std::vector<AtomId>{AtomId{1}}));
  EXPECT_EQ(first->id, std::optional<std::uint32_t>{4});
  EXPECT_EQ(first->write_id, 2u);
  EXPECT_EQ(first->kind, model::StereoGroupKind::Or);
  // groups[1] has no member left, so the second call goes straight on to groups[2], which survives
  // on its bond alone.
  auto second = restrict.next();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->atoms.empty());
  EXPECT_EQ(second->bonds, (std::vector<BondId>{BondId{0}}));
  EXPECT_FALSE(restrict.next().has_value());
}

}  // namespace
}  // namespace quillmere::core
