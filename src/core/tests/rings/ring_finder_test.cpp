#include "quillmere/core/rings/ring_finder.hpp"

#include <gtest/gtest.h>

#include "quillmere/core/ranking/graph_ring_counts.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace {

using testing::BondRow;
using testing::BondRows;
using testing::concat;
using testing::ring_bonds;
using testing::topology_of;
using types::BondOrder;
using Rings = std::vector<std::vector<std::uint64_t>>;

template <class Index>
Rings rings_of(const BasicIndexRows<Index>& rows) {
  Rings out;
  for (std::uint64_t i = 0; i < rows.row_count(); ++i) out.emplace_back(rows[i].begin(), rows[i].end());
  return out;
}

BondRows complete_graph(std::uint64_t n) {
  BondRows out;
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = i + 1; j < n; ++j) out.push_back({i, j});
  }
  return out;
}

struct Molecule {
  const char* name;
  std::uint64_t atoms;
  BondRows bonds;
  Rings sssr;       // find_ring_info
  Rings symmetric;  // compute_ring_info
  std::size_t dfs_count;
};

// Ring content and order are observable (aromaticity, Kekule search and writers walk rings in this
// order), so the sets are pinned ring by ring.
TEST(RingInfoEntries, RingSetsInOrder) {
  const Molecule cases[] = {
      {"benzene", 6, ring_bonds(6), {{0, 5, 4, 3, 2, 1}}, {{0, 5, 4, 3, 2, 1}}, 1},
      {"naphthalene",
       10,
       testing::naphthalene(),
       {{0, 5, 4, 3, 2, 1}, {6, 7, 8, 9, 5, 4}},
       {{0, 5, 4, 3, 2, 1}, {6, 7, 8, 9, 5, 4}},
       2},
      // Six faces found, five expected: the last face found is set aside, and symmetrisation adds it.
      {"cubane",
       8,
       testing::cubane(),
       {{0, 3, 2, 1}, {0, 4, 5, 1}, {0, 4, 7, 3}, {1, 5, 6, 2}, {3, 7, 6, 2}},
       {{0, 3, 2, 1}, {0, 4, 5, 1}, {0, 4, 7, 3}, {1, 5, 6, 2}, {3, 7, 6, 2}, {4, 7, 6, 5}},
       5},
      {"adamantane",
       10,
       testing::adamantane(),
       {{1, 2, 3, 4, 5, 0}, {1, 2, 8, 6, 7, 0}, {3, 4, 9, 6, 8, 2}},
       {{1, 2, 3, 4, 5, 0}, {1, 2, 8, 6, 7, 0}, {3, 4, 9, 6, 8, 2}, {5, 0, 7, 6, 9, 4}},
       3},
      {"spiro[4.4]nonane",
       9,
       testing::spirononane(),
       {{1, 0, 4, 3, 2}, {5, 0, 8, 7, 6}},
       {{1, 0, 4, 3, 2}, {5, 0, 8, 7, 6}},
       2},
      {"norbornane",
       7,
       testing::norbornane(),
       {{1, 0, 6, 3, 2}, {4, 3, 6, 0, 5}},
       {{1, 0, 6, 3, 2}, {4, 3, 6, 0, 5}},
       2},
      // Three six-rings, two expected; the third is the sum of the first two.
      {"bicyclo[2.2.2]octane",
       8,
       testing::bicyclooctane(),
       {{2, 3, 1, 5, 4, 0}, {2, 3, 1, 7, 6, 0}},
       {{2, 3, 1, 5, 4, 0}, {2, 3, 1, 7, 6, 0}, {4, 5, 1, 7, 6, 0}},
       2},
      {"fused macrocycles",
       26,
       testing::fused_macrocycles(),
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0}, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 13}},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0}, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 13}},
       2},
      // Dodecahedrane: eleven pentagons expected, the twelfth restored by symmetrisation.
      {"dodecahedrane",
       20,
       testing::dodecahedrane(),
       {{0, 1, 2, 3, 4},
        {0, 1, 7, 6, 5},
        {0, 4, 13, 14, 5},
        {1, 2, 9, 8, 7},
        {4, 3, 11, 12, 13},
        {5, 6, 15, 19, 14},
        {2, 3, 11, 10, 9},
        {6, 7, 8, 16, 15},
        {13, 12, 18, 19, 14},
        {8, 9, 10, 17, 16},
        {11, 10, 17, 18, 12}},
       {{0, 1, 2, 3, 4},
        {0, 1, 7, 6, 5},
        {0, 4, 13, 14, 5},
        {1, 2, 9, 8, 7},
        {4, 3, 11, 12, 13},
        {5, 6, 15, 19, 14},
        {2, 3, 11, 10, 9},
        {6, 7, 8, 16, 15},
        {13, 12, 18, 19, 14},
        {8, 9, 10, 17, 16},
        {11, 10, 17, 18, 12},
        {15, 16, 17, 18, 19}},
       11},
      // Three seven-rings set aside; only the last shares a bond with a smallest ring of its size and
      // holds every bond only that ring has, so it alone joins, after the smallest rings.
      {"cage whose first rings set aside stay out",
       15,
       {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 5}, {4, 6},  {6, 7},  {7, 8}, {8, 9},  {9, 10},
        {10, 11}, {11, 12}, {12, 13}, {13, 14}, {7, 0}, {12, 0}, {14, 1}, {9, 2}, {11, 8}, {14, 10}},
       {{8, 11, 10, 9},
        {13, 12, 11, 10, 14},
        {13, 12, 0, 1, 14},
        {2, 1, 14, 10, 9},
        {7, 8, 11, 12, 0},
        {3, 2, 1, 0, 7, 6, 4}},
       {{8, 11, 10, 9},
        {13, 12, 11, 10, 14},
        {13, 12, 0, 1, 14},
        {2, 1, 14, 10, 9},
        {7, 8, 11, 12, 0},
        {3, 2, 1, 0, 7, 6, 4},
        {3, 2, 9, 8, 7, 6, 4}},
       6},
      // Two fragments, atoms 0-10 and 11-17. The second comes out of its peeling short of rings, and
      // its missing-ring search takes only its own bonds: through the first fragment's bonds it
      // would close two of the first fragment's five-rings and then set three of its own rings aside.
      {"a later fragment's missing-ring search next to an earlier fragment",
       18,
       {{8, 4},   {8, 6},   {5, 3},   {10, 7},  {10, 2},  {3, 4},   {3, 1},   {9, 5},   {7, 1},
        {10, 5},  {4, 2},   {6, 3},   {8, 3},   {7, 9},   {5, 0},   {9, 3},   {6, 1},   {1, 0},
        {6, 2},   {2, 0},   {10, 1},  {12, 14}, {16, 13}, {15, 13}, {14, 13}, {17, 13}, {16, 15},
        {16, 12}, {16, 11}, {14, 11}, {15, 11}, {12, 11}, {16, 14}, {15, 14}, {13, 11}, {17, 12}},
       {{4, 8, 3},     {8, 6, 3},    {6, 3, 1},    {1, 7, 10},   {3, 5, 9},        {0, 1, 3, 5},     {0, 1, 10, 5},
        {0, 2, 10, 5}, {0, 2, 6, 1}, {2, 6, 8, 4}, {1, 7, 9, 3}, {17, 12, 14, 13}, {17, 12, 16, 13}, {17, 12, 11, 13},
        {12, 14, 11},  {12, 14, 16}, {12, 16, 11}, {16, 13, 11}, {14, 13, 11},     {16, 13, 14}},
       {{4, 8, 3},        {8, 6, 3},        {6, 3, 1},    {1, 7, 10},    {3, 5, 9},     {0, 1, 3, 5},
        {0, 1, 10, 5},    {0, 2, 10, 5},    {0, 2, 6, 1}, {2, 6, 8, 4},  {1, 7, 9, 3},  {17, 12, 14, 13},
        {17, 12, 16, 13}, {17, 12, 11, 13}, {12, 14, 11}, {12, 14, 16},  {12, 16, 11},  {16, 13, 11},
        {14, 13, 11},     {16, 13, 14},     {2, 6, 3, 4}, {2, 6, 1, 10}, {1, 10, 5, 3}, {7, 9, 5, 10}},
       20},
      {"no ring", 4, {{0, 1}, {1, 2}, {1, 3}}, {}, {}, 0},
      // The one-atom bridge comes first: its search closes both five-rings from the same depth, and
      // one that ended after the first would leave the second to atom 5, starting there.
      {"norbornane, bridge atom first",
       7,
       {{0, 1}, {0, 2}, {1, 3}, {1, 5}, {2, 4}, {2, 6}, {3, 4}, {5, 6}},
       {{0, 1, 3, 4, 2}, {0, 1, 5, 6, 2}},
       {{0, 1, 3, 4, 2}, {0, 1, 5, 6, 2}},
       2},
  };
  for (const Molecule& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    const RingGraphView view = RingGraphView::of(t);
    auto sssr = find_ring_info(view);
    ASSERT_TRUE(sssr.has_value()) << sssr.error().message();
    EXPECT_EQ(sssr->find_type(), RingFindType::Sssr);
    EXPECT_EQ(rings_of(sssr->atom_rings()), c.sssr);
    EXPECT_EQ(sssr->atom_members().row_count(), c.atoms);
    EXPECT_EQ(sssr->bond_members().row_count(), c.bonds.size());
    auto sym = compute_ring_info(view, false);
    ASSERT_TRUE(sym.has_value()) << sym.error().message();
    EXPECT_EQ(sym->find_type(), RingFindType::SymmetricSssr);
    EXPECT_EQ(rings_of(sym->atom_rings()), c.symmetric);
    auto dfs = compute_ring_info_for_graph(view);
    ASSERT_TRUE(dfs.has_value());
    EXPECT_EQ(dfs->find_type(), RingFindType::Approximate);
    EXPECT_EQ(dfs->ring_count(), c.dfs_count);
    // Counting walks the same cycles: each atom's count is the length of its member row.
    std::vector<std::uint32_t> counts;
    ASSERT_TRUE(count_graph_rings(t, counts).has_value());
    ASSERT_EQ(counts.size(), c.atoms);
    for (std::uint64_t a = 0; a < c.atoms; ++a) EXPECT_EQ(counts[a], dfs->atom_members().row(a).size()) << "atom " << a;
    // Every stored ring is a cycle whose bonds follow its atoms, closing bond last.
    for (const SourceRingInfo* s : {&*sssr, &*sym, &*dfs}) {
      for (std::uint64_t r = 0; r < s->ring_count(); ++r) {
        const auto atoms = s->atom_rings()[r];
        const auto bonds = s->bond_rings()[r];
        ASSERT_EQ(atoms.size(), bonds.size());
        for (std::size_t k = 0; k < atoms.size(); ++k) {
          const model::Bond& b = t.bond(BondId{bonds[k]});
          const std::uint64_t x = atoms[k], y = atoms[(k + 1) % atoms.size()];
          EXPECT_TRUE((index(b.begin) == x && index(b.end) == y) || (index(b.begin) == y && index(b.end) == x));
        }
      }
    }
  }
}

TEST(RingInfoEntries, DepthFirstCyclesOfBenzeneAndCubane) {
  const model::Topology benzene = topology_of(6, ring_bonds(6));
  auto b = compute_ring_info_for_graph(RingGraphView::of(benzene));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rings_of(b->atom_rings()), (Rings{{5, 4, 3, 2, 1, 0}}));
  // Cubane: 12 - 8 + 1 cycles, some longer than a face.
  const model::Topology cube = topology_of(8, testing::cubane());
  auto c = compute_ring_info_for_graph(RingGraphView::of(cube));
  ASSERT_TRUE(c.has_value());
  const Rings rings = rings_of(c->atom_rings());
  ASSERT_EQ(rings.size(), 5u);
  EXPECT_TRUE(std::any_of(rings.begin(), rings.end(), [](const auto& r) { return r.size() > 4; }));
}

TEST(RingInfoEntries, ExcludedBondOrders) {
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
    bool include_dative;
    std::vector<std::size_t> ring_sizes;  // compute_ring_info
    std::size_t dfs_count;
  };
  const BondRows joined_by_zero = concat(concat(ring_bonds(6), ring_bonds(6, 6)), {{0, 6, BondOrder::Zero}});
  BondRows dative_closed = ring_bonds(5);
  dative_closed.back().order = BondOrder::Dative;
  BondRows zero_closed = ring_bonds(5);
  zero_closed.back().order = BondOrder::Zero;
  BondRows hydrogen_closed = ring_bonds(5);
  hydrogen_closed.back().order = BondOrder::Hydrogen;
  // A metal (atom 6) bonded to two ring atoms by zero-order bonds.
  const BondRows metal = concat(ring_bonds(6), {{6, 0, BondOrder::Zero}, {6, 3, BondOrder::Zero}});
  const Case cases[] = {
      {"two benzenes joined by a zero-order bond", 12, joined_by_zero, false, {6, 6}, 2},
      {"ring closed by a dative bond, excluded", 5, dative_closed, false, {}, 1},
      {"ring closed by a dative bond, included", 5, dative_closed, true, {5}, 1},
      {"ring closed by a zero-order bond", 5, zero_closed, false, {}, 1},
      {"ring closed by a hydrogen bond", 5, hydrogen_closed, false, {}, 1},
      {"metal on a ring by zero-order bonds", 7, metal, false, {6}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    const RingGraphView view = RingGraphView::of(t);
    auto s = compute_ring_info(view, c.include_dative);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    std::vector<std::size_t> sizes;
    for (std::uint64_t r = 0; r < s->ring_count(); ++r) sizes.push_back(s->atom_rings()[r].size());
    EXPECT_EQ(sizes, c.ring_sizes);
    auto dfs = compute_ring_info_for_graph(view);
    ASSERT_TRUE(dfs.has_value());
    EXPECT_EQ(dfs->ring_count(), c.dfs_count);
    // Counting walks the same cycles: each atom's count is the length of its member row.
    std::vector<std::uint32_t> counts;
    ASSERT_TRUE(count_graph_rings(t, counts).has_value());
    ASSERT_EQ(counts.size(), c.atoms);
    for (std::uint64_t a = 0; a < c.atoms; ++a) EXPECT_EQ(counts[a], dfs->atom_members().row(a).size()) << "atom " << a;
  }
}

TEST(FindRings, SurplusRingsAreSetAsideAndReported) {
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
    std::size_t rings, extras;
    bool removed;
  };
  const Case cases[] = {
      {"cubane", 8, testing::cubane(), 5, 1, true},
      {"bicyclo[2.2.2]octane", 8, testing::bicyclooctane(), 2, 1, true},
      // Expected count 1 (zero-order bond left out) against two rings found: both kept.
      {"two rings joined by a zero-order bond", 12,
       concat(concat(ring_bonds(6), ring_bonds(6, 6)), {{0, 6, BondOrder::Zero}}), 2, 0, true},
      {"metal on a ring by zero-order bonds", 7,
       concat(ring_bonds(6), {{6, 0, BondOrder::Zero}, {6, 3, BondOrder::Zero}}), 1, 0, true},
      {"naphthalene", 10, testing::naphthalene(), 2, 0, false},
      {"three-atom chain", 3, {{0, 1}, {1, 2}}, 0, 0, false},
      {"no atoms", 0, {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    auto r = find_rings(RingGraphView::of(t), false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->rings.row_count(), c.rings);
    EXPECT_EQ(r->extra_rings.row_count(), c.extras);
    EXPECT_EQ(r->removed_extra_rings, c.removed);
    EXPECT_EQ(r->find_type, RingFindType::Sssr);
  }
}

TEST(RingInfoEntries, SetAsideRingsComeOutAlikeWhateverRanBeforeOnTheThread) {
  // The surplus-ring steps keep their tables per thread: a larger graph with set-aside rings run
  // before must leave nothing in them that changes the next graph's rows.
  using State = std::pair<Rings, Rings>;
  const auto state_of = [](std::uint64_t atoms, const BondRows& bonds) {
    const model::Topology t = topology_of(atoms, bonds);
    auto s = compute_ring_info(RingGraphView::of(t), false);
    EXPECT_TRUE(s.has_value());
    return s ? State{rings_of(s->atom_rings()), rings_of(s->bond_rings())} : State{};
  };
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
  };
  const Case cases[] = {{"cubane", 8, testing::cubane()}, {"bicyclo[2.2.2]octane", 8, testing::bicyclooctane()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State alone;
    std::thread([&] { alone = state_of(c.atoms, c.bonds); }).join();
    ASSERT_FALSE(alone.first.empty());
    (void)state_of(20, testing::dodecahedrane());
    EXPECT_EQ(state_of(c.atoms, c.bonds), alone);
  }
}

TEST(FindRings, RingListIsExtendedNotCleared) {
  const model::Topology t = topology_of(10, testing::naphthalene());
  IndexRows list = IndexRows::from_lists({{7, 7}, {8}});
  auto r = find_rings(RingGraphView::of(t), false, nullptr, &list);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(list.row_count(), 4u);
  EXPECT_EQ(std::vector(list[2].begin(), list[2].end()), (std::vector<std::uint64_t>{0, 5, 4, 3, 2, 1}));
}

TEST(FindRings, ExtraRingsKeyIsClearedAndMarkedComputed) {
  const model::Topology t = topology_of(8, testing::cubane());
  model::PropertyStore store;
  ASSERT_TRUE(store.insert(types::PropertyText("extraRings"), model::PropertyValue::of_int(3)).has_value());
  ASSERT_TRUE(store.mark_computed("extraRings").has_value());
  auto lists = find_rings(RingGraphView::of(t), false, &store);
  ASSERT_TRUE(lists.has_value());
  EXPECT_EQ(store.get("extraRings"), nullptr);
  auto computed = store.find_computed_list();
  ASSERT_TRUE(computed.has_value() && computed->has_value());
  EXPECT_EQ((*computed)->size(), 1u);  // marked again because cubane sets a face aside

  auto sym = compute_ring_info(RingGraphView::of(t), false, &store);
  ASSERT_TRUE(sym.has_value());
  EXPECT_EQ(store.get("extraRings"), nullptr);
  computed = store.find_computed_list();
  ASSERT_TRUE(computed.has_value() && computed->has_value());
  EXPECT_TRUE((*computed)->empty());

  auto with = compute_ring_info_with_properties(t, std::move(store));
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(with->first.ring_count(), 6u);
}

TEST(FindRings, ShortfallFallsBackToTheApproximateFinderWithAWarning) {
  // K5: every atom has four ring bonds, so peeling finds no ring of the six expected.
  const model::Topology t = topology_of(5, complete_graph(5));
  const RingGraphView view = RingGraphView::of(t);
  SourceRingInfo state = SourceRingInfo::new_empty(RingFindType::Sssr, 5, 10);
  IndexRows list = IndexRows::from_lists({{1, 2}});
  ::testing::internal::CaptureStderr();
  auto r = find_rings(view, false, nullptr, &list, &state);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(err, std::string(k_ring_fallback_warning));
  EXPECT_EQ(r->find_type, RingFindType::Approximate);
  EXPECT_EQ(rings_of(r->rings), rings_of(find_rings_approximate(view)));
  EXPECT_EQ(r->rings.row_count(), 6u);
  EXPECT_EQ(rings_of(list), rings_of(r->rings));
  EXPECT_EQ(state.find_type(), RingFindType::Approximate);
  EXPECT_EQ(state.ring_count(), 6u);

  ::testing::internal::CaptureStderr();
  auto info = compute_ring_info(view, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(k_ring_fallback_warning));
  ASSERT_TRUE(info.has_value());
  // Approximate rings are not reported as a symmetrised smallest set.
  EXPECT_EQ(info->find_type(), RingFindType::Approximate);
  ::testing::internal::CaptureStderr();
  auto sssr = find_ring_info(view);
  std::ignore = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sssr.has_value());
  EXPECT_EQ(sssr->find_type(), RingFindType::Approximate);
}

TEST(ApproximateRings, TreesSpiroAndZeroOrderBonds) {
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
    Rings rings;
  };
  const Case cases[] = {
      {"tree", 5, {{0, 1}, {1, 2}, {1, 3}, {3, 4}}, {}},
      {"spiro[4.4]nonane", 9, testing::spirononane(), {{4, 3, 2, 1, 0}, {8, 7, 6, 5, 0}}},
      {"rings joined by a zero-order bond",
       8,
       concat(concat(ring_bonds(4), ring_bonds(4, 4)), {{3, 4, BondOrder::Zero}}),
       {{3, 2, 1, 0}, {7, 6, 5, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    EXPECT_EQ(rings_of(find_rings_approximate(RingGraphView::of(t))), c.rings);
  }
}

TEST(RemoveExtraRings, KeepsRingsThatBringANewBond) {
  const model::Topology bco = topology_of(8, testing::bicyclooctane());
  const RingGraphView view = RingGraphView::of(bco);
  auto split =
      remove_extra_rings(view, IndexRows::from_lists({{2, 3, 1, 5, 4, 0}, {2, 3, 1, 7, 6, 0}, {4, 5, 1, 7, 6, 0}}));
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(rings_of(split->first), (Rings{{2, 3, 1, 5, 4, 0}, {2, 3, 1, 7, 6, 0}}));
  EXPECT_EQ(rings_of(split->second), (Rings{{4, 5, 1, 7, 6, 0}}));

  auto one = remove_extra_rings(view, IndexRows::from_lists({{4, 5, 1, 7, 6, 0}}));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(rings_of(one->first), (Rings{{4, 5, 1, 7, 6, 0}}));
  EXPECT_EQ(one->second.row_count(), 0u);
  auto none = remove_extra_rings(view, IndexRows{});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->first.row_count() + none->second.row_count(), 0u);

  auto broken = remove_extra_rings(view, IndexRows::from_lists({{2, 3, 4}}));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), (RingError{RingError::ExpectedBondNotFound{AtomId{3}, AtomId{4}}}));
}

TEST(RemoveExtraRings, TwentyRingsComeOutSortedBySize) {
  // A chain of rings joined spiro-fashion, with sizes cycling 7, 3, 5, 4, 6.
  BondRows bonds;
  std::vector<std::vector<std::uint64_t>> rings;
  std::uint64_t shared = 0, next = 1;
  const std::uint64_t sizes[] = {7, 3, 5, 4, 6};
  for (int r = 0; r < 20; ++r) {
    const std::uint64_t size = sizes[r % 5];
    std::vector<std::uint64_t> ring{shared};
    for (std::uint64_t k = 1; k < size; ++k) ring.push_back(next++);
    for (std::size_t k = 0; k < ring.size(); ++k) bonds.push_back({ring[k], ring[(k + 1) % ring.size()]});
    rings.push_back(ring);
    shared = ring.back();
  }
  const model::Topology t = topology_of(next, bonds);
  IndexRows input;
  for (const auto& r : rings) input.push_row(r);
  auto split = remove_extra_rings(RingGraphView::of(t), input);
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->first.row_count(), 20u);
  std::vector<std::size_t> out_sizes;
  for (std::uint64_t i = 0; i < split->first.row_count(); ++i) out_sizes.push_back(split->first[i].size());
  EXPECT_TRUE(std::is_sorted(out_sizes.begin(), out_sizes.end()));
}

// A strip of `rings` rings fused on rungs u_i-v_i, each ring closed by a rim of `top` atoms over the
// rung and `bottom` below it; `closed` fuses the last ring back onto the first rung (a belt), and
// `handle` joins the two end rungs' upper atoms by a chain of that many atoms.
struct Strip {
  std::uint64_t atoms = 0;
  BondRows bonds;
};
Strip strip(std::uint64_t rings, std::uint64_t top, std::uint64_t bottom, bool closed = false,
            std::uint64_t handle = 0) {
  Strip s;
  const std::uint64_t rungs = closed ? rings : rings + 1;
  s.atoms = 2 * rungs;
  for (std::uint64_t i = 0; i < rungs; ++i) s.bonds.push_back({2 * i, 2 * i + 1});
  const auto rim = [&](std::uint64_t from, std::uint64_t to, std::uint64_t length) {
    std::uint64_t last = from;
    for (std::uint64_t k = 0; k < length; ++k) {
      s.bonds.push_back({last, s.atoms});
      last = s.atoms++;
    }
    s.bonds.push_back({last, to});
  };
  for (std::uint64_t i = 0; i < rings; ++i) {
    const std::uint64_t next = (i + 1) % rungs;
    rim(2 * i, 2 * next, top);
    rim(2 * i + 1, 2 * next + 1, bottom);
  }
  if (handle > 0) rim(0, 2 * (rungs - 1), handle);
  return s;
}

// A ring of `units` small rings, each joined to the next by one bond and closed over it by one
// more atom: with `square` false each small ring is a triangle whose third atom hangs over the long
// ring's bond, and a linker atom joins it to the next (the long ring is the only ring through every
// linker, so each linker's search finds it again); with `square` true each is a four-ring whose two
// sides are equally short, so the long rings around tie at every unit and the second looks of the
// pass find many of them.
Strip necklace(std::uint64_t units, bool square) {
  Strip s;
  s.atoms = 4 * units;
  for (std::uint64_t i = 0; i < units; ++i) {
    const std::uint64_t a = 4 * i, b = a + 1, p = a + 2, q = a + 3, next = 4 * ((i + 1) % units);
    if (square) {
      s.bonds = concat(s.bonds, {{a, p}, {p, b}, {a, q}, {q, b}, {b, next}});
    } else {
      s.bonds = concat(s.bonds, {{a, b}, {a, p}, {p, b}, {b, q}, {q, next}});
    }
  }
  return s;
}

template <class Index>
std::vector<std::size_t> sizes_of(const BasicIndexRows<Index>& rows) {
  std::vector<std::size_t> out;
  for (std::uint64_t i = 0; i < rows.row_count(); ++i) out.push_back(rows[i].size());
  std::sort(out.begin(), out.end());
  return out;
}

// In an open strip the two rims of a ring cut it in two, so the second look for rings through a rim
// finds nothing; a belt or a handle over the strip joins the two sides again, and that look must
// still find the long rings around (the belt's two rims are then set aside, as the hexagons already
// hold every bond).
TEST(FindRings, FusedStripsWhetherOrNotTheRimsCutThem) {
  struct Case {
    const char* name;
    Strip shape;
    std::vector<std::size_t> rings, extras;
  };
  const std::vector<std::size_t> hexagons(12, 6);
  std::vector<std::size_t> with_handle = hexagons;
  with_handle.push_back(28);
  const Case cases[] = {
      {"polyacene", strip(12, 1, 1), hexagons, {}},
      {"ladder of four-rings", strip(12, 0, 0), std::vector<std::size_t>(12, 4), {}},
      {"strip of heptagons", strip(12, 2, 1), std::vector<std::size_t>(12, 7), {}},
      {"belt", strip(12, 1, 1, true), hexagons, {24, 24}},
      {"polyacene with a handle", strip(12, 1, 1, false, 3), with_handle, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.shape.atoms, c.shape.bonds);
    auto found = find_rings(RingGraphView::of(t), false);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->find_type, RingFindType::Sssr);
    EXPECT_EQ(sizes_of(found->rings), c.rings);
    EXPECT_EQ(sizes_of(found->extra_rings), c.extras);
  }
}

// A small fragment is searched without the block walk, a large one with it (the blocks narrow the
// searches, the two-edge cuts skip some); both must give the same rings in the same order. A tail
// of 70 atoms on atom 0 makes each ring system large enough for the walk; it is trimmed before any
// search, so it changes nothing else.
TEST(FindRings, SameRingsWithOrWithoutTheBlockWalk) {
  const auto chain_of_hexagons = [] {
    BondRows b = concat(ring_bonds(6), ring_bonds(6, 8));
    b = concat(b, {{5, 6}, {6, 7}, {7, 8}, {13, 14}, {14, 15}});
    return std::pair<std::uint64_t, BondRows>{20, concat(b, ring_bonds(5, 15))};
  };
  const auto [chain_atoms, chain_bonds] = chain_of_hexagons();
  const Strip polyacene = strip(12, 1, 1), ladder = strip(12, 0, 0), heptagons = strip(12, 2, 1),
              belt = strip(12, 1, 1, true), handle = strip(12, 1, 1, false, 3), triangles = necklace(8, false),
              squares = necklace(8, true);
  const struct {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
  } cases[] = {
      {"naphthalene", 10, testing::naphthalene()},
      {"cubane", 8, testing::cubane()},
      {"adamantane", 10, testing::adamantane()},
      {"spirononane", 9, testing::spirononane()},
      {"norbornane", 7, testing::norbornane()},
      {"bicyclooctane", 8, testing::bicyclooctane()},
      {"dodecahedrane", 20, testing::dodecahedrane()},
      {"fused macrocycles", 26, testing::fused_macrocycles()},
      {"K6", 6, complete_graph(6)},
      {"rings joined by chains", chain_atoms, chain_bonds},
      {"polyacene", polyacene.atoms, polyacene.bonds},
      {"ladder of four-rings", ladder.atoms, ladder.bonds},
      {"strip of heptagons", heptagons.atoms, heptagons.bonds},
      {"belt", belt.atoms, belt.bonds},
      {"polyacene with a handle", handle.atoms, handle.bonds},
      {"necklace of triangles", triangles.atoms, triangles.bonds},
      {"necklace of four-rings", squares.atoms, squares.bonds},
  };
  constexpr std::uint64_t tail = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BondRows with_tail = c.bonds;
    for (std::uint64_t k = 0; k < tail; ++k) with_tail.push_back({k == 0 ? 0 : c.atoms + k - 1, c.atoms + k});
    const model::Topology small = topology_of(c.atoms, c.bonds);
    const model::Topology large = topology_of(c.atoms + tail, with_tail);
    auto small_found = find_rings(RingGraphView::of(small), false);
    auto large_found = find_rings(RingGraphView::of(large), false);
    ASSERT_TRUE(small_found.has_value() && large_found.has_value());
    EXPECT_EQ(rings_of(small_found->rings), rings_of(large_found->rings));
    EXPECT_EQ(rings_of(small_found->extra_rings), rings_of(large_found->extra_rings));
    auto small_info = compute_ring_info(RingGraphView::of(small), false);
    auto large_info = compute_ring_info(RingGraphView::of(large), false);
    ASSERT_TRUE(small_info.has_value() && large_info.has_value());
    EXPECT_EQ(rings_of(small_info->atom_rings()), rings_of(large_info->atom_rings()));
    EXPECT_EQ(rings_of(small_info->bond_rings()), rings_of(large_info->bond_rings()));
  }
}

// A molecule of up to 64 atoms keeps the atom set of each ring found as one word, a larger one as
// the ring itself, found again by a hash of its atoms; the sets tell a new ring from one found
// before and order the rings that the second looks of a pass record. A chain in front moves each system up to end at
// atom 63, the word's last bit, or at atom 64, past the word: either way the rings must be the system's own, moved up.
TEST(FindRings, SameRingsAtTheTopOfTheWordOfAtomsAndPastIt) {
  const Strip belt = strip(12, 1, 1, true), handle = strip(12, 1, 1, false, 3), triangles = necklace(8, false),
              squares = necklace(8, true);
  const struct {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
  } cases[] = {
      {"cubane", 8, testing::cubane()},
      {"adamantane", 10, testing::adamantane()},
      {"bicyclooctane", 8, testing::bicyclooctane()},
      {"dodecahedrane", 20, testing::dodecahedrane()},
      {"belt", belt.atoms, belt.bonds},
      {"polyacene with a handle", handle.atoms, handle.bonds},
      {"necklace of triangles", triangles.atoms, triangles.bonds},
      {"necklace of four-rings", squares.atoms, squares.bonds},
  };
  const auto moved = [](Rings rings, std::uint64_t by) {
    for (auto& ring : rings) {
      for (auto& x : ring) x += by;
    }
    return rings;
  };
  for (const auto& c : cases) {
    const model::Topology alone = topology_of(c.atoms, c.bonds);
    auto alone_found = find_rings(RingGraphView::of(alone), false);
    auto alone_info = compute_ring_info(RingGraphView::of(alone), false);
    ASSERT_TRUE(alone_found.has_value() && alone_info.has_value());
    for (const std::uint64_t last : {63u, 64u}) {
      SCOPED_TRACE(std::string(c.name) + ", last atom " + std::to_string(last));
      // The chain's bonds come first, so the system's bonds move up by as many as its atoms.
      const std::uint64_t lead = last + 1 - c.atoms;
      BondRows bonds;
      for (std::uint64_t k = 1; k <= lead; ++k) bonds.push_back({k - 1, k});
      for (const BondRow& b : c.bonds) bonds.push_back({b.begin + lead, b.end + lead, b.order});
      const model::Topology t = topology_of(last + 1, bonds);
      auto found = find_rings(RingGraphView::of(t), false);
      auto info = compute_ring_info(RingGraphView::of(t), false);
      ASSERT_TRUE(found.has_value() && info.has_value());
      EXPECT_EQ(rings_of(found->rings), moved(rings_of(alone_found->rings), lead));
      EXPECT_EQ(rings_of(found->extra_rings), moved(rings_of(alone_found->extra_rings), lead));
      EXPECT_EQ(rings_of(info->atom_rings()), moved(rings_of(alone_info->atom_rings()), lead));
      EXPECT_EQ(rings_of(info->bond_rings()), moved(rings_of(alone_info->bond_rings()), lead));
    }
  }
}

// Fragments are searched one by one, each over its atoms in ascending order, and listed by their
// lowest atom. Two systems whose atoms alternate (the first on the even atoms, the second on the
// odd ones) must give each system's own rings, moved to its atoms: the first system's, then the
// second's.
TEST(FindRings, SameRingsWhenTwoFragmentsInterleaveTheirAtoms) {
  const Strip polyacene = strip(12, 1, 1), belt = strip(12, 1, 1, true);
  const struct {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
  } systems[] = {
      {"naphthalene", 10, testing::naphthalene()},     {"cubane", 8, testing::cubane()},
      {"adamantane", 10, testing::adamantane()},       {"norbornane", 7, testing::norbornane()},
      {"dodecahedrane", 20, testing::dodecahedrane()}, {"chain", 4, {{0, 1}, {1, 2}, {2, 3}}},
      {"polyacene", polyacene.atoms, polyacene.bonds}, {"belt", belt.atoms, belt.bonds},
  };
  const auto mapped = [](Rings rings, const std::vector<std::uint64_t>& to) {
    for (auto& ring : rings) {
      for (auto& x : ring) x = to[x];
    }
    return rings;
  };
  const auto appended = [](Rings a, const Rings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const auto& a : systems) {
    for (const auto& b : systems) {
      SCOPED_TRACE(std::string(a.name) + " on the even atoms, " + b.name + " on the odd ones");
      // a's atom i is atom 2i and b's atom i is 2i + 1 while both have one; the larger one's other
      // atoms follow on.
      const std::uint64_t paired = std::min(a.atoms, b.atoms);
      std::vector<std::uint64_t> to_a(a.atoms), to_b(b.atoms);
      for (std::uint64_t i = 0; i < a.atoms; ++i) to_a[i] = i < paired ? 2 * i : paired + i;
      for (std::uint64_t i = 0; i < b.atoms; ++i) to_b[i] = i < paired ? 2 * i + 1 : paired + i;
      BondRows bonds;
      for (const BondRow& r : a.bonds) bonds.push_back({to_a[r.begin], to_a[r.end], r.order});
      for (const BondRow& r : b.bonds) bonds.push_back({to_b[r.begin], to_b[r.end], r.order});
      const model::Topology both = topology_of(a.atoms + b.atoms, bonds);
      const model::Topology alone_a = topology_of(a.atoms, a.bonds), alone_b = topology_of(b.atoms, b.bonds);
      auto found = find_rings(RingGraphView::of(both), false);
      auto found_a = find_rings(RingGraphView::of(alone_a), false);
      auto found_b = find_rings(RingGraphView::of(alone_b), false);
      ASSERT_TRUE(found.has_value() && found_a.has_value() && found_b.has_value());
      EXPECT_EQ(rings_of(found->rings),
                appended(mapped(rings_of(found_a->rings), to_a), mapped(rings_of(found_b->rings), to_b)));
      EXPECT_EQ(rings_of(found->extra_rings),
                appended(mapped(rings_of(found_a->extra_rings), to_a), mapped(rings_of(found_b->extra_rings), to_b)));
    }
  }
}

// A fragment's missing-ring search takes candidate bonds from that fragment only. An earlier
// fragment's ring atoms stay marked, so a search over the whole molecule could close one of that
// fragment's rings and count it in place of a ring of the later fragment's own. Each fragment,
// searched next to another, must get the rings it gets alone; one whose own search falls short
// switches the whole molecule to the approximate rings, as it does alone.
TEST(FindRings, EachFragmentGetsTheRingsItHasAlone) {
  struct System {
    std::uint64_t atoms;
    BondRows bonds;
  };
  const struct {
    const char* name;
    System first, second;
  } cases[] = {
      // The second system's missing-ring search closes two five-rings of the first, and its surplus
      // removal then drops three rings of its own.
      {"dense systems whose second loses rings of its own",
       {11, {{8, 4}, {8, 6}, {5, 3}, {10, 7}, {10, 2}, {3, 4}, {3, 1}, {9, 5}, {7, 1}, {10, 5}, {4, 2},
             {6, 3}, {8, 3}, {7, 9}, {5, 0},  {9, 3},  {6, 1}, {1, 0}, {6, 2}, {2, 0}, {10, 1}}},
       {7,
        {{1, 3},
         {5, 2},
         {4, 2},
         {3, 2},
         {6, 2},
         {5, 4},
         {5, 1},
         {5, 0},
         {3, 0},
         {4, 0},
         {1, 0},
         {5, 3},
         {4, 3},
         {2, 0},
         {6, 1}}}},
      {"dense systems whose second takes rings of the first",
       {11, {{2, 0}, {6, 8}, {9, 2},  {5, 4}, {4, 2},  {2, 8}, {5, 0}, {8, 5}, {8, 10}, {7, 3}, {1, 0},
             {9, 6}, {6, 0}, {10, 3}, {9, 1}, {10, 5}, {7, 4}, {3, 1}, {8, 4}, {4, 10}, {1, 8}, {5, 2}}},
       {11, {{0, 3}, {3, 5}, {0, 9}, {6, 0},  {7, 5},  {1, 0}, {3, 1}, {6, 1}, {8, 2}, {4, 6}, {9, 8}, {3, 6}, {6, 8},
             {7, 0}, {8, 5}, {4, 5}, {1, 10}, {10, 4}, {8, 3}, {4, 0}, {1, 5}, {4, 2}, {5, 2}, {2, 0}, {9, 4}}}},
      // Alone the second system's search falls short; next to the first it used to make up the
      // count with the five-ring 4-2-1-8-0 of the first and report no shortfall.
      {"a second system that falls short alone",
       {9,
        {{1, 2},
         {1, 3},
         {2, 4},
         {0, 5},
         {4, 6},
         {5, 7},
         {0, 8},
         {0, 2},
         {1, 8},
         {3, 6},
         {4, 0},
         {2, 3},
         {1, 7},
         {6, 8}}},
       {11,
        {{0, 1},
         {0, 2},
         {1, 4},
         {0, 5},
         {2, 8},
         {0, 9},
         {6, 10},
         {0, 6},
         {2, 1},
         {2, 9},
         {2, 6},
         {7, 10},
         {4, 3},
         {0, 8},
         {5, 3},
         {1, 9},
         {9, 7},
         {6, 9},
         {6, 1}}}},
  };
  const auto moved_on = [](Rings rings, std::uint64_t by) {
    for (auto& ring : rings) {
      for (auto& x : ring) x += by;
    }
    return rings;
  };
  const auto appended = [](Rings a, const Rings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BondRows bonds = c.first.bonds;
    for (const BondRow& r : c.second.bonds) {
      bonds.push_back({r.begin + c.first.atoms, r.end + c.first.atoms, r.order});
    }
    const model::Topology both = topology_of(c.first.atoms + c.second.atoms, bonds);
    const model::Topology first = topology_of(c.first.atoms, c.first.bonds);
    const model::Topology second = topology_of(c.second.atoms, c.second.bonds);
    auto found = find_rings(RingGraphView::of(both), false);
    auto found_first = find_rings(RingGraphView::of(first), false);
    auto found_second = find_rings(RingGraphView::of(second), false);
    ASSERT_TRUE(found.has_value() && found_first.has_value() && found_second.has_value());
    EXPECT_EQ(found_first->find_type, RingFindType::Sssr);
    if (found_second->find_type == RingFindType::Approximate) {
      EXPECT_EQ(found->find_type, RingFindType::Approximate);
      continue;
    }
    EXPECT_EQ(found->find_type, RingFindType::Sssr);
    EXPECT_EQ(rings_of(found->rings),
              appended(rings_of(found_first->rings), moved_on(rings_of(found_second->rings), c.first.atoms)));
    EXPECT_EQ(rings_of(found->extra_rings), appended(rings_of(found_first->extra_rings),
                                                     moved_on(rings_of(found_second->extra_rings), c.first.atoms)));
  }
}

// A topology's rows are the build of its bonds, which lets a pass tell from the bonds alone that a
// root whose duplicates are trimmed lies on no ring; given as rows of their own, the same rows are
// searched every time. Both must give the same rings in the same order, with the second looks of a
// pass finding rings (two bridgeheads joined three ways, cages, a chain of rings closed again by a
// long bond path, a ring whose other path is a zero-order bond) and finding none (rings joined by
// chains, rings with two chains between them).
TEST(FindRings, SameRingsFromATopologyAsFromItsRowsGivenApart) {
  const Strip belt = strip(12, 1, 1, true), handle = strip(12, 1, 1, false, 3);
  // Two benzenes joined twice, 1,4 to 1,4 by two-atom chains (the second looks cut each ring), and
  // the same with a third path from the first ring's atom 2 to the second's atom 8.
  BondRows twice = concat(ring_bonds(6), ring_bonds(6, 6));
  twice = concat(twice, {{0, 12}, {12, 13}, {13, 6}, {3, 14}, {14, 15}, {15, 9}});
  BondRows thrice = concat(twice, {{2, 16}, {16, 17}, {17, 8}});
  BondRows zero_path = concat(testing::norbornane(), {{1, 7}, {7, 4, BondOrder::Zero}});
  const struct {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
  } cases[] = {
      {"azabicycloheptane", 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {2, 5}, {5, 6}, {6, 0}}},
      {"norbornane", 7, testing::norbornane()},
      {"bicyclooctane", 8, testing::bicyclooctane()},
      {"cubane", 8, testing::cubane()},
      {"adamantane", 10, testing::adamantane()},
      {"dodecahedrane", 20, testing::dodecahedrane()},
      {"fused macrocycles", 26, testing::fused_macrocycles()},
      {"K6", 6, complete_graph(6)},
      {"belt", belt.atoms, belt.bonds},
      {"polyacene with a handle", handle.atoms, handle.bonds},
      {"rings joined twice", 16, twice},
      {"rings joined three times", 18, thrice},
      {"norbornane with a zero-order path", 8, zero_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    std::vector<std::span<const model::AdjacencyEntry>> rows;
    for (std::uint64_t a = 0; a < t.atom_count(); ++a) rows.push_back(t.neighbors(AtomId{a}));
    const RingGraphView apart{t.atom_count(), t.bonds(), NeighborSource(std::span(std::as_const(rows)))};
    for (const bool dative : {false, true}) {
      auto from_topology = find_rings(RingGraphView::of(t), dative);
      auto from_rows = find_rings(apart, dative);
      ASSERT_TRUE(from_topology.has_value() && from_rows.has_value());
      EXPECT_EQ(rings_of(from_topology->rings), rings_of(from_rows->rings));
      EXPECT_EQ(rings_of(from_topology->extra_rings), rings_of(from_rows->extra_rings));
    }
    auto info_topology = compute_ring_info(RingGraphView::of(t), false);
    auto info_rows = compute_ring_info(apart, false);
    ASSERT_TRUE(info_topology.has_value() && info_rows.has_value());
    EXPECT_EQ(rings_of(info_topology->atom_rings()), rings_of(info_rows->atom_rings()));
    EXPECT_EQ(rings_of(info_topology->bond_rings()), rings_of(info_rows->bond_rings()));
  }
}

// Rows given apart may name atoms and bonds the view lacks: the first bad entry, atoms in order
// and each row in its order, is the error, its atom tested before its bond.
TEST(FindRings, FirstBadEntryOfRowsGivenApartIsTheError) {
  const model::Topology t = topology_of(3, ring_bonds(3));
  using E = model::AdjacencyEntry;
  const struct {
    const char* name;
    std::vector<std::vector<E>> rows;
    RingError error;
  } cases[] = {
      {"bond past the end",
       {{E{AtomId{1}, BondId{0}}, E{AtomId{2}, BondId{7}}}, {}, {}},
       RingError{RingError::RingBondOutOfRange{7, 3}}},
      {"atom past the end",
       {{E{AtomId{1}, BondId{0}}}, {E{AtomId{5}, BondId{1}}}, {}},
       RingError{RingError::RingAtomOutOfRange{5, 3}}},
      {"atom and bond of one entry",
       {{E{AtomId{4}, BondId{9}}}, {}, {}},
       RingError{RingError::RingAtomOutOfRange{4, 3}}},
      {"earlier entry of the row first",
       {{E{AtomId{1}, BondId{8}}, E{AtomId{6}, BondId{0}}}, {}, {}},
       RingError{RingError::RingBondOutOfRange{8, 3}}},
      {"earlier atom first",
       {{}, {E{AtomId{0}, BondId{6}}}, {E{AtomId{9}, BondId{1}}}},
       RingError{RingError::RingBondOutOfRange{6, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::span<const model::AdjacencyEntry>> rows;
    for (const auto& row : c.rows) rows.emplace_back(row);
    const RingGraphView view{t.atom_count(), t.bonds(), NeighborSource(std::span(std::as_const(rows)))};
    for (const bool dative : {false, true}) {
      auto found = find_rings(view, dative);
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), c.error);
    }
  }
}

// The search keeps its tables per thread from one molecule to the next, and a molecule of
// thousands of atoms gives them back: what a molecule gets must not depend on what came before.
TEST(FindRings, SameRingsWhateverWasSearchedBefore) {
  const model::Topology small = topology_of(10, testing::naphthalene());
  const model::Topology cage = topology_of(20, testing::dodecahedrane());
  const Strip long_strip = strip(2500, 1, 1);  // 10,002 atoms
  const model::Topology big = topology_of(long_strip.atoms, long_strip.bonds);
  const auto rings_now = [](const model::Topology& t) {
    auto found = compute_ring_info(RingGraphView::of(t), false);
    EXPECT_TRUE(found.has_value());
    return found ? rings_of(found->atom_rings()) : Rings{};
  };
  const Rings first_small = rings_now(small);
  const Rings first_cage = rings_now(cage);
  const Rings first_big = rings_now(big);
  ASSERT_EQ(first_big.size(), 2500u);
  EXPECT_TRUE(std::all_of(first_big.begin(), first_big.end(), [](const auto& r) { return r.size() == 6; }));
  EXPECT_EQ(rings_now(small), first_small);
  EXPECT_EQ(rings_now(cage), first_cage);
  EXPECT_EQ(rings_now(big), first_big);
  EXPECT_EQ(rings_now(cage), first_cage);
  EXPECT_EQ(rings_now(small), first_small);
}

}  // namespace
}  // namespace quillmere::core
