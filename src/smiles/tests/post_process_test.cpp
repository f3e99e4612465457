// The parser finishing a molecule itself: the steps follow the parameters, failures name the step,
// and the finished valences land on the atoms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {
namespace {

// Only the two step flags are set by hand; every other parameter keeps its default, so the cases
// differ in nothing else.
SmilesParseParams with(bool sanitize, bool remove_hydrogens) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = remove_hydrogens;
  return p;
}

TEST(ParsePostProcess, StepsFollowTheParameters) {
  struct Case {
    const char* smiles;
    bool sanitize;
    bool remove_hydrogens;
    std::uint64_t atoms;
    bool num_arom;
    bool stereo_done;
  };
  // Methane spelt with four hydrogen atoms has 5 atoms, and 1 once they are removed. `numArom`
  // follows sanitize alone, while `_StereochemDone` appears when either flag is on, so the last
  // row, with both off, is the one without either.
  const Case cases[] = {
      {"[H]C([H])([H])[H]", true, true, 1, true, true},
      {"[H]C([H])([H])[H]", false, true, 1, false, true},
      {"c1ccccc1", true, false, 6, true, true},
      {"[H]C([H])([H])[H]", true, false, 5, true, true},
      {"[H]C([H])([H])[H]", false, false, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + " sanitize " + std::to_string(c.sanitize) + " remove " +
                 std::to_string(c.remove_hydrogens));
    auto m = parse_smiles(c.smiles, with(c.sanitize, c.remove_hydrogens), true);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->topology.atom_count(), c.atoms);
    EXPECT_EQ(m->props.get("numArom") != nullptr, c.num_arom);
    EXPECT_EQ(m->props.get("_StereochemDone") != nullptr, c.stereo_done);
  }
  // Without post-processing the parser leaves every step to its caller.
  auto plain = parse_smiles("[H]C([H])([H])[H]", with(true, true), false);
  // Both flags are on here, so 5 atoms instead of 1 shows that the false third argument outranks
  // them.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->topology.atom_count(), 5u);
  EXPECT_EQ(plain->props.get("_StereochemDone"), nullptr);
}

TEST(ParsePostProcess, FinishedValencesAreCachedOnTheAtoms) {
  auto m = parse_smiles("CC(=O)O", with(true, false), true);
  ASSERT_TRUE(m) << m.error().message();
  // Atom 1 is the acid carbon: a single bond to the methyl, a double and a single bond to the
  // oxygens, 1 + 2 + 1 = 4, which leaves no room for a hydrogen. The methyl, atom 0, has one bond
  // and so 3 implicit hydrogens.
  const auto& facts = m->topology.atom(AtomId{1}).properties.source_valence_facts;
  EXPECT_EQ(facts.explicit_valence, 4);
  EXPECT_EQ(facts.implicit_valence, 0);
  EXPECT_EQ(m->topology.atom(AtomId{0}).properties.source_valence_facts.implicit_valence, 3);
}

TEST(ParsePostProcess, FailuresNameTheirStep) {
  // Atom 1 has six carbon neighbours (one before it, four branches, one after), more than carbon's
  // valence of 4 allows.
  auto sanitize = parse_smiles("CC(C)(C)(C)(C)C", with(true, false), true);
  ASSERT_FALSE(sanitize);
  EXPECT_EQ(sanitize.error().kind(), "ParserSanitize");
  EXPECT_TRUE(sanitize.error().message().starts_with("SMILES sanitize stage failed: ")) << sanitize.error().message();
  EXPECT_TRUE(sanitize.error().source());

  // The same text with sanitize still on: adding hydrogen removal changes the step the error
  // names, although the text has no hydrogen atoms to remove.
  auto removal = parse_smiles("CC(C)(C)(C)(C)C", with(true, true), true);
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error().kind(), "ParserRemoveHydrogens");
  EXPECT_TRUE(removal.error().message().starts_with("SMILES hydrogen removal stage failed: "))
      << removal.error().message();
}

// Post-processing enforces the process switch for non-tetrahedral stereo; plain parsing does not.
TEST(ParsePostProcess, NonTetrahedralSwitch) {
  ::setenv("ZUD_ENABLE_NONTETRAHEDRAL_STEREO", "0", 1);
  // Both flags are off in the two calls, so the third argument alone accounts for any difference.
  auto processed = parse_smiles("F[Pt@SP1](Cl)(Br)I", with(false, false), true);
  auto plain = parse_smiles("F[Pt@SP1](Cl)(Br)I", with(false, false), false);
  ::unsetenv("ZUD_ENABLE_NONTETRAHEDRAL_STEREO");
  // Checked after the variable is unset: a failing ASSERT returns at once, and would otherwise
  // leave the switch set for later tests in this process.
  ASSERT_TRUE(processed) << processed.error().message();
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_NE(processed->topology.atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::SquarePlanar);
  EXPECT_EQ(plain->topology.atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::SquarePlanar);
}

}  // namespace
}  // namespace quillmere::smiles
