// Post-processing of read blocks: explicit-valence facts, the promotion to a query, substitution
// counts and total valences, the query road through its concrete mirror, placeholders, and the
// coordinate modes of the assembly.
#include "quillmere/io/mol_post.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "quillmere/search/query_placeholders.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::PropertyValue;
using test::atom_line;
using test::bond_line;
using test::mol_block;
using test::text_property;
using types::PropertyText;

// With both steps off, the tests see the work of post-processing alone: drawn hydrogens stay, atom
// numbers do not shift, and no derived rings or valences are stored.
constexpr MolPostOptions k_no_sanitize{.sanitize = false, .remove_hydrogens = false};

// The helper returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A failed
// parse is therefore recorded as a test failure, and the caller goes on with default-constructed
// contents.
MolPostRecord record_of(std::string_view text) {
  MolBlockLineCursor cursor;
  bool wedges = false;
  auto contents = parse_mol_block(text, true, wedges, cursor);
  EXPECT_TRUE(contents) << test::outcome(contents);
  // The wedge flag is read here, after the parse call, because the parser reports it through the
  // reference it was given.
  return MolPostRecord{.contents = contents ? *std::move(contents) : MolBlockContents{},
                       .derived = {},
                       .data_fields = {},
                       .wedge_bonds_seen = wedges};
}

// Propane with its middle atom first: atom 1 has three bonds once a methyl is added.
std::string isobutane() {
  // Bond lines count atoms from 1 while the tests index from 0, so "atom 1" here is atoms()[0]
  // below. Its three single bonds give it an explicit valence of 3, and each methyl has 1.
  return mol_block(
      {atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C"), atom_line(-1, 0, 0, "C"), atom_line(0, 1, 0, "C")},
      {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1)});
}

// Works on concrete records alone: std::get throws if the block was read as a query. A failed
// insert ends this helper and marks the test as failed, but the calling test keeps running.
void set_atom_value(MolPostRecord& r, std::size_t atom, std::string_view key, PropertyValue value) {
  auto& topology = std::get<ConcreteMolBlock>(r.contents).topology;
  ASSERT_TRUE(topology.mutable_atom_field(AtomId{atom}, &model::AtomProperties::props)
                  .insert(PropertyText(key), std::move(value)));
}

TEST(MolPostProcessing, ConcreteRecordKeepsItsFormAndRecordsExplicitValences) {
  // Post-processing takes its record by value, so each call in these tests is given a freshly
  // parsed or moved one.
  auto done = postprocess_molfile(record_of(isobutane()), k_no_sanitize);
  ASSERT_TRUE(done) << done.error().message();
  const auto& block = std::get<ConcreteMolBlock>(done->contents);
  // Sums of the drawn bond orders per atom, without hydrogens that are merely implied: 1+1+1 = 3
  // for the centre, 1 for each methyl.
  const std::int8_t expected[] = {3, 1, 1, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(block.topology.atoms()[i].properties.source_valence_facts.explicit_valence, expected[i]);
  }
  // The absent rings, valences and "_StereochemDone" are the counterpart of the sanitized run
  // below, where all three are present.
  EXPECT_FALSE(done->derived.rings.has_value());
  EXPECT_FALSE(done->derived.valence.has_value());
  EXPECT_EQ(block.properties.props.get("_StereochemDone"), nullptr);

  auto sanitized = postprocess_molfile(record_of(isobutane()), MolPostOptions{});
  ASSERT_TRUE(sanitized);
  EXPECT_TRUE(sanitized->derived.rings.has_value());
  // The closing step's valences travel with the record, so the molecule need not assign them again.
  ASSERT_TRUE(sanitized->derived.valence.has_value());
  // Carbon's valence of 4 less the drawn bonds: 4 - 3 = 1 for the centre and 4 - 1 = 3 for each
  // methyl.
  EXPECT_EQ(sanitized->derived.valence->implicit_hydrogens, (std::vector<std::int32_t>{1, 3, 3, 3}));
  EXPECT_EQ(*std::get<ConcreteMolBlock>(sanitized->contents).properties.props.get("_StereochemDone")->as_int(), 1);
}

TEST(MolPostProcessing, SubstitutionCountsPromoteToQueries) {
  // A row's outcome is either "ok" or the beginning of the expected error. "ok" without a leaf
  // means the count asks for nothing and the record must stay concrete.
  struct SubstCase {
    PropertyValue value;
    std::string outcome;
    std::optional<AtomPredicate> leaf;  // the leaf and-ed to atom 0's predicate
  };
  // 0 sets no limit, -1 asks for no neighbours, and -2 asks for the degree as drawn, which is 3
  // for this atom. 5 is still an exact degree, while 6 and up become a LessEqual leaf. 255 is the
  // largest value the leaf's u8 can hold, so 256 is refused. Strings, ints and unsigned ints are
  // accepted, but a double is refused even when it is a whole number. The 120 in the last message
  // is the character code of "x".
  const SubstCase cases[] = {
      {PropertyValue::of_string(PropertyText("0")), "ok", std::nullopt},
      {PropertyValue::of_string(PropertyText("-1")), "ok", AtomPredicate::ExplicitDegree{0}},
      {PropertyValue::of_string(PropertyText("-2")), "ok", AtomPredicate::ExplicitDegree{3}},
      {PropertyValue::of_int(5), "ok", AtomPredicate::ExplicitDegree{5}},
      {PropertyValue::of_int(6), "ok", AtomPredicate::ExplicitDegreeLessEqual{6}},
      {PropertyValue::of_uint(255), "ok", AtomPredicate::ExplicitDegreeLessEqual{255}},
      {PropertyValue::of_int(256),
       "Molfile postprocessing property is outside the detached model: molSubstCount range target outside u8",
       std::nullopt},
      {PropertyValue::of_double(2.0), "atom 0 property molSubstCount has invalid kind Double", std::nullopt},
      {PropertyValue::of_uint(4294967295u),
       "atom 0 property molSubstCount unsigned value 4294967295 causes positive_overflow converting UInt to signed int",
       std::nullopt},
      {PropertyValue::of_string(PropertyText("x")),
       "Molfile postprocessing failed: bad_any_cast reading string PropertyText([120]) as signed int: ", std::nullopt},
  };
  for (const SubstCase& c : cases) {
    SCOPED_TRACE(c.outcome);
    // The property is written into the record and the record is then moved away, so every row
    // needs its own.
    MolPostRecord r = record_of(isobutane());
    set_atom_value(r, 0, "molSubstCount", c.value);
    auto done = postprocess_molfile(std::move(r), k_no_sanitize);
    if (c.outcome != "ok") {
      ASSERT_FALSE(done);
      // Comparing the beginning is enough, and it is needed for the "x" row, whose expected text
      // stops at a colon.
      EXPECT_TRUE(done.error().message().starts_with(c.outcome)) << done.error().message();
      continue;
    }
    ASSERT_TRUE(done) << done.error().message();
    // The count 0 must not turn an ordinary molecule into a query.
    if (!c.leaf) {
      EXPECT_TRUE(std::holds_alternative<ConcreteMolBlock>(done->contents));
      continue;
    }
    const auto& graph = std::get<QueryMolBlock>(done->contents).graph;
    const model::QueryAtom& q = graph.atoms[0];
    // The derived element predicate is kept as the first child and the count is added as the
    // second, so the promoted atom still matches carbon alone.
    EXPECT_EQ(q.predicate, AtomPredicateTree::all_of(
                               {AtomPredicateTree(AtomPredicate::AtomicNumber{6}), AtomPredicateTree(*c.leaf)}));
    // Adding the count changes the origin from CarrierDerived to Explicit. The neighbouring atom,
    // checked below, keeps CarrierDerived.
    EXPECT_EQ(q.predicate_origin, model::PredicateOrigin::Explicit);
    EXPECT_EQ(text_property(q.properties.props, "_MolFileAtomQuery"), "1");
    // The other rows kept predicates made from their own fields.
    EXPECT_EQ(graph.atoms[1].predicate, AtomPredicateTree(AtomPredicate::AtomicNumber{6}));
    EXPECT_EQ(graph.atoms[1].predicate_origin, model::PredicateOrigin::CarrierDerived);
    EXPECT_EQ(graph.bonds[0].predicate,
              model::BondPredicateTree(model::BondPredicate::Order{types::BondOrder::Single}));
    // Block-level properties must move to the graph during the promotion, or the molecule would
    // lose its name.
    EXPECT_EQ(text_property(graph.props, "_Name"), "test");
  }
}

TEST(MolPostProcessing, TotalValencesBecomeHydrogenCounts) {
  // The zbo_h flag adds a "_ZBO_H" property to the same atom, which makes post-processing pass
  // over the total valence.
  struct ValenceCase {
    std::string_view value;
    bool zbo_h;
    std::uint8_t hydrogens;
    bool no_implicit;
  };
  // The centre has three drawn bonds, so a total of 4 leaves 4 - 3 = 1 hydrogen. A total of 2 is
  // below what is drawn and gives 0, not -1. 15 is the file format's code for a valence of zero,
  // so it gives 0 hydrogens and not 15 - 3 = 12. With "_ZBO_H" set, or with a total of 0, both the
  // count and no_implicit keep their defaults.
  const ValenceCase cases[] = {{"15", false, 0, true},
                               {"4", false, 1, true},
                               {"2", false, 0, true},
                               {"6", true, 0, false},
                               {"0", false, 0, false}};
  for (const ValenceCase& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    MolPostRecord r = record_of(isobutane());
    set_atom_value(r, 0, "molTotValence", PropertyValue::of_string(PropertyText(c.value)));
    if (c.zbo_h) {
      set_atom_value(r, 0, "_ZBO_H", PropertyValue::of_string(PropertyText("1")));
    }
    auto done = postprocess_molfile(std::move(r), k_no_sanitize);
    ASSERT_TRUE(done) << done.error().message();
    const model::Atom& a = std::get<ConcreteMolBlock>(done->contents).topology.atoms()[0];
    EXPECT_EQ(a.properties.explicit_hydrogens, c.hydrogens);
    EXPECT_EQ(a.properties.no_implicit, c.no_implicit);
    // The field is removed in every row, including the two where it had no effect on the
    // hydrogens.
    EXPECT_EQ(a.properties.props.get("molTotValence"), nullptr);
  }
  // The field beside other entries of the store, on an atom after ones whose stores hold other keys
  // (a parity, as other programs write on many atoms): it is still read, and the others kept.
  for (const std::size_t at : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(at);
    MolPostRecord r = record_of(isobutane());
    for (std::size_t i = 0; i < 4; ++i) set_atom_value(r, i, "molParity", PropertyValue::of_string(PropertyText("3")));
    // The two values are picked so that both positions end with one hydrogen: 4 - 3 = 1 on the
    // centre and 2 - 1 = 1 on the last methyl.
    set_atom_value(r, at, "molTotValence", PropertyValue::of_string(PropertyText(at == 0 ? "4" : "2")));
    auto done = postprocess_molfile(std::move(r), k_no_sanitize);
    ASSERT_TRUE(done) << done.error().message();
    const auto atoms = std::get<ConcreteMolBlock>(done->contents).topology.atoms();
    for (std::size_t i = 0; i < 4; ++i) {
      // Exactly the atom that carried the field changes. An atom holding just a parity keeps its
      // implicit hydrogens and a count of 0.
      EXPECT_EQ(atoms[i].properties.no_implicit, i == at) << i;
      EXPECT_EQ(atoms[i].properties.explicit_hydrogens, i == at ? 1 : 0) << i;
      EXPECT_EQ(atoms[i].properties.props.get("molTotValence"), nullptr);
      EXPECT_EQ(text_property(atoms[i].properties.props, "molParity"), "3");
    }
  }
  // Removing the field reads the store's computed list, so a list of the wrong kind is refused even
  // on an atom without the field.
  MolPostRecord bad_list = record_of(isobutane());
  set_atom_value(bad_list, 0, "molParity", PropertyValue::of_string(PropertyText("3")));
  // The list is given as an int on atom 2, which has no total valence. No atom of this record has
  // one, so the refusal comes from the list alone.
  set_atom_value(bad_list, 2, "__computedProps", PropertyValue::of_int(1));
  auto refused = postprocess_molfile(std::move(bad_list), k_no_sanitize);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Molfile postprocessing failed: ")) << refused.error().message();

  // Read from the valence field of the atom line (columns 49-51), then finished: one hydrogen.
  std::string line = atom_line(0, 0, 0, "C");
  // Column 49 is offset 48 when counting from 0. Three characters replace three, so the columns
  // after the field do not move.
  line.replace(48, 3, "  4");
  auto read = postprocess_molfile(
      record_of(mol_block({line, atom_line(1, 0, 0, "C"), atom_line(-1, 0, 0, "C"), atom_line(0, 1, 0, "C")},
                          {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1)})),
      MolPostOptions{});
  ASSERT_TRUE(read);
  // The same sum as in the table, 4 - 3 = 1, now starting from the file text and with the default
  // options.
  EXPECT_EQ(std::get<ConcreteMolBlock>(read->contents).topology.atoms()[0].properties.explicit_hydrogens, 1);
}

// A query graph as a reader of query lines leaves it: atom 0 asks for its heavy degree as drawn.
MolPostRecord placeholder_record(bool scan) {
  // Atom 0 is bonded to a carbon, a deuterium (the hydrogen with mass difference 1) and a plain
  // hydrogen. The "A" atom, bonded to atom 1, is what makes the parser return a query block.
  auto r = record_of(mol_block({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "C"), atom_line(-1, 0, 0, "H", 1),
                                atom_line(0, 1, 0, "H"), atom_line(0, -1, 0, "A")},
                               {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1), bond_line(2, 5, 1)}));
  auto& g = std::get<QueryMolBlock>(r.contents).graph;
  // The predicate is set by hand because the mol block holds no such query. The placeholder stands
  // inside a negation, so filling it has to reach nested nodes, not just the top of the tree.
  g.atoms[0].predicate = AtomPredicateTree::all_of(
      {AtomPredicateTree(AtomPredicate::AtomicNumber{6}),
       AtomPredicateTree::negate(AtomPredicate::NonHydrogenDegree{search::k_drawn_count_placeholder})});
  g.atoms[0].predicate_origin = model::PredicateOrigin::Explicit;
  // This graph property decides whether post-processing looks for placeholders at all. Both
  // settings are tested below.
  if (scan) {
    EXPECT_TRUE(g.props.insert(PropertyText("_NeedsQueryScan"), PropertyValue::of_string(PropertyText("1"))));
  }
  return r;
}

TEST(MolPostProcessing, QueryRoadKeepsExplicitPredicatesAndFillsPlaceholders) {
  auto done = postprocess_molfile(placeholder_record(true), k_no_sanitize);
  ASSERT_TRUE(done) << done.error().message();
  const auto& graph = std::get<QueryMolBlock>(done->contents).graph;
  // The scan request is used up by the scan and must not remain on the finished graph.
  EXPECT_EQ(graph.props.get("_NeedsQueryScan"), nullptr);
  // The deuterium counts as heavy, the plain hydrogen does not.
  EXPECT_EQ(graph.atoms[0].predicate,
            AtomPredicateTree::all_of({AtomPredicateTree(AtomPredicate::AtomicNumber{6}),
                                       AtomPredicateTree::negate(AtomPredicate::NonHydrogenDegree{2})}));
  // "A" means any atom except hydrogen, and this predicate must come through the road unchanged.
  EXPECT_EQ(graph.atoms[4].predicate, AtomPredicateTree::negate(AtomPredicate::AtomicNumber{1}));
  // Unlike the heavy degree of 2, the explicit valence counts the bond to the plain hydrogen as
  // well, so it is 3.
  EXPECT_EQ(graph.atoms[0].properties.source_valence_facts.explicit_valence, 3);

  // Without the scan request the placeholder is left as it is, even though the drawn count could
  // be worked out.
  auto unscanned = postprocess_molfile(placeholder_record(false), k_no_sanitize);
  ASSERT_TRUE(unscanned);
  const auto& kept = std::get<QueryMolBlock>(unscanned->contents).graph.atoms[0].predicate;
  EXPECT_EQ(kept,
            AtomPredicateTree::all_of(
                {AtomPredicateTree(AtomPredicate::AtomicNumber{6}),
                 AtomPredicateTree::negate(AtomPredicate::NonHydrogenDegree{search::k_drawn_count_placeholder})}));

  // Through hydrogen removal the explicit predicate stays with its atom, now renumbered.
  auto removed = postprocess_molfile(placeholder_record(false), MolPostOptions{});
  ASSERT_TRUE(removed) << removed.error().message();
  const auto& finished = std::get<QueryMolBlock>(removed->contents).graph;
  ASSERT_EQ(finished.atoms.size(), 4u);  // the plain hydrogen is gone, the deuterium stays
  // Atom 3, the plain hydrogen, was removed, so the former atom 4 is now at index 3. A predicate
  // left at its old index would end up on the wrong atom or be lost.
  EXPECT_EQ(finished.atoms[3].predicate, AtomPredicateTree::negate(AtomPredicate::AtomicNumber{1}));
  EXPECT_EQ(finished.atoms[3].predicate_origin, model::PredicateOrigin::Explicit);
  // Removal also drops a bond and renumbers atoms, so the whole graph is checked for consistency
  // and not just the predicates.
  EXPECT_TRUE(model::validate_query_graph(finished));
}

// A substitution count joins an explicit query: an "any atom" is replaced, a "no atom" wins, any
// other query is nested in a new conjunction.
TEST(MolPostProcessing, SubstitutionCountsJoinExplicitQueries) {
  const AtomPredicateTree degree(AtomPredicate::ExplicitDegree{2});
  const AtomPredicateTree none = AtomPredicateTree::negate(AtomPredicate::Any{});
  // This tree is already a conjunction, which shows in the last case that the count is put beside
  // the whole tree and not appended to its children.
  const AtomPredicateTree pair =
      AtomPredicateTree::all_of({AtomPredicate::AtomicNumber{6}, AtomPredicate::IsUnsaturated{}});
  struct JoinCase {
    AtomPredicateTree before;
    AtomPredicateTree after;
  };
  const JoinCase cases[] = {{AtomPredicateTree(AtomPredicate::Any{}), degree},
                            {none, none},
                            {pair, AtomPredicateTree::all_of({pair, degree})}};
  for (const JoinCase& c : cases) {
    MolPostRecord r = record_of(mol_block({atom_line(0, 0, 0, "*"), atom_line(1, 0, 0, "C")}, {bond_line(1, 2, 1)}));
    // The reference points into the record, so it may be used only until the record is moved into
    // post-processing.
    model::QueryAtom& row = std::get<QueryMolBlock>(r.contents).graph.atoms[0];
    row.predicate = c.before;
    // The count asks for 2 neighbours although just one bond is drawn. The leaf follows the
    // property's value, not the drawing; -2 is the value that asks for the drawn degree.
    ASSERT_TRUE(
        row.properties.props.insert(PropertyText("molSubstCount"), PropertyValue::of_string(PropertyText("2"))));
    auto done = postprocess_molfile(std::move(r), k_no_sanitize);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(std::get<QueryMolBlock>(done->contents).graph.atoms[0].predicate, c.after);
  }
}

TEST(MolPostProcessing, NonElementQueryAtomsAreRefused) {
  auto r = placeholder_record(false);
  // Only the identity is replaced, and the predicates stay valid. The refusal must therefore come
  // from the atomic number, which the concrete mirror cannot hold as an element.
  std::get<QueryMolBlock>(r.contents).graph.atoms[1].identity = model::AtomIdentity::atomic_number(200);
  auto done = postprocess_molfile(std::move(r), k_no_sanitize);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "query atom 1 has non-Element atomic number 200");
}

TEST(MolAssembly, CoordinateModes) {
  // The z values choose the kind of conformer: all zero reads as 2D, and 0.5 on one atom reads as
  // 3D. The 0.0005 of the third text tests a height that is almost flat.
  const std::string flat = mol_block({atom_line(0, 0, 0, "C"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1)});
  const std::string raised = mol_block({atom_line(0, 0, 0.5, "C"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1)});
  const std::string shallow =
      mol_block({atom_line(0, 0, 0.0005, "C"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1)});
  // The two counts add up to 1 in every row: a conversion replaces the conformer and does not add
  // a second one. The text pointers refer to the strings above, which outlive the table.
  struct ModeCase {
    std::string_view name;
    const std::string* text;
    SdfCoordinateMode mode;
    std::size_t two_d;
    std::size_t three_d;
  };
  const ModeCase cases[] = {{"2D kept", &flat, SdfCoordinateMode::Preserve, 1, 0},
                            {"3D to 2D", &raised, SdfCoordinateMode::Require2D, 1, 0},
                            {"2D to 3D", &flat, SdfCoordinateMode::Require3D, 0, 1},
                            {"flat 3D to 3D", &shallow, SdfCoordinateMode::Require3D, 0, 1}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    MolPostRecord r = record_of(*c.text);
    SdfReadParams params;
    params.coordinate_mode = c.mode;
    // The last argument turns post-processing off, so the test sees the coordinate conversion
    // alone. Moving the contents leaves the wedge flag readable, since it is a separate member of
    // the record.
    auto built = build_molecule_from_mol_block(std::move(r.contents), r.wedge_bonds_seen, params, false);
    ASSERT_TRUE(built);
    const model::CoordinateBlock& coords = std::get<ConcreteMolBlock>(built->contents).coordinates;
    // These are ASSERTs because the checks below index conformer 0 of whichever list is expected
    // to hold it.
    ASSERT_EQ(coords.conformers_2d.size(), c.two_d);
    ASSERT_EQ(coords.conformers_3d.size(), c.three_d);
    if (c.three_d == 1) {
      EXPECT_TRUE(coords.conformers_3d[0].is_3d);
      EXPECT_EQ(coords.conformers_3d[0].id, 0u);
      // The pointer comparison picks out the shallow row. Its height of 0.0005 must be kept
      // exactly and not rounded to a plane, while the 2D input gets z = 0.0.
      EXPECT_EQ(coords.conformers_3d[0].coords[0].z, c.text == &shallow ? 0.0005 : 0.0);
    } else {
      // Going from 3D to 2D drops the height but must leave x as read.
      EXPECT_EQ(coords.conformers_2d[0].coords[1].x, 1.5);
    }
  }
  // A query block comes back converted, still a query graph.
  MolPostRecord q = record_of(mol_block({atom_line(0, 0, 0.5, "A"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1)}));
  SdfReadParams params;
  params.coordinate_mode = SdfCoordinateMode::Require2D;
  auto built = build_molecule_from_mol_block(std::move(q.contents), false, params, false);
  ASSERT_TRUE(built);
  const auto& graph = std::get<QueryMolBlock>(built->contents);
  EXPECT_EQ(graph.graph.conformers_2d.size(), 1u);
  EXPECT_TRUE(graph.graph.conformers_3d.empty());
  // The block's own flag has to follow the conversion. The input was read as 3D because of its z
  // of 0.5.
  EXPECT_FALSE(graph.is_3d);
}

// A block with one query row, first, among or after plain rows: the query graph holds every row as
// read, the plain ones with their fields and properties.
TEST(MolAssembly, QueryRowsKeepEveryRowOfTheBlock) {
  // An element of 0 marks the "A" row, whose identity and predicate are not compared. Bond types
  // are the numbers written in the bond lines.
  struct QueryRowCase {
    std::string_view name;
    std::string text;
    std::vector<std::uint8_t> elements;
    std::vector<int> bond_types;  // of the bonds 1-2, 2-3, 3-4
  };
  const std::string charged = atom_line(0, 0, 0, "C", 0, 3);  // +1
  const std::string parity = atom_line(1, 0, 0, "O", 0, 0, 1);
  const std::string nitrogen = atom_line(2, 0, 0, "N");
  const std::string any = atom_line(3, 0, 0, "A");
  // The carbon row always has the charge and the oxygen row always has the parity, so the checks
  // can tell from the element what to expect wherever the row stands. In the last block all atoms
  // are plain, and bond type 8 alone makes it a query.
  const QueryRowCase cases[] = {
      {"query atom last",
       mol_block({charged, parity, nitrogen, any}, {bond_line(1, 2, 1), bond_line(2, 3, 2), bond_line(3, 4, 1)}),
       {6, 8, 7, 0},
       {1, 2, 1}},
      {"query atom first",
       mol_block({any, charged, parity, nitrogen}, {bond_line(1, 2, 1), bond_line(2, 3, 2), bond_line(3, 4, 1)}),
       {0, 6, 8, 7},
       {1, 2, 1}},
      {"query bond last",
       mol_block({charged, parity, nitrogen, atom_line(3, 0, 0, "S")},
                 {bond_line(1, 2, 1), bond_line(2, 3, 2), bond_line(3, 4, 8)}),
       {6, 8, 7, 16},
       {1, 2, 8}},
  };
  for (const QueryRowCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The record is parsed and not post-processed, so the checks describe what the parser itself
    // builds.
    const MolPostRecord r = record_of(c.text);
    ASSERT_TRUE(std::holds_alternative<QueryMolBlock>(r.contents));
    const model::QueryGraph& g = std::get<QueryMolBlock>(r.contents).graph;
    ASSERT_EQ(g.atoms.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const model::QueryAtom& a = g.atoms[i];
      EXPECT_EQ(index(a.id), i);
      if (c.elements[i] != 0) {
        EXPECT_EQ(a.identity.atomic_number(), c.elements[i]);
        EXPECT_EQ(a.predicate, AtomPredicateTree(AtomPredicate::AtomicNumber{c.elements[i]}));
      }
      // Charge code 3 in the atom line means +1, and it must appear on the carbon and on no other
      // row.
      EXPECT_EQ(a.properties.formal_charge, c.elements[i] == 6 ? 1 : 0);
      EXPECT_EQ(a.properties.props.get("molParity") != nullptr, c.elements[i] == 8);
    }
    ASSERT_EQ(g.bonds.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const model::Bond& b = g.bonds[k].bond;
      // The atoms form a chain in file order, so bond k joins atoms k and k + 1 in 0-based
      // numbering, and ids equal positions.
      EXPECT_EQ(index(b.id), k);
      EXPECT_EQ(index(b.begin), k);
      EXPECT_EQ(index(b.end), k + 1);
      // The file's own bond type is kept as text, so type 8 can still be read back as "8".
      EXPECT_EQ(text_property(b.properties(), "_MolFileBondType"), std::to_string(c.bond_types[k]));
    }
  }
}

TEST(MolAssembly, PostProcessingFailuresAreWrapped) {
  // Bond code 15 of "M  ZBO" is a three-centre bond, which valences cannot count.
  MolPostRecord r = record_of(
      mol_block({atom_line(0, 0, 0, "C"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1)}, {"M  ZBO  1   1  15"}));
  // Leaving out the last argument keeps post-processing on, which is what lets the failure occur.
  auto built = build_molecule_from_mol_block(std::move(r.contents), false, SdfReadParams{});
  ASSERT_FALSE(built);
  ASSERT_TRUE(built.error().get_if<SdfReadError::MolPost>() != nullptr);
  // The assembly puts its own context in front of the post-processing message, whose beginning is
  // the same as in the direct calls above.
  EXPECT_TRUE(built.error().message().starts_with(
      "MolBlock finalization before SDF properties failed: Molfile postprocessing failed: "))
      << built.error().message();

  // Without post-processing the record comes back as read, with the wedge flag.
  MolPostRecord w = record_of(mol_block({atom_line(0, 0, 0, "C"), atom_line(1.5, 0, 0, "O")}, {bond_line(1, 2, 1, 1)}));
  auto raw = build_molecule_from_mol_block(std::move(w.contents), w.wedge_bonds_seen, SdfReadParams{}, false);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->wedge_bonds_seen);
  // The 1 given as the fourth argument of bond_line is the stereo code, and it is read as a wedge
  // starting at the bond's first atom.
  EXPECT_EQ(std::get<ConcreteMolBlock>(raw->contents).topology.bonds()[0].direction, types::BondDirection::BeginWedge);
}

}  // namespace
}  // namespace quillmere::io
