// MMFF interaction types on typed molecules and fixture property rows: bond types, angle and
// stretch-bend types, small-ring tests, torsion types, and the sorted-column search.
#include "quillmere/forcefields/mmff/params.hpp"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

// Fixture property rows: sp3 carbons 1, 20 and 22, sp2 carbon 2 (single bonds between
// multiple-bonded atoms), hydrogen 5 and aromatic carbon 37.
MmffPropertyTable mmff_fixture_properties() {
  auto t = read_mmff_property_table(mmff_test::fixture_text({
      "1\t6\t4\t4\t0\t0\t0\t0\t0",
      "2\t6\t3\t4\t0\t2\t0\t0\t1",
      "5\t1\t1\t1\t0\t0\t0\t0\t0",
      "20\t6\t4\t4\t0\t0\t0\t0\t0",
      "22\t6\t4\t4\t0\t0\t0\t0\t0",
      "37\t6\t3\t4\t0\t2\t1\t0\t1",
  }));
  EXPECT_TRUE(t);
  return t ? *std::move(t) : MmffPropertyTable{};
}

std::uint8_t mmff_bond_type_of(const MmffProperties& p, const MmffPropertyTable& table, std::uint64_t a,
                               std::uint64_t b) {
  const auto bond = mmff_bond_between(p, a, b);
  EXPECT_TRUE(bond) << a << "-" << b;
  if (!bond) return 255;
  auto type = mmff_bond_type(p, table, *bond);
  EXPECT_TRUE(type) << (type ? "" : type.error().message());
  return type ? *type : std::uint8_t{255};
}

TEST(MmffInteractionTypes, BondTypes) {
  const MmffPropertyTable table = mmff_fixture_properties();
  // The bond joining the rings of biphenyl is single between two aromatic atoms; ring bonds are not.
  const MmffProperties biphenyl = mmff_test::typed("c1ccccc1-c1ccccc1");
  EXPECT_EQ(mmff_bond_type_of(biphenyl, table, 5, 6), 1);
  EXPECT_EQ(mmff_bond_type_of(biphenyl, table, 0, 1), 0);
  // Butadiene: the single bond between the double bonds; a double bond never has type 1.
  const MmffProperties butadiene = mmff_test::typed("C=CC=C");
  EXPECT_EQ(mmff_bond_type_of(butadiene, table, 1, 2), 1);
  EXPECT_EQ(mmff_bond_type_of(butadiene, table, 0, 1), 0);
  EXPECT_EQ(mmff_bond_type_of(mmff_test::typed("CC"), table, 0, 1), 0);

  // A type without a property row, and an atom without a row, are errors.
  MmffProperties p = mmff_test::typed("CC");
  p.atoms[1].atom_type = 3;
  auto missing = mmff_bond_type(p, table, BondId{0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "MMFF atom type 3 has no property row");
  p.atoms.resize(1);
  auto short_rows = mmff_atom_property_row(p, table, 1);
  ASSERT_FALSE(short_rows);
  EXPECT_EQ(short_rows.error().message(), "MMFF atom property index 1 is out of range for 1 atoms");
}

TEST(MmffInteractionTypes, AngleTypesFromBondTypesAndRings) {
  struct AngleTypeCase {
    std::uint8_t bt_ij, bt_jk;
    std::uint32_t ring;
    std::uint8_t type;
  };
  const AngleTypeCase cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {0, 0, 3, 3}, {0, 1, 3, 5},
                                 {1, 1, 3, 6}, {0, 0, 4, 4}, {1, 0, 4, 7}, {1, 1, 4, 8}};
  for (const AngleTypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bt_ij) << int(c.bt_jk) << c.ring);
    EXPECT_EQ(mmff_angle_type(c.bt_ij, c.bt_jk, c.ring), c.type);
  }

  const MmffPropertyTable table = mmff_fixture_properties();
  const MmffProperties propane = mmff_test::typed("C1CC1");
  EXPECT_EQ(mmff_angle_ring_size(propane, 0, 1, 2), 3u);
  auto type = mmff_angle_type(propane, table, 0, 1, 2);
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, 3);
  EXPECT_EQ(mmff_angle_ring_size(mmff_test::typed("C1CCC1"), 0, 1, 2), 4u);
  EXPECT_EQ(mmff_angle_ring_size(mmff_test::typed("C1CCCCC1"), 0, 1, 2), 0u);
  // Bicyclo[1.1.1]pentane: the ends of 0-1-2 share the other bridgehead, so the angle is in a
  // four-ring although every ring of the system passes through both bridgeheads.
  EXPECT_EQ(mmff_angle_ring_size(mmff_test::typed("C1C2CC1C2"), 0, 1, 2), 4u);
  // Not an angle of the molecule: 0-2 is not a bond.
  EXPECT_EQ(mmff_angle_ring_size(mmff_test::typed("CCC"), 0, 2, 1), 0u);
}

TEST(MmffInteractionTypes, StretchBendTypes) {
  struct StretchBendCase {
    std::uint8_t angle_type, first, second, type;
  };
  const StretchBendCase cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1},  {1, 0, 1, 2},  {1, 0, 0, 1}, {2, 1, 1, 3},
                                   {3, 0, 0, 5}, {4, 0, 0, 4},  {5, 1, 0, 6},  {5, 0, 1, 7}, {6, 1, 1, 8},
                                   {7, 1, 0, 9}, {7, 0, 1, 10}, {8, 1, 1, 11}, {9, 1, 1, 0}};
  for (const StretchBendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.angle_type) << int(c.first) << int(c.second));
    EXPECT_EQ(mmff_stretch_bend_type(c.angle_type, c.first, c.second), c.type);
  }
}

TEST(MmffInteractionTypes, TorsionTypes) {
  struct TorsionCase {
    std::string_view smiles;
    std::array<std::uint64_t, 4> atoms;
    std::pair<int, int> types;
  };
  const TorsionCase cases[] = {
      {"CCCC", {0, 1, 2, 3}, {0, 0}},       {"C=CC=C", {0, 1, 2, 3}, {1, 0}},  // central single bond of type 1
      {"C=CC(CC)=C", {1, 2, 3, 4}, {2, 0}},  // single central bond, an outer bond of type 1
      {"C1CCC1", {0, 1, 2, 3}, {4, 0}},      // four-ring
      {"C1C2C1C2", {0, 1, 3, 2}, {0, 0}},    // bicyclobutane: the diagonal 1-2 is bonded
      {"C1CCCC1", {0, 1, 2, 3}, {5, 0}},     // five-ring with an sp3 carbon
      {"C1=CC=CC1", {0, 1, 2, 3}, {1, 0}},   // five-ring, none of the four atoms of type 1
      {"CCCC", {0, 2, 1, 3}, {0, 0}},        // not a torsion of the molecule
  };
  const MmffPropertyTable table = mmff_fixture_properties();
  for (const TorsionCase& c : cases) {
    SCOPED_TRACE(c.smiles);
    const MmffProperties p = mmff_test::typed(c.smiles);
    auto type = mmff_torsion_type(p, table, c.atoms[0], c.atoms[1], c.atoms[2], c.atoms[3]);
    ASSERT_TRUE(type) << type.error().message();
    EXPECT_EQ(int(type->first), c.types.first);
    EXPECT_EQ(int(type->second), c.types.second);
  }
}

TEST(MmffInteractionTypes, NeighbourSetsAndColumnRanges) {
  const MmffProperties p = mmff_test::typed("CC(C)(C)O");
  EXPECT_EQ(neighbour_set_excluding(p, 1, 0), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(neighbour_set_excluding(p, 9, 0), std::vector<std::uint64_t>{});

  const std::vector<std::uint8_t> column{1, 1, 2, 2, 2, 5, 9};
  EXPECT_EQ(sorted_column_equal_range(column, 0, column.size(), 2), (MmffRowRange{2, 5}));
  EXPECT_EQ(sorted_column_equal_range(column, 3, column.size(), 2), (MmffRowRange{3, 5}));
  EXPECT_TRUE(sorted_column_equal_range(column, 0, column.size(), 3).empty());
  EXPECT_TRUE(sorted_column_equal_range(column, 0, 2, 5).empty());
  EXPECT_TRUE(sorted_column_equal_range(column, 9, 20, 9).empty());
}

}  // namespace
}  // namespace quillmere::forcefields
