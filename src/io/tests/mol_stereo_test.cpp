// Stereo from Mol blocks: enantiomers drawn with a wedge or a hash and given in 3D, an E/Z pair in
// 2D and 3D, and wavy bonds, each compared with the canonical SMILES of the intended structure.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "support/canonical.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using test::atom_line;
using test::bond_line;
using test::canonical_of_smiles;
using test::mol_block;
using test::v3000_text;

// CHFClBr with F straight up: a wedge to F gives the R centre, a hash the S one.
std::string halomethane_2d(int stereo) {
  return mol_block({atom_line(0, 0, 0, "C"), atom_line(0, 1, 0, "F"), atom_line(-0.866, -0.5, 0, "Cl"),
                    atom_line(0.866, -0.5, 0, "Br")},
                   {bond_line(1, 2, 1, stereo), bond_line(1, 3, 1), bond_line(1, 4, 1)});
}

// The same centres in 3D with an explicit hydrogen behind; `mirror` flips x.
std::string halomethane_3d(bool mirror) {
  const double s = mirror ? -1.0 : 1.0;
  return mol_block({atom_line(0, 0, 0, "C"), atom_line(0, 0.94, 0.33, "F"), atom_line(-0.82 * s, -0.47, 0.33, "Cl"),
                    atom_line(0.82 * s, -0.47, 0.33, "Br"), atom_line(0, 0, -1.0, "H")},
                   {bond_line(1, 2, 1), bond_line(1, 3, 1), bond_line(1, 4, 1), bond_line(1, 5, 1)}, {},
                   "  quillmer          3D");
}

// Difluoroethene; the second fluorine below the axis (trans) or above it (cis). `wavy` makes the
// first C-F bond wavy.
std::string difluoroethene(bool cis, double z, int first_stereo = 0) {
  return mol_block({atom_line(0, 0, 0, "C"), atom_line(1.3, 0, 0, "C"), atom_line(-0.7, 0.9, z, "F"),
                    atom_line(2.0, cis ? 0.9 : -0.9, -z, "F")},
                   {bond_line(1, 2, 2), bond_line(1, 3, 1, first_stereo), bond_line(2, 4, 1)});
}

TEST(MolStereo, EnantiomersReadAsTheirOwnStructures) {
  const std::string r_centre = canonical_of_smiles("F[C@H](Cl)Br");
  const std::string s_centre = canonical_of_smiles("F[C@@H](Cl)Br");
  ASSERT_NE(r_centre, s_centre);
  const std::string wedge = test::canonical_of_sdf(halomethane_2d(1));
  const std::string hash = test::canonical_of_sdf(halomethane_2d(6));
  EXPECT_NE(wedge, hash);
  EXPECT_TRUE((wedge == r_centre && hash == s_centre) || (wedge == s_centre && hash == r_centre))
      << wedge << " " << hash;
  // The wedge drawing is the R centre: Br, Cl, F run clockwise seen with the hydrogen behind.
  auto read = parse_sdf_record(halomethane_2d(1), SdfReadParams{});
  ASSERT_TRUE(read);
  const auto& centre = std::get<ConcreteMolBlock>(read->graph).topology.atoms()[0];
  EXPECT_EQ(test::text_property(centre.properties.props, "_CIPCode"), "R");

  EXPECT_EQ(test::canonical_of_sdf(halomethane_3d(false)), wedge);
  EXPECT_EQ(test::canonical_of_sdf(halomethane_3d(true)), hash);
}

TEST(MolStereo, DoubleBondConfigurationFromCoordinates) {
  const std::string trans = canonical_of_smiles("F/C=C/F");
  const std::string cis = canonical_of_smiles("F/C=C\\F");
  ASSERT_NE(trans, cis);
  EXPECT_EQ(test::canonical_of_sdf(difluoroethene(false, 0.0)), trans);
  EXPECT_EQ(test::canonical_of_sdf(difluoroethene(true, 0.0)), cis);
  EXPECT_EQ(test::canonical_of_sdf(difluoroethene(false, 0.2)), trans);  // 3D
  EXPECT_EQ(test::canonical_of_sdf(difluoroethene(true, 0.2)), cis);
}

// 2-Butyl with a fluorine donating to its centre, drawn with a wedge (CFG=1) or a hash (CFG=3) from
// the centre to the methyl: the dative bond is one ligand of the centre like a single bond, so the
// drawing gives the centre its tag, one for each mark.
std::string dative_centre(int cfg) {
  return v3000_text(test::v3000_ctab(
      {"1 C 0 0 0 0", "2 C 1.299 0.75 0 0", "3 C 2.598 0 0 0", "4 C 3.897 0.75 0 0", "5 F 2.598 -1.5 0 0"},
      {"1 1 1 2", "2 1 2 3", "3 1 3 4 CFG=" + std::to_string(cfg), "4 9 5 3"}));
}

TEST(MolStereo, AWedgeBesideADativeBondTagsItsCentre) {
  const std::string wedge = canonical_of_smiles("CC[C@@H](C)<-F");
  const std::string hash = canonical_of_smiles("CC[C@H](C)<-F");
  ASSERT_NE(wedge, hash);
  EXPECT_EQ(test::canonical_of_sdf(dative_centre(1)), wedge);
  EXPECT_EQ(test::canonical_of_sdf(dative_centre(3)), hash);
}

TEST(MolStereo, WavyBondsLeaveStereoUnknown) {
  const std::string plain = canonical_of_smiles("FC=CF");
  EXPECT_EQ(test::canonical_of_sdf(difluoroethene(false, 0.0, 4)), plain);
  EXPECT_EQ(test::canonical_of_sdf(halomethane_2d(4)), canonical_of_smiles("FC(Cl)Br"));
  // The wavy bond loses its direction and is remembered.
  auto read = parse_sdf_record(difluoroethene(false, 0.0, 4), SdfReadParams{});
  ASSERT_TRUE(read);
  const auto& bond = std::get<ConcreteMolBlock>(read->graph).topology.bonds()[1];
  EXPECT_EQ(bond.direction, types::BondDirection::None);
  ASSERT_NE(bond.properties().get("_UnknownStereo"), nullptr);
  EXPECT_EQ(*bond.properties().get("_UnknownStereo")->as_int(), 1);
}

TEST(MolStereo, UnsanitizedReadsKeepStereoMarksButClearSingleBondDirections) {
  SdfReadParams raw;
  raw.sanitize = false;
  auto read = parse_sdf_record(halomethane_2d(1), raw);
  ASSERT_TRUE(read);
  const auto& c = std::get<ConcreteMolBlock>(read->graph);
  EXPECT_NE(c.topology.atoms()[0].properties.chiral_tag, types::ChiralTag::Unspecified);
  EXPECT_EQ(c.topology.bonds()[0].direction, types::BondDirection::None);
  EXPECT_EQ(c.properties.props.get("_StereochemDone"), nullptr);
  EXPECT_FALSE(read->derived.rings.has_value());
}

// The valence rows and ring state a sanitized read keeps are those of the topology it hands back,
// with hydrogens removed (the removal's own sanitize) or kept (the read's sanitize).
TEST(MolStereo, SanitizedReadsKeepTheValencesAndRingsOfTheirOwnRows) {
  const std::string cyclopropene = mol_block(
      {atom_line(0, 0, 0, "C"), atom_line(1.3, 0, 0, "C"), atom_line(0.65, 1.1, 0, "C"), atom_line(0.65, 2.1, 0, "Cl")},
      {bond_line(1, 2, 2), bond_line(2, 3, 1), bond_line(3, 1, 1), bond_line(3, 4, 1)});
  for (const std::string& block : {halomethane_3d(false), halomethane_2d(1), difluoroethene(true, 0.0), cyclopropene}) {
    for (const bool remove_hydrogens : {true, false}) {
      SCOPED_TRACE(block);
      SdfReadParams params;
      params.remove_hydrogens = remove_hydrogens;
      auto read = parse_sdf_record(block, params);
      ASSERT_TRUE(read);
      const model::Topology& topology = std::get<ConcreteMolBlock>(read->graph).topology;
      ASSERT_TRUE(read->derived.valence.has_value());
      auto valence = core::assign_valences_with_mode(topology, true);
      ASSERT_TRUE(valence);
      EXPECT_EQ(*read->derived.valence, *valence);
      ASSERT_TRUE(read->derived.rings.has_value());
      auto rings = core::compute_ring_info_for_topology(topology, false);
      ASSERT_TRUE(rings);
      EXPECT_EQ(*read->derived.rings, *rings);
    }
  }
}

// Atoms on a circle (a ring drawn so has its double bonds cis) with the bonds given (1-based).
std::string circle_block(const std::vector<std::string_view>& symbols, const std::vector<std::array<int, 3>>& bonds) {
  std::string out = "test\n  quillmer          2D\n\n";
  out += test::counts_line(static_cast<int>(symbols.size()), static_cast<int>(bonds.size())) + '\n';
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(symbols.size());
    out += atom_line(2.0 * std::cos(angle), 2.0 * std::sin(angle), 0, symbols[i]) + '\n';
  }
  for (const auto& [a, b, type] : bonds) out += bond_line(a, b, type) + '\n';
  return out + "M  END\n";
}

// A record without hydrogen atoms has its rings searched once, by the double-bond detection, and
// the removal's sanitize takes them where its clean-ups leave the graph as it was searched. Each
// record reads as its SMILES does, its kept rings and valences are those of its own rows, and the
// ring-search fallback is warned of only where the rings are K5's. The nitro group's clean-up
// changes bond orders, the chelate's makes its ring bonds dative.
TEST(MolStereo, RingsSearchedOnceReadAsTheSearchTwice) {
  std::vector<std::array<int, 3>> decene;
  for (int i = 1; i <= 10; ++i) decene.push_back({i, i % 10 + 1, i == 5 ? 2 : 1});
  std::vector<std::array<int, 3>> k5;
  for (int i = 1; i <= 5; ++i)
    for (int j = i + 1; j <= 5; ++j) k5.push_back({i, j, 1});
  struct Case {
    std::string block;
    std::string_view smiles;
  };
  const Case cases[] = {
      {circle_block({"C", "C", "C", "C", "C", "C", "C", "C", "C", "C"}, decene), "C1CCCC/C=C\\CCC1"},
      {circle_block({"C", "C", "C", "C", "C"}, k5), "C123C45C16C24C356"},
      {circle_block({"C", "C", "C", "H"}, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}}), "C1CC1"},
      {circle_block({"C", "C", "C", "C", "C", "C", "C"},
                    {{1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 5, 1}, {5, 6, 2}, {6, 1, 1}, {1, 7, 1}}),
       "Cc1ccccc1"},
      {circle_block({"C", "C", "C", "N", "O", "O"}, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {1, 4, 1}, {4, 5, 2}, {4, 6, 2}}),
       "C1CC1[N+](=O)[O-]"},
      {circle_block(
           {"C", "C", "N", "Pt", "N", "C", "C", "C", "C"},
           {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 1, 1}, {3, 6, 1}, {3, 7, 1}, {5, 8, 1}, {5, 9, 1}}),
       "C1CN(C)(C)[Pt]N1(C)C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles));
    ::testing::internal::CaptureStderr();
    auto read = parse_sdf_record(c.block, SdfReadParams{});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read);
    EXPECT_EQ(err.find(core::k_ring_fallback_warning) != std::string::npos, c.smiles == "C123C45C16C24C356") << err;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(test::canonical_of_record(*read), canonical_of_smiles(c.smiles));
    const model::Topology& topology = std::get<ConcreteMolBlock>(read->graph).topology;
    auto valence = core::assign_valences_with_mode(topology, true);
    auto rings = core::compute_ring_info_for_topology(topology, false);
    std::ignore = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(valence);
    ASSERT_TRUE(rings);
    EXPECT_EQ(read->derived.valence, *valence);
    EXPECT_EQ(read->derived.rings, *rings);
  }
}

}  // namespace
}  // namespace quillmere::io
