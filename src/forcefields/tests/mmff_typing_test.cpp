// MMFF94 atom typing, one table per rule family: aromatic five- and six-rings, carbon, nitrogen,
// oxygen, sulfur and the other elements, ions, hydrogens, and atoms no rule covers.
#include "quillmere/forcefields/mmff/typing.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

// A molecule and the expected types of some of its atoms, as (atom index, type) pairs.
struct TypingCase {
  std::string_view smiles;
  std::vector<std::pair<int, int>> types;
};

void expect_types(std::span<const TypingCase> cases) {
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.smiles);
    const std::vector<int> types = mmff_test::types_of(c.smiles);
    for (const auto& [atom, type] : c.types) {
      ASSERT_LT(static_cast<std::size_t>(atom), types.size());
      EXPECT_EQ(types[static_cast<std::size_t>(atom)], type) << "atom " << atom;
    }
  }
}

TEST(MmffTyping, AromaticFiveRings) {
  const TypingCase cases[] = {
      // The N-H nitrogen, the carbons next to it, the two beyond, and its hydrogen.
      {"[H]n1cccc1", {{1, 39}, {2, 63}, {5, 63}, {3, 64}, {4, 64}, {0, 23}}},
      {"o1cccc1", {{0, 59}, {1, 63}, {4, 63}, {2, 64}, {3, 64}}},
      {"s1cccc1", {{0, 44}, {1, 63}, {2, 64}}},
      // Imidazole: the pyridine-like nitrogen has no lone-pair neighbour one bond away.
      {"c1c[nH]cn1", {{2, 39}, {4, 66}}},
      // Imidazolium: both nitrogens and the carbon between them.
      {"c1c[nH+]c[nH]1", {{2, 81}, {4, 81}, {3, 80}}},
      // A ring anion: nitrogens without lone-pair neighbours and of total degree 2.
      {"c1nn[n-]n1", {{1, 76}, {2, 76}, {3, 76}, {4, 76}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, AromaticSixRings) {
  const TypingCase cases[] = {
      {"[H]c1ccccc1", {{1, 37}, {2, 37}, {6, 37}, {0, 5}}},
      {"n1ccccc1", {{0, 38}, {1, 37}}},
      {"[nH+]1ccccc1", {{0, 58}}},
      {"[O-][n+]1ccccc1", {{1, 69}, {0, 32}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, Carbon) {
  const TypingCase cases[] = {
      {"CC", {{0, 1}}},
      {"C=C", {{0, 2}}},
      {"C#C", {{0, 4}}},
      {"[C-]#[O+]", {{0, 60}}},
      {"CC(C)=O", {{1, 3}, {3, 7}}},
      {"CC(=O)O[H]", {{1, 3}, {2, 7}, {3, 6}, {4, 24}}},
      {"CC(=O)[O-]", {{1, 41}, {2, 32}, {3, 32}}},
      {"NC(=[NH2+])N", {{1, 57}, {0, 56}, {2, 56}, {3, 56}}},
      {"CC(=[NH2+])N", {{1, 57}, {2, 55}, {3, 55}}},
      {"C1CC1", {{0, 22}, {1, 22}, {2, 22}}},
      {"C1CCC1", {{0, 20}}},
      {"C1=CCC1", {{0, 30}, {1, 30}, {2, 20}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, Nitrogen) {
  const TypingCase cases[] = {
      {"CN", {{1, 8}}},
      {"C[N+](C)(C)C", {{1, 34}}},
      {"C[N+](C)(C)[O-]", {{1, 68}, {4, 32}}},
      {"C[N+](=O)[O-]", {{1, 45}, {2, 32}, {3, 32}}},
      {"C=[NH2+]", {{1, 54}}},
      {"CC(=O)N", {{3, 10}}},
      {"Nc1ccccc1", {{0, 40}}},
      {"CS(=O)(=O)N", {{4, 43}, {1, 18}, {2, 32}}},
      {"CS(=O)(=O)[NH-]", {{4, 62}}},
      {"C=N", {{1, 9}}},
      {"CN=O", {{1, 46}, {2, 7}}},
      {"CC#N", {{2, 42}, {1, 4}}},
      {"C[N+]#[C-]", {{1, 61}, {2, 60}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, OxygenSulfurAndOtherElements) {
  const TypingCase cases[] = {
      {"COC", {{1, 6}}},
      {"C=[O+]C", {{1, 51}}},
      {"C[O+](C)C", {{1, 49}}},
      {"C[O-]", {{1, 35}}},
      {"[OH-]", {{0, 35}}},
      {"CS", {{1, 15}}},
      {"CS(C)=O", {{1, 17}, {3, 7}}},
      {"CS(C)(=O)=O", {{1, 18}, {3, 32}}},
      {"CC(C)=S", {{3, 16}}},
      {"C[S-]", {{1, 72}}},
      {"OP(=O)(O)O", {{1, 25}, {2, 32}}},
      {"[O-]Cl(=O)(=O)=O", {{1, 77}, {0, 32}, {2, 32}}},
      {"CF", {{1, 11}}},
      {"CCl", {{1, 12}}},
      {"Cl", {{0, 12}}},
      {"CBr", {{1, 13}}},
      {"CI", {{1, 14}}},
      {"C[SiH3]", {{1, 19}}},
  };
  expect_types(cases);
}

// Water is water however its hydrogens are stored: as hydrogen atoms, implicitly, or carried on the
// oxygen as a bracket count.
TEST(MmffTyping, WaterWhateverItsHydrogens) {
  const TypingCase cases[] = {
      {"O", {{0, 70}}},
      {"[H]O[H]", {{1, 70}, {0, 31}, {2, 31}}},
      {"[OH2]", {{0, 70}}},
      {"CO", {{1, 6}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, IonsAndMetals) {
  const TypingCase cases[] = {
      {"[Li+]", {{0, 92}}},  {"[Na+]", {{0, 93}}},  {"[K+]", {{0, 94}}},   {"[Mg+2]", {{0, 99}}}, {"[Ca+2]", {{0, 96}}},
      {"[Zn+2]", {{0, 95}}}, {"[Fe+2]", {{0, 87}}}, {"[Fe+3]", {{0, 88}}}, {"[Cu+]", {{0, 97}}},  {"[Cu+2]", {{0, 98}}},
      {"[F-]", {{0, 89}}},   {"[Cl-]", {{0, 90}}},  {"[Br-]", {{0, 91}}},
  };
  expect_types(cases);
}

// An atom that carries hydrogens is no bare ion, though nothing is bonded to it: hydrogen fluoride
// and bromide and sodium hydride would otherwise get an ion's charge.
TEST(MmffTyping, AtomsWithHydrogensAreNotIons) {
  const TypingCase cases[] = {
      {"F", {{0, 0}}}, {"Br", {{0, 0}}}, {"[NaH]", {{0, 0}}}, {"[FeH2+2]", {{0, 0}}}, {"[ClH2+]", {{0, 0}}},
  };
  expect_types(cases);
}

TEST(MmffTyping, Hydrogens) {
  const TypingCase cases[] = {
      {"[H]C", {{0, 5}}},
      {"[H][SiH3]", {{0, 5}}},
      {"[H]SC", {{0, 71}}},
      {"CN[H]", {{2, 23}}},
      {"C=N[H]", {{2, 27}}},
      {"[H][N+](C)(C)C", {{0, 36}}},
      {"[H][n+]1ccccc1", {{0, 36}}},
      {"CC(=O)N[H]", {{4, 28}}},
      {"CO[H]", {{2, 21}}},
      {"[H]Oc1ccccc1", {{0, 29}}},
      {"CS(=O)(=O)O[H]", {{5, 33}}},
      {"[H][O+]([H])[H]", {{1, 49}, {0, 50}}},
      {"C=[O+][H]", {{2, 52}}},
      {"[H][O-]", {{0, 21}}},
  };
  expect_types(cases);
}

// Atoms no rule covers get type 0, and so does a hydrogen whose neighbour decides nothing.
TEST(MmffTyping, UncoveredAtomsGetZero) {
  const TypingCase cases[] = {
      {"[I-]", {{0, 0}}}, {"C[Zn]C", {{1, 0}, {0, 1}}}, {"C[Li]", {{1, 0}}}, {"CB(C)C", {{1, 0}}}, {"C[Se]C", {{1, 0}}},
      {"*C", {{0, 0}}},   {"[H]Cl", {{0, 0}, {1, 12}}},
  };
  expect_types(cases);
}

// An aromatic atom whose ring has a bond without the aromatic flag is typed by the element rules.
TEST(MmffTyping, RingWithANonAromaticBondFallsBackToElementRules) {
  MmffProperties p = mmff_test::typed("c1ccccc1");
  ASSERT_EQ(p.atoms.size(), 6u);
  EXPECT_EQ(p.atoms[0].atom_type, 37);
  p.topology.mutable_bond_field(BondId{0}, &model::Bond::is_aromatic) = false;
  auto valence = core::assign_valences_checked(p.topology);
  ASSERT_TRUE(valence);
  const MmffTypingInput in{p.topology, *p.ring_info, valence->explicit_valence, valence->implicit_hydrogens};
  auto type = mmff_heavy_atom_type(in, 0);
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, 2);
}

TEST(MmffTyping, HelpersReportAtomsTheValenceRowsDoNotCover) {
  MmffProperties p = mmff_test::typed("CCO");
  const std::vector<std::int32_t> explicit_valence{1, 2, 1};
  const std::vector<std::int32_t> short_row{3, 2};
  const MmffTypingInput in{p.topology, *p.ring_info, explicit_valence, short_row};
  auto degree = mmff_total_degree(in, 2);
  ASSERT_FALSE(degree);
  EXPECT_EQ(degree.error().message(), "MMFF atom property index 2 is out of range for 2 atoms");
  auto type = mmff_heavy_atom_type(in, 2);
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().kind(), "AtomIndexOutOfRange");
  auto beyond = mmff_heavy_atom_type(in, 7);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "MMFF atom property index 7 is out of range for 3 atoms");

  auto total = mmff_total_degree(in, 0);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 4u);
  auto oxide = mmff_is_n_oxide(in, 0);
  ASSERT_TRUE(oxide);
  EXPECT_FALSE(*oxide);
}

}  // namespace
}  // namespace quillmere::forcefields
