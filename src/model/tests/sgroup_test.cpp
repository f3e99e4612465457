// Tests of substance groups: the role-pruning setter, the survival test and renumbering.
#include "quillmere/model/sgroup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using test::table;
using Roles = std::map<BondId, SGroupBondRole>;
constexpr auto Crossing = SGroupBondRole::Crossing;
constexpr auto Contained = SGroupBondRole::Contained;

// Of the roles for bonds 2, 4 and 9, only that of bond 4 survives the new list of 4 and 7. Bond 7
// is listed but had no role, and none is made up for it.
TEST(SubstanceGroup, BondSetterDropsRolesOfUnlistedBonds) {
  SubstanceGroup g;
  g.bond_roles = {{BondId{2}, Crossing}, {BondId{4}, Contained}, {BondId{9}, Crossing}};
  g = std::move(g).with_indexed_list({BondId{4}, BondId{7}});
  EXPECT_EQ(g.bonds, (std::vector<BondId>{BondId{4}, BondId{7}}));
  EXPECT_EQ(g.bond_roles, (Roles{{BondId{4}, Contained}}));
}

// A group that refers to every kind of row: atoms 0 and 2, bonds 1 and 3, parent atom 4, an
// attachment point on atom 2 leaving atom 5, a crossing-bond vector on bond 3, parent group 1.
SubstanceGroup full_group() {
  // The remap test below reads these values back: with_buffer_field_1 fills atoms,
  // with_indexed_list bonds, with_buffer_field_2 head_crossing_bonds, with_buffer_field_3
  // crossing_bond_correspondence and with_buffer_field_4 cstates.
  SubstanceGroup g =
      SubstanceGroup{}
          .with_buffer_field_1({AtomId{0}, AtomId{2}})
          .with_indexed_list({BondId{1}, BondId{3}})
          .with_buffer_field_2({BondId{3}})
          .with_buffer_field_3({BondId{1}})
          .with_parent_atoms({AtomId{4}})
          .with_attach_points({{.atom = AtomId{2}, .leaving_atom = AtomId{5}, .label = PropertyText("A"), .order = 1}})
          .with_buffer_field_4({{BondId{3}, {1.0, 2.0, 0.0}}})
          .with_connection(SGroupConnection::Tag::HeadToTail)
          .with_bracket_style(SGroupBracketStyle::unknown(PropertyText("odd")));
  g.id = SubstanceGroupId{2};
  g.kind = SubstanceGroupKind::generic(PropertyText("XYZ"));
  g.parent = SubstanceGroupId{1};
  g.label = PropertyText("lbl");
  // Roles are set after the bond list because the list's setter prunes them. One of each kind is
  // needed, since remapping keeps Contained and drops Crossing.
  g.bond_roles = {{BondId{1}, Crossing}, {BondId{3}, Contained}};
  g.data_fields = {PropertyText("d")};
  return g;
}

TEST(SubstanceGroup, RemapCarriesEveryReference) {
  const SubstanceGroup g = full_group();
  // Atom 1 and bond 0 removed; every later row moves down by one. Group 0 removed.
  const RowTable atoms = table({0, -1, 1, 2, 3, 4});
  const RowTable bonds = table({-1, 0, 1, 2});
  const RowTable groups = table({-1, 0, 1});
  // The group's new id is passed in and not looked up in the group table, which serves for the
  // parent.
  auto r = remap_index_lists(g, SubstanceGroupId{1}, atoms, bonds, groups);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, SubstanceGroupId{1});
  EXPECT_EQ(r->atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
  EXPECT_EQ(r->bonds, (std::vector<BondId>{BondId{0}, BondId{2}}));
  EXPECT_EQ(r->head_crossing_bonds, (std::vector<BondId>{BondId{2}}));
  EXPECT_EQ(r->crossing_bond_correspondence, (std::vector<BondId>{BondId{0}}));
  EXPECT_EQ(r->parent_atoms, (std::vector<AtomId>{AtomId{3}}));
  EXPECT_EQ(r->parent, SubstanceGroupId{0});
  ASSERT_EQ(r->attach_points.size(), 1u);
  EXPECT_EQ(r->attach_points[0], (SGroupAttachPoint{AtomId{1}, AtomId{4}, PropertyText("A"), 1}));
  ASSERT_EQ(r->cstates.size(), 1u);
  EXPECT_EQ(r->cstates[0], (SGroupCState{BondId{2}, {1.0, 2.0, 0.0}}));
  EXPECT_EQ(r->bond_roles, (Roles{{BondId{2}, Contained}}));  // crossing roles are not carried over
  // Everything else is copied unchanged.
  EXPECT_EQ(r->kind, g.kind);
  EXPECT_EQ(r->label, g.label);
  EXPECT_EQ(r->connection, g.connection);
  EXPECT_EQ(r->bracket_style, g.bracket_style);
  EXPECT_EQ(r->data_fields, g.data_fields);
  // This query takes no group table, so a yes says nothing about whether the parent group
  // survives.
  EXPECT_TRUE(g.all_references_mapped(atoms, bonds));
}

TEST(SubstanceGroup, RemapGivesNothingWhenAnyReferenceIsLost) {
  const SubstanceGroup g = full_group();
  const RowTable atoms = table({0, 1, 2, 3, 4, 5});
  const RowTable bonds = table({0, 1, 2, 3});
  const RowTable groups = table({0, 1, 2});
  // Through identity tables the group comes back as it was, less its crossing roles.
  SubstanceGroup same = g;
  same.bond_roles = {{BondId{3}, Contained}};
  EXPECT_EQ(remap_index_lists(g, SubstanceGroupId{2}, atoms, bonds, groups), same);

  // Each case loses one reference through otherwise complete tables. A table that ends too early
  // counts as a loss as well: five atom rows have no entry for leaving atom 5.
  struct Lost {
    const char* name;
    RowTable atoms, bonds, groups;
    bool listed;  // whether all_references_mapped still answers yes
    std::optional<BondId> extra_role = std::nullopt;
  };
  const std::vector<Lost> cases = {
      {"member atom", table({0, 1, -1, 3, 4, 5}), bonds, groups, false},
      {"member bond", atoms, table({0, -1, 2, 3}), groups, false},
      {"parent atom", table({0, 1, 2, 3, -1, 5}), bonds, groups, false},
      {"leaving atom", table({0, 1, 2, 3, 4, -1}), bonds, groups, false},
      {"atom table too short", table({0, 1, 2, 3, 4}), bonds, groups, false},
      {"crossing-bond vector bond", atoms, table({0, 1, 2}), groups, false},
      {"parent group dropped", atoms, bonds, table({0, -1, 2}), true},
      {"removed bond of a role, not listed", atoms, table({-1, 1, 2, 3}), groups, true, BondId{0}},
  };
  for (const Lost& c : cases) {
    SCOPED_TRACE(c.name);
    SubstanceGroup h = g;
    // Bond 0 is given a role without being in the bond list. Losing it still makes the remap give
    // nothing, while all_references_mapped, which does not count such a role, answers yes.
    if (c.extra_role) h.bond_roles[*c.extra_role] = Contained;
    EXPECT_FALSE(remap_index_lists(h, SubstanceGroupId{0}, c.atoms, c.bonds, c.groups));
    EXPECT_EQ(h.all_references_mapped(c.atoms, c.bonds), c.listed);
  }
}

TEST(SubstanceGroup, EmptyListsAndPlainAttachPointsMap) {
  SubstanceGroup g;
  g.attach_points = {{.atom = AtomId{1}}};
  // Empty bond and group tables are enough when the group refers to no bond and has no parent.
  // Atom 1 maps to 0, and the absent leaving atom stays absent and is not taken for a lost
  // reference.
  auto r = remap_index_lists(g, SubstanceGroupId{0}, table({-1, 0}), table({}), table({}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->atoms.empty());
  EXPECT_EQ(r->attach_points[0].atom, AtomId{0});
  EXPECT_FALSE(r->attach_points[0].leaving_atom);
}

TEST(SubstanceGroup, EqualityIsByValue) {
  SubstanceGroup a = full_group();
  SubstanceGroup b = a;
  EXPECT_TRUE(substance_groups_eq(std::vector{a}, std::vector{b}));
  b.cstates[0].vector[2] = -0.0;  // 0.0 and -0.0 are the same value
  EXPECT_EQ(a, b);
  // Both groups get the same NaN, so they differ in no stored value, yet they compare unequal
  // because doubles are compared by value and not by bits.
  a.cstates[0].vector[0] = b.cstates[0].vector[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(a, b);  // a NaN never equals anything
  EXPECT_FALSE(substance_groups_eq(std::vector{full_group()}, {}));
  EXPECT_NE(SubstanceGroupKind::generic(PropertyText("A")), SubstanceGroupKind::generic(PropertyText("B")));
  EXPECT_EQ(name(SubstanceGroupKind::Tag::StructuralRepeatUnit), "StructuralRepeatUnit");
  EXPECT_EQ(name(SGroupBracketStyle::Tag::None), "None");
}

}  // namespace
}  // namespace quillmere::model
