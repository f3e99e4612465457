// Molecule CXSMILES writing: round trips through reading, one canonical text for equivalent
// enhanced stereo, the coordinate number format, the block's records and their failures, text
// that must be escaped to read back, and fragment CXSMILES.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/molecules.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::facade {
namespace {

using model::PropertyValue;
using smiles::CxCoordinateSelection;
using smiles::CxSmilesWriteParams;
namespace f = smiles::cx_fields;

using testing::read_smiles;

std::string write(const Molecule& m, const CxSmilesWriteParams& params = {}) {
  auto t = molecule_to_cx_smiles(m, params);
  EXPECT_TRUE(t) << (t ? "" : t.error().message());
  return t ? *t : "<error>";
}

std::string write_error(const Molecule& m, const CxSmilesWriteParams& params = {}) {
  auto t = molecule_to_cx_smiles(m, params);
  EXPECT_FALSE(t) << *t;
  return t ? "" : t.error().message();
}

// A molecule read without sanitizing, for editing before it is wrapped.
struct Draft {
  smiles::ParsedMolecule parsed;
  explicit Draft(std::string_view text) {
    auto p = smiles::parse_smiles(text, {});
    EXPECT_TRUE(p) << text;
    if (p) parsed = *std::move(p);
  }
  Draft& atom_prop(std::uint64_t atom, std::string_view key, PropertyValue v) {
    EXPECT_TRUE(parsed.topology.mutable_atom_field(AtomId{atom}, &model::AtomProperties::props)
                    .insert(types::PropertyText(key), v));
    return *this;
  }
  Draft& mol_prop(std::string_view key, PropertyValue v) {
    EXPECT_TRUE(parsed.props.insert(types::PropertyText(key), v));
    return *this;
  }
  Draft& group(model::SubstanceGroup g) {
    g.id = SubstanceGroupId{parsed.topology.substance_groups().size()};
    test_support::add_substance_group(parsed.topology, std::move(g));
    return *this;
  }
  Molecule molecule() const {
    PropertiesBlock props;
    props.props = parsed.props;
    auto m = Molecule::from_parts(parsed.topology, parsed.coordinates, std::move(props));
    EXPECT_TRUE(m) << (m ? "" : m.error().message());
    return *std::move(m);
  }
};

PropertyValue text(std::string_view s) { return PropertyValue::of_string(types::PropertyText(s)); }

// What the round trip must keep, independent of atom order.
struct Summary {
  std::uint64_t atoms = 0, bonds = 0, conformers = 0, stereo_groups = 0;
  std::vector<std::string> group_props;  // per substance group, its properties in insertion order
  std::vector<std::string> atom_props;   // every atom's user properties, sorted
  [[nodiscard]] std::string str() const {
    std::string out = std::to_string(atoms) + " atoms, " + std::to_string(bonds) + " bonds, " +
                      std::to_string(conformers) + " conformers, " + std::to_string(stereo_groups) + " stereo groups";
    for (const std::string& g : group_props) out += "\n group " + g;
    for (const std::string& a : atom_props) out += "\n atom " + a;
    return out;
  }
};

Summary summary(const Molecule& m) {
  Summary s;
  const model::Topology& t = m.topology();
  s.atoms = t.atom_count();
  s.bonds = t.bond_count();
  s.conformers = m.coordinates().conformers_2d.size() + m.coordinates().conformers_3d.size();
  s.stereo_groups = t.stereo_groups().size();
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    std::string line;
    for (const model::PropertyEntry& e : g.props.entries())
      line += std::string(e.key.view()) + "=" + core::format_property_value(e.value) + ";";
    s.group_props.push_back(line);
  }
  for (const model::Atom& a : t.atoms()) {
    auto entries = a.properties.props.non_computed_keys();
    if (!entries) continue;
    // Private keys hold perceived state: CIP labels may flip with a group that is written flipped.
    for (const model::PropertyEntry& e : *entries)
      if (!e.key.view().starts_with('_'))
        s.atom_props.push_back(std::string(e.key.view()) + "=" + core::format_property_value(e.value));
  }
  std::sort(s.atom_props.begin(), s.atom_props.end());
  return s;
}

TEST(CxSmilesRoundTrip, ReadWriteReadKeepsTheMoleculeAndTheText) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  const Case cases[] = {
      {"CCO |(0,0,;1.5,0,;2.25,-1.299,)|", "CCO |(0,0,;1.5,0,;2.25,-1.299,)|"},
      {"CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|", "CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|"},
      {"C[C@H](O)[C@@H](C)N |o1:1,3|", "C[C@H](N)[C@@H](C)O |o1:1,3|"},
      {"C[C@H](O)[C@@H](C)N |&1:1,&2:3|", "C[C@H](N)[C@H](C)O |&1:1,&2:3|"},
      {"C[C@H](O)[C@@H](C)N |a:1,o2:3|", "C[C@H](O)[C@H](C)N |a:1,o1:3|"},
      {"CC(*)C |$;;_AP1;$|", "*C(C)C |$_AP1;;;$|"},
      {"CCO |$a;;b$|", "CCO |$a;;b$|"},
      {"CCO |$_AV:1;;x$|", "CCO |$_AV:1;;x$|"},
      // A first label that begins as the values' record does reads as a label again.
      {"CCO |$&#95;AV:a;;b$|", "CCO |$&#95;AV:a;;b$|"},
      {"CC |$&#95;AV:pyy;ppp$|", "CC |$&#95;AV:pyy;ppp$|"},
      {"CCO |$_AV:&#95;AV:a;;b$|", "CCO |$_AV:_AV:a;;b$|"},
      {"CCO |atomProp:0.note.a&#46;b:2.x.y|", "CCO |atomProp:0.note.a&#46;b:2.x.y|"},
      {"C[CH]C |^1:1|", "C[CH]C |^1:1|"},
      {"CCCC |SgD:1,2:MW:12,13::::|", "CCCC |SgD:1,2:MW:12,13::::|"},
      {"CCCC |SgD:1,2:MW:12::::(1.5,2)|", "CCCC |SgD:1,2:MW:12::::(1.5,2)|"},
      {"*CC(*)C |Sg:n:1,2:n:ht:::|", "*CC(*)C |Sg:n:1,2:n:ht:::|"},
      {"CCCC |SgD:1:A:1::::,SgD:2:B:2::::,SgH:0:1|", "CCCC |SgD:1:A:1::::,SgD:2:B:2::::,SgH:0:1|"},
      {"CCC |LN:1:1.3|", "CCC |LN:1:1.3|"},
      {"CC(F)Cl |(0,0,;1,0,;1.5,1,;1.5,-1,),wU:1.0|", "C[C@@H](F)Cl |(0,0,;1,0,;1.5,1,;1.5,-1,),wU:1.0|"},
      {"CC=CC |w:1.0|", "CC=CC |w:1.0|"},
      // A wavy mark between atoms that ranking ties keeps its bond; it moved between the
      // ring's bonds from one write to the next.
      {"C1CCCCC1 |w:1.0|", "C1CCCCC1 |w:0.0|"},
      {"C1CCCCC1 |w:1.1|", "C1CCCCC1 |w:0.0|"},
      {"N->[Fe] |C:0.0|", "[NH3][Fe] |C:0.0|"},
      // A hydrogen bond in a ring keeps one place and one named end whatever the input order.
      {"C1CCC1 |H:0.0|", "C1CCC1 |H:3.2|"},
      {"OC |H:1.0|", "CO |H:0.0|"},
      // An aromatic donor keeps its bracket hydrogen whether it was read implicit or
      // bracketed; the aromatic rounding of the converted arrow dropped it in the second case.
      {"CC1=CC=CC=C1 |C:1.0|", "C[cH]1ccccc1 |C:1.0|"},
      {"C[cH]1ccccc1 |C:1.0|", "C[cH]1ccccc1 |C:1.0|"},
      {"CC |Z:0|", "C~C |Z:0|"},
      // Two neighbours of the centre at one point span no volume, however far away the centre is;
      // the volume rounded in doubles came out far from zero in one neighbour order and not in
      // another, so the text read back with a centre (the second input is the same molecule
      // renumbered, its points not yet rounded to six digits).
      {"C[C@H](F)CC |(0,0.00005,333333;333.0,0148865892396237.81716,)|",
       "CCC(C)F |(0,0,;0,0,;333,1.48866e+14,;0,0,333333;0,0,)|"},
      {"CCC(C)F |(0,0,;0,0,;333,1.4886589239623781716e14,;0,0.00005,333333;0,0,)|",
       "CCC(C)F |(0,0,;0,0,;333,1.48866e+14,;0,0,333333;0,0,)|"},
      // Ring and group stereo are written from their first member, which may give the centres as
      // the mirror image of their tags; the wedges were drawn for the tags, so the text read back
      // (the reader keeps the text's tags) wrote the other wedge. Each pair is one drawing with the
      // two labellings of its relative centres: both write the text whose wedges match it.
      {"C[C@@H]1CC[C@H](O)CC1 |(0.675,-2.917;1.04804,1.052;-0.329,-1.307,)|",
       "C[C@H]1CC[C@@H](O)CC1 |(0.675,-2.917,;1.04804,1.052,;-0.329,-1.307,;0,0,;0,0,;0,0,;0,0,;0,0,),wU:1.0|"},
      {"C[C@H]1CC[C@@H](O)CC1 |(0.675,-2.917;1.04804,1.052;-0.329,-1.307,)|",
       "C[C@H]1CC[C@@H](O)CC1 |(0.675,-2.917,;1.04804,1.052,;-0.329,-1.307,;0,0,;0,0,;0,0,;0,0,;0,0,),wU:1.0|"},
      {"C[C@H]1CC[C@@H](O)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-0.87,-0.5;-0.87,0.5)|",
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@@H]1CC[C@H](O)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-0.87,-0.5;-0.87,0.5)|",
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@@H](F)[C@@H](C)Cl |(0,0;1,0;1,1;2,0;2,-1;3,0),o1:1,3|",
       "C[C@H](F)[C@H](C)Cl |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,),wD:1.0,wU:3.4,o1:1,3|"},
      {"C[C@H](F)[C@H](C)Cl |(0,0;1,0;1,1;2,0;2,-1;3,0),o1:1,3|",
       "C[C@H](F)[C@H](C)Cl |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,),wD:1.0,wU:3.4,o1:1,3|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule first = read_smiles(c.input);
    const std::string t1 = write(first);
    EXPECT_EQ(t1, c.written);
    const Molecule second = read_smiles(t1);
    EXPECT_EQ(write(second), t1);
    EXPECT_EQ(summary(second).str(), summary(first).str());
  }
}

TEST(CxSmilesEnhancedStereo, EquivalentInputsGiveOneText) {
  // The same OR group written inverted, with other numbers, and from other start atoms.
  const std::string canonical = write(read_smiles("C[C@H](O)[C@@H](C)N |o1:1,3|"));
  std::vector<std::string> inputs = {"C[C@@H](O)[C@H](C)N |o1:1,3|", "C[C@H](O)[C@@H](C)N |o7:1,3|"};
  const Molecule m = read_smiles("C[C@H](O)[C@@H](C)N |o1:1,3|");
  for (std::uint64_t root : {0u, 2u, 5u}) {
    CxSmilesWriteParams p;
    p.smiles.canonical = false;
    p.smiles.rooted_at_atom = root;
    inputs.push_back(write(m, p));
  }
  for (const std::string& in : inputs) EXPECT_EQ(write(read_smiles(in)), canonical) << in;

  // AND groups: numbers come from the canonical order of the groups, not from the input.
  EXPECT_EQ(write(read_smiles("C[C@H](O)[C@@H](C)N |&7:1,&3:3|")),
            write(read_smiles("C[C@H](O)[C@@H](C)N |&1:3,&2:1|")));
}

TEST(CxSmilesCoordinates, NumberFormat) {
  struct Case {
    double x;
    std::string_view text;
  };
  const Case cases[] = {
      {1234567, "1.23457e+06"},
      {123456, "123456"},
      {999999.5, "1e+06"},
      {12.5, "12.5"},
      {-2.25, "-2.25"},
      {1e21, "1e+21"},
      {123456.7, "123457"},
      {1.0 / 3, "0.333333"},
      {0.0001, "0.0001"},
      {-0.0001, "-0.0001"},
      {0.00012345678, "0.000123457"},
      {0.00009, "0"},
      {-0.0, "0"},
      {1234565, "1.23456e+06"},
  };
  for (const Case& c : cases) {
    Draft d("C");
    d.parsed.coordinates.conformers_2d.push_back({.id = 0, .coords = {{c.x, 0.0}}, .props = {}});
    EXPECT_EQ(write(d.molecule()), "C |(" + std::string(c.text) + ",0,)|") << c.text;
  }
  // A flat depth, and one below the snapping limit, are left out of a 3D point.
  Draft d("CC");
  d.parsed.coordinates.conformers_3d.push_back(
      {.id = 0, .coords = {{0, 0, 0.00005}, {1.5, 0, 2}}, .is_3d = true, .props = {}});
  EXPECT_EQ(write(d.molecule()), "CC |(0,0,;1.5,0,2)|");
  // "nan" or "inf" would be text no CX reader takes back.
  for (double bad : {std::nan(""), -std::numeric_limits<double>::infinity()}) {
    Draft nan_draft("CC");
    nan_draft.parsed.coordinates.conformers_3d.push_back(
        {.id = 0, .coords = {{0, 0, 0}, {1.5, bad, 0}}, .is_3d = true, .props = {}});
    EXPECT_EQ(write_error(nan_draft.molecule()),
              "SMILES serialization failed: invalid CX extension: the coordinate of atom 1 is not a finite number");
  }
}

TEST(CxSmilesBlock, EmptyTextsAndCoordinateSelection) {
  EXPECT_EQ(write(*Molecule::from_parts({}, {}, {})), "");
  EXPECT_EQ(write(read_smiles("CCO |$a;;b$|"), {.fields = f::k_none}), "CCO");
  EXPECT_EQ(write(read_smiles("CCO")), "CCO");

  Draft two("CC");
  two.parsed.coordinates.conformers_2d.push_back({.id = 7, .coords = {{0, 0}, {1, 0}}, .props = {}});
  two.parsed.coordinates.conformers_3d.push_back(
      {.id = 3, .coords = {{0, 0, 1}, {1, 0, 1}}, .is_3d = true, .props = {}});
  const Molecule both = two.molecule();
  EXPECT_EQ(write_error(both),
            "SMILES serialization failed: CX coordinate selection is ambiguous (1 2D and 1 3D sets)");
  EXPECT_EQ(write(both, {.fields = f::k_all_but_coords}), "CC");
  EXPECT_EQ(write(both, {.coordinate_selection = CxCoordinateSelection::two_d(7)}), "CC |(0,0,;1,0,)|");
  EXPECT_EQ(write(both, {.coordinate_selection = CxCoordinateSelection::three_d(3)}), "CC |(0,0,1;1,0,1)|");
  EXPECT_EQ(write_error(both, {.coordinate_selection = CxCoordinateSelection::two_d(3)}),
            "SMILES serialization failed: requested CX coordinate set TwoD { id: 3 } is unavailable");
  EXPECT_EQ(write_error(both, {.coordinate_selection = CxCoordinateSelection::three_d(7)}),
            "SMILES serialization failed: requested CX coordinate set ThreeD { id: 7 } is unavailable");

  // The coordinate record comes first.
  Draft labelled("CC");
  labelled.atom_prop(1, "atomLabel", text("R"));
  labelled.parsed.coordinates.conformers_2d.push_back({.id = 0, .coords = {{0, 0}, {1, 0}}, .props = {}});
  EXPECT_EQ(write(labelled.molecule()), "CC |(0,0,;1,0,),$;R$|");
}

TEST(CxSmilesBlock, StereoFieldsFollowTheIsomericSwitch) {
  const Molecule m = read_smiles("C[C@H](O)[C@@H](C)N |o1:1,3|");
  CxSmilesWriteParams flat;
  flat.smiles.do_isomeric_smiles = false;
  EXPECT_EQ(write(m, flat), "CC(N)C(C)O");
  // Only wedges next to an atropisomer axis are written then.
  EXPECT_EQ(write(read_smiles("CC=CC |w:1.0|"), flat), "CC=CC");

  CxSmilesWriteParams kekule;
  kekule.smiles.do_kekule = true;
  EXPECT_EQ(write(read_smiles("c1ccccc1C |$;;;;;;R$|"), kekule), "CC1=CC=CC=C1 |$R;;;;;;$|");
}

TEST(CxSmilesBlock, ModelAndPropertyFailures) {
  // A Molecule cannot hold such a block; the writer checks it for callers with detached blocks.
  Draft short_rows("CC");
  short_rows.parsed.coordinates.conformers_2d.push_back({.id = 4, .coords = {{0, 0}}, .props = {}});
  auto rows = smiles::write_cx_smiles({.topology = short_rows.parsed.topology,
                                       .properties = short_rows.parsed.props,
                                       .coordinates = short_rows.parsed.coordinates},
                                      {});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "invalid detached model: 2D conformer 4 has 1 coordinate rows, expected 2");

  Draft bad_point("*C");
  bad_point.atom_prop(0, "_fromAttchpt", text("x"));
  EXPECT_TRUE(write_error(bad_point.molecule())
                  .starts_with("SMILES serialization failed: source unsigned property read failed: "));
}

TEST(CxSmilesAtomFields, LabelsValuesRadicalsAndProperties) {
  struct Case {
    std::string_view name;
    Draft draft;
    std::string_view written;
  };
  std::vector<Case> cases;
  cases.push_back({"label on the last atom", Draft("CCO").atom_prop(2, "atomLabel", text("X")), "CCO |$;;X$|"});
  cases.push_back({"polymer dummy", Draft("*C").atom_prop(0, "dummyLabel", text("Pol")), "*C |$Pol_p;$|"});
  cases.push_back({"other dummy label goes to atomProp", Draft("*C").atom_prop(0, "dummyLabel", text("Zz")),
                   "*C |atomProp:0.dummyLabel.Zz|"});
  cases.push_back(
      {"attachment point 2", Draft("*C").atom_prop(0, "_fromAttchpt", PropertyValue::of_uint(2)), "*C |$_AP2;$|"});
  cases.push_back(
      {"attachment point 3 falls back to the label",
       Draft("*C").atom_prop(0, "_fromAttchpt", PropertyValue::of_uint(3)).atom_prop(0, "atomLabel", text("Q")),
       "*C |$Q;$|"});
  cases.push_back(
      {"generic query label", Draft("*C").atom_prop(0, "_QueryAtomGenericLabel", text("ARY")), "*C |$ARY_p;$|"});
  cases.push_back({"hidden properties",
                   Draft("CC")
                       .atom_prop(0, "molAtomMapNumber", PropertyValue::of_int(3))
                       .atom_prop(0, "molInversionFlag", PropertyValue::of_int(1))
                       .atom_prop(0, "_private", text("x"))
                       .atom_prop(1, "note", PropertyValue::of_int(5)),
                   "CC |atomProp:1.note.5|"});
  // A symbol that reads as an atom is written in place of the atom; one that reads as none ("[R]",
  // "[..r.{cxk}]" no reader takes) leaves the atom as it is. The record keeps it, its "." escaped.
  cases.push_back(
      {"own symbol", Draft("*CC").atom_prop(0, "smilesSymbol", text("Xe")), "[Xe]CC |atomProp:0.smilesSymbol.Xe|"});
  cases.push_back({"own symbol that reads as no atom", Draft("*CC").atom_prop(0, "smilesSymbol", text("R")),
                   "*CC |atomProp:0.smilesSymbol.R|"});
  cases.push_back({"own symbol with stop characters", Draft("*CC").atom_prop(0, "smilesSymbol", text("..r.{cxk}")),
                   "*CC |atomProp:0.smilesSymbol.&#46;&#46;r&#46;{cxk}|"});
  Draft radicals("CCCCC");
  radicals.parsed.topology.mutable_atom_field(AtomId{4}, &model::AtomProperties::radical_electrons) = 3;
  radicals.parsed.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::radical_electrons) = 1;
  radicals.parsed.topology.mutable_atom_field(AtomId{2}, &model::AtomProperties::radical_electrons) = 2;
  cases.push_back({"radicals", radicals, "[C]C[C]C[CH2] |^1:4,^2:2,^5:0|"});
  for (const Case& c : cases) EXPECT_EQ(write(c.draft.molecule()), c.written) << c.name;
}

// Texts holding the reader's stop characters are escaped so that they read back unchanged; texts
// without them are written as they are.
TEST(CxSmilesText, StopCharactersAreEscapedAndReadBack) {
  model::SubstanceGroup data;
  data.kind = model::SubstanceGroupKind::Tag::Data;
  data.atoms = {AtomId{0}};
  data.data = model::SGroupData{};
  data.data->field_name = types::PropertyText("M:W");
  data.data->values = {types::PropertyText("1|2")};
  model::SubstanceGroup sru;
  sru.kind = model::SubstanceGroupKind::Tag::StructuralRepeatUnit;
  sru.atoms = {AtomId{1}};
  sru.label = types::PropertyText("n:1");
  sru.connection = model::SGroupConnection::Tag::HeadToTail;
  const Molecule m = Draft("CCO")
                         .atom_prop(0, "atomLabel", text("a;b$c|d"))
                         .atom_prop(1, "molFileValue", text("v;1"))
                         .atom_prop(2, "k.e:y", text("v:1,2|3.4&#5"))
                         .group(data)
                         .group(sru)
                         .molecule();
  const std::string t = write(m);
  EXPECT_EQ(t,
            "CCO |$a&#59;b&#36;c&#124;d;;$,$_AV:;v&#59;1;$,atomProp:2.k&#46;e:y.v&#58;1&#44;2&#124;3&#46;4&#38;#5,"
            "SgD:0:M&#58;W:1&#124;2::::,Sg:n:1:n&#58;1:ht:::|");
  const Molecule back = read_smiles(t);
  const model::Topology& b = back.topology();
  EXPECT_EQ(core::format_property_value(*b.atom(AtomId{0}).properties.props.get("atomLabel")), "a;b$c|d");
  EXPECT_EQ(core::format_property_value(*b.atom(AtomId{1}).properties.props.get("molFileValue")), "v;1");
  EXPECT_EQ(core::format_property_value(*b.atom(AtomId{2}).properties.props.get("k.e:y")), "v:1,2|3.4&#5");
  ASSERT_EQ(b.substance_groups().size(), 2u);
  EXPECT_EQ(core::format_property_value(*b.substance_groups()[0].props.get("FIELDNAME")), "M:W");
  EXPECT_EQ(b.substance_groups()[0].data->values, (std::vector{types::PropertyText("1|2")}));
  EXPECT_EQ(b.substance_groups()[1].label, types::PropertyText("n:1"));
  EXPECT_EQ(write(back), t);
}

// Escaped characters beyond ASCII are read as UTF-8, written as they are, and read back
// to the same text.
TEST(CxSmilesText, EscapedCharactersRoundTripAsUtf8) {
  struct Case {
    std::string_view input;
    std::string_view written;
    std::uint64_t atom;
    std::string_view key;
    std::string_view value;
  };
  constexpr Case k_cases[] = {
      {"CCO |$a&#233;b;;$|",
       "CCO |$a\xc3\xa9"
       "b;;$|",
       0, "atomLabel",
       "a\xc3\xa9"
       "b"},
      {"CCO |atomProp:0.x.a&#416;b|",
       "CCO |atomProp:0.x.a\xc6\xa0"
       "b|",
       0, "x",
       "a\xc6\xa0"
       "b"},
      {"CCO |$_AV:&#128512;;;$|", "CCO |$_AV:\xf0\x9f\x98\x80;;$|", 0, "molFileValue", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = read_smiles(c.input);
    const std::string t = write(m);
    EXPECT_EQ(t, c.written);
    const Molecule back = read_smiles(t);
    const PropertyValue* v = back.topology().atom(AtomId{c.atom}).properties.props.get(c.key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(core::format_property_value(*v), c.value);
    EXPECT_EQ(write(back), t);
  }
  auto bad = molecule_from_smiles("CCO |$&#55296;;;$|", {});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("invalid CX character code"), std::string::npos) << bad.error().message();
}

TEST(CxSmilesLinkNodes, RecordsWarningsAndRangeErrors) {
  struct Case {
    std::string_view smiles;
    std::string_view nodes;
    std::string_view written;
    std::string_view warnings;
  };
  const Case cases[] = {
      {"CCC", "1 3 2 2 1 2 3", "CCC |LN:1:1.3|", ""},
      {"CC(C)C", "1 3 2 2 1 2 3", "CC(C)C |LN:1:1.3.0.2|", ""},
      {"CCC", "||", "CCC", ""},
      {"CCC", "|  |", "CCC", "not enough values in LINKNODE '  '\n"},
      {"CCC", "0 3 2 2 1 2 3|1 2 2 2 1 2 3", "CCC |LN:1:1.2|", "bad counts in LINKNODE '0 3 2 2 1 2 3'\n"},
      {"CCC", "1 3 3 2 1 2 3 4 5", "CCC", "only link nodes with 2 bonds are currently supported\n"},
      {"CCC", "1 3 2 2 1 3 4", "CCC", "bonds don't start at the same atom for LINKNODE '1 3 2 2 1 3 4'\n"},
      {"CCC", "1 3 2 a 1 2 3", "CCC", "Cannot convert values in LINKNODE '1 3 2 a 1 2 3' to unsigned ints\n"},
      {"CCC", "1  3 2 2 1 2 3", "CCC |LN:1:1.3|", ""},
      {"CCCC", "1 3 2 2 1 2 4", "CCCC", "bond not found between atoms in LINKNODE '1 3 2 2 1 2 4'\n"},
      // One outer atom on both bonds was written as "LN:0:1.3" (which no reader takes), "LN:1:1.3"
      // (which reads as the node over both neighbours) or "LN:1:1.3.0.0" (refused).
      {"CCC", "1 3 2 1 2 1 2", "CCC", "the same outer atom on both bonds in LINKNODE '1 3 2 1 2 1 2'\n"},
      {"CCC", "1 3 2 2 1 2 1", "CCC", "the same outer atom on both bonds in LINKNODE '1 3 2 2 1 2 1'\n"},
      {"CC(C)C", "1 3 2 2 1 2 1", "CC(C)C", "the same outer atom on both bonds in LINKNODE '1 3 2 2 1 2 1'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    const Molecule m = Draft(c.smiles).mol_prop("_molLinkNodes", text(c.nodes)).molecule();
    ::testing::internal::CaptureStderr();
    const std::string t = write(m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    EXPECT_EQ(t, c.written);
  }
  EXPECT_EQ(write_error(Draft("CCC").mol_prop("_molLinkNodes", text("1 3 2 0 1 0 3")).molecule()),
            "SMILES serialization failed: invalid CX extension: link-node atom index 4294967295 is out of range for "
            "3 atoms");
  EXPECT_EQ(write_error(Draft("CCC").mol_prop("_molLinkNodes", text("1 3 2 2 1 2 9")).molecule()),
            "SMILES serialization failed: invalid CX extension: link-node atom index 8 is out of range for 3 atoms");
}

model::SubstanceGroup group_of(model::SubstanceGroupKind kind, std::vector<AtomId> atoms) {
  model::SubstanceGroup g;
  g.kind = std::move(kind);
  g.atoms = std::move(atoms);
  return g;
}

TEST(CxSmilesSubstanceGroups, DataPolymerAndHierarchyRecords) {
  using Tag = model::SubstanceGroupKind::Tag;
  model::SubstanceGroup mw = group_of(Tag::Data, {AtomId{0}, AtomId{2}});
  mw.data = model::SGroupData{};
  mw.data->field_name = types::PropertyText("MW");
  mw.data->values = {types::PropertyText("12"), types::PropertyText("13")};
  EXPECT_EQ(write(Draft("CCCC").group(mw).molecule()), "CCCC |SgD:0,2:MW:12,13::::|");
  EXPECT_EQ(write(Draft("CC.C").group(mw).molecule()), "C.CC |SgD:1,0:MW:12,13::::|");

  model::SubstanceGroup lower = group_of(Tag::Data, {AtomId{0}});
  EXPECT_TRUE(lower.props.insert(types::PropertyText("TYPE"), text("dat")));
  EXPECT_EQ(write(Draft("CC").group(lower).molecule()), "CC");
  model::SubstanceGroup no_atoms = group_of(Tag::Data, {});
  no_atoms.data_fields = {types::PropertyText("v")};
  EXPECT_TRUE(no_atoms.props.insert(types::PropertyText("FIELDNAME"), text("F")));
  EXPECT_EQ(write(Draft("CC").group(no_atoms).molecule()), "CC |SgD:F:v::::|");

  model::SubstanceGroup sru = group_of(Tag::StructuralRepeatUnit, {AtomId{1}, AtomId{2}});
  sru.label = types::PropertyText("n");
  sru.connection = model::SGroupConnection::Tag::HeadToTail;
  sru.head_crossing_bonds = {BondId{0}, BondId{2}};
  EXPECT_EQ(write(Draft("*CC*").group(sru).molecule()), "*CC* |Sg:n:1,2:n:ht:0,2::|");
  sru.head_crossing_bonds = {BondId{0}};
  sru.crossing_bond_correspondence = {BondId{0}, BondId{2}};
  EXPECT_EQ(write(Draft("*CC*").group(sru).molecule()), "*CC* |Sg:n:1,2:n:ht:::|");

  model::SubstanceGroup alt = group_of(Tag::Copolymer, {AtomId{1}});
  model::SubstanceGroup blk = alt;
  blk.subtype = types::PropertyText("BLO");
  model::SubstanceGroup com = group_of(model::SubstanceGroupKind::generic(types::PropertyText("COM")), {AtomId{1}});
  EXPECT_EQ(write(Draft("CCC").group(alt).group(blk).group(com).molecule()),
            "CCC |Sg:alt:1:::::,Sg:blk:1:::::,Sg:c:1:::::|");

  // Two data groups and a polymer group whose parent is the first; a superatom parent is not written.
  model::SubstanceGroup d0 = group_of(Tag::Data, {AtomId{0}});
  model::SubstanceGroup d1 = group_of(Tag::Data, {AtomId{1}});
  model::SubstanceGroup sup = group_of(Tag::Superatom, {AtomId{2}});
  model::SubstanceGroup child = group_of(Tag::StructuralRepeatUnit, {AtomId{1}});
  child.parent = SubstanceGroupId{0};
  model::SubstanceGroup orphan = group_of(Tag::StructuralRepeatUnit, {AtomId{2}});
  orphan.parent = SubstanceGroupId{2};
  EXPECT_EQ(write(Draft("CCC").group(d0).group(d1).group(sup).group(child).group(orphan).molecule()),
            "CCC |SgD:0::::::,SgD:1::::::,Sg:n:1:::::,Sg:n:2:::::,SgH:0:2|");
}

TEST(CxSmilesSubstanceGroups, Failures) {
  model::SubstanceGroup wrong;
  wrong.atoms = {AtomId{0}};
  EXPECT_TRUE(wrong.props.insert(types::PropertyText("DATAFIELDS"), text("x")));
  EXPECT_EQ(write_error(Draft("CC").group(wrong).molecule()),
            "SMILES serialization failed: CX property value has the wrong source type: property value has kind "
            "String, expected StringVector");
  model::SubstanceGroup bad_index;
  bad_index.atoms = {AtomId{0}};
  EXPECT_TRUE(bad_index.props.insert(types::PropertyText("index"), text("-x")));
  EXPECT_TRUE(write_error(Draft("CC").group(bad_index).molecule())
                  .starts_with("SMILES serialization failed: source unsigned property read failed: "));
}

smiles::FragmentCxSmilesWriteParams fragment(std::vector<std::uint64_t> atoms, std::uint32_t fields = f::k_all) {
  smiles::FragmentCxSmilesWriteParams p;
  p.atoms = std::move(atoms);
  p.cx.fields = fields;
  return p;
}

std::string write_fragment(const Molecule& m, const smiles::FragmentCxSmilesWriteParams& p) {
  auto t = molecule_to_fragment_cx_smiles(m, p);
  EXPECT_TRUE(t) << (t ? "" : t.error().message());
  return t ? *t : "<error>";
}

TEST(FragmentCxSmiles, DescribesOnlyTheWrittenAtoms) {
  const Molecule labelled = Draft("CCON").atom_prop(3, "atomLabel", text("R")).molecule();
  smiles::FragmentSmilesWriteParams plain;
  plain.atoms = {0, 1};
  EXPECT_EQ(write_fragment(labelled, fragment({0, 1}, f::k_none)),
            molecule_to_fragment_smiles(labelled, plain)->smiles);
  EXPECT_EQ(write_fragment(labelled, fragment({0, 1})), "CC");
  EXPECT_EQ(write_fragment(labelled, fragment({2, 3})), "NO |$R;$|");

  Draft drawn("CCO");
  drawn.parsed.coordinates.conformers_2d.push_back({.id = 0, .coords = {{0, 0}, {1, 0}, {2, 1}}, .props = {}});
  EXPECT_EQ(write_fragment(drawn.molecule(), fragment({1, 2})), "CO |(1,0,;2,1,)|");

  const Molecule stereo = read_smiles("C[C@H](O)[C@@H](C)N |o1:1,&1:3|");
  EXPECT_EQ(write_fragment(stereo, fragment({0, 1, 2})), "CCO |o1:1|");

  // Group members and link nodes outside the selection are left out, never named by a wrong position.
  model::SubstanceGroup mw = group_of(model::SubstanceGroupKind::Tag::Data, {AtomId{0}, AtomId{3}});
  const Molecule grouped = Draft("CCCC").group(mw).mol_prop("_molLinkNodes", text("1 3 2 3 2 3 4")).molecule();
  EXPECT_EQ(write_fragment(grouped, fragment({0, 1})), "CC |SgD:0::::::|");
}

// A fragment is ranked with what its block writes, as a whole molecule is: the atom fields' keys
// (with the enhanced-stereo groups, which the fragment ranking leaves out) and the hydrogen bonds
// named from their begin atoms. Before, the fragment's ties were split by atom index, so the
// hydrogen-bond field named another end and labels, atom properties, coordinates, link nodes and
// stereo groups moved to other atoms with the input order. Each group of rows is one molecule and
// one atom set numbered other ways (no atoms: all of them); without fields the text is still the
// fragment SMILES.
TEST(FragmentCxSmiles, OneTextWhateverTheInputOrder) {
  struct Case {
    std::string_view input;
    std::vector<std::uint64_t> atoms;
    std::string_view text;
  };
  const Case k_cases[] = {
      {"C1CCC1 |H:0.0|", {}, "C1CC~C1 |H:3.2|"},
      {"C1CCC1 |H:1.1|", {}, "C1CC~C1 |H:3.2|"},
      {"C1CCC1 |H:3.3|", {}, "C1CC~C1 |H:3.2|"},
      {"C1CCCCC1 |H:0.0|", {}, "C1CCC~CC1 |H:4.3|"},
      {"C1CCCCC1 |H:5.4|", {}, "C1CCC~CC1 |H:4.3|"},
      {"CC.CC |H:0.0|", {}, "CC.C~C |H:2.1|"},
      {"CC.CC |H:3.1|", {}, "CC.C~C |H:2.1|"},
      {"C1CCC1CC |H:0.0|", {0, 1, 2, 3}, "C1CC~C1 |H:3.2|"},
      {"CCC1CCC1 |H:3.3|", {2, 3, 4, 5}, "C1CC~C1 |H:3.2|"},
      {"C1CCC1 |C:0.0,2.2|", {}, "C1<-CC<-C1 |C:1.0,3.2|"},
      {"C1CCC1 |C:0.3,2.1|", {}, "C1<-CC<-C1 |C:1.0,3.2|"},
      {"C1CCC1 |$R;;;$|", {}, "C1CCC1 |$;;R;$|"},
      {"C1CCC1 |$;R;;$|", {}, "C1CCC1 |$;;R;$|"},
      {"C1CCC1 |$;;;R$|", {}, "C1CCC1 |$;;R;$|"},
      {"CC(C)C |$R;;;$|", {}, "CC(C)C |$;;;R$|"},
      {"CC(C)C |$;;R;$|", {}, "CC(C)C |$;;;R$|"},
      {"CO.CO |$R;;;$|", {}, "CO.CO |$;;R;$|"},
      {"CO.CO |$;;R;$|", {}, "CO.CO |$;;R;$|"},
      {"C1CCC1CC |$R;;;;;$|", {0, 1, 2, 3}, "C1CCC1 |$;;R;$|"},
      {"CCC1CCC1 |$;;;R;;$|", {2, 3, 4, 5}, "C1CCC1 |$;;R;$|"},
      {"C1CCC1 |$_AV:x;;;$|", {}, "C1CCC1 |$_AV:;;x;$|"},
      {"C1CCC1 |$_AV:;;x;$|", {}, "C1CCC1 |$_AV:;;x;$|"},
      {"C1CCC1 |^1:0|", {}, "[CH]1CCC1 |^1:0|"},
      {"C1CCC1 |^1:2|", {}, "[CH]1CCC1 |^1:0|"},
      {"C1CCC1 |atomProp:0.a.1|", {}, "C1CCC1 |atomProp:2.a.1|"},
      {"C1CCC1 |atomProp:2.a.1|", {}, "C1CCC1 |atomProp:2.a.1|"},
      {"CC(C)C |(0,0,;1,0,;2,0,;1,1,)|", {}, "CC(C)C |(0,0,;1,0,;1,1,;2,0,)|"},
      {"CC(C)C |(2,0,;1,0,;0,0,;1,1,)|", {}, "CC(C)C |(0,0,;1,0,;1,1,;2,0,)|"},
      {"C1CCC1 |LN:0:1.3|", {}, "C1CCC1 |LN:0:1.3|"},
      {"C1CCC1 |LN:2:1.3|", {}, "C1CCC1 |LN:0:1.3|"},
      {"C1CCC1 |SgD:0:PROP:1::::|", {}, "C1CCC1 |SgD:0:PROP:1::::|"},
      {"C1CCC1 |SgD:2:PROP:1::::|", {}, "C1CCC1 |SgD:0:PROP:1::::|"},
      {"C1CC=CCC1 |w:0.0|", {}, "C1=CCCCC1 |w:4.4|"},
      {"C1CC=CCC1 |w:5.4|", {}, "C1=CCCCC1 |w:4.4|"},
      {"C[C@H](O)[C@@H](C)O |o1:1,&1:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,&1:3|"},
      {"C[C@H](O)[C@@H](C)O |&1:1,o1:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,&1:3|"},
      {"C[C@H](O)[C@H](C)O |o1:1,&1:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,&1:3|"},
      {"C[C@@H](O)[C@H](C)O |&1:1,o1:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,&1:3|"},
      {"C[C@H](O)[C@H](C)O |o1:1,o2:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,o2:3|"},
      {"C[C@H](O)[C@H](C)O |o2:1,o1:3|", {}, "C[C@H](O)[C@H](C)O |o1:1,o2:3|"},
      // Ring and group stereo are written from their first member, which gives the centres as the
      // mirror of their tags for one of the two labellings of a drawing; the wedges were drawn for
      // the tags, so that labelling wrote the other wedges (wU:1.0,4.4 in the first pair). Each pair
      // is the two labellings, of the whole molecule or of a part that keeps the centres.
      {"C[C@H]1CC[C@@H](O)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-0.87,-0.5;-0.87,0.5)|",
       {},
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@@H]1CC[C@H](O)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-0.87,-0.5;-0.87,0.5)|",
       {},
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@H]1CC[C@@H](OC)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-1,-2.5;-0.87,-0.5;-0.87,0.5)|",
       {0, 1, 2, 3, 4, 5, 7, 8},
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@@H]1CC[C@H](OC)CC1 |(0,2;0,1;0.87,0.5;0.87,-0.5;0,-1;0,-2;-1,-2.5;-0.87,-0.5;-0.87,0.5)|",
       {0, 1, 2, 3, 4, 5, 7, 8},
       "C[C@H]1CC[C@@H](O)CC1 |(0,2,;0,1,;-0.87,0.5,;-0.87,-0.5,;0,-1,;0,-2,;0.87,-0.5,;0.87,0.5,),wD:1.0,4.4|"},
      {"C[C@@H](F)[C@@H](C)Cl |(0,0;1,0;1,1;2,0;2,-1;3,0),o1:1,3|",
       {},
       "C[C@H](F)[C@H](C)Cl |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,),wD:1.0,wU:3.4,o1:1,3|"},
      {"C[C@H](F)[C@H](C)Cl |(0,0;1,0;1,1;2,0;2,-1;3,0),o1:1,3|",
       {},
       "C[C@H](F)[C@H](C)Cl |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,),wD:1.0,wU:3.4,o1:1,3|"},
      {"C[C@@H](F)[C@@H](C)CCBr |(0,0;1,0;1,1;2,0;2,-1;3,0;4,0;5,0),&1:1,3|",
       {0, 1, 2, 3, 4, 5, 6},
       "C[C@H](F)[C@H](C)CC |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,;4,0,),wD:1.0,wU:3.4,&1:1,3|"},
      {"C[C@H](F)[C@H](C)CCBr |(0,0;1,0;1,1;2,0;2,-1;3,0;4,0;5,0),&1:1,3|",
       {0, 1, 2, 3, 4, 5, 6},
       "C[C@H](F)[C@H](C)CC |(0,0,;1,0,;1,1,;2,0,;2,-1,;3,0,;4,0,),wD:1.0,wU:3.4,&1:1,3|"},
  };
  const auto all_atoms = [](const Molecule& m) {
    std::vector<std::uint64_t> atoms;
    for (std::uint64_t a = 0; a < m.topology().atom_count(); ++a) atoms.push_back(a);
    return atoms;
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = read_smiles(c.input);
    const std::vector<std::uint64_t> atoms = c.atoms.empty() ? all_atoms(m) : c.atoms;
    const std::string written = write_fragment(m, fragment(atoms));
    EXPECT_EQ(written, c.text);
    // The text read back writes itself; its wedges read without the text's tags give the same
    // configuration (the reader keeps the tags when there are any).
    const Molecule back = read_smiles(written);
    EXPECT_EQ(write_fragment(back, fragment(all_atoms(back))), written);
    if (written.find("wU:") != std::string::npos || written.find("wD:") != std::string::npos) {
      std::string untagged = written;
      std::erase(untagged, '@');
      const Molecule drawn = read_smiles(untagged);
      EXPECT_EQ(write_fragment(drawn, fragment(all_atoms(drawn))), written);
    }
    smiles::FragmentSmilesWriteParams plain;
    plain.atoms = atoms;
    auto bare = molecule_to_fragment_smiles(m, plain);
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ(write_fragment(m, fragment(atoms, f::k_none)), bare->smiles);
  }
}

TEST(FragmentCxSmiles, Failures) {
  auto empty = molecule_to_fragment_cx_smiles(read_smiles("CC"), fragment({}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), "Fragment");
  EXPECT_EQ(empty.error().message(), "fragment SMILES serialization failed: no atoms provided");

  model::SubstanceGroup sru = group_of(model::SubstanceGroupKind::Tag::StructuralRepeatUnit, {AtomId{1}});
  sru.head_crossing_bonds = {BondId{0}, BondId{2}};
  auto crossing = molecule_to_fragment_cx_smiles(Draft("*CC*").group(sru).molecule(), fragment({0, 1, 2}));
  ASSERT_FALSE(crossing);
  EXPECT_EQ(crossing.error().message(),
            "fragment SMILES serialization failed: fragment SMILES emission failed: invalid detached model: SGroup 0 "
            "crossing bond 2 cannot index the CX bond order");
}

}  // namespace
}  // namespace quillmere::facade
