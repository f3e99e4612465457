// Hybridisation: hybridisations of a fixture set after aromaticity and conjugation, stereo tags,
// heavy elements, dative bonds and the input checks.
#include "quillmere/core/aromaticity/hybridization.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using testing::mol;
using types::ChiralTag;
using types::Hybridization;

// Aromaticity (for ring molecules) and conjugation as sanitization runs them before this stage.
std::pair<model::Topology, ValenceRows> perceived(model::Topology t) {
  auto rows = assign_valences_with_mode(t, false);
  EXPECT_TRUE(rows.has_value()) << rows.error().message();
  if (!rows) return {};
  auto rings = compute_ring_info_for_topology(t, false);
  EXPECT_TRUE(rings.has_value());
  auto aromatic = set_aromaticity(t, *rings, AromaticityModel::Rdkit, std::nullopt, &*rows);
  EXPECT_TRUE(aromatic.has_value()) << aromatic.error().message();
  auto conjugated = set_conjugation_in_topology(aromatic->topology, *rows);
  EXPECT_TRUE(conjugated.has_value()) << conjugated.error().message();
  return {*std::move(conjugated), *std::move(rows)};
}

// One letter per hybridisation: . S 1 2 3 (sp, sp2, sp3), D (sp2d), 5 (sp3d), 6 (sp3d2), o.
std::string letters(const std::vector<Hybridization>& h) {
  static constexpr std::string_view k_letters = ".s123D56o";
  std::string s;
  for (Hybridization x : h) s += k_letters[static_cast<std::size_t>(x)];
  return s;
}

struct HybridizationCase {
  std::string_view name;
  std::string_view smiles;
  std::string_view hybridizations;
};

constexpr HybridizationCase k_hybridization_cases[] = {
    {"allyl cation", "C=C[CH2+]", "222"},
    // The amide nitrogen's lone pair joins the conjugated system: four orbitals, three connections.
    {"acetamide", "CC(=O)N", "3222"},
    {"nitromethane", "C[N+](=O)[O-]", "3222"},
    {"benzene", "C1=CC=CC=C1", "222222"},
    {"phenol", "OC1=CC=CC=C1", "2222222"},
    {"pyrrole", "C1=CC=CN1", "22222"},
    {"methane", "C", "3"},
    {"ethylene", "C=C", "22"},
    {"acetylene", "C#C", "11"},
    {"water", "O", "3"},
    {"dimethyl ether", "COC", "333"},
    {"borane", "B", "2"},
    {"hydrogen chloride", "[H]Cl", "s3"},
    {"proton", "[H+]", "s"},
    {"dummy atom", "*C", ".3"},
    {"uranium hexafluoride uses its connections", "[U](F)(F)(F)(F)(F)F", "6333333"},
};

TEST(Hybridization, FixtureSet) {
  for (const HybridizationCase& c : k_hybridization_cases) {
    SCOPED_TRACE(c.name);
    const auto [t, rows] = perceived(mol(c.smiles));
    auto h = compute_hybridizations(t, rows);
    ASSERT_TRUE(h.has_value()) << h.error().message();
    EXPECT_EQ(letters(*h), c.hybridizations);

    // The separate-flags entry agrees when given the same flags.
    ConjugatedFlags flags;
    for (const model::Bond& b : t.bonds()) flags.push_back(b.is_conjugated ? 1 : 0);
    auto apart = assign_hybridization(t, rows, flags);
    ASSERT_TRUE(apart.has_value());
    EXPECT_EQ(*apart, *h);
  }
}

TEST(Hybridization, AtomStateCases) {
  struct AtomCase {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t atom;
    ChiralTag tag;
    std::uint8_t radicals;
    Hybridization expected;
  };
  const AtomCase cases[] = {
      {"square-planar platinum from its tag", "[Pt](Cl)(Cl)(Cl)Cl", 0, ChiralTag::SquarePlanar, 0, Hybridization::Sp2d},
      {"the same platinum without the tag counts seven orbitals", "[Pt](Cl)(Cl)(Cl)Cl", 0, ChiralTag::Unspecified, 0,
       Hybridization::Unspecified},
      {"octahedral tag", "[S](F)(F)(F)(F)(F)F", 0, ChiralTag::Octahedral, 0, Hybridization::Sp3d2},
      {"trigonal-bipyramidal tag", "[P](F)(F)(F)(F)F", 0, ChiralTag::TrigonalBipyramidal, 0, Hybridization::Sp3d},
      {"square-planar tag with too many connections", "[S](F)(F)(F)(F)(F)F", 0, ChiralTag::SquarePlanar, 0,
       Hybridization::Sp3d2},
      {"tetrahedral tag needs four connections", "C=[CH]C", 1, ChiralTag::TetrahedralCw, 0, Hybridization::Sp2},
      // One free electron, which is the radical: no lone pair, but an orbital of its own.
      {"carbon radical with three neighbours", "C[C](C)C", 1, ChiralTag::Unspecified, 1, Hybridization::Sp3},
  };
  for (const AtomCase& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::chiral_tag) = c.tag;
    t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::radical_electrons) = c.radicals;
    const auto [p, rows] = perceived(std::move(t));
    auto h = compute_hybridizations(p, rows);
    ASSERT_TRUE(h.has_value()) << h.error().message();
    EXPECT_EQ((*h)[c.atom], c.expected);
  }
}

// A dative bond is a connection of its acceptor; the donor's electrons stay a lone pair.
TEST(Hybridization, DativeBondCountsForItsAcceptor) {
  model::Topology t = mol("[NH3][BH3]");
  t.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Dative;
  auto rows = assign_valences_with_mode(t, false);
  ASSERT_TRUE(rows.has_value());
  auto donor = hybrid_orbital_count(t, *rows, AtomId{0});
  auto acceptor = hybrid_orbital_count(t, *rows, AtomId{1});
  ASSERT_TRUE(donor.has_value() && acceptor.has_value());
  EXPECT_EQ(*donor, 4);     // three hydrogens and its lone pair
  EXPECT_EQ(*acceptor, 4);  // three hydrogens and the dative bond
  auto h = compute_hybridizations(t, *rows);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(letters(*h), "33");
}

// Which end of a bond loses a connection or gains the conjugation test's sp2 depends on the bond's
// order and on which end it is, however the molecule was written.
TEST(Hybridization, BondsCountAtTheRightEnds) {
  struct BondCase {
    std::string_view name;
    std::string_view smiles;
    types::BondOrder order;  // given to bond 0
    std::string_view hybridizations;
  };
  const BondCase cases[] = {
      {"dative bond written from its donor", "[NH3][BH3]", types::BondOrder::Dative, "33"},
      // The boron gives the bond: it keeps three connections and no lone pair.
      {"dative bond written from its acceptor", "[BH3][NH3]", types::BondOrder::Dative, "23"},
      {"the other dative orders", "[NH3][BH3]", types::BondOrder::DativeOne, "33"},
      {"a zero bond is a connection of neither end", "[NH3][BH3]", types::BondOrder::Zero, "32"},
      // Counted as a connection but not as valence: the nitrogen keeps its lone pair beside four.
      {"a hydrogen bond stays a connection of both ends", "[NH3][BH3]", types::BondOrder::Hydrogen, "53"},
      // The conjugated amide bond is the nitrogen's first, with the nitrogen its begin atom.
      {"amide written from its nitrogen", "NC(C)=O", types::BondOrder::Single, "2232"},
  };
  for (const BondCase& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    t.mutable_bond_field(BondId{0}, &model::Bond::order) = c.order;
    const auto [p, rows] = perceived(std::move(t));
    auto h = compute_hybridizations(p, rows);
    ASSERT_TRUE(h.has_value()) << h.error().message();
    EXPECT_EQ(letters(*h), c.hybridizations);
  }
}

TEST(Hybridization, ChecksInputs) {
  const model::Topology t = mol("C=CC");
  const ValenceRows rows = *assign_valences_with_mode(t, false);
  auto flags = assign_hybridization(t, rows, std::vector<std::uint8_t>{0});
  ASSERT_FALSE(flags.has_value());
  EXPECT_EQ(flags.error().message(), "conjugated bond assignment has 1 rows; expected 2");

  struct RowCase {
    std::string_view name;
    ValenceRows rows;
    std::string_view message;
  };
  const RowCase cases[] = {
      {"implicit row short", {{2, 3, 1}, {2, 1}}, "valence assignment field implicit_hydrogens has 2 rows; expected 3"},
      {"explicit row before implicit", {{2, 3, -4}, {-1, 1, 3}}, "invalid valence row for atom 2: explicit_valence=-4"},
      // 260 hydrogens cut to a byte would read as 4 and give a plausible answer.
      {"implicit count beyond a byte", {{2, 3, 1}, {260, 1, 3}}, "implicit valence is not available for atom 0"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = compute_hybridizations(t, c.rows);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::core
