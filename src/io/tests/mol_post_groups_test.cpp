// Post-processing stages that use Mol-file groups and marks: data substance groups that set hydrogen
// counts, charges, zero-order and coordinate bonds (and the renumbering of the groups left), SMARTS
// query groups, and the expansion of attachment points into atoms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/mol_post.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io::mol_post_groups_test {
namespace {

using model::PropertyValue;
using test::outcome;
using test::v3000_ctab;
using test::v3000_text;
using types::PropertyText;

// With both switches off, neither sanitizing nor hydrogen removal can change the counts, bond
// orders and atom indexes that the tests compare.
constexpr MolPostOptions k_keep_as_read{.sanitize = false, .remove_hydrogens = false};

// Parses the text and wraps the result as the input of `postprocess_molfile`. A parse failure is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value. The caller
// then goes on with default contents, so look at the first failure in the log.
MolPostRecord read_record(const std::string& text) {
  MolBlockLineCursor cursor;
  bool wedges = false;
  auto contents = parse_mol_block(text, true, wedges, cursor);
  EXPECT_TRUE(contents) << outcome(contents);
  return MolPostRecord{.contents = contents ? *std::move(contents) : MolBlockContents{},
                       .derived = {},
                       .data_fields = {},
                       .wedge_bonds_seen = wedges};
}

// Folds success and failure into one string, so a table needs only one expectation column: "ok" or
// the full error message.
std::string outcome_of(const Result<MolPostRecord, SGroupPropertyError>& r) { return r ? "ok" : r.error().message(); }

// The atoms, bonds and groups of a finished record, whichever form it has.
struct Finished {
  // The vectors are indexed from 0 while the Mol text numbers from 1, so `atoms[2]` is the atom
  // written as 3 and `bonds[2]` the bond written as 3.
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  std::vector<model::SubstanceGroup> groups;
};

// Copies the parts out, so the returned value does not depend on the record. A concrete record
// returns early; otherwise the contents must be a query block, because `std::get` throws on any
// other alternative.
Finished finished(const MolPostRecord& r) {
  Finished out;
  if (const auto* c = std::get_if<ConcreteMolBlock>(&r.contents)) {
    out.atoms.assign(c->topology.atoms().begin(), c->topology.atoms().end());
    out.bonds.assign(c->topology.bonds().begin(), c->topology.bonds().end());
    out.groups.assign(c->topology.substance_groups().begin(), c->topology.substance_groups().end());
    return out;
  }
  const auto& g = std::get<QueryMolBlock>(r.contents).graph;
  // Query atoms are flattened to id, element and properties. Their predicates are dropped, so a
  // test about predicates has to read the graph itself.
  for (const model::QueryAtom& a : g.atoms) {
    model::Atom atom;
    atom.id = a.id;
    // An identity that yields no element gets a default `Element`. The atom still takes its place
    // in the vector, which keeps the indexes aligned with the graph.
    atom.element = a.identity.as_element().value_or(types::Element());
    atom.properties = a.properties;
    out.atoms.push_back(std::move(atom));
  }
  // Only the carried bond is kept; the predicate of the row and its origin are lost here.
  for (const model::QueryBond& b : g.bonds) out.bonds.push_back(b.bond);
  out.groups = g.substance_groups;
  return out;
}

// Three carbons and an oxygen in a chain 1-2-3-4 (bond 3 has no order), with the given groups.
std::string chain_with_groups(const std::vector<std::string>& groups, std::string_view first_atom = "1 C 0 0 0 0") {
  std::vector<std::string> block{"BEGIN SGROUP"};
  block.insert(block.end(), groups.begin(), groups.end());
  block.push_back("END SGROUP");
  // The last argument is the number of groups and is taken from the vector, so each entry of
  // `groups` must be exactly one group line.
  return v3000_text(v3000_ctab({std::string(first_atom), "2 C 1 0 0 0", "3 C 2 0 0 0", "4 O 3 0 0 0"},
                               {"1 1 1 2", "2 1 2 3", "3 0 3 4"}, block, static_cast<int>(groups.size())));
}

using FinishedCheck = std::function<void(const Finished&)>;

// One row of the table. `outcome` is compared in full, and `check` is null in the rows that expect
// an error, as there is no finished record to look at.
struct DataGroupCase {
  std::string_view name;
  std::vector<std::string> groups;
  std::string_view outcome;
  FinishedCheck check;
};

std::vector<DataGroupCase> data_group_cases() {
  const std::string_view ok = "ok";
  // Builds a check for the leading atoms: `hydrogens({0, 0})` looks at atoms 0 and 1 only, then
  // requires that the group is gone. The inner lambda copies `expected`, because it is called
  // after this function has returned.
  const auto hydrogens = [](std::vector<std::uint8_t> expected) -> FinishedCheck {
    return [expected](const Finished& f) {
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(f.atoms[i].properties.explicit_hydrogens, expected[i]) << i;
      EXPECT_TRUE(f.groups.empty());
    };
  };
  // The HYD rows separate three results. One value for two atoms, or a value with a plus sign, is
  // accepted, leaves the counts at 0 and still uses up the group. Text that is not a number, or is
  // outside the 32-bit range, fails while being read. A number such as 300 or -1 is read but then
  // fails the 0..255 range of the count.
  return {
      {"HYD per atom",
       {"1 DAT 0 ATOMS=(2 1 2) FIELDNAME=HYD FIELDDATA=3;2"},
       ok,
       [](const Finished& f) {
         // Values are split at the semicolon and paired with the atoms in list order: "3;2" over
         // atoms 1 and 2 gives 3 to the first and 2 to the second.
         EXPECT_EQ(f.atoms[0].properties.explicit_hydrogens, 3);
         EXPECT_EQ(f.atoms[1].properties.explicit_hydrogens, 2);
         const PropertyValue* mark = f.atoms[0].properties.props.get("_ZBO_H");
         ASSERT_NE(mark, nullptr);
         EXPECT_EQ(*mark, PropertyValue::of_bool(true));
         // Atom 3 is not in the ATOMS list, so it must not carry the mark.
         EXPECT_EQ(f.atoms[2].properties.props.get("_ZBO_H"), nullptr);
         EXPECT_TRUE(f.groups.empty());
       }},
      {"HYD with fewer values than atoms", {"1 DAT 0 ATOMS=(2 1 2) FIELDNAME=HYD FIELDDATA=3"}, ok, hydrogens({0, 0})},
      {"HYD blanks around the value", {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=\" 4 \""}, ok, hydrogens({4})},
      {"HYD plus sign", {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=+4"}, ok, hydrogens({0})},
      {"HYD letter",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=4x"},
       "invalid numeric data PropertyText([52, 120]) in DAT SGroup HYD",
       nullptr},
      // A NUL ends no number: "4\0" "9" once read as 4.
      {"HYD with a NUL",
       {std::string("1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=4") + '\0' + "9"},
       "invalid numeric data PropertyText([52, 0, 57]) in DAT SGroup HYD",
       nullptr},
      {"HYD 300",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=300"},
       "Molfile postprocessing property is outside the detached model: HYD count outside u8",
       nullptr},
      // Past the 32-bit range the count read as 0, which is in range.
      {"HYD 4294967296",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=4294967296"},
       "numeric data PropertyText([52, 50, 57, 52, 57, 54, 55, 50, 57, 54]) in DAT SGroup HYD is outside "
       "-2147483648..2147483647",
       nullptr},
      {"HYD -1",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=-1"},
       "Molfile postprocessing property is outside the detached model: HYD count outside u8",
       nullptr},
      {"ZCH",
       {"1 DAT 0 ATOMS=(2 1 4) FIELDNAME=ZCH FIELDDATA=1;-1"},
       ok,
       [](const Finished& f) {
         // Charges are signed, so -1 is valid here although it is an error for HYD. The next row
         // uses 200, which is above 127, the largest value of an i8.
         EXPECT_EQ(f.atoms[0].properties.formal_charge, 1);
         EXPECT_EQ(f.atoms[3].properties.formal_charge, -1);
         // Only HYD leaves this mark; a charge group must not add it.
         EXPECT_EQ(f.atoms[0].properties.props.get("_ZBO_H"), nullptr);
       }},
      {"ZCH 200",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=ZCH FIELDDATA=200"},
       "Molfile postprocessing property is outside the detached model: ZCH charge outside i8",
       nullptr},
      {"ZBO",
       {"1 DAT 0 XBONDS=(2 1 2) FIELDNAME=ZBO"},
       ok,
       [](const Finished& f) {
         // In `XBONDS=(2 1 2)` the first number is the length of the list, so bonds 1 and 2 are
         // named. Bond 3 was read without an order and has to stay that way.
         EXPECT_EQ(f.bonds[0].order, types::BondOrder::Zero);
         EXPECT_EQ(f.bonds[1].order, types::BondOrder::Zero);
         EXPECT_EQ(f.bonds[2].order, types::BondOrder::Unspecified);
         EXPECT_TRUE(f.groups.empty());
       }},
      // Bond 3 has no order: it becomes dative, and its ends each lose an explicit hydrogen.
      {"coordinate bond",
       {"1 DAT 0 ATOMS=(2 3 4) FIELDNAME=HYD FIELDDATA=2;1", "2 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=3"},
       ok,
       [](const Finished& f) {
         EXPECT_EQ(f.bonds[2].order, types::BondOrder::Dative);
         // The order changes to dative, but the type written in the file, 0, is still kept as a
         // property.
         EXPECT_EQ(test::text_property(f.bonds[2].properties(), "_MolFileBondType"), "0");
         // The HYD group first sets 2 and 1 on atoms 3 and 4, and the conversion then takes one
         // from each, which leaves 1 and 0.
         EXPECT_EQ(f.atoms[2].properties.explicit_hydrogens, 1);
         EXPECT_EQ(f.atoms[3].properties.explicit_hydrogens, 0);
         EXPECT_TRUE(f.groups.empty());
       }},
      {"coordinate bond on an ordered bond",
       {"1 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=2"},
       ok,
       [](const Finished& f) {
         // A bond that already has an order keeps it, yet the group is used up. The rows that
         // follow accept 0 and a number past the last bond without an error, while a negative
         // number is rejected as invalid data.
         EXPECT_EQ(f.bonds[1].order, types::BondOrder::Single);
         EXPECT_TRUE(f.groups.empty());
       }},
      {"coordinate bond 0",
       {"1 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=0"},
       ok,
       [](const Finished& f) { EXPECT_TRUE(f.groups.empty()); }},
      {"coordinate bond beyond the bonds",
       {"1 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=9"},
       ok,
       [](const Finished& f) { EXPECT_EQ(f.bonds[2].order, types::BondOrder::Unspecified); }},
      {"coordinate bond negative",
       {"1 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=-3"},
       "invalid numeric data PropertyText([45, 51]) in DAT SGroup MRV_COORDINATE_BOND_TYPE",
       nullptr},
      // Field names compare with case, and groups of other names stay, renumbered.
      {"other names stay",
       {"1 DAT 0 FIELDNAME=hyd FIELDDATA=3", "2 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=1", "3 SUP 0"},
       ok,
       [](const Finished& f) {
         // The middle group is consumed, so the groups read as 0 and 2 become 0 and 1. Ids must
         // stay equal to positions after the removal.
         ASSERT_EQ(f.groups.size(), 2u);
         EXPECT_EQ(f.groups[0].id, SubstanceGroupId{0});
         EXPECT_EQ(f.groups[0].data->field_name, PropertyText("hyd"));
         EXPECT_EQ(f.groups[1].id, SubstanceGroupId{1});
         EXPECT_EQ(test::text_property(f.groups[1].props, "TYPE"), "SUP");
       }},
      {"parents renumbered",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=1", "2 SUP 0", "3 SUP 0 PARENT=2"},
       ok,
       [](const Finished& f) {
         ASSERT_EQ(f.groups.size(), 2u);
         EXPECT_EQ(f.groups[1].id, SubstanceGroupId{1});
         // The parent link has to follow the same shift: PARENT=2 was index 1 on reading and
         // becomes 0 once the first group is gone. When the parent itself is consumed, as in the
         // next row, the whole call fails instead of leaving a link to nothing.
         EXPECT_EQ(f.groups[1].parent, SubstanceGroupId{0});
       }},
      {"parent consumed",
       {"1 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=1", "2 SUP 0 PARENT=1"},
       "Molfile postprocessing property is outside the detached model: retained SGroup references a consumed parent",
       nullptr},
  };
}

// Runs each row twice, and both forms of the record must give the same outcome and pass the same
// check.
TEST(MolPostDataGroups, FieldsAppliedToAtomsAndBonds) {
  for (const DataGroupCase& c : data_group_cases()) {
    SCOPED_TRACE(std::string(c.name));
    // The same groups on a concrete record and on a query record (atom 1 carries a query).
    for (const std::string_view first_atom : {"1 C 0 0 0 0", "1 C 0 0 0 0 UNSAT=1"}) {
      SCOPED_TRACE(std::string(first_atom));
      auto done = postprocess_molfile(read_record(chain_with_groups(c.groups, first_atom)), k_keep_as_read);
      // ASSERT ends the whole test at the first mismatch, so later rows do not run after a failure
      // here.
      ASSERT_EQ(outcome_of(done), c.outcome);
      // Error rows have an empty `check`, and calling an empty `std::function` would throw.
      if (done && c.check) c.check(finished(*done));
    }
  }
}

// A query bond holds its order twice, in the bond and in the predicate. Both must change together,
// or the row would match by the old order while showing the new one.
TEST(MolPostDataGroups, CoordinateBondOnTheQueryRoadReplacesTheBondRow) {
  auto done = postprocess_molfile(
      read_record(chain_with_groups({"1 DAT 0 FIELDNAME=MRV_COORDINATE_BOND_TYPE FIELDDATA=3"}, "1 C 0 0 0 0 UNSAT=1")),
      k_keep_as_read);
  ASSERT_TRUE(done) << outcome_of(done);
  const model::QueryBond& row = std::get<QueryMolBlock>(done->contents).graph.bonds[2];
  EXPECT_EQ(row.bond.order, types::BondOrder::Dative);
  EXPECT_EQ(row.predicate, model::BondPredicateTree(model::BondPredicate::Order{types::BondOrder::Dative}));
  // The predicate still counts as derived from the bond, not as one written explicitly in the
  // input.
  EXPECT_EQ(row.predicate_origin, model::PredicateOrigin::CarrierDerived);
}

TEST(MolPostDataGroups, ImplicitHydrogensOnAromaticAtoms) {
  // Pyrrole with aromatic bonds, and a methyl on atom 2; the group names the nitrogen and the methyl.
  const auto pyrrole = [](std::string_view value) {
    // Bonds 1 to 5 close the ring with type 4, and bond 6 is the single bond to the methyl. The
    // group lists atoms 1 and 6, so one value meets both an aromatic and a non-aromatic atom.
    return v3000_text(
        v3000_ctab({"1 N 0 0 0 0", "2 C 1 0 0 0", "3 C 2 0 0 0", "4 C 3 0 0 0", "5 C 4 0 0 0", "6 C 5 0 0 0"},
                   {"1 4 1 2", "2 4 2 3", "3 4 3 4", "4 4 4 5", "5 4 5 1", "6 1 2 6"},
                   {"BEGIN SGROUP", "1 DAT 0 ATOMS=(2 1 6) FIELDNAME=MRV_IMPLICIT_H FIELDDATA=" + std::string(value),
                    "END SGROUP"},
                   1));
  };
  // `nitrogen` is the expected hydrogen count of atom 1; it is not read in the rows that expect an
  // error.
  struct ImplicitCase {
    std::string_view value;
    std::string_view outcome;
    std::uint8_t nitrogen;
  };
  // The number is what follows "IMPL_H". "IMPL" and "IMP_H1" lack that prefix, so they set nothing
  // and raise no error, though the group is still removed. "IMPL_H-1" is read as a number and then
  // fails the range, and for "IMPL_Hx" the message holds only the part after the prefix.
  const ImplicitCase cases[] = {
      {"IMPL_H1", "ok", 1},
      {"IMPL", "ok", 0},
      {"IMP_H1", "ok", 0},
      {"IMPL_H-1", "Molfile postprocessing property is outside the detached model: MRV_IMPLICIT_H count outside u8", 0},
      {"IMPL_Hx", "invalid numeric data PropertyText([120]) in DAT SGroup MRV_IMPLICIT_H", 0}};
  for (const ImplicitCase& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    auto done = postprocess_molfile(read_record(pyrrole(c.value)), k_keep_as_read);
    ASSERT_EQ(outcome_of(done), c.outcome);
    if (!done) continue;
    const Finished f = finished(*done);
    EXPECT_EQ(f.atoms[0].properties.explicit_hydrogens, c.nitrogen);
    EXPECT_EQ(f.atoms[5].properties.explicit_hydrogens, 0);  // the methyl has no aromatic bond
    EXPECT_TRUE(f.groups.empty());
  }
}

// Ethane whose first atom carries `keywords`.
std::string ethane_marked(std::string_view keywords) {
  // Empty `keywords` leave just a trailing blank on the atom line, so the same helper also gives
  // the unmarked molecule.
  return v3000_text(v3000_ctab({"1 C 0 0 0 0 " + std::string(keywords), "2 C 1 0 0 0"}, {"1 1 1 2"}));
}

// Differs from `k_keep_as_read` only in the expansion, so a difference between the two results
// comes from that switch.
constexpr MolPostOptions k_expand{.sanitize = false, .remove_hydrogens = false, .expand_attachment_points = true};

TEST(MolPostAttachmentPoints, MarksBecomeAtoms) {
  struct MarkCase {
    std::string_view keywords;
    bool query;                // the record leaves as a query graph
    std::size_t atoms;         // atoms afterwards
    std::string_view left;     // "molAttachPoint" left on atom 1
    std::string_view warning;  // standard error
  };
  // Values 1 and 2 add one atom each, and -1 adds two, giving 2 + 2 = 4 atoms. A record that
  // gained atoms leaves as a query graph. The value 3 is refused with a warning, and the record
  // stays concrete with its mark in place.
  const MarkCase cases[] = {
      {"", false, 2, "<none>", ""},
      {"ATTCHPT=1", true, 3, "<none>", ""},
      {"ATTCHPT=2", true, 3, "<none>", ""},
      {"ATTCHPT=-1", true, 4, "<none>", ""},
      {"ATTCHPT=3", false, 2, "3",
       "Invalid value for molAttachPoint: 3 on atom 0. Not expanding this atttachment point.\n"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::string(c.keywords));
    ::testing::internal::CaptureStderr();
    auto done = postprocess_molfile(read_record(ethane_marked(c.keywords)), k_expand);
    // The capture is ended before the first ASSERT. An early return with the capture still open
    // would swallow later output and break the next capture. The warning counts atoms from 0, so
    // atom 1 of the text appears as atom 0.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
    ASSERT_TRUE(done) << outcome_of(done);
    EXPECT_EQ(std::holds_alternative<QueryMolBlock>(done->contents), c.query);
    const Finished f = finished(*done);
    ASSERT_EQ(f.atoms.size(), c.atoms);
    EXPECT_EQ(test::text_property(f.atoms[0].properties.props, "molAttachPoint"), c.left);
    // New atoms come after the two carbons and new bonds after bond 0. For ATTCHPT=-1, atom 2 is
    // reached by bond 1 and atom 3 by bond 2, both starting at atom 0. Rows with no new atom skip
    // the loop.
    for (std::size_t i = 2; i < f.atoms.size(); ++i) {
      EXPECT_NE(f.atoms[i].properties.props.get("_fromAttchpt"), nullptr);
      EXPECT_EQ(f.bonds[i - 1].begin, AtomId{0});
      EXPECT_EQ(f.bonds[i - 1].end, AtomId{i});
    }
  }
  // Without the option the marks stay on their atoms.
  auto kept = postprocess_molfile(read_record(ethane_marked("ATTCHPT=1")), k_keep_as_read);
  ASSERT_TRUE(kept) << outcome_of(kept);
  EXPECT_EQ(test::text_property(finished(*kept).atoms[0].properties.props, "molAttachPoint"), "1");
  EXPECT_EQ(finished(*kept).atoms.size(), 2u);
}

TEST(MolPostAttachmentPoints, UsableAndUnusableMarksTogether) {
  // Both atoms are marked, but only the value on the first can be expanded.
  const std::string text = v3000_text(v3000_ctab({"1 C 0 0 0 0 ATTCHPT=1", "2 C 1 0 0 0 ATTCHPT=7"}, {"1 1 1 2"}));
  ::testing::internal::CaptureStderr();
  auto done = postprocess_molfile(read_record(text), k_expand);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid value for molAttachPoint: 7 on atom 1. Not expanding this atttachment point.\n");
  ASSERT_TRUE(done) << outcome_of(done);
  const Finished f = finished(*done);
  // One unusable mark does not stop the other: the two carbons and one new atom make 3, and the
  // refused 7 stays on its atom.
  ASSERT_EQ(f.atoms.size(), 3u);
  EXPECT_EQ(test::text_property(f.atoms[1].properties.props, "molAttachPoint"), "7");
}

TEST(MolPostAttachmentPoints, ValuesThatAreNoIntegers) {
  struct ValueCase {
    PropertyValue value;
    std::string_view outcome;
  };
  // A string, a double and an unsigned value too large for an int are all errors here, unlike an
  // integer out of the accepted set, which only gives a warning. Even the whole number 1.0 is
  // refused, since the type decides. 3000000000 is above 2147483647.
  const ValueCase cases[] = {
      {PropertyValue::of_string(PropertyText("x")), "invalid attachment value on atom 0: PropertyText([120])"},
      {PropertyValue::of_double(1.0),
       "invalid attachment value on atom 0: PropertyText([60, 68, 111, 117, 98, 108, 101, 62])"},
      {PropertyValue::of_uint(3000000000u),
       "atom 0 property molAttachPoint unsigned value 3000000000 causes positive_overflow converting UInt to signed "
       "int"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.outcome));
    // The unmarked ethane is read as a concrete record, which the `std::get` below depends on. The
    // property is then inserted directly, so that its type can be chosen freely.
    MolPostRecord record = read_record(ethane_marked(""));
    auto& topology = std::get<ConcreteMolBlock>(record.contents).topology;
    ASSERT_TRUE(topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                    .insert(PropertyText("molAttachPoint"), c.value));
    // The record is moved away, so each case has to read a new one.
    EXPECT_EQ(outcome_of(postprocess_molfile(std::move(record), k_expand)), c.outcome);
  }
}

// SMARTS query groups make the record a query and give their atoms the pattern's predicate.
TEST(MolPostSmartsGroups, PatternsBecomeAtomQueries) {
  struct Case {
    std::string_view name;
    std::string group;
    bool query;               // the record comes out as a query graph
    std::string_view atom_3;  // what atom 3 ends with: "pattern", "recursive" or "plain"
    std::size_t groups_left;
  };
  // A pattern of one atom becomes the predicate itself, while `C=O` spans two atoms and has to be
  // wrapped as a recursive one. Only SMARTSQ and SQ, in upper case, are taken; other types leave
  // the group and the concrete record alone. With the operator `!=` the group is used up and the
  // record turns into a query, but atom 3 receives no pattern.
  const Case cases[] = {
      {"SMARTSQ one atom", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SMARTSQ QUERYOP== FIELDDATA=\"[#7]\"", true,
       "pattern", 0},
      {"SQ without operator", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SQ FIELDDATA=\"[#7]\"", true, "pattern", 0},
      {"two-atom pattern", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SMARTSQ FIELDDATA=C=O", true, "recursive", 0},
      {"other operator", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SMARTSQ QUERYOP=!= FIELDDATA=C", true, "plain", 0},
      {"lower case type", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=sq FIELDDATA=C", false, "plain", 1},
      {"SMARTS without Q", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SMARTS FIELDDATA=C", false, "plain", 1},
      {"MRV type", "1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=MRV FIELDDATA=C", false, "plain", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto done = postprocess_molfile(read_record(chain_with_groups({c.group})), k_keep_as_read);
    ASSERT_TRUE(done) << outcome_of(done);
    const auto* query = std::get_if<QueryMolBlock>(&done->contents);
    ASSERT_EQ(query != nullptr, c.query);
    // Checked before the `continue`, and through `finished`, so that rows which stay concrete are
    // covered too.
    EXPECT_EQ(finished(*done).groups.size(), c.groups_left);
    if (!query) continue;
    const model::QueryAtom& a = query->graph.atoms[2];
    const model::AtomPredicate* leaf = a.predicate.leaf();
    if (c.atom_3 == "plain") {
      // The missing property shows that no pattern was stored on the atom.
      EXPECT_EQ(a.properties.props.get("MRV SMA"), nullptr);
      continue;
    }
    // `leaf` is a pointer, so it is checked before the name is read through it.
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->name(), c.atom_3 == "pattern" ? "AtomicNumber" : "RecursiveSmarts");
    EXPECT_EQ(a.predicate_origin, model::PredicateOrigin::Explicit);
    EXPECT_NE(a.properties.props.get("MRV SMA"), nullptr);
    // A missing property is replaced by 0, so its absence shows up as a failed comparison with 1
    // and not as a null dereference.
    EXPECT_EQ(a.properties.props.get("_MolFileAtomQuery") ? *a.properties.props.get("_MolFileAtomQuery")
                                                          : PropertyValue::of_int(0),
              PropertyValue::of_int(1));
  }
}

// The bracket in `[C` is never closed. A bad pattern is only a warning: the call succeeds and the
// group survives.
TEST(MolPostSmartsGroups, PatternThatDoesNotParseKeepsItsGroup) {
  ::testing::internal::CaptureStderr();
  auto done = postprocess_molfile(
      read_record(chain_with_groups({"1 DAT 0 ATOMS=(1 3) FIELDNAME=q QUERYTYPE=SMARTSQ FIELDDATA=\"[C\""})),
      k_keep_as_read);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << outcome_of(done);
  // Only the start of the warning is compared, because the reason for the parse failure follows
  // it.
  EXPECT_TRUE(warning.starts_with("SMARTSQ group pattern '[C' cannot be parsed, its atoms keep their queries: "))
      << warning;
  // `std::get` throws on a concrete record, so this line also requires that the record became a
  // query although no pattern was applied.
  const auto& graph = std::get<QueryMolBlock>(done->contents).graph;
  ASSERT_EQ(graph.substance_groups.size(), 1u);
  EXPECT_EQ(graph.atoms[2].properties.props.get("MRV SMA"), nullptr);
}

}  // namespace
}  // namespace quillmere::io::mol_post_groups_test
