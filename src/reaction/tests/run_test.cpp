// The runner: combination order and its limit, the count checks, placeholders of the single-template
// run, and the origins every product row records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/reaction/run.hpp"
#include "quillmere/smiles/parse.hpp"
#include "support/reaction_text.hpp"

namespace quillmere::reaction {
namespace {

using test::read;
using types::BondStereo;

model::Topology topology_of(const char* smiles) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  EXPECT_TRUE(parsed) << smiles;
  return parsed ? std::move(parsed->topology) : model::Topology{};
}

const model::PropertyStore k_no_properties;
core::MoleculeRef input_of(const model::Topology& t) {
  return core::MoleculeRef{.topology = t, .properties = k_no_properties};
}

std::string message_of(const ReactionRunError& e) { return e.message(); }

TEST(ReactionCombinations, FirstTemplateSlowestAndLimit) {
  const std::vector<std::vector<ReactantMatch>> lists = {{{1}, {2}}, {{10}, {11}, {12}}};
  struct Case {
    std::uint32_t limit;
    std::size_t count;
    bool completed;
  } cases[] = {{0, 6, true}, {6, 6, true}, {7, 6, true}, {4, 4, false}, {1, 1, false}};
  for (const Case& c : cases) {
    std::vector<ReactantCombination> out;
    auto done = enumerate_reactant_combinations(lists, 0, ReactantCombination(2), c.limit, out);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, c.completed) << c.limit;
    ASSERT_EQ(out.size(), c.count) << c.limit;
    for (std::size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k], (ReactantCombination{{1 + k / 3}, {10 + k % 3}})) << k;
    }
  }
}

TEST(ReactionCombinations, BadCalls) {
  const std::vector<std::vector<ReactantMatch>> lists = {{{1}}, {{2}}};
  std::vector<ReactantCombination> out;
  auto level = enumerate_reactant_combinations(lists, 2, ReactantCombination(2), 0, out);
  ASSERT_FALSE(level);
  EXPECT_EQ(message_of(level.error()), "reactant combination level 2 is outside 2 levels");
  auto size = enumerate_reactant_combinations(lists, 0, ReactantCombination(3), 0, out);
  ASSERT_FALSE(size);
  EXPECT_EQ(message_of(size.error()), "reactant combination has 3 slots; expected 2");
  auto none = enumerate_reactant_combinations({}, 0, ReactantCombination{}, 0, out);
  ASSERT_FALSE(none);
  EXPECT_EQ(message_of(none.error()), "reactant combination recursion has no levels");
}

TEST(ReactionRun, ProductRowsRecordTheirOrigins) {
  Reaction reaction = read("[C:1](=[O:2])[OH].[N;!H0:3]>>[C:1](=[O:2])[N:3]");
  const model::Topology acid = topology_of("CC(=O)O");
  const model::Topology amine = topology_of("CN");
  const core::MoleculeRef inputs[] = {input_of(acid), input_of(amine)};
  auto sets = run_reaction(reaction, inputs, {});
  ASSERT_TRUE(sets) << sets.error().message();
  ASSERT_EQ(sets->size(), 1u);
  const ProductRecord& p = (*sets)[0][0];
  // template atoms C, O, N, then the acid's methyl, then the amine's methyl
  ASSERT_EQ(p.topology.atom_count(), 5u);
  const std::vector<std::optional<ProductOrigin>> atoms = {
      ProductOrigin{0, 1}, ProductOrigin{0, 2}, ProductOrigin{1, 1}, ProductOrigin{0, 0}, ProductOrigin{1, 0}};
  EXPECT_EQ(p.atom_origins, atoms);
  // C=O and C-N come from the template; only the carried methyl bonds have reactant origins
  ASSERT_EQ(p.bond_origins.size(), 4u);
  EXPECT_FALSE(p.bond_origins[0]);
  EXPECT_FALSE(p.bond_origins[1]);
  EXPECT_EQ(p.bond_origins[2], (ProductOrigin{0, 0}));
  EXPECT_EQ(p.bond_origins[3], (ProductOrigin{1, 0}));
  EXPECT_FALSE(p.conformer);
  EXPECT_TRUE(reaction.initialized);
}

TEST(ReactionRun, CountChecks) {
  Reaction reaction = read("[C:1].[N:2]>>[C:1][N:2]");
  const model::Topology c = topology_of("C");
  const core::MoleculeRef one[] = {input_of(c)};
  const core::MoleculeRef two[] = {input_of(c), input_of(c)};
  auto arity = run_reaction(reaction, one, {});
  ASSERT_FALSE(arity);
  EXPECT_EQ(message_of(arity.error()), "reaction has 2 reactant templates but received 1 reactants");
  auto selections = run_reaction(reaction, two, ReactionRunParams{.max_products = 1000, .coordinate_selections = {{}}});
  ASSERT_FALSE(selections);
  EXPECT_EQ(message_of(selections.error()), "received 1 coordinate selectors for 2 reactants");
  auto index = run_reaction_template(reaction, input_of(c), 2, {});
  ASSERT_FALSE(index);
  EXPECT_EQ(message_of(index.error()), "reactant template 2 is outside 2 templates");
}

TEST(ReactionRun, SingleTemplateRewritesOriginsToSlotZero) {
  Reaction reaction = read("[C:1].[N:2]>>[C:1][N:2]");
  const model::Topology amine = topology_of("CCN");
  auto sets = run_reaction_template(reaction, input_of(amine), 1, {});
  ASSERT_TRUE(sets) << sets.error().message();
  ASSERT_EQ(sets->size(), 1u);
  for (const auto& origin : (*sets)[0][0].atom_origins) {
    if (origin) {
      EXPECT_EQ(origin->slot, 0u);
    }
  }
  // the placeholder slot adds nothing: template C and N, then the two carbons of the amine
  EXPECT_EQ((*sets)[0][0].topology.atom_count(), 4u);
}

// A reactant E/Z bond without reference atoms takes the highest "_CIPRank" neighbour at each end as
// its anchor. A tie at the top rank leaves that end without an anchor, so the product bond loses its
// stereo instead of being referred to a lower-ranked neighbour.
TEST(ReactionRun, CipRankAnchorsOfAnEBond) {
  struct Case {
    const char* smiles;                // atom 1 and atom 3 are the double bond's ends
    std::vector<std::uint32_t> ranks;  // per reactant atom; 0 for the double-bond carbons
    BondStereo stereo;
    std::vector<std::uint64_t> anchors;  // reactant atoms the product's stereo atoms came from
  } cases[] = {
      {"FC(Cl)=C(F)Cl", {2, 0, 1, 0, 2, 1}, BondStereo::Trans, {0, 4}},
      {"FC(Cl)=C(F)Cl", {1, 0, 2, 0, 2, 1}, BondStereo::Trans, {2, 4}},
      {"FC(Cl)=C(F)Cl", {1, 0, 1, 0, 2, 1}, BondStereo::None, {}},
      // three neighbours besides the double bond: the lower-ranked bromine after the tie is no anchor
      {"FC(Cl)(Br)=C(F)Cl", {5, 0, 5, 3, 0, 2, 1}, BondStereo::None, {}},
  };
  for (const Case& c : cases) {
    model::Topology reactant = topology_of(c.smiles);
    std::uint64_t double_bond = 0;
    for (std::uint64_t b = 0; b < reactant.bond_count(); ++b) {
      if (reactant.bond(BondId(b)).order == model::BondOrder::Double) double_bond = b;
    }
    EXPECT_TRUE(reactant.edit_bond(BondId(double_bond), [&](model::Bond& row) { row.stereo = BondStereo::E; }));
    for (std::uint64_t a = 0; a < reactant.atom_count(); ++a) {
      reactant.mutable_atom_field(AtomId(a), &model::AtomProperties::no_implicit) = true;
      if (c.ranks[a] != 0) {
        ASSERT_TRUE(reactant.mutable_atom_field(AtomId(a), &model::AtomProperties::props)
                        .insert(model::PropertyText("_CIPRank"), model::PropertyValue::of_uint(c.ranks[a])));
      }
    }
    Reaction reaction = read("[C:1]=[C:2]>>[C:1]=[C:2]");
    const core::MoleculeRef inputs[] = {input_of(reactant)};
    auto sets = run_reaction(reaction, inputs, {});
    ASSERT_TRUE(sets) << sets.error().message();
    ASSERT_FALSE(sets->empty()) << c.smiles;
    const ProductRecord& p = (*sets)[0][0];
    const model::Bond& bond = p.topology.bond(BondId(0));
    EXPECT_EQ(bond.stereo, c.stereo) << c.smiles;
    std::vector<std::uint64_t> anchors;
    for (AtomId a : bond.stereo_atoms()) anchors.push_back(p.atom_origins[index(a)]->row);
    EXPECT_EQ(anchors, c.anchors) << c.smiles;
  }
}

}  // namespace
}  // namespace quillmere::reaction
