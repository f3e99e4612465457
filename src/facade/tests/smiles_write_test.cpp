// Molecule SMILES writing: the entry's defaults, its error shape, and random SMILES through it.
#include <gtest/gtest.h>

#include <string>

#include "quillmere/facade/smiles_write.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::facade {
namespace {

// Writes molecules as SMILES and checks the default parameters, the error for a bad root atom and
// the round trip of random texts. The helper here parses a text and builds the molecule straight
// from its topology, with empty coordinates and properties, so the facade's reading steps do not
// take part.
Molecule molecule(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, {});
  EXPECT_TRUE(parsed) << text;
  auto m = Molecule::from_parts(std::move(parsed->topology), {}, {});
  EXPECT_TRUE(m);
  return *std::move(m);
}

TEST(MoleculeToSmiles, DefaultsAndErrors) {
  const Molecule m = molecule("OCC(=O)N");
  auto a = molecule_to_smiles(m);
  auto b = molecule_to_smiles(m, smiles::SmilesWriteParams{});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, "NC(=O)CO");
  // The molecule has five atoms with indices 0 to 4, so root 9 is refused before any text is
  // returned.
  auto bad = molecule_to_smiles(m, {.rooted_at_atom = 9});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "Write");
  EXPECT_EQ(bad.error().message(), "SMILES serialization failed: root atom index 9 is out of range for 5 atoms");
}

TEST(MoleculeToSmiles, RandomSmilesReadBackToOneCanonicalText) {
  const Molecule m = molecule("CC(C)c1ccc(O)cc1");
  auto texts = molecule_to_random_smiles(m, 6, 11);
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 6u);
  for (const std::string& t : *texts) {
    // Each random text is parsed again and written canonically. Different atom orders must end in
    // the same text as the original molecule.
    auto again = molecule_to_smiles(molecule(t));
    ASSERT_TRUE(again) << t;
    EXPECT_EQ(*again, *molecule_to_smiles(m)) << t;
  }
}

}  // namespace
}  // namespace quillmere::facade
