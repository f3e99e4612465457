// Fused ring systems and the 4n+2 test: the electron rule, fused neighbours, system collection,
// and the subset search against a plain reference over every combination.
#include "quillmere/core/aromaticity/aromatic_ring_systems.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using Class = ElectronDonorClass;
using errors::AromaticityError;

TEST(HuckelRule, ElectronRanges) {
  struct Case {
    std::string_view name;
    std::vector<Class> donors;
    std::uint64_t min_ring_atoms;
    bool passes;
  };
  const Case cases[] = {
      {"cyclopropenyl cation: two electrons", {Class::One, Class::One, Class::Vacant}, 0, true},
      {"cyclobutadiene: four", {Class::One, Class::One, Class::One, Class::One}, 0, false},
      {"benzene: six", std::vector<Class>(6, Class::One), 0, true},
      {"pyrrole: six from five atoms", {Class::Two, Class::One, Class::One, Class::One, Class::One}, 0, true},
      {"the same below the six-atom minimum", {Class::Two, Class::One, Class::One, Class::One, Class::One}, 6, false},
      {"five electrons", std::vector<Class>(5, Class::One), 0, false},
      {"a range of 5 to 7 holds 6", {Class::OneOrTwo, Class::OneOrTwo, Class::One, Class::One, Class::One}, 0, true},
      {"a range ending at 3 holds 2 but does not end at it", {Class::One, Class::OneOrTwo}, 0, false},
      {"one unknown atom", {Class::Any, Class::One, Class::One, Class::One, Class::One, Class::One}, 0, true},
      {"two unknown atoms", {Class::Any, Class::Any, Class::One, Class::One, Class::One, Class::One}, 0, false},
      {"ten electrons", std::vector<Class>(10, Class::One), 6, true},
      {"no atoms", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> atoms(c.donors.size());
    for (std::uint64_t i = 0; i < atoms.size(); ++i) atoms[i] = i;
    auto r = satisfies_huckel_rule(atoms, c.donors, c.min_ring_atoms);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.passes);
  }
  const std::vector<Class> two(2, Class::One);
  auto out = satisfies_huckel_rule(std::vector<std::uint64_t>{0, 2}, two, 0);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "atom 2 is outside 2 topology atoms");
}

std::string rows_text(const IndexRows& rows) {
  std::string s;
  for (std::uint64_t r = 0; r < rows.row_count(); ++r) {
    s += '[';
    for (std::uint64_t v : rows.row(r)) s += std::to_string(v) + (v == rows.row(r).back() ? "" : ",");
    s += ']';
  }
  return s;
}

std::vector<std::uint64_t> iota(std::uint64_t first, std::uint64_t n) {
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = first + i;
  return v;
}

IndexRows rows_of(const std::vector<std::vector<std::uint64_t>>& rows) {
  IndexRows out;
  for (const auto& r : rows) out.push_row(r);
  return out;
}

TEST(FusedRings, NeighbourMap) {
  struct Case {
    std::string_view name;
    std::vector<std::vector<std::uint64_t>> bonds;
    std::string_view map;
  };
  std::vector<std::uint64_t> big = iota(100, 25);
  big.push_back(0);  // shares bond 0 with the benzene ring, but has 26 bonds
  const Case cases[] = {
      {"naphthalene", {iota(0, 6), {5, 6, 7, 8, 9, 10}}, "[1][0]"},
      {"anthracene-like chain", {iota(0, 6), {5, 6, 7, 8, 9, 10}, {10, 11, 12, 13, 14, 15}}, "[1][0,2][1]"},
      {"rings sharing two bonds are bridged, not fused", {{0, 1, 2, 3, 4}, {3, 4, 5, 6, 7}}, "[][]"},
      {"a ring of more than 24 bonds is never fused", {iota(0, 6), big}, "[][]"},
      {"an empty ring", {{}, iota(0, 6)}, "[][]"},
      {"one bond shared by three rings", {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}}, "[1,2][0,2][0,1]"},
      {"one ring has a row of no neighbours", {iota(0, 6)}, "[]"},
      {"one empty ring", {{}}, "[]"},
      {"no rings, no rows", {}, ""},
      {"a bond listed twice in a ring counts twice", {{0, 0, 1, 2}, {0, 5, 6}}, "[][]"},
  };
  // Small maps are built pair by pair and larger ones through a table of the rings of each bond:
  // the same rings followed by four lone ones come out the same.
  const std::vector<std::vector<std::uint64_t>> lone = {iota(1000, 3), iota(1003, 3), iota(1006, 3), iota(1009, 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IndexRows map = build_fused_ring_neighbor_map(rows_of(c.bonds));
    EXPECT_EQ(rows_text(map), c.map);
    EXPECT_EQ(map.row_count(), c.bonds.size());
    std::vector<std::vector<std::uint64_t>> more = c.bonds;
    more.insert(more.end(), lone.begin(), lone.end());
    EXPECT_EQ(rows_text(build_fused_ring_neighbor_map(rows_of(more))), std::string(c.map) + "[][][][]");
  }
}

TEST(FusedRings, CollectsInDiscoveryOrderAndMarksDone) {
  // 0 - 1 - 3, 0 - 2, and 4 alone.
  const IndexRows map = rows_of({{1, 2}, {0, 3}, {0}, {1}, {}});
  std::vector<std::uint8_t> done(5, 0);
  auto system = collect_fused_ring_system(0, map, done);
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(*system, (std::vector<std::uint64_t>{0, 1, 3, 2}));
  EXPECT_EQ(done, (std::vector<std::uint8_t>{1, 1, 1, 1, 0}));

  auto outside = collect_fused_ring_system(5, map, done);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().message(),
            "unsupported aromaticity state at fused ring index: ring neighbor map index is out of range");
  // A neighbour beyond the flags, and one inside the flags but without a row of its own to walk.
  for (const IndexRows& dangling : {rows_of({{7}}), rows_of({{1}})}) {
    std::vector<std::uint8_t> fresh(5, 0);
    auto neighbour = collect_fused_ring_system(0, dangling, fresh);
    ASSERT_FALSE(neighbour.has_value());
    EXPECT_EQ(neighbour.error().message(),
              "unsupported aromaticity state at fused ring neighbor: ring neighbor index is out of range");
  }
}

// The forms that write into a caller's table or list reuse its storage: what was there before, of
// any size, must not show through.
TEST(FusedRings, WrittenIntoUsedStorageAsIntoNew) {
  const std::vector<std::vector<std::vector<std::uint64_t>>> tables = {
      {iota(0, 6), {5, 6, 7, 8, 9, 10}, {10, 11, 12, 13, 14, 15}, {15, 16, 17, 18, 19, 20}},
      {iota(0, 6), {5, 6, 7, 8, 9, 10}},
      {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}},
      {iota(0, 6)},
      {},
      {{0, 1, 2, 3, 4}, {3, 4, 5, 6, 7}},
  };
  IndexRows map = rows_of({{9, 9, 9}, {9}, {9, 9}, {9}, {9}, {9}, {9}});
  std::vector<std::uint64_t> system(9, 99);
  for (const auto& bonds : tables) {
    SCOPED_TRACE(::testing::Message() << bonds.size() << " rings");
    const IndexRows fresh = build_fused_ring_neighbor_map(rows_of(bonds));
    build_fused_ring_neighbor_map(rows_of(bonds), map);
    EXPECT_EQ(rows_text(map), rows_text(fresh));
    EXPECT_EQ(map.row_count(), fresh.row_count());
    for (std::uint64_t start = 0; start < fresh.row_count(); ++start) {
      std::vector<std::uint8_t> done_fresh(fresh.row_count(), 0), done(fresh.row_count(), 0);
      auto expected = collect_fused_ring_system(start, fresh, done_fresh);
      ASSERT_TRUE(expected.has_value());
      ASSERT_TRUE(collect_fused_ring_system(start, map, done, system).has_value());
      EXPECT_EQ(system, *expected);
      EXPECT_EQ(done, done_fresh);
    }
  }
}

// A sheet of rows x cols fused four-membered rings: grid points are atoms, unit squares rings.
struct Sheet {
  model::Topology topology;
  IndexRows ring_atoms;
  IndexRows ring_bonds;
};

Sheet square_sheet(std::uint64_t rows, std::uint64_t cols) {
  const auto point = [&](std::uint64_t r, std::uint64_t c) { return r * (cols + 1) + c; };
  std::vector<model::Atom> atoms;
  for (std::uint64_t i = 0; i < (rows + 1) * (cols + 1); ++i) {
    atoms.push_back(model::Atom::from_spec(AtomId{i}, {.element = *types::Element::from_atomic_number(6)}));
  }
  std::vector<model::Bond> bonds;
  const auto bond = [&](std::uint64_t a, std::uint64_t b) {
    for (const model::Bond& x : bonds) {
      if ((index(x.begin) == a && index(x.end) == b) || (index(x.begin) == b && index(x.end) == a)) return index(x.id);
    }
    model::BondSpec spec{.begin = AtomId{a}, .end = AtomId{b}, .order = types::BondOrder::Single};
    bonds.push_back(model::Bond::from_spec(BondId{bonds.size()}, std::move(spec)));
    return bonds.size() - 1;
  };
  Sheet s;
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      const std::vector<std::uint64_t> corners{point(r, c), point(r, c + 1), point(r + 1, c + 1), point(r + 1, c)};
      std::vector<std::uint64_t> edges;
      for (std::size_t k = 0; k < 4; ++k) edges.push_back(bond(corners[k], corners[(k + 1) % 4]));
      s.ring_atoms.push_row(corners);
      s.ring_bonds.push_row(edges);
    }
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t.has_value());
  s.topology = t ? *std::move(t) : model::Topology{};
  return s;
}

// The subset search written out plainly: every combination in lexicographic order, the connected
// ones tested. Returns the aromatic bonds and the count of rings in a passing subset.
std::pair<std::set<std::uint64_t>, std::uint64_t> reference_search(const Sheet& s, std::span<const Class> donors,
                                                                   std::uint64_t min_ring_atoms) {
  const IndexRows map = build_fused_ring_neighbor_map(s.ring_bonds);
  const std::uint64_t n = s.ring_atoms.row_count();
  std::set<std::uint64_t> all;
  for (std::uint64_t b : s.ring_bonds.entries()) all.insert(b);
  std::set<std::uint64_t> aromatic;
  std::set<std::uint64_t> rings;
  for (std::uint64_t k = 1; k <= std::min<std::uint64_t>(n, 6); ++k) {
    if (aromatic.size() == all.size()) break;
    std::vector<std::uint64_t> c = iota(0, k);
    while (true) {
      // Connected: a walk from the first ring through rings of the subset reaches all of it.
      std::set<std::uint64_t> in(c.begin(), c.end());
      std::set<std::uint64_t> reached{c[0]};
      std::vector<std::uint64_t> stack{c[0]};
      while (!stack.empty()) {
        const std::uint64_t r = stack.back();
        stack.pop_back();
        for (std::uint64_t x : map.row(r)) {
          if (in.contains(x) && reached.insert(x).second) stack.push_back(x);
        }
      }
      if (reached.size() == k) {
        std::vector<int> atom_count(s.topology.atom_count(), 0);
        std::vector<int> bond_count(s.topology.bond_count(), 0);
        for (std::uint64_t r : c) {
          for (std::uint64_t a : s.ring_atoms.row(r)) ++atom_count[a];
          for (std::uint64_t b : s.ring_bonds.row(r)) ++bond_count[b];
        }
        std::vector<std::uint64_t> perimeter;
        for (std::uint64_t a = 0; a < atom_count.size(); ++a) {
          if (atom_count[a] == 1 || atom_count[a] == 2) perimeter.push_back(a);
        }
        if (*satisfies_huckel_rule(perimeter, donors, min_ring_atoms)) {
          for (std::uint64_t b = 0; b < bond_count.size(); ++b) {
            if (bond_count[b] == 1) aromatic.insert(b);
          }
          rings.insert(c.begin(), c.end());
        }
      }
      // Next combination.
      std::uint64_t i = k;
      while (i > 0 && c[i - 1] == n - k + i - 1) --i;
      if (i == 0) break;
      ++c[i - 1];
      for (std::uint64_t j = i; j < k; ++j) c[j] = c[j - 1] + 1;
    }
  }
  return {aromatic, rings.size()};
}

TEST(FusedRings, SubsetSearchMatchesEveryCombination) {
  const std::uint32_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const Class palette[] = {Class::One,    Class::One,      Class::One,     Class::Two,
                           Class::Vacant, Class::OneOrTwo, Class::NoDonor, Class::Any};
  const std::pair<std::uint64_t, std::uint64_t> shapes[] = {{1, 6}, {2, 3}, {3, 3}, {2, 4}};
  for (int iteration = 0; iteration < 60; ++iteration) {
    const auto [rows, cols] = shapes[iteration % 4];
    Sheet s = square_sheet(rows, cols);
    std::vector<Class> donors(s.topology.atom_count());
    for (Class& d : donors) d = palette[std::uniform_int_distribution<std::size_t>(0, 7)(rng)];
    const std::uint64_t min_ring_atoms = iteration % 3 == 0 ? 6 : 0;
    const auto [expected_bonds, expected_rings] = reference_search(s, donors, min_ring_atoms);

    const IndexRows map = build_fused_ring_neighbor_map(s.ring_bonds);
    std::vector<std::uint8_t> done(s.ring_atoms.row_count(), 0);
    auto system = collect_fused_ring_system(0, map, done);
    ASSERT_TRUE(system.has_value());
    ASSERT_EQ(system->size(), rows * cols);
    auto found =
        apply_huckel_to_ring_system(s.topology, s.ring_atoms, s.ring_bonds, *system, donors, map, min_ring_atoms);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(*found, expected_rings) << "iteration " << iteration;
    std::set<std::uint64_t> flagged;
    for (const model::Bond& b : s.topology.bonds()) {
      if (b.is_aromatic) flagged.insert(index(b.id));
    }
    EXPECT_EQ(flagged, expected_bonds) << "iteration " << iteration;
  }
}

// A strip of 80 squares holds its rings' positions in two words: random donors on seven columns
// around the 64th ring, none elsewhere, give the rings and bonds a strip of 20 squares gives with
// the same donors on the same columns of its own (six rings or more away from either end, so every
// subset of up to six rings that holds a donor column is in both strips).
TEST(FusedRings, SubsetsAcrossSixtyFourRingsMatchAShortStrip) {
  const std::uint32_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const Class palette[] = {Class::One, Class::One, Class::Two, Class::Vacant, Class::OneOrTwo, Class::NoDonor};
  constexpr std::uint64_t k_long = 80, k_short = 20, k_long_first = 60, k_short_first = 7, k_columns = 7;
  // Atom (row, column) of a strip of `cols` squares, shifted to the short strip's columns.
  const auto place = [](std::uint64_t atom, std::uint64_t cols, std::uint64_t shift) {
    return std::pair{atom / (cols + 1), atom % (cols + 1) - shift};
  };
  for (int iteration = 0; iteration < 20; ++iteration) {
    Sheet longer = square_sheet(1, k_long), shorter = square_sheet(1, k_short);
    std::vector<Class> long_donors(longer.topology.atom_count(), Class::Vacant);
    std::vector<Class> short_donors(shorter.topology.atom_count(), Class::Vacant);
    for (std::uint64_t row = 0; row < 2; ++row) {
      for (std::uint64_t c = 0; c < k_columns; ++c) {
        const Class d = palette[std::uniform_int_distribution<std::size_t>(0, 5)(rng)];
        long_donors[row * (k_long + 1) + k_long_first + c] = d;
        short_donors[row * (k_short + 1) + k_short_first + c] = d;
      }
    }
    const auto [expected_bonds, expected_rings] = reference_search(shorter, short_donors, 0);
    std::set<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>>> expected;
    for (std::uint64_t b : expected_bonds) {
      const model::Bond& bond = shorter.topology.bond(BondId{b});
      expected.insert({place(index(bond.begin), k_short, 0), place(index(bond.end), k_short, 0)});
    }

    const IndexRows map = build_fused_ring_neighbor_map(longer.ring_bonds);
    std::vector<std::uint8_t> done(longer.ring_atoms.row_count(), 0);
    auto system = collect_fused_ring_system(0, map, done);
    ASSERT_TRUE(system.has_value());
    ASSERT_EQ(system->size(), k_long);
    auto found = apply_huckel_to_ring_system(longer.topology, longer.ring_atoms, longer.ring_bonds, *system,
                                             long_donors, map, 0);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(*found, expected_rings) << "iteration " << iteration;
    std::set<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>>> flagged;
    for (const model::Bond& b : longer.topology.bonds()) {
      if (!b.is_aromatic) continue;
      const std::uint64_t shift = k_long_first - k_short_first;
      flagged.insert({place(index(b.begin), k_long, shift), place(index(b.end), k_long, shift)});
    }
    EXPECT_EQ(flagged, expected) << "iteration " << iteration;
  }
}

// 144 fused rings none of which can turn aromatic: every connected subset up to six rings is
// tested, which must not mean every one of the ten billion combinations of six.
TEST(FusedRings, LargeNonAromaticSystemFinishes) {
  Sheet s = square_sheet(12, 12);
  const std::vector<Class> donors(s.topology.atom_count(), Class::Vacant);
  const IndexRows map = build_fused_ring_neighbor_map(s.ring_bonds);
  std::vector<std::uint8_t> done(s.ring_atoms.row_count(), 0);
  auto system = collect_fused_ring_system(0, map, done);
  ASSERT_TRUE(system.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto found = apply_huckel_to_ring_system(s.topology, s.ring_atoms, s.ring_bonds, *system, donors, map, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // All one-electron atoms: no square passes alone, every fused pair (six electrons) does.
  const std::vector<Class> ones(s.topology.atom_count(), Class::One);
  auto all = apply_huckel_to_ring_system(s.topology, s.ring_atoms, s.ring_bonds, *system, ones, map, 0);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, 144u);
  for (const model::Bond& b : s.topology.bonds()) EXPECT_TRUE(b.is_aromatic) << index(b.id);
}

// A system of one ring, with or without neighbours in the map, tested again and again through one
// workspace: each call counts the ring afresh, and flags its bonds alone.
TEST(FusedRings, OneRingSystemsCountedEveryTime) {
  Sheet s = square_sheet(1, 2);
  // Two electrons in the first square, one in the second: only the first passes on its own.
  std::vector<Class> donors(s.topology.atom_count(), Class::Vacant);
  donors[0] = donors[1] = Class::One;
  const IndexRows fused = build_fused_ring_neighbor_map(s.ring_bonds);
  const IndexRows unfused = IndexRows::empty_rows(s.ring_atoms.row_count());
  struct MapCase {
    std::string_view name;
    const IndexRows* map;
  };
  const MapCase maps[] = {{"no map", nullptr}, {"a map without its neighbours", &unfused}, {"the fused map", &fused}};
  const IndexRows no_map;
  RingSystemWorkspace ws;
  const std::vector<std::uint64_t> first{0}, second{1};
  for (int round = 0; round < 2; ++round) {
    for (const MapCase& c : maps) {
      SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
      model::Topology work = s.topology.clone();
      const IndexRows& map = c.map != nullptr ? *c.map : no_map;
      auto found = apply_huckel_to_ring_system(work, s.ring_atoms, s.ring_bonds, first, donors, map, 0, ws);
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(*found, 1u);
      std::set<std::uint64_t> flagged;
      for (const model::Bond& b : work.bonds()) {
        if (b.is_aromatic) flagged.insert(index(b.id));
      }
      const auto row = s.ring_bonds.row(0);
      EXPECT_EQ(flagged, std::set<std::uint64_t>(row.begin(), row.end()));
      auto other = apply_huckel_to_ring_system(work, s.ring_atoms, s.ring_bonds, second, donors, map, 0, ws);
      ASSERT_TRUE(other.has_value());
      EXPECT_EQ(*other, 0u);
    }
  }
  // A ring without bonds has nothing to flag, and a ring id past the lists is reported as for a
  // larger system.
  IndexRows atoms = IndexRows::empty_rows(1), bonds = IndexRows::empty_rows(1);
  auto none = apply_huckel_to_ring_system(s.topology, atoms, bonds, first, donors, IndexRows{}, 0, ws);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, 0u);
  const std::vector<std::uint64_t> outside{5};
  auto r = apply_huckel_to_ring_system(s.topology, s.ring_atoms, s.ring_bonds, outside, donors, IndexRows{}, 0, ws);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "unsupported aromaticity state at fused ring id: ring index is out of range");
}

TEST(FusedRings, ReportsRingIdsOutsideTheLists) {
  Sheet s = square_sheet(1, 2);
  const std::vector<Class> donors(s.topology.atom_count(), Class::One);
  const std::vector<std::uint64_t> system{0, 5};
  auto r = apply_huckel_to_ring_system(s.topology, s.ring_atoms, s.ring_bonds, system, donors, IndexRows{}, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "unsupported aromaticity state at fused ring id: ring index is out of range");
}

// A system naming a bond past the topology's is reported where its bonds are flagged, and leaves
// the workspace as it found it: the next system through it comes out as through a fresh one.
TEST(FusedRings, BondOutsideTheTopologyReportedWorkspaceKept) {
  Sheet s = square_sheet(1, 2);
  // Four electrons in each square, six round the pair: only the pair passes.
  const std::vector<Class> donors(s.topology.atom_count(), Class::One);
  const std::vector<std::uint64_t> system{0, 1};
  IndexRows bad;
  bad.push_row(s.ring_bonds.row(0));
  std::vector<std::uint64_t> second(s.ring_bonds.row(1).begin(), s.ring_bonds.row(1).end());
  second.front() = 99;
  bad.push_row(second);
  RingSystemWorkspace ws;
  model::Topology spoilt = s.topology.clone();
  auto r =
      apply_huckel_to_ring_system(spoilt, s.ring_atoms, bad, system, donors, build_fused_ring_neighbor_map(bad), 0, ws);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "bond 99 is outside 7 topology bonds");
  const IndexRows map = build_fused_ring_neighbor_map(s.ring_bonds);
  const auto flags = [&](RingSystemWorkspace& w) {
    model::Topology work = s.topology.clone();
    auto found = apply_huckel_to_ring_system(work, s.ring_atoms, s.ring_bonds, system, donors, map, 0, w);
    EXPECT_TRUE(found.has_value());
    std::set<std::uint64_t> flagged;
    for (const model::Bond& b : work.bonds()) {
      if (b.is_aromatic) flagged.insert(index(b.id));
    }
    return std::pair{found.value_or(0), flagged};
  };
  RingSystemWorkspace fresh;
  const auto expected = flags(fresh);
  EXPECT_EQ(expected.first, 2u);
  EXPECT_EQ(expected.second.size(), 6u);
  EXPECT_EQ(flags(ws), expected);
}

}  // namespace
}  // namespace quillmere::core
