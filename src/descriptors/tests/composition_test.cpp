// Molecular weights and formula: values, formula order, and the failures of unusable input.
#include "quillmere/descriptors/composition.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;
using test_support::topology_of;

// Checks molecular formulas and weights against tables of SMILES with expected results, then feeds
// in valence rows and isotope labels that must be refused. Each molecule is sanitized first, and
// its valence rows supply the implicit hydrogens the functions count. The failure tests replace
// those rows by hand-made ones, so a wrong length, an unset entry or an enormous count reaches the
// function directly. Error texts are compared in full where the function and atom they name
// matter.
struct FormulaCase {
  std::string_view smiles;
  bool separate_isotopes;
  bool abbreviate;
  std::string_view formula;
};

// Carbon comes first, then hydrogen, then the other symbols, and last the net charge with its sign
// before the number; a charge of one is a bare sign and a net zero writes nothing. D and T appear
// when both flags are set: "[2H]C" with abbreviate alone still gives CH4.
constexpr FormulaCase k_formula_cases[] = {
    {"CCO", false, false, "C2H6O"},
    {"[13CH3]C", true, false, "C[13C]H6"},
    {"[13CH3]C", false, false, "C2H6"},
    {"[2H]C", false, false, "CH4"},
    {"[2H]C", true, false, "CH3[2H]"},
    {"[2H]C", true, true, "CH3D"},
    {"[2H]C", false, true, "CH4"},
    {"[3H]C", true, true, "CH3T"},
    {"[2H][3H]", true, true, "DT"},
    {"O", false, false, "H2O"},
    {"[NH4+]", false, false, "H4N+"},
    {"[NH3+]CC[NH3+]", false, false, "C2H10N2+2"},
    {"[O-]C(=O)C(=O)[O-]", false, false, "C2O4-2"},
    {"[Na+].[Cl-]", false, false, "ClNa"},
    // Byte order of symbols among the other elements, the dummy atom first.
    {"*C(Br)(Cl)N=O.[Na]", false, false, "C*BrClNNaO"},
    // Labelled entries of other elements follow the unlabelled ones, by mass number.
    {"[15NH3].[18OH2].N", true, false, "H8N[15N][18O]"},
    {"", false, false, ""},
};

TEST(MolecularFormula, WritesEntriesInFormulaOrder) {
  for (const FormulaCase& c : k_formula_cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    auto f = molecular_formula(m.topology, c.separate_isotopes, c.abbreviate, ValenceRowsView::of(m.valence));
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(*f, c.formula);
  }
}

TEST(MolecularFormula, SymbolOrderRanksCarbonHydrogenDeuteriumTritiumFirst) {
  // Listed in strictly ascending order. Labelled carbon and hydrogen stay beside their unlabelled
  // forms, while a labelled nitrogen comes after every unlabelled element here, even Na.
  const std::vector<FormulaKey> ordered = {{"C", 0}, {"C", 13}, {"H", 0}, {"H", 2},  {"D", 0},  {"T", 0}, {"*", 0},
                                           {"B", 0}, {"Br", 0}, {"N", 0}, {"Na", 0}, {"N", 15}, {"O", 18}};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      SCOPED_TRACE(std::string(ordered[i].symbol) + " vs " + std::string(ordered[j].symbol));
      // Compares all 169 ordered pairs. On the diagonal i < j is false, so a key must not precede
      // itself, and swapped pairs must not both be true, as sorting requires of a comparator.
      EXPECT_EQ(formula_symbol_order(ordered[i], ordered[j]), i < j);
    }
  }
}

TEST(MolecularWeight, AverageAndExactMasses) {
  struct Case {
    std::string_view smiles;
    double average, heavy, exact;
  };
  // The average mass ignores charge, while the exact mass takes off one electron for NH4+ and adds
  // two for O-2. An isotope label replaces the element's average mass too, as the 13C row shows.
  const Case cases[] = {
      {"C", 16.043, 12.011, 12.0 + 4 * 1.007825032},
      {"[13CH4]", 13.00335484 + 4 * 1.008, 13.00335484, 13.00335484 + 4 * 1.007825032},
      // Hydrogen atoms are atoms like any other unless only heavy atoms are asked for.
      {"[H]C([H])([H])[H]", 16.043, 12.011, 12.0 + 4 * 1.007825032},
      {"[NH4+]", 14.007 + 4 * 1.008, 14.007, 14.003074 - k_electron_mass + 4 * 1.007825032},
      {"[O-2]", 15.999, 15.999, 15.99491462 + 2 * k_electron_mass},
      {"*", 0.0, 0.0, 0.0},
      {"", 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    const ValenceRowsView rows = ValenceRowsView::of(m.valence);
    auto average = molecular_weight(m.topology, false, rows);
    auto heavy = molecular_weight(m.topology, true, rows);
    auto exact = exact_molecular_weight(m.topology, false, rows);
    ASSERT_TRUE(average && heavy && exact);
    EXPECT_NEAR(*average, c.average, 1e-9);
    EXPECT_NEAR(*heavy, c.heavy, 1e-9);
    EXPECT_NEAR(*exact, c.exact, 1e-9);
    // Without prepared rows the valences are assigned for the call.
    auto computed = molecular_weight(m.topology, false, std::nullopt);
    ASSERT_TRUE(computed);
    // Compared without a tolerance: valences assigned inside the call must reproduce the sum to
    // the last bit.
    EXPECT_EQ(*computed, *average);
  }
}

// The failures of weights and formula, one molecule each, with the function the error names.
TEST(Composition, ReportsUnusableInput) {
  const auto ethane = sanitized("CC");
  std::vector<std::int32_t> explicit_valence = ethane.valence.explicit_valence;
  std::vector<std::int32_t> implicit = ethane.valence.implicit_hydrogens;

  std::vector<std::int32_t> short_row = {3};
  auto rows_short = molecular_formula(ethane.topology, false, false, ValenceRowsView{explicit_valence, short_row});
  ASSERT_FALSE(rows_short);
  EXPECT_EQ(rows_short.error().message(), "descriptor `molecular_formula`: implicit_hydrogens has 1 rows; expected 2");

  // A negative entry means the count was not set. Atom 0 must be named in the error although atom
  // 1 has a usable 3.
  std::vector<std::int32_t> unset = {-1, 3};
  auto negative = molecular_weight(ethane.topology, false, ValenceRowsView{explicit_valence, unset});
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "descriptor `molecular_weight`: implicit valence is not available for atom 0");
  // Only the heavy-atom weight reads no valence rows.
  EXPECT_TRUE(molecular_weight(ethane.topology, true, ValenceRowsView{explicit_valence, unset}));

  // An atom that takes no implicit hydrogens is not asked for its entry.
  model::Topology no_implicit = ethane.topology.clone();
  // Set on a clone, so ethane itself is unchanged. Atom 0 now adds no hydrogens and its -1 is
  // passed over; atom 1 adds 3, hence C2H3.
  no_implicit.mutable_atom_field(AtomId{0}, &model::AtomProperties::no_implicit) = true;
  auto formula = molecular_formula(no_implicit, false, false, ValenceRowsView{explicit_valence, unset});
  ASSERT_TRUE(formula);
  EXPECT_EQ(*formula, "C2H3");

  const auto labelled = sanitized("[7C]");
  // Asks for heavy atoms alone and passes no rows, which leaves the isotope mass lookup as the
  // cause of the failure.
  auto isotope = exact_molecular_weight(labelled.topology, true, std::nullopt);
  ASSERT_FALSE(isotope);
  EXPECT_EQ(isotope.error().message(),
            "descriptor `exact_molecular_weight` cannot evaluate this topology: unknown isotope 7 for element C");
}

TEST(Composition, HydrogenTotalsThatLeave32BitsFail) {
  const auto m = sanitized("C.C.C");
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> explicit_valence = {0, 0, 0};
  // Three times 2147483647 is 6442450941, beyond even the unsigned 32-bit maximum of 4294967295.
  // The rows have one entry per atom, so the length check passes and the sum itself is what fails.
  std::vector<std::int32_t> implicit = {big, big, big};
  const ValenceRowsView rows{explicit_valence, implicit};
  auto exact = exact_molecular_weight(m.topology, false, rows);
  ASSERT_FALSE(exact);
  EXPECT_EQ(exact.error().message(),
            "descriptor `exact_molecular_weight`: hydrogens accumulation exceeds its source integer domain");
  auto formula = molecular_formula(m.topology, false, false, rows);
  ASSERT_FALSE(formula);
  EXPECT_EQ(formula.error().kind(), "CountOverflow");
  // Two such atoms still fit the formula's unsigned total.
  const auto two = sanitized("C.C");
  // Twice 2147483647 is 4294967294, one below the unsigned maximum. A new view is built below
  // because rows was made from the three-entry vectors.
  implicit = {big, big};
  explicit_valence = {0, 0};
  auto fits = molecular_formula(two.topology, false, false, ValenceRowsView{explicit_valence, implicit});
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, "C2H4294967294");
}

}  // namespace
}  // namespace quillmere::descriptors
