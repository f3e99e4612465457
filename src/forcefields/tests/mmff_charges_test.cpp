// MMFF charges on fixture tables: the formal charges of every rule, the partial charges from
// bond-charge increments (in both directions of a pair) and partial bond-charge increments, the
// formal-charge adjustment, and the errors of types without rows.
#include "quillmere/forcefields/mmff/charges.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

// Fixture values chosen for the tests, not the published ones: every type 1 to 99 has a property
// row (crd 1 unless given) and a partial bond-charge row (0, 0 unless given).
struct MmffChargeFixture {
  std::map<int, int> crd;
  std::map<int, std::pair<double, double>> pbci;  // type -> (pbci, fcadj)
  std::vector<std::string> bci_rows;              // "bond type\ti\tj\tbci"
  int last_pbci_type = 99;

  MmffPropertyTable properties;
  MmffPbciTable pbci_table;
  MmffBondChargeTable bond_charges;

  void build() {
    std::string props = mmff_test::fixture_text({});
    for (int t = 1; t <= 99; ++t) {
      const int c = crd.count(t) != 0 ? crd.at(t) : 1;
      props += std::to_string(t) + "\t6\t" + std::to_string(c) + "\t4\t0\t0\t0\t0\t0\r\n";
    }
    std::string increments = mmff_test::fixture_text({});
    for (int t = 1; t <= last_pbci_type; ++t) {
      const auto [p, f] = pbci.count(t) != 0 ? pbci.at(t) : std::pair{0.0, 0.0};
      increments += "0\t" + std::to_string(t) + "\t" + std::to_string(p) + "\t" + std::to_string(f) + "\r\n";
    }
    std::string charges = mmff_test::fixture_text({});
    for (const std::string& row : bci_rows) charges += row + "\r\n";
    auto a = read_mmff_property_table(props);
    auto b = read_mmff_pbci_table(increments);
    auto c = read_mmff_bond_charge_table(charges);
    ASSERT_TRUE(a && b && c);
    properties = *std::move(a);
    pbci_table = *std::move(b);
    bond_charges = *std::move(c);
  }

  [[nodiscard]] MmffChargeTables tables() const { return {properties, pbci_table, bond_charges}; }
};

MmffProperties charged(std::string_view smiles, const MmffChargeFixture& fixture) {
  MmffProperties p = mmff_test::typed(smiles);
  EXPECT_TRUE(p.is_valid) << smiles;
  auto r = assign_mmff_charges(p, *p.ring_info, fixture.tables());
  EXPECT_TRUE(r) << smiles << ": " << (r ? "" : r.error().message());
  return p;
}

TEST(MmffCharges, FormalChargesByTypeAndGroupRules) {
  struct FormalCase {
    std::string_view smiles;
    std::vector<std::pair<int, double>> charges;  // (atom, formal charge)
  };
  const FormalCase cases[] = {
      {"CC(=O)[O-]", {{2, -0.5}, {3, -0.5}, {1, 0.0}}},                      // carboxylate
      {"CC(=O)[S-]", {{3, -0.5}, {2, 0.0}}},                                 // thiocarboxylate sulfur
      {"[O-][N+](=O)[O-]", {{0, -1.0 / 3}, {2, -1.0 / 3}, {3, -1.0 / 3}}},   // nitrate
      {"C[N+](=O)[O-]", {{2, 0.0}, {3, 0.0}}},                               // nitro
      {"CS(=O)(=O)[O-]", {{2, -1.0 / 3}, {3, -1.0 / 3}, {4, -1.0 / 3}}},     // sulfonate
      {"[O-]S(=O)(=O)[O-]", {{0, -0.5}, {2, -0.5}}},                         // sulfate
      {"CS(=O)(=O)N", {{2, 0.0}, {3, 0.0}}},                                 // sulfonamide
      {"CS(=O)(=O)[N-]C", {{2, 0.0}, {3, 0.0}}},                             // deprotonated
      {"COP(=O)([O-])[O-]", {{3, -2.0 / 3}, {4, -2.0 / 3}, {5, -2.0 / 3}}},  // phosphate monoester
      {"[O-]Cl(=O)(=O)=O", {{0, -0.25}, {2, -0.25}}},                        // perchlorate
      {"NC(=[NH2+])N", {{0, 1.0 / 3}, {2, 1.0 / 3}, {3, 1.0 / 3}}},          // guanidinium
      {"CC(=[NH2+])N", {{2, 0.5}, {3, 0.5}}},                                // amidinium
      {"c1c[nH+]c[nH]1", {{2, 0.5}, {4, 0.5}, {3, 0.0}}},                    // imidazolium
      {"c1nn[n-]n1", {{1, -0.25}, {2, -0.25}, {3, -0.25}, {4, -0.25}}},      // tetrazolide
      {"C[N+]#N", {{1, 1.0}, {2, 0.0}}},                                     // diazonium: type 61 beside 42
      {"C[N+]#[C-]", {{1, 0.0}}},                                            // isonitrile: 61 without 42
      {"[NH4+]", {{0, 1.0}}},
      {"C[O-]", {{1, -1.0}}},
      {"[Na+]", {{0, 1.0}}},
      {"[Fe+2]", {{0, 2.0}}},
      {"[Fe+3]", {{0, 3.0}}},
      {"CC", {{0, 0.0}}},
  };
  MmffChargeFixture fixture;
  fixture.build();
  for (const FormalCase& c : cases) {
    SCOPED_TRACE(c.smiles);
    const MmffProperties p = charged(c.smiles, fixture);
    for (const auto& [atom, charge] : c.charges) {
      ASSERT_LT(static_cast<std::size_t>(atom), p.atoms.size());
      EXPECT_NEAR(p.atoms[static_cast<std::size_t>(atom)].formal_charge, charge, 1e-12) << "atom " << atom;
    }
  }
}

// Three terminal oxygens on one carbon share two charges. The typing rules give carbonate no
// carboxylate-like types, so the types are set here to exercise the charge rule itself.
TEST(MmffCharges, TerminalOxygensShareTheChargeOfTheirCarbon) {
  MmffChargeFixture fixture;
  fixture.build();
  MmffProperties p = mmff_test::typed("[O-]C([O-])=O");
  ASSERT_EQ(p.atoms.size(), 4u);
  for (const std::size_t oxygen : {0u, 2u, 3u}) p.atoms[oxygen].atom_type = 32;
  p.atoms[1].atom_type = 41;
  ASSERT_TRUE(assign_mmff_charges(p, *p.ring_info, fixture.tables()));
  for (const std::size_t oxygen : {0u, 2u, 3u}) EXPECT_NEAR(p.atoms[oxygen].formal_charge, -2.0 / 3, 1e-12);
}

TEST(MmffCharges, BondChargeIncrementsChangeSignWithTheDirectionOfThePair) {
  MmffChargeFixture fixture;
  fixture.bci_rows = {"0\t1\t2\t-0.1382"};
  fixture.build();
  // Propene: types 1, 2, 2. The tabulated pair (1, 2) gives its increment to the type-2 end and
  // the opposite to the type-1 end; the untabulated pair (2, 2) falls back to equal pbci values.
  const MmffProperties p = charged("CC=C", fixture);
  ASSERT_EQ(p.atoms.size(), 3u);
  EXPECT_DOUBLE_EQ(p.atoms[0].partial_charge, 0.1382);
  EXPECT_DOUBLE_EQ(p.atoms[1].partial_charge, -0.1382);
  EXPECT_DOUBLE_EQ(p.atoms[2].partial_charge, 0.0);

  // Equal types on both ends of a tabulated bond take the negated increment on both sides.
  MmffChargeFixture equal;
  equal.bci_rows = {"0\t1\t1\t0.01"};
  equal.build();
  const MmffProperties ethane = charged("CC", equal);
  EXPECT_DOUBLE_EQ(ethane.atoms[0].partial_charge, -0.01);
  EXPECT_DOUBLE_EQ(ethane.atoms[1].partial_charge, -0.01);
}

TEST(MmffCharges, PartialBondChargeIncrementsStandInForMissingPairs) {
  MmffChargeFixture fixture;
  fixture.pbci = {{1, {0.0, 0.0}}, {2, {-0.135, 0.0}}};
  fixture.build();
  const MmffProperties p = charged("CC=C", fixture);
  EXPECT_DOUBLE_EQ(p.atoms[0].partial_charge, 0.135);
  EXPECT_DOUBLE_EQ(p.atoms[1].partial_charge, -0.135);
  EXPECT_DOUBLE_EQ(p.atoms[2].partial_charge, 0.0);
}

TEST(MmffCharges, FormalChargeAdjustmentAndSharingWithAnionicNeighbours) {
  // Carboxylate, types 1, 41, 32, 32. Type 32 has an adjustment factor, so each oxygen keeps
  // (1 - crd u) of its formal charge; type 41 has none, so the carbon takes a quarter of each
  // oxygen's charge (the charge over twice the oxygen's degree).
  MmffChargeFixture fixture;
  fixture.crd = {{32, 1}, {41, 3}};
  fixture.pbci = {{32, {0.0, 0.5}}};
  fixture.bci_rows = {"0\t32\t41\t-0.1"};
  fixture.build();
  const MmffProperties p = charged("CC(=O)[O-]", fixture);
  ASSERT_EQ(p.atoms.size(), 4u);
  EXPECT_NEAR(p.atoms[2].partial_charge, (1.0 - 0.5) * -0.5 + 0.1, 1e-12);
  EXPECT_NEAR(p.atoms[3].partial_charge, (1.0 - 0.5) * -0.5 + 0.1, 1e-12);
  EXPECT_NEAR(p.atoms[1].partial_charge, -0.5 + 2 * -0.1, 1e-12);
  EXPECT_NEAR(p.atoms[0].partial_charge, 0.0, 1e-12);
  double total = 0.0;
  for (const MmffAtomProperties& a : p.atoms) total += a.partial_charge;
  EXPECT_NEAR(total, -1.0, 1e-12);

  // A sulfonamide anion (type 62) beside an ammonium nitrogen: the anion gives back half of the
  // cation's formal charge, and the cation takes a quarter of the anion's.
  MmffChargeFixture plain;
  plain.build();
  const MmffProperties q = charged("C[N+](C)(C)[N-]S(C)(=O)=O", plain);
  ASSERT_EQ(q.atoms[4].atom_type, 62);
  ASSERT_EQ(q.atoms[1].atom_type, 34);
  EXPECT_NEAR(q.atoms[4].partial_charge, -1.0 - 0.5 * 1.0, 1e-12);
  EXPECT_NEAR(q.atoms[1].partial_charge, 1.0 - 1.0 / 4, 1e-12);
}

TEST(MmffCharges, AnIsolatedIonKeepsItsCharge) {
  MmffChargeFixture fixture;
  fixture.build();
  const MmffProperties p = charged("[Na+]", fixture);
  EXPECT_EQ(p.atoms[0].atom_type, 93);
  EXPECT_EQ(p.atoms[0].formal_charge, 1.0);
  EXPECT_EQ(p.atoms[0].partial_charge, 1.0);
}

TEST(MmffCharges, TypesWithoutRowsFailAndLeaveTheRowsUnchanged) {
  MmffChargeFixture short_pbci;
  short_pbci.last_pbci_type = 1;  // type 2 has a property row but no partial bond-charge row
  short_pbci.build();
  MmffProperties p = mmff_test::typed("CC=C");
  const std::vector<MmffAtomProperties> before = p.atoms;
  auto r = assign_mmff_charges(p, *p.ring_info, short_pbci.tables());
  ASSERT_FALSE(r);
  // Atom 0 (type 1) finds no increment for (1, 2) and needs the neighbour's row.
  EXPECT_EQ(r.error().message(), "MMFF atom type 2 has no PBCI row");
  EXPECT_EQ(p.atoms, before);

  MmffChargeFixture fixture;
  fixture.build();
  MmffPropertyTable no_rows;
  p.atoms[0].formal_charge = 0.0;
  auto missing =
      assign_mmff_charges(p, *p.ring_info, MmffChargeTables{no_rows, fixture.pbci_table, fixture.bond_charges});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), MmffMolPropertiesError(MmffMolPropertiesError::AtomTypePropertiesMissing{1}));

  p.atoms.pop_back();
  auto short_rows = assign_mmff_charges(p, *p.ring_info, fixture.tables());
  ASSERT_FALSE(short_rows);
  EXPECT_EQ(short_rows.error().message(), "MMFF atom property index 2 is out of range for 2 atoms");
}

TEST(MmffCharges, BuiltInTablesThatAreMissingAreNamed) {
  if (builtin_mmff_text(MmffText::Properties)) GTEST_SKIP() << "this build carries the MMFF texts";
  MmffProperties p = mmff_test::typed("CC");
  auto r = assign_mmff_charges(p, *p.ring_info);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Params");
  EXPECT_EQ(r.error().message(), "missing MMFF default data: MMFFPROP.PAR (MMFF94 atom-type properties)");
  EXPECT_FALSE(r.error().source());
}

}  // namespace
}  // namespace quillmere::forcefields
