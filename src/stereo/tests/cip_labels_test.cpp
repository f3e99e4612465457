// CIP label assignment: configurations from stored stereo, descriptors and neighbour orders,
// selection options, the two passes and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quillmere/stereo/cip_configuration.hpp"
#include "support/cip_fixtures.hpp"

namespace quillmere::stereo {
namespace {

using testing::cip_topology;
using testing::labels_of;
using types::BondStereo;
using types::ChiralTag;

// Writes the tag whatever the atom's surroundings, so a test can mark centres that cannot be
// stereogenic, such as the middle carbon of CCC.
void tag(model::Topology& t, std::uint64_t atom, ChiralTag chiral) {
  t.mutable_atom_field(AtomId{atom}, &model::AtomProperties::chiral_tag) = chiral;
}

// The edit can be refused, and a refusal is reported as a test failure. The row that expects one
// calls set_bond_stereo itself instead of using this helper.
void bond_stereo(model::Topology& t, std::uint64_t bond, BondStereo stereo, std::vector<AtomId> atoms) {
  EXPECT_TRUE(t.set_bond_stereo(BondId{bond}, stereo, atoms));
}

// Each row compares a single string, because labels_of gives either the labels or the text of the
// error that stopped the labelling. In "a1=S[0,3,2]" atom 1 has code S and its neighbours follow
// from highest to lowest priority: nitrogen 0, carboxyl carbon 3, methyl 2. The hydrogen has no
// index and is not listed.
TEST(CipLabels, LabelsAndNeighbourOrders) {
  struct Case {
    std::string_view what;
    std::string_view smiles;
    // Applied after the SMILES is read and before labelling, for states the SMILES does not give.
    std::function<void(model::Topology&)> edit;
    // Empty when nothing gets a label, which is a success; an error text when labelling must fail.
    std::string_view labels;
  };
  const auto keep = [](model::Topology&) {};
  // The two Z rows on CCC(O)=C(C)CC show how stored stereo becomes a letter. The priorities pick
  // oxygen 3 and ethyl carbon 6. Stereo atoms 1 and 5 are the lower substituent at both ends, so Z
  // between them is also Z between 3 and 6. With 3 and 5 only one end is the lower one, which
  // turns Z into E.
  const std::vector<Case> cases = {
      {"L-alanine", "N[C@@H](C)C(=O)O", keep, "a1=S[0,3,2]"},
      {"D-alanine", "N[C@H](C)C(=O)O", keep, "a1=R[0,3,2]"},
      {"swapped neighbours, same centre", "N[C@H](C(=O)O)C", keep, "a1=S[0,2,5]"},
      {"E-but-2-ene", "C/C=C/C", keep, "b1=E[0,3]"},
      {"Z-but-2-ene", "C/C=C\\C", keep, "b1=Z[0,3]"},
      {"no stereo", "CCO", keep, ""},
      {"two identical ligands", "CC(C)O", [](model::Topology& t) { tag(t, 1, ChiralTag::TetrahedralCw); }, ""},
      {"two hydrogens", "CCC", [](model::Topology& t) { tag(t, 1, ChiralTag::TetrahedralCw); }, ""},
      {"one end with two methyls", "CC=C(C)C",
       [](model::Topology& t) { bond_stereo(t, 1, BondStereo::E, {AtomId{0}, AtomId{3}}); }, ""},
      {"Z with the lower substituents as stereo atoms", "CCC(O)=C(C)CC",
       [](model::Topology& t) { bond_stereo(t, 3, BondStereo::Z, {AtomId{1}, AtomId{5}}); }, "b3=Z[3,6]"},
      {"Z with one lower substituent", "CCC(O)=C(C)CC",
       [](model::Topology& t) { bond_stereo(t, 3, BondStereo::Z, {AtomId{3}, AtomId{5}}); }, "b3=E[3,6]"},
      {"two neighbours, no hydrogen", "COC", [](model::Topology& t) { tag(t, 1, ChiralTag::TetrahedralCw); },
       "Received an invalid Atom Descriptor"},
      {"one neighbour", "CO", [](model::Topology& t) { tag(t, 1, ChiralTag::TetrahedralCw); },
       "CIPLabeler Tetrahedral configuration must have 4 carriers"},
      // Such a bond is no topology: the edit is refused and the bond is left without stereo.
      {"cis without stereo atoms", "CC=CC",
       [](model::Topology& t) { EXPECT_FALSE(t.set_bond_stereo(BondId{1}, BondStereo::Cis, {})); }, ""},
      {"E without stereo atoms or ranks", "CC=CC",
       [](model::Topology& t) {
         // E with an empty atom list is accepted by the topology, unlike Cis, so the failure comes
         // from the labelling.
         bond_stereo(t, 1, BondStereo::E, {});
         for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
           // With the ranks gone there is nothing left to choose stereo atoms by. Whether an atom
           // held a rank does not matter, so the result is dropped.
           std::ignore = t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).remove(model::keys::k_cip_rank);
         }
       },
       "CIPLabeler Sp2Bond has incorrect number of stereo atoms"},
      {"single bond marked E", "CCCC", [](model::Topology& t) { bond_stereo(t, 1, BondStereo::E, {}); },
       "CIPLabeler Sp2Bond received bad foci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed anew for each row, so an edit cannot reach the next one.
    model::Topology t = cip_topology(c.smiles);
    c.edit(t);
    EXPECT_EQ(labels_of(t), c.labels);
  }
}

TEST(CipLabels, WritesEvidenceAndLeavesInputsAlone) {
  const model::Topology t = cip_topology("N[C@@H](C)C(=O)O");
  // Taken before the call, as the later comparison needs a copy that the labelling has not seen.
  const model::Topology before = t.clone();
  model::PropertyStore props;
  auto r = assign_cip_labels(t, props, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(t, before);
  ASSERT_TRUE(r->properties.get(model::keys::k_cip_computed));
  EXPECT_TRUE(*r->properties.get(model::keys::k_cip_computed)->as_bool());
  auto listed = r->properties.find_computed_list();
  // Two levels: the lookup must succeed, and it must have found a list.
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((*listed)->size(), 1u);

  // Nothing to label: only the evidence changes.
  const model::Topology plain = cip_topology("CCO");
  auto none = assign_cip_labels(plain, props, {});
  ASSERT_TRUE(none);
  // No topology is returned when no label was written, so a caller has to test for it before using
  // it.
  EXPECT_FALSE(none->topology);
  EXPECT_TRUE(none->properties.get(model::keys::k_cip_computed));
}

TEST(CipLabels, DoubleBondWithoutStereoAtomsTakesRankedNeighbours) {
  // The legacy ranks choose the stereo atoms; the CIP priorities decide the letter.
  for (std::string_view smiles : {"C/C=C/C", "OC/C=C/C"}) {
    SCOPED_TRACE(smiles);
    model::Topology t = cip_topology(smiles);
    // The strings have 7 and 8 characters. The leading oxygen of the longer one adds a bond in
    // front and moves the double bond from index 1 to 2.
    const std::uint64_t bond = smiles.size() == 7 ? 1 : 2;
    ASSERT_EQ(t.bonds()[bond].stereo, BondStereo::E);
    // Clears the reference atoms and keeps the E mark, which leaves the choice of atoms to the
    // labelling.
    EXPECT_TRUE(t.edit_bond(BondId{bond}, [&](model::Bond& row) { row.set_stereo_atoms({}); }));
    auto r = assign_cip_labels(t, {}, {});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->topology);
    const model::Bond& b = r->topology->bonds()[bond];
    // The stored stereo is now relative to the two chosen atoms, hence Trans, while the letter E
    // goes into the bond's properties.
    EXPECT_EQ(b.stereo, BondStereo::Trans);
    EXPECT_EQ(b.stereo_atoms().size(), 2u);
    EXPECT_EQ(testing::stored_text(b.properties(), model::keys::k_cip_code), "E");
  }
}

TEST(CipLabels, Selection) {
  // Two centres: 1 and 4; an old code on 4 stays when only 1 is asked for.
  model::Topology t = cip_topology("N[C@@H](C)C[C@H](O)C");
  ASSERT_TRUE(
      t.mutable_atom_field(AtomId{4}, &model::AtomProperties::props)
          .insert(model::PropertyText("_CIPCode"), model::PropertyValue::of_string(model::PropertyText("old"))));
  struct Case {
    CipLabelOptions options;
    std::string_view labels;
  };
  // An absent list and an empty one differ only in company: with both lists empty everything is
  // labelled, as with no options, but naming only bonds leaves the atoms alone. Seven atoms and
  // six bonds make 7 and 6 the first indices out of range.
  const std::vector<Case> cases = {
      {{.atoms = std::vector<std::uint64_t>{1}}, "a1=S[0,3,2] a4=old"},
      {{.atoms = std::vector<std::uint64_t>{}, .bonds = std::vector<std::uint64_t>{}}, "a1=S[0,3,2] a4=R[5,3,6]"},
      {{}, "a1=S[0,3,2] a4=R[5,3,6]"},
      // Atom 1 is not selected and keeps the legacy code it was read with.
      {{.bonds = std::vector<std::uint64_t>{0}}, "a1=S a4=old"},
      {{.atoms = std::vector<std::uint64_t>{7}}, "CIPLabeler atom index 7 is out of range for 7 atoms"},
      {{.bonds = std::vector<std::uint64_t>{6}}, "CIPLabeler bond index 6 is out of range for 6 bonds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels);
    // The rows share one topology; "old" expected again after rows that relabel atom 4 shows that
    // the input is not written to.
    EXPECT_EQ(labels_of(t, c.options), c.labels);
  }
}

// Centre 3 has two branches that differ only in the configuration of their own centres.
constexpr std::string_view k_pseudo = "C[C@@H](O)[C@@H](O)[C@@H](O)C";

TEST(CipLabels, PseudoAsymmetricCentreNeedsTheSecondPass) {
  const std::string labels = labels_of(k_pseudo);
  ASSERT_NE(labels.find("a3="), std::string::npos) << labels;
  // Skips the three characters of "a3=" to reach the letter.
  const char letter = labels[labels.find("a3=") + 3];
  EXPECT_TRUE(letter == 'r' || letter == 's') << labels;

  model::Topology flipped = cip_topology(k_pseudo);
  // Makes sure that the next line really inverts the centre; were the tag already
  // counter-clockwise, both runs would label the same molecule.
  ASSERT_EQ(flipped.atoms()[3].properties.chiral_tag, ChiralTag::TetrahedralCw);
  tag(flipped, 3, ChiralTag::TetrahedralCcw);
  const std::string other = labels_of(flipped);
  ASSERT_NE(other.find("a3="), std::string::npos) << other;
  EXPECT_NE(other[other.find("a3=") + 3], letter);

  // One hierarchical comparison of budget is too little for the second pass; the first pass is
  // untouched by it.
  EXPECT_EQ(labels_of(k_pseudo, {.max_recursive_iterations = 1}), "Max Iterations Exceeded in CIP label calculation");
  EXPECT_EQ(labels_of("N[C@@H](C)C(=O)O", {.max_recursive_iterations = 1}), "a1=S[0,3,2]");
}

// A centre decided by a chlorine hundreds of bonds away keeps its label: path distances do not wrap.
TEST(CipLabels, LongChainsKeepTheirLabel) {
  const std::string short_chain = labels_of("ClCC[C@H](O)CCBr");
  // With 300 carbons on each side the deciding halogens lie beyond 255, the largest distance eight
  // bits can hold.
  std::string chain(300, 'C');
  const model::Topology t = cip_topology("Cl" + chain + "[C@H](O)" + chain + "Br");
  const std::string long_labels = labels_of(t);
  // Needed for the comparison below: in an empty string find gives npos, adding 1 wraps to 0, and
  // two empty results would compare equal.
  ASSERT_FALSE(short_chain.empty());
  ASSERT_FALSE(long_labels.empty());
  // Compares the letter alone, because the centre is atom 3 in the short chain and atom 301 in the
  // long one.
  EXPECT_EQ(long_labels.substr(long_labels.find('=') + 1, 1), short_chain.substr(short_chain.find('=') + 1, 1));
}

// A cage far beyond the node limit with one tagged centre ends with a label or with the limit.
TEST(CipLabels, LargeCageEndsWithALabelOrTheLimit) {
  model::Topology t = testing::carbon_grid(7);
  t.mutable_atom_field(AtomId{8}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  const std::string out = labels_of(t);
  EXPECT_TRUE(out.empty() || out == "Digraph generation failed: more than 100000 nodes found.") << out;
}

TEST(CipLabels, StoredResults) {
  using enum CipDescriptor;
  struct Case {
    CipConfigKind kind;
    CipDescriptor d;
    std::string_view outcome;
  };
  // Two kinds of refusal: a descriptor belonging to another kind of configuration is "not
  // supported", while NONE and ns are "invalid" for the kinds they are tried on. Lower-case s and
  // p are accepted like their capitals.
  const std::vector<Case> cases = {
      {CipConfigKind::Tetrahedral, R, "ok"},
      {CipConfigKind::Tetrahedral, s, "ok"},
      {CipConfigKind::Tetrahedral, E, "Received a Descriptor that is not supported for atoms"},
      {CipConfigKind::Tetrahedral, ns, "Received an invalid Atom Descriptor"},
      {CipConfigKind::Tetrahedral, NONE, "Received an invalid Atom Descriptor"},
      {CipConfigKind::Sp2Bond, SeqTrans, "ok"},
      {CipConfigKind::Sp2Bond, R, "Received a Descriptor that is not supported for double bonds"},
      {CipConfigKind::Sp2Bond, M, "Received a Descriptor that is not supported for double bonds"},
      {CipConfigKind::Sp2Bond, ns, "Received an invalid Bond Descriptor"},
      {CipConfigKind::AtropisomerBond, p, "ok"},
      {CipConfigKind::AtropisomerBond, Z, "Received a Descriptor that is not supported for atropisomer bonds"},
      {CipConfigKind::AtropisomerBond, OC_6, "Received a Descriptor that is not supported for atropisomer bonds"},
      {CipConfigKind::AtropisomerBond, NONE, "Received an invalid Bond Descriptor"},
  };
  const model::Topology t = cip_topology("CC=CC");
  CipMolecule molecule(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(cip_descriptor_text(c.d));
    // Made for each row, since the digraph is moved into the configuration.
    auto g = CipDigraph::make(molecule, 1, false);
    ASSERT_TRUE(g);
    // Foci and carriers stay the same for all kinds, so the outcome depends on kind and descriptor
    // alone. The tetrahedral rows pass with two carriers: set_result does not ask for four.
    CipConfiguration config{.kind = c.kind, .foci = {1, 2}, .carriers = {0, 3}, .bond = 1, .digraph = *std::move(g)};
    auto stored = set_result(config, CipLabel{c.d, {}});
    EXPECT_EQ(stored ? std::string("ok") : stored.error().message(), c.outcome);
  }
  // A double bond without its two carriers cannot take a letter.
  auto g = CipDigraph::make(molecule, 1, false);
  ASSERT_TRUE(g);
  CipConfiguration missing{
      .kind = CipConfigKind::Sp2Bond, .foci = {1, 2}, .carriers = {0, k_no_index}, .bond = 1, .digraph = *std::move(g)};
  // E is a letter a double bond can take, so the refusal is due to the missing second carrier.
  auto stored = set_result(missing, CipLabel{CipDescriptor::E, {}});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "CIPLabeler Sp2Bond has incorrect number of stereo atoms");
}

TEST(CipLabels, AtropisomerAxisTakesMOrP) {
  // 2,2'-disubstituted biaryl; bond 7 is the axis.
  constexpr std::string_view smiles = "Cc1ccccc1-c1ccccc1O";
  model::Topology t = cip_topology(smiles);
  std::uint64_t axis = 0;
  for (const model::Bond& b : t.bonds()) {
    // The axis is looked up by its end atoms, 6 and 7, so the test does not depend on how ring
    // closures are numbered among the bonds.
    if (index(b.begin) == 6 && index(b.end) == 7) axis = index(b.id);
  }
  std::string senses;
  for (BondStereo s : {BondStereo::AtropCw, BondStereo::AtropCcw}) {
    EXPECT_TRUE(t.edit_bond(BondId{axis}, [&](model::Bond& row) { row.stereo = s; }));
    const std::string out = labels_of(t);
    // rfind from position 0 is a prefix test: the output must begin with the axis label, so an
    // error text or an empty result stops here before a letter is read.
    ASSERT_EQ(out.rfind("b" + std::to_string(axis) + "=", 0), 0u) << out;
    senses += out[out.find('=') + 1];
  }
  // The two senses must give opposite letters; which sense is M is left open.
  EXPECT_TRUE(senses == "MP" || senses == "PM") << senses;
}

}  // namespace
}  // namespace quillmere::stereo
