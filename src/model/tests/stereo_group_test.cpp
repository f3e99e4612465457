// Tests of stereo groups: merging absolute groups and filtering groups after an edit.
#include "quillmere/model/stereo_group.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using test::table;
using K = StereoGroupKind;

// Checks how absolute stereo groups are merged, how groups are filtered once rows have been
// removed, and how groups are cloned and compared. Inputs and expected results both come from
// group(), which turns plain numbers into typed ids through atom_ids and bond_ids, so whole groups
// can be compared by value. The filter test is a table: a case holds its groups, removal marks,
// remap tables and expected groups, and one loop runs them. The tests share no state.
std::vector<AtomId> atom_ids(std::initializer_list<std::uint64_t> ids) {
  std::vector<AtomId> out;
  for (auto i : ids) out.push_back(AtomId{i});
  return out;
}
std::vector<BondId> bond_ids(std::initializer_list<std::uint64_t> ids) {
  std::vector<BondId> out;
  for (auto i : ids) out.push_back(BondId{i});
  return out;
}

// The defaults, no id and write id 0, are also what a merged absolute group carries, so a call
// with just a kind and atoms can describe a merge result.
StereoGroup group(K kind, std::initializer_list<std::uint64_t> atoms, std::initializer_list<std::uint64_t> bonds = {},
                  std::optional<std::uint32_t> id = std::nullopt, std::uint32_t write_id = 0) {
  return StereoGroup{.id = id, .write_id = write_id, .kind = kind, .atoms = atom_ids(atoms), .bonds = bond_ids(bonds)};
}

TEST(MergeAbsoluteStereoGroups, FewerThanTwoAbsoluteGroupsComeBackAsTheyAre) {
  // A single absolute group is not rebuilt: it keeps its place between the Or groups and its id
  // and write id of 4, which a merge would have reset.
  const std::vector<StereoGroup> groups = {group(K::Or, {1}, {}, 1, 1), group(K::Absolute, {2}, {}, 4, 4),
                                           group(K::Or, {3}, {}, 2, 2)};
  EXPECT_EQ(merge_absolute_stereo_groups(groups), groups);
  EXPECT_TRUE(merge_absolute_stereo_groups({}).empty());
}

TEST(MergeAbsoluteStereoGroups, MergedGroupComesLastWithTheLastGroupFirst) {
  const StereoGroup a = group(K::Absolute, {1, 2}, {7}, 1, 1);
  const StereoGroup c = group(K::And, {3}, {}, 2, 2);
  const StereoGroup b = group(K::Absolute, {5, 1}, {8, 9}, 3, 3);
  // The atoms of b, 5 and 1, come before those of a, 1 and 2, giving 5, 1, 1, 2; the bonds 8, 9
  // and 7 follow the same rule. Group c moves up to position 0 because both absolute groups leave
  // their old places.
  const auto merged = merge_absolute_stereo_groups({a, c, b});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], c);
  // Repeats stay; no id and write id 0.
  EXPECT_EQ(merged[1], group(K::Absolute, {5, 1, 1, 2}, {8, 9, 7}, std::nullopt, 0));
}

TEST(MergeAbsoluteStereoGroups, EmptyAbsoluteGroupsCount) {
  // The group without members still makes up the pair that triggers the merge, so one group comes
  // back, not two.
  const auto merged = merge_absolute_stereo_groups({group(K::Absolute, {}), group(K::Absolute, {4})});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0], group(K::Absolute, {4}));
}

// Marks hold one byte per old row, with 1 for a removed row. The tables map old rows to new ones,
// and the expected groups use the new numbers.
struct EditCase {
  const char* name;
  std::vector<StereoGroup> groups;
  std::vector<std::uint8_t> removed_atoms, removed_bonds;
  RowTable atom_table, bond_table;
  std::vector<StereoGroup> expected;
};

TEST(FilterStereoGroupsAfterEdit, KeepsRenumbersOrDropsEachGroup) {
  // Five atoms, atom 3 removed; three bonds, bond 1 removed (the bond at atom 3).
  const std::vector<std::uint8_t> atoms_gone = {0, 0, 0, 1, 0};
  const std::vector<std::uint8_t> bond_gone = {0, 1, 0};
  // Rows after the removed one move down by one, so old atom 4 becomes 3 and old bond 2 becomes 1.
  const RowTable atoms = table({0, 1, 2, -1, 3});
  const RowTable bonds = table({0, -1, 1});
  // Atoms {3, 4} become {3}: old 3 leaves and old 4 takes its number. When the removed atom is
  // listed twice the whole group goes, although atom 0 survives. In the last case atom 4 has no
  // mark; a missing mark counts as not removed, so the table still maps it to 3.
  const std::vector<EditCase> cases = {
      {"only a removed atom", {group(K::Or, {3})}, atoms_gone, bond_gone, atoms, bonds, {}},
      {"a removed atom among others",
       {group(K::Or, {3, 4}, {}, 7, 2)},
       atoms_gone,
       bond_gone,
       atoms,
       bonds,
       {group(K::Or, {3}, {}, 7, 2)}},
      {"a removed atom listed twice", {group(K::And, {3, 0, 3})}, atoms_gone, bond_gone, atoms, bonds, {}},
      {"a removed bond leaves, the rest stays",
       {group(K::Or, {0}, {1, 2})},
       atoms_gone,
       bond_gone,
       atoms,
       bonds,
       {group(K::Or, {0}, {1})}},
      {"only a removed bond", {group(K::Or, {}, {1})}, atoms_gone, bond_gone, atoms, bonds, {}},
      {"a member outside the table", {group(K::Or, {9})}, atoms_gone, bond_gone, atoms, bonds, {}},
      {"an empty group", {group(K::Absolute, {})}, atoms_gone, bond_gone, atoms, bonds, {}},
      {"survivors keep their order",
       {group(K::Or, {4}, {}, 1), group(K::Or, {3}, {}, 2), group(K::And, {0, 1}, {}, 3)},
       atoms_gone,
       bond_gone,
       atoms,
       bonds,
       {group(K::Or, {3}, {}, 1), group(K::And, {0, 1}, {}, 3)}},
      {"marks shorter than the rows", {group(K::Or, {4, 2})}, {0, 0, 0, 1}, {}, atoms, bonds, {group(K::Or, {3, 2})}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_stereo_groups_after_edit(c.groups, c.removed_atoms, c.removed_bonds, c.atom_table, c.bond_table),
              c.expected);
  }
}

TEST(StereoGroup, CloneAllAndEquality) {
  // The second group has no members, so cloning and comparing cover that case too.
  const std::vector<StereoGroup> groups = {group(K::Or, {1, 2}, {0}, 1, 1), group(K::And, {})};
  const auto copy = StereoGroup::clone_all(groups);
  EXPECT_TRUE(stereo_groups_eq(copy, groups));
  auto other = copy;
  // The write id takes part in equality, so changing it alone makes the lists differ.
  other[0].write_id = 2;
  EXPECT_FALSE(stereo_groups_eq(other, groups));
  // A list that is just a prefix of the other is not equal to it.
  EXPECT_FALSE(stereo_groups_eq(std::vector{groups[0]}, groups));
}

}  // namespace
}  // namespace quillmere::model
