// Tests of the molecule builder: edits checked row by row agree with a whole rebuild, invalid
// topologies, SD property lists across edits, and the 2D conformer.
#include "quillmere/facade/value/molecule_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using model::AtomSpec;
using model::BondSpec;
using types::BondOrder;

AtomSpec carbon() { return AtomSpec{.element = *types::Element::from_atomic_number(6), .properties = {}}; }

BondSpec bond_spec(std::uint64_t begin, std::uint64_t end, BondOrder order = BondOrder::Single) {
  return BondSpec{.begin = AtomId{begin}, .end = AtomId{end}, .order = order};
}

// The builder's rows assembled and validated from scratch, which is what every edit must match.
Topology rebuilt(const MoleculeBuilder& b) {
  // Copies the builder's rows into a new topology, so none of the adjacency the builder kept up
  // between edits is reused.
  auto t = Topology::from_parts({b.atoms().begin(), b.atoms().end()}, {b.bonds().begin(), b.bonds().end()},
                                {b.substance_groups().begin(), b.substance_groups().end()},
                                {b.stereo_groups().begin(), b.stereo_groups().end()});
  EXPECT_TRUE(t.has_value());
  return t ? *std::move(t) : Topology{};
}

// The kind is compared too, since the same fault reads InvalidTopologyEdit from add_bond and
// InvalidTopology from validate.
std::string kind_and_message(const OperationError& e) { return std::string(e.kind()) + ": " + e.message(); }

TEST(MoleculeBuilder, EditsAgreeWithAWholeRebuildOverRandomSequences) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  MoleculeBuilder b;
  // Both ends are included: callers pass a count minus 1 to get a valid index, and that count must
  // not be 0, or the unsigned subtraction wraps.
  auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(rng); };
  for (int step = 0; step < 600; ++step) {
    const std::uint64_t n = b.atom_count();
    const std::uint64_t op = pick(9);
    const Topology before = b.topology().value();
    // Of the ten values, 0 to 2 add an atom, 3 to 6 try a bond, 7 removes a bond, and 8 and 9 set
    // an order and a charge. Below two atoms only atoms are added, which also keeps n - 1 from
    // wrapping.
    if (op <= 2 || n < 2) {
      EXPECT_EQ(b.add_atom(carbon()), n);
    } else if (op <= 6) {
      const std::uint64_t u = pick(n);  // n itself is out of range
      const std::uint64_t v = pick(n - 1);
      // Refusals are part of the run: u may equal n, u may equal v, and the pair may already be
      // bonded.
      auto id = b.add_bond(bond_spec(u, v, op == 6 ? BondOrder::Aromatic : BondOrder::Single));
      if (!id) {
        EXPECT_EQ(b.topology().value(), before) << "a refused bond changed the builder";
        continue;
      }
      EXPECT_EQ(*id, before.bond_count());
    } else if (op == 7) {
      // The pair may be one atom twice or may have no bond between them; the call must still
      // succeed, so the flag it returns is not checked.
      auto removed = b.remove_bond_between_atoms(pick(n - 1), pick(n - 1));
      ASSERT_TRUE(removed.has_value());
    } else {
      if (b.bond_count() > 0) {
        ASSERT_TRUE(b.set_bond_order(pick(b.bond_count() - 1), BondOrder::Double));
      }
      ASSERT_TRUE(b.set_atom_formal_charge(pick(n - 1), -1));
    }
    // The whole topology is compared first, then each atom's incident bonds in order, so a stale
    // adjacency row shows at the step that left it.
    const Topology whole = rebuilt(b);
    ASSERT_EQ(b.topology().value(), whole) << "step " << step;
    for (std::uint64_t a = 0; a < b.atom_count(); ++a) {
      std::vector<BondId> expected;
      for (const model::AdjacencyEntry& e : whole.neighbors(AtomId{a})) expected.push_back(e.bond);
      ASSERT_EQ(*b.neighbor_bonds(a), expected);
      ASSERT_EQ(*b.degree(a), expected.size());
      ASSERT_EQ(b.degrees()[a], expected.size());
    }
    const std::uint64_t u = pick(b.atom_count() - 1);
    const std::uint64_t v = pick(b.atom_count() - 1);
    std::optional<BondId> expected;
    for (const model::AdjacencyEntry& e : whole.neighbors(AtomId{u}))
      if (e.neighbor == AtomId{v}) expected = e.bond;
    ASSERT_EQ(*b.bond_between_atoms(u, v), expected);
  }
  // Fails a run that ended with so few bonds that the comparisons above had little to test.
  EXPECT_GT(b.bond_count(), 50u);
}

TEST(MoleculeBuilder, RefusedEditsReportTheirErrorAndChangeNothing) {
  MoleculeBuilder b;
  b.add_atom(carbon());
  b.add_atom(carbon());
  ASSERT_EQ(*b.add_bond(bond_spec(0, 1)), 0u);
  // Repeats bond 0-1 from the other end and also lacks the references Trans needs, so the message
  // shows which check comes first.
  BondSpec trans = bond_spec(1, 0);
  trans.stereo = types::BondStereo::Trans;
  // Atom 2 exists by the time this runs but atom 7 does not, which leaves the stereo references to
  // be reported.
  BondSpec far_reference = bond_spec(0, 2);
  far_reference.stereo_atoms = std::pair{AtomId{1}, AtomId{7}};
  struct EditCase {
    const char* name;
    std::function<Result<std::uint64_t, OperationError>(MoleculeBuilder&)> edit;
    std::string expected;
  };
  auto bond = [](BondSpec s) { return [s](MoleculeBuilder& m) { return m.add_bond(s); }; };
  // Bond 0 exists, so a refused row is named bond 1, the id it would have had. For 5-7 both ends
  // are missing and the begin atom is the one reported.
  const std::vector<EditCase> cases = {
      {"duplicate, either way", bond(bond_spec(1, 0)), "InvalidTopologyEdit: bond 1-0 already exists"},
      {"self-loop names the bond it would be", bond(bond_spec(1, 1)),
       "InvalidTopologyEdit: invalid edited topology: bond 1 is a self-loop on atom 1"},
      {"begin before end", bond(bond_spec(5, 7)), "InvalidTopologyEdit: atom 5 is out of range for 3 atoms"},
      {"a repeated pair before the row's own checks", bond(trans), "InvalidTopologyEdit: bond 1-0 already exists"},
      {"stereo references of the new row", bond(far_reference),
       "InvalidTopologyEdit: invalid edited topology: bond 1 stereo atoms 1-7 are out of range for 3 atoms"},
      {"group id", [](MoleculeBuilder& m) { return m.add_substance_group(model::SubstanceGroup{}); },
       "InvalidTopology: substance group at position 1 has id SubstanceGroupId(0), expected 1"},
      {"group parent",
       [](MoleculeBuilder& m) {
         model::SubstanceGroup g;
         // Id 1 is the next one, since group 0 is added below, so the check gets as far as the
         // parent.
         g.id = SubstanceGroupId{1};
         g.parent = SubstanceGroupId{2};
         return m.add_substance_group(std::move(g));
       },
       "InvalidTopology: substance group SubstanceGroupId(1) has parent SubstanceGroupId(2) out of range"},
      {"stereo group bond",
       [](MoleculeBuilder& m) { return m.add_stereo_group(model::StereoGroup{.bonds = {BondId{1}}}); },
       "InvalidTopology: stereo group references bond 1, out of range for 1 bonds"},
  };
  // Brings the builder to three atoms, one bond and one group, the counts the expected messages
  // rely on. The table only holds functions that take the builder, so this can follow it.
  b.add_atom(carbon());
  ASSERT_EQ(*b.add_substance_group(model::SubstanceGroup{}), 0u);
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MoleculeBuilder before = b;
    auto r = c.edit(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(kind_and_message(r.error()), c.expected);
    EXPECT_EQ(b.topology().value(), before.topology().value());
  }
  // With the duplicate out of the way the Trans row is refused for what it lacks.
  trans.begin = AtomId{2};
  // The row is now bond 2-0, a new pair, so its own stereo check is reached.
  auto refused = b.add_bond(trans);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid edited topology: bond 1 stereo Trans requires stereo atom references");
}

TEST(MoleculeBuilder, AnAromaticOrderFlagsTheBondAndItsAtomsOnce) {
  MoleculeBuilder b;
  for (int i = 0; i < 3; ++i) b.add_atom(carbon());
  // The order stays Single, so the flag reaches the bond but neither atom: atom 2 ends unflagged,
  // while atom 1 gets its flag from bond 0-1.
  BondSpec flagged = bond_spec(1, 2);
  flagged.is_aromatic = true;  // copied, but only the order decides what the atoms get
  ASSERT_TRUE(b.add_bond(bond_spec(0, 1, BondOrder::Aromatic)));
  ASSERT_TRUE(b.add_bond(flagged));
  // Going back to Single does not take away the aromatic flags that the earlier order set on bond
  // 0 and its atoms.
  ASSERT_TRUE(b.set_bond_order(0, BondOrder::Single));
  EXPECT_TRUE(b.bonds()[0].is_aromatic);
  EXPECT_TRUE(b.bonds()[1].is_aromatic);
  EXPECT_TRUE(b.atoms()[0].properties.is_aromatic);
  EXPECT_TRUE(b.atoms()[1].properties.is_aromatic);
  EXPECT_FALSE(b.atoms()[2].properties.is_aromatic);
}

TEST(MoleculeBuilder, AnInvalidTopologyFailsEveryEditButAddAtom) {
  // A new row that cannot be valid makes a valid builder invalid, keeping its adjacency; the atom is
  // appended as the rows stand and the failure stays.
  MoleculeBuilder b;
  b.add_atom(carbon());
  b.add_atom(carbon());
  ASSERT_TRUE(b.add_bond(bond_spec(0, 1)));
  AtomSpec templated = carbon();
  // Creating the order involves no atom count, so target 9 passes here and fails only once the row
  // is checked within a topology.
  templated.properties.set_template_attachment_order(
      *model::TemplateAttachmentOrder::create({{.target = AtomId{9}, .label = "R1"}}));
  // add_atom returns a plain index and reports no failure; the fault comes out through validate or
  // the next checked call.
  EXPECT_EQ(b.add_atom(std::move(templated)), 2u);
  const std::string message =
      "atom 2 has invalid template attachment order: template attachment entry 0 references atom 9, out of range "
      "for 3 atoms";
  EXPECT_EQ(kind_and_message(b.validate().error()), "InvalidTopology: " + message);
  EXPECT_EQ(b.add_atom(carbon()), 3u);
  EXPECT_EQ(b.atom_count(), 4u);
  // Atoms 0 and 3 exist and are not bonded, so the refusal comes from the standing fault, hence
  // "source" and not "edited" in the message. The text now says 4 atoms because it follows the
  // current count.
  EXPECT_EQ(kind_and_message(b.add_bond(bond_spec(0, 3)).error()),
            "InvalidTopologyEdit: invalid source topology: " + std::string("atom 2 has invalid template "
                                                                           "attachment order: template "
                                                                           "attachment entry 0 references "
                                                                           "atom 9, out of range for 4 atoms"));
  const std::string now =
      "atom 2 has invalid template attachment order: template attachment entry 0 references atom 9, out of range "
      "for 4 atoms";
  EXPECT_EQ(kind_and_message(b.degree(0).error()), "InvalidTopology: " + now);
  EXPECT_EQ(b.remove_bond_between_atoms(0, 1).error().message(), now);
  EXPECT_EQ(b.set_bond_order(0, BondOrder::Double).error().message(), now);
  EXPECT_EQ(b.topology().error().message(), now);
  EXPECT_EQ(b.build().error().message(), now);
}

TEST(MoleculeBuilder, SdPropertyListsKeepOneEntryPerRow) {
  const auto value = [](std::int32_t v) { return std::optional<PropertyValue>(PropertyValue::of_int(v)); };
  PropertiesBlock props;
  props.mutable_sdf_property_lists() = {
      {.target = SdfPropertyListTarget::Atom, .name = PropertyText("charge"), .values = {value(1), value(2), value(3)}},
      {.target = SdfPropertyListTarget::Bond, .name = PropertyText("order"), .values = {value(10)}},
  };
  // Three atom entries for two atoms: the new atom's place is taken as a topology edit would take it.
  MoleculeBuilder b = MoleculeBuilder::from_parts(testing::topology({6, 6}, {{0, 1}}), {}, std::move(props));
  ASSERT_EQ(b.build().error().message(),
            "atom SDF property list `PropertyText([99, 104, 97, 114, 103, 101])` has 3 rows, expected 2");
  // The new atom does not inherit the surplus 3: the atom list becomes 1, 2, unset. Each add_bond
  // below likewise appends an unset entry, taking the bond list from one entry to three.
  b.add_atom(carbon());
  ASSERT_TRUE(b.add_bond(bond_spec(1, 2)));
  ASSERT_TRUE(b.add_bond(bond_spec(0, 2)));
  const auto& lists = b.properties().sdf_property_lists();
  EXPECT_EQ(lists[0].values, (std::vector{value(1), value(2), std::optional<PropertyValue>()}));
  EXPECT_EQ(lists[1].values, (std::vector{value(10), std::optional<PropertyValue>(), std::optional<PropertyValue>()}));
  ASSERT_TRUE(b.build());

  // Removing the first bond moves the later ones down, their entries with them.
  MoleculeBuilder removed = b.with_properties(b.properties());
  removed = *removed.with_property("k", "v");
  PropertiesBlock numbered = removed.properties();
  numbered.mutable_sdf_property_lists()[1].values = {value(10), value(11), value(12)};
  removed = removed.with_properties(std::move(numbered));
  // The star unwraps the result, and the flag inside says that a bond was removed. The ends are
  // given in the reverse of bond 0-1, and the entries 10, 11, 12 become 11, 12.
  ASSERT_TRUE(*removed.remove_bond_between_atoms(1, 0));
  EXPECT_EQ(removed.properties().sdf_property_lists()[1].values, (std::vector{value(11), value(12)}));
  EXPECT_EQ(*removed.neighbor_bonds(2), (std::vector{BondId{0}, BondId{1}}));
  // Nothing is left between the two atoms, which is a success carrying false and not an error.
  EXPECT_FALSE(*removed.remove_bond_between_atoms(1, 0));
  EXPECT_EQ(b.bond_count(), 3u);  // the property methods copied the builder
}

TEST(MoleculeBuilder, TwoDimensionalCoordinatesReplaceTheOnly2DConformer) {
  MoleculeBuilder b;
  b.add_atom(carbon());
  b.add_atom(carbon());
  // The 3D conformer comes first, so the test can see that replacing 2D conformers leaves its
  // place in the source order alone.
  ASSERT_EQ(*b.add_conformer(std::vector<model::Point3D>(2)), 0u);
  ASSERT_TRUE(b.set_2d_coordinates({{0, 0}, {1, 0}}));
  ASSERT_EQ(*b.add_conformer(std::vector<model::Point2D>(2)), 1u);
  // Two 2D conformers exist at this point. Both give way to a single one with id 0, and the source
  // order keeps just one 2D marker to match.
  ASSERT_TRUE(b.set_2d_coordinates({{0, 1}, {1, 1}}));
  using types::CoordinateDimension;
  const auto& c = b.coordinates();
  ASSERT_EQ(c.conformers_2d.size(), 1u);
  EXPECT_EQ(c.conformers_2d[0].id, 0u);
  EXPECT_EQ(c.conformers_2d[0].coords[1], (model::Point2D{1, 1}));
  EXPECT_EQ(c.source_conformer_order, (std::vector{CoordinateDimension::ThreeD, CoordinateDimension::TwoD}));
  // A copy, because `c` refers to the builder's own block and would follow a change made by the
  // refused call.
  const model::CoordinateBlock kept = c;
  auto refused = b.set_2d_coordinates({{0, 1}, {std::numeric_limits<double>::infinity(), 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "2D conformer 0 atom row 1 has a non-finite x coordinate");
  EXPECT_EQ(b.coordinates(), kept);
  auto built = b.build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->coordinates().source_coordinate_dim, CoordinateDimension::ThreeD);
  // Adding an atom does not extend the conformers: both still have 2 rows, and the 2D one is
  // reported first.
  b.add_atom(carbon());
  EXPECT_EQ(b.build().error().message(), "2D conformer 0 has 2 coordinate rows, expected 3");
}

TEST(MoleculeBuilder, ToBuilderAndBuildGiveTheSameBlocks) {
  const Molecule m = testing::ethanol();
  const MoleculeBuilder b = molecule_to_builder(m);
  auto again = b.build();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->topology(), m.topology());
  EXPECT_EQ(again->coordinates(), m.coordinates());
  EXPECT_EQ(again->properties(), m.properties());
  // Equal contents but a different object: the trip through the builder does not hand back the
  // block that `m` holds.
  EXPECT_NE(again->blocks().topology.get(), m.blocks().topology.get());
}

}  // namespace
}  // namespace quillmere::facade
