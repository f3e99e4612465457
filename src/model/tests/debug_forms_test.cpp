// Tests of the debug forms of model records: shapes, field order and names, and the leaf rules.
#include "quillmere/model/debug_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::debug_string;

// The form of a store without keys, spliced into the expected rows below. The uses turn it into a
// std::string, since a string_view cannot be joined with + to a literal.
constexpr std::string_view k_empty_store = "PropertyStore { values: {}, order: [] }";

// Optional fields print as Some(...) or None, as the id does, while plain fields such as write_id
// print their bare value. The bonds are not set here and still appear, as an empty list.
TEST(DebugForms, ExamplesOfTheRecordShapes) {
  EXPECT_EQ(
      debug_string(StereoGroup{.id = 1, .write_id = 0, .kind = StereoGroupKind::Or, .atoms = {AtomId{2}, AtomId{5}}}),
      "StereoGroup { id: Some(1), write_id: 0, kind: Or, atoms: [AtomId(2), AtomId(5)], bonds: [] }");

  // Branches print as And([...]) or Not(...), and each leaf is wrapped in Predicate(...), which
  // marks where the tree ends and the test on the bond begins.
  const BondPredicateTree bond_tree = BondPredicateTree::all_of(
      {BondPredicate::Order{BondOrder::Double}, BondPredicateTree::negate(BondPredicate::IsInRing{true})});
  EXPECT_EQ(debug_string(bond_tree), "And([Predicate(Order(Double)), Not(Predicate(IsInRing(true)))])");

  PropertyStore store;
  // Property text prints as its bytes in decimal and not as characters: "name" is 110, 97, 109,
  // 101 and "x" is 120. Text that is not valid UTF-8 can therefore be shown without loss.
  ASSERT_TRUE(store.insert(PropertyText("name"), PropertyValue::of_string(PropertyText("x"))));
  EXPECT_EQ(debug_string(store),
            "PropertyStore { values: {PropertyText([110, 97, 109, 101]): String(PropertyText([120]))}, order: "
            "[PropertyText([110, 97, 109, 101])] }");
}

TEST(DebugForms, PropertyStoresPrintKeyOrderAndInsertionOrder) {
  PropertyStore store;
  // The keys go in as b and then a, against their sorted order, so the two parts of the form
  // differ: values are listed by key, 97 before 98, and `order` keeps the insertion order, 98
  // before 97.
  ASSERT_TRUE(store.insert(PropertyText("b"), PropertyValue::of_int(-3)));
  ASSERT_TRUE(store.insert(PropertyText("a"), PropertyValue::of_int_vector({1, 2})));
  EXPECT_EQ(debug_string(store),
            "PropertyStore { values: {PropertyText([97]): IntVector([1, 2]), PropertyText([98]): Int(-3)}, order: "
            "[PropertyText([98]), PropertyText([97])] }");
}

// Doubles print as plain decimals from 0.0001 up to 1e15 and with an exponent at 1e-5 and 1e16. A
// whole number keeps ".0" in the plain form, so it cannot be mistaken for an integer, but 1e16
// gets none. Zero and infinity keep their sign; a NaN drops it. The two-byte text is one UTF-8
// character and prints as 195, 169.
TEST(DebugForms, PropertyValuesAndFloats) {
  struct Case {
    PropertyValue value;
    std::string_view form;
  };
  const std::vector<Case> cases = {
      {PropertyValue::of_string(PropertyText("\xc3\xa9")), "String(PropertyText([195, 169]))"},
      {PropertyValue::of_string(PropertyText("")), "String(PropertyText([]))"},
      {PropertyValue::of_uint(7), "UInt(7)"},
      {PropertyValue::of_string_vector({PropertyText("C")}), "StringVector([PropertyText([67])])"},
      {PropertyValue::of_string_vector({}), "StringVector([])"},
      {PropertyValue::of_bool(true), "Bool(true)"},
      {PropertyValue::of_double(1.0), "Double(1.0)"},
      {PropertyValue::of_double(0.25), "Double(0.25)"},
      {PropertyValue::of_double(100.0), "Double(100.0)"},
      {PropertyValue::of_double(1e15), "Double(1000000000000000.0)"},
      {PropertyValue::of_double(1e16), "Double(1e16)"},
      {PropertyValue::of_double(0.0001), "Double(0.0001)"},
      {PropertyValue::of_double(1e-5), "Double(1e-5)"},
      {PropertyValue::of_double(1.5e-7), "Double(1.5e-7)"},
      {PropertyValue::of_double(0.0), "Double(0.0)"},
      {PropertyValue::of_double(-0.0), "Double(-0.0)"},
      {PropertyValue::of_double(-std::numeric_limits<double>::quiet_NaN()), "Double(NaN)"},
      {PropertyValue::of_double(std::numeric_limits<double>::infinity()), "Double(inf)"},
      {PropertyValue::of_double(-std::numeric_limits<double>::infinity()), "Double(-inf)"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_string(c.value), c.form);
}

// The forms of default rows are compared whole, so a field that is added, renamed, moved or given
// another default must be changed here too. The later checks look for pieces only.
TEST(DebugForms, AtomAndBondRowsPrintEveryFieldInOrder) {
  AtomProperties p;
  EXPECT_EQ(debug_string(p),
            "AtomProperties { formal_charge: 0, explicit_hydrogens: 0, chiral_tag: Unspecified, chiral_permutation: "
            "None, unknown_stereo: false, mol_parity: None, mol_inversion_flag: None, implicit_hydrogen: false, "
            "tracked_isotopic_hydrogens: [], is_aromatic: false, isotope: None, atom_map: None, no_implicit: false, "
            "radical_electrons: 0, hybridization: Unspecified, source_valence_facts: SourceAtomValenceFacts { "
            "explicit_valence: -1, implicit_valence: -1 }, temporary_flags: 0, props: " +
                std::string(k_empty_store) + ", pdb_residue_info: None, template_attachment_order: None }");

  p.formal_charge = -1;
  p.isotope = 13;
  p.hybridization = Hybridization::Sp3d2;
  // The label is an ordinary string and prints in quotes with its inner quote escaped, unlike the
  // atom name set next, which is property text and prints as the bytes 67 and 65.
  p.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{3}, "a\"b"}}));
  p.set_pdb_residue_info(AtomPdbResidueInfo{.atom_name = PropertyText("CA"), .occupancy = 1.0});
  const std::string s = debug_string(p);
  // Each piece is searched for on its own, so this loop does not check the order among them. The
  // comma that ends a short piece closes the value: "formal_charge: -1," would not match a charge
  // of -10.
  for (std::string_view piece : {"formal_charge: -1,", "isotope: Some(13),", "hybridization: Sp3d2,",
                                 "template_attachment_order: Some(TemplateAttachmentOrder { entries: "
                                 "[TemplateAttachment { target: AtomId(3), label: \"a\\\"b\" }] })",
                                 "pdb_residue_info: Some(AtomPdbResidueInfo { atom_name: PropertyText([67, 65]), "
                                 "serial_number: 0, alt_loc: PropertyText([]), residue_name: PropertyText([]), "
                                 "residue_number: 0, chain_id: PropertyText([]), insertion_code: PropertyText([]), "
                                 "occupancy: 1.0, temp_factor: 0.0, is_hetero_atom: false, secondary_structure: 0, "
                                 "segment_number: 0, monomer_class: PropertyText([]) })"})
    EXPECT_NE(s.find(piece), std::string::npos) << piece;

  // The word None stands for two things in this form: for direction and stereo it is the name of
  // an enum value, and for query it is an optional that holds nothing.
  Bond b = test::bond(0, 0, 1);
  EXPECT_EQ(
      debug_string(b),
      "Bond { id: BondId(0), begin: AtomId(0), end: AtomId(1), order: Single, is_aromatic: false, "
      "is_conjugated: false, direction: None, stereo: None, stereo_atoms: [], unknown_stereo: false, properties: " +
          std::string(k_empty_store) + ", query: None, temporary_flags: 0 }");
  b.direction = BondDirection::BeginWedge;
  // HasStereo carries no value, so its leaf prints as a bare name without brackets. The query
  // shows up directly as a predicate tree inside Some(...).
  b.set_query(BondQuery{BondPredicate::HasStereo{}});
  const std::string bs = debug_string(b);
  EXPECT_NE(bs.find("direction: BeginWedge,"), std::string::npos);
  EXPECT_NE(bs.find("query: Some(Predicate(HasStereo)),"), std::string::npos);
}

// A leaf without a value is a bare name, one with a single value puts it in parentheses, and one
// with named fields uses braces. Fields left at their defaults are printed too, such as
// lower_open: false in the inclusive range. Strings are escaped, so the newline in the property
// name comes out as a backslash and an n, which keeps the form on one line.
TEST(DebugForms, PredicateLeavesPrintInTheirShapes) {
  struct Case {
    AtomPredicate leaf;
    std::string_view form;
  };
  const std::vector<Case> cases = {
      {AtomPredicate::Any{}, "Any"},
      {AtomPredicate::AtomType{.atomic_number = 6, .aromatic = false},
       "AtomType { atomic_number: 6, aromatic: false }"},
      {AtomPredicate::AtomicNumberIn{{6, 7}}, "AtomicNumberIn([6, 7])"},
      {AtomPredicate::NegativeFormalCharge{-2}, "NegativeFormalCharge(-2)"},
      {AtomPredicate::HasProperty{"a\"b\\c\n"}, "HasProperty(\"a\\\"b\\\\c\\n\")"},
      {AtomPredicate::PropertyValue{.name = "k", .value = "v"}, "PropertyValue { name: \"k\", value: \"v\" }"},
      {AtomPredicate::HybridizationMatch{Hybridization::Sp2}, "HybridizationMatch(Sp2)"},
      {AtomPredicate::ChiralTagMatch{ChiralTag::TetrahedralCw}, "ChiralTagMatch(TetrahedralCw)"},
      {AtomPredicate::Mass{1200}, "Mass(1200)"},
      {AtomPredicate::UnsupportedFeature{"query feature"}, "UnsupportedFeature(\"query feature\")"},
      {AtomPredicate::Range{
           {.bounds = {AtomRangeBounds::LessEqual{2}}, .data_function = {AtomRangeFunction::TotalDegree{}}}},
       "Range(AtomRangeQuery { bounds: LessEqual(2), data_function: TotalDegree })"},
      {AtomPredicate::Range{{.bounds = {AtomRangeBounds::Inclusive{.lower = 1, .upper = 3, .upper_open = true}},
                             .data_function = {AtomRangeFunction::AtomRingSize{.lower = 5, .upper = 6}}}},
       "Range(AtomRangeQuery { bounds: Inclusive { lower: 1, upper: 3, lower_open: false, upper_open: true }, "
       "data_function: AtomRingSize { lower: 5, upper: 6, lower_open: false, upper_open: false } })"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_string(c.leaf), c.form);

  EXPECT_EQ(debug_string(AtomPredicateTree::all_of(
                {AtomPredicate::AtomicNumber{6}, AtomPredicateTree::negate(AtomPredicate::IsAromatic{true})})),
            "And([Predicate(AtomicNumber(6)), Not(Predicate(IsAromatic(true)))])");
  // one_of prints as Xor, because it asks for exactly one match, and any_of prints as Or. A branch
  // without children keeps its empty brackets.
  EXPECT_EQ(
      debug_string(BondPredicateTree::one_of({BondPredicate::OrderIn{{BondOrder::Single, BondOrder::DativeLeft}}})),
      "Xor([Predicate(OrderIn([Single, DativeLeft]))])");
  EXPECT_EQ(debug_string(BondPredicateTree::any_of({})), "Or([])");
  // A leaf printed by itself has no Predicate(...) around it; the wrapper belongs to the tree.
  EXPECT_EQ(debug_string(BondPredicate(BondPredicate::PropertyValue{.name = "n", .value = ""})),
            "PropertyValue { name: \"n\", value: \"\" }");
}

TEST(DebugForms, SubstanceGroupsAndTheirParts) {
  SubstanceGroup g;
  g.id = SubstanceGroupId{2};
  g.kind = SubstanceGroupKind::generic(PropertyText("X"));
  g.bonds = {BondId{4}};
  g.bond_roles = {{BondId{4}, SGroupBondRole::Crossing}};
  // This optional is set and holds a style whose own name is None, so it prints Some(None). The
  // connection, which is never set, prints plain None, and the two must stay distinguishable.
  g.bracket_style = SGroupBracketStyle(SGroupBracketStyle::Tag::None);
  // The member is called group_class, but the form names the field `class`, so the printed names
  // cannot be taken from the member names.
  g.group_class = PropertyText("c");
  g.cstates = {SGroupCState{.bond = BondId{4}, .vector = {1.0, 0.5, 0.0}}};
  g.display = SGroupDisplay{.brackets = {}, .field_position = std::array{1.0, 2.0}, .display_tag = std::nullopt};
  const std::string s = debug_string(g);
  // The first piece starts with the type name and the last one ends with the closing brace, so
  // between them they fix which fields open and close the form. Bond roles print as a map from
  // bond to role, in braces and not in brackets.
  for (std::string_view piece :
       {"SubstanceGroup { id: SubstanceGroupId(2), rdkit_sequence_id: None,", "kind: Generic(PropertyText([88])),",
        "bond_roles: {BondId(4): Crossing},", "connection: None,", "bracket_style: Some(None),",
        "class: Some(PropertyText([99])),",
        "display: Some(SGroupDisplay { brackets: [], field_position: Some([1.0, 2.0]), "
        "display_tag: None }),",
        "cstates: [SGroupCState { bond: BondId(4), vector: [1.0, 0.5, 0.0] }],", "data_fields: [] }"})
    EXPECT_NE(s.find(piece), std::string::npos) << piece;

  EXPECT_EQ(debug_string(std::optional(SGroupConnection::unknown(PropertyText("zz")))),
            "Some(Unknown(PropertyText([122, 122])))");
  // A kind without text of its own prints just its name, whereas the generic kind and the unknown
  // connection above carry their text along as bytes.
  EXPECT_EQ(debug_string(SubstanceGroupKind(SubstanceGroupKind::Tag::StructuralRepeatUnit)), "StructuralRepeatUnit");
}

TEST(DebugForms, QueryRecords) {
  // The second atom leaves its predicate and origin unset and so shows their defaults,
  // Predicate(Any) and Explicit. The bond is given another origin, CarrierDerived, so that a form
  // which always printed the default would fail.
  QueryGraph g;
  g.atoms = {QueryAtom{.id = AtomId{0},
                       .identity = AtomIdentity::element(*Element::from_atomic_number(8u)),
                       .properties = {},
                       .predicate = AtomPredicate::AtomicNumber{8},
                       .predicate_origin = PredicateOrigin::Explicit},
             QueryAtom{.id = AtomId{1}, .identity = AtomIdentity::atomic_number(6)}};
  g.bonds = {
      QueryBond{.bond = test::bond(0, 0, 1), .predicate = {}, .predicate_origin = PredicateOrigin::CarrierDerived}};
  // The table is built from the bonds, so they must be in place first. Each atom has a list of
  // pairs, neighbour and then bond: bond 0 joins atoms 0 and 1, which gives (1, 0) for atom 0 and
  // (0, 0) for atom 1.
  g.adjacency = build_query_adjacency(2, g.bonds);
  g.conformers_2d = {Conformer2D{.id = 0, .coords = {{1.0, 2.0}, {0.0, -1.5}}, .props = {}}};
  g.source_conformer_order = std::vector{CoordinateDimension::TwoD};
  // The ring info is still marked as not initialized, yet its rows are printed as stored: the form
  // does not hide fields on account of that flag.
  g.source_ring_info.fused_rings = {{true, false}};

  const std::string s = debug_string(g);
  // Points print as bare number lists without field names. The last piece ends with two closing
  // braces, one for the ring info and one for the graph, which shows that the ring info is the
  // graph's last field.
  for (std::string_view piece :
       {"QueryGraph { atoms: [QueryAtom { id: AtomId(0), identity: Element(Element { atomic_number: 8 }), properties: "
        "AtomProperties {",
        "predicate: Predicate(AtomicNumber(8)), predicate_origin: Explicit }", "identity: AtomicNumber(6),",
        "predicate: Predicate(Any), predicate_origin: Explicit }", "bonds: [QueryBond { bond: Bond { id: BondId(0),",
        "predicate_origin: CarrierDerived }],", "adjacency: [[(1, 0)], [(0, 0)]],",
        "conformers_2d: [Conformer2D { id: 0, coords: [[1.0, 2.0], [0.0, -1.5]], props: {} }], conformers_3d: [],",
        "source_conformer_order: Some([TwoD]), stereo_groups: [], substance_groups: [],",
        "source_ring_info: SourceRingInfo { initialized: false, find_type: 0, atom_members: [],",
        "relevant_cycle_count: None, fused_rings: [[true, false]], num_fused_bonds: [] } }"})
    EXPECT_NE(s.find(piece), std::string::npos) << piece;

  RecursiveStructureQuery q;
  // The indices are given as 4 and 1 but print in ascending order in braces, so the form does not
  // depend on the order in which they were added.
  q.atom_indices = {4, 1};
  q.serial_number = 3;
  EXPECT_EQ(
      debug_string(q),
      "RecursiveStructureQuery { query_graph: None, source_smarts: None, atom_indices: {1, 4}, serial_number: 3 }");
  q = RecursiveStructureQuery::create(QueryGraph{}, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // shows that a query made from a graph prints that graph inside Some(...), without repeating the
  // whole form of an empty graph.
  EXPECT_EQ(debug_string(q).rfind("RecursiveStructureQuery { query_graph: Some(QueryGraph { atoms: [],", 0), 0u);

  // Coordinates follow the same rule for doubles as property values: 0.5 stays plain, while 1e16
  // and 1e-5 use an exponent.
  EXPECT_EQ(debug_string(Conformer3D{.id = 2, .coords = {{0.5, 1e16, 1e-5}}, .is_3d = true, .props = {}}),
            "Conformer3D { id: 2, coords: [[0.5, 1e16, 1e-5]], is_3d: true, props: {} }");
}

}  // namespace
}  // namespace quillmere::model
