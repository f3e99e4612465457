/*
 * Checks the built-in periodic table and the builder that parses such a table from two texts, one
 * of element rows and one of isotope rows. The first tests read known values and run consistency
 * checks over the built-in rows, then try the mass, isotope and radius lookups. The fixture tests
 * start from a small valid pair of texts, damage one thing at a time and expect the exact fault
 * text. The last test runs the generator script to see that the generated texts are current.
 */
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/test_support/shared_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using types::Element;

// The result is dereferenced without a check, so the symbol must be one the vocabulary knows;
// \"*\" is accepted and selects row 0.
Element el(std::string_view symbol) { return *Element::from_symbol(symbol); }

// Copies the list into a vector so that it can be compared with an expected vector and printed on
// failure.
std::vector<std::int32_t> valences_of(const ElementRow& row) { return {row.valences.begin(), row.valences.end()}; }

struct FullRow {
  std::string_view symbol;
  unsigned period;
  double covalent, rb0, vdw, weight;
  int outer;
  unsigned common;
  double common_mass;
  std::vector<std::int32_t> valences;
};

// Doubles are compared for exact equality, so each stored value must parse to the same double as
// the literal written here. A tolerance would hide a lost or altered digit.
TEST(PeriodicTable, FixedRowsReadBackExactly) {
  const std::vector<FullRow> k_rows = {
      {"*", 0, 0, 0, 0, 0, 0, 0, 0, {-1}},
      {"H", 1, 0.31, 0.33, 1.2, 1.008, 1, 1, 1.007825032, {1}},
      {"C", 2, 0.76, 0.77, 1.7, 12.011, 4, 12, 12, {4}},
      {"N", 2, 0.71, 0.7, 1.6, 14.007, 5, 14, 14.003074, {3}},
      {"O", 2, 0.66, 0.66, 1.55, 15.999, 6, 16, 15.99491462, {2}},
      {"Cl", 3, 1.02, 0.997, 1.8, 35.453, 7, 35, 34.96885268, {1}},
      {"Fe", 4, 1.32, 1.17, 2.05, 55.845, 8, 56, 55.9349375, {-1}},
      {"I", 5, 1.39, 1.387, 2.1, 126.904, 7, 127, 126.904473, {1, 3, 5}},
      {"Cm", 7, 1.69, 0, 2.0, 247, 8, 243, 243.0613891, {-1}},
      {"Og", 7, 1.57, 0, 2.0, 294, 2, 294, 294.21392, {-1}},
  };
  for (const FullRow& c : k_rows) {
    SCOPED_TRACE(std::string(c.symbol));
    const ElementRow& row = periodic_table().row(el(c.symbol));
    EXPECT_EQ(row.period, c.period);
    EXPECT_EQ(row.covalent_radius, c.covalent);
    EXPECT_EQ(row.rb0, c.rb0);
    EXPECT_EQ(row.van_der_waals_radius, c.vdw);
    EXPECT_EQ(row.atomic_weight, c.weight);
    EXPECT_EQ(row.outer_electrons, c.outer);
    EXPECT_EQ(row.common_isotope, c.common);
    EXPECT_EQ(row.common_isotope_mass, c.common_mass);
    EXPECT_EQ(valences_of(row), c.valences);
  }
}

// Leaves out radii and masses and covers more valence lists, such as lithium's, where -1 follows
// an ordinary valence.
TEST(PeriodicTable, ChemistryColumnsOfAssortedElements) {
  struct Case {
    std::string_view symbol;
    unsigned period;
    int outer;
    unsigned common;
    std::vector<std::int32_t> valences;
  };
  const std::vector<Case> k_cases = {
      {"He", 1, 2, 4, {0}},    {"Li", 2, 1, 7, {1, -1}}, {"P", 3, 5, 31, {3, 5}},      {"S", 3, 6, 32, {2, 4, 6}},
      {"Zn", 4, 2, 64, {-1}},  {"Tc", 5, 7, 97, {-1}},   {"Sn", 5, 4, 120, {2, 4}},    {"Xe", 5, 8, 132, {0, 2, 4, 6}},
      {"Cs", 6, 1, 133, {1}},  {"Pr", 6, 3, 141, {-1}},  {"Po", 6, 6, 209, {2, 4, 6}}, {"Pa", 7, 3, 231, {-1}},
      {"Nh", 7, 2, 284, {-1}}, {"Mc", 7, 2, 288, {-1}},  {"Ts", 7, 2, 292, {-1}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(std::string(c.symbol));
    const ElementRow& row = periodic_table().row(el(c.symbol));
    EXPECT_EQ(row.period, c.period);
    EXPECT_EQ(row.outer_electrons, c.outer);
    EXPECT_EQ(row.common_isotope, c.common);
    EXPECT_EQ(valences_of(row), c.valences);
  }
}

// Checks over every row that catch a shifted or swapped column in the generated texts.
TEST(PeriodicTable, EveryRowIsConsistent) {
  const PeriodicTable& table = periodic_table();
  // Row 0 has no isotopes and would fail the checks below, so the loop starts at 1.
  EXPECT_TRUE(table.row(Element()).isotopes.empty());
  std::size_t isotope_rows = 0;
  for (unsigned z = 1; z < types::k_element_count; ++z) {
    SCOPED_TRACE(z);
    const ElementRow& row = table.rows()[z];
    isotope_rows += row.isotopes.size();
    ASSERT_FALSE(row.valences.empty());
    ASSERT_FALSE(row.isotopes.empty());
    double abundance = 0;
    for (std::size_t i = 0; i < row.isotopes.size(); ++i) {
      const Isotope& iso = row.isotopes[i];
      if (i > 0) {
        // The strict comparison rejects a repeated mass number as well as a wrong order.
        EXPECT_LT(row.isotopes[i - 1].mass_number, iso.mass_number);
      }
      // An isotope's mass lies close to its mass number, as with carbon 13 at 13.00335484, so a
      // value from another column or row is likely to miss by more than half a unit.
      EXPECT_LT(std::abs(iso.mass - iso.mass_number), 0.5) << iso.mass_number;
      abundance += iso.abundance;
    }
    // Elements whose isotopes all have zero abundance are left out; for the others the percentages
    // must add up to 100, as in 99.9885 + 0.0115 for hydrogen. The tolerance allows for rounding
    // in the source figures.
    if (abundance > 0) {
      EXPECT_NEAR(abundance, 100.0, 0.1);
    }
    const Isotope* common = row.find_isotope(row.common_isotope);
    ASSERT_NE(common, nullptr);
    // The element row repeats a mass that the isotope list also holds, and the two copies must be
    // identical.
    EXPECT_EQ(common->mass, row.common_isotope_mass);
    EXPECT_GE(row.covalent_radius, 0.28);
    EXPECT_LE(row.covalent_radius, 2.6);
    // Rb0 is zero from element 96 on and nonzero for every element before it, so the check fails
    // in both directions if the column shifts.
    EXPECT_EQ(row.rb0 == 0, z >= 96);
    EXPECT_GT(row.van_der_waals_radius, 1.0);
    EXPECT_LT(std::abs(row.atomic_weight - row.common_isotope_mass), 10.0);  // Hs: 277 against 269
  }
  // The isotope text is a fixed table of 3111 rows; a source with more rows must not widen it.
  EXPECT_EQ(isotope_rows, 3111u);
  EXPECT_EQ(k_built_in_isotope_rows, 3111u);
}

// Without an isotope the result is the element's atomic weight; with one it is that isotope's own
// mass. Isotope 0 is an unknown isotope and not another way of asking for the weight, so carbon
// with 0 fails while carbon with none gives 12.011.
TEST(AtomicMass, WeightsIsotopesAndUnknownIsotopes) {
  struct Case {
    std::string_view symbol;
    std::optional<std::uint16_t> isotope;
    std::optional<double> mass;  // none: UnknownIsotope
  };
  constexpr Case k_cases[] = {{"C", std::nullopt, 12.011}, {"C", 12, 12.0},           {"C", 13, 13.00335484},
                              {"H", 2, 2.014101778},       {"Og", 294, 294.21392},    {"C", 99, std::nullopt},
                              {"C", 0, std::nullopt},      {"*", std::nullopt, 0.0},  {"*", 0, std::nullopt},
                              {"*", 12, std::nullopt},     {"U", 65535, std::nullopt}};
  for (const Case& c : k_cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + (c.isotope ? std::to_string(*c.isotope) : "none"));
    auto mass = atomic_mass(el(c.symbol), c.isotope);
    if (c.mass) {
      ASSERT_TRUE(mass.has_value());
      EXPECT_EQ(*mass, *c.mass);
    } else {
      ASSERT_FALSE(mass.has_value());
      auto* v = mass.error().get_if<errors::PeriodicTableError::UnknownIsotope>();
      ASSERT_NE(v, nullptr);
      // Each failing case names an isotope, which is what makes the dereference of c.isotope below
      // valid.
      EXPECT_EQ(v->element, el(c.symbol));
      EXPECT_EQ(v->isotope, *c.isotope);
    }
  }
}

TEST(AtomicMass, UnknownIsotopeMessageNamesTheSymbol) {
  EXPECT_EQ(atomic_mass(el("C"), 99).error().message(), "unknown isotope 99 for element C");
  EXPECT_EQ(atomic_mass(el("*"), 3).error().message(), "unknown isotope 3 for element *");
}

TEST(PeriodicTableLookups, CommonIsotopeAndRadius) {
  EXPECT_EQ(common_isotope(el("Cl")), 35);
  EXPECT_EQ(common_isotope(el("Tc")), 97);
  EXPECT_EQ(common_isotope(el("Cm")), 243);
  EXPECT_EQ(van_der_waals_radius(6), 1.7);
  EXPECT_EQ(van_der_waals_radius(118), 2.0);
  // 118 is the last row, so 119 is the first number without one, and 255 is the largest that fits
  // the 8-bit parameter. Both lookups report this by an empty result or a null pointer.
  for (unsigned z : {119u, 120u, 255u}) {
    EXPECT_FALSE(van_der_waals_radius(static_cast<std::uint8_t>(z))) << z;
    EXPECT_EQ(periodic_table().find(z), nullptr) << z;
  }
  // find and row must return the same stored object, so addresses are compared here and not
  // values.
  EXPECT_EQ(periodic_table().find(118), &periodic_table().row(el("Og")));
}

// A small table text that passes every check: rows 0 to 118 with one valence each, and isotopes
// for hydrogen and carbon.
class TableText : public ::testing::Test {
 protected:
  // After the number and symbol come nine fields: period, covalent radius, Rb0, van der Waals
  // radius, atomic weight, outer electrons, common isotope, its mass and one valence. Row z sits
  // at index z, which the tests use to replace a row. The common isotope is 1 throughout, even for
  // elements that have no isotope line.
  void SetUp() override {
    for (unsigned z = 0; z < types::k_element_count; ++z) {
      rows.push_back(std::to_string(z) + " " + std::string(types::k_element_symbols[z]) + " 1 1 1 1 1 1 1 1 1");
    }
  }
  // Puts the separator between lines only, so the text does not end in a line break.
  static std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += separator;
      out += lines[i];
    }
    return out;
  }
  // Gives the two texts different line breaks and passes the true isotope count plus extra_count,
  // so the count matches unless a test sets extra_count.
  std::expected<PeriodicTable, std::string_view> build() const {
    return build_periodic_table(join(rows, "\n"), join(isotopes, "\r\n"), isotopes.size() + extra_count);
  }
  std::vector<std::string> rows;
  std::vector<std::string> isotopes = {"1 1 1.007825032 99.9885", "1 2 2.014101778 0.0115", "6 12 12 98.93"};
  std::size_t extra_count = 0;
};

TEST_F(TableText, SmallTableBuilds) {
  auto table = build();
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->row(el("H")).isotopes.size(), 2u);
  EXPECT_EQ(table->row(el("C")).find_isotope(12)->abundance, 98.93);
  // An element without isotope lines is accepted and simply has an empty list.
  EXPECT_TRUE(table->row(el("He")).isotopes.empty());
}

TEST_F(TableText, LineBreaksAndIsotopeGrouping) {
  // Either line break reads in either text, and an element's isotopes need not be adjacent.
  isotopes = {"1 1 1.007825032 99.9885", "6 12 12 98.93", "1 2 2.014101778 0.0115"};
  auto table = build_periodic_table(join(rows, "\r\n"), join(isotopes, "\n"), 3);
  ASSERT_TRUE(table.has_value()) << table.error();
  const ElementRow& h = table->row(el("H"));
  // Hydrogen's lines are first and third with carbon between them; both must end up in hydrogen's
  // list, in order of mass number.
  ASSERT_EQ(h.isotopes.size(), 2u);
  EXPECT_EQ(h.isotopes[1].mass_number, 2);
  EXPECT_EQ(h.find_isotope(2)->mass, 2.014101778);
  EXPECT_EQ(table->row(el("C")).isotopes.size(), 1u);
}

// The rows give access to lists of isotopes and valences, which must stay readable once the table
// has moved out of the result that built it. A list tied to the address of the old table object
// would dangle here.
TEST_F(TableText, MovedTableKeepsItsLists) {
  auto built = build();
  ASSERT_TRUE(built.has_value());
  PeriodicTable table = *std::move(built);
  EXPECT_EQ(table.row(el("H")).find_isotope(2)->mass, 2.014101778);
  EXPECT_EQ(valences_of(table.row(el("Og"))), std::vector<std::int32_t>{1});
}

TEST_F(TableText, ElementRowChecks) {
  struct Case {
    std::string_view label;
    unsigned z;             // row to replace; 119 appends a row
    std::string_view text;  // replacement row text; "" removes the row
    std::string_view fault;
  };
  // A number above 118 reports the range fault even in row 5, while a number within range but out
  // of place reports the contiguity fault. Field faults name the first field that cannot be read:
  // \"6 C 1 1 1\" supplies period, covalent radius and Rb0, so the van der Waals radius is the one
  // reported. 256 and 70000 are just too large for their columns' 8 and 16 bits or well past them.
  constexpr Case k_cases[] = {
      {"missing last row", 118, "", "periodic table must contain rows 0 through 118"},
      {"row 119", 119, "119 X 7 1 1 1 1 1 1 1 1", "periodic table must contain rows 0 through 118"},
      {"atomic number 300", 5, "300 B 1 1 1 1 1 1 1 1 1", "periodic table must contain rows 0 through 118"},
      {"duplicate row", 119, "118 Og 7 1 1 1 1 1 1 1 1", "periodic rows must be contiguous"},
      {"skipped row", 5, "6 C 1 1 1 1 1 1 1 1 1", "periodic rows must be contiguous"},
      {"bad atomic number", 5, "five B 1 1 1 1 1 1 1 1 1", "checked source atomic number"},
      {"negative atomic number", 5, "-5 B 1 1 1 1 1 1 1 1 1", "checked source atomic number"},
      {"empty line", 5, " ", "checked source atomic number"},
      {"lower-case symbol", 6, "6 c 1 1 1 1 1 1 1 1 1", "canonical row symbol must match the vocabulary"},
      {"old symbol", 113, "113 Uut 7 1 1 1 1 1 1 1 1", "canonical row symbol must match the vocabulary"},
      {"no symbol", 6, "6", "canonical row symbol must match the vocabulary"},
      {"no valence", 6, "6 C 1 1 1 1 1 1 1 1", "periodic row must contain a valence"},
      {"period 256", 6, "6 C 256 1 1 1 1 1 1 1 1", "period"},
      {"covalent radius", 6, "6 C 1 x 1 1 1 1 1 1 1", "covalent radius"},
      {"Rb0", 6, "6 C 1 1 1.2.3 1 1 1 1 1 1", "Rb0"},
      {"van der Waals radius nan", 6, "6 C 1 1 1 nan 1 1 1 1 1", "van der Waals radius"},
      {"atomic weight inf", 6, "6 C 1 1 1 1 inf 1 1 1 1", "atomic weight"},
      {"outer electrons 1.5", 6, "6 C 1 1 1 1 1 1.5 1 1 1", "outer electrons"},
      {"common isotope -1", 6, "6 C 1 1 1 1 1 1 -1 1 1", "common isotope"},
      {"common isotope 70000", 6, "6 C 1 1 1 1 1 1 70000 1 1", "common isotope"},
      {"common isotope mass", 6, "6 C 1 1 1 1 1 1 12 12u 1", "common isotope mass"},
      {"valence", 6, "6 C 1 1 1 1 1 1 12 12 4 x", "valence"},
      {"short row", 6, "6 C 1 1 1", "van der Waals radius"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> saved = rows;
    // Index 119 is one past the last row, so this case has to append; assigning to rows[119] would
    // be out of bounds.
    if (c.z == types::k_element_count) {
      rows.emplace_back(c.text);
    } else if (c.text.empty()) {
      rows.erase(rows.begin() + c.z);
    } else {
      rows[c.z] = std::string(c.text);
    }
    auto table = build();
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error(), c.fault);
    // Restores the valid rows so that the next case has only its own fault.
    rows = std::move(saved);
  }
}

TEST_F(TableText, IsotopeChecks) {
  struct Case {
    std::string_view label;
    std::string_view line;  // appended isotope line
    std::string_view fault;
  };
  // Each line goes after the fixture's three. \"1 1\" is out of order because hydrogen already
  // reached mass number 2, even though a carbon line comes in between.
  constexpr Case k_cases[] = {
      {"element 119", "119 300 300 0", "isotope atomic number must have a periodic row"},
      {"bad atomic number", "C 13 13.00335484 1.07", "isotope atomic number must have a periodic row"},
      {"repeated mass number", "6 12 12 0", "source isotope rows must be unique and ordered within each element"},
      {"decreasing mass number", "1 1 1 0", "source isotope rows must be unique and ordered within each element"},
      {"mass number 65536", "6 65536 13 0", "isotope mass number"},
      {"bad mass", "6 13 abc 1.07", "isotope mass"},
      {"missing abundance", "6 13 13.00335484", "isotope abundance"},
      {"extra field", "6 13 13.00335484 1.07 x", "unexpected isotope field"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.label);
    // build() takes its count from the list, so the added line is counted and the count fault
    // cannot hide the one under test.
    isotopes.emplace_back(c.line);
    auto table = build();
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error(), c.fault);
    isotopes.pop_back();
  }
}

// Three lines are present; announced counts of 4, 5 and 2 must all fail, so the count is an exact
// match and not a limit.
TEST_F(TableText, IsotopeRowCountMustMatch) {
  for (std::size_t extra : {1u, 2u}) {
    extra_count = extra;
    auto table = build();
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error(), "complete source isotope corpus");
  }
  auto short_count = build_periodic_table(join(rows, "\n"), join(isotopes, "\r\n"), isotopes.size() - 1);
  ASSERT_FALSE(short_count.has_value());
  EXPECT_EQ(short_count.error(), "complete source isotope corpus");
}

// The generated texts must be what the generator makes from the checked-in data; needs bodr.
TEST(ElementTables, GeneratedFileIsCurrent) {
  namespace fs = std::filesystem;
  // Both data files are needed, so the test is skipped when either is absent.
  if (!fs::exists("/usr/share/bodr/elements.xml") || !fs::exists("/usr/share/bodr/isotopes.xml")) {
    GTEST_SKIP() << "bodr is not installed";
  }
  // tomllib joined Python's standard library in 3.11, so an older python3 leads to a skip and not
  // to a failure.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 with tomllib";
  // The single quotes keep a source path with spaces together as one shell argument.
  std::string command =
      std::string("python3 '") + test_support::source_dir().string() + "/tools/codegen/gen_elements.py' --check";
  EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/codegen/gen_elements.py and commit the result";
}

}  // namespace
}  // namespace quillmere::core
