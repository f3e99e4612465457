// Tests of topology edits: removals and appends with their remaps, the lists that follow the rows,
// Mol-file endpoint lists, the editor's bond operations and immediate bond removal.
#include "quillmere/model/topology_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::EndpointParseKind;

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Tests the editing of a molecule's rows from the first removal or append to the finished topology
// and its remap. The helpers form a chain: parts() builds rows, topology() validates them, open()
// starts an editor, and apply() consumes the editor and unwraps the result. Ordinary removals just
// mark rows, so row numbers stay put until the edit is applied. Removal with an
// ImmediateBondRemoval context renumbers the rows at once instead. The later tests call the
// helpers for endpoint lists, stereo references and bond rows directly, without an editor.
Topology::Parts parts(std::uint64_t n, const Pairs& pairs) {
  Topology::Parts p;
  p.atoms = test::atoms(n);
  for (auto [u, v] : pairs) p.bonds.push_back(test::bond(p.bonds.size(), u, v));
  return p;
}

// Passes on the four row lists but not the adjacency held in Parts. Tests that expect invalid rows
// call from_parts themselves, since a failure here counts as a test failure and prints the error's
// message.
Topology topology(Topology::Parts p) {
  auto t = Topology::from_parts(std::move(p.atoms), std::move(p.bonds), std::move(p.substance_groups),
                                std::move(p.stereo_groups));
  EXPECT_TRUE(t) << t.error().message();
  return *std::move(t);
}

TopologyEditor open(Topology::Parts p) { return TopologyEditor(topology(std::move(p))); }

// Takes the editor by value, so callers move it in and are done with it. Tests that expect the
// edit to fail call apply_topology_edit directly to get at the error.
TopologyEditResult apply(TopologyEditor e) {
  auto r = apply_topology_edit(std::move(e));
  EXPECT_TRUE(r) << r.error().message();
  return *std::move(r);
}

// Keeps the stored begin and end order and leaves out the bond ids, so a comparison covers
// endpoints and row order.
Pairs bond_pairs(const Topology& t) {
  Pairs out;
  for (const Bond& b : t.bonds()) out.emplace_back(index(b.begin), index(b.end));
  return out;
}

// The removals use old row numbers. The four tables of the remap are, in order, atoms old to new,
// atoms new to old, bonds old to new and bonds new to old; bonds_after uses new atom numbers.
struct RemovalCase {
  const char* name;
  std::uint64_t atoms;
  Pairs bonds;
  std::vector<std::uint64_t> removed_atoms;
  Pairs removed_bonds;
  IndexRemap remap;
  Pairs bonds_after;
};

TEST(ApplyTopologyEdit, RemovesRowsAndReturnsTheRemap) {
  using test::table;
  // In the ring, removing atoms 4 and 1 leaves 0, 2 and 3, which become 0, 1 and 2. Of the five
  // bonds just 2-3 touches neither removed atom, so old bond 2 becomes row 0 with endpoints 1-2.
  const std::vector<RemovalCase> cases = {
      {"middle atom of a chain",
       3,
       {{0, 1}, {1, 2}},
       {1},
       {},
       {table({0, -1, 1}), table({0, 2}), table({-1, -1}), table({})},
       {}},
      {"one bond of a chain",
       3,
       {{0, 1}, {1, 2}},
       {},
       {{1, 0}},
       {table({0, 1, 2}), table({0, 1, 2}), table({-1, 0}), table({1})},
       {{1, 2}}},
      {"two atoms of a ring",
       5,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}},
       {4, 1},
       {},
       {table({0, -1, 1, 2, -1}), table({0, 2, 3}), table({-1, -1, 0, -1, -1}), table({2})},
       {{1, 2}}},
      {"atom and a bond elsewhere",
       4,
       {{0, 1}, {1, 2}, {2, 3}},
       {3},
       {{0, 1}},
       {table({0, 1, 2, -1}), table({0, 1, 2}), table({-1, 0, -1}), table({1})},
       {{1, 2}}},
      {"a bond that does not exist",
       3,
       {{0, 1}},
       {},
       {{0, 2}},
       {table({0, 1, 2}), table({0, 1, 2}), table({0}), table({0})},
       {{0, 1}}},
      {"nothing", 2, {{0, 1}}, {}, {}, IndexRemap::identity(2, 1), {{0, 1}}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TopologyEditor e = open(parts(c.atoms, c.bonds));
    // The numbers need no adjusting between calls, because the rows do not move before the edit is
    // applied. That is why the ring case can list its atoms in any order.
    for (std::uint64_t a : c.removed_atoms) ASSERT_TRUE(e.remove_atom(a));
    // Endpoints may come in either order, as {1, 0} shows, and a pair without a bond still returns
    // success.
    for (auto [a, b] : c.removed_bonds) ASSERT_TRUE(e.remove_bond_between(a, b));
    TopologyEditResult r = apply(std::move(e));
    EXPECT_EQ(r.remap, c.remap);
    EXPECT_EQ(bond_pairs(r.topology), c.bonds_after);
  }
}

TEST(ApplyTopologyEdit, ClearsComputedPropertiesOnlyWhenSomethingWasRemoved) {
  auto with_computed = [] {
    Topology::Parts p = parts(3, {{0, 1}, {1, 2}});
    // EXPECT is used here because the ASSERT macros return without a value, which a lambda that
    // returns Parts does not allow.
    for (Atom& a : p.atoms) EXPECT_TRUE(a.properties.props.set_computed(PropertyText("_x"), PropertyValue::of_int(1)));
    EXPECT_TRUE(p.bonds[0].edit_properties(
        [](PropertyStore& props) { return props.set_computed(PropertyText("_y"), PropertyValue::of_int(2)); }));
    // This value goes in through insert and not set_computed, so it is an ordinary property and
    // has to outlive the removal that clears the computed ones.
    EXPECT_TRUE(p.bonds[0].edit_properties(
        [&](auto& props) { return props.insert(PropertyText("kept"), PropertyValue::of_int(3)); }));
    return p;
  };

  TopologyEditor removing = open(with_computed());
  ASSERT_TRUE(removing.remove_atom(2));
  TopologyEditResult removed = apply(std::move(removing));
  for (const Atom& a : removed.topology.atoms()) EXPECT_EQ(a.properties.props.get("_x"), nullptr);
  // Bond 0 does not touch the removed atom 2, yet it loses its computed value too: one removal
  // clears computed values across the surviving rows.
  EXPECT_EQ(removed.topology.bonds()[0].properties().get("_y"), nullptr);
  EXPECT_NE(removed.topology.bonds()[0].properties().get("kept"), nullptr);

  // Appending only: the old rows keep their positions and their computed values.
  TopologyEditor appending = open(with_computed());
  // The new atom's id is known before the edit is applied: with three atoms present it is row 3,
  // and the next call can already use it as an endpoint.
  const AtomId added = appending.add_atom(AtomSpec{*Element::from_atomic_number(8u), {}});
  EXPECT_EQ(added, AtomId{3});
  ASSERT_TRUE(appending.add_bond(2, 3, BondOrder::Single));
  TopologyEditResult appended = apply(std::move(appending));
  // Old-to-new tables have entries for old rows alone, so they keep their length of three atoms
  // and two bonds. The appended rows show up in the new-to-old tables as unmapped entries.
  EXPECT_EQ(appended.remap.atom_old_to_new, test::table({0, 1, 2}));
  EXPECT_EQ(appended.remap.atom_new_to_old, test::table({0, 1, 2, -1}));
  EXPECT_EQ(appended.remap.bond_old_to_new, test::table({0, 1}));
  EXPECT_EQ(appended.remap.bond_new_to_old, test::table({0, 1, -1}));
  EXPECT_NE(appended.topology.atoms()[0].properties.props.get("_x"), nullptr);
  EXPECT_NE(appended.topology.bonds()[0].properties().get("_y"), nullptr);
}

// The expected stereo value and stereo atoms are separate fields because an edit can clear the
// atoms and leave the value.
struct StereoCase {
  const char* name;
  BondStereo stereo;
  std::vector<std::uint64_t> removed_atoms;
  Pairs removed_bonds;
  BondStereo stereo_after;
  std::vector<AtomId> stereo_atoms_after;
};

TEST(ApplyTopologyEdit, StereoReferencesFollowOrGo) {
  // 0-1=2-3 with a branch 4 on atom 1; the double bond references atoms 0 and 3.
  const std::vector<StereoCase> cases = {
      {"reference atom removed", BondStereo::Trans, {3}, {}, BondStereo::None, {}},
      {"bond to a reference removed", BondStereo::Trans, {}, {{2, 3}}, BondStereo::None, {}},
      {"unrelated atom removed", BondStereo::Cis, {4}, {}, BondStereo::Cis, {AtomId{0}, AtomId{3}}},
      {"E keeps its value", BondStereo::E, {3}, {}, BondStereo::E, {}},
      {"branch atom before the references", BondStereo::Trans, {}, {{1, 4}}, BondStereo::Trans, {AtomId{0}, AtomId{3}}},
  };
  for (const StereoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Topology::Parts p = parts(5, {{0, 1}, {1, 2}, {2, 3}, {1, 4}});
    p.bonds[1].order = BondOrder::Double;
    p.bonds[1].stereo = c.stereo;
    p.bonds[1].set_stereo_atoms({AtomId{0}, AtomId{3}});
    TopologyEditor e = open(std::move(p));
    for (std::uint64_t a : c.removed_atoms) ASSERT_TRUE(e.remove_atom(a));
    for (auto [a, b] : c.removed_bonds) ASSERT_TRUE(e.remove_bond_between(a, b));
    TopologyEditResult r = apply(std::move(e));
    // The double bond is still row 1 in each case, because the removals take bond 2 or bond 3,
    // both of which come after it.
    const Bond& db = r.topology.bonds()[1];
    EXPECT_EQ(db.stereo, c.stereo_after);
    EXPECT_EQ(db.stereo_atoms(), c.stereo_atoms_after);
  }
}

TEST(ApplyTopologyEdit, SubstanceGroupsSurviveWithEverythingTheyName) {
  // Groups 0 (atoms 0, 1), 1 (atom 3, parent 0), 2 (atom 4, parent 1), 3 (atoms 2, 3, bonds 1, 2 with
  // a crossing and a contained role); atom 1 is removed.
  Topology::Parts p = parts(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  // Group ids are set to the positions, so the parent fields below can name groups by row number.
  for (std::uint64_t i = 0; i < 4; ++i) p.substance_groups.emplace_back().id = SubstanceGroupId{i};
  p.substance_groups[0].atoms = {AtomId{0}, AtomId{1}};
  p.substance_groups[1].atoms = {AtomId{3}};
  p.substance_groups[1].parent = SubstanceGroupId{0};
  p.substance_groups[2].atoms = {AtomId{4}};
  p.substance_groups[2].parent = SubstanceGroupId{1};
  p.substance_groups[3].atoms = {AtomId{2}, AtomId{3}};
  p.substance_groups[3] = std::move(p.substance_groups[3]).with_indexed_list({BondId{2}, BondId{3}});
  p.substance_groups[3].bond_roles = {{BondId{2}, SGroupBondRole::Crossing}, {BondId{3}, SGroupBondRole::Contained}};
  TopologyEditor e = open(std::move(p));
  // Atom 1 takes bonds 0 and 1 with it, so atoms 2 and 3 become 1 and 2, and bonds 2 and 3 become
  // 0 and 1. Group 0 names the lost atom and goes; groups 1 and 2 go through their parents,
  // although atoms 3 and 4 survive.
  ASSERT_TRUE(e.remove_atom(1));
  TopologyEditResult r = apply(std::move(e));

  ASSERT_EQ(r.topology.substance_groups().size(), 1u);  // a lost parent takes its descendants along
  const SubstanceGroup& g = r.topology.substance_groups()[0];
  EXPECT_EQ(g.id, SubstanceGroupId{0});
  EXPECT_EQ(g.atoms, (std::vector{AtomId{1}, AtomId{2}}));
  EXPECT_EQ(g.bonds, (std::vector{BondId{0}, BondId{1}}));
  EXPECT_EQ(g.bond_roles, (std::map<BondId, SGroupBondRole>{{BondId{1}, SGroupBondRole::Contained}}));
}

TEST(ApplyTopologyEdit, RenumbersSurvivingGroupParents) {
  Topology::Parts p = parts(4, {{0, 1}, {2, 3}});
  for (std::uint64_t i = 0; i < 3; ++i) p.substance_groups.emplace_back().id = SubstanceGroupId{i};
  p.substance_groups[0].atoms = {AtomId{0}};
  p.substance_groups[1].atoms = {AtomId{2}};
  p.substance_groups[2].atoms = {AtomId{3}};
  p.substance_groups[2].parent = SubstanceGroupId{1};
  TopologyEditor e = open(std::move(p));
  // Group 0 goes with its atom, so groups 1 and 2 become 0 and 1. The parent field has to follow
  // the same shift, from 1 to 0, or the last group would name itself as its parent.
  ASSERT_TRUE(e.remove_atom(0));
  TopologyEditResult r = apply(std::move(e));
  ASSERT_EQ(r.topology.substance_groups().size(), 2u);
  EXPECT_EQ(r.topology.substance_groups()[1].id, SubstanceGroupId{1});
  EXPECT_EQ(r.topology.substance_groups()[1].parent, SubstanceGroupId{0});
}

TEST(ApplyTopologyEdit, StrayRoleOfARemovedBondDoesNotFailTheEdit) {
  // The group lists bond 0 only, but carries a role for bond 1, which the edit removes. The group
  // itself loses nothing, so it stays, without that role.
  Topology::Parts p = parts(3, {{0, 1}, {1, 2}});
  SubstanceGroup& g = p.substance_groups.emplace_back();
  g.atoms = {AtomId{0}, AtomId{1}};
  g.bonds = {BondId{0}};
  g.bond_roles = {{BondId{0}, SGroupBondRole::Contained}, {BondId{1}, SGroupBondRole::Contained}};
  // A substance group without atoms or bonds has nothing to lose and stays, unlike an empty stereo
  // group, which the filter drops.
  p.substance_groups.emplace_back().id = SubstanceGroupId{1};
  TopologyEditor e = open(std::move(p));
  ASSERT_TRUE(e.remove_bond_between(1, 2));
  TopologyEditResult r = apply(std::move(e));
  ASSERT_EQ(r.topology.substance_groups().size(), 2u);
  EXPECT_EQ(r.topology.substance_groups()[0].bond_roles,
            (std::map<BondId, SGroupBondRole>{{BondId{0}, SGroupBondRole::Contained}}));
  EXPECT_EQ(r.topology.substance_groups()[1].id, SubstanceGroupId{1});
}

TEST(ApplyTopologyEdit, StereoGroupsLoseTheBondsAtRemovedAtoms) {
  Topology::Parts p = parts(4, {{0, 1}, {1, 2}, {2, 3}});
  // Removing atom 3 also removes bond 2, which joins atoms 2 and 3. The And group still has atom 1
  // and stays without the bond; the Or group has nothing left and is dropped.
  p.stereo_groups = {StereoGroup{.kind = StereoGroupKind::And, .atoms = {AtomId{1}}, .bonds = {BondId{2}}},
                     StereoGroup{.kind = StereoGroupKind::Or, .atoms = {}, .bonds = {BondId{2}}}};
  TopologyEditor e = open(std::move(p));
  ASSERT_TRUE(e.remove_atom(3));
  TopologyEditResult r = apply(std::move(e));
  ASSERT_EQ(r.topology.stereo_groups().size(), 1u);
  EXPECT_EQ(r.topology.stereo_groups()[0].atoms, std::vector{AtomId{1}});
  EXPECT_TRUE(r.topology.stereo_groups()[0].bonds.empty());
}

TEST(ApplyTopologyEdit, TemplateAttachmentOrdersFollowOrFail) {
  Topology::Parts p = parts(3, {{0, 1}, {1, 2}});
  // Atom 0 refers to atom 2, which becomes atom 1 once the atom between them is gone.
  p.atoms[0].properties.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{2}, "a"}}));
  TopologyEditor e = open(std::move(p));
  ASSERT_TRUE(e.remove_atom(1));
  TopologyEditResult r = apply(std::move(e));
  EXPECT_EQ(r.topology.atoms()[0].properties.template_attachment_order()->entries()[0].target, AtomId{1});

  p = parts(3, {{0, 1}, {1, 2}});
  // Here the referenced atom itself is removed. Such an entry is not dropped quietly: the whole
  // edit fails, with the remap error attached as its source.
  p.atoms[2].properties.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{0}, "a"}}));
  TopologyEditor f = open(std::move(p));
  ASSERT_TRUE(f.remove_atom(0));
  auto failed = apply_topology_edit(std::move(f));
  ASSERT_FALSE(failed);
  // The message uses the numbers from before the edit; the holder, atom 2, would have become atom
  // 1.
  EXPECT_EQ(failed.error().message(),
            "atom 2 template attachment remap failed: template attachment entry 0 loses referenced atom 0");
  EXPECT_TRUE(failed.error().source());
}

// The removed atom is a zero-based row, while the numbers in the text start at 1, so row 5 is the
// atom written as 6.
struct EndpointCase {
  const char* name;
  const char* text;
  std::uint64_t removed;
  std::optional<std::string> after;  // none: both endpoint properties gone
};

TEST(FixBondEndPoints, RewritesTheList) {
  // In the first case 6 is taken out, 7 moves down to 6 and the leading count goes from 3 to 2.
  // The count is lowered per removed atom and not recounted, so "(2 3)" keeps its 2 although it
  // lists one atom. When no count is left both properties go. Text without the enclosing
  // parentheses is not treated as a list and stays as it is.
  const std::vector<EndpointCase> cases = {
      {"later numbers move down", "(3 3 6 7)", 5, "(2 3 6)"},
      {"atom not listed", "(2 3 5)", 0, "(2 2 4)"},
      {"last atom leaves", "(1 3)", 2, std::nullopt},
      {"count short of its atoms", "(2 3)", 9, "(2 3)"},
      {"extra spaces", "( 2  3 5 )", 2, "(1 4)"},
      {"count already zero", "(0 3)", 2, std::nullopt},
      {"no parentheses", "2 3 5", 2, "2 3 5"},
      {"one byte", "(", 0, "("},
  };
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bond b = test::bond(4, 0, 1);
    ASSERT_TRUE(b.edit_properties([&](auto& props) {
      return props.insert(PropertyText(k_mol_file_bond_end_points_key), PropertyValue::of_string(PropertyText(c.text)));
    }));
    // The attach property is set so that the test can check that it leaves together with the
    // endpoint list.
    ASSERT_TRUE(b.edit_properties([&](auto& props) {
      return props.insert(PropertyText(k_mol_file_bond_attach_key), PropertyValue::of_string(PropertyText("ALL")));
    }));
    ASSERT_TRUE(fix_bond_end_points(b, c.removed, c.text));
    const PropertyValue* v = b.properties().get(k_mol_file_bond_end_points_key);
    if (c.after) {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->as_string()->view(), *c.after);
    } else {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(b.properties().get(k_mol_file_bond_attach_key), nullptr);
    }
  }
}

TEST(FixBondEndPoints, ReportsTheFirstBadTokenAndChangesNothing) {
  struct Case {
    const char* text;
    std::uint64_t token_index;
    std::string_view token;
  };
  // Token 0 is the count, so in "(2 x 5)" the bad token has index 1. Empty or blank parentheses
  // report an empty token 0, meaning that the count itself is required.
  for (const Case& c : {Case{"(2 x 5)", 1, "x"}, Case{"()", 0, ""}, Case{"(   )", 0, ""}, Case{"(2 3 y)", 2, "y"}}) {
    SCOPED_TRACE(c.text);
    Bond b = test::bond(4, 0, 1);
    ASSERT_TRUE(b.edit_properties([&](auto& props) {
      return props.insert(PropertyText(k_mol_file_bond_end_points_key), PropertyValue::of_string(PropertyText(c.text)));
    }));
    // The copy lets the last check compare the whole bond, so a partly rewritten list would be
    // noticed.
    const Bond before = b;
    auto r = fix_bond_end_points(b, 1, c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (TopologyEditError::BondEndPointsParse{.bond = BondId{4},
                                                                .token_index = c.token_index,
                                                                .token = PropertyText(c.token),
                                                                .kind = EndpointParseKind::InvalidArgument}));
    EXPECT_EQ(b, before);
  }
}

TEST(ApplyTopologyEdit, EndpointListsLoseRemovedAtomsHighestFirst) {
  Topology::Parts p = parts(8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}});
  ASSERT_TRUE(p.bonds[0].edit_properties([&](auto& props) {
    return props.insert(PropertyText(k_mol_file_bond_end_points_key),
                        PropertyValue::of_string(PropertyText("(3 3 6 7)")));
  }));
  ASSERT_TRUE(p.bonds[3].edit_properties([&](auto& props) {
    return props.insert(PropertyText(k_mol_file_bond_end_points_key),
                        PropertyValue::of_string(PropertyText("(2 x 5)")));
  }));
  TopologyEditor e = open(std::move(p));
  ASSERT_TRUE(e.remove_atom(2));
  ASSERT_TRUE(e.remove_atom(5));
  ASSERT_TRUE(e.remove_atom(7));  // takes bond 3 with its unreadable list along, so it is never read
  // The removed rows 7, 5 and 2 are written as 8, 6 and 3 in the list. Taking 8 changes nothing,
  // taking 6 gives "(2 3 6)", and taking 3 gives "(1 5)". Going from high to low keeps the rows
  // still to be handled at their old numbers.
  TopologyEditResult r = apply(std::move(e));
  EXPECT_EQ(r.topology.bonds()[0].properties().get(k_mol_file_bond_end_points_key)->as_string()->view(), "(1 5)");

  p = parts(3, {{0, 1}});
  ASSERT_TRUE(p.bonds[0].edit_properties([&](auto& props) {
    return props.insert(PropertyText(k_mol_file_bond_end_points_key),
                        PropertyValue::of_string(PropertyText("(2 x 5)")));
  }));
  TopologyEditor f = open(std::move(p));
  // Atom 2 has no bonds, so bond 0 survives. Its list must then be rewritten for the new
  // numbering, and the bad token fails the edit.
  ASSERT_TRUE(f.remove_atom(2));
  auto failed = apply_topology_edit(std::move(f));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().get_if<TopologyEditError::BondEndPointsParse>(), nullptr);
}

TEST(ParseEndPointToken, ReadsTheLongestDecimalPrefix) {
  // The kind is compared just when no value is expected; its default suits the tokens without a
  // decimal prefix.
  struct Case {
    std::string token;
    std::optional<std::uint32_t> value;
    EndpointParseKind kind = EndpointParseKind::InvalidArgument;
  };
  // The number is read as a decimal and cut towards zero, so "3.9" gives 3 and "-0.5" gives an
  // acceptable 0, while "-1" does not fit an unsigned value. An exponent without digits is
  // ignored, so "1e" is 1. 4294967295 is the largest 32-bit value and one more is unrepresentable;
  // 1e400 is too large even for the decimal reading and gets its own kind. Values too small to
  // hold, such as 1e-400, become 0 and are not errors.
  const std::vector<Case> cases = {
      {"3.9", 3},
      {"1e2", 100},
      {"1E2", 100},
      {"12x", 12},
      {"-0.5", 0},
      {"  7", 7},
      {"+5", 5},
      {".5", 0},
      {"5.", 5},
      {"1e", 1},
      {"2e+1", 20},
      {"4294967295", 4294967295u},
      {"1e-400", 0},
      {"0." + std::string(400, '0') + "1", 0},
      {"-1", std::nullopt, EndpointParseKind::UnrepresentableEndpoint},
      {"4294967296", std::nullopt, EndpointParseKind::UnrepresentableEndpoint},
      {"1e400", std::nullopt, EndpointParseKind::OutOfRange},
      {std::string(400, '9'), std::nullopt, EndpointParseKind::OutOfRange},
      {"x", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const Case& c : cases) {
    // Two of the tokens run to hundreds of digits, so the trace is cut to 20 characters.
    SCOPED_TRACE(c.token.substr(0, 20));
    auto r = parse_end_point_token(c.token, BondId{0}, 0);
    if (c.value) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().get_if<TopologyEditError::BondEndPointsParse>()->kind, c.kind);
    }
  }
  // The token is printed as byte values; 120 is the character code of x.
  EXPECT_EQ(parse_end_point_token("x", BondId{4}, 1).error().message(),
            "ENDPTS token 1 PropertyText([120]) on bond 4 failed: no decimal prefix was found");
}

TEST(TopologyEditor, OpensOnlyValidTopologies) {
  // An editor is opened on a topology, and rows that break an invariant never become one.
  Topology::Parts p = parts(2, {{0, 1}});
  // This overload takes the adjacency from the caller. It is built from bonds that are valid, so
  // the atom id changed on the next line is the one broken rule.
  p.adjacency = Adjacency::from_valid_topology(2, p.bonds);
  p.atoms[1].id = AtomId{3};
  auto t = Topology::from_parts(std::move(p));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "atom at position 1 has id 3, expected 1");
}

TEST(TopologyEditor, RemovalChecksIndices) {
  TopologyEditor e = open(parts(3, {{0, 1}}));
  EXPECT_EQ(e.remove_atom(3).error().message(), "atom 3 is out of range for 3 atoms");
  // The first endpoint is in range, so the error has to name the second one, together with the
  // atom count it was checked against.
  EXPECT_EQ(e.remove_bond_between(0, 5).error(),
            (TopologyEditError::AtomOutOfRange{.atom = AtomId{5}, .atom_count = 3}));
  ASSERT_TRUE(e.remove_bond_between(0, 2));  // not bonded: nothing happens
  // Marks are 1 for removed rows, so a count of zero means that the call for an unbonded pair
  // marked nothing.
  EXPECT_EQ(std::ranges::count(e.removed_bonds(), 1), 0);
  EXPECT_EQ(std::ranges::count(e.removed_atoms(), 1), 0);
}

TEST(TopologyEditor, AddBondChecksBeforeChanging) {
  TopologyEditor e = open(parts(4, {{0, 1}}));
  // The returned number is the bond count after the append, not the row of the new bond: one bond
  // was there, so the result is 2 and the new row is 1.
  ASSERT_EQ(*e.add_bond(1, 2, BondOrder::Single), 2u);
  struct Case {
    const char* name;
    std::uint64_t begin;
    std::uint64_t end;
    std::string message;
  };
  // The duplicate check ignores endpoint order and also sees bonds appended during this edit. The
  // self-loop message names bond 2, the row the refused bond would have taken.
  const std::vector<Case> cases = {
      {"existing bond", 0, 1, "bond 0-1 already exists"},
      {"existing bond reversed", 1, 0, "bond 1-0 already exists"},
      {"pending bond reversed", 2, 1, "bond 2-1 already exists"},
      {"self-loop", 3, 3, "invalid edited topology: bond 2 is a self-loop on atom 3"},
      {"begin out of range", 4, 0, "atom 4 is out of range for 4 atoms"},
      {"end out of range", 0, 9, "atom 9 is out of range for 4 atoms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = e.add_bond(c.begin, c.end, BondOrder::Single);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    // Rows and removal marks must stay the same length, so a refused bond may not leave an entry
    // in either list.
    EXPECT_EQ(e.rows().bonds.size(), 2u);
    EXPECT_EQ(e.removed_bonds().size(), 2u);
  }
  // Inserting a complete bond row goes through the same duplicate check; its differing id of 9
  // does not make it a new bond.
  Bond taken = test::bond(9, 2, 1);
  EXPECT_FALSE(e.insert_bond(taken));
  EXPECT_EQ(e.rows().bonds.size(), 2u);
}

TEST(TopologyEditor, AddedBondsAreAppendedRows) {
  Topology::Parts p = parts(3, {{0, 1}});
  // A non-default value is put on an atom that will get a bond, so that the reset made by the
  // append can be seen.
  p.atoms[2].properties.source_valence_facts = SourceAtomValenceFacts{4, 0};
  TopologyEditor e = open(std::move(p));
  // An aromatic order marks the new bond and both of its end atoms as aromatic; atom 0 is not part
  // of the bond and keeps its flag.
  ASSERT_EQ(*e.add_bond(1, 2, BondOrder::Aromatic), 2u);
  const Bond& added = e.rows().bonds[1];
  EXPECT_EQ(added.id, BondId{1});
  EXPECT_TRUE(added.is_aromatic);
  EXPECT_TRUE(e.rows().atoms[1].properties.is_aromatic);
  EXPECT_TRUE(e.rows().atoms[2].properties.is_aromatic);
  EXPECT_FALSE(e.rows().atoms[0].properties.is_aromatic);
  EXPECT_EQ(e.rows().atoms[2].properties.source_valence_facts, SourceAtomValenceFacts{});
  EXPECT_EQ(*e.bond_between(2, 1), BondId{1});
  EXPECT_EQ(*e.bond_between(0, 1), BondId{0});
  // An unbonded pair with valid indices is a successful lookup with an empty result, not an error.
  EXPECT_EQ(*e.bond_between(0, 2), std::nullopt);

  // Insertion keeps the order and direction of the given bond but replaces its id: 7 becomes 2,
  // the row it lands in.
  Bond b = test::bond(7, 0, 2);
  b.order = BondOrder::Dative;
  b.direction = BondDirection::EndUpRight;
  ASSERT_EQ(*e.insert_bond(b), 3u);
  EXPECT_EQ(e.rows().bonds[2].id, BondId{2});
  EXPECT_EQ(e.rows().bonds[2].order, BondOrder::Dative);
  EXPECT_EQ(e.rows().bonds[2].direction, BondDirection::EndUpRight);

  // Removing an atom after appends sees the appended bonds at it.
  ASSERT_TRUE(e.remove_atom(2));
  // Appended bonds 1 (1-2) and 2 (0-2) both touch atom 2 and are marked; bond 0 joins atoms 0 and
  // 1 and stays.
  EXPECT_EQ(std::vector(e.removed_bonds().begin(), e.removed_bonds().end()), (std::vector<std::uint8_t>{0, 1, 1}));
  // A bond added at a removed atom is removed with it.
  const AtomId extra = e.add_atom(AtomSpec{});
  ASSERT_TRUE(e.add_bond(index(extra), 2, BondOrder::Single));
  EXPECT_EQ(e.removed_bonds().back(), 1);
  TopologyEditResult r = apply(std::move(e));
  EXPECT_EQ(bond_pairs(r.topology), (Pairs{{0, 1}}));
  // The atom appended as row 3 moves to row 2 because old atom 2 is gone. It has no old row, hence
  // the unmapped last entry.
  EXPECT_EQ(r.remap.atom_new_to_old, test::table({0, 1, -1}));
}

struct Recorder {
  std::vector<BondId> removed;
};

TEST(TopologyEditor, ImmediateRemovalRenumbersEverythingAtOnce) {
  // Chain 0-1-2-3-4; groups: 0 (bond 1, index 10), 1 (PARENT 10), 2 (bond 3, parent group 0 by field),
  // 3 (nothing, PARENT 99).
  Topology::Parts p = parts(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  // The double bond 2-3 uses atom 1 as a reference, reached from atom 2 through the bond about to
  // be removed. Its stereo therefore has to be cleared although the bond survives.
  p.bonds[2].order = BondOrder::Double;
  p.bonds[2].stereo = BondStereo::Trans;
  p.bonds[2].set_stereo_atoms({AtomId{1}, AtomId{4}});
  for (std::uint64_t i = 0; i < 4; ++i) p.substance_groups.emplace_back().id = SubstanceGroupId{i};
  p.substance_groups[0].bonds = {BondId{1}};
  // Groups can also be linked through properties: "PARENT" holds the "index" number of another
  // group, not its row. Group 1 therefore belongs to group 0 without a parent field, while 99
  // matches no group and has no effect.
  ASSERT_TRUE(p.substance_groups[0].props.insert(PropertyText("index"), PropertyValue::of_uint(10)));
  ASSERT_TRUE(p.substance_groups[1].props.insert(PropertyText("PARENT"), PropertyValue::of_uint(10)));
  p.substance_groups[2].bonds = {BondId{3}};
  p.substance_groups[2].bond_roles = {{BondId{3}, SGroupBondRole::Crossing}};
  ASSERT_TRUE(p.substance_groups[3].props.insert(PropertyText("PARENT"), PropertyValue::of_uint(99)));
  p.substance_groups[3].parent = SubstanceGroupId{2};
  // The first stereo group consists of the removed bond alone and is dropped; the second keeps
  // atom 0 and bond 3, which becomes bond 2.
  p.stereo_groups = {StereoGroup{.bonds = {BondId{1}}},
                     StereoGroup{.atoms = {AtomId{0}}, .bonds = {BondId{1}, BondId{3}}}};
  TopologyEditor e = open(std::move(p));

  // These lists belong to the caller and are changed in place through the pointer in the context.
  // List 1 holds just the removed bond, so its whole entry goes; list 2 loses bond 1, and its bond
  // 3 becomes 2 with the order kept.
  std::map<std::uint64_t, std::vector<BondId>> lists = {{1, {BondId{1}}}, {2, {BondId{3}, BondId{1}, BondId{0}}}};
  Recorder rec;
  // The context joins the caller's bond lists, a callback told about the removed bond, and a
  // reader that turns a group property into a number and may fail.
  ImmediateBondRemoval ctx{
      &lists, [&](BondId b) { rec.removed.push_back(b); },
      [](const PropertyValue& v) -> Result<std::uint32_t, TopologyEditError> { return *v.as_uint(); }};
  ASSERT_TRUE(e.remove_bond_between(2, 1, ctx));

  // The rows the editor holds now are a valid topology of their own.
  auto made = Topology::from_parts(Topology::Parts(e.rows()));
  ASSERT_TRUE(made) << made.error().message();
  const Topology& t = *made;
  EXPECT_EQ(bond_pairs(t), (Pairs{{0, 1}, {2, 3}, {3, 4}}));
  EXPECT_EQ(t.bonds()[1].stereo, BondStereo::None);  // it used atom 1 across the removed bond
  EXPECT_TRUE(t.bonds()[1].stereo_atoms().empty());
  // The callback receives the number the bond had before the rows were renumbered.
  EXPECT_EQ(rec.removed, std::vector{BondId{1}});
  EXPECT_EQ(lists, (std::map<std::uint64_t, std::vector<BondId>>{{2, {BondId{2}, BondId{0}}}}));
  ASSERT_EQ(t.substance_groups().size(), 2u);  // the hit group and its "PARENT" child went
  EXPECT_EQ(t.substance_groups()[0].id, SubstanceGroupId{0});
  EXPECT_EQ(t.substance_groups()[0].bonds, std::vector{BondId{2}});
  EXPECT_EQ(t.substance_groups()[0].bond_roles,
            (std::map<BondId, SGroupBondRole>{{BondId{2}, SGroupBondRole::Crossing}}));
  // Groups 2 and 3 move to rows 0 and 1, so the parent field changes from 2 to 0.
  EXPECT_EQ(t.substance_groups()[1].parent, SubstanceGroupId{0});
  ASSERT_EQ(t.stereo_groups().size(), 1u);
  EXPECT_EQ(t.stereo_groups()[0].bonds, std::vector{BondId{2}});
  EXPECT_EQ(e.removed_bonds().size(), 3u);
  // The initial count drops along with the rows, from 4 to 3, which makes the rows after the
  // removal the starting point of the remaining edit.
  EXPECT_EQ(e.initial_bond_count(), 3u);

  // The edit goes on from the new rows.
  ASSERT_TRUE(e.remove_atom(4));
  TopologyEditResult r = apply(std::move(e));
  EXPECT_EQ(bond_pairs(r.topology), (Pairs{{0, 1}, {2, 3}}));
  // The remap counts from the rows after the immediate removal, so it has three entries and not
  // four. Bond 3-4, by then row 2, goes with atom 4.
  EXPECT_EQ(r.remap.bond_old_to_new, test::table({0, 1, -1}));
}

TEST(TopologyEditor, FailedImmediateRemovalChangesNothing) {
  // Bond 0 belongs to group 0, while the parent cycle runs between groups 2 and 3: index 20 has
  // parent 30 and index 30 has parent 20. A cycle anywhere among the groups is enough to refuse
  // the removal, even away from the bond.
  auto cyclic = [] {
    Topology::Parts p = parts(3, {{0, 1}, {1, 2}});
    for (std::uint64_t i = 0; i < 4; ++i) p.substance_groups.emplace_back().id = SubstanceGroupId{i};
    p.substance_groups[0].bonds = {BondId{0}};
    // Groups 2 and 3 name each other as parents.
    for (auto [g, index, parent] : {std::tuple{2u, 20u, 30u}, std::tuple{3u, 30u, 20u}}) {
      EXPECT_TRUE(p.substance_groups[g].props.insert(PropertyText("index"), PropertyValue::of_uint(index)));
      EXPECT_TRUE(p.substance_groups[g].props.insert(PropertyText("PARENT"), PropertyValue::of_uint(parent)));
    }
    return p;
  };
  auto read = [](const PropertyValue& v) -> Result<std::uint32_t, TopologyEditError> { return *v.as_uint(); };
  // Any error would do here; this one has a fixed message, which shows below that the reader's
  // error is handed back unchanged.
  auto refuse = [](const PropertyValue&) -> Result<std::uint32_t, TopologyEditError> {
    return fail(TopologyEditError::NullBondAtom{});
  };

  for (bool cycle : {true, false}) {
    SCOPED_TRACE(cycle ? "cycle" : "reader error");
    TopologyEditor e = open(cyclic());
    // A copy of the rows taken before the call, against which the bonds, adjacency and substance
    // groups are compared after the failure.
    const Topology::Parts before = e.rows();
    std::map<std::uint64_t, std::vector<BondId>> lists = {{0, {BondId{0}, BondId{1}}}};
    std::vector<BondId> told;
    // Naming the reader type for one choice lets the other lambda convert to it, so both choices
    // have one type.
    ImmediateBondRemoval ctx{&lists, [&](BondId b) { told.push_back(b); }, cycle ? GroupNumberReader(read) : refuse};
    auto r = e.remove_bond_between(0, 1, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), cycle ? "source SubstanceGroup SubstanceGroupId(2) has a cyclic raw PARENT hierarchy"
                                         : "NULL atom passed in");
    EXPECT_EQ(e.rows().bonds, before.bonds);
    EXPECT_EQ(e.rows().adjacency, before.adjacency);
    EXPECT_EQ(e.rows().substance_groups, before.substance_groups);
    // The caller's lists and the callback are covered by the same rule: nothing outside the editor
    // may hear of a removal that did not happen.
    EXPECT_EQ(lists.at(0).size(), 2u);
    EXPECT_TRUE(told.empty());
  }
}

TEST(ClearStereoReferencesToBond, ClearsBondsThatLookAcrossIt) {
  // 0-1=2-3=4; bond 1 references (0, 3), bond 3 references (2, 5); bond 2 (2-3) goes.
  std::vector<Bond> bonds = test::bonds({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  // Bond 1 (1-2) ends at atom 2 and looks across the removed bond to atom 3. Bond 3 (3-4) does the
  // same from the other side, looking from atom 3 to atom 2.
  bonds[1].stereo = BondStereo::Cis;
  bonds[1].set_stereo_atoms({AtomId{0}, AtomId{3}});
  bonds[3].stereo = BondStereo::E;
  bonds[3].set_stereo_atoms({AtomId{2}, AtomId{5}});
  bonds[4].stereo = BondStereo::Trans;
  // Bond 4 (4-5) names atom 3 as a reference but does not end at atom 2 or 3, so merely mentioning
  // an end of the removed bond must not clear it.
  bonds[4].set_stereo_atoms({AtomId{3}, AtomId{6}});
  // The function clears references and leaves the row itself in the list, so the indices checked
  // below are still the ones set up above.
  clear_stereo_references_to_bond(bonds, 2);
  EXPECT_EQ(bonds[1].stereo, BondStereo::None);
  EXPECT_TRUE(bonds[1].stereo_atoms().empty());
  EXPECT_EQ(bonds[3].stereo, BondStereo::E);
  EXPECT_TRUE(bonds[3].stereo_atoms().empty());
  EXPECT_EQ(bonds[4].stereo, BondStereo::Trans);  // not at either end of the removed bond
  EXPECT_EQ(bonds[4].stereo_atoms().size(), 2u);
}

TEST(BondRowHelpers, CopyPropertiesAndSetEndpoints) {
  Bond target = test::bond(0, 0, 1);
  ASSERT_TRUE(
      target.edit_properties([&](auto& props) { return props.insert(PropertyText("b"), PropertyValue::of_int(1)); }));
  ASSERT_TRUE(
      target.edit_properties([&](auto& props) { return props.insert(PropertyText("a"), PropertyValue::of_int(2)); }));
  Bond source = test::bond(1, 1, 2);
  ASSERT_TRUE(
      source.edit_properties([&](auto& props) { return props.insert(PropertyText("c"), PropertyValue::of_int(3)); }));
  ASSERT_TRUE(
      source.edit_properties([&](auto& props) { return props.insert(PropertyText("b"), PropertyValue::of_int(4)); }));

  Bond merged = target;
  // With true the source is merged into the target: b is overwritten in place with 4 and stays
  // first, a is kept, and c is appended at the end.
  copy_bond_properties(merged, source, true);
  ASSERT_EQ(merged.properties().size(), 3u);
  EXPECT_EQ(merged.properties().entries()[0].key.view(), "b");
  EXPECT_EQ(merged.properties().entries()[0].value, PropertyValue::of_int(4));
  EXPECT_EQ(merged.properties().entries()[2].key.view(), "c");
  Bond replaced = target;
  // With false the target's own properties are discarded, so a is gone and the source's entries
  // remain in their order.
  copy_bond_properties(replaced, source, false);
  EXPECT_EQ(replaced.properties(), source.properties());

  Bond moved = with_endpoints(source, BondId{5}, AtomId{7}, AtomId{8}, std::pair{AtomId{6}, AtomId{9}});
  EXPECT_EQ(moved.id, BondId{5});
  EXPECT_EQ(moved.stereo_atoms(), (std::vector{AtomId{6}, AtomId{9}}));
  // The stereo atoms come from the last argument alone; passing none gives an empty list even
  // though the bond copied from had atoms 6 and 9.
  EXPECT_TRUE(with_endpoints(moved, BondId{0}, AtomId{0}, AtomId{1}, std::nullopt).stereo_atoms().empty());
}

}  // namespace
}  // namespace quillmere::model
