// Stereo-group pruning, CX reference collection, bond-direction clearing and writer atom lists.
#include "quillmere/core/stereo/stereo_group_ops.hpp"

#include <gtest/gtest.h>

#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using model::StereoGroup;
using model::StereoGroupKind;
using testing::mol;
using types::BondDirection;
using types::BondStereo;
using types::ChiralTag;

// The fixed id and kind keep the groups comparable, so expected and actual differ just in what a
// test varies. The default write id is nonzero so that a cleared one, 0, can be seen.
StereoGroup group(std::vector<AtomId> atoms, std::vector<BondId> bonds = {}, std::uint32_t write_id = 7) {
  return StereoGroup{.id = 3,
                     .write_id = write_id,
                     .kind = StereoGroupKind::And,
                     .atoms = std::move(atoms),
                     .bonds = std::move(bonds)};
}

TEST(StereoGroupOps, CleanupKeepsDropsOrPrunesGroups) {
  // Bonds are numbered in the order they are written: bond 0 joins atoms 0 and 1, bond 1 joins
  // atoms 1 and 2. Atoms 1 and 3 receive tags below, while atoms 0 and 5 stay untagged and so
  // cannot remain in a group.
  model::Topology t = mol("CC(C)C(C)CC=CC");
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  t.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  EXPECT_TRUE(t.set_stereo_groups({
      group({AtomId{1}, AtomId{3}}, {BondId{1}}),  // untouched: keeps write id
      group({AtomId{1}, AtomId{5}}),               // loses atom 5: write id cleared
      group({AtomId{0}, AtomId{5}}, {BondId{1}}),  // no atom left: dropped despite the atropisomer bond
      group({AtomId{3}}, {BondId{0}}),             // loses its plain bond only
  }));
  ASSERT_TRUE(cleanup_stereo_groups(t));
  // The surviving groups keep their order. Losing any member, atom or bond, resets the write id to
  // 0, as the last group shows: its atom list is intact but its bond went.
  const std::vector<StereoGroup> expected = {
      group({AtomId{1}, AtomId{3}}, {BondId{1}}),
      group({AtomId{1}}, {}, 0),
      group({AtomId{3}}, {}, 0),
  };
  EXPECT_EQ(std::vector<StereoGroup>(t.stereo_groups().begin(), t.stereo_groups().end()), expected);
}

TEST(StereoGroupOps, CxReferencesMergeByKindAndNumber) {
  CxStereoGroups state;
  const AtomId a0{0}, a1{1}, a2{2}, a3{3};
  struct Ref {
    StereoGroupKind kind;
    std::uint32_t number;
    std::vector<AtomId> atoms;
  };
  const Ref refs[] = {
      {StereoGroupKind::And, 1, {a0, a1}}, {StereoGroupKind::Or, 1, {a2}}, {StereoGroupKind::And, 1, {a3, a0}}};
  // The third reference repeats And 1 and so extends the first group instead of opening a third.
  for (const Ref& r : refs) {
    auto added = add_cx_stereo_group_atoms(state, nullptr, r.kind, r.number, r.atoms);
    // The outer test is for an error and the inner flag says whether atoms were added.
    ASSERT_TRUE(added && *added);
  }
  // Each key combines kind and number, so And 1 and Or 1 stay apart as 12 and 11. Keys and groups
  // are parallel lists in order of first appearance.
  ASSERT_EQ(state.keys, (std::vector<std::uint64_t>{12, 11}));
  EXPECT_EQ(state.groups[0].atoms, (std::vector<AtomId>{a0, a1, a3, a0}));  // no de-duplication
  EXPECT_EQ(state.groups[0].id, 1u);
  EXPECT_EQ(state.groups[1].kind, StereoGroupKind::Or);

  const CxStereoGroups before = state;
  // An empty atom list is a success that reports false. It must not open an empty group, although
  // And 2 has not been seen before.
  auto none = add_cx_stereo_group_atoms(state, nullptr, StereoGroupKind::And, 2, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(state, before);

  const auto tracker = model::PropertyValue::of_int(1);
  // A tracker that is present refuses the call before anything is stored, so the state compares
  // equal to the earlier copy.
  auto tracked = add_cx_stereo_group_atoms(state, &tracker, StereoGroupKind::And, 2, {{a1}});
  ASSERT_FALSE(tracked);
  EXPECT_NE(tracked.error().get_if<StereoGroupOpError::TrackerPresent>(), nullptr);
  EXPECT_EQ(state, before);

  // Dropping one key breaks the pairing of the two lists. The error gives the group count first,
  // then the key count: 2 and 1.
  CxStereoGroups short_keys = state;
  short_keys.keys.pop_back();
  auto bad = add_cx_stereo_group_atoms(short_keys, nullptr, StereoGroupKind::And, 2, {{a1}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (StereoGroupOpError{StereoGroupOpError::KeyCountMismatch{2, 1}}));
}

TEST(StereoGroupOps, ClearSingleBondDirections) {
  model::Topology t = mol("CC=CCC#C");
  // Each bond gets a direction, including the double and triple bonds, so that a direction cleared
  // on the wrong bond type shows up.
  const BondDirection dirs[] = {BondDirection::EndUpRight, BondDirection::EndDownRight, BondDirection::BeginWedge,
                                BondDirection::Unknown, BondDirection::BeginDash};
  for (std::uint64_t i = 0; i < 5; ++i) t.mutable_bond_field(BondId{i}, &model::Bond::direction) = dirs[i];
  struct Case {
    // The flag spares the slanted direction of single bond 0. The wedge on bond 2 and the wavy
    // mark on bond 3 are cleared either way.
    bool only_wedges;
    BondDirection expected[5];
  };
  const BondDirection N = BondDirection::None;
  const Case cases[] = {
      // Bond 1 is the double bond and bond 4 the triple bond: only single bonds are touched.
      {true, {BondDirection::EndUpRight, BondDirection::EndDownRight, N, N, BondDirection::BeginDash}},
      {false, {N, BondDirection::EndDownRight, N, N, BondDirection::BeginDash}},
  };
  for (const Case& c : cases) {
    // Passing the topology as an lvalue yields a changed copy. Both cases start from the same
    // marks, so they rely on t staying as it was.
    auto out = clear_single_bond_directions(t, c.only_wedges);
    ASSERT_TRUE(out);
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(out->bond(BondId{i}).direction, c.expected[i]) << i;
    // Clearing the wavy direction would lose the fact that the stereo is unknown, so it is kept on
    // the bond as a property with the value 1.
    const model::PropertyValue* unknown = out->bond(BondId{3}).properties().get("_UnknownStereo");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(*unknown, model::PropertyValue::of_int(1));
    // A topology handed over is cleared in place to the same rows.
    auto in_place = clear_single_bond_directions(t.clone(), c.only_wedges);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(*in_place, *out);
  }
  EXPECT_EQ(t.bond(BondId{0}).direction, BondDirection::EndUpRight);  // input untouched
}

TEST(StereoGroupOps, WriterAtomListsFromAtropisomerBonds) {
  // Axis bond 2 joins atoms 1 and 3; atom 1 carries a wedge on bond 0, atom 3 nothing.
  model::Topology t = mol("CC(C)C(C)C");
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::BeginWedge;
  EXPECT_TRUE(t.edit_bond(BondId{2}, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  const StereoGroup groups[] = {group({}, {BondId{2}}), group({AtomId{1}}, {BondId{2}})};
  auto lists = copy_stereo_groups_for_atoms(t, groups);
  ASSERT_TRUE(lists);
  // There is one list per group, in group order. The second group already names atom 1, and
  // finding it again through the bond does not repeat it.
  EXPECT_EQ(*lists, (std::vector<std::vector<AtomId>>{{AtomId{1}}, {AtomId{1}}}));

  // The caller's marks make bond 3 count for atom 3.
  const std::int32_t marks[] = {-1, -1, -1, 0, -1};
  auto marked = copy_stereo_groups_for_atoms(t, std::span(groups, 1), std::span<const std::int32_t>(marks));
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked, (std::vector<std::vector<AtomId>>{{AtomId{1}, AtomId{3}}}));

  const StereoGroup out_of_range[] = {group({AtomId{9}})};
  auto bad = copy_stereo_groups_for_atoms(t, out_of_range);
  ASSERT_FALSE(bad);
  // The error carries the bad index and the atom count, 9 and 6.
  EXPECT_EQ(bad.error(), (StereoGroupOpError{StereoGroupOpError::AtomOutOfRange{9, 6}}));
}

TEST(StereoGroupOps, AtropisomerControllingAtomsAndBonds) {
  // Bond 2 joins atoms 1 and 3; each end has two other bonds.
  const model::Topology t = mol("CC(C)C(C)C");
  auto sides = bond_atropisomer_atoms_and_bonds(t, BondId{2});
  ASSERT_TRUE(sides) << sides.error().message();
  // Two layers are unwrapped: the outer one holds an error, the inner one is empty when the bond
  // cannot have two sides.
  ASSERT_TRUE(sides->has_value());
  EXPECT_EQ((*sides)->first.atom, AtomId{1});
  // The axis bond itself is left out of each side's list.
  EXPECT_EQ((*sides)->first.bonds, (std::vector<BondId>{BondId{0}, BondId{1}}));
  EXPECT_EQ((*sides)->second.atom, AtomId{3});
  EXPECT_EQ((*sides)->second.bonds.size(), 2u);

  // A terminal bond has no side at its end atom.
  auto terminal = bond_atropisomer_atoms_and_bonds(t, BondId{0});
  ASSERT_TRUE(terminal);
  EXPECT_FALSE(terminal->has_value());

  // Five bonds are numbered 0 to 4, so 5 is the first index out of range.
  auto out_of_range = bond_atropisomer_atoms_and_bonds(t, BondId{5});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error(), (StereoGroupOpError{StereoGroupOpError::BondOutOfRange{5, 5}}));
  EXPECT_EQ(StereoGroupOpError{StereoGroupOpError::BadIndex{}}.message(), "bad index");
}

}  // namespace
}  // namespace quillmere::core
