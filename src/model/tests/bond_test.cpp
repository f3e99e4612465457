// Tests of bond rows made from bond descriptions.
#include "quillmere/model/bond.hpp"

#include <gtest/gtest.h>

#include <vector>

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
  EXPECT_EQ(b.stereo_atoms, (std::vector<AtomId>{AtomId{4}, AtomId{7}}));
  EXPECT_TRUE(b.unknown_stereo);
  EXPECT_EQ(b.properties, spec.properties);
  EXPECT_FALSE(b.query);
  EXPECT_EQ(b.temporary_flags, 0u);

  spec.stereo_atoms.reset();
  EXPECT_TRUE(Bond::from_spec(BondId{0}, spec).stereo_atoms.empty());
}

TEST(Bond, SetStereoAtomsReplacesTheList) {
  Bond b = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  const std::vector<AtomId> three{AtomId{3}, AtomId{2}, AtomId{9}};
  b.set_stereo_atoms(three);
  EXPECT_EQ(b.stereo_atoms, three);
  b.set_stereo_atoms({});
  EXPECT_TRUE(b.stereo_atoms.empty());
}

// The list lives outside the row: copies must not share it, and an emptied list equals one never set.
TEST(Bond, StereoAtomsCopyAndCompareAsValues) {
  const Bond fresh = Bond::from_spec(BondId{0}, BondSpec{.begin = AtomId{0}, .end = AtomId{1}});
  Bond b = fresh;
  b.stereo_atoms = {AtomId{2}, AtomId{3}};
  Bond copy = b;
  EXPECT_EQ(copy, b);
  copy.stereo_atoms[1] = AtomId{4};
  EXPECT_EQ(b.stereo_atoms, (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
  EXPECT_NE(copy, b);

  copy = b;  // assignment over a list of its own
  EXPECT_EQ(copy, b);
  copy.stereo_atoms.push_back(AtomId{5});
  EXPECT_EQ(copy.stereo_atoms.size(), 3u);
  EXPECT_NE(copy, b);

  copy.stereo_atoms.clear();
  EXPECT_EQ(copy, fresh);
  copy.stereo_atoms = std::vector<AtomId>{};
  EXPECT_EQ(copy, fresh);
  Bond moved = std::move(b);
  EXPECT_EQ(moved.stereo_atoms, (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
}

}  // namespace
}  // namespace quillmere::model
