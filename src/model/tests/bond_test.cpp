// Tests of bond rows made from bond descriptions.
#include "quillmere/model/bond.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "quillmere/model/predicate.hpp"

namespace quillmere::model {
namespace {

TEST(Bond, FromSpecTakesEveryFieldAndTheStereoPairInOrder) {
  BondSpec spec;
  spec.begin = AtomId{1};
  spec.end = AtomId{2};
  spec.order = BondOrder::Double;
  spec.is_conjugated = true;
  spec.direction = BondDirection::EitherDouble;
  spec.stereo = BondStereo::Trans;
  spec.stereo_atoms = std::pair{AtomId{4}, AtomId{7}};
  spec.unknown_stereo = true;
  ASSERT_TRUE(spec.properties.insert(PropertyText("k"), PropertyValue::of_int(3)));

  const Bond b = Bond::from_spec(BondId{5}, spec);
  EXPECT_EQ(b.id, BondId{5});
  EXPECT_EQ(b.begin, AtomId{1});
  EXPECT_EQ(b.end, AtomId{2});
  EXPECT_EQ(b.order, BondOrder::Double);
  EXPECT_FALSE(b.is_aromatic);
  EXPECT_TRUE(b.is_conjugated);
  EXPECT_EQ(b.direction, BondDirection::EitherDouble);
  EXPECT_EQ(b.stereo, BondStereo::Trans);
  EXPECT_EQ(b.stereo_atoms(), (std::vector<AtomId>{AtomId{4}, AtomId{7}}));
  EXPECT_TRUE(b.unknown_stereo);
  EXPECT_EQ(b.properties(), spec.properties);
  EXPECT_FALSE(b.query());
  EXPECT_EQ(b.temporary_flags(), 0u);

  spec.stereo_atoms.reset();
  EXPECT_TRUE(Bond::from_spec(BondId{0}, spec).stereo_atoms().empty());
}

TEST(Bond, SetStereoAtomsReplacesTheList) {
  Bond b = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  const std::vector<AtomId> three{AtomId{3}, AtomId{2}, AtomId{9}};
  b.set_stereo_atoms(three);
  EXPECT_EQ(b.stereo_atoms(), three);
  b.set_stereo_atoms({});
  EXPECT_TRUE(b.stereo_atoms().empty());
}

// The list lives outside the row: copies must not share it, and an emptied list equals one never set.
TEST(Bond, StereoAtomsCopyAndCompareAsValues) {
  const Bond fresh = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  Bond b = fresh;
  b.set_stereo_atoms({AtomId{2}, AtomId{3}});
  Bond copy = b;
  EXPECT_EQ(copy, b);
  copy.map_stereo_atoms([](AtomId a) { return a == AtomId{3} ? AtomId{4} : a; });
  EXPECT_EQ(copy.stereo_atoms(), (std::vector<AtomId>{AtomId{2}, AtomId{4}}));
  EXPECT_EQ(b.stereo_atoms(), (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
  EXPECT_NE(copy, b);

  copy = b;  // assignment over a list of its own
  EXPECT_EQ(copy, b);
  copy.set_stereo_atoms({AtomId{2}, AtomId{3}, AtomId{5}});
  EXPECT_EQ(copy.stereo_atoms().size(), 3u);
  EXPECT_NE(copy, b);

  copy.clear_stereo_atoms();
  EXPECT_EQ(copy, fresh);
  copy.set_stereo_atoms(std::vector<AtomId>{});
  EXPECT_EQ(copy, fresh);
  Bond moved = std::move(b);
  EXPECT_EQ(moved.stereo_atoms(), (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
}

// The stereo atoms, properties, query and scratch flags share one block out of the row: it exists
// only while one of them differs from its default, copies own theirs, and a bond whose fields went
// back to their defaults equals (and holds as little as) one that never set them.
TEST(Bond, RareFieldsHaveABlockOnlyWhileOneIsSet) {
  const Bond fresh = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  EXPECT_TRUE(fresh.rare_fields.empty());

  struct Case {
    const char* name;
    void (*set)(Bond&);
    void (*reset)(Bond&);
  };
  const Case cases[] = {
      {"stereo atoms", [](Bond& b) { b.set_stereo_atoms({AtomId{2}, AtomId{3}}); },
       [](Bond& b) { b.clear_stereo_atoms(); }},
      {"properties",
       [](Bond& b) {
         ASSERT_TRUE(
             b.edit_properties([](PropertyStore& p) { return p.insert(PropertyText("k"), PropertyValue::of_int(1)); }));
       },
       [](Bond& b) { ASSERT_TRUE(b.edit_properties([](PropertyStore& p) { return p.remove("k"); })); }},
      {"query", [](Bond& b) { b.set_query(BondQuery{}); }, [](Bond& b) { EXPECT_TRUE(b.take_query()); }},
      {"temporary flags", [](Bond& b) { b.set_temporary_flags(6); }, [](Bond& b) { b.set_temporary_flags(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bond b = fresh;
    c.set(b);
    EXPECT_FALSE(b.rare_fields.empty());
    EXPECT_NE(b, fresh);
    Bond copy = b;
    EXPECT_EQ(copy, b);
    c.reset(copy);
    EXPECT_TRUE(copy.rare_fields.empty());
    EXPECT_EQ(copy, fresh);
    EXPECT_FALSE(b.rare_fields.empty());  // the copy's block was its own
    copy = b;
    EXPECT_EQ(copy, b);
  }

  // Edits that leave every field at its default make no block.
  Bond b = fresh;
  ASSERT_TRUE(b.edit_properties([](PropertyStore& p) { return p.clear_computed(); }));
  ASSERT_TRUE(b.edit_properties([](PropertyStore& p) { return p.remove("k"); }));
  b.set_properties(PropertyStore{});
  b.clear_stereo_atoms();
  b.set_query({});
  b.set_temporary_flags(0);
  b.map_stereo_atoms([](AtomId a) { return a; });
  EXPECT_FALSE(b.take_query());
  EXPECT_TRUE(b.rare_fields.empty());
}

// A shared block is never written through: each edit of a bond that shares it changes that bond
// alone, and the holder and the other bonds that share it keep what it holds.
TEST(Bond, EditsOfASharedBlockChangeOnlyTheEditedBond) {
  // Static, as a reader keeps its shared fields: they outlive every bond that shares them.
  static const BondRareFields held = [] {
    BondRareFields f;
    EXPECT_TRUE(f.properties.insert(PropertyText("t"), PropertyValue::of_int(2)));
    return f;
  }();
  static const BondRareFieldsBox shared = BondRareFieldsBox::shared(held);
  Bond fresh = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  fresh.rare_fields = shared;
  const Bond other = fresh;
  ASSERT_NE(other.properties().get("t"), nullptr);
  ASSERT_EQ(*other.properties().get("t")->as_int(), 2);

  struct Case {
    const char* name;
    void (*edit)(Bond&);
    bool keeps_t;
  };
  const Case cases[] = {
      {"stereo atoms", [](Bond& b) { b.set_stereo_atoms({AtomId{2}, AtomId{3}}); }, true},
      {"property added",
       [](Bond& b) {
         ASSERT_TRUE(
             b.edit_properties([](PropertyStore& p) { return p.insert(PropertyText("k"), PropertyValue::of_int(1)); }));
       },
       true},
      {"property removed",
       [](Bond& b) { ASSERT_TRUE(b.edit_properties([](PropertyStore& p) { return p.remove("t"); })); }, false},
      {"properties replaced", [](Bond& b) { b.set_properties(PropertyStore{}); }, false},
      {"query", [](Bond& b) { b.set_query(BondQuery{}); }, true},
      {"temporary flags", [](Bond& b) { b.set_temporary_flags(6); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bond b = fresh;
    c.edit(b);
    EXPECT_NE(b, other);
    EXPECT_EQ(b.properties().get("t") != nullptr, c.keeps_t);
    EXPECT_EQ(other, fresh);
    EXPECT_EQ(shared.get(), held);
    // A copy of the edited bond is its own again, and equal to it.
    const Bond copy = b;
    EXPECT_EQ(copy, b);
  }
  // Assigning over a shared block and back leaves the block as it was.
  Bond b = fresh;
  b.rare_fields = BondRareFieldsBox{};
  EXPECT_TRUE(b.rare_fields.empty());
  b.rare_fields = other.rare_fields;
  EXPECT_EQ(b, other);
  EXPECT_EQ(shared.get(), held);
}

// The ends take 32 bits; the largest id that fits is kept whole, and a wider one is never kept as
// its truncation.
TEST(BondDeathTest, EndsHoldThirtyTwoBitsAndStopOnWider) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
  Bond b;
  b.begin = AtomId{top};
  b.end = b.begin;
  EXPECT_EQ(index(b.begin), top);
  EXPECT_EQ(AtomId{b.end}, AtomId{top});
  EXPECT_TRUE(BondEnd::fits(top));
  EXPECT_FALSE(BondEnd::fits(top + 1));
  EXPECT_DEATH(b.end = AtomId{top + 1}, "bond row cannot hold atom id 4294967296 in 32 bits");
  EXPECT_DEATH(static_cast<void>(Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{top + 2}})),
               "bond row cannot hold atom id 4294967297 in 32 bits");
}

}  // namespace
}  // namespace quillmere::model
