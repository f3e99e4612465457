// Mol2 text: sections and their faults, atom and bond types, charges from the UNITY section, the
// clean-up of charged groups and the valence rule, the stage chain, and mutated texts.
#include "quillmere/io/mol2.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/write.hpp"
#include "support/mutation.hpp"

namespace quillmere::io {
namespace {

// One atom line for mol2(). The coordinates default to the origin, so a case where geometry does
// not matter gives just a name and a type. The charge is text and not a number, so it reaches the
// file exactly as written.
struct A {
  std::string name, type;
  double x = 0, y = 0, z = 0;
  std::string charge = "0.0000";
};
// One bond line for mol2(). The ends are 1-based atom numbers and go out unchecked, so a case can
// name an atom outside the molecule, such as {0, 2} or {1, 3} over two atoms.
struct B {
  int a, b;
  std::string type;
};

// A Mol2 text of one molecule; `extra` follows the BOND section.
std::string mol2(const std::vector<A>& atoms, const std::vector<B>& bonds, std::string_view extra = "",
                 std::string_view counts = "") {
  // The name line is fixed; StagesFollowTheParameters expects it back as the name of the molecule.
  std::string out = "@<TRIPOS>MOLECULE\ntest mol\n";
  // Without `counts` the line tells the true sizes, "2 1 1 0 0" for ethane. A given string
  // replaces the whole line, which lets a case state numbers that disagree with the records below
  // it, or leave the bond count out.
  out += counts.empty() ? std::to_string(atoms.size()) + " " + std::to_string(bonds.size()) + " 1 0 0"
                        : std::string(counts);
  out += "\nSMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n";
  // Ids run from 1 in the order of the vector. The reader refuses any other numbering, and the
  // bonds name atoms by this same place.
  int i = 1;
  for (const A& a : atoms) {
    // std::to_string writes a double with six decimals, so 1.5 becomes "1.500000"; a finer
    // coordinate would be cut here.
    out += std::to_string(i++) + " " + a.name + " " + std::to_string(a.x) + " " + std::to_string(a.y) + " " +
           std::to_string(a.z) + " " + a.type + " 1 MOL " + a.charge + "\n";
  }
  // The header is written even when there are no bonds. That gives the empty BOND block some cases
  // test, and lets others supply a hand-written bond line through `extra`.
  out += "@<TRIPOS>BOND\n";
  i = 1;
  for (const B& b : bonds)
    out += std::to_string(i++) + " " + std::to_string(b.a) + " " + std::to_string(b.b) + " " + b.type + "\n";
  // No separator is added: text without a section header continues the BOND block. With counts "1
  // 1" and no bonds, an `extra` of "1 1\n" is therefore read as the first bond line, one that is
  // too short.
  out += extra;
  return out;
}

// Gives the error message, or "<read>" on success, so that both outcomes can be compared with one
// EXPECT_EQ and an unexpected success shows up as readable text.
std::string parse_failure(std::string_view text) {
  auto r = parse_mol2_text(text);
  return r ? std::string("<read>") : r.error().message();
}

// Like parse_failure, but through the whole reader, so it also shows errors from the clean-up and
// the finalization stages, which come after the parse.
std::string read_failure(std::string_view text, const Mol2ReadParams& params = {}) {
  auto r = read_mol2_molecule(text, params);
  return r ? std::string("<read>") : r.error().message();
}

// The smallest text here with a bond. It ends in a line feed, which the cases below rely on: one
// cuts it off, others append further lines straight after it.
const std::string k_ethane = mol2({{"C1", "C.3"}, {"C2", "C.3", 1.5}}, {{1, 2, "1"}});

// Each faulty text must give exactly the listed message, so changing the wording of a parse error
// means changing this table too.
TEST(Mol2Text, StructuralFaults) {
  // The counts line promises two atoms, but the text ends after the first. The missing record is
  // reported as an end of file, not as a malformed atom line.
  const std::string two_atoms = "@<TRIPOS>MOLECULE\nm\n2 1\nSMALL\nNO_CHARGES\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n";
  // The text is an owning string because mol2() returns a temporary. The message can be a view,
  // since it points at a literal that lives as long as the program.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "MOL2 parse failed: No MOLECULE block found in Mol2 data"},
      {"@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n", "MOL2 parse failed: No MOLECULE block found in Mol2 data"},
      {"@<TRIPOS>MOLECULE\nm\n1 0\n\n\n@<TRIPOS>MOLECULE\nn\n1 0\n\n\n@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n",
       "MOL2 parse failed: No ATOM block found in Mol2 data"},
      {"@<TRIPOS>MOLECULE\nm\n\n", "MOL2 parse failed: No ATOM block found in Mol2 data"},
      {"@<TRIPOS>MOLECULE\nm\n\nx\ny\n@<TRIPOS>ATOM\n", "MOL2 parse failed: Empty counts line"},
      {mol2({{"C1", "C.3"}}, {}, "", "x 4"), "MOL2 parse failed: Cannot convert x to unsigned int"},
      {mol2({{"C1", "C.3"}}, {}, "", "0 0"), "MOL2 parse failed: molecule has no atoms"},
      {two_atoms, "MOL2 parse failed: premature EOF"},
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {}, "", "3 0"), "MOL2 parse failed: premature end of mol2 atom line"},
      {"@<TRIPOS>MOLECULE\nm\n2\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n\n",
       "MOL2 parse failed: no info in mol2 atom line"},
      {"@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 0 0\n",
       "MOL2 parse failed: premature end of mol2 atom line"},
      {"@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 a 0 0 C.3\n",
       "MOL2 parse failed: Cannot process mol2 coordinates."},
      {"@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 0x1 0 0 C.3\n",
       "MOL2 parse failed: Cannot process mol2 coordinates."},
      {"@<TRIPOS>MOLECULE\nm\n1 1\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n", "MOL2 parse failed: No BOND block found"},
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {{1, 1, "1"}}), "MOL2 parse failed: index mismatch"},
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {{0, 2, "1"}}), "MOL2 parse failed: index mismatch"},
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {{1, 3, "1"}}), "MOL2 parse failed: index mismatch"},
      {mol2({{"C1", "C.3"}}, {}, "1 x\n", "1 1"), "MOL2 parse failed: Cannot process mol2 bonds."},
      {mol2({{"C1", "C.3"}}, {}, "1 1\n", "1 1"), "MOL2 parse failed: no info in mol2 bond line"},
      {mol2({{"C1", "C.3"}}, {}, "1 1 1\n", "1 1"), "MOL2 parse failed: no info in mol2 bond line"},
      {mol2({{"C1", "C.3"}}, {}, "\n", "1 1"), "MOL2 parse failed: no info in mol2 bond line"},
      // The last line has no line feed, so it is never read.
      {k_ethane.substr(0, k_ethane.size() - 1), "MOL2 parse failed: premature EOF"},
      // Refused rather than read as something else: a bond type no table has (dropped, it split the
      // molecule), a repeated atom line (bonds name atoms by place), a coordinate that is no number.
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {{1, 2, "xx"}}),
       "MOL2 parse failed: unknown bond type 'xx' on BOND line 1"},
      {"@<TRIPOS>MOLECULE\nm\n3 0\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n2 C2 1 0 0 C.3\n2 C2 1 0 0 C.3\n",
       "MOL2 parse failed: atom id 2 on ATOM line 3 is not its place; atom ids must run 1, 2, 3, ..."},
      {"@<TRIPOS>MOLECULE\nm\n1 0\nS\nN\n@<TRIPOS>ATOM\n7 C1 0 0 0 C.3\n",
       "MOL2 parse failed: atom id 7 on ATOM line 1 is not its place; atom ids must run 1, 2, 3, ..."},
      {"@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 nan 0 0 C.3\n",
       "MOL2 parse failed: Cannot process mol2 coordinates."},
      {"@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 -Infinity 0 C.3\n",
       "MOL2 parse failed: Cannot process mol2 coordinates."},
      // A counts line that gives fewer records than the section holds: the records past the count
      // (a counter-ion, a bond to a hydrogen) were dropped without a word.
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}, {"Na1", "Na"}}, {{1, 2, "1"}}, "", "2 1"),
       "MOL2 parse failed: counts line gives 2 atoms, but the ATOM block goes on with atom line 3"},
      {mol2({{"C1", "C.3"}, {"C2", "C.3"}, {"O1", "O.3"}}, {{1, 2, "1"}, {2, 3, "1"}}, "", "3 1"),
       "MOL2 parse failed: counts line gives 1 bonds, but the BOND block goes on with bond line 2"},
      // No bond count, or 0, over a BOND block that holds bonds: every bond was dropped.
      {mol2({{"C1", "C.3"}, {"O1", "O.3"}}, {{1, 2, "1"}}, "", "2 0"),
       "MOL2 parse failed: counts line gives 0 bonds, but the BOND block goes on with bond line 1"},
      {mol2({{"C1", "C.3"}, {"O1", "O.3"}}, {{1, 2, "1"}}, "", "2"),
       "MOL2 parse failed: counts line gives 0 bonds, but the BOND block goes on with bond line 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_failure(text), message) << text;
  // The counterpart of the case that cuts the last character: the same text with its final line
  // feed reads.
  EXPECT_EQ(parse_failure(k_ethane), "<read>");
  EXPECT_EQ(parse_failure(mol2({{"C1", "C.3"}, {"O1", "O.3"}}, {}, "", "2 0")), "<read>");  // an empty BOND block
  // After the counted records: the next section, a comment, a blank line or the end of the text.
  for (std::string_view after : {"@<TRIPOS>SUBSTRUCTURE\n1 MOL 1\n", "# comment\n", "\n5 6 7\n", ""}) {
    // In "\n5 6 7\n" the blank line ends the BOND block, so the numbers after it are not taken for
    // a second bond line and the count of 1 still holds.
    EXPECT_EQ(parse_failure(k_ethane + std::string(after)), "<read>") << after;
  }
}

// The element comes from the part of the type before the dot: "Co.oh" is cobalt, 27, and "Cl",
// which has no dot, is looked up whole.
TEST(Mol2Text, AtomTypesAndBondTypes) {
  const std::pair<std::string_view, int> elements[] = {{"C.ar", 6}, {"N.pl3", 7}, {"Cl", 17}, {"Co.oh", 27}, {"H", 1}};
  for (const auto& [type, z] : elements) {
    auto r = parse_mol2_text(mol2({{"X1", std::string(type)}}, {}));
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->atoms[0].element.atomic_number(), z) << type;
  }
  // These types stand for a choice of atoms and have no single element. They are refused with a
  // message of their own, which lacks the "MOL2 parse failed: " prefix of the other faults.
  for (std::string_view type : {"Du", "Du.C", "ANY", "HAL", "HEV", "HET"}) {
    EXPECT_EQ(
        parse_failure(mol2({{"X1", std::string(type)}}, {})),
        "detached MOL2 reader does not support MOL2 query atom types ANY/Du/HEV/HET/HAL in concrete TopologyBlock")
        << type;
  }
  // An unknown symbol fails the element lookup. "Hal" differs from the query type "HAL" just in
  // case and still ends up here, so the query types are matched with case.
  EXPECT_EQ(parse_failure(mol2({{"X1", "Xx.3"}}, {})), "MOL2 parse failed: Element 'Xx' not found");
  EXPECT_EQ(parse_failure(mol2({{"X1", "Hal"}}, {})), "MOL2 parse failed: Element 'Hal' not found");

  // A lone pair makes no atom, and its bonds go with it.
  auto lp = parse_mol2_text(mol2({{"C1", "C.3"}, {"L1", "LP"}, {"O1", "O.3", 1.4}}, {{1, 2, "1"}, {1, 3, "1"}}));
  ASSERT_TRUE(lp);
  // Three atom lines give two atoms. The oxygen, third in the file, moves to index 1, so the bond
  // written as 1-3 must be renumbered to end at 1; taking the file number minus one would give 2,
  // past the last atom.
  EXPECT_EQ(lp->atoms.size(), 2u);
  ASSERT_EQ(lp->bonds.size(), 1u);
  EXPECT_EQ(index(lp->bonds[0].end), 1u);

  auto bonds = parse_mol2_text(mol2({{"C1", "C.ar"}, {"C2", "C.ar"}, {"N1", "N.am"}, {"C3", "C.2"}, {"X", "C.3"}},
                                    {{1, 2, "ar"}, {3, 4, "am"}, {4, 5, "nc"}, {2, 5, "un"}}));
  ASSERT_TRUE(bonds);
  // Four bond lines give three bonds: "nc" means not connected and makes none. The last entry,
  // bonds[2], is therefore the fourth line of the file, the "un" bond.
  ASSERT_EQ(bonds->bonds.size(), 3u);
  EXPECT_EQ(bonds->bonds[0].order, types::BondOrder::Aromatic);
  // An "ar" bond marks both of its ends as aromatic. The amide nitrogen below has just an "am"
  // bond, which reads as a plain single bond and leaves the atom unmarked.
  EXPECT_TRUE(bonds->atoms[0].properties.is_aromatic && bonds->atoms[1].properties.is_aromatic);
  EXPECT_EQ(bonds->bonds[1].order, types::BondOrder::Single);
  EXPECT_FALSE(bonds->atoms[2].properties.is_aromatic);
  EXPECT_EQ(bonds->bonds[2].order, types::BondOrder::Unspecified);
}

TEST(Mol2Text, CountsPropertiesAndLineEnds) {
  // No bond count over an empty BOND section: no bonds (over one that holds a bond, a refusal:
  // StructuralFaults).
  auto five = parse_mol2_text(mol2({{"C1", "C.3"}, {"C2", "C.3"}}, {}, "", "2"));
  ASSERT_TRUE(five);
  EXPECT_TRUE(five->bonds.empty());
  auto r = parse_mol2_text(
      "@<TRIPOS>MOLECULE\n  spaced name \t\r\n1 0\nSMALL\n  GASTEIGER  \r\n"
      "@<TRIPOS>ATOM extra\r\n1 C1 1e-1 -0 .5 C.3 1 MOL 0.1000\r\n");
  ASSERT_TRUE(r) << r.error().message();
  // Leading spaces belong to the name, while the trailing space, tab and carriage return go. The
  // charge type on the next line is trimmed at both ends. The text mixes both kinds of line end,
  // and a word after the ATOM tag does no harm.
  EXPECT_EQ(r->name, "  spaced name");
  EXPECT_EQ(r->charge_type, "GASTEIGER");
  // An exponent, a signed zero and a number without a leading digit are all valid coordinates, in
  // contrast to the hexadecimal, nan and infinity forms refused in StructuralFaults.
  EXPECT_EQ(r->coordinates[0], (model::Point3D{0.1, -0.0, 0.5}));
  const model::PropertyStore& props = r->atoms[0].properties.props;
  // The atom's name, type and charge are kept as text, so the charge comes back as "0.1000" with
  // its trailing zeros.
  EXPECT_EQ(props.get(model::keys::k_tripos_atom_name)->as_string()->view(), "C1");
  EXPECT_EQ(props.get(model::keys::k_tripos_atom_type)->as_string()->view(), "C.3");
  EXPECT_EQ(props.get(model::keys::k_tripos_partial_charge)->as_string()->view(), "0.1000");
  // An atom line may stop after the type. The charge property is then absent, not present with an
  // empty value.
  auto no_charge = parse_mol2_text("@<TRIPOS>MOLECULE\nm\n1\nS\nN\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n");
  ASSERT_TRUE(no_charge);
  EXPECT_EQ(no_charge->atoms[0].properties.props.get(model::keys::k_tripos_partial_charge), nullptr);
}

TEST(Mol2Charges, UnityAtomAttrSection) {
  // Three atoms, so the valid ids in the section are 1 to 3; the cases with 0 and 4 lie just
  // outside on either side.
  const std::string base =
      mol2({{"C1", "C.2"}, {"O1", "O.co2", 1.2}, {"O2", "O.co2", -1.2}}, {{1, 2, "ar"}, {1, 3, "ar"}});
  // Parses the molecule, then applies the section to it, and gives either the first error or the
  // charges in atom order. Each charge is followed by a space, hence the trailing one in the
  // expected strings.
  const auto charges = [&](std::string_view section) -> std::string {
    auto r = parse_mol2_text(base + "@<TRIPOS>UNITY_ATOM_ATTR\n" + std::string(section));
    if (!r) return r.error().message();
    // The charges are read in a second step, from the same text and from what the parse noted
    // about the section, so the text passed here must equal the one parsed above. The result is
    // written into the atoms of *r.
    if (auto c = read_mol2_formal_charges(base + "@<TRIPOS>UNITY_ATOM_ATTR\n" + std::string(section),
                                          *r->unity_atom_attr, *r);
        !c)
      return c.error().message();
    std::string out;
    for (const model::Atom& a : r->atoms) out += std::to_string(a.properties.formal_charge) + " ";
    return out;
  };
  // "3 1" means atom 3 with one attribute line, so the third charge becomes -1. In the next case
  // "AtomExpr a=b" states no charge and is passed over, "charge 1" then sets atom 3, and a second
  // group sets atom 2 from a value with a plus sign.
  EXPECT_EQ(charges("3 1\nAtomExpr -1\n"), "0 0 -1 ");
  // "charge" is the attribute Tripos files state a charge with: a charged ammonium no longer fails.
  EXPECT_EQ(charges("3 2\nAtomExpr a=b\ncharge 1\n2 1\nAtomExpr +1\n"), "0 1 1 ");
  EXPECT_EQ(charges("3 2\ncharge x\n"), "MOL2 parse failed: Cannot process mol2 formal charge.");
  EXPECT_EQ(charges("3 1\nAtomExpr\n"), "MOL2 parse failed: Cannot process mol2 formal charge.");
  // The value is checked for range as well as form: 300 is a well-formed integer but not an
  // acceptable charge.
  EXPECT_EQ(charges("3 1\nAtomExpr 300\n"), "MOL2 parse failed: Cannot process mol2 formal charge.");
  EXPECT_EQ(charges("3 1\nAtomExpr -\n"), "MOL2 parse failed: Cannot process mol2 formal charge.");
  EXPECT_EQ(charges("0 1\nAtomExpr 1\n"), "MOL2 parse failed: index mismatch");
  EXPECT_EQ(charges("4 1\nAtomExpr 1\n"), "MOL2 parse failed: index mismatch");
  // A blank line is not skipped where an atom line is due. The two cases after it end the text too
  // early, first before any atom line and then before the promised attribute.
  EXPECT_EQ(charges("\n3 1\n"), "MOL2 parse failed: Cannot process mol2 UnityAtomAttr.");
  EXPECT_EQ(charges(""), "MOL2 parse failed: premature EOF in readFormalCharges");
  EXPECT_EQ(charges("3 1\n"), "MOL2 parse failed: premature EOF in readFormalCharges");

  // With the section, nothing else assigns charges: the carboxylate stays as the file has it.
  auto m = read_mol2_molecule(base + "@<TRIPOS>UNITY_ATOM_ATTR\n1 1\ncharge 0\n", {.sanitize = false});
  // A single entry of charge 0 is enough to switch the other charge rules off. Sanitization is off
  // too, so the aromatic bond order checked below is the one from the file.
  ASSERT_TRUE(m) << m.error().message();
  for (const model::Atom& a : m->topology.atoms()) EXPECT_EQ(a.properties.formal_charge, 0);
  EXPECT_EQ(m->topology.bond(BondId{0}).order, types::BondOrder::Aromatic);

  // Behind a byte-order mark the section is still found where the text has it.
  auto marked =
      read_mol2_molecule("\xef\xbb\xbf" + base + "@<TRIPOS>UNITY_ATOM_ATTR\n3 1\ncharge -1\n", {.sanitize = false});
  // The mark puts three bytes in front of everything else. A section position measured without the
  // mark but used on the full text would fall three bytes short, and the charge for atom 3, index
  // 2 below, would not be found.
  ASSERT_TRUE(marked) << marked.error().message();
  EXPECT_EQ(marked->topology.atoms()[2].properties.formal_charge, -1);
}

// Charges and bond orders after the clean-up and the valence rule, read without the later stages.
struct Charged {
  // One entry for each atom, in the order of the parsed molecule.
  std::vector<int> charges;
  // One entry for each bond, in the same order as the parsed bonds, so orders[0] belongs to the
  // first bond line in these texts.
  std::vector<types::BondOrder> orders;
};

// Runs parse, clean-up and valence rule on one molecule that each step changes in place. The
// clean-up must come first, because it replaces aromatic orders with the single and double ones
// that the valence rule then adds up. Passing false for `cleanup` shows the valence rule on its
// own.
Charged charged(std::string_view text, bool cleanup = true) {
  auto parsed = parse_mol2_text(text);
  EXPECT_TRUE(parsed) << parsed.error().message();
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded by
  // EXPECT_TRUE and the function leaves by hand.
  if (!parsed) return {};
  if (cleanup) {
    auto ok = cleanup_mol2_substructures(*parsed);
    // The result can fail in two ways: an error, or a value of false. The error is tested first,
    // since the value exists just when there is none.
    EXPECT_TRUE(ok && *ok);
  }
  auto g = guess_mol2_formal_charges(*parsed);
  EXPECT_TRUE(g) << g.error().message();
  Charged out;
  for (const model::Atom& a : parsed->atoms) out.charges.push_back(a.properties.formal_charge);
  for (const model::Bond& b : parsed->bonds) out.orders.push_back(b.order);
  return out;
}

using types::BondOrder;

TEST(Mol2Charges, CleanupOfChargedGroups) {
  const std::string acetate =
      mol2({{"C1", "C.3"}, {"C2", "C.2", 1.5}, {"O1", "O.co2", 2.2, 1}, {"O2", "O.co2", 2.2, -1}},
           {{1, 2, "1"}, {2, 3, "ar"}, {2, 4, "ar"}});
  const Charged a = charged(acetate);
  // The first oxygen in the file takes the charge and the single bond, the second the double bond.
  // Reordering the atoms of this text would swap them.
  EXPECT_EQ(a.charges, (std::vector<int>{0, 0, -1, 0}));
  EXPECT_EQ(a.orders, (std::vector<BondOrder>{BondOrder::Single, BondOrder::Single, BondOrder::Double}));
  // Without the clean-up each oxygen sees 1.5 + 0.1, which rounds to 2: both stay neutral.
  const Charged raw = charged(acetate, false);
  EXPECT_EQ(raw.charges, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(raw.orders[1], BondOrder::Aromatic);

  const Charged phosphate = charged(mol2(
      {{"P1", "P.3"}, {"O1", "O.co2", 1.5}, {"O2", "O.co2", -1.5}, {"O3", "O.co2", 0, 1.5}, {"O4", "O.co2", 0, -1.5}},
      {{1, 2, "ar"}, {1, 3, "ar"}, {1, 4, "ar"}, {1, 5, "ar"}}));
  // Unlike in the carboxylate, the first oxygen here gets the double bond and stays neutral; the
  // other three get single bonds and -1 each. Phosphorus then has 2 + 1 + 1 + 1 = 5 bonds and no
  // charge.
  EXPECT_EQ(phosphate.charges, (std::vector<int>{0, 0, -1, -1, -1}));
  EXPECT_EQ(phosphate.orders[0], BondOrder::Double);

  // R-NH-C(NH2)2+: the R-NH nitrogen scores 3, each NH2 nitrogen 2; the first NH2 gets the +1.
  const Charged guanidinium = charged(mol2({{"C1", "C.cat"},
                                            {"N1", "N.pl3", 1.3},
                                            {"N2", "N.pl3", -1.3},
                                            {"N3", "N.pl3", 0, 1.3},
                                            {"C2", "C.3", 0, 2.6},
                                            {"H1", "H", 2},
                                            {"H2", "H", 1.5, 1},
                                            {"H3", "H", -2},
                                            {"H4", "H", -1.5, 1},
                                            {"H5", "H", 1, 1}},
                                           {{1, 4, "ar"},
                                            {1, 2, "ar"},
                                            {1, 3, "ar"},
                                            {4, 5, "1"},
                                            {2, 6, "1"},
                                            {2, 7, "1"},
                                            {3, 8, "1"},
                                            {3, 9, "1"},
                                            {4, 10, "1"}}));
  // The lowest score wins, not the first bond: the R-NH nitrogen is on the first bond line and
  // still stays neutral with a single bond. The two NH2 nitrogens tie at 2, and the earlier one,
  // atom 2, gets the +1 and the double bond.
  EXPECT_EQ(guanidinium.charges, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(guanidinium.orders[0], BondOrder::Single);
  EXPECT_EQ(guanidinium.orders[1], BondOrder::Double);
  EXPECT_EQ(guanidinium.orders[2], BondOrder::Single);

  const Charged ammonium = charged(mol2({{"N1", "N.4"}, {"C1", "C.3", 1.5}}, {{1, 2, "1"}}));
  // Just one bond is listed, so the +1 rests on the N.4 type and not on a count of four bonds.
  EXPECT_EQ(ammonium.charges[0], 1);

  // Groups whose type does not fit their surroundings: an O.co2 whose carbon has no second oxygen,
  // and a C.cat with one nitrogen. Both parse, but the whole reader reports that there is no
  // molecule.
  for (const std::string& text : {mol2({{"O1", "O.co2"}, {"C1", "C.3", 1.4}}, {{1, 2, "1"}}),
                                  mol2({{"C1", "C.cat"}, {"N1", "N.pl3", 1.3}}, {{1, 2, "ar"}})}) {
    EXPECT_EQ(read_failure(text), "MOL2 found no molecule record");
  }
}

TEST(Mol2Charges, ValenceRule) {
  // An atom without bonds takes the charge of its usual ion, +1 for sodium and -1 for chlorine.
  EXPECT_EQ(charged(mol2({{"NA", "Na"}}, {})).charges, (std::vector<int>{1}));
  EXPECT_EQ(charged(mol2({{"CL", "Cl"}}, {})).charges, (std::vector<int>{-1}));
  // A nitro group drawn N(=O)=O becomes [N+](=O)[O-], the second oxygen being the anion.
  const Charged nitro =
      charged(mol2({{"C1", "C.3"}, {"N1", "N.pl3", 1.5}, {"O1", "O.2", 2.2, 1}, {"O2", "O.2", 2.2, -1}},
                   {{1, 2, "1"}, {2, 3, "2"}, {2, 4, "2"}}));
  // The nitrogen starts with 1 + 2 + 2 = 5 bonds. Lowering the last one to single leaves 4, which
  // fits N+, and the oxygen left with one bond becomes O-, so the group stays neutral as a whole.
  EXPECT_EQ(nitro.charges, (std::vector<int>{0, 1, 0, -1}));
  EXPECT_EQ(nitro.orders[2], BondOrder::Single);
  // N.ar with three aromatic bonds keeps its charge.
  const Charged n_ar = charged(mol2({{"N1", "N.ar"}, {"C1", "C.ar", 1.4}, {"C2", "C.ar", -1.4}, {"C3", "C.ar", 0, 1.4}},
                                    {{1, 2, "ar"}, {1, 3, "ar"}, {1, 4, "ar"}}));
  // Three aromatic bonds add up to 4.5, more than the 3 of a neutral nitrogen, yet no positive
  // charge is derived from that sum.
  EXPECT_EQ(n_ar.charges[0], 0);
  const Charged n4 = charged(
      mol2({{"N1", "N.4"}, {"C1", "C.3", 1.5}, {"C2", "C.3", -1.5}, {"C3", "C.3", 0, 1.5}, {"C4", "C.3", 0, -1.5}},
           {{1, 2, "1"}, {1, 3, "1"}, {1, 4, "1"}, {1, 5, "1"}}),
      false);
  // The clean-up is off, so this +1 comes from the valence rule alone: four single bonds, one more
  // than a neutral nitrogen has.
  EXPECT_EQ(n4.charges[0], 1);
}

// Ethanol with its six hydrogens.
const std::string k_ethanol =
    mol2({{"C1", "C.3", 0, 0, 0},
          {"C2", "C.3", 1.52, 0, 0},
          {"O1", "O.3", 2.0, 1.35, 0},
          {"H1", "H", -0.36, -1.03, 0},
          {"H2", "H", -0.36, 0.51, 0.89},
          {"H3", "H", -0.36, 0.51, -0.89},
          {"H4", "H", 1.88, -0.51, 0.89},
          {"H5", "H", 1.88, -0.51, -0.89},
          {"H6", "H", 2.97, 1.35, 0}},
         {{1, 2, "1"}, {2, 3, "1"}, {1, 4, "1"}, {1, 5, "1"}, {1, 6, "1"}, {2, 7, "1"}, {2, 8, "1"}, {3, 9, "1"}});

// The same ethanol is read with three sets of parameters, to show which stages run under each.
TEST(Mol2Pipeline, StagesFollowTheParameters) {
  auto d = read_mol2_molecule(k_ethanol, {});
  ASSERT_TRUE(d) << d.error().message();
  // Nine atoms less six hydrogens leave three. The coordinates must shrink along with the
  // topology, or positions would no longer match their atoms by index.
  EXPECT_EQ(d->topology.atom_count(), 3u);
  EXPECT_EQ(d->coordinates.conformers_3d[0].coords.size(), 3u);
  EXPECT_NE(d->props.get(model::keys::k_stereochem_done), nullptr);
  EXPECT_EQ(d->props.get(model::keys::k_tripos_charge_type)->as_string()->view(), "USER_CHARGES");
  EXPECT_EQ(d->name, "test mol");

  auto kept = read_mol2_molecule(k_ethanol, {.sanitize = true, .remove_hydrogens = false});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->topology.atom_count(), 9u);
  // The stereochemistry stage depends on sanitization and not on hydrogen removal, so its marker
  // is set here as well.
  EXPECT_NE(kept->props.get(model::keys::k_stereochem_done), nullptr);

  auto raw = read_mol2_molecule(k_ethanol, {.sanitize = false, .remove_hydrogens = true});
  ASSERT_TRUE(raw);
  // Hydrogen removal is part of the sanitizing path. With `sanitize` off, asking for it has no
  // effect: all nine atoms stay, and neither the stereochemistry marker nor the valence data is
  // set.
  EXPECT_EQ(raw->topology.atom_count(), 9u);
  EXPECT_EQ(raw->props.get(model::keys::k_stereochem_done), nullptr);
  EXPECT_FALSE(raw->derived.valence);
}

TEST(Mol2Pipeline, AFailingStageIsNamed) {
  // Five bonds to one carbon: valence fails first, at the "Valence" stage.
  const std::string five = mol2(
      {{"C1", "C.3"}, {"F1", "F", 1}, {"F2", "F", -1}, {"F3", "F", 0, 1}, {"F4", "F", 0, -1}, {"F5", "F", 0, 0, 1}},
      {{1, 2, "1"}, {1, 3, "1"}, {1, 4, "1"}, {1, 5, "1"}, {1, 6, "1"}});
  const std::string message = read_failure(five);
  // Just the prefix naming the stage is compared; what follows is the wording of the stage itself.
  EXPECT_TRUE(message.starts_with("MOL2 finalization: MOL2 Valence failed: ")) << message;
  // The text is read again because read_failure gives back just a message, while this check needs
  // the error object: the wrapping error must still carry the one that caused it.
  auto r = read_mol2_molecule(five, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().source());
  // An aromatic ring that has no Kekule form passes the first stages and fails the sanitization.
  const std::string pyrrole_like = mol2({{"C1", "C.ar", 1.2},
                                         {"C2", "C.ar", 0.4, 1.1},
                                         {"C3", "C.ar", -1, 0.7},
                                         {"C4", "C.ar", -1, -0.7},
                                         {"C5", "C.ar", 0.4, -1.1}},
                                        {{1, 2, "ar"}, {2, 3, "ar"}, {3, 4, "ar"}, {4, 5, "ar"}, {5, 1, "ar"}});
  // Each of the five ring carbons needs one double bond within the ring. Double bonds join atoms
  // in pairs, so an odd number of such atoms cannot be served.
  const std::string sanitize = read_failure(pyrrole_like);
  EXPECT_TRUE(sanitize.starts_with("MOL2 finalization: MOL2 Sanitize failed: ")) << sanitize;
}

// Ordinary files with every hydrogen listed, typed as Mol2 writers type them: aromatic rings whose
// listed hydrogens leave one Kekule form with neutral valences read as that molecule; the pyridinium
// nitrogen, which has no neutral form, keeps its charge from the valence rule.
TEST(Mol2Pipeline, OrdinaryFilesReadAsTheirMolecules) {
  // Builds one aromatic ring. Atoms are numbered ring first, then `extra`, then hydrogens, so the
  // first extra atom of a five-ring is 6 and `more` can bond to it by that number. `with_h` lists
  // the atom that each hydrogen sits on; a repeated entry adds another hydrogen, as 6, 6, 6 does
  // for a methyl group.
  const auto ring = [](std::vector<std::string> types, std::vector<int> with_h, std::vector<B> more = {},
                       std::vector<A> extra = {}) {
    std::vector<A> atoms;
    // The ring atoms lie on a straight line; the positions merely keep them apart, and the ring
    // itself comes from the bonds.
    for (std::size_t i = 0; i < types.size(); ++i)
      atoms.push_back({"R" + std::to_string(i + 1), types[i], double(i), 1});
    for (const A& a : extra) atoms.push_back(a);
    std::vector<B> bonds;
    // The remainder closes the ring: with five atoms the last step, i = 4, gives the bond from 5
    // to 5 % 5 + 1 = 1.
    for (std::size_t i = 0; i < types.size(); ++i) bonds.push_back({int(i) + 1, int((i + 1) % types.size()) + 1, "ar"});
    for (const B& b : more) bonds.push_back(b);
    for (int a : with_h) {
      atoms.push_back({"H" + std::to_string(a), "H", double(a), 2});
      // After the push the size of `atoms` is the 1-based number of the hydrogen just added, so
      // the atom must be added before its bond.
      bonds.push_back({a, int(atoms.size()), "1"});
    }
    return mol2(atoms, bonds);
  };
  // Indole: the ring bond 4-9 closes the six-ring on the five-ring's atoms 4 and 8.
  std::vector<A> indole_atoms;
  const char* indole_types[] = {"N.pl3", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar"};
  for (int i = 0; i < 9; ++i) indole_atoms.push_back({"I" + std::to_string(i + 1), indole_types[i], double(i), 0});
  // The five-ring runs 1-2-3-4-9 and the six-ring 4-5-6-7-8-9; they share the bond 4-9.
  std::vector<B> indole_bonds{{1, 2, "ar"}, {2, 3, "ar"}, {3, 4, "ar"}, {4, 9, "ar"}, {9, 1, "ar"},
                              {4, 5, "ar"}, {5, 6, "ar"}, {6, 7, "ar"}, {7, 8, "ar"}, {8, 9, "ar"}};
  // Atoms 4 and 9 belong to both rings and have no hydrogen. The one on atom 1 is what makes the
  // nitrogen [nH].
  for (int a : {1, 2, 3, 5, 6, 7, 8}) {
    indole_atoms.push_back({"H", "H", double(a), 3});
    indole_bonds.push_back({a, int(indole_atoms.size()), "1"});
  }
  std::vector<A> methyls{
      {"N1", "N.4"}, {"C1", "C.3", 1.5}, {"C2", "C.3", -1.5}, {"C3", "C.3", 0, 1.5}, {"C4", "C.3", 0, -1.5}};
  std::vector<B> methyl_bonds{{1, 2, "1"}, {1, 3, "1"}, {1, 4, "1"}, {1, 5, "1"}};
  // Three hydrogens for each of the four carbons, atoms 2 to 5, which brings the molecule to 5 +
  // 12 = 17 atoms.
  for (int c = 2; c <= 5; ++c) {
    for (int k = 0; k < 3; ++k) {
      methyls.push_back({"H", "H", double(c), double(k), 1});
      methyl_bonds.push_back({c, int(methyls.size()), "1"});
    }
  }
  // The type C.cat names a cation, but the nitrogens carry 1 + 2 + 2 = 5 hydrogens, one fewer than
  // guanidinium has. The listed hydrogens must win over the type, with N1 as the imine nitrogen.
  const std::vector<A> guanidine_atoms{
      {"C1", "C.cat"},       {"N1", "N.pl3", 1.3},   {"N2", "N.pl3", -0.7, 1.1}, {"N3", "N.pl3", -0.7, -1.1},
      {"H1", "H", 2, 0.5},   {"H2", "H", -1.2, 1.8}, {"H3", "H", 0.1, 1.8},      {"H4", "H", -1.2, -1.8},
      {"H5", "H", 0.1, -1.8}};
  const std::vector<B> guanidine_bonds{{1, 2, "ar"}, {1, 3, "ar"}, {1, 4, "ar"}, {2, 5, "1"},
                                       {3, 6, "1"},  {3, 7, "1"},  {4, 8, "1"},  {4, 9, "1"}};
  const struct {
    std::string_view name;
    std::string text;
    std::string_view smiles;
  } cases[] = {
      {"pyrrole, N.ar", ring({"N.ar", "C.ar", "C.ar", "C.ar", "C.ar"}, {1, 2, 3, 4, 5}), "c1cc[nH]c1"},
      {"pyrrole, N.pl3", ring({"N.pl3", "C.ar", "C.ar", "C.ar", "C.ar"}, {1, 2, 3, 4, 5}), "c1cc[nH]c1"},
      {"N-methylpyrrole",
       ring({"N.ar", "C.ar", "C.ar", "C.ar", "C.ar"}, {2, 3, 4, 5, 6, 6, 6}, {{1, 6, "1"}}, {{"M", "C.3", 0, -2}}),
       "Cn1cccc1"},
      {"imidazole", ring({"N.pl3", "C.ar", "N.ar", "C.ar", "C.ar"}, {1, 2, 4, 5}), "c1c[nH]cn1"},
      {"tetrazole", ring({"N.ar", "N.ar", "N.ar", "N.ar", "C.ar"}, {1, 5}), "c1nnn[nH]1"},
      {"4-pyridone",
       ring({"N.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar"}, {1, 2, 3, 5, 6}, {{4, 7, "2"}}, {{"O", "O.2", 3, 3}}),
       "O=c1cc[nH]cc1"},
      {"pyridinium", ring({"N.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar"}, {1, 2, 3, 4, 5, 6}), "c1cc[nH+]cc1"},
      {"indole", mol2(indole_atoms, indole_bonds), "c1ccc2[nH]ccc2c1"},
      {"tetramethylammonium, UNITY charge", mol2(methyls, methyl_bonds, "@<TRIPOS>UNITY_ATOM_ATTR\n1 1\ncharge 1\n"),
       "C[N+](C)(C)C"},
      // Neutral, as the hydrogens say; the imine hydrogen goes, as from SMILES: the two amino
      // groups alike leave the C=N no geometry for it to fix.
      {"guanidine, C.cat", mol2(guanidine_atoms, guanidine_bonds), "N=C(N)N"},
      {"acetate with its UNITY charge",
       mol2({{"C1", "C.3"}, {"C2", "C.2", 1.5}, {"O1", "O.co2", 2.2, 1}, {"O2", "O.co2", 2.2, -1}},
            {{1, 2, "1"}, {2, 3, "ar"}, {2, 4, "ar"}}, "@<TRIPOS>UNITY_ATOM_ATTR\n3 1\nAtomExpr -1\n"),
       "CC(=O)[O-]"},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to any failure below. A failed ASSERT_TRUE still ends the whole
    // test, so the cases after it are not run.
    SCOPED_TRACE(c.name);
    auto m = read_mol2_molecule(c.text, {});
    ASSERT_TRUE(m) << m.error().message() << "\n" << c.text;
    // Comparing the written SMILES checks elements, bonds, charges and hydrogens at once. The two
    // pyrroles, typed N.ar and N.pl3, must give the same string.
    auto written = smiles::write_default_smiles(m->topology, m->props);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, c.smiles) << c.text;
  }
}

// Damaged texts may read or fail, but the call must come back, and a failure must say something.
// What a text that still reads turns into is not checked.
TEST(Mol2Pipeline, MutatedTextsReadOrFail) {
  // The fixed seed makes the run repeatable. The generator is shared by both base texts and all
  // rounds, so adding a round or a base changes every text that follows it.
  std::mt19937 rng(111);
  // The first text has no charge section and goes through the clean-up and valence rule; the
  // second takes its charges from the UNITY section, so damage reaches that reader too.
  for (const std::string& base :
       {k_ethanol, mol2({{"C1", "C.2"}, {"O1", "O.co2", 1.2}, {"O2", "O.co2", -1.2}, {"N1", "N.4", 0, 1.5}},
                        {{1, 2, "ar"}, {1, 3, "ar"}, {1, 4, "1"}}, "@<TRIPOS>UNITY_ATOM_ATTR\n2 1\nAtomExpr -1\n")}) {
    for (int round = 0; round < 500; ++round) {
      std::string text = base;
      // One, two or three mutations, stacked on the same text: round % 3 gives 0 to 2, and the
      // loop includes its upper bound.
      for (int e = 0; e <= round % 3; ++e) text = test::mutate(std::move(text), rng);
      // Each text is read with all stages and again without sanitization, so a text that a later
      // stage would refuse is also tried on the shorter path.
      for (const Mol2ReadParams& p : {Mol2ReadParams{}, Mol2ReadParams{.sanitize = false}}) {
        auto r = read_mol2_molecule(text, p);
        if (!r) {
          EXPECT_FALSE(r.error().message().empty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::io
