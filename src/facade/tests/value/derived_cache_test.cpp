// Tests of the derived cache: shape validation against a topology's counts, and invalidation.
#include "quillmere/facade/value/derived_cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "quillmere/core/graph/valence.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;

// Ring states built for a larger molecule than the one checked, as a stale cache would be.
RingState ring_state(std::initializer_list<std::initializer_list<std::uint64_t>> atom_rings,
                     std::initializer_list<std::initializer_list<std::uint64_t>> bond_rings) {
  // Sized for ten atoms and ten bonds, so a ring such as {0, 7, 9} is accepted here and its fault
  // only shows when validation compares it with the three-atom topology.
  auto r =
      RingState::from_rings(10, 10, core::IndexRows::from_lists(atom_rings), core::IndexRows::from_lists(bond_rings));
  // A non-fatal check, because GoogleTest's ASSERT macros return without a value and this function
  // has to return a RingState.
  EXPECT_TRUE(r);
  return *std::move(r);
}

// One family over atoms 0 to 2 and bonds 0 to 2, with a cycle count of 1 as the final argument.
// Without the set_ring_families call, validation would report the state as not initialized.
RingState family_state() {
  RingState r = RingState::new_empty(core::RingFindType::Unknown, 3, 3);
  r.set_ring_families(core::IndexRows::from_lists({{0, 1, 2}}), core::IndexRows::from_lists({{0, 1, 2}}), 1);
  return r;
}

// The base that each case spoils in one place. Bit 1 stands for the rings, 2 for the ring families
// and 4 for the valence; clearing bit 8 drops none of these three.
DerivedCache valid_cache() {
  DerivedCache c;
  c.valence = ValenceAssignment{{4, 4, 4}, {2, 2, 2}};
  c.rings = ring_state({{0, 1, 2}}, {{0, 1, 2}});
  c.ring_families = family_state();
  c.validity_bit = DerivedState{1 | 2 | 4 | 8};
  return c;
}

struct CacheCase {
  const char* what;
  std::function<void(DerivedCache&)> change;
  const char* state;
  const char* field;
  // For a missing bit or missing data these are flags, 0 against 1; for rows they are lengths; for
  // an id they are the offending id and the count it must stay below.
  std::uint64_t actual, expected;
};

// Counts of the topology the cache is checked against: three atoms, three bonds (a triangle).
TEST(DerivedCacheValidate, ReportsFirstInconsistency) {
  // `DerivedState{3}` is 1 | 2, which lacks the 4 of the valence. With three bonds the last id is
  // 2, so bond 3 already fails. In {0, 7, 9} the first bad id, 7, is the one reported.
  const CacheCase cases[] = {
      {"valence without its bit", [](DerivedCache& c) { c.validity_bit = DerivedState{3}; }, "valence", "validity_bit",
       0, 1},
      {"valence bit without data", [](DerivedCache& c) { c.valence.reset(); }, "valence", "assignment", 0, 1},
      {"stale valence after atoms were appended",
       [](DerivedCache& c) { c.valence = ValenceAssignment{{4, 4, 4, 1}, {2, 2, 2}}; }, "valence", "explicit_valence",
       4, 3},
      {"short hydrogen rows", [](DerivedCache& c) { c.valence = ValenceAssignment{{4, 4, 4}, {2, 2}}; }, "valence",
       "implicit_hydrogens", 2, 3},
      {"rings not initialized", [](DerivedCache& c) { c.rings = RingState{}; }, "rings", "initialized", 0, 1},
      {"rings carrying families",
       [](DerivedCache& c) { c.rings->set_ring_families(core::IndexRows{}, core::IndexRows{}, 0); }, "rings",
       "ring_families", 1, 0},
      {"ring atom out of range", [](DerivedCache& c) { c.rings = ring_state({{}, {0, 7, 9}}, {{}, {0, 1, 2}}); },
       "rings", "atom_id", 7, 3},
      {"ring bond out of range", [](DerivedCache& c) { c.rings = ring_state({{0, 1, 2}}, {{0, 3, 1}}); }, "rings",
       "bond_id", 3, 3},
      {"families without a cycle count",
       [](DerivedCache& c) { c.ring_families = RingState::new_empty(core::RingFindType::Unknown, 3, 3); },
       "ring_families", "initialized", 0, 1},
      {"families from the fast finder",
       [](DerivedCache& c) { c.ring_families->set_find_type(core::RingFindType::Approximate); }, "ring_families",
       "find_type", 1, 0},
      {"families with an ordinary ring left",
       [](DerivedCache& c) {
         // Setting families with a count of 0 gets the state past the initialized check, so the
         // ordinary ring is the first fault found.
         RingState r = ring_state({{0, 1, 2}}, {{0, 1, 2}});
         r.set_ring_families(core::IndexRows{}, core::IndexRows{}, 0);
         c.ring_families = std::move(r);
       },
       "ring_families", "ordinary_rings", 2, 0},
      {"family atom out of range",
       [](DerivedCache& c) {
         // Two atom rows, two bond rows and a count of 2 agree, which leaves atom 5 in the second
         // family as the fault to report.
         c.ring_families->set_ring_families(core::IndexRows::from_lists({{0, 1, 2}, {5}}),
                                            core::IndexRows::from_lists({{0, 1, 2}, {1}}), 2);
       },
       "ring_families", "atom_id", 5, 3},
      {"family rows that do not pair up",
       [](DerivedCache& c) {
         c.ring_families->set_ring_families(core::IndexRows::from_lists({{0, 1, 2}}), core::IndexRows{}, 1);
       },
       "ring_families", "family_rows", 0, 1},
  };
  // If the unspoiled cache failed, the cases below could be refused for a fault they did not
  // introduce.
  ASSERT_TRUE(validate_derived_cache(valid_cache(), 3, 3));
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.what);
    DerivedCache cache = valid_cache();
    c.change(cache);
    auto r = validate_derived_cache(cache, 3, 3);
    ASSERT_FALSE(r);
    const auto* v = r.error().get_if<OperationError::InvalidDerivedCache>();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state, c.state);
    EXPECT_EQ(v->field, c.field);
    EXPECT_EQ(v->actual, c.actual);
    EXPECT_EQ(v->expected, c.expected);
  }
}

// Both rows share one block: each must keep its own values and length, and a copy its own block.
TEST(ValenceAssignmentRows, KeepEachRowAndCopyTheBlock) {
  // Lengths of 4 and 2 make a row read with the other's length show up.
  const ValenceAssignment a{{4, 3, 2, 1}, {0, 1}};
  EXPECT_EQ(std::vector<std::int32_t>(a.explicit_valence().begin(), a.explicit_valence().end()),
            (std::vector<std::int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(a.rows().implicit_hydrogens, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(a.rows().explicit_valence, (std::vector<std::int32_t>{4, 3, 2, 1}));

  ValenceAssignment b = a;
  EXPECT_EQ(b, a);
  // If the copy shared its block, this write would turn the 1 in `a` into a 2.
  b.mutable_implicit_hydrogens()[1] = 2;
  EXPECT_NE(b, a);
  EXPECT_EQ(a.implicit_hydrogens()[1], 1);
  b = a;
  EXPECT_EQ(b, a);

  // The same values split differently are different rows.
  EXPECT_NE((ValenceAssignment{{4, 3, 2}, {1, 0, 1}}), a);
  EXPECT_EQ((ValenceAssignment{{}, {}}), ValenceAssignment{});
  EXPECT_TRUE(ValenceAssignment{}.implicit_hydrogens().empty());
  ValenceAssignment moved = std::move(b);
  EXPECT_EQ(moved, a);
  // A moved-from value reads as empty rows, not as lengths over no block.
  EXPECT_TRUE(b.explicit_valence().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(b.implicit_hydrogens().empty());
  b = a;
  ValenceAssignment target{{1}, {1}};
  target = std::move(b);
  EXPECT_EQ(target, a);
  EXPECT_EQ(b, ValenceAssignment{});  // NOLINT(bugprone-use-after-move)
}

TEST(DerivedCacheValidate, EmptyCachePassesAnyCountsAndMessageReads) {
  for (std::uint64_t n : {0u, 1u, 1000u}) EXPECT_TRUE(validate_derived_cache(DerivedCache{}, n, n));
  DerivedCache c;
  c.valence = ValenceAssignment{};
  // Empty rows would also be wrong for two atoms, but the missing bit is looked at before the
  // lengths, so it is the fault named.
  auto r = validate_derived_cache(c, 2, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "derived cache state `valence` field `validity_bit` has 0 entries, expected 1");
}

TEST(DerivedCacheInvalidate, DropsOnlyTheDataOfClearedBits) {
  DerivedCache c = valid_cache();
  c.invalidate(DerivedState{8});
  EXPECT_TRUE(c.rings && c.ring_families && c.valence);
  EXPECT_EQ(c.validity_bit, DerivedState{7});

  // 7 without 4 and 2 leaves 1. Data and bit go together, so what remains still validates; valence
  // kept without its bit would be refused.
  c.invalidate(DerivedState{4 | 2});
  EXPECT_TRUE(c.rings);
  EXPECT_FALSE(c.ring_families || c.valence);
  EXPECT_EQ(c.validity_bit, DerivedState{1});
  EXPECT_TRUE(validate_derived_cache(c, 3, 3));
}

}  // namespace
}  // namespace quillmere::facade
