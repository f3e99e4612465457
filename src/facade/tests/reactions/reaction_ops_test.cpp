// In-place application as a molecule operation: what it leaves of the molecule's computed values.
#include "quillmere/facade/reactions/reaction_ops.hpp"

#include <gtest/gtest.h>

#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

// A molecule-level value the system computed describes the old rows: it goes when rows go and
// stays when the reaction only changed atoms or bond orders.
TEST(ApplyReactionOp, ComputedMoleculeValuesFollowRemovedRows) {
  struct Case {
    const char* smirks;
    bool kept;
  } cases[] = {{"[C:1][Cl]>>[C:1]", false}, {"[C:1]-[Cl:2]>>([C:1].[Cl:2])", false}, {"[Cl:1]>>[Cl-:1]", true}};
  for (const Case& c : cases) {
    Molecule source = testing::read_smiles("CCCl");
    PropertiesBlock props = source.properties();
    ASSERT_TRUE(props.props.set_computed(PropertyText("_Computed"), PropertyValue::of_int(7)));
    ASSERT_TRUE(props.props.insert(PropertyText("kept"), PropertyValue::of_int(1)));
    auto m = Molecule::from_parts(source.topology(), source.coordinates(), std::move(props));
    ASSERT_TRUE(m) << m.error().message();
    auto reaction = reaction::parse_reaction_smarts(c.smirks, {});
    ASSERT_TRUE(reaction) << c.smirks;
    auto result = apply_reaction_with_params(*m, *reaction, {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->changed) << c.smirks;
    EXPECT_EQ(result->molecule.properties().props.get("_Computed") != nullptr, c.kept) << c.smirks;
    EXPECT_NE(result->molecule.properties().props.get("kept"), nullptr) << c.smirks;
  }
}

}  // namespace
}  // namespace quillmere::facade
