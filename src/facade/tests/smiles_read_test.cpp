// Reading SMILES into a Molecule: the step chosen by the parameters, what lands in the property
// store and the derived cache, and the error of each failing step.
#include "quillmere/facade/smiles_read.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::facade {
namespace {

// Reads SMILES texts under different parameters and checks the atoms, properties, cached valences
// and errors that result. The two switches built here, sanitizing and hydrogen removal, decide
// which steps run after parsing, and the case tables pair each setting with its expected outcome.
// Computed properties are checked twice: the value must be in the store and its key must be in the
// store's list of computed keys.
SmilesParseParams params_with(bool sanitize, bool remove_hydrogens) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = remove_hydrogens;
  return p;
}

// Looks the key up in the string vector stored under the computed-keys property. A missing list,
// or one of another type, counts as not listed, so the caller sees a failed expectation and no
// null is dereferenced.
bool listed_computed(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* list = props.get(model::k_computed_props_key);
  if (list == nullptr || list->as_string_vector() == nullptr) return false;
  for (const auto& k : *list->as_string_vector())
    if (k == key) return true;
  return false;
}

TEST(MoleculeFromSmiles, ParameterPaths) {
  struct Case {
    std::string_view text;
    bool sanitize, remove_hydrogens;
    // "[H]OCC" has four atoms as written, hydrogen included. Removal leaves 3, so this count shows
    // whether that step ran.
    std::uint64_t atoms;
    bool num_arom, stereo_done, valence_cached;
  };
  const Case cases[] = {
      // default: hydrogen removal sanitizes and stores the aromatic count itself
      {"[H]OCC", true, true, 3, true, true, true},
      {"c1ccccc1", true, false, 6, true, true, true},
      {"[H]OCC", false, true, 3, false, true, true},
      // neither step: no cache and stereo is not finished
      {"[H]OCC", false, false, 4, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " sanitize=" + std::to_string(c.sanitize) +
                 " remove_hydrogens=" + std::to_string(c.remove_hydrogens));
    auto m = molecule_from_smiles(c.text, params_with(c.sanitize, c.remove_hydrogens));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->topology().atom_count(), c.atoms);
    const model::PropertyStore& props = m->properties().props;
    // Comparing presence with the flag tests both directions: a row with false fails if the
    // property turns up anyway.
    EXPECT_EQ(props.get("numArom") != nullptr, c.num_arom);
    if (c.num_arom) {
      EXPECT_TRUE(listed_computed(props, "numArom"));
    }
    EXPECT_EQ(props.get("_StereochemDone") != nullptr, c.stereo_done);
    if (c.stereo_done) {
      EXPECT_TRUE(listed_computed(props, "_StereochemDone"));
    }
    EXPECT_EQ(m->derived_cache().validity_bit.contains(k_state_valence), c.valence_cached);
    // The cache must fit the atom and bond counts in each case, including the one where no valence
    // is cached.
    EXPECT_TRUE(validate_derived_cache(m->derived_cache(), m->topology().atom_count(), m->topology().bond_count()));
  }
}

TEST(MoleculeFromSmiles, AromaticCountOfTheSanitizePath) {
  auto m = molecule_from_smiles("c1ccccc1-c1ccncc1", params_with(true, false));
  ASSERT_TRUE(m) << m.error().message();
  const model::PropertyValue* count = m->properties().props.get("numArom");
  ASSERT_NE(count, nullptr);
  ASSERT_NE(count->as_int(), nullptr);
  // The value counts rings, not atoms: the two joined six-membered rings give 2, although twelve
  // atoms are aromatic.
  EXPECT_EQ(*count->as_int(), 2);
}

TEST(MoleculeFromSmiles, NameAndStereo) {
  auto named = molecule_from_smiles("CCO ethanol", SmilesParseParams{});
  ASSERT_TRUE(named) << named.error().message();
  // The text after the first space is taken as the molecule's name.
  EXPECT_EQ(named->properties().name, std::optional<std::string>("ethanol"));

  auto centre = molecule_from_smiles("C[C@H](F)Cl", SmilesParseParams{});
  ASSERT_TRUE(centre);
  // Atom 1 has four different neighbours, namely carbon, hydrogen, fluorine and chlorine, so its
  // tag must survive the read.
  EXPECT_NE(centre->topology().atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::Unspecified);

  // Not a stereocentre: the tag goes and its hydrogen becomes implicit, with the valence rows fixed.
  auto flat = molecule_from_smiles("C[C@H](C)C", SmilesParseParams{});
  ASSERT_TRUE(flat);
  const model::Atom& c = flat->topology().atom(AtomId{1});
  EXPECT_EQ(c.properties.chiral_tag, types::ChiralTag::Unspecified);
  EXPECT_EQ(c.properties.explicit_hydrogens, 0);
  ASSERT_TRUE(flat->derived_cache().valence);
  // Three single bonds to carbon give an explicit valence of 3, and the former bracket hydrogen is
  // now the one implicit hydrogen, for a total of 4. A stale row would still count that hydrogen
  // as explicit.
  EXPECT_EQ(flat->derived_cache().valence->explicit_valence[1], 3);
  EXPECT_EQ(flat->derived_cache().valence->implicit_hydrogens[1], 1);
}

TEST(MoleculeFromSmiles, Errors) {
  struct Case {
    std::string_view text;
    bool sanitize, remove_hydrogens;
    std::string_view variant;
    std::string_view prefix;
  };
  // The first carbon of the second and third rows has five neighbours, one more than carbon
  // allows. The same text fails in hydrogen removal when that step is on and in sanitization when
  // it is off, so the variant names the step that met the problem. The last row parses, but its
  // five aromatic carbons cannot be given alternating double bonds.
  const Case cases[] = {
      {"C1CC", true, true, "Parse", "SMILES parsing failed: unclosed ring index 1"},
      {"C(C)(C)(C)(C)C", true, true, "Hydrogen", "SMILES hydrogen removal failed: "},
      {"C(C)(C)(C)(C)C", true, false, "Sanitize", "SMILES sanitization failed: "},
      {"c1cccc1", true, false, "Sanitize", "SMILES sanitization failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = molecule_from_smiles(c.text, params_with(c.sanitize, c.remove_hydrogens));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), c.variant);
    // Only the start is compared, because the inner error's own text follows the prefix.
    EXPECT_TRUE(m.error().message().starts_with(c.prefix)) << m.error().message();
    EXPECT_TRUE(m.error().source()) << "the inner error is the cause";
  }
  // Unchecked valences are not an error when neither step runs.
  EXPECT_TRUE(molecule_from_smiles("C(C)(C)(C)(C)C", params_with(false, false)));
}

}  // namespace
}  // namespace quillmere::facade
