// Structure to molecule rows: which atoms are kept, CONECT bond orders, distance bonding and its
// limits, hydrogen repair, residue double bonds for PDB and mmCIF names, charged nitrogens, the
// chirality kept on amino acids, ensembles, and the failures with their causes.
#include "quillmere/bio/to_molecule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/model/property_keys.hpp"
#include "support/pdb_lines.hpp"
#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::atom_line;
using testing::AtomLine;
using testing::card;
using types::BondOrder;

// Runs PDB text, or rows set by hand, through the conversion and checks the atoms, bonds, charges
// and errors that come out. Text goes through read() and then convert(); both record a failure
// without ending the test and hand back an empty value, so tests that index into the result assert
// the atom count where it matters. Bonds are looked up by zero-based atom index, which follows the
// order of the lines as long as no atom is dropped.
BioStructure read(const std::string& text) {
  auto s = read_pdb(text, "<string>", {});
  EXPECT_TRUE(s) << (s ? std::string() : s.error().message());
  return s ? std::move(*s) : *BioStructure::from_parts({});
}

// Rows only: no sanitization, so the bonds and charges are the conversion's own.
BioMoleculeParams rows_only(bool proximity = true) {
  BioMoleculeParams p;
  p.sanitize = false;
  // Hydrogens stay as rows, so the index of an atom still matches its line in the text.
  p.remove_hs = false;
  p.proximity_bonding = proximity;
  return p;
}

core::ReadRecord convert(const BioStructure& s, const BioMoleculeParams& params) {
  auto parts = bio_structure_to_molecule(s, params);
  EXPECT_TRUE(parts) << (parts ? std::string() : parts.error().message());
  return parts ? std::move(*parts) : core::ReadRecord{};
}

// The order of the bond joining atoms a and b, or nothing.
std::optional<BondOrder> bond_order(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  // The direction of a stored bond is not part of what is tested, so both are matched. The
  // arguments are indices, not serials: the bond of "CONECT    1    2" is looked up as 0, 1.
  for (const model::Bond& bond : t.bonds())
    if ((index(bond.begin) == a && index(bond.end) == b) || (index(bond.begin) == b && index(bond.end) == a))
      return bond.order;
  return std::nullopt;
}

// A HETATM line in chain A with a blank altloc. Two calls with the same residue name and number
// therefore describe atoms of one residue. The name is the raw four columns, so its blanks count:
// "ZN  " begins one column before " C1 ".
AtomLine het(int serial, std::string_view name, std::string_view residue, int seq, double x, double y, double z,
             std::string_view element) {
  AtomLine a;
  a.record = "HETATM";
  a.serial = serial;
  a.name = name;
  a.residue = residue;
  a.seq = seq;
  a.x = x;
  a.y = y;
  a.z = z;
  a.element = element;
  return a;
}

// L-alanyl-glycine, heavy atoms, built from ideal bond lengths, angles and torsions.
std::string ala_gly() {
  struct Row {
    const char* name;
    const char* residue;
    int seq;
    double x, y, z;
    const char* element;
  };
  const Row rows[] = {
      {" N  ", "ALA", 1, 0.000, 0.000, 0.000, " N"},  {" CA ", "ALA", 1, 1.458, 0.000, 0.000, " C"},
      {" C  ", "ALA", 1, 2.009, 0.711, -1.231, " C"}, {" O  ", "ALA", 1, 1.536, 0.488, -2.346, " O"},
      {" CB ", "ALA", 1, 1.988, -1.431, 0.062, " C"}, {" N  ", "GLY", 2, 3.008, 1.562, -1.019, " N"},
      {" CA ", "GLY", 2, 3.625, 2.306, -2.111, " C"}, {" C  ", "GLY", 2, 5.112, 1.988, -2.224, " C"},
      {" O  ", "GLY", 2, 5.821, 1.947, -1.219, " O"}, {" OXT", "GLY", 2, 5.560, 1.774, -3.371, " O"},
  };
  std::string text;
  int serial = 1;
  // The order of the rows fixes the indices the tests use: alanine is 0 to 4 (N, CA, C, O, CB) and
  // glycine 5 to 9 (N, CA, C, O, OXT). The record stays at its default, ATOM.
  for (const Row& r : rows) {
    AtomLine a;
    a.serial = serial++;
    a.name = r.name;
    a.residue = r.residue;
    a.seq = r.seq;
    a.x = r.x;
    a.y = r.y;
    a.z = r.z;
    a.element = r.element;
    text += atom_line(a);
  }
  return text + card("END");
}

// Each line is read once and converted twice. With the keep-all flavor every case gives one atom,
// which shows that the reader kept the row and that the conversion is what drops it by default.
TEST(StructureToMolecule, KeptAtoms) {
  struct Case {
    const char* what;
    std::string line;
    std::uint64_t kept_by_default;
  };
  AtomLine base;
  // Edits a copy, so no case carries over the change of another.
  auto with = [&](auto edit) {
    AtomLine a = base;
    edit(a);
    return atom_line(a);
  };
  const Case cases[] = {
      {"plain", with([](AtomLine&) {}), 1},
      {"altloc A", with([](AtomLine& a) { a.altloc = 'A'; }), 1},
      {"altloc 1", with([](AtomLine& a) { a.altloc = '1'; }), 1},
      {"altloc B", with([](AtomLine& a) { a.altloc = 'B'; }), 0},
      {"dummy residue", with([](AtomLine& a) { a.residue = "DUM"; }), 0},
      {"Q pseudo atom", with([](AtomLine& a) { a.name = " QA "; }), 0},
      {"unplaced", with([](AtomLine& a) { a.x = a.y = a.z = 9999.0; }), 0},
  };
  for (const Case& c : cases) {
    const BioStructure s = read(c.line);
    EXPECT_EQ(convert(s, rows_only()).topology.atom_count(), c.kept_by_default) << c.what;
    BioMoleculeParams all = rows_only();
    all.flavor = k_flavor_keep_all_atoms;
    EXPECT_EQ(convert(s, all).topology.atom_count(), 1u) << c.what;
  }
}

TEST(StructureToMolecule, ResidueDataAndConformer) {
  AtomLine a;
  a.serial = 7;
  a.name = " OG ";
  a.residue = "SER";
  a.chain = "B";
  a.seq = 42;
  a.icode = 'C';
  a.occupancy = 0.5;
  a.b = 12.25;
  a.element = " O";
  // The PDB charge column puts the digit before the sign, so "1-" has to arrive as -1.
  a.charge = "1-";
  a.x = 1.0;
  const auto parts = convert(read(atom_line(a)), rows_only());
  ASSERT_EQ(parts.topology.atom_count(), 1u);
  const model::Atom& atom = parts.topology.atoms()[0];
  EXPECT_EQ(atom.element.atomic_number(), 8);
  EXPECT_EQ(atom.properties.formal_charge, -1);
  const model::AtomPdbResidueInfo* info = atom.properties.pdb_residue_info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->atom_name.view(), " OG ");
  EXPECT_EQ(info->serial_number, 7);
  // A blank altloc is kept as one blank, not turned into an empty text.
  EXPECT_EQ(info->alt_loc.view(), " ");
  EXPECT_EQ(info->residue_name.view(), "SER");
  EXPECT_EQ(info->residue_number, 42);
  EXPECT_EQ(info->chain_id.view(), "B");
  EXPECT_EQ(info->insertion_code.view(), "C");
  EXPECT_EQ(info->occupancy, 0.5);
  EXPECT_EQ(info->temp_factor, 12.25);
  // The line has the default ATOM record; this flag follows the record.
  EXPECT_FALSE(info->is_hetero_atom);
  ASSERT_EQ(parts.coordinates.conformers_3d.size(), 1u);
  // Every z is zero, so the conformer is not marked 3D.
  EXPECT_FALSE(parts.coordinates.conformers_3d[0].is_3d);
  EXPECT_EQ(parts.coordinates.conformers_3d[0].coords[0].x, 1.0);

  // Without atoms there is no conformer at all, rather than one with no coordinates.
  EXPECT_TRUE(convert(read("END\n"), rows_only()).coordinates.conformers_3d.empty());
}

// A partner repeated in the records of one atom raises the order, but the two sides are not added
// up: "1 2 2" together with "2 1 1" is a double bond, not a quadruple one, and one mention from
// each side stays single.
TEST(StructureToMolecule, ConectBondOrders) {
  struct Case {
    const char* what;
    std::vector<const char*> conect;
    std::optional<BondOrder> order;
  };
  const Case cases[] = {
      {"once", {"CONECT    1    2"}, BondOrder::Single},
      {"from both sides", {"CONECT    1    2", "CONECT    2    1"}, BondOrder::Single},
      {"twice from one side", {"CONECT    1    2    2"}, BondOrder::Double},
      {"twice from the higher serial", {"CONECT    2    1    1"}, BondOrder::Double},
      {"three times", {"CONECT    1    2    2    2"}, BondOrder::Triple},
      {"four times", {"CONECT    1    2    2    2    2"}, BondOrder::Quadruple},
      {"twice from each side", {"CONECT    1    2    2", "CONECT    2    1    1"}, BondOrder::Double},
      {"partner not in the file", {"CONECT    1    9"}, std::nullopt},
      {"to itself", {"CONECT    1    1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string text = atom_line(het(1, " C1 ", "LIG", 1, 0, 0, 0, " C")) +
                       atom_line(het(2, " C2 ", "LIG", 1, 5, 0, 0, " C"));  // too far for distance bonds
    // The records follow both atoms, and each is padded to the full 80 columns.
    for (const char* line : c.conect) text += card(line);
    const auto parts = convert(read(text), rows_only());
    // In the last two cases the record names no usable pair, so atoms 0 and 1 stay unbonded and
    // the conversion still succeeds.
    EXPECT_EQ(bond_order(parts.topology, 0, 1), c.order) << c.what;
  }
}

// A contact to a metal becomes a zero-order bond; it does not stop the next partners of the same
// serial from being read.
TEST(StructureToMolecule, ConectPartnersAfterAZeroOrderContact) {
  const std::string text =
      atom_line(het(1, "ZN  ", " ZN", 1, 0, 0, 0, "ZN")) + atom_line(het(2, " N1 ", "LIG", 2, 5, 0, 0, " N")) +
      atom_line(het(3, " C1 ", "LIG", 2, 10, 0, 0, " C")) + card("CONECT    1    2") + card("CONECT    2    1    3");
  // Distance bonding is off, so both bonds come from CONECT. Only the second record names the
  // carbon, and it does so after the zinc; ending that record at the zinc would lose the N1-C1
  // bond.
  const auto parts = convert(read(text), rows_only(false));
  EXPECT_EQ(bond_order(parts.topology, 0, 1), BondOrder::Zero);
  EXPECT_EQ(bond_order(parts.topology, 1, 2), BondOrder::Single);
}

TEST(StructureToMolecule, DistanceBonds) {
  struct Case {
    const char* what;
    AtomLine first, second;
    bool bonded;
  };
  // The cases come in pairs around a limit. Two carbons bond at 1.95 but not at 2.0, and 0.3 is
  // too close. Iron and nitrogen 2.0 apart bond inside one residue but not across two, while a C-N
  // contact of 1.33 does cross residues. The last two cases are near pairs on either side of a
  // coordinate boundary: (5.4, 0) to (5.5, 1.5) is about 1.50, and -4.9 to -6.3 is 1.4.
  const Case cases[] = {
      {"O-O 1.4 A, one residue", het(1, " O1 ", "PER", 1, 0, 0, 0, " O"), het(2, " O2 ", "PER", 1, 1.4, 0, 0, " O"),
       true},
      {"C-C 1.95 A", het(1, " C1 ", "LIG", 1, 0, 0, 0, " C"), het(2, " C2 ", "LIG", 1, 0, 1.95, 0, " C"), true},
      {"C-C 2.0 A, past the radii", het(1, " C1 ", "LIG", 1, 0, 0, 0, " C"), het(2, " C2 ", "LIG", 1, 0, 0, 2.0, " C"),
       false},
      {"H-H 0.7 A", het(1, " H1 ", "LIG", 1, 0, 0, 0, " H"), het(2, " H2 ", "LIG", 1, 0.7, 0, 0, " H"), false},
      {"C-C 0.3 A", het(1, " C1 ", "LIG", 1, 0, 0, 0, " C"), het(2, " C2 ", "LIG", 1, 0.3, 0, 0, " C"), false},
      {"C-N of two residues", het(1, " C  ", "LIG", 1, 0, 0, 0, " C"), het(2, " N  ", "LIG", 2, 1.33, 0, 0, " N"),
       true},
      {"water O next to a carbon", het(1, " CB ", "LIG", 1, 0, 0, 0, " C"), het(2, " O  ", "HOH", 2, 1.5, 0, 0, " O"),
       false},
      {"iron next to a nitrogen", het(1, "FE  ", "HEM", 1, 0, 0, 0, "FE"), het(2, " NE2", "HIS", 2, 2.0, 0, 0, " N"),
       false},
      {"iron in its own residue", het(1, "FE  ", "HEM", 1, 0, 0, 0, "FE"), het(2, " NA ", "HEM", 1, 2.0, 0, 0, " N"),
       true},
      {"cells apart, still near", het(1, " C1 ", "LIG", 1, 5.4, 0, 0, " C"),
       het(2, " C2 ", "LIG", 1, 5.5, 1.5, 0, " C"), true},
      {"negative coordinates, cells apart", het(1, " C1 ", "LIG", 1, -4.9, 0, 0, " C"),
       het(2, " C2 ", "LIG", 1, -6.3, 0, 0, " C"), true},
  };
  for (const Case& c : cases) {
    const auto parts = convert(read(atom_line(c.first) + atom_line(c.second)), rows_only());
    EXPECT_EQ(bond_order(parts.topology, 0, 1).has_value(), c.bonded) << c.what;
    // The text has no CONECT records, so with distance bonding off there is nothing left to make a
    // bond from.
    EXPECT_FALSE(convert(read(atom_line(c.first) + atom_line(c.second)), rows_only(false)).topology.bond_count())
        << c.what;
  }
}

// A position that is not a number lies nowhere: it is bonded to nothing, and the conversion goes on.
TEST(StructureToMolecule, UnknownPositionBondsNothing) {
  testing::PartsBuilder b;
  b.model().chain("A", {{"LIG", {"C1", "C2", "C3"}, 1}});
  BioStructureParts& p = b.parts();
  // The builder sets names but no elements, so the carbons are assigned here.
  for (BioAtomRow& a : p.atoms) a.element = *types::Element::from_atomic_number(6);
  // The first and third atoms are 1.4 apart and must still find each other although the atom
  // between them in row order has no usable position.
  p.coordinates.positions = {{0.5, 0, 0}, {std::nan(""), 0, 0}, {1.9, 0, 0}};
  const auto parts = convert(b.build(), rows_only());
  EXPECT_EQ(parts.topology.bond_count(), 1u);
  EXPECT_TRUE(bond_order(parts.topology, 0, 2));
}

// The models of an ensemble lie on top of each other; each is bonded within itself only.
TEST(StructureToMolecule, ModelsAreNotBondedToEachOther) {
  // The same two lines serve both models, so atoms 0 and 2 coincide, as do 1 and 3. Atom 0 is also
  // 1.5 from atom 3, a bonding distance, so a search that ignored models would give more than the
  // two bonds expected below.
  const std::string pair =
      atom_line(het(1, " C1 ", "LIG", 1, 0, 0, 0, " C")) + atom_line(het(2, " C2 ", "LIG", 1, 1.5, 0, 0, " C"));
  const std::string text =
      card("MODEL        1") + pair + card("ENDMDL") + card("MODEL        2") + pair + card("ENDMDL") + card("END");
  const auto parts = convert(read(text), rows_only());
  ASSERT_EQ(parts.topology.atom_count(), 4u);
  ASSERT_EQ(parts.topology.bond_count(), 2u);
  EXPECT_TRUE(bond_order(parts.topology, 0, 1));
  EXPECT_TRUE(bond_order(parts.topology, 2, 3));
}

// A hydrogen within reach of two atoms keeps the nearer one.
TEST(StructureToMolecule, HydrogenKeepsItsNearestNeighbour) {
  // The hydrogen is about 0.95 from the nitrogen (0.9, 0.3) and about 1.14 from the carbon (1.1,
  // 0.3). The heavy atoms are 2.0 apart and stay unbonded, so the N-H bond is the only one left.
  const std::string text = atom_line(het(1, " N1 ", "LIG", 1, 0, 0, 0, " N")) +
                           atom_line(het(2, " C1 ", "LIG", 1, 2.0, 0, 0, " C")) +
                           atom_line(het(3, " H1 ", "LIG", 1, 0.9, 0.3, 0, " H"));
  const auto parts = convert(read(text), rows_only());
  EXPECT_TRUE(bond_order(parts.topology, 0, 2));
  EXPECT_FALSE(bond_order(parts.topology, 1, 2));
  EXPECT_EQ(parts.topology.bond_count(), 1u);
}

TEST(StructureToMolecule, ResidueDoubleBondsAndChargedNitrogen) {
  const auto parts = convert(read(ala_gly()), rows_only());
  const model::Topology& t = parts.topology;
  EXPECT_EQ(bond_order(t, 2, 3), BondOrder::Double);  // ALA C=O
  EXPECT_EQ(bond_order(t, 7, 8), BondOrder::Double);  // GLY C=O
  EXPECT_EQ(bond_order(t, 7, 9), BondOrder::Single);  // GLY C-OXT
  EXPECT_EQ(bond_order(t, 2, 5), BondOrder::Single);  // the peptide bond
  // Four bonds inside alanine, the peptide bond and four inside glycine: nine bonds joining ten
  // atoms without a ring.
  EXPECT_EQ(t.bond_count(), 9u);

  // Without distance bonding only the flavor bit gives CONECT bonds their residue double bonds.
  const std::string carbonyl =
      atom_line(AtomLine{.serial = 1, .name = " C  ", .residue = "GLY"}) +
      atom_line(AtomLine{.serial = 2, .name = " O  ", .residue = "GLY", .x = 1.23, .element = " O"}) +
      card("CONECT    1    2");
  // The atoms are 1.23 apart, a C=O length, yet with both settings off the order is the one CONECT
  // gives.
  EXPECT_EQ(bond_order(convert(read(carbonyl), rows_only(false)).topology, 0, 1), BondOrder::Single);
  BioMoleculeParams flavored = rows_only(false);
  flavored.flavor = k_flavor_residue_double_bonds;
  EXPECT_EQ(bond_order(convert(read(carbonyl), flavored).topology, 0, 1), BondOrder::Double);

  // Four carbons sit 1.47 from the nitrogen along x and y. Neighbouring carbons are about 2.08
  // apart, too far to bond, so the nitrogen has exactly four single bonds. Sanitization is off, so
  // the +1 comes from the conversion itself.
  const std::string ammonium =
      atom_line(het(1, " N1 ", "TMA", 1, 0, 0, 0, " N")) + atom_line(het(2, " C1 ", "TMA", 1, 1.47, 0, 0, " C")) +
      atom_line(het(3, " C2 ", "TMA", 1, -1.47, 0, 0, " C")) + atom_line(het(4, " C3 ", "TMA", 1, 0, 1.47, 0, " C")) +
      atom_line(het(5, " C4 ", "TMA", 1, 0, -1.47, 0, " C"));
  EXPECT_EQ(convert(read(ammonium), rows_only()).topology.atoms()[0].properties.formal_charge, 1);
}

// Nucleotide residue names are stored trimmed by the PDB reader and atom names trimmed by mmCIF;
// both still meet the double-bond table.
TEST(StructureToMolecule, DoubleBondsForTrimmedNames) {
  const std::string nucleotide =
      atom_line(AtomLine{.serial = 1, .name = " C8 ", .residue = " DA"}) +
      atom_line(AtomLine{.serial = 2, .name = " N7 ", .residue = " DA", .x = 1.31, .element = " N"});
  EXPECT_EQ(bond_order(convert(read(nucleotide), rows_only()).topology, 0, 1), BondOrder::Double);

  testing::PartsBuilder b;
  b.model().chain("A", {{"ALA", {"C", "O"}, 1}});
  BioStructureParts& p = b.parts();
  // These rows stand for mmCIF input, whose atom names "C" and "O" lack the blanks of the PDB
  // columns " C  " and " O  ".
  p.input_format = BioCoordinateFormat::Mmcif;
  p.atoms[0].element = *types::Element::from_atomic_number(6);
  p.atoms[1].element = *types::Element::from_atomic_number(8);
  p.coordinates.positions = {{0, 0, 0}, {1.23, 0, 0}};
  EXPECT_EQ(bond_order(convert(b.build(), rows_only()).topology, 0, 1), BondOrder::Double);
}

// The alpha carbon of L-alanine keeps its tag; renamed to a residue outside the list it loses it,
// while a hetero residue keeps what the coordinates give.
TEST(StructureToMolecule, ChiralityOfResidues) {
  struct Case {
    const char* what;
    const char* record;
    const char* residue;
    bool tagged;
  };
  const Case cases[] = {
      {"alanine", "ATOM  ", "ALA", true},
      {"residue outside the list", "ATOM  ", "XAA", false},
      {"hetero residue outside the list", "HETATM", "XAA", true},
  };
  for (const Case& c : cases) {
    std::string text = ala_gly();
    for (std::size_t line = 0; line < 5; ++line) {  // the alanine's five atoms
      text.replace(line * 81, 6, c.record);
      text.replace(line * 81 + 17, 3, c.residue);
    }
    // Default parameters are used here, not rows_only(), so the later steps run as well and the
    // tag checked is the final one.
    const auto parts = convert(read(text), BioMoleculeParams{});
    ASSERT_EQ(parts.topology.atom_count(), 10u) << c.what;
    // Atom 1 is the alanine's alpha carbon. Only whether it has a tag is compared, not which hand.
    EXPECT_EQ(parts.topology.atoms()[1].properties.chiral_tag != types::ChiralTag::Unspecified, c.tagged) << c.what;
  }
}

TEST(StructureToMolecule, SanitizeFailures) {
  // A carbon bonded to five carbons.
  std::string text = atom_line(het(1, " C0 ", "LIG", 1, 0, 0, 0, " C"));
  // Each arm is 1.5 from the centre, within bonding distance. Arms at right angles are about 2.12
  // apart and opposite ones 3.0, so the arms do not bond to each other and only the centre is
  // overloaded.
  const double arms[5][3] = {{1.5, 0, 0}, {-1.5, 0, 0}, {0, 1.5, 0}, {0, -1.5, 0}, {0, 0, 1.5}};
  for (int i = 0; i < 5; ++i) text += atom_line(het(i + 2, " C  ", "LIG", 1, arms[i][0], arms[i][1], arms[i][2], " C"));
  const BioStructure s = read(text);

  // The same structure fails under a different kind depending on the parameters: with hydrogen
  // removal on, the error is reported as "Hydrogens"; with it off, the failure is reported as
  // "Sanitize".
  auto removing = bio_structure_to_molecule(s, BioMoleculeParams{});
  ASSERT_FALSE(removing);
  EXPECT_EQ(removing.error().kind(), "Hydrogens");
  BioMoleculeParams plain;
  plain.remove_hs = false;
  auto sanitizing = bio_structure_to_molecule(s, plain);
  ASSERT_FALSE(sanitizing);
  EXPECT_EQ(sanitizing.error().kind(), "Sanitize");
  // The wrapper adds no text of its own: its message is that of the error it holds.
  EXPECT_EQ(sanitizing.error().message(),
            std::get<BioMoleculeConversionError::Sanitize>(sanitizing.error().value()).inner->message());
  // With both steps off the five bonds are accepted, so the failures above come from those steps
  // and not from reading or bonding.
  EXPECT_TRUE(bio_structure_to_molecule(s, rows_only()));
}

TEST(StructureToMolecule, ChemistryErrorsPassTheirInnerErrorOn) {
  // The inner error is wrapped twice, first as a chemistry error and then as a conversion error.
  // The message gets a prefix in front of the inner text, while source() passes over the middle
  // layer and gives the valence error itself.
  const errors::ValenceError valence = errors::ValenceError::AtomOutOfRange{types::AtomId{3}, 2};
  const BioMoleculeConversionError wrapped = BioMoleculeConversionError::Chemistry{PdbChemistryError::Valence{valence}};
  EXPECT_EQ(wrapped.message(), "PDB basic cleanup valence calculation failed: atom 3 is out of range for 2 atoms");
  const errors::ErrorRef cause = wrapped.source();
  ASSERT_TRUE(cause.is<errors::ValenceError>());
  EXPECT_EQ(*cause.as<errors::ValenceError>(), valence);

  const BioMoleculeConversionError state = BioMoleculeConversionError::Chemistry{PdbChemistryError::InvalidState{""}};
  EXPECT_EQ(state.message(), "invalid detached PDB postprocess state: ");
  // An invalid state carries a text and no inner error, so there is no source to give.
  EXPECT_FALSE(state.source());
  // A structure error does hold an inner error, yet it is not offered as a source either.
  EXPECT_FALSE(
      BioMoleculeConversionError(BioMoleculeConversionError::Structure{errors::BioStructureError::AtomNotFound{}})
          .source());
}

TEST(StructureToMolecule, CrossResidueExclusionOutOfRange) {
  // The dipeptide has ten atoms, so index 99 below is past the end; the answer there is false, not
  // an access beyond the atoms.
  const auto parts = convert(read(ala_gly()), rows_only());
  EXPECT_FALSE(cross_residue_bond_excluded(parts.topology.atoms(), 0, 99));
  EXPECT_FALSE(cross_residue_bond_excluded(parts.topology.atoms(), 0, 4));  // one residue
  EXPECT_FALSE(cross_residue_bond_excluded(parts.topology.atoms(), 2, 5));  // peptide C-N
}

}  // namespace
}  // namespace quillmere::bio
