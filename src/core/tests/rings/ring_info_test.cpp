/*
 * Checks how a SourceRingInfo is built, changed, copied, moved and queried, along with the helpers
 * that look up a ring's bonds and decide whether an atom is a bridgehead. Many tests reach the
 * same state by two routes, such as tables given against tables written in place, or rings stored
 * together against rings added in turn, and then require both to compare equal. Rings and their
 * member rows are two views of the same data, so the tests read both after a change. Refused input
 * is checked by its exact error and, where a state already exists, by that state staying as it
 * was. The small molecules are built as topologies whose bond numbers follow the order of the bond
 * list, which the expected bond indices rely on.
 */
#include "quillmere/core/rings/ring_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace {

using testing::topology_of;

// One input for from_tables and the outcome it must have. The atom and bond counts are not listed
// because the loop passes 6 for both, so indices 0 to 5 are valid in each row. An empty `fused` or
// `fused_bonds` means that the optional data is absent, not that it has the wrong size.
struct TableCase {
  const char* name;
  bool initialized;
  RingFindType find_type;
  IndexRows atom_rings, bond_rings;
  std::vector<std::vector<bool>> fused;
  std::vector<std::uint64_t> fused_bonds;
  std::string_view error;  // empty: accepted
};

// The two tables written in place as a reader writes them, with room for member rows of these
// counts; nothing for tables of other row or entry counts than each other, which no reader writes so.
std::optional<SourceRingInfo::StoredTables> written_in_place(const IndexRows& atom_rings, const IndexRows& bond_rings,
                                                             std::uint64_t atom_count, std::uint64_t bond_count) {
  const std::uint64_t rings = atom_rings.row_count(), entries = atom_rings.entries().size();
  // Only the totals are compared, not the size of each ring. In the cases below, "ring tables
  // differ" (two rows against one) and "ring sizes differ" (three entries against two) stop here,
  // so those two are checked through the copying route alone.
  if (bond_rings.row_count() != rings || bond_rings.entries().size() != entries) return std::nullopt;
  // The space is fixed at this call: ring and entry counts size the ring tables, while the atom
  // and bond counts tell how many member rows to leave room for.
  auto tables = SourceRingInfo::StoredTables::for_filling(rings, entries, atom_count, bond_count);
  // The order of the parts matters: atom offsets, atom entries, bond offsets, bond entries. They
  // refer to storage belonging to `tables`, which is why filling them changes the object returned
  // below.
  const auto parts = tables.parts_to_fill();
  // With no rings there is nothing to write, so the parts are left untouched.
  if (rings == 0) return tables;
  std::ranges::copy(atom_rings.offsets(), parts[0].begin());
  std::ranges::copy(atom_rings.entries(), parts[1].begin());
  std::ranges::copy(bond_rings.offsets(), parts[2].begin());
  std::ranges::copy(bond_rings.entries(), parts[3].begin());
  return tables;
}

// Each refused case breaks one rule and keeps the others, so the error text shows which check
// fired. A new case should do the same, because with two faults the result would depend on the
// order of the checks.
TEST(SourceRingInfoFromTables, ChecksInvariantsInOrder) {
  // The triangles share atom 2 but no bond: atoms 0 to 4 and bonds 0 to 5. All of them lie below
  // the count of 6, so these tables are valid until a case adds bad fused data.
  const auto two_triangles_atoms = IndexRows::from_lists({{0, 1, 2}, {2, 3, 4}});
  const auto two_triangles_bonds = IndexRows::from_lists({{0, 1, 2}, {3, 4, 5}});
  // Uses each index from 0 to 5 once, so the highest index a count of 6 allows is accepted. It
  // also gives a single ring of size 6, which makes 6 the largest fused-bond count allowed and 7
  // the first one refused.
  const auto hexagon_atoms = IndexRows::from_lists({{0, 1, 2, 3, 4, 5}});
  const auto hexagon_bonds = IndexRows::from_lists({{0, 1, 2, 3, 4, 5}});
  const TableCase cases[] = {
      {"uninitialised and empty", false, RingFindType::Unknown, {}, {}, {}, {}, ""},
      {"uninitialised with a find type",
       false,
       RingFindType::Sssr,
       {},
       {},
       {},
       {},
       "uninitialized ring state contains materialized data"},
      {"uninitialised with rings",
       false,
       RingFindType::Unknown,
       hexagon_atoms,
       hexagon_bonds,
       {},
       {},
       "uninitialized ring state contains materialized data"},
      {"ring tables differ",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       hexagon_bonds,
       {},
       {},
       "ring atom/bond table length mismatch"},
      {"ring sizes differ",
       true,
       RingFindType::Sssr,
       IndexRows::from_lists({{0, 1, 2}}),
       IndexRows::from_lists({{0, 1}}),
       {},
       {},
       "ring atom/bond size mismatch"},
      {"atom out of range",
       true,
       RingFindType::Sssr,
       IndexRows::from_lists({{0, 1, 9}}),
       IndexRows::from_lists({{0, 1, 2}}),
       {},
       {},
       "ring atom index out of range"},
      {"bond out of range",
       true,
       RingFindType::Sssr,
       IndexRows::from_lists({{0, 1, 2}}),
       IndexRows::from_lists({{0, 1, 6}}),
       {},
       {},
       "ring bond index out of range"},
      {"true diagonal",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       two_triangles_bonds,
       {{true, false}, {false, false}},
       {},
       "fused-ring matrix diagonal must be false"},
      {"asymmetric",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       two_triangles_bonds,
       {{false, true}, {false, false}},
       {},
       "fused-ring matrix must be symmetric"},
      {"three rows for two rings",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       two_triangles_bonds,
       {{false, true}, {true, false}, {false, false}},
       {},
       "fused-ring matrix dimensions do not match ring count"},
      {"short row",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       two_triangles_bonds,
       {{false, true}, {true}},
       {},
       "fused-ring matrix dimensions do not match ring count"},
      {"fused counts per ring",
       true,
       RingFindType::Sssr,
       two_triangles_atoms,
       two_triangles_bonds,
       {},
       {1},
       "fused-bond count length does not match ring count"},
      {"fused count above ring size",
       true,
       RingFindType::Sssr,
       hexagon_atoms,
       hexagon_bonds,
       {},
       {7},
       "fused-bond count exceeds ring size"},
      {"fused count equal to ring size", true, RingFindType::Sssr, hexagon_atoms, hexagon_bonds, {}, {6}, ""},
      {"no fused data, any rings", true, RingFindType::Sssr, two_triangles_atoms, two_triangles_bonds, {}, {}, ""},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The family tables are empty and the relevant-cycle count is absent throughout, which leaves
    // the ring tables and the fused data as the only possible cause of a refusal.
    auto r = SourceRingInfo::from_tables(c.initialized, c.find_type, 6, 6, c.atom_rings, c.bond_rings, {}, {},
                                         std::nullopt, c.fused, c.fused_bonds);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->initialized(), c.initialized);
      EXPECT_EQ(r->ring_count(), c.atom_rings.row_count());
    } else {
      // The outcome is asserted before the error is read, since a result that holds a state has no
      // error to compare.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
    // The same tables written in place are checked alike, and make the same state.
    if (auto tables = written_in_place(c.atom_rings, c.bond_rings, 6, 6)) {
      // This overload takes over the tables, so they are moved in and not used again. The case's
      // own tables were copied into them, so `c` is still intact for the other arguments.
      auto in_place = SourceRingInfo::from_tables(c.initialized, c.find_type, 6, 6, *std::move(tables), {}, {},
                                                  std::nullopt, c.fused, c.fused_bonds);
      // Asserted, not just expected: the branches below test only `r` and then read the value or
      // the error of `in_place`, which is valid only when both results agree.
      ASSERT_EQ(in_place.has_value(), r.has_value());
      if (r) {
        EXPECT_EQ(*in_place, *r);
      } else {
        EXPECT_EQ(in_place.error(), r.error());
      }
    }
  }
}

TEST(SourceRingInfoFromTables, UninitialisedStateHasNoMemberRowsWhateverTheCounts) {
  // The counts 5 and 7 would give five atom rows and seven bond rows in an initialised state.
  // Without initialisation they are accepted but leave no rows, so the result doesn't depend on
  // them.
  auto r = SourceRingInfo::from_tables(false, RingFindType::Unknown, 5, 7, {}, {}, {}, {}, std::nullopt, {}, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->atom_members().row_count(), 0u);
  EXPECT_EQ(r->bond_members().row_count(), 0u);
}

TEST(SourceRingInfoFromTables, FamilyIndicesAreChecked) {
  // With three atoms the valid indices are 0 to 2, so 3 is the first one refused. The bond family
  // is valid, which leaves the atom as the only fault; the next call swaps the roles.
  auto atoms = SourceRingInfo::from_tables(true, RingFindType::Sssr, 3, 3, {}, {}, IndexRows::from_lists({{0, 3}}),
                                           IndexRows::from_lists({{0}}), 1, {}, {});
  ASSERT_FALSE(atoms);
  EXPECT_EQ(atoms.error(), "ring-family atom index out of range");
  auto bonds = SourceRingInfo::from_tables(true, RingFindType::Sssr, 3, 3, {}, {}, IndexRows::from_lists({{0}}),
                                           IndexRows::from_lists({{3}}), 1, {}, {});
  ASSERT_FALSE(bonds);
  EXPECT_EQ(bonds.error(), "ring-family bond index out of range");
  // One atom family faces no bond family at all. The family tables must pair up row by row, just
  // as the ring tables must.
  auto counts =
      SourceRingInfo::from_tables(true, RingFindType::Sssr, 3, 3, {}, {}, IndexRows::from_lists({{0}}), {}, 1, {}, {});
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), "ring-family atom/bond table length mismatch");
}

TEST(SourceRingInfo, AddRingGrowsMemberRowsAndDropsFusedData) {
  // Starts with fused data for its single ring, a one-by-one matrix and one count, so that there
  // is something to lose when a second ring arrives.
  auto built = SourceRingInfo::from_tables(true, RingFindType::Sssr, 10, 10, IndexRows::from_lists({{0, 1, 2}}),
                                           IndexRows::from_lists({{0, 1, 2}}), {}, {}, std::nullopt, {{false}}, {1});
  ASSERT_TRUE(built.has_value());
  SourceRingInfo s = *built;
  // Atom 12 lies past the ten atoms the state was built for. add_ring accepts it and extends the
  // atom rows up to it, so the rows become 0 to 12, thirteen in all.
  auto added = s.add_ring(std::vector<std::uint64_t>{2, 12, 3}, std::vector<std::uint64_t>{3, 4, 5});
  ASSERT_TRUE(added.has_value());
  // The value returned is the index of the new ring: one ring was there before, so this one is 1.
  EXPECT_EQ(*added, 1u);
  EXPECT_TRUE(s.fused_rings().empty());
  EXPECT_TRUE(s.num_fused_bonds().empty());
  EXPECT_EQ(s.atom_members().row_count(), 13u);
  // Atom 2 is in the old ring and the new one, and its row lists them in ring order. Atom 12 is
  // only in the new one, and its row exists only because the state grew.
  EXPECT_EQ(std::vector(s.atom_members()[2].begin(), s.atom_members()[2].end()), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(std::vector(s.atom_members()[12].begin(), s.atom_members()[12].end()), (std::vector<std::uint64_t>{1}));

  // Two atoms against one bond is refused before anything is stored, so the ring count below is
  // still 2.
  auto mismatch = s.add_ring(std::vector<std::uint64_t>{0, 1}, std::vector<std::uint64_t>{0});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), (RingError{RingError::Value{"length mismatch"}}));
  EXPECT_EQ(s.ring_count(), 2u);
}

// A state's member rows are sized by its largest members; a molecule's must have one row per atom
// and bond (hydrogens appended past a ring leave the rows short, a compaction leaves them long).
// Fitting changes the row count and nothing a query reads.
TEST(SourceRingInfo, FitMemberRowsGivesEveryAtomAndBondARow) {
  // The default state is uninitialised and has no rows, so the rows seen below come from the ring
  // alone: the largest member is 2, which gives three.
  SourceRingInfo s = SourceRingInfo{};
  ASSERT_TRUE(s.add_ring(std::vector<std::uint64_t>{0, 1, 2}, std::vector<std::uint64_t>{0, 1, 2}));
  ASSERT_EQ(s.atom_members().row_count(), 3u);
  // Kept as the reference for both passes of the loop, since `s` itself is resized in place.
  const SourceRingInfo ring = s;
  // Short rows grow to the counts, then long ones shrink back.
  for (const auto& [atoms, bonds] : {std::pair<std::uint64_t, std::uint64_t>{7, 6}, {3, 3}}) {
    SCOPED_TRACE(atoms);
    s.fit_member_rows(atoms, bonds);
    EXPECT_EQ(s.atom_members().row_count(), atoms);
    EXPECT_EQ(s.bond_members().row_count(), bonds);
    EXPECT_EQ(s.atom_rings(), ring.atom_rings());
    EXPECT_EQ(s.bond_rings(), ring.bond_rings());
    // Rows added by the fit belong to atoms in no ring and answer 0. In the first pass those are
    // atoms 3 to 6; in the second there are none.
    for (std::uint64_t a = 0; a < atoms; ++a) EXPECT_EQ(s.min_atom_ring_size(a), a < 3 ? 3u : 0u) << a;
  }
  // Full equality can hold only now: the last pass fits to 3 and 3, the row counts `ring` was
  // taken with. After the first pass the states still differ in their row counts.
  EXPECT_EQ(s, ring);
}

// The fused-ring data lives in a block of its own; a state whose data was dropped must be the same
// value as one that never had any, and families set later must read back.
// Member rows are stored one, two or four bytes a value, as the largest entry count or ring index
// needs, and rows without any entry in no block at all. On either side of each step they must read
// as the rings' own inversion (an atom twice in a ring is listed twice), for atoms and bonds alike,
// and a copy must read the same. Empty rings put the last ring's index past the entry count.
TEST(SourceRingInfo, MemberRowsReadAsTheRingsAtEveryWidth) {
  // The empty rings are stored first and take the lowest indices, followed by `rings` rings of
  // `ring_size` members each. The entry count is therefore rings times ring_size, and the last
  // ring's index is empty_rings + rings - 1.
  struct Case {
    const char* name;
    std::uint64_t empty_rings, rings, ring_size;
  };
  // Each threshold is reached in two ways. By entry count, 1 x 255 still fits one byte and 2 x 128
  // = 256 does not; likewise 65535 and 2 x 32768 = 65536. By ring index, 256 empty rings take 0 to
  // 255, so the one real ring gets index 256 although the table has just three entries.
  const Case cases[] = {
      {"empty rings only", 3, 0, 0},     {"255 entries", 0, 1, 255},     {"256 entries", 0, 2, 128},
      {"ring index 256", 256, 1, 3},     {"65535 entries", 0, 1, 65535}, {"65536 entries", 0, 2, 32768},
      {"ring index 65536", 65536, 1, 2},
  };
  // Far fewer atoms than the longest ring has members, so long rings wrap round and list an atom
  // many times. The two counts differ, so atom and bond tables that were swapped would show.
  constexpr std::uint64_t k_atoms = 300, k_bonds = 301;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexRows atom_rows, bond_rows;
    // The expected inversion, built independently of the class: for each atom or bond, the rings
    // that name it, once per mention and in ring order.
    std::vector<std::vector<std::uint64_t>> atom_want(k_atoms), bond_want(k_bonds);
    std::vector<std::uint64_t> atoms, bonds;
    for (std::uint64_t r = 0; r < c.empty_rings; ++r) {
      atom_rows.push_row({});
      bond_rows.push_row({});
    }
    for (std::uint64_t k = 0; k < c.rings; ++k) {
      atoms.clear();
      bonds.clear();
      for (std::uint64_t i = 0; i < c.ring_size; ++i) {
        atoms.push_back((i + k) % k_atoms);
        // Stepping by 3 gives the bonds another order than the atoms. Since 3 and 301 have no
        // common factor, the walk visits all 301 bonds before it repeats one.
        bonds.push_back((3 * i + k) % k_bonds);
        // The row count is read before the ring is pushed, so it is the index this ring is about
        // to get. Pushing the row first would shift the expected indices by one.
        atom_want[atoms.back()].push_back(atom_rows.row_count());
        bond_want[bonds.back()].push_back(bond_rows.row_count());
      }
      atom_rows.push_row(atoms);
      bond_rows.push_row(bonds);
    }
    auto made = SourceRingInfo::from_rings(k_atoms, k_bonds, atom_rows, bond_rows);
    ASSERT_TRUE(made.has_value());
    const SourceRingInfo& original = *made;
    const SourceRingInfo copy = original;
    // The copy goes through the same reads as the original, so a copy made with the wrong width
    // for its entries would fail on its contents and not just on the comparison at the end.
    for (const SourceRingInfo* s : {&original, &copy}) {
      ASSERT_EQ(s->atom_members().row_count(), k_atoms);
      ASSERT_EQ(s->bond_members().row_count(), k_bonds);
      for (std::uint64_t a = 0; a < k_atoms; ++a) {
        const auto row = s->atom_members().row(a);
        // An assertion, so the test stops at the first wrong row instead of printing hundreds of
        // long ones.
        ASSERT_EQ(std::vector(row.begin(), row.end()), atom_want[a]) << "atom " << a;
      }
      for (std::uint64_t b = 0; b < k_bonds; ++b) {
        const auto row = s->bond_members().row(b);
        ASSERT_EQ(std::vector(row.begin(), row.end()), bond_want[b]) << "bond " << b;
      }
      // Counts entries, whatever their width. With empty rings only it is 0 x 0 = 0, while the row
      // count asserted above is still 300.
      EXPECT_EQ(s->atom_members().entries().size(), c.rings * c.ring_size);
      EXPECT_EQ(s->bond_members().entries().size(), c.rings * c.ring_size);
    }
    EXPECT_EQ(copy, original);
  }
}

// Everything a state reads back, so that a state can be compared with what it was after the one it
// came from is gone.
struct StateReading {
  bool initialized;
  RingFindType find_type;
  // Tables are copied out into plain vectors, so a reading shares no storage with the state and
  // compares values regardless of how wide the entries are stored.
  std::vector<std::vector<std::uint64_t>> atom_rings, bond_rings, atom_members, bond_members;
  std::vector<std::uint64_t> min_atom_ring_sizes;
  IndexRows atom_families;
  std::vector<std::vector<bool>> fused;

  static StateReading of(const SourceRingInfo& s) {
    // Generic because it reads both the ring tables and the member rows, which need only offer
    // row_count and indexing to be copied.
    const auto rows = [](const auto& table) {
      std::vector<std::vector<std::uint64_t>> out;
      for (std::uint64_t r = 0; r < table.row_count(); ++r) out.emplace_back(table[r].begin(), table[r].end());
      return out;
    };
    // The smallest ring sizes are left empty here and filled by the loop below, which asks for one
    // per atom row. Initialisers follow the order of the fields, so a field added to the struct
    // must be placed here to match.
    StateReading out{s.initialized(),
                     s.find_type(),
                     rows(s.atom_rings()),
                     rows(s.bond_rings()),
                     rows(s.atom_members()),
                     rows(s.bond_members()),
                     {},
                     s.atom_ring_families(),
                     s.fused_rings()};
    for (std::uint64_t a = 0; a < s.atom_members().row_count(); ++a)
      out.min_atom_ring_sizes.push_back(s.min_atom_ring_size(a));
    return out;
  }
  friend bool operator==(const StateReading&, const StateReading&) = default;
};

// One ring of 300 atoms: its member rows need two bytes an entry.
IndexRows one_ring_of_300() {
  // 300 entries is past 255, the most one byte can count. Each index from 0 to 299 appears once,
  // so the same table can serve as the atom list and the bond list of a state with 300 of each.
  std::vector<std::uint64_t> ring(300);
  for (std::uint64_t i = 0; i < ring.size(); ++i) ring[i] = i;
  IndexRows rows;
  rows.push_row(ring);
  return rows;
}

// Tables written in place become the state's tables without a copy when they were made for the
// state's counts, and are copied into a block of the state's counts when not; either way the state
// reads as the one made from the same tables given, member rows of every width included.
TEST(SourceRingInfoFromTables, TablesWrittenInPlaceReadAsTheTablesGiven) {
  const IndexRows long_ring = one_ring_of_300();
  struct Case {
    const char* name;
    IndexRows atom_rings, bond_rings;
    std::uint64_t atom_count, bond_count;  // the state's
    std::uint64_t made_atoms, made_bonds;  // what the block was made for
  };
  // The last two numbers against the two before them decide whether the block can be kept: 5, 6
  // made for 5, 6 can, while 5, 6 made for 9, 11 is too small and 4, 3 for 3, 3 is too large. The
  // block with an empty ring still has one row, so its address is checked too; the one with no
  // rings is not.
  const Case cases[] = {
      {"two triangles", IndexRows::from_lists({{0, 1, 2}, {2, 3, 4}}), IndexRows::from_lists({{0, 1, 2}, {3, 4, 5}}), 5,
       6, 5, 6},
      {"made for fewer rows", IndexRows::from_lists({{0, 1, 2}, {2, 3, 4}}),
       IndexRows::from_lists({{0, 1, 2}, {3, 4, 5}}), 9, 11, 5, 6},
      {"made for more rows", IndexRows::from_lists({{0, 1, 2}}), IndexRows::from_lists({{0, 1, 2}}), 3, 3, 4, 3},
      {"an empty ring", IndexRows::from_lists({{}}), IndexRows::from_lists({{}}), 2, 2, 2, 2},
      {"no rings", {}, {}, 4, 3, 4, 3},
      {"member rows two bytes wide", long_ring, long_ring, 300, 300, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference route: the tables are passed as ordinary rows, so nothing about how a block
    // was made can affect this state.
    auto given = SourceRingInfo::from_tables(true, RingFindType::Sssr, c.atom_count, c.bond_count, c.atom_rings,
                                             c.bond_rings, {}, {}, std::nullopt, {}, {});
    ASSERT_TRUE(given.has_value()) << given.error();
    auto tables = written_in_place(c.atom_rings, c.bond_rings, c.made_atoms, c.made_bonds);
    ASSERT_TRUE(tables.has_value());
    // The address is noted before the tables are handed over. Later it is only compared and never
    // read through, because the block may be gone by then if its contents were copied.
    const std::uint32_t* const written = tables->atom_rings().offsets().data();
    auto in_place = SourceRingInfo::from_tables(true, RingFindType::Sssr, c.atom_count, c.bond_count,
                                                *std::move(tables), {}, {}, std::nullopt, {}, {});
    ASSERT_TRUE(in_place.has_value()) << in_place.error();
    EXPECT_TRUE(StateReading::of(*in_place) == StateReading::of(*given));
    EXPECT_EQ(*in_place, *given);
    if (c.atom_rings.row_count() != 0) {
      // Both counts must match for the block to be kept. "made for more rows" has the right bond
      // count but four atoms instead of three, and must therefore be copied. The check works both
      // ways: a needless copy fails it as well as a block wrongly kept.
      const bool kept = c.made_atoms == c.atom_count && c.made_bonds == c.bond_count;
      EXPECT_EQ(in_place->atom_rings().offsets().data() == written, kept);
    }
  }
}

// The ring tables and the member rows share one block: a copy must own a block of its own that
// reads the same, a move must leave the source without rings or member rows, and a table copied
// out of a state must outlive it. Every kind of state takes part: none, rows without rings, an
// empty ring (a block with no member entries), rows two bytes wide, extra member rows, families.
TEST(SourceRingInfo, CopiesAndMovesKeepEveryTable) {
  const auto triangles_atoms = IndexRows::from_lists({{0, 1, 2}, {2, 3, 4}});
  const auto triangles_bonds = IndexRows::from_lists({{0, 1, 2}, {3, 4, 5}});
  const IndexRows long_ring = one_ring_of_300();
  struct Case {
    const char* name;
    SourceRingInfo state;
  };
  std::vector<Case> cases;
  cases.push_back({"uninitialised", SourceRingInfo{}});
  cases.push_back({"rows without rings", SourceRingInfo::new_empty(RingFindType::Sssr, 4, 3)});
  cases.push_back({"two triangles", SourceRingInfo::from_rings(5, 6, triangles_atoms, triangles_bonds).value()});
  // A ring without members still counts as a ring, so this state has a ring table while its member
  // rows hold no entry.
  SourceRingInfo empty_ring = SourceRingInfo::new_empty(RingFindType::Unknown, 2, 2);
  ASSERT_TRUE(empty_ring.add_ring({}, {}));
  cases.push_back({"an empty ring", std::move(empty_ring)});
  cases.push_back({"rows two bytes wide", SourceRingInfo::from_rings(300, 300, long_ring, long_ring).value()});
  SourceRingInfo long_rows = SourceRingInfo::from_rings(5, 6, triangles_atoms, triangles_bonds).value();
  // Nine and eleven rows for rings that reach only atom 4 and bond 5. Copies must keep these
  // counts and not work them out again from the rings.
  long_rows.fit_member_rows(9, 11);
  cases.push_back({"member rows past the rings", std::move(long_rows)});
  cases.push_back(
      {"families and fused data",
       SourceRingInfo::from_tables(true, RingFindType::Sssr, 5, 6, triangles_atoms, triangles_bonds, triangles_atoms,
                                   triangles_bonds, 2, {{false, true}, {true, false}}, {0, 0})
           .value()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before any copy or move, as the fixed reference for the rest of the pass.
    const StateReading reading = StateReading::of(c.state);
    // Compares in two ways: through what the state reads back, and through its own equality
    // operator. A fault in one of them does not hide behind the other.
    const auto same = [&](const SourceRingInfo& s) {
      EXPECT_TRUE(StateReading::of(s) == reading);
      EXPECT_EQ(s, c.state);
    };
    // Held by pointer so that it can be destroyed in the middle of the test, while the copies
    // taken from it are still in use.
    auto original = std::make_unique<SourceRingInfo>(c.state);
    SourceRingInfo copy(*original);
    // Given rings of its own first, so that copy assignment has to replace existing tables and not
    // just fill an empty state.
    SourceRingInfo assigned = SourceRingInfo::from_rings(5, 6, triangles_atoms, triangles_bonds).value();
    assigned = *original;
    const CompactIndexRows atom_table = original->atom_rings(), bond_table = original->bond_rings();
    // Without rings there are no stored ring offsets to tell apart, so the addresses are compared
    // only when the state has rings.
    if (original->ring_count() != 0) {
      EXPECT_NE(copy.atom_rings().offsets().data(), original->atom_rings().offsets().data());
      EXPECT_NE(atom_table.offsets().data(), original->atom_rings().offsets().data());
    }
    // From here on, a copy that still shared the original's block would be reading released
    // memory.
    original.reset();  // the copies outlive the state they came from
    same(copy);
    same(assigned);
    EXPECT_EQ(atom_table, c.state.atom_rings());
    EXPECT_EQ(bond_table, c.state.bond_rings());
    SourceRingInfo moved(std::move(copy));
    same(moved);
    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is the contract
    EXPECT_EQ(copy.ring_count(), 0u);
    EXPECT_EQ(copy.atom_members().row_count(), 0u);
    EXPECT_EQ(copy.bond_members().row_count(), 0u);
    // With its member rows gone, even atom 0 lies outside them, and the query answers 0 instead of
    // reading a row.
    EXPECT_EQ(copy.min_atom_ring_size(0), 0u);
    // As with copy assignment above, the target already owns rings that the move must replace.
    SourceRingInfo target = SourceRingInfo::from_rings(5, 6, triangles_atoms, triangles_bonds).value();
    target = std::move(moved);
    same(target);
    EXPECT_EQ(moved.ring_count(), 0u);
    EXPECT_TRUE(moved.atom_rings().empty());
    // NOLINTEND(bugprone-use-after-move)
  }
}

// Rings stored into a state that has none, and rings stored after others, give the state that adds
// the same rings one at a time with their bonds; a ring whose bonds are missing stops the storing
// with the rings before it kept, whether or not the state held rings already.
TEST(SourceRingInfo, StoredRingsAreTheRingsAddedInTurn) {
  const model::Topology t = topology_of(11, testing::concat(testing::naphthalene(), {{9, 10}}));
  const NeighborSource n(t.adjacency());
  // `left` and `right` are the two six-rings of the fused pair and share atoms 4 and 5. `open` has
  // bonds 8-9 and 9-10, but atom 10 hangs on 9 alone, so the closing bond from 10 back to 8 is
  // missing.
  const std::vector<std::uint64_t> left{0, 1, 2, 3, 4, 5}, right{4, 6, 7, 8, 9, 5}, open{8, 9, 10};
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint64_t>> before, stored;
    std::uint64_t kept;  // rings of `stored` the state takes
  };
  // `kept` counts the rings ahead of the first one with a missing bond. For {left, open, right} it
  // is 1: `right` has all its bonds but comes after the failure, so it is not stored. The third
  // case shows that rings already present are stored again as new ones, giving four.
  const Case cases[] = {
      {"both at once", {}, {left, right}, 2},
      {"one after the other", {left}, {right}, 1},
      {"again, after both", {left, right}, {right, left}, 2},
      {"a missing bond first", {}, {open, left}, 0},
      {"a missing bond after a ring", {}, {left, open, right}, 1},
      {"a missing bond after a ring, joining", {right}, {left, open}, 1},
  };
  // Supplies the bonds that add_ring has to be told and store_rings finds by itself. It reads the
  // result at once, so it must be called only with rings whose bonds exist; here those are the
  // rings stored before and the ones kept.
  const auto bonds_of = [&](const std::vector<std::uint64_t>& ring) {
    IndexRows one;
    one.push_row(ring);
    const auto lists = ring_bond_lists(n, one);
    EXPECT_TRUE(lists.has_value());
    return std::vector<std::uint64_t>(lists->row(0).begin(), lists->row(0).end());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceRingInfo s = SourceRingInfo::new_empty(RingFindType::Sssr, t.atom_count(), t.bond_count());
    // Starts as the same empty state, then receives its rings through add_ring alone and never
    // gets fused data. It shows what `s` must become.
    SourceRingInfo want = s;
    for (const auto& ring : c.before) {
      IndexRows one;
      one.push_row(ring);
      ASSERT_TRUE(s.store_rings(n, one));
      ASSERT_TRUE(want.add_ring(ring, bonds_of(ring)));
    }
    // Sized for the rings held so far, so that storing more has something to drop. `want` has
    // none, so the equality at the end holds only if it was dropped.
    s.set_fused_data(std::vector<std::vector<bool>>(c.before.size(), std::vector<bool>(c.before.size())),
                     std::vector<std::uint64_t>(c.before.size()));
    IndexRows rings;
    for (const auto& ring : c.stored) rings.push_row(ring);
    const auto outcome = s.store_rings(n, rings);
    // Storing succeeds only when the whole batch went in; a partly stored batch still reports
    // failure.
    EXPECT_EQ(outcome.has_value(), c.kept == c.stored.size());
    for (std::uint64_t r = 0; r < c.kept; ++r) ASSERT_TRUE(want.add_ring(c.stored[r], bonds_of(c.stored[r])));
    EXPECT_EQ(s.ring_count(), c.before.size() + c.kept);
    if (c.kept == 0) {
      EXPECT_EQ(s.fused_rings().size(), c.before.size());  // nothing stored, nothing dropped
      continue;
    }
    EXPECT_TRUE(StateReading::of(s) == StateReading::of(want));
    EXPECT_EQ(s, want);
  }
}

TEST(SourceRingInfo, DroppedFusedDataLeavesTheStateOfNone) {
  const auto atoms = IndexRows::from_lists({{0, 1, 2}});
  const auto bonds = IndexRows::from_lists({{0, 1, 2}});
  // Two states that differ in the fused data alone. The first comparison confirms that equality
  // notices it; without that, the equal results further down would prove nothing.
  auto with =
      SourceRingInfo::from_tables(true, RingFindType::Sssr, 6, 6, atoms, bonds, {}, {}, std::nullopt, {{false}}, {1});
  auto without =
      SourceRingInfo::from_tables(true, RingFindType::Sssr, 6, 6, atoms, bonds, {}, {}, std::nullopt, {}, {});
  ASSERT_TRUE(with && without);
  EXPECT_NE(*with, *without);
  // Serves as both atom and bond list; 3 to 5 are valid for either, as both counts are 6.
  const std::vector<std::uint64_t> ring{3, 4, 5};
  // Both states get the same ring, but only `with` has fused data to lose. They must be equal
  // afterwards, with no trace left of what was dropped.
  ASSERT_TRUE(with->add_ring(ring, ring) && without->add_ring(ring, ring));
  EXPECT_EQ(*with, *without);
  // Setting empty data on a state that has none must change nothing, so "empty" and "never set"
  // are one value.
  with->set_fused_data({}, {});
  EXPECT_EQ(*with, *without);

  with->set_ring_families(atoms, bonds, 1);
  EXPECT_NE(*with, *without);
  EXPECT_EQ(with->atom_ring_families(), atoms);
  EXPECT_EQ(with->relevant_cycle_count(), 1u);
  // The state now has two rings, so the matrix is two by two with two counts. The third ring added
  // next makes it out of date, while the families stay valid.
  with->set_fused_data({{false, true}, {true, false}}, {1, 1});
  ASSERT_TRUE(with->add_ring(ring, ring));
  EXPECT_TRUE(with->fused_rings().empty());
  EXPECT_EQ(with->bond_ring_families(), bonds);  // rings added drop the fused data only
}

// The held tables store 32-bit indices; an index past them is refused where the tables are built,
// and the state stays as it was.
TEST(SourceRingInfo, IndicesPast32BitsAreRefused) {
  // 4294967296, one more than the largest value 32 bits can hold. Cut to 32 bits it would become 0
  // and pass for an ordinary atom.
  constexpr std::uint64_t k_past = std::uint64_t{1} << 32;
  constexpr std::string_view k_refusal = "ring table exceeds 32-bit indices";
  SourceRingInfo s = SourceRingInfo::new_empty(RingFindType::Sssr, 4, 4);
  const std::vector<std::uint64_t> near{0, 1, 2}, far{0, 1, k_past};
  // The large index is tried once among the atoms and once among the bonds. In the second round
  // the atoms are fine, so comparing with a fresh state also shows that they were not stored ahead
  // of the refused bonds.
  for (const auto& [atoms, bonds] : {std::pair{far, near}, std::pair{near, far}}) {
    auto added = s.add_ring(atoms, bonds);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), k_refusal);
    EXPECT_EQ(s, SourceRingInfo::new_empty(RingFindType::Sssr, 4, 4));
  }
  const auto near_rows = IndexRows::from_lists({{0, 1, 2}});
  const auto far_rows = IndexRows::from_lists({{0, 1, k_past}});
  // The atom count is set one above the index so that the index is in range. Otherwise the range
  // check could refuse it first and the 32-bit limit would go untested.
  auto rings = SourceRingInfo::from_rings(k_past + 1, 4, far_rows, near_rows);
  ASSERT_FALSE(rings);
  EXPECT_EQ(rings.error().message(), k_refusal);
  auto tables = SourceRingInfo::from_tables(true, RingFindType::Sssr, 4, k_past + 1, near_rows, far_rows, {}, {},
                                            std::nullopt, {}, {});
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error(), k_refusal);
}

// Each refused input has a single fault. Errors are compared as whole values where they carry
// numbers, and by message where they are plain text.
TEST(SourceRingInfo, FromRingsChecksSizesThenAtomsThenBonds) {
  auto size = SourceRingInfo::from_rings(9, 9, IndexRows::from_lists({{0, 1, 2}}), IndexRows::from_lists({{0, 1}}));
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().message(), "length mismatch");
  // With nine atoms the valid indices are 0 to 8, so 9 is the first one refused. The bond check
  // below uses the same limit.
  auto atom = SourceRingInfo::from_rings(9, 9, IndexRows::from_lists({{0, 9, 2}}), IndexRows::from_lists({{0, 1, 2}}));
  ASSERT_FALSE(atom);
  EXPECT_EQ(atom.error(), (RingError{RingError::RingAtomOutOfRange{9, 9}}));
  auto bond = SourceRingInfo::from_rings(9, 9, IndexRows::from_lists({{0, 1, 2}}), IndexRows::from_lists({{0, 1, 9}}));
  ASSERT_FALSE(bond);
  EXPECT_EQ(bond.error(), (RingError{RingError::RingBondOutOfRange{9, 9}}));
  // The ring counts differ here, one against none, which gives another message than a single ring
  // whose atom and bond lists differ in length.
  auto tables = SourceRingInfo::from_rings(3, 3, IndexRows::from_lists({{0}}), IndexRows{});
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error().message(), "ring atom/bond table length mismatch");
  auto ok = SourceRingInfo::from_rings(4, 4, IndexRows::from_lists({{0, 1, 2}}), IndexRows::from_lists({{0, 1, 2}}));
  ASSERT_TRUE(ok);
  // from_rings is not told how the rings were found, so the state it makes reports Unknown.
  EXPECT_EQ(ok->find_type(), RingFindType::Unknown);
  EXPECT_TRUE(ok->is_atom_in_ring_of_size(1, 3));
}

TEST(SourceRingInfo, FromQueryRingInfoMapsTheQueryCodes) {
  const SourceRingInfo record = SourceRingInfo::new_empty(RingFindType::Unknown, 2, 1);
  // The position in this array is the query code: 0 gives Approximate, 1 Sssr, 2 SymmetricSssr and
  // 3 Unknown. Reordering the entries would change the mapping being tested.
  const RingFindType expected[] = {RingFindType::Approximate, RingFindType::Sssr, RingFindType::SymmetricSssr,
                                   RingFindType::Unknown};
  for (std::uint32_t code = 0; code < 4; ++code) {
    auto r = SourceRingInfo::from_query_ring_info(code, record);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->find_type(), expected[code]);
    // Only the find type is replaced; the two atom rows of the given record are carried over.
    EXPECT_EQ(r->atom_members().row_count(), 2u);
  }
  // 4 is the first code past the mapping. It is refused, and the error carries the code itself.
  auto bad = SourceRingInfo::from_query_ring_info(4, record);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (RingError{RingError::SourceRingFindType{4}}));
}

TEST(SourceRingInfo, QueryRingInfoCopiesTheStoredRecord) {
  // Four atoms with a ring through the first three, so atom 3 can show the answer for an atom in
  // no ring.
  model::QueryGraph g = testing::query_of(topology_of(4, testing::ring_bonds(3)));
  auto blank = query_ring_info(g);
  ASSERT_TRUE(blank.has_value());
  EXPECT_FALSE(blank->initialized());

  g.source_ring_info.initialized = true;
  // Code 1 is read back as Sssr, the same mapping as in the test before.
  g.source_ring_info.find_type = 1;
  g.source_ring_info.atom_rings = {{AtomId{0}, AtomId{1}, AtomId{2}}};
  g.source_ring_info.bond_rings = {{BondId{0}, BondId{1}, BondId{2}}};
  auto stored = query_ring_info(g);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->initialized());
  EXPECT_EQ(stored->find_type(), RingFindType::Sssr);
  EXPECT_EQ(stored->min_bond_ring_size(1), 3u);
  EXPECT_EQ(stored->min_atom_ring_size(3), 0u);

  g.source_ring_info.find_type = 4;
  EXPECT_EQ(query_ring_info(g).error(), (RingError{RingError::SourceRingFindType{4}}));
  // Put back to a valid code first; otherwise the refused find type from the step above would
  // still be there to hide the bond fault.
  g.source_ring_info.find_type = 0;
  g.source_ring_info.bond_rings = {{BondId{0}, BondId{1}, BondId{7}}};  // past the bond rows
  auto bad = query_ring_info(g);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get_if<RingError::Value>(), nullptr);
}

TEST(SourceRingInfo, QueriesOutsideTheMemberRowsAnswerNothing) {
  // Bonds 0 to 4 close a five-ring over atoms 0 to 4. Bonds 5 to 7 form a chain on to atom 7,
  // which gives members in no ring that still have rows, unlike index 99, which has none.
  const model::Topology t = topology_of(8, testing::concat(testing::ring_bonds(5), {{4, 5}, {5, 6}, {6, 7}}));
  auto s = find_ring_info(RingGraphView::of(t));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->min_bond_ring_size(5), 0u);   // acyclic bond
  EXPECT_EQ(s->min_bond_ring_size(99), 0u);  // beyond the member rows
  EXPECT_EQ(s->min_atom_ring_size(2), 5u);
  EXPECT_EQ(s->min_atom_ring_size(7), 0u);
  EXPECT_FALSE(s->is_atom_in_ring_of_size(99, 5));
  EXPECT_TRUE(s->is_bond_in_ring_of_size(4, 5));
  EXPECT_EQ(s->bond_ring_sizes(0), (std::vector<std::uint64_t>{5}));
  EXPECT_TRUE(s->bond_ring_sizes(6).empty());
  // Atoms 0 and 3 are not neighbours but lie in the same five-ring. Atom 5 is on the chain, and 50
  // is past the rows; both give false.
  EXPECT_TRUE(s->atoms_share_ring_of_five(0, 3));
  EXPECT_FALSE(s->atoms_share_ring_of_five(0, 5));
  EXPECT_FALSE(s->atoms_share_ring_of_five(0, 50));
}

TEST(SourceRingInfo, ResetReturnsToUninitialised) {
  SourceRingInfo s = SourceRingInfo::new_empty(RingFindType::Sssr, 3, 3);
  s.reset();
  EXPECT_EQ(s, SourceRingInfo{});
  // A second reset finds nothing left to clear and must leave the same state.
  s.reset();
  EXPECT_EQ(s, SourceRingInfo{});
}

TEST(RingBondLists, ClosingBondComesLastAndMissingBondsAreNamed) {
  // The bonds are out of ring order on purpose. Bond 0 is 0-1, bond 1 is 2-0, bond 2 is 1-2 and
  // bond 3 is 2-3, so the ring 0, 1, 2 walks bonds 0, 2 and then 1, the last one closing it.
  const model::Topology t = topology_of(4, {{0, 1}, {2, 0}, {1, 2}, {2, 3}});
  const NeighborSource n(t.adjacency());
  auto lists = ring_bond_lists(n, IndexRows::from_lists({{0, 1, 2}}));
  ASSERT_TRUE(lists.has_value());
  EXPECT_EQ(std::vector(lists->row(0).begin(), lists->row(0).end()), (std::vector<std::uint64_t>{0, 2, 1}));
  auto missing = ring_bond_lists(n, IndexRows::from_lists({{0, 1, 2}, {0, 1, 3}}));
  ASSERT_FALSE(missing);
  // In the ring 0, 1, 3 the bond 0-1 exists and 1-3 is the first one missing, so that pair is
  // named. The valid ring before it does not save the call: no lists are returned.
  EXPECT_EQ(missing.error(), (RingError{RingError::ExpectedBondNotFound{AtomId{1}, AtomId{3}}}));

  SourceRingInfo s = SourceRingInfo::new_empty(RingFindType::Sssr, 4, 4);
  // Here the closing bond is the missing one. 1-2 and 2-3 exist, and the walk ends from 3 back to
  // 1, so the error names 3 first.
  auto stored = s.store_rings(n, IndexRows::from_lists({{0, 1, 2}, {1, 2, 3}}));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), (RingError{RingError::ExpectedBondNotFound{AtomId{3}, AtomId{1}}}));
  EXPECT_EQ(s.ring_count(), 1u);  // rings before the failure stay added
}

TEST(BridgeheadAtom, NorbornaneYesDecalinNo) {
  // `expected` has one entry per atom, in atom order, and `bonds` may refer only to atoms below
  // `atoms`.
  struct Case {
    const char* name;
    testing::BondRows bonds;
    std::uint64_t atoms;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {"norbornane", testing::norbornane(), 7, {true, false, false, true, false, false, false}},
      {"decalin", testing::naphthalene(), 10, std::vector<bool>(10, false)},
      {"bicyclo[2.2.2]octane", testing::bicyclooctane(), 8, {true, true, false, false, false, false, false, false}},
      {"adamantane", testing::adamantane(), 10, {true, false, true, false, true, false, true, false, false, false}},
      // Each ring of a cage shares one bond with each neighbour face; the spiro centre's rings none.
      {"cubane", testing::cubane(), 8, std::vector<bool>(8, false)},
      {"spiro[4.4]nonane", testing::spirononane(), 9, std::vector<bool>(9, false)},
      // A ring elsewhere in the molecule, on a chain from the one-atom bridge, changes nothing.
      {"norbornane with a far ring",
       testing::concat(testing::norbornane(), testing::concat({{6, 7}}, testing::ring_bonds(6, 7))),
       13,
       {true, false, false, true, false, false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = topology_of(c.atoms, c.bonds);
    // The rings come from the ring search itself, so a wrong answer below may come from either the
    // search or the bridgehead rule.
    auto rings = find_ring_info(RingGraphView::of(t));
    ASSERT_TRUE(rings.has_value());
    for (std::uint64_t a = 0; a < c.atoms; ++a) {
      EXPECT_EQ(is_bridgehead_atom(t, AtomId{a}, *rings), c.expected[a]) << a;
    }
    // An atom past the end of the molecule gets false rather than a failure.
    EXPECT_FALSE(is_bridgehead_atom(t, AtomId{c.atoms + 3}, *rings));
    // The answer depends on the rings passed in, not on the bonds alone: atom 0 of norbornane is a
    // bridgehead with its rings given, but not with a state that holds none.
    EXPECT_FALSE(is_bridgehead_atom(t, AtomId{0}, SourceRingInfo{}));
  }
}

}  // namespace
}  // namespace quillmere::core
