// MMFF queries of a Molecule: the preparation mark, the cached rings taken only while valid, and
// the answer of the parameter check without the parameter texts.
#include "quillmere/facade/geometry/mmff_queries.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {
namespace {

Molecule mmff_read(std::string_view text, bool sanitize = true) {
  auto m = molecule_from_smiles(text, smiles::SmilesParseParams{.sanitize = sanitize, .remove_hydrogens = sanitize});
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// The molecule's blocks with the "_MMFFSanitized" mark added to its properties.
Molecule mmff_marked(const Molecule& m) {
  PropertiesBlock props = m.properties().clone();
  EXPECT_TRUE(
      props.props.set_computed(types::PropertyText(model::keys::k_mmff_sanitized), model::PropertyValue::of_int(1)));
  auto r =
      Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates,
                                  std::make_shared<const PropertiesBlock>(std::move(props)), m.blocks().derived_cache);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return *std::move(r);
}

TEST(MmffQueries, ThePreparationMarkSkipsTheKekuleStep) {
  // Aromatic carbons in a five-ring have no Kekule form; read without sanitizing.
  const Molecule m = mmff_read("c1cccc1", false);
  auto plain = mmff_properties(m, "MMFF94");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind(), "Kekulize");
  auto marked = mmff_properties(mmff_marked(m), "MMFF94");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind(), "Aromaticity");
}

TEST(MmffQueries, ValidCachedRingsAreUsedAndOthersRecomputed) {
  // Untypeable (zinc bonded to carbon), so no parameter table is needed for an answer.
  const Molecule m = mmff_read("C1CC1[Zn]C");
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_rings) && m.derived_cache().rings);
  auto cached = mmff_properties(m, "MMFF94s");
  ASSERT_TRUE(cached) << cached.error().message();
  EXPECT_FALSE(cached->ring_info);  // the molecule's own ring state, used as it is
  EXPECT_EQ(cached->variant, forcefields::MmffVariant::Mmff94s);
  EXPECT_EQ(cached->atoms[0].atom_type, 22);

  DerivedCache stale = m.derived_cache().clone();
  stale.invalidate(k_state_rings);
  auto without = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                             std::make_shared<const DerivedCache>(std::move(stale)));
  ASSERT_TRUE(without);
  auto computed = mmff_properties(*without, "MMFF94");
  ASSERT_TRUE(computed);
  ASSERT_TRUE(computed->ring_info);
  EXPECT_EQ(computed->ring_info->ring_count(), 1u);
}

TEST(MmffQueries, ParameterCheck) {
  auto untyped = mmff_has_all_molecule_params(mmff_read("C[Zn]C"));
  ASSERT_TRUE(untyped);
  EXPECT_FALSE(*untyped);
  auto typed = mmff_has_all_molecule_params(mmff_read("CCO"));
  ASSERT_TRUE(typed);
  // Every atom is typed; without the texts no atom has parameters.
  EXPECT_EQ(*typed, forcefields::builtin_mmff_text(forcefields::MmffText::Properties).has_value());
  auto broken = mmff_has_all_molecule_params(mmff_read("c1cccc1", false));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), "Kekulize");
}

}  // namespace
}  // namespace quillmere::facade
