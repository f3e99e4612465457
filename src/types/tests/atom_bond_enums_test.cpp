// Codes and names of the atom and bond enumerations, which files and Python depend on.
#include "quillmere/types/atom_bond_enums.hpp"

#include <gtest/gtest.h>

#include "quillmere/types/coordinate_dimension.hpp"
#include "quillmere/types/ids.hpp"
#include "quillmere/types/property_value_kind.hpp"

namespace quillmere::types {
namespace {

// An expected row; expect_codes checks all three fields against one another, with code also used
// as the position in the name table.
struct CodeCase {
  std::uint64_t code;
  std::string_view name;
  std::string_view python;
};

// E appears in no parameter, so each call must name it, while N is deduced from the table and
// doubles as the first code out of range.
template <class E, std::size_t N>
void expect_codes(const std::array<EnumMemberNames, N>& table, std::initializer_list<CodeCase> cases) {
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = enum_from_code<E>(c.code);
    // Ends the helper before the dereference below would touch an empty optional; ASSERT macros
    // need a function returning void, as this one does.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(name(*v), c.name);
    // The table is indexed by the raw code, so its row order is part of the contract: for
    // ChiralTag, row 3 must hold "CHI_OTHER".
    EXPECT_EQ(table[c.code].python, c.python);
  }
  // A table that gains or loses a row without the same change to the range check in enum_from_code
  // fails here.
  EXPECT_FALSE(enum_from_code<E>(N).has_value());
  EXPECT_FALSE(enum_from_code<E>(UINT64_MAX).has_value());
}

TEST(AtomBondEnums, CodesNamesAndPythonNames) {
  expect_codes<ChiralTag>(k_chiral_tag_names, {{3, "Other", "CHI_OTHER"},
                                               {4, "Tetrahedral", "CHI_TETRAHEDRAL"},
                                               {1, "TetrahedralCw", "CHI_TETRAHEDRAL_CW"},
                                               {8, "Octahedral", "CHI_OCTAHEDRAL"}});
  expect_codes<Hybridization>(k_hybridization_names, {{7, "Sp3d2", "SP3D2"}, {8, "Other", "OTHER"}});
  expect_codes<BondOrder>(k_bond_order_names, {{12, "Aromatic", "AROMATIC"},
                                               {7, "OneAndHalf", "ONEANDAHALF"},
                                               {18, "DativeLeft", "DATIVEL"},
                                               {19, "DativeRight", "DATIVER"},
                                               {21, "Zero", "ZERO"}});
  expect_codes<BondDirection>(k_bond_direction_names, {{0, "None", "NONE"}, {1, "BeginWedge", "BEGINWEDGE"}});
  expect_codes<BondStereo>(k_bond_stereo_names,
                           {{4, "Cis", "STEREOCIS"}, {5, "Trans", "STEREOTRANS"}, {7, "AtropCcw", "STEREOATROPCCW"}});
}

TEST(AtomBondEnums, OtherVocabulary) {
  EXPECT_EQ(name(PropertyValueKind::StringVector), "StringVector");
  EXPECT_EQ(name(CoordinateDimension::ThreeD), "ThreeD");
  // shown gives the short printed form, unlike name, which gives the member name.
  EXPECT_EQ(shown(CoordinateDimension::TwoD), "2D");
  EXPECT_EQ(index(AtomId{7}), 7u);
  // Checked at compile time, so an id of another width stops the build and not just this test.
  static_assert(sizeof(AtomId) == 8 && sizeof(BondId) == 8 && sizeof(SubstanceGroupId) == 8);
}

}  // namespace
}  // namespace quillmere::types
