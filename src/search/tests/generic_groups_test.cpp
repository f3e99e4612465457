// Generic groups: the label table and the substituent checks, alone and inside a search.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quillmere/search/generic_groups.hpp"
#include "support/match_fixture.hpp"

namespace quillmere::search {
namespace {

using test::Target;

// Lookups are compared by pointer, so an alias has to lead to the same table entry as the full
// name. Case matters: "alkyl" gives null, as an unknown label does.
TEST(GenericGroups, LabelsSelectChecks) {
  EXPECT_EQ(find_generic_group("ALK"), find_generic_group("Alkyl"));
  // Rules out that the two lookups above agree only because both returned null.
  EXPECT_NE(find_generic_group("Alkyl"), nullptr);
  EXPECT_EQ(find_generic_group("alkyl"), nullptr);
  EXPECT_EQ(find_generic_group("HAR"), find_generic_group("Heteroaryl"));
  EXPECT_EQ(find_generic_group("Unknown"), nullptr);
}

TEST(GenericGroups, ChecksJudgeTheSubstituent) {
  struct Case {
    std::string_view label, smiles;
    std::uint64_t start;
    std::vector<std::uint64_t> matched;  // atoms of the match (start included)
    bool expected;
  };
  // In "NCCO" atoms 0 and 1 are matched and the chain runs on to the oxygen at 3, which spoils an
  // alkyl. With "N[H]" the substituent is a lone hydrogen, which AlkylH and GroupH accept and
  // Alkyl does not.
  const Case cases[] = {
      {"Heteroaryl", "Cc1ccccn1", 1, {0, 1}, true},
      {"Heteroaryl", "Cc1ccccc1", 1, {0, 1}, false},
      {"Carboaryl", "Cc1ccc(O)cc1", 1, {0, 1}, true},
      {"Alkoxy", "CCOC", 2, {1, 2}, true},
      {"Alkoxy", "CCO", 2, {1, 2}, false},
      {"Alkyl", "NCC", 1, {0, 1}, true},
      {"Alkyl", "NCCO", 1, {0, 1}, false},
      {"Alkyl", "NCc1ccccc1", 1, {0, 1}, false},
      {"Alkyl", "N[H]", 1, {0, 1}, false},
      {"AlkylH", "N[H]", 1, {0, 1}, true},
      {"GroupH", "N[H]", 1, {0, 1}, true},
      {"Alkenyl", "NCCC", 1, {0, 1}, false},
      {"Alkenyl", "NCC=C", 1, {0, 1}, true},
      {"Carbocycloalkenyl", "NC1CCCCC1", 1, {0, 1}, false},
      {"Carbocycloalkenyl", "NC1CCCC=C1", 1, {0, 1}, true},
      {"Cyclic", "NCC", 1, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.smiles));
    const Target t(c.smiles);
    // One byte per target atom, 1 for the atoms of the match, the start among them.
    std::vector<std::uint8_t> mask(t.mol.topology.atom_count(), 0);
    for (std::uint64_t a : c.matched) mask[a] = 1;
    const GenericGroup* group = find_generic_group(c.label);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->matches(t.view(), c.start, mask), c.expected);
  }
}

TEST(GenericGroups, LabelledQueryAtomRestrictsMatches) {
  model::QueryGraph q = test::query_of("c*");
  ASSERT_TRUE(q.atoms[1].properties.props.insert(types::PropertyText("_QueryAtomGenericLabel"),
                                                 model::PropertyValue::of_string(types::PropertyText("ALK"))));
  SubstructMatchParams p;
  p.use_generic_matchers = true;
  // Atoms 6 and 7 are the ethyl chain, so only ring atom 5 with atom 6 passes; pairs of two ring
  // atoms fail the alkyl check.
  EXPECT_EQ(test::mappings(q, Target("c1ccccc1CC"), p), (test::Mappings{{5, 6}}));
  EXPECT_TRUE(test::mappings(q, Target("c1ccccc1CCO"), p).empty());
  // Six ring bonds and the bond from 5 to 6 give seven atom sets.
  EXPECT_EQ(test::mappings(q, Target("c1ccccc1CCO"), {}).size(), 7u);  // labels count only when asked
}

}  // namespace
}  // namespace quillmere::search
