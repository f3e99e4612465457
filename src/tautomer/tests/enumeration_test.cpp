// Transform application, the ordered enumeration with its limits and callback, and the scores.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillmere/tautomer/tautomer.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::tautomer {
namespace {

struct Molecule {
  test_support::SanitizedMolecule m;
  model::PropertyStore props;
  [[nodiscard]] core::MoleculeRef view() const {
    return {.topology = m.topology,
            .properties = props,
            .rings = &m.rings,
            .valence = core::ValenceRowsView::of(m.valence)};
  }
};

Molecule molecule(std::string_view smiles) { return {test_support::sanitized(smiles), {}}; }

std::vector<std::string> keys(const TautomerEnumerationResult& r) {
  std::vector<std::string> out;
  for (const auto& [key, candidate] : r.entries) out.push_back(key);
  return out;
}

Result<TautomerEnumerationResult, TautomerError> run(const Molecule& mol, const TautomerParams& params) {
  const TautomerEnumerationLimits limits{
      .max_tautomers = params.max_tautomers, .max_transforms = params.max_transforms, .flags = params.flags};
  return enumerate_tautomers_ordered(mol.view(), *params.transforms, limits, params);
}

TEST(TautomerApplication, KetoEnolMovesOneHydrogen) {
  const Molecule acetone = molecule("CC(C)=O");
  auto source = prepare_tautomer_source(acetone.view());
  ASSERT_TRUE(source);
  auto kekule = kekulized_tautomer_candidate(*source);
  ASSERT_TRUE(kekule);
  const TautomerTransform& keto = (*builtin_tautomer_catalog())[0];
  auto rows = find_transform_matches(*kekule, keto.query);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);  // either methyl gives
  auto matches = map_match_bonds(*rows, keto.query, *kekule);
  ASSERT_TRUE(matches);
  const TautomerTransformMatch& m = (*matches)[0];
  auto applied = apply_transform_match(*kekule, keto, m, {}, {});
  ASSERT_TRUE(applied) << applied.error().message();
  ASSERT_TRUE(applied->candidate);
  const model::Topology& t = applied->candidate->topology;
  EXPECT_EQ(t.atoms()[m.atoms.front()].properties.explicit_hydrogens, 2);
  EXPECT_EQ(t.atoms()[m.atoms.back()].properties.explicit_hydrogens, 1);
  EXPECT_TRUE(t.atoms()[m.atoms.front()].properties.no_implicit);
  EXPECT_EQ(t.bonds()[m.bonds[0]].order, types::BondOrder::Double);
  EXPECT_EQ(t.bonds()[m.bonds[1]].order, types::BondOrder::Single);
  EXPECT_EQ(applied->modified_atoms, (IndexSet{m.atoms.front(), m.atoms.back()}));

  // A bond list shorter than the match is refused when applied.
  auto short_bonds = make_tautomer_transform("short", "[CX4!H0]-[C]=[O]", "=", "");
  ASSERT_TRUE(short_bonds);
  auto refused = apply_transform_match(*kekule, *short_bonds, m, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "source transform has 1 bond edits but accesses 2");
}

// Only a bond's own ring membership counts: the double bond joining two cyclohexane rings lies in
// neither ring, though both its atoms do, so it can still carry E/Z as an unknown (`Any`) bond.
TEST(TautomerStereo, RingBondIsByBondMembership) {
  struct Case {
    std::string_view smiles;
    bool in_ring;
  };
  const Case cases[] = {{"C1CCC(CC1)=C1CCCCC1", false}, {"C1=CCCCC1", true}, {"CC=CC", false}};
  for (const Case& c : cases) {
    const Molecule mol = molecule(c.smiles);
    auto candidate = prepare_tautomer_source(mol.view());
    ASSERT_TRUE(candidate) << c.smiles;
    std::optional<std::uint64_t> double_bond;
    for (std::uint64_t b = 0; b < candidate->topology.bond_count(); ++b) {
      if (candidate->topology.bonds()[b].order == types::BondOrder::Double) double_bond = b;
    }
    ASSERT_TRUE(double_bond) << c.smiles;
    auto in_ring = tautomer_double_bond_in_ring(*candidate, *double_bond);
    ASSERT_TRUE(in_ring) << c.smiles;
    EXPECT_EQ(*in_ring, c.in_ring) << c.smiles;
  }
}

// The materialised tautomer says its stereo is perceived, and the stereo-centre counts then read the
// atoms' marks: a possible centre, tagged or not, must carry one, and its tags must be the
// re-perception's own.
TEST(TautomerStereo, MaterialisedCandidatesMarkTheirPossibleCentres) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint64_t> marked;
  };
  const Case cases[] = {
      {"C[C@H](N)C(=O)O", {1}}, {"CC(N)C(=O)O", {1}}, {"CC(=O)C", {}}, {"N[C@@H](C)C(=O)[C@H](F)Cl", {1, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Molecule mol = molecule(c.smiles);
    auto candidate = materialize_tautomer_candidate(mol.view());
    ASSERT_TRUE(candidate) << candidate.error().message();
    EXPECT_NE(candidate->properties.get("_StereochemDone"), nullptr);
    std::vector<std::uint64_t> marked;
    for (const model::Atom& a : candidate->topology.atoms()) {
      if (a.properties.props.get("_ChiralityPossible") != nullptr) marked.push_back(index(a.id));
      EXPECT_EQ(a.properties.chiral_tag, mol.m.topology.atom(a.id).properties.chiral_tag);
    }
    EXPECT_EQ(marked, c.marked);
  }
}

TEST(TautomerEnumeration, OrderLimitsAndCallback) {
  const Molecule acetone = molecule("CC(C)=O");
  TautomerParams params;
  auto all = run(acetone, params);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(keys(*all), (std::vector<std::string>{"C=C(C)O", "CC(C)=O"}));  // byte order: '=' before 'C'
  EXPECT_EQ(all->status, TautomerEnumerationStatus::Completed);

  auto none = run(molecule("CCCC"), params);
  ASSERT_TRUE(none);
  EXPECT_EQ(keys(*none), (std::vector<std::string>{"CCCC"}));
  EXPECT_TRUE(none->modified_atoms.empty());

  params.max_transforms = 1;
  auto one_transform = run(acetone, params);
  ASSERT_TRUE(one_transform);
  EXPECT_EQ(one_transform->entries.size(), 1u);
  EXPECT_EQ(one_transform->status, TautomerEnumerationStatus::MaxTransformsReached);

  params.max_transforms = 1000;
  params.max_tautomers = 1;
  auto one_tautomer = run(acetone, params);
  ASSERT_TRUE(one_tautomer);
  EXPECT_EQ(one_tautomer->entries.size(), 1u);
  EXPECT_EQ(one_tautomer->status, TautomerEnumerationStatus::MaxTautomersReached);

  struct Cancel final : TautomerEnumerationCallback {
    std::uint32_t seen = 0;
    Result<bool, TautomerError> on_progress(const core::MoleculeRef&, const TautomerEnumerationState& state) override {
      seen = state.num_transforms;
      return false;
    }
  };
  auto cancel = std::make_shared<Cancel>();
  params.max_tautomers = 1000;
  params.callback = cancel;
  auto canceled = run(acetone, params);
  ASSERT_TRUE(canceled);
  EXPECT_EQ(canceled->entries.size(), 1u);
  EXPECT_EQ(canceled->status, TautomerEnumerationStatus::Canceled);
  EXPECT_EQ(cancel->seen, 1u);
}

TEST(TautomerScore, RingsTermsAndHeteroHydrogens) {
  struct Case {
    std::string_view smiles;
    TautomerScore want;
  };
  const Case cases[] = {
      {"c1ccccc1", {250, 0, 0}},  {"c1ccncc1", {100, 0, 0}}, {"Sc1ccccc1", {250, 0, -1}},
      {"Oc1ccccc1", {250, 0, 0}}, {"CC(C)=O", {0, 5, 0}},  // C=O 2, two methyls 1 each, C=hetero 1
      {"C1=CCCCC1", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Molecule mol = molecule(c.smiles);
    auto score = score_tautomer(mol.view(), default_tautomer_score_terms());
    ASSERT_TRUE(score) << c.smiles << ": " << score.error().message();
    EXPECT_EQ(score->ring, c.want.ring) << c.smiles;
    EXPECT_EQ(score->substructure, c.want.substructure) << c.smiles;
    EXPECT_EQ(score->hetero_hydrogen, c.want.hetero_hydrogen) << c.smiles;
  }
  // A sulfur whose implicit count is needed but not given.
  const Molecule thiol = molecule("CS");
  const core::MoleculeRef no_rows{.topology = thiol.m.topology, .properties = thiol.props};
  auto missing = score_tautomer(no_rows, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "Valence");
}

// Term scores are summed in 64 bits and held to the 32-bit range: two matches of a term worth
// 2^31 - 1 used to wrap to a negative score and lose the canonical choice.
TEST(TautomerScore, LargeTermScoresDoNotWrap) {
  const Molecule propane = molecule("CCC");
  const std::vector<TautomerScoreTerm> terms{make_tautomer_score_term("methyl", "[CH3]", 2147483647)};
  auto score = score_tautomer(propane.view(), terms);
  ASSERT_TRUE(score);
  EXPECT_EQ(score->substructure, 2147483647);
  EXPECT_GT(score->total(), 0);
}

}  // namespace
}  // namespace quillmere::tautomer
