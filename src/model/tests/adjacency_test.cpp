// Tests of the adjacency table: layout, neighbour order and the first failing bond.
#include "quillmere/model/adjacency.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "quillmere/model/bond.hpp"
#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::AdjacencyError;
using test::bond;
using test::bonds;

std::vector<std::pair<std::uint64_t, std::uint64_t>> row_of(const Adjacency& adj, std::uint64_t a) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const AdjacencyEntry& e : adj.neighbors(AtomId{a})) out.emplace_back(index(e.neighbor), index(e.bond));
  return out;
}

using Row = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(Adjacency, ChainLayout) {
  auto adj = Adjacency::build(3, bonds({{0, 1}, {1, 2}}));
  ASSERT_TRUE(adj);
  EXPECT_EQ(std::vector<std::uint64_t>(adj->offsets().begin(), adj->offsets().end()),
            (std::vector<std::uint64_t>{0, 1, 3, 4}));
  EXPECT_EQ(row_of(*adj, 0), (Row{{1, 0}}));
  EXPECT_EQ(row_of(*adj, 1), (Row{{0, 0}, {2, 1}}));
  EXPECT_EQ(row_of(*adj, 2), (Row{{1, 1}}));
}

TEST(Adjacency, NeighboursFollowBondOrderNotAtomOrder) {
  // Atom 0's bonds are listed to atoms 3, 1, 2; its row keeps that order, as does atom 2's.
  auto adj = Adjacency::build(4, bonds({{0, 3}, {2, 1}, {0, 1}, {2, 0}}));
  ASSERT_TRUE(adj);
  EXPECT_EQ(row_of(*adj, 0), (Row{{3, 0}, {1, 2}, {2, 3}}));
  EXPECT_EQ(row_of(*adj, 1), (Row{{2, 1}, {0, 2}}));
  EXPECT_EQ(row_of(*adj, 2), (Row{{1, 1}, {0, 3}}));
}

TEST(Adjacency, EntriesCarryBondIdsAndLonelyAtomsHaveEmptyRows) {
  std::vector<Bond> list{bond(5, 0, 2), bond(9, 2, 1)};
  auto adj = Adjacency::build(4, list);
  ASSERT_TRUE(adj);
  EXPECT_EQ(row_of(*adj, 2), (Row{{0, 5}, {1, 9}}));
  EXPECT_TRUE(adj->neighbors(AtomId{3}).empty());
  EXPECT_TRUE(adj->neighbors(AtomId{4}).empty());  // beyond the atom count: no row, no error
  EXPECT_TRUE(adj->neighbors(AtomId{~0ull}).empty());
}

TEST(Adjacency, ZeroAtoms) {
  auto adj = Adjacency::build(0, {});
  ASSERT_TRUE(adj);
  EXPECT_EQ(adj->offsets().size(), 1u);
  EXPECT_EQ(adj->offsets()[0], 0u);
  EXPECT_TRUE(adj->entries().empty());
  EXPECT_EQ(*adj, Adjacency());
}

TEST(Adjacency, SelfLoopIsNotRefusedHere) {
  auto adj = Adjacency::build(2, bonds({{1, 1}}));
  ASSERT_TRUE(adj);
  EXPECT_EQ(row_of(*adj, 1), (Row{{1, 0}, {1, 0}}));
}

struct BadBonds {
  const char* name;
  std::uint64_t atom_count;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> bonds;  // id, begin, end
  AdjacencyError expected;
};

TEST(Adjacency, ReportsTheFirstFailingBond) {
  using E = AdjacencyError;
  const std::vector<BadBonds> cases = {
      {"end out of range", 5, {{0, 2, 7}}, E::BondAtomOutOfRange{BondId{0}, "end", AtomId{7}, 5}},
      {"begin named first", 5, {{0, 8, 7}}, E::BondAtomOutOfRange{BondId{0}, "begin", AtomId{8}, 5}},
      {"repeated id", 3, {{0, 0, 1}, {0, 1, 2}}, E::DuplicateBondId{BondId{0}, 0, 1}},
      {"repeated large id", 3, {{1000, 0, 1}, {1000, 1, 2}}, E::DuplicateBondId{BondId{1000}, 0, 1}},
      // Ids that are their positions are recorded when the first id elsewhere comes.
      {"repeated id of a bond before an id off its position",
       4,
       {{0, 0, 1}, {1, 1, 2}, {5, 2, 3}, {1, 0, 3}},
       E::DuplicateBondId{BondId{1}, 1, 3}},
      {"repeated pair, reversed",
       3,
       {{0, 0, 1}, {1, 1, 0}},
       E::DuplicateEdge{AtomId{0}, AtomId{1}, BondId{0}, BondId{1}}},
      {"repeated pair, smaller atom first",
       8,
       {{2, 7, 3}, {5, 3, 7}},
       E::DuplicateEdge{AtomId{3}, AtomId{7}, BondId{2}, BondId{5}}},
      {"two self-loops on one atom",
       3,
       {{0, 2, 2}, {1, 2, 2}},
       E::DuplicateEdge{AtomId{2}, AtomId{2}, BondId{0}, BondId{1}}},
      // The earliest failing bond wins whatever its kind.
      {"repeated pair before a bad endpoint",
       3,
       {{0, 0, 1}, {1, 1, 0}, {2, 0, 9}},
       E::DuplicateEdge{AtomId{0}, AtomId{1}, BondId{0}, BondId{1}}},
      {"bad endpoint before a repeated pair",
       3,
       {{0, 0, 1}, {1, 0, 9}, {2, 1, 0}},
       E::BondAtomOutOfRange{BondId{1}, "end", AtomId{9}, 3}},
      {"repeated id before a repeated pair", 4, {{0, 0, 1}, {0, 2, 3}, {2, 1, 0}}, E::DuplicateBondId{BondId{0}, 0, 1}},
      {"repeated pair before a repeated id",
       4,
       {{0, 0, 1}, {1, 1, 0}, {0, 2, 3}},
       E::DuplicateEdge{AtomId{0}, AtomId{1}, BondId{0}, BondId{1}}},
      {"earliest of two repeated pairs",
       4,
       {{0, 2, 3}, {1, 0, 1}, {2, 1, 0}, {3, 3, 2}},
       E::DuplicateEdge{AtomId{0}, AtomId{1}, BondId{1}, BondId{2}}},
      {"third bond on a pair names the first",
       3,
       {{0, 0, 1}, {1, 1, 2}, {2, 1, 0}, {3, 0, 1}},
       E::DuplicateEdge{AtomId{0}, AtomId{1}, BondId{0}, BondId{2}}},
  };
  for (const BadBonds& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bond> list;
    for (auto [id, u, v] : c.bonds) list.push_back(bond(id, u, v));
    auto adj = Adjacency::build(c.atom_count, list);
    ASSERT_FALSE(adj);
    EXPECT_EQ(adj.error(), c.expected) << adj.error().debug();
  }
}

TEST(Adjacency, Messages) {
  using E = AdjacencyError;
  EXPECT_EQ(E(E::DuplicateEdge{AtomId{3}, AtomId{7}, BondId{2}, BondId{5}}).message(), "bonds 2 and 5 repeat edge 3-7");
  EXPECT_EQ(E(E::BondAtomOutOfRange{BondId{0}, "end", AtomId{7}, 5}).message(),
            "bond 0 end atom index 7 is out of range for 5 atoms");
  EXPECT_EQ(E(E::DuplicateBondId{BondId{4}, 1, 3}).message(), "bond id 4 is repeated at positions 1 and 3");
}

// The build checks bond by bond in the plain way: ordered maps of ids and atom pairs seen so far.
Result<Adjacency, AdjacencyError> reference_build(std::uint64_t n, const std::vector<Bond>& list) {
  std::map<std::uint64_t, std::uint64_t> ids;
  std::map<std::pair<std::uint64_t, std::uint64_t>, BondId> pairs;
  std::vector<std::vector<AdjacencyEntry>> rows(n);
  for (std::uint64_t k = 0; k < list.size(); ++k) {
    const Bond& b = list[k];
    const auto u = index(b.begin), v = index(b.end);
    if (u >= n) return fail(AdjacencyError::BondAtomOutOfRange{b.id, "begin", b.begin, n});
    if (v >= n) return fail(AdjacencyError::BondAtomOutOfRange{b.id, "end", b.end, n});
    if (auto it = ids.find(index(b.id)); it != ids.end())
      return fail(AdjacencyError::DuplicateBondId{b.id, it->second, k});
    ids.emplace(index(b.id), k);
    const auto key = std::pair{std::min(u, v), std::max(u, v)};
    if (auto it = pairs.find(key); it != pairs.end())
      return fail(AdjacencyError::DuplicateEdge{AtomId{key.first}, AtomId{key.second}, it->second, b.id});
    pairs.emplace(key, b.id);
    rows[u].push_back({b.end, b.id});
    rows[v].push_back({b.begin, b.id});
  }
  std::vector<std::uint32_t> offsets{0};
  std::vector<AdjacencyEntry> entries;
  for (const auto& r : rows) {
    entries.insert(entries.end(), r.begin(), r.end());
    offsets.push_back(static_cast<std::uint32_t>(entries.size()));
  }
  return Adjacency::from_raw_parts(offsets, entries);
}

TEST(Adjacency, AgreesWithBondByBondChecking) {
  const unsigned seed = 7771;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Up to 7 bonds, and up to 39, whose atoms' rows are long enough to be searched in another way.
  for (int round = 0; round < 7000; ++round) {
    const std::uint64_t n = rng() % 6;
    std::vector<Bond> list;
    const std::uint64_t m = rng() % (round < 5000 ? 8 : 40);
    for (std::uint64_t k = 0; k < m; ++k) {
      const std::uint64_t id = rng() % 4 == 0 ? rng() % (m + 2) : k;  // now and then a repeated or large id
      list.push_back(bond(id, rng() % (n + 1), rng() % (n + 1)));     // now and then out of range
    }
    const auto expected = reference_build(n, list);
    const auto actual = Adjacency::build(n, list);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << "round " << round;
    if (actual) {
      ASSERT_EQ(*actual, *expected) << "round " << round;
    } else {
      ASSERT_EQ(actual.error(), expected.error()) << "round " << round << ": " << actual.error().debug();
    }
  }
}

// The table's row starts and entries share one block: a copy must own a block of its own with the
// same contents, a move must leave the source with no offsets and no rows, and neither may lose a
// table whose arrays are odd (taken unchecked) or empty.
TEST(Adjacency, CopiesAndMovesKeepEveryTable) {
  const std::vector<Bond> ring = bonds({{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}});
  struct Case {
    const char* name;
    Adjacency table;
  };
  std::vector<Case> cases;
  cases.push_back({"default", Adjacency()});
  cases.push_back({"built, no atoms", Adjacency::build(0, {}).value()});
  cases.push_back({"built, atoms without bonds", Adjacency::build(3, {}).value()});
  cases.push_back({"built, a ring", Adjacency::build(4, ring).value()});
  cases.push_back({"unchecked, no arrays", Adjacency::from_raw_parts({}, {})});
  cases.push_back({"unchecked, a lone start", Adjacency::from_raw_parts({5}, {})});
  cases.push_back({"unchecked, entries without rows", Adjacency::from_raw_parts({}, {{AtomId{1}, BondId{2}}})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> offsets(c.table.offsets().begin(), c.table.offsets().end());
    const std::vector<AdjacencyEntry> entries(c.table.entries().begin(), c.table.entries().end());
    const auto same = [&](const Adjacency& t) {
      EXPECT_EQ(std::vector<std::uint32_t>(t.offsets().begin(), t.offsets().end()), offsets);
      EXPECT_EQ(std::vector<AdjacencyEntry>(t.entries().begin(), t.entries().end()), entries);
      EXPECT_EQ(t.atom_count(), offsets.empty() ? 0 : offsets.size() - 1);
      EXPECT_EQ(t, c.table);
    };
    auto original = std::make_unique<Adjacency>(c.table);
    Adjacency copy(*original);
    Adjacency assigned = Adjacency::build(2, bonds({{0, 1}})).value();
    assigned = *original;
    if (!entries.empty()) {
      EXPECT_NE(copy.entries().data(), original->entries().data());
    }
    original.reset();  // the copies outlive the table they came from
    same(copy);
    same(assigned);
    Adjacency moved(std::move(copy));
    same(moved);
    EXPECT_TRUE(copy.offsets().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
    EXPECT_TRUE(copy.entries().empty());
    EXPECT_TRUE(copy.neighbors(AtomId{0}).empty());
    Adjacency target = Adjacency::build(3, bonds({{0, 1}, {1, 2}})).value();
    target = std::move(moved);
    same(target);
    EXPECT_EQ(moved.atom_count(), 0u);
  }
  // A moved-from table (no offsets) is not the table of zero atoms (one start).
  Adjacency gone = Adjacency::build(4, ring).value();
  Adjacency taken(std::move(gone));
  EXPECT_NE(gone, Adjacency());
  EXPECT_EQ(taken, Adjacency::build(4, ring).value());
}

// A builder that knows its rows' sizes writes the entries into the table's own block; the result is
// the table a build of the same bonds makes.
TEST(Adjacency, FromRowStartsIsTheBuiltTable) {
  const std::vector<Bond> list = bonds({{0, 3}, {2, 1}, {0, 1}, {2, 0}});
  std::vector<std::uint32_t> starts{0, 3, 5, 7, 8};
  Adjacency table = Adjacency::from_row_starts(starts, [&](std::span<AdjacencyEntry> entries) {
    ASSERT_EQ(entries.size(), 8u);
    for (const Bond& b : list) {
      entries[starts[index(b.begin)]++] = {b.end, b.id};
      entries[starts[index(b.end)]++] = {b.begin, b.id};
    }
  });
  EXPECT_EQ(table, Adjacency::build(4, list).value());
  EXPECT_EQ(Adjacency::from_row_starts(std::vector<std::uint32_t>{0},
                                       [](std::span<AdjacencyEntry> e) { EXPECT_TRUE(e.empty()); }),
            Adjacency());
}

// Counts and ids the 32-bit table cannot hold are never truncated.
TEST(AdjacencyDeathTest, StopsOnWhatItCannotHold) {
  EXPECT_DEATH(static_cast<void>(Adjacency::build(Adjacency::k_max_atoms + 1, {})),
               "adjacency cannot hold atom count 4294967296 in 32 bits");
  const std::vector<Bond> list{bond(0, 0, 1), bond(std::uint64_t{1} << 32, 1, 2)};
  EXPECT_DEATH(static_cast<void>(Adjacency::build(3, list)), "adjacency cannot hold bond id 4294967296 in 32 bits");
}

TEST(AdjacencyDeathTest, FromValidTopologyStopsOnABrokenList) {
  const std::vector<Bond> list = bonds({{0, 1}, {1, 0}});
  EXPECT_DEATH(static_cast<void>(Adjacency::from_valid_topology(2, list)),
               "topology must be valid before building adjacency: DuplicateEdge");
}

}  // namespace
}  // namespace quillmere::model
