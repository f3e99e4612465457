// Fixture MMFF parameter tables for the lookup and builder tests: each table read from rows written
// in its text's own form, held as the load outcome the lookups take.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>
#include <string_view>
#include <utility>

#include "quillmere/forcefields/mmff/lookup.hpp"
#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields::mmff_test {

// Turns short rows of parameter text into the tables that force field lookups take, and makes
// coordinates to evaluate them at. Rows pass through fixture_text, which adds the comment block
// and the CR LF endings, and then through the real table readers, so a fixture must parse like any
// other parameter text. The results sit in one struct whose members start as empty tables, and
// set() hands lookups the addresses of those members. A row that fails to parse records a test
// failure and leaves an empty table, and the test runs on.
template <class Table, class Error, class Reader>
MmffTableOutcome<Table> read_fixture(Reader reader, std::initializer_list<std::string_view> rows) {
  Result<Table, Error> r = reader(fixture_text(rows));
  // EXPECT rather than ASSERT, because gtest's fatal assertions return void and can't be used in a
  // function that returns a value.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return Table{};
  return *std::move(r);
}

/// Every table a force field reads, empty unless a test fills it.
struct FixtureTables {
  MmffTableOutcome<MmffPropertyTable> properties = MmffPropertyTable{};
  MmffTableOutcome<MmffDefinitionTable> definitions = MmffDefinitionTable{};
  MmffTableOutcome<MmffBondTable> bonds = MmffBondTable{};
  MmffTableOutcome<MmffAngleTable> angles = MmffAngleTable{};
  MmffTableOutcome<MmffStretchBendTable> stretch_bends = MmffStretchBendTable{};
  MmffTableOutcome<MmffDefaultStretchBendTable> default_stretch_bends = MmffDefaultStretchBendTable{};
  MmffTableOutcome<MmffOutOfPlaneTable> out_of_plane = MmffOutOfPlaneTable{};
  MmffTableOutcome<MmffTorsionTable> torsions = MmffTorsionTable{};
  MmffTableOutcome<MmffVdwTable> vdw = MmffVdwTable{};
  MmffTableOutcome<MmffBondDefaultTable> bond_defaults = MmffBondDefaultTable{};
  MmffTableOutcome<MmffHerschbachLaurieTable> herschbach_laurie = MmffHerschbachLaurieTable{};
  MmffTableOutcome<MmffCovRadPauEleTable> covalent_radii = MmffCovRadPauEleTable{};

  // Built from the addresses of the members, so this object must stay alive and in place while the
  // set is used. The initializers are positional: their order must follow the fields of
  // MmffTableSet.
  [[nodiscard]] MmffTableSet set() const {
    return {&properties,   &definitions, &bonds, &angles,        &stretch_bends,     &default_stretch_bends,
            &out_of_plane, &torsions,    &vdw,   &bond_defaults, &herschbach_laurie, &covalent_radii};
  }
};

// Variadic because the preprocessor doesn't treat braces as grouping: the commas in a braced row
// list split it into several arguments, and __VA_ARGS__ joins them again.
#define QM_MMFF_FIXTURE(table, reader, ...) \
  ::quillmere::forcefields::mmff_test::read_fixture<table, MmffParamParseError>(reader, __VA_ARGS__)

/// Tables for small organic molecules (ethane, methanol, N-methylacetamide): property rows and
/// definitions of their types, element rows for the empirical rules, and a few parameter rows.
inline FixtureTables organic_tables() {
  FixtureTables t;
  // The property, definition and van der Waals rows cover the same eight types: 1, 3, 5, 6, 7, 10,
  // 21 and 28. Keep the three in step when adding a type.
  t.properties =
      QM_MMFF_FIXTURE(MmffPropertyTable, read_mmff_property_table,
                      {"1\t6\t4\t4\t0\t0\t0\t0\t0", "3\t6\t3\t4\t0\t2\t0\t0\t1", "5\t1\t1\t1\t0\t0\t0\t0\t0",
                       "6\t8\t2\t2\t1\t0\t0\t0\t0", "7\t8\t1\t2\t0\t2\t0\t0\t0", "10\t7\t3\t3\t1\t1\t0\t0\t1",
                       "21\t1\t1\t1\t0\t0\t0\t0\t0", "28\t1\t1\t1\t0\t0\t0\t0\t0"});
  t.definitions = QM_MMFF_FIXTURE(
      MmffDefinitionTable, read_mmff_definition_table,
      {"CR\t1\t1\t1\t1\t0", "C=O\t3\t3\t3\t1\t0", "HC\t5\t5\t5\t5\t0", "OR\t6\t6\t6\t6\t0", "O=C\t7\t7\t7\t7\t0",
       "NC=O\t10\t10\t10\t10\t0", "HOR\t21\t21\t21\t5\t0", "HNCO\t28\t28\t28\t5\t0"});
  // Only 1-1 and 1-5 have rows here. A pair such as 1-6, the C-O bond of methanol, has none, while
  // bond_defaults below does have a row for elements 6 and 8.
  t.bonds = QM_MMFF_FIXTURE(MmffBondTable, read_mmff_bond_table, {"0\t1\t1\t4.258\t1.508", "0\t1\t5\t4.766\t1.093"});
  t.angles = QM_MMFF_FIXTURE(MmffAngleTable, read_mmff_angle_table,
                             {"0\t1\t1\t5\t0.636\t110.549", "0\t5\t1\t5\t0.516\t108.836"});
  t.stretch_bends = QM_MMFF_FIXTURE(MmffStretchBendTable, read_mmff_stretch_bend_table,
                                    {"0\t1\t1\t5\t0.227\t0.070", "0\t5\t1\t5\t0.115\t0.115"});
  t.default_stretch_bends = QM_MMFF_FIXTURE(MmffDefaultStretchBendTable, read_mmff_default_stretch_bend_table,
                                            {"0\t1\t0\t0.15\t0.15", "0\t1\t1\t0.10\t0.30", "1\t1\t1\t0.30\t0.30"});
  t.out_of_plane =
      QM_MMFF_FIXTURE(MmffOutOfPlaneTable, read_mmff_out_of_plane_table, {"1\t3\t7\t10\t0.130", "0\t10\t0\t0\t0.010"});
  t.torsions = QM_MMFF_FIXTURE(MmffTorsionTable, read_mmff_torsion_table, {"0\t5\t1\t1\t5\t0.0\t0.0\t0.284"});
  t.bond_defaults = QM_MMFF_FIXTURE(MmffBondDefaultTable, read_mmff_bond_default_table,
                                    {"1\t6\t1.084\t5.15", "6\t6\t1.512\t4.49", "6\t7\t1.47\t5.0", "6\t8\t1.43\t5.1"});
  t.herschbach_laurie = QM_MMFF_FIXTURE(MmffHerschbachLaurieTable, read_mmff_herschbach_laurie_table,
                                        {"0\t2\t0.84\t0.70\t0.70", "2\t2\t1.26\t0.025\t0.025"});
  t.covalent_radii = QM_MMFF_FIXTURE(MmffCovRadPauEleTable, read_mmff_cov_rad_pau_ele_table,
                                     {"1\t0.33\t2.20", "6\t0.77\t2.50", "7\t0.73\t3.05", "8\t0.72\t3.50"});
  auto vdw = read_mmff_vdw_table(fixture_text(
      {"0.25\t0.2\t12.\t0.8\t0.5", "1\t1.050\t2.490\t3.890\t1.282\t-", "3\t1.350\t2.490\t3.890\t1.282\t-",
       "5\t0.250\t0.800\t4.200\t1.209\tD", "6\t0.70\t3.150\t3.890\t1.282\tA", "7\t0.65\t3.150\t3.890\t1.282\tA",
       "10\t1.15\t2.820\t3.890\t1.282\t-", "21\t0.150\t0.800\t4.200\t1.209\tD", "28\t0.150\t0.800\t4.200\t1.209\tD"}));
  EXPECT_TRUE(vdw);
  // On a failed read the member keeps its empty table.
  if (vdw) t.vdw = *std::move(vdw);
  return t;
}

// Coordinates grown along the bonds from atom 0: each new atom 1.2 A from the atom that reached it,
// in a seeded random direction kept at least 1.0 A from every placed atom.
inline std::vector<double> grown_coordinates(const model::Topology& t, unsigned seed) {
  // The result is flat, x, y, z per atom, so atom i starts at 3 * i.
  const std::uint64_t n = t.atom_count();
  std::vector<double> xyz(3 * n, 0.0);
  std::vector<bool> placed(n, false);
  std::mt19937 rng(seed);
  // The standard fixes the output of mt19937 but not the algorithm of normal_distribution, so a
  // seed repeats its coordinates only with the same standard library.
  std::normal_distribution<double> normal;
  std::vector<std::uint64_t> queue;
  for (std::uint64_t root = 0; root < n; ++root) {
    if (placed[root]) continue;
    placed[root] = true;
    // Each further fragment starts on the x axis at 4.0 times its root's index: a root at atom 3
    // lands at x = 12. This position isn't tested against atoms already placed.
    xyz[3 * root] = 4.0 * static_cast<double>(root);
    queue.assign(1, root);
    // Indexed because push_back below may reallocate the queue, which would invalidate iterators.
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const std::uint64_t a = queue[h];
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
        const std::uint64_t b = index(e.neighbor);
        // Ring-closing bonds end here, so only the bonds that reach a new atom get length 1.2. In
        // a three-ring grown from atom 0, bond 1-2 takes whatever length the two directions give,
        // up to 2.4.
        if (placed[b]) continue;
        for (int attempt = 0; attempt < 200; ++attempt) {
          double d[3] = {normal(rng), normal(rng), normal(rng)};
          const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
          // Dividing three independent normal draws by their length gives a direction uniform over
          // the sphere.
          for (int x = 0; x < 3; ++x) xyz[3 * b + x] = xyz[3 * a + x] + 1.2 * d[x] / len;
          bool clear = true;
          for (std::uint64_t o = 0; o < n && clear; ++o) {
            // Unplaced atoms still hold zeros and would wrongly block the space around the origin.
            // The parent is 1.2 away by construction.
            if (!placed[o] || o == a) continue;
            double s = 0.0;
            for (int x = 0; x < 3; ++x) s += std::pow(xyz[3 * b + x] - xyz[3 * o + x], 2);
            clear = std::sqrt(s) >= 1.0;
          }
          // If none of the 200 tries is clear, the last one stays.
          if (clear) break;
        }
        // Set only after the tries: marked earlier, the atom would be compared with itself at
        // distance 0 and no try would be clear.
        placed[b] = true;
        queue.push_back(b);
      }
    }
  }
  return xyz;
}

}  // namespace quillmere::forcefields::mmff_test
