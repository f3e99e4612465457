// Inversion flags of mapped product atoms: created, removed, retained and inverted chirality, with
// the neighbour-order refinement, and flags that are already there.
#include <gtest/gtest.h>

#include <optional>

#include "quillmere/reaction/reaction.hpp"
#include "support/reaction_text.hpp"

namespace quillmere::reaction {
namespace {

using test::read;

// The flag of a product atom, the first by default.
std::optional<std::int32_t> flag_of(const Reaction& r, std::size_t atom = 0) {
  return r.product_templates.at(0).atoms.at(atom).properties.mol_inversion_flag();
}

TEST(InversionFlags, FromTheChiralTagsOfBothAtoms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> flag;
    std::size_t atom = 0;  // the product atom of the centre
  } cases[] = {
      {"[C:1](F)(Cl)Br>>[C@:1](F)(Cl)Br", 4},  // created
      {"[C@:1](F)(Cl)Br>>[C:1](F)(Cl)Br", 3},  // removed
      {"[C:1](F)(Cl)Br>>[C:1](F)(Cl)Br", std::nullopt},
      {"[C@:1](F)Cl>>[C@:1](F)Cl", 2},  // two neighbours: tags decide
      {"[C@:1](F)Cl>>[C@@:1](F)Cl", 1},
      {"[C@:1](F)(Cl)Br>>[C@:1](F)(Cl)Br", 2},  // unmapped neighbours: tags decide
      {"[C@:1](F)(Cl)Br>>[C@@:1](F)(Cl)Br", 1},
      // Mapped neighbours in another order, one transposition apart.
      {"[C@:1]([F:2])([Cl:3])[Br:4]>>[C@:1]([Cl:3])([F:2])[Br:4]", 1},
      {"[C@:1]([F:2])([Cl:3])[Br:4]>>[C@@:1]([Cl:3])([F:2])[Br:4]", 2},
      {"[C@:1]([F:2])([Cl:3])[Br:4]>>[C@:1]([F:2])([Cl:3])[Br:4]", 2},
      // One neighbour lost: its place is taken by the implicit ligand, which the text puts right
      // after the atom bonded from, or first on a start atom. Written after Cl the two orders are
      // one transposition apart; written first, two.
      {"[C@:1]([F:2])([Cl:3])([Br:4])I>>[Cl:3][C@:1]([F:2])[Br:4]", 1, 1},
      {"[C@:1]([F:2])([Cl:3])([Br:4])I>>[C@:1]([Cl:3])([F:2])[Br:4]", 2},
      {"[C:1]>>[C@:2](F)(Cl)Br", std::nullopt},  // map number absent from the reactants
  };
  for (const Case& c : cases) {
    const Reaction r = read(c.text);
    EXPECT_EQ(flag_of(r, c.atom), c.flag) << c.text;
  }
}

TEST(InversionFlags, AnExistingFlagIsKept) {
  Reaction r = read("[C@:1](F)(Cl)Br>>[C@@:1](F)(Cl)Br");
  r.product_templates[0].atoms[0].properties.set_mol_inversion_flag(2);
  ASSERT_TRUE(update_product_inversion_flags(r));
  EXPECT_EQ(flag_of(r), 2);

  r.product_templates[0].atoms[0].properties.set_mol_inversion_flag(std::nullopt);
  ASSERT_TRUE(r.product_templates[0].atoms[0].properties.props.insert(types::PropertyText("molInversionFlag"),
                                                                      model::PropertyValue::of_int(4)));
  ASSERT_TRUE(update_product_inversion_flags(r));
  EXPECT_FALSE(flag_of(r).has_value());
}

TEST(InversionFlags, AnUnreadableMapNumberFailsTheRead) {
  Reaction r = read("[C@:1](F)(Cl)Br>>[C:1](F)(Cl)Br");
  r.reactant_templates[0].atoms[0].properties.atom_map = 3000000000u;
  auto failed = update_product_inversion_flags(r);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "reaction template property read failed: Reactant template 0 atom 0 property molAtomMapNumber unsigned map "
            "3000000000 exceeds signed source range");
}

}  // namespace
}  // namespace quillmere::reaction
