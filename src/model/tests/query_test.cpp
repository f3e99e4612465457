// Tests of query graphs: validation order and messages, the checked mutators, copies, the remap
// across an edit, the query-state check and the row conversions.
#include "quillmere/model/query.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::EntityIdentityError;
using errors::ModelValidationError;
using Order = std::vector<CoordinateDimension>;
using test::k_2d;
using test::k_3d;

// The lookup result is dereferenced unchecked, so z has to be the atomic number of an element.
// Cases that need 200, which is not one, build the identity with AtomIdentity::atomic_number
// instead.
Element element(unsigned z) { return *Element::from_atomic_number(z); }

// The number z goes into both the identity and the predicate, so the two agree until a test
// changes one of them. The id has to equal the atom's position in the graph, or validation refuses
// the row. The predicate stores z in eight bits, so z must stay below 256.
QueryAtom query_atom(std::uint64_t id, unsigned z = 6) {
  return QueryAtom{.id = AtomId{id},
                   .identity = AtomIdentity::element(element(z)),
                   .properties = {},
                   .predicate = AtomPredicate::AtomicNumber{static_cast<std::uint8_t>(z)},
                   .predicate_origin = PredicateOrigin::Explicit};
}

// The origin is CarrierDerived here but Explicit in query_atom. The remap test relies on this to
// tell a carried bond from an appended one, which it marks Explicit.
QueryBond query_bond(std::uint64_t id, std::uint64_t begin, std::uint64_t end) {
  return QueryBond{.bond = test::bond(id, begin, end),
                   .predicate = BondPredicate::Order{BondOrder::Single},
                   .predicate_origin = PredicateOrigin::CarrierDerived};
}

// C0-C1-O2, adjacency in bond order.
QueryGraph chain() {
  QueryGraph g;
  g.atoms = {query_atom(0), query_atom(1), query_atom(2, 8)};
  g.bonds = {query_bond(0, 0, 1), query_bond(1, 1, 2)};
  // Adjacency is derived from the bond rows, so the bonds must be set first, and 3 has to match
  // the atom count. Atom 1 ends up with two entries, for bond 0 and then bond 1, which is why the
  // out-of-order case swaps the entries of that list.
  g.adjacency = build_query_adjacency(3, g.bonds);
  return g;
}

// The points are value-initialised because these tests look only at how many rows there are.
// Unlike atom, bond and group ids, a conformer id need not equal its position: a conformer with id
// 9 passes validation in the add_conformer_3d test.
Conformer2D empty_2d(std::uint64_t id, std::size_t points) {
  return Conformer2D{.id = id, .coords = std::vector<Point2D>(points), .props = {}};
}
Conformer3D empty_3d(std::uint64_t id, std::size_t points) {
  return Conformer3D{.id = id, .coords = std::vector<Point3D>(points), .is_3d = true, .props = {}};
}

using test::group;

// One fault and the exact text it must produce. The edit is applied to a fresh chain(), so the
// ranges in the messages are those of 3 atoms and 2 bonds.
struct BrokenQuery {
  const char* name;
  std::function<void(QueryGraph&)> breakit;
  std::string message;
};

TEST(ValidateQueryGraph, ReportsEachFailureWithItsMessage) {
  const std::vector<BrokenQuery> cases = {
      {"atom id", [](auto& g) { g.atoms[1].id = AtomId{7}; }, "query atom at position 1 has id 7, expected 1"},
      {"template target",
       [](auto& g) {
         // The attachment order can be created on its own, as it knows nothing of the graph's
         // size. Atom 3 becomes a fault only when the graph, with atoms 0 to 2, is validated, and
         // the inner error's text then follows the colon in the message.
         g.atoms[0].properties.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{3}, "a"}}));
       },
       "query atom 0 has invalid template attachment order: template attachment entry 0 references atom 3, out of "
       "range for 3 atoms"},
      {"bond id", [](auto& g) { g.bonds[1].bond.id = BondId{0}; }, "query bond at position 1 has id 0, expected 1"},
      {"bond endpoint", [](auto& g) { g.bonds[1].bond.end = AtomId{3}; }, "query bond 1 has an invalid atom endpoint"},
      {"stereo pair", [](auto& g) { g.bonds[0].bond.set_stereo_atoms({AtomId{2}, AtomId{9}}); },
       "query bond 0 has stereo atom references 2-9 outside 3 atoms"},
      {"2D rows", [](auto& g) { g.conformers_2d.push_back(empty_2d(4, 2)); },
       "query graph coordinate validation failed: 2D conformer 4 has 2 coordinate rows, expected 3"},
      {"3D rows after good 2D",
       [](auto& g) {
         // This conformer has the right 3 rows, so the failure can come only from the 3D one with
         // 4 rows. Accepted 2D rows must not end the coordinate check early.
         g.conformers_2d.push_back(empty_2d(0, 3));
         g.conformers_3d.push_back(empty_3d(1, 4));
       },
       "query graph coordinate validation failed: 3D conformer 1 has 4 coordinate rows, expected 3"},
      {"source order",
       [](auto& g) {
         // One 3D conformer is stored while the order lists one 2D entry. The lengths agree at 1,
         // so the fault shows only when entries are counted per dimension: 1 and 0 found, 0 and 1
         // expected.
         g.conformers_3d.push_back(empty_3d(0, 3));
         g.source_conformer_order = Order{k_2d};
       },
       "query graph coordinate validation failed: source conformer order contains 1 2D and 0 3D entries; expected 0 "
       "and 1"},
      {"group id", [](auto& g) { g.substance_groups = {group(4)}; },
       "query substance group at position 0 has id SubstanceGroupId(4), expected 0"},
      {"group atom",
       [](auto& g) {
         // The group's id 0 matches its position, which gets it past the id check and on to its
         // atom references.
         g.substance_groups = {group(0)};
         g.substance_groups[0].atoms = {AtomId{5}};
       },
       "query substance group SubstanceGroupId(0) references atom 5, out of range for 3 atoms"},
      {"group bond",
       [](auto& g) {
         // Bond 2 is the first id out of range, since the chain holds bonds 0 and 1. An off-by-one
         // in the range test would let it through.
         g.substance_groups = {group(0)};
         g.substance_groups[0].bonds = {BondId{2}};
       },
       "query substance group SubstanceGroupId(0) references bond 2, out of range for 2 bonds"},
      {"group parent",
       [](auto& g) {
         // With a single group in the graph, 0 is the only group id in range, so parent 1 points
         // just past the end.
         g.substance_groups = {group(0)};
         g.substance_groups[0].parent = SubstanceGroupId{1};
       },
       "query substance group SubstanceGroupId(0) has parent SubstanceGroupId(1) out of range"},
      {"stereo group atom", [](auto& g) { g.stereo_groups = {StereoGroup{.atoms = {AtomId{3}}}}; },
       "query stereo group references atom 3 outside 3 atoms"},
      {"stereo group bond",
       [](auto& g) { g.stereo_groups = {StereoGroup{.atoms = {AtomId{0}}, .bonds = {BondId{2}}}}; },
       "query stereo group references bond 2 outside 2 bonds"},
      {"bonds out of order in a list", [](auto& g) { std::swap(g.adjacency[1][0], g.adjacency[1][1]); },
       "query graph adjacency does not match its atom and bond rows"},
      {"missing list", [](auto& g) { g.adjacency.pop_back(); },
       "query graph adjacency does not match its atom and bond rows"},
      {"extra entry", [](auto& g) { g.adjacency[2].emplace_back(0, 0); },
       "query graph adjacency does not match its atom and bond rows"},
  };
  // The unedited chain has to pass first. Otherwise a failure below could come from the fixture
  // and not from the case's edit.
  ASSERT_TRUE(validate_query_graph(chain()));
  for (const BrokenQuery& c : cases) {
    SCOPED_TRACE(c.name);
    QueryGraph g = chain();
    c.breakit(g);
    auto r = validate_query_graph(g);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ValidateQueryGraph, ChecksInTheFixedOrder) {
  // An atom id fault and an adjacency fault: the atom rows are looked at first.
  QueryGraph g = chain();
  // Either fault alone would make validation fail, so the kind of error returned shows which check
  // ran first. The variant is tested here and not the text, because only the order matters.
  g.atoms[2].id = AtomId{0};
  g.adjacency.clear();
  auto r = validate_query_graph(g);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<ModelValidationError::AtomIdMismatch>(), nullptr);
  // Only the template order's error is a source.
  g = chain();
  g.atoms[0].properties.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{3}, "a"}}));
  // The template case wraps another error, which stays reachable through source(). The coordinate
  // failure below also quotes an inner message after a colon, yet it exposes no source.
  EXPECT_TRUE(validate_query_graph(g).error().source());
  g = chain();
  g.conformers_2d.push_back(empty_2d(0, 1));
  EXPECT_FALSE(validate_query_graph(g).error().source());
}

TEST(ValidateQueryGraph, AcceptsWhatTheRecordAllows) {
  // A graph with no atoms needs no adjacency lists, so the default value is already valid.
  EXPECT_TRUE(validate_query_graph(QueryGraph{}));

  QueryGraph loop;  // a bond from atom 0 to itself appears twice in atom 0's list
  loop.atoms = {query_atom(0)};
  loop.bonds = {query_bond(0, 0, 0)};
  loop.adjacency = {{{0, 0}, {0, 0}}};
  EXPECT_TRUE(validate_query_graph(loop));

  QueryGraph g = chain();  // stereo lists of other lengths are not range-checked
  g.bonds[0].bond.set_stereo_atoms({AtomId{9}});
  // Atom 9 is out of range in both lists, of one and of three entries, and is accepted. The same
  // atom in a list of exactly two is refused by the "stereo pair" case above.
  g.bonds[1].bond.set_stereo_atoms({AtomId{0}, AtomId{1}, AtomId{9}});
  EXPECT_TRUE(validate_query_graph(g));

  g = chain();  // both collections and no order: the interleaving is simply unknown
  g.conformers_2d.push_back(empty_2d(0, 3));
  g.conformers_3d.push_back(empty_3d(0, 3));
  EXPECT_TRUE(validate_query_graph(g));
}

// The graph gets n2 and n3 conformers of each kind and the order in before, then one 3D conformer
// is added. An absent optional means that no order is recorded.
struct AddCase {
  const char* name;
  std::size_t n2;
  std::size_t n3;
  std::optional<Order> before;
  std::optional<Order> after;
};

// When no order is recorded but at most one kind is present, the order of the existing rows is
// certain and can be written out: two 2D conformers plus the new one give 2D, 2D, 3D. With both
// kinds present it cannot be recovered, so it stays absent. A recorded order just gains a 3D entry
// at its end.
TEST(QueryGraph, AddConformer3dKeepsTheSourceOrder) {
  const std::vector<AddCase> cases = {
      {"no conformers", 0, 0, std::nullopt, Order{k_3d}},
      {"two 2D conformers", 2, 0, std::nullopt, Order{k_2d, k_2d, k_3d}},
      {"one 3D conformer", 0, 1, std::nullopt, Order{k_3d, k_3d}},
      {"both kinds, no order", 1, 1, std::nullopt, std::nullopt},
      {"present order", 1, 1, Order{k_3d, k_2d}, Order{k_3d, k_2d, k_3d}},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    QueryGraph g = chain();
    for (std::size_t i = 0; i < c.n2; ++i) g.conformers_2d.push_back(empty_2d(i, 3));
    for (std::size_t i = 0; i < c.n3; ++i) g.conformers_3d.push_back(empty_3d(i, 3));
    g.source_conformer_order = c.before;
    ASSERT_TRUE(g.add_conformer_3d(empty_3d(9, 3)));
    EXPECT_EQ(g.source_conformer_order, c.after);
    EXPECT_EQ(g.conformers_3d.back().id, 9u);
    EXPECT_TRUE(validate_query_graph(g));
  }
}

TEST(QueryGraph, CheckedMutatorsLeaveTheGraphAloneOnFailure) {
  QueryGraph g = chain();
  g.conformers_2d.push_back(empty_2d(0, 3));
  g.source_conformer_order = Order{k_2d};
  // A single copy serves for three refused calls. The comparison after the last of them fails if
  // any of the three left a partial change behind.
  const QueryGraph before = g;

  auto added = g.add_conformer_3d(empty_3d(5, 2));
  ASSERT_FALSE(added);
  // The mutator reports the bare coordinate error. Full validation puts "query graph coordinate
  // validation failed:" in front of the same kind of text.
  EXPECT_EQ(added.error().message(), "3D conformer 5 has 2 coordinate rows, expected 3");

  auto ordered = g.set_source_conformer_order(Order{k_2d, k_3d});
  ASSERT_FALSE(ordered);
  EXPECT_EQ(ordered.error(), (errors::CoordinatesError::SourceConformerOrder{
                                 .two_d = 1, .three_d = 1, .expected_two_d = 1, .expected_three_d = 0}));

  std::vector<SubstanceGroup> groups = {group(0), group(1)};
  // Group 0 is valid and only group 1 is bad, naming bond 2 where the bonds are 0 and 1. The whole
  // list must be refused, with no valid groups kept from its start.
  groups[1].bonds = {BondId{2}};
  auto grouped = g.set_substance_groups(std::move(groups));
  ASSERT_FALSE(grouped);
  EXPECT_NE(grouped.error().get_if<ModelValidationError::SubstanceGroupBondOutOfRange>(), nullptr);
  EXPECT_EQ(g, before);

  // Clearing the order is allowed even though a 2D conformer is present, because an absent order
  // makes no claim about the counts.
  ASSERT_TRUE(g.set_source_conformer_order(std::nullopt));
  EXPECT_FALSE(g.source_conformer_order);
  ASSERT_TRUE(g.set_substance_groups({group(0)}));
  EXPECT_EQ(g.substance_groups.size(), 1u);

  // One group appended is checked against the rows and the groups before it.
  const QueryGraph one = g;
  // At position 1 the id 1 is right, so only the parent is at fault: group 2 does not exist. The
  // other bad group, group(0), has the opposite fault, as its id repeats that of the group already
  // stored.
  SubstanceGroup parented = group(1);
  parented.parent = SubstanceGroupId{2};
  for (SubstanceGroup bad : {group(0), parented}) {
    auto appended = g.append_substance_group(std::move(bad));
    ASSERT_FALSE(appended);
    EXPECT_EQ(g, one);
  }
  EXPECT_EQ(g.append_substance_group(group(2)).error().message(),
            "query substance group at position 1 has id SubstanceGroupId(2), expected 1");
  // Parent 0 is already in the graph, so the same group is now accepted. It is passed by copy this
  // time, as nothing later depends on moving it.
  parented.parent = SubstanceGroupId{0};
  ASSERT_TRUE(g.append_substance_group(parented));
  EXPECT_EQ(g.substance_groups.size(), 2u);
  EXPECT_TRUE(validate_query_graph(g));
}

// Fills the parts that a stripped clone drops as well as some that it keeps. The order lists two
// 2D entries and one 3D entry, matching the conformer counts, so it has to change along with them.
QueryGraph with_extras() {
  QueryGraph g = chain();
  static_cast<void>(g.props.insert(PropertyText("name"), PropertyValue::of_string(PropertyText("x"))));
  g.conformers_2d = {empty_2d(0, 3), empty_2d(1, 3)};
  g.conformers_3d = {empty_3d(0, 3)};
  g.source_conformer_order = Order{k_2d, k_3d, k_2d};
  g.stereo_groups = {StereoGroup{.kind = StereoGroupKind::Or, .atoms = {AtomId{1}}}};
  g.substance_groups = {group(0)};
  g.source_ring_info.initialized = true;
  g.source_ring_info.atom_rings = {{AtomId{0}, AtomId{1}}};
  return g;
}

TEST(QueryGraph, CloneFullOrStripped) {
  const QueryGraph g = with_extras();
  EXPECT_EQ(g.clone(false), g);

  // Stripping removes the conformers and, with them, the source order, which would otherwise count
  // rows that are gone. Rows, adjacency, groups and ring information stay equal to the source.
  const QueryGraph s = g.clone(true);
  EXPECT_EQ(s.atoms, g.atoms);
  EXPECT_EQ(s.bonds, g.bonds);
  EXPECT_EQ(s.adjacency, g.adjacency);
  EXPECT_EQ(s.stereo_groups, g.stereo_groups);
  EXPECT_EQ(s.substance_groups, g.substance_groups);
  EXPECT_EQ(s.source_ring_info, g.source_ring_info);
  EXPECT_TRUE(s.conformers_2d.empty());
  EXPECT_TRUE(s.conformers_3d.empty());
  EXPECT_FALSE(s.source_conformer_order);
  // The "name" property is gone. The one entry left is the computed-properties key holding an
  // empty string vector, so a stripped graph does not have an empty property list.
  ASSERT_EQ(s.props.size(), 1u);
  EXPECT_EQ(s.props.entries()[0].key.view(), k_computed_props_key);
  EXPECT_EQ(s.props.entries()[0].value, PropertyValue::of_string_vector({}));
}

TEST(RecursiveStructureQuery, CopiesStripTheNestedGraphOnly) {
  RecursiveStructureQuery q = RecursiveStructureQuery::create(with_extras(), 7);
  EXPECT_FALSE(q.source_smarts);
  EXPECT_TRUE(q.atom_indices.empty());
  // These two fields start out unset and empty after create, so they are filled here. Without
  // values, the checks below could not tell whether a copy keeps them.
  q.source_smarts = PropertyText("[$(CO)]");
  q.atom_indices = {1, 4};

  const AtomPredicateTree tree =
      AtomPredicateTree::all_of({AtomPredicate::AtomicNumber{6}, AtomPredicate::RecursiveSmarts{q}});
  const AtomPredicateTree copy = tree.clone();
  // Operands keep the order they were given in, so index 1 is the recursive leaf and index 0 the
  // atomic number.
  const auto& nested = std::get<AtomPredicateTree::And>(copy.node()).operands[1];
  const auto* leaf = nested.leaf()->get_if<AtomPredicate::RecursiveSmarts>();
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->value.serial_number, 7u);
  EXPECT_EQ(leaf->value.source_smarts, q.source_smarts);
  EXPECT_EQ(leaf->value.atom_indices, q.atom_indices);
  ASSERT_TRUE(leaf->value.query_graph);
  EXPECT_TRUE(leaf->value.query_graph->conformers_2d.empty());
  EXPECT_EQ(leaf->value.query_graph->props.size(), 1u);
  EXPECT_EQ(leaf->value.query_graph->atoms, q.query_graph->atoms);
  // The source keeps its own nested graph whole.
  EXPECT_EQ(q.query_graph->conformers_2d.size(), 2u);
  EXPECT_EQ(*q.query_graph, with_extras());
}

// A topology C0-C1-O2 matching `chain()`.
Topology chain_topology() {
  // The bonds run in the same direction as those of chain(), 0 to 1 and 1 to 2, because the state
  // check compares begin and end in order and not as an unordered pair.
  std::vector<Atom> atoms = test::atoms(3);
  atoms[2].element = element(8);
  return *Topology::from_parts(std::move(atoms), test::bonds({{0, 1}, {1, 2}}), {}, {});
}

TEST(CheckQueryState, ReportsTheFirstDifference) {
  const Topology t = chain_topology();
  const QueryGraph graph = chain();
  ASSERT_TRUE(check_query_state(graph.atoms, graph.bonds, t));
  auto checked = checked_query_state(graph.atoms, graph.bonds, t);
  ASSERT_TRUE(checked);
  // The checked state refers to the caller's topology by address, so that topology has to outlive
  // it.
  EXPECT_EQ(checked->topology, &t);

  struct Case {
    const char* name;
    std::function<void(QueryGraph&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"atom count", [](auto& g) { g.atoms.pop_back(); }, "query atom state has 2 rows, expected 3"},
      {"bond count", [](auto& g) { g.bonds.pop_back(); }, "query bond state has 1 rows, expected 2"},
      {"identity before ids",
       [](auto& g) {
         // The wrong id sits in row 0 and the bad identity in row 2, yet the identity is reported.
         // Identities are therefore looked at before this id mismatch, although it comes in an
         // earlier row.
         g.atoms[0].id = AtomId{5};
         g.atoms[2].identity = AtomIdentity::atomic_number(200);
       },
       "query atom row 2 (id 2) has non-Element atomic number 200, which cannot align with concrete topology"},
      {"atom id", [](auto& g) { g.atoms[1].id = AtomId{4}; }, "query atom row 1 has id AtomId(4), expected AtomId(1)"},
      {"bond id", [](auto& g) { g.bonds[1].bond.id = BondId{3}; },
       "query bond row 1 has id BondId(3), expected BondId(1)"},
      {"endpoints", [](auto& g) { std::swap(g.bonds[0].bond.begin, g.bonds[0].bond.end); },
       "query bond row 0 has endpoints (AtomId(1), AtomId(0)), expected topology endpoints (AtomId(0), AtomId(1))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryGraph changed = chain();
    c.change(changed);
    auto r = check_query_state(changed.atoms, changed.bonds, t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The chain with atom 2 removed and a new N atom 2 bonded to atom 1.
struct Edited {
  Topology topology;
  IndexRemap remap;
};
Edited edited_chain() {
  std::vector<Atom> atoms = test::atoms(3);
  atoms[0].element = element(7);  // the carried atom 0 changed element
  atoms[2].element = element(7);
  Edited e{*Topology::from_parts(std::move(atoms), test::bonds({{0, 1}, {1, 2}}), {}, {}), {}};
  // In both directions -1 marks a row without a counterpart. Old atom 2 has no new row, and new
  // atom 2 has no old one although the number is the same, so its query row must be supplied as an
  // appended one. Bond 1 is treated likewise.
  e.remap.atom_old_to_new = test::table({0, 1, -1});
  e.remap.atom_new_to_old = test::table({0, 1, -1});
  e.remap.bond_old_to_new = test::table({0, -1});
  e.remap.bond_new_to_old = test::table({0, -1});
  return e;
}

TEST(QueryGraphRemap, CarriesPredicatesAndTakesEverythingElseFromTheTopology) {
  const QueryGraph g = chain();
  const Edited e = edited_chain();
  QueryAtom new_atom = query_atom(2, 7);
  // Any differs from the atomic-number predicate that query_atom sets, so the result shows that
  // the appended row's own predicate was used.
  new_atom.predicate = AtomPredicate::Any{};
  QueryBond new_bond = query_bond(1, 1, 2);
  new_bond.predicate = BondPredicate::IsInRing{false};
  new_bond.predicate_origin = PredicateOrigin::Explicit;

  // Each appended list is a view of one local object, given as pointer and length. Both hold
  // exactly one row because the remap leaves one new atom and one new bond without an old row.
  auto r = QueryGraph::remap(g.atoms, g.bonds, e.topology, e.remap, {&new_atom, 1}, {&new_bond, 1});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->atoms.size(), 3u);
  EXPECT_EQ(r->atoms[0].identity, AtomIdentity::element(element(7)));  // new element, old predicate
  EXPECT_EQ(r->atoms[0].predicate, AtomPredicateTree(AtomPredicate::AtomicNumber{6}));
  EXPECT_EQ(r->atoms[2].predicate, AtomPredicateTree(AtomPredicate::Any{}));
  ASSERT_EQ(r->bonds.size(), 2u);
  EXPECT_EQ(r->bonds[0].predicate_origin, PredicateOrigin::CarrierDerived);
  EXPECT_EQ(r->bonds[1].predicate, BondPredicateTree(BondPredicate::IsInRing{false}));
  EXPECT_EQ(r->bonds[1].predicate_origin, PredicateOrigin::Explicit);
  EXPECT_EQ(r->bonds[1].bond, e.topology.bonds()[1]);
}

TEST(QueryGraphRemap, RefusesAppendedRowsThatDoNotFit) {
  const QueryGraph g = chain();
  const Edited e = edited_chain();
  const QueryBond new_bond = query_bond(1, 1, 2);
  struct Case {
    const char* name;
    std::vector<QueryAtom> atoms;
    std::vector<QueryBond> bonds;
    std::string message;
  };
  QueryAtom wrong_id = query_atom(5, 7);
  QueryAtom bare = query_atom(2);
  bare.identity = AtomIdentity::atomic_number(200);
  // This row has two faults, a wrong id and a number that is not an element. Here the id is
  // reported first, the reverse of check_query_state, which puts the identity first.
  QueryAtom bare_wrong_id = bare;
  bare_wrong_id.id = AtomId{4};
  const std::vector<Case> cases = {
      {"no appended atom", {}, {new_bond}, "query-state mapping appends atom row 2, which has no source query row"},
      {"one atom too many",
       {query_atom(2, 7), query_atom(3)},
       {new_bond},
       "query-state mapping supplied atom appended 2 rows, expected 1"},
      {"wrong atom id", {wrong_id}, {new_bond}, "query atom row 2 has id AtomId(5), expected AtomId(2)"},
      {"bare atomic number",
       {bare},
       {new_bond},
       "query atom row 2 (id 2) has non-Element atomic number 200, which cannot align with concrete topology"},
      {"id checked before identity",
       {bare_wrong_id},
       {new_bond},
       "query atom row 2 has id AtomId(4), expected AtomId(2)"},
      {"no appended bond",
       {query_atom(2, 7)},
       {},
       "query-state mapping appends bond row 1, which has no source query row"},
      {"wrong bond id",
       {query_atom(2, 7)},
       {query_bond(0, 1, 2)},
       "query bond row 1 has id BondId(0), expected BondId(1)"},
      {"reversed bond",
       {query_atom(2, 7)},
       {query_bond(1, 2, 1)},
       "query bond row 1 has endpoints (AtomId(2), AtomId(1)), expected topology endpoints (AtomId(1), AtomId(2))"},
      {"one bond too many",
       {query_atom(2, 7)},
       {new_bond, new_bond},
       "query-state mapping supplied bond appended 2 rows, expected 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = QueryGraph::remap(g.atoms, g.bonds, e.topology, e.remap, c.atoms, c.bonds);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }

  IndexRemap bad = e.remap;
  // The table now has 2 rows for 3 old atoms. The mapping error is reported even though the
  // appended lists are empty too, and it stays available as the source.
  bad.atom_old_to_new.pop_back();
  auto r = QueryGraph::remap(g.atoms, g.bonds, e.topology, bad, {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "query-state mapping is invalid: atom old-to-new mapping has 2 rows, expected 3");
  EXPECT_TRUE(r.error().source());
}

TEST(QueryAtom, ToAtomNeedsAnElement) {
  QueryAtom a = query_atom(3, 8);
  // A charge that is not the default shows that the properties travel to the atom along with the
  // id and the element.
  a.properties.formal_charge = -1;
  auto atom = a.to_atom();
  ASSERT_TRUE(atom);
  EXPECT_EQ(*atom, (Atom{AtomId{3}, element(8), a.properties}));

  a.identity = AtomIdentity::atomic_number(200);
  auto bare = a.to_atom();
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "query atom 3 has non-Element atomic number 200");
}

TEST(QueryBond, FromBondPrefersTheStoredQuery) {
  const BondPredicateTree fallback = BondPredicate::Order{BondOrder::Single};
  QueryBond plain = QueryBond::from_bond(test::bond(0, 0, 1), fallback);
  EXPECT_EQ(plain.predicate, fallback);
  EXPECT_EQ(plain.predicate_origin, PredicateOrigin::CarrierDerived);

  Bond b = test::bond(0, 0, 1);
  // A query stored on the bond wins over the fallback and makes the origin Explicit. It ends up in
  // the row's predicate and is taken off the bond, so the row does not hold it twice.
  b.set_query(BondQuery{BondPredicate::IsAromatic{true}});
  QueryBond stored = QueryBond::from_bond(std::move(b), fallback);
  EXPECT_EQ(stored.predicate, BondPredicateTree(BondPredicate::IsAromatic{true}));
  EXPECT_EQ(stored.predicate_origin, PredicateOrigin::Explicit);
  EXPECT_FALSE(stored.bond.query());
}

TEST(Predicate, TreesKeepOperandOrder) {
  const BondPredicateTree a =
      BondPredicateTree::any_of({BondPredicate::Order{BondOrder::Single}, BondPredicate::IsAromatic{true}});
  const BondPredicateTree b =
      BondPredicateTree::any_of({BondPredicate::IsAromatic{true}, BondPredicate::Order{BondOrder::Single}});
  EXPECT_EQ(a.clone(), a);
  EXPECT_NE(a, b);
  // The operands and their order are the same as in a, so only the kind of node, all_of against
  // any_of, makes these differ.
  EXPECT_NE(a, BondPredicateTree::all_of({BondPredicate::Order{BondOrder::Single}, BondPredicate::IsAromatic{true}}));
  EXPECT_NE(BondPredicateTree(BondPredicate::IsInRing{true}), BondPredicateTree(BondPredicate::IsAromatic{true}));
  EXPECT_EQ(BondPredicateTree::negate(BondPredicate::HasStereo{}),
            BondPredicateTree::negate(BondPredicate::HasStereo{}));
  // A default tree is the single leaf Any.
  EXPECT_EQ(AtomPredicateTree().leaf()->name(), "Any");
  EXPECT_EQ(BondPredicateTree().leaf()->index(), 0u);
  // Bond rows compare their stored queries through the trees.
  Bond x = test::bond(0, 0, 1);
  // Both bonds start out identical, so the stored queries alone decide the comparisons below.
  // Queries a and b hold the same operands in a different order, which is enough to make the bonds
  // unequal.
  Bond y = x;
  x.set_query(BondQuery{a});
  y.set_query(BondQuery{b});
  EXPECT_NE(x, y);
  y.set_query(BondQuery{a});
  EXPECT_EQ(x, y);
}

}  // namespace
}  // namespace quillmere::model
