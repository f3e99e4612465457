// MMFF parameter lookup against fixture rows: exact keys, each equivalence level, the two-pass
// torsion search, the default stretch-bend rows, and the empirical rules where no row exists.
#include "quillmere/forcefields/mmff/lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/mmff_molecules.hpp"
#include "support/mmff_tables.hpp"

namespace quillmere::forcefields {
namespace {

using mmff_test::fixture_text;
using mmff_test::FixtureTables;

template <class T, class E>
std::string mmff_lookup_error(const Result<T, E>& r) {
  return r ? std::string("<no error>") : r.error().message();
}

TEST(MmffLookup, BondsByExactKeyElseTheEmpiricalRule) {
  const FixtureTables t = mmff_test::organic_tables();
  const MmffProperties ethane = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  ASSERT_EQ(ethane.atoms[1].atom_type, 1);
  // C-H has an exact row.
  auto ch = mmff_bond_params(t.set(), ethane, 1, 0);
  ASSERT_TRUE(ch && *ch) << mmff_lookup_error(ch);
  EXPECT_EQ((*ch)->params.kb, 4.766);
  EXPECT_EQ((*ch)->params.r0, 1.093);
  // Atoms that are not bonded have no parameters, which is no error.
  auto unbonded = mmff_bond_params(t.set(), ethane, 0, 2);
  ASSERT_TRUE(unbonded);
  EXPECT_FALSE(*unbonded);

  // Without a row: r0 by Schomaker-Stevenson, kb by the sixth power of the default row's length.
  FixtureTables no_rows = t;
  no_rows.bonds = MmffBondTable{};
  auto cc = mmff_bond_params(no_rows.set(), ethane, 1, 4);
  ASSERT_TRUE(cc && *cc) << mmff_lookup_error(cc);
  EXPECT_DOUBLE_EQ((*cc)->params.r0, 1.54);
  EXPECT_DOUBLE_EQ((*cc)->params.kb, 4.49 * std::pow(1.512 / 1.54, 6));
  // C-H: one atom is hydrogen, so the electronegativity term is 0.05 |0.3|^1.4.
  auto ch_rule = mmff_empirical_bond_params(t.set(), ethane, 1, 0);
  ASSERT_TRUE(ch_rule);
  EXPECT_NEAR(ch_rule->r0, 1.10 - 0.05 * std::pow(0.3, 1.4), 1e-12);

  // An element pair without a default row takes Badger's rule from its Herschbach-Laurie rows.
  const MmffProperties methanol = mmff_test::typed("[H]OC([H])([H])[H]");
  FixtureTables badger = no_rows;
  badger.bond_defaults = MmffBondDefaultTable{};
  auto co = mmff_empirical_bond_params(badger.set(), methanol, 1, 2);
  ASSERT_TRUE(co) << mmff_lookup_error(co);
  const double r0 = 1.49 - 0.085 * std::pow(1.0, 1.4);
  EXPECT_DOUBLE_EQ(co->r0, r0);
  EXPECT_DOUBLE_EQ(co->kb, std::pow(10.0, -(r0 - 1.26) / 0.025));
  badger.herschbach_laurie = MmffHerschbachLaurieTable{};
  EXPECT_EQ(mmff_lookup_error(mmff_empirical_bond_params(badger.set(), methanol, 1, 2)),
            "missing MMFF default data: defaultMMFFHerschbachLaurie row pair");

  // An element without a covalent radius names which atom lacks it.
  FixtureTables no_oxygen = no_rows;
  no_oxygen.covalent_radii =
      QM_MMFF_FIXTURE(MmffCovRadPauEleTable, read_mmff_cov_rad_pau_ele_table, {"1\t0.33\t2.20", "6\t0.77\t2.50"});
  EXPECT_EQ(mmff_lookup_error(mmff_empirical_bond_params(no_oxygen.set(), methanol, 1, 2)),
            "missing MMFF default data: defaultMMFFCovRadPauEle atom 1");
  EXPECT_EQ(mmff_lookup_error(mmff_empirical_bond_params(no_oxygen.set(), methanol, 2, 1)),
            "missing MMFF default data: defaultMMFFCovRadPauEle atom 2");
  EXPECT_EQ(mmff_lookup_error(mmff_empirical_bond_params(no_oxygen.set(), methanol, 9, 1)),
            "MMFF atom property index 9 is out of range for 6 atoms");
}

TEST(MmffLookup, AngleEquivalenceStages) {
  // Hydrogen type 5 stands in as 15, then 25, then the wildcard 0 at the four levels.
  const MmffProperties ethane = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  FixtureTables t = mmff_test::organic_tables();
  t.definitions =
      QM_MMFF_FIXTURE(MmffDefinitionTable, read_mmff_definition_table, {"CR\t1\t1\t1\t1\t0", "HC\t5\t5\t15\t25\t0"});
  struct AngleCase {
    const char* what;
    std::vector<std::string_view> rows;
    double ka, theta0;
  };
  const std::vector<AngleCase> cases{
      {"exact", {"0\t5\t1\t5\t0.516\t108.8", "0\t15\t1\t15\t0.9\t100.0"}, 0.516, 108.8},
      {"level 2", {"0\t0\t1\t0\t0.3\t90.0", "0\t15\t1\t15\t0.9\t100.0"}, 0.9, 100.0},
      {"level 3", {"0\t25\t1\t25\t0.7\t101.0"}, 0.7, 101.0},
      {"wildcard", {"0\t0\t1\t0\t0.3\t90.0", "0\t1\t1\t5\t0.636\t110.5"}, 0.3, 90.0},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = fixture_text({});
    for (std::string_view row : c.rows) text += std::string(row) + "\r\n";
    auto angles = read_mmff_angle_table(text);
    ASSERT_TRUE(angles);
    t.angles = *angles;
    auto r = mmff_angle_params(t.set(), ethane, 0, 1, 2);
    ASSERT_TRUE(r && *r) << mmff_lookup_error(r);
    EXPECT_EQ((*r)->angle_type, 0);
    EXPECT_EQ((*r)->params.ka, c.ka);
    EXPECT_EQ((*r)->params.theta0, c.theta0);
  }

  // A row with ka 0 keeps its theta0 and takes ka from the empirical rule, which for two equal
  // C-H bonds of 1.093 A is Z_H C_C Z_H 1.75 / (theta^2 2 r0).
  t.angles = QM_MMFF_FIXTURE(MmffAngleTable, read_mmff_angle_table, {"0\t5\t1\t5\t0.000\t108.0"});
  auto zero_ka = mmff_angle_params(t.set(), ethane, 0, 1, 2);
  ASSERT_TRUE(zero_ka && *zero_ka) << mmff_lookup_error(zero_ka);
  const double theta = 108.0 * 0.017453292519943295;
  EXPECT_EQ((*zero_ka)->params.theta0, 108.0);
  EXPECT_NEAR((*zero_ka)->params.ka, 1.395 * (1.016 * (1.395 * 1.75)) / (theta * (theta * 2.186)), 1e-12);
  // No row for the centre: theta0 from crd 4, and no definitions are needed.
  t.angles = QM_MMFF_FIXTURE(MmffAngleTable, read_mmff_angle_table, {"0\t5\t3\t5\t0.5\t120.0"});
  t.definitions = MmffDefinitionTable{};
  auto no_row = mmff_angle_params(t.set(), ethane, 0, 1, 2);
  ASSERT_TRUE(no_row && *no_row) << mmff_lookup_error(no_row);
  EXPECT_EQ((*no_row)->params.theta0, 109.45);
  // With rows for the centre, an end type without definitions fails.
  t.angles = QM_MMFF_FIXTURE(MmffAngleTable, read_mmff_angle_table, {"0\t5\t1\t5\t0.5\t120.0"});
  EXPECT_EQ(mmff_lookup_error(mmff_angle_params(t.set(), ethane, 0, 1, 2)), "missing MMFF definition for atom type 5");
}

TEST(MmffLookup, EmpiricalAngleRuleInSmallRingsAndWithoutConstants) {
  const MmffProperties oxirane = mmff_test::typed("C1CO1");
  MmffAtomPropertyRow oxygen{8, 2, 2, 1, 0, 0, 0, 0};
  // Two-coordinate oxygen in a three-membered ring: theta0 60 and beta 1.75 x 0.05.
  const MmffAngleParams a = mmff_empirical_angle_params(oxirane, nullptr, oxygen, 1.43, 1.43, 0, 2, 1);
  EXPECT_EQ(a.theta0, 60.0);
  const double theta = 60.0 * 0.017453292519943295;
  EXPECT_DOUBLE_EQ(a.ka, 2.494 * (1.337 * (2.494 * 0.08750000000000001)) / (theta * (theta * 2.86)));
  // A central element without a C constant gives ka 0.
  const MmffProperties hof = mmff_test::typed("OF");
  EXPECT_EQ(mmff_empirical_angle_params(hof, nullptr, {9, 2, 1, 0, 0, 0, 0, 0}, 1.0, 1.4, 0, 1, 0).ka, 0.0);
}

TEST(MmffLookup, StretchBendRowsAndDefaults) {
  const FixtureTables t = mmff_test::organic_tables();
  const MmffStretchBendTable& sb = *t.stretch_bends;
  // H-C-C stored as C-C-H: the row is found for the types sorted and marked swapped.
  const MmffStretchBendLookup swapped = mmff_stretch_bend_params(sb, 0, 0, 0, 5, 1, 1);
  ASSERT_TRUE(swapped.params);
  EXPECT_TRUE(swapped.swap);
  EXPECT_EQ(swapped.params->kba_ijk, 0.227);
  EXPECT_FALSE(mmff_stretch_bend_params(sb, 0, 0, 0, 1, 1, 5).swap);
  // Equal end types: swapped only when the first bond type is the lower.
  EXPECT_FALSE(mmff_stretch_bend_params(sb, 0, 0, 0, 5, 1, 5).swap);
  EXPECT_TRUE(mmff_stretch_bend_params(sb, 0, 0, 1, 5, 1, 5).swap);
  EXPECT_FALSE(mmff_stretch_bend_params(sb, 1, 0, 0, 5, 1, 5).params);

  const MmffDefaultStretchBendTable& dsb = *t.default_stretch_bends;
  const MmffStretchBendLookup d = mmff_default_stretch_bend_params(dsb, 1, 1, 0);
  ASSERT_TRUE(d.params);
  EXPECT_TRUE(d.swap);
  EXPECT_EQ(d.params->kba_kji, 0.30);
  EXPECT_FALSE(mmff_default_stretch_bend_params(dsb, 2, 1, 2).params);
  EXPECT_EQ(mmff_periodic_table_row(1), 0u);
  EXPECT_EQ(mmff_periodic_table_row(6), 1u);
  EXPECT_EQ(mmff_periodic_table_row(55), 0u);
  EXPECT_EQ(mmff_herschbach_laurie_row(2), 1u);
  EXPECT_EQ(mmff_herschbach_laurie_row(26), 40u);
  EXPECT_EQ(mmff_herschbach_laurie_row(47), 50u);
  EXPECT_EQ(mmff_herschbach_laurie_row(1), 0u);
}

TEST(MmffLookup, OutOfPlaneStages) {
  const MmffDefinitionTable defs = *QM_MMFF_FIXTURE(MmffDefinitionTable, read_mmff_definition_table,
                                                    {"CR\t1\t1\t1\t1\t0", "C=O\t3\t3\t3\t1\t0", "O=C\t7\t7\t7\t7\t0",
                                                     "NC=O\t10\t10\t10\t10\t0", "X\t40\t40\t40\t40\t0"});
  const MmffOutOfPlaneTable oop =
      *QM_MMFF_FIXTURE(MmffOutOfPlaneTable, read_mmff_out_of_plane_table, {"1\t3\t7\t10\t0.130", "0\t10\t0\t0\t0.010"});
  // The outer types in any order find the row of their sorted key.
  auto exact = mmff_oop_params(oop, defs, 10, 3, 1, 7);
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ(**exact, 0.130);
  auto wildcard = mmff_oop_params(oop, defs, 40, 10, 1, 3);
  ASSERT_TRUE(wildcard && *wildcard);
  EXPECT_EQ(**wildcard, 0.010);
  // A centre without rows answers none before looking at the definitions.
  auto no_centre = mmff_oop_params(oop, defs, 99, 1, 98, 97);
  ASSERT_TRUE(no_centre);
  EXPECT_FALSE(*no_centre);
  EXPECT_EQ(mmff_lookup_error(mmff_oop_params(oop, defs, 1, 3, 99, 7)), "missing MMFF definition for atom type 99");
}

TEST(MmffLookup, TorsionTwoPassSearch) {
  // Type 5 stands in as 15 at level 2 and as 0 at level 4; type 6 as 16 and 0.
  const MmffDefinitionTable defs =
      *QM_MMFF_FIXTURE(MmffDefinitionTable, read_mmff_definition_table,
                       {"CR\t1\t1\t1\t1\t0", "C=O\t3\t3\t3\t3\t0", "HC\t5\t5\t15\t25\t0", "OR\t6\t6\t16\t26\t0"});
  struct TorsionCase {
    const char* what;
    std::vector<std::string_view> rows;  // sorted by j, k, i, l, type
    std::uint8_t tt, tt2, ti, tj, tk, tl;
    std::optional<double> v3;
  };
  const std::vector<TorsionCase> cases{
      {"exact", {"0\t0\t1\t1\t0\t0\t0\t0.9", "0\t5\t1\t1\t5\t0\t0\t0.1"}, 0, 0, 5, 1, 1, 5, 0.1},
      {"level 2 ends (def 2, def 4)", {"0\t0\t1\t1\t15\t0\t0\t0.2"}, 0, 0, 5, 1, 1, 5, 0.2},
      {"wildcard ends", {"0\t0\t1\t1\t0\t0\t0\t0.4"}, 0, 0, 5, 1, 1, 5, 0.4},
      {"reversed centre", {"0\t6\t1\t3\t5\t0\t0\t0.5"}, 0, 0, 5, 3, 1, 6, 0.5},
      {"type 5: the second type's row beats the wildcard",
       {"5\t0\t1\t1\t0\t0\t0\t0.7", "1\t5\t1\t1\t5\t0\t0\t0.6"},
       5,
       1,
       5,
       1,
       1,
       5,
       0.6},
      {"type 5: the wildcard row when the second pass finds none", {"5\t0\t1\t1\t0\t0\t0\t0.7"}, 5, 1, 5, 1, 1, 5, 0.7},
      {"type 5 without a second type ends at the wildcard",
       {"5\t0\t1\t1\t0\t0\t0\t0.7", "1\t5\t1\t1\t5\t0\t0\t0.6"},
       5,
       0,
       5,
       1,
       1,
       5,
       0.7},
      {"second pass after an empty first", {"2\t5\t1\t1\t5\t0\t0\t0.8"}, 1, 2, 5, 1, 1, 5, 0.8},
      {"no row", {"0\t5\t1\t1\t6\t0\t0\t0.1"}, 0, 0, 5, 1, 1, 5, std::nullopt},
  };
  for (const TorsionCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = fixture_text({});
    for (std::string_view row : c.rows) text += std::string(row) + "\r\n";
    auto table = read_mmff_torsion_table(text);
    ASSERT_TRUE(table);
    auto r = mmff_torsion_params(*table, defs, c.tt, c.tt2, c.ti, c.tj, c.tk, c.tl);
    ASSERT_TRUE(r) << mmff_lookup_error(r);
    ASSERT_EQ(r->has_value(), c.v3.has_value());
    if (c.v3) {
      EXPECT_EQ((*r)->v3, *c.v3);
    }
  }
  const MmffTorsionTable empty;
  EXPECT_EQ(mmff_lookup_error(mmff_torsion_params(empty, defs, 0, 0, 5, 1, 1, 44)),
            "missing MMFF definition for atom type 44");
}

TEST(MmffLookup, EmpiricalTorsionRules) {
  const FixtureTables t = mmff_test::organic_tables();
  const MmffProperties ethane = mmff_test::typed("[H]C([H])([H])C([H])([H])[H]");
  auto cc = mmff_empirical_torsion_params(t.set(), ethane, 1, 4);
  ASSERT_TRUE(cc) << mmff_lookup_error(cc);
  EXPECT_EQ(cc->v1, 0.0);
  EXPECT_EQ(cc->v2, 0.0);
  EXPECT_EQ(cc->v3, 0.23555555555555557);

  const MmffProperties peroxide = mmff_test::typed("OO");
  ASSERT_EQ(peroxide.atoms[0].atom_type, 6);
  auto oo = mmff_empirical_torsion_params(t.set(), peroxide, 0, 1);
  ASSERT_TRUE(oo) << mmff_lookup_error(oo);
  EXPECT_EQ(oo->v2, -2.0);
  EXPECT_EQ(oo->v3, 0.0);

  // A linear atom gives nothing; a type without a property row is an error.
  FixtureTables linear = t;
  linear.properties = QM_MMFF_FIXTURE(MmffPropertyTable, read_mmff_property_table,
                                      {"1\t6\t4\t4\t0\t0\t0\t1\t0", "5\t1\t1\t1\t0\t0\t0\t0\t0"});
  auto lin = mmff_empirical_torsion_params(linear.set(), ethane, 1, 4);
  ASSERT_TRUE(lin);
  EXPECT_EQ(lin->v2, 0.0);
  EXPECT_EQ(lin->v3, 0.0);
  EXPECT_EQ(mmff_lookup_error(mmff_empirical_torsion_params(linear.set(), peroxide, 0, 1)),
            "MMFF atom type 6 has no property row");
}

TEST(MmffLookup, TablesThatFailedToLoadAreReported) {
  FixtureTables t = mmff_test::organic_tables();
  t.bonds = fail(MmffParamsError::MissingDefaultData{"MMFFBOND.PAR"});
  const MmffProperties ethane = mmff_test::typed("CC");
  EXPECT_EQ(mmff_lookup_error(mmff_bond_params(t.set(), ethane, 0, 1)), "missing MMFF default data: MMFFBOND.PAR");
}

}  // namespace
}  // namespace quillmere::forcefields
