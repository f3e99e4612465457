// Stereo from Mol blocks: enantiomers drawn with a wedge or a hash and given in 3D, an E/Z pair in
// 2D and 3D, and wavy bonds, each compared with the canonical SMILES of the intended structure.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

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

}  // namespace
}  // namespace quillmere::io
