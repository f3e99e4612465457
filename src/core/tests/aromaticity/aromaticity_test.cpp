// Aromaticity perception: the classic hard cases under each ring-candidate model, input and
// output checks, and the untouched input.
#include "quillmere/core/aromaticity/aromaticity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using errors::AromaticityError;
using testing::mol;
using types::BondOrder;

using test_support::rings_of;

// 'a' for an aromatic atom, '.' for another, in atom order.
std::string aromatic_atoms(const model::Topology& t) {
  std::string s;
  for (const model::Atom& a : t.atoms()) s += a.properties.is_aromatic ? 'a' : '.';
  return s;
}

std::string aromatic_bonds(const model::Topology& t) {
  std::string s;
  for (const model::Bond& b : t.bonds()) s += b.is_aromatic ? 'a' : '.';
  return s;
}

struct AromaticityCase {
  std::string_view name;
  std::string_view smiles;  // Kekule forms, as sanitization hands them over
  // Aromatic rings found by Rdkit, Simple and Mdl; -1 where the atom string below is not checked.
  int rdkit;
  int simple;
  int mdl;
  std::string_view rdkit_atoms;  // the atoms Rdkit flags
};

constexpr AromaticityCase k_aromaticity_cases[] = {
    {"benzene", "C1=CC=CC=C1", 1, 1, 1, "aaaaaa"},
    {"pyridine", "C1=CC=NC=C1", 1, 1, 1, "aaaaaa"},
    // The NH nitrogen gives two electrons: a donor Mdl does not take.
    {"pyrrole", "C1=CC=CN1", 1, 1, 0, "aaaaa"},
    {"furan", "C1=CC=CO1", 1, 1, 0, "aaaaa"},
    {"thiophene", "C1=CC=CS1", 1, 1, 0, "aaaaa"},
    {"selenophene", "C1=CC=C[Se]1", 1, 1, 0, "aaaaa"},
    {"pyridine N-oxide", "C1=CC=[N+]([O-])C=C1", 1, 1, 1, "aaaa.aa"},
    {"pyridinium", "C1=CC=[NH+]C=C1", 1, 1, 1, "aaaaaa"},
    // Neither ring alone has 4n+2 electrons; the ten-atom perimeter does.
    {"azulene", "C1=CC2=CC=CC=CC2=C1", 2, 0, 2, "aaaaaaaaaa"},
    {"tropylium", "C1=CC=C[CH+]C=C1", 1, 0, 0, "aaaaaaa"},
    {"cyclopentadienyl anion", "C1=CC=C[CH-]1", 1, 1, 0, "aaaaa"},
    {"cyclopropenyl cation", "C1=C[CH+]1", 1, 0, 0, "aaa"},
    {"cyclopentadiene", "C1=CC=CC1", 0, 0, 0, "....."},
    {"cyclobutadiene", "C1=CC=C1", 0, 0, 0, "...."},
    {"naphthalene", "C1=CC=C2C=CC=CC2=C1", 2, 2, 2, "aaaaaaaaaa"},
    {"indole", "C1=CC=C2C(=C1)C=CN2", 2, 2, 1, "aaaaaaaaa"},
    {"quinoline", "C1=CC=C2C(=C1)C=CC=N2", 2, 2, 2, "aaaaaaaaaa"},
    {"purine", "C1=C2C(=NC=N1)N=CN2", 2, 2, 1, "aaaaaaaaa"},
    // The carbonyl carbon gives nothing to the ring (its electron goes to oxygen), the NH two.
    {"2-pyridone", "O=C1C=CC=CN1", 1, 1, 0, ".aaaaaa"},
    {"benzoquinone", "O=C1C=CC(=O)C=C1", 0, 0, 0, "........"},
    {"fulvene", "C=C1C=CC=C1", 0, 0, 0, "......"},
    // An exocyclic double bond to carbon leaves one electron in the ring; Mdl allows no
    // exocyclic multiple bond at all.
    {"p-quinodimethane", "C=C1C=CC(=C)C=C1", 1, 1, 0, ".aaaa.aa"},
    {"all-dummy ring", "*1=**=**=*1", 0, 0, 0, "......"},
    {"dummy ring with one carbon", "C1=**=**=*1", 1, 1, 0, "aaaaaa"},
    {"biphenyl", "C1=CC=C(C=C1)C1=CC=CC=C1", 2, 2, 2, "aaaaaaaaaaaa"},
};

TEST(Aromaticity, ClassicCasesUnderEachModel) {
  for (const AromaticityCase& c : k_aromaticity_cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = mol(c.smiles);
    const SourceRingInfo rings = rings_of(t);
    const struct {
      AromaticityModel model;
      int expected;
    } runs[] = {
        {AromaticityModel::Rdkit, c.rdkit}, {AromaticityModel::Simple, c.simple}, {AromaticityModel::Mdl, c.mdl}};
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(errors::name(run.model)));
      auto r = set_aromaticity(t, rings, run.model);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->aromatic_ring_count, static_cast<std::uint64_t>(run.expected));
      if (run.model == AromaticityModel::Rdkit) {
        EXPECT_EQ(aromatic_atoms(r->topology), c.rdkit_atoms);
      }
      // Every flagged Single or Double bond has become Aromatic, and its atoms are flagged.
      for (const model::Bond& b : r->topology.bonds()) {
        if (!b.is_aromatic) continue;
        EXPECT_EQ(b.order, BondOrder::Aromatic) << "bond " << index(b.id);
        EXPECT_TRUE(r->topology.atom(b.begin).properties.is_aromatic);
        EXPECT_TRUE(r->topology.atom(b.end).properties.is_aromatic);
      }
    }
  }
}

// The perception keeps its working tables per thread between calls: a molecule perceived after
// others, larger and smaller, under every model, flags what it flags when perceived first.
TEST(Aromaticity, CallsBeforeLeaveNoTrace) {
  const auto flags = [](const AromaticityCase& c, AromaticityModel model) {
    const model::Topology t = mol(c.smiles);
    auto r = set_aromaticity(t, rings_of(t), model);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? aromatic_atoms(r->topology) + "/" + aromatic_bonds(r->topology) : std::string();
  };
  const AromaticityModel models[] = {AromaticityModel::Rdkit, AromaticityModel::Simple, AromaticityModel::Mdl};
  std::vector<std::string> first;
  for (const AromaticityCase& c : k_aromaticity_cases) first.push_back(flags(c, AromaticityModel::Rdkit));
  for (std::size_t i = std::size(k_aromaticity_cases); i-- > 0;) {
    const AromaticityCase& c = k_aromaticity_cases[i];
    SCOPED_TRACE(c.name);
    for (AromaticityModel m : models)
      std::ignore = flags(k_aromaticity_cases[(i + 7) % std::size(k_aromaticity_cases)], m);
    EXPECT_EQ(flags(c, AromaticityModel::Rdkit), first[i]);
  }
}

TEST(Aromaticity, AzuleneSharedBondKeepsItsOrder) {
  const model::Topology t = mol("C1=CC2=CC=CC=CC2=C1");
  auto r = set_aromaticity(t, rings_of(t), AromaticityModel::Rdkit);
  ASSERT_TRUE(r.has_value());
  // Bond 8 joins the fusion atoms 8 and 2: it lies in both rings of the only passing subset.
  EXPECT_EQ(aromatic_bonds(r->topology), "aaaaaaaa.aa");
  EXPECT_EQ(r->topology.bond(BondId{8}).order, BondOrder::Single);
}

// Three linearly fused five-rings whose middle ring holds a cation: no ring and no fused pair has
// 4n+2 electrons, the three together have ten. The two outer rings together would have ten too,
// but they are not fused to each other, so they are never tested as a pair and the bonds shared
// with the middle ring stay as they were.
TEST(Aromaticity, OnlyConnectedSubsetsAreTested) {
  const model::Topology t = mol("C1=CC=C2C1=C3C(=CC=C3)[CH+]2");
  auto r = set_aromaticity(t, rings_of(t), AromaticityModel::Rdkit);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->aromatic_ring_count, 3u);
  EXPECT_EQ(aromatic_atoms(r->topology), "aaaaaaaaaaa");
  EXPECT_EQ(aromatic_bonds(r->topology), "aaa.aa.aaaaaa");
  EXPECT_EQ(r->topology.bond(BondId{3}).order, BondOrder::Single);
  EXPECT_EQ(r->topology.bond(BondId{6}).order, BondOrder::Single);
}

TEST(Aromaticity, LeavesInputUnchangedAndKeepsExistingFlags) {
  model::Topology t = mol("CC(C)C");
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::is_aromatic) = true;
  t.mutable_bond_field(BondId{0}, &model::Bond::is_aromatic) = true;
  const model::Topology before = t.clone();
  auto r = set_aromaticity(t, rings_of(t), AromaticityModel::Rdkit);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->aromatic_ring_count, 0u);
  EXPECT_EQ(r->topology, before);
  EXPECT_EQ(t, before);

  const model::Topology benzene = mol("C1=CC=CC=C1");
  const model::Topology kept = benzene.clone();
  ASSERT_TRUE(set_aromaticity(benzene, rings_of(benzene), AromaticityModel::Rdkit).has_value());
  EXPECT_EQ(benzene, kept);
}

TEST(Aromaticity, AlreadyAromaticInputStaysAromatic) {
  const model::Topology t = mol("c1ccncc1");
  auto r = set_aromaticity(t, rings_of(t), AromaticityModel::Rdkit);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->aromatic_ring_count, 1u);
  EXPECT_EQ(aromatic_bonds(r->topology), "aaaaaa");
}

TEST(Aromaticity, CallerValenceRowsAreUsedAndChecked) {
  const model::Topology t = mol("C1=CC=CC=C1");
  const SourceRingInfo rings = rings_of(t);
  auto computed = assign_valences_with_mode(t, true);
  ASSERT_TRUE(computed.has_value());
  auto r = set_aromaticity(t, rings, AromaticityModel::Rdkit, std::nullopt, &*computed);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->aromatic_ring_count, 1u);

  struct RowCase {
    std::string_view name;
    ValenceRows rows;
    std::string_view message;
  };
  const RowCase cases[] = {
      {"explicit row short, before the implicit one is looked at",
       {{4, 4, 4, 4, 4}, {1, 1}},
       "valence assignment field explicit_valence has 5 rows; expected 6"},
      {"implicit row long",
       {{4, 4, 4, 4, 4, 4}, {1, 1, 1, 1, 1, 1, 1}},
       "valence assignment field implicit_hydrogens has 7 rows; expected 6"},
      {"atom by atom: implicit value of atom 1 before the explicit value of atom 2",
       {{4, 4, -1, 4, 4, 4}, {1, -2, 1, 1, 1, 1}},
       "invalid valence row for atom 1: implicit_hydrogens=-2"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = set_aromaticity(t, rings, AromaticityModel::Rdkit, std::nullopt, &c.rows);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), c.message);
  }
  // Mdl always computes its own rows.
  EXPECT_TRUE(set_aromaticity(t, rings, AromaticityModel::Mdl, std::nullopt, &cases[0].rows).has_value());
}

TEST(Aromaticity, ReportsUnusableInputs) {
  const model::Topology benzene = mol("C1=CC=CC=C1");
  const model::Topology naphthalene = mol("C1=CC=C2C=CC=CC2=C1");
  const SourceRingInfo benzene_rings = rings_of(benzene);

  struct ErrorCase {
    std::string_view name;
    Result<AromaticityResult, AromaticityError> result;
    std::string_view kind;
    std::string_view message;
  };
  const ErrorCase cases[] = {
      {"custom model", set_aromaticity(benzene, benzene_rings, AromaticityModel::Custom), "UnsupportedModel",
       "unsupported aromaticity model Custom: custom aromaticity requires a human-approved cross-language "
       "callback contract"},
      {"ring state never computed", set_aromaticity(benzene, SourceRingInfo{}, AromaticityModel::Rdkit),
       "RingInfoNotInitialized", "ring information is not initialized"},
      {"ring state of another molecule", set_aromaticity(naphthalene, benzene_rings, AromaticityModel::Simple),
       "RingInfoDimensionMismatch",
       "ring information dimensions (6 atoms, 6 bonds) do not match topology (10 atoms, 11 bonds)"},
      {"a model code that names no model", set_aromaticity(benzene, benzene_rings, static_cast<AromaticityModel>(9)),
       "UnsupportedState", "unsupported aromaticity state at aromaticity model: unknown model code"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().kind(), c.kind);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

TEST(Aromaticity, QueryStateMustMirrorTheTopology) {
  const model::Topology t = mol("C1=CC=CC=C1");
  const SourceRingInfo rings = rings_of(t);
  std::vector<model::QueryAtom> atoms;
  for (const model::Atom& a : t.atoms()) {
    atoms.push_back(model::QueryAtom{.id = a.id, .identity = model::AtomIdentity::element(a.element)});
  }
  std::vector<model::QueryBond> bonds;
  for (const model::Bond& b : t.bonds()) bonds.push_back(model::QueryBond{.bond = b});

  auto ok = set_aromaticity(t, rings, AromaticityModel::Rdkit, QueryState{atoms, bonds});
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->aromatic_ring_count, 1u);

  auto short_rows = set_aromaticity(t, rings, AromaticityModel::Rdkit, QueryState{std::span(atoms).first(5), bonds});
  ASSERT_FALSE(short_rows.has_value());
  EXPECT_EQ(short_rows.error().kind(), "InvalidQueryState");
  EXPECT_EQ(short_rows.error().message(), "query atom state has 5 rows, expected 6");
}

// An unspecified ring bond does not make a connection for the pi count unless the query stated
// its order explicitly.
TEST(Aromaticity, ExplicitQueryOrderCountsAnUnspecifiedBond) {
  model::Topology t = mol("C1=CC=CC=C1");
  t.mutable_bond_field(BondId{5}, &model::Bond::order) = BondOrder::Unspecified;
  // Atom 0 keeps only its double bond: explicit valence 2, one hydrogen.
  const ValenceRows rows{{2, 4, 4, 4, 4, 4}, {1, 1, 1, 1, 1, 1}};
  EXPECT_EQ(*available_pi_electrons(t, rows, AtomId{0}), 2);

  std::vector<model::QueryAtom> atoms;
  for (const model::Atom& a : t.atoms()) {
    atoms.push_back(model::QueryAtom{.id = a.id, .identity = model::AtomIdentity::element(a.element)});
  }
  std::vector<model::QueryBond> bonds;
  for (const model::Bond& b : t.bonds()) bonds.push_back(model::QueryBond{.bond = b});
  bonds[5].predicate = model::BondPredicateTree::any_of(
      {model::BondPredicate::Order{BondOrder::Single}, model::BondPredicate::IsAromatic{true}});
  bonds[5].predicate_origin = model::PredicateOrigin::Explicit;
  EXPECT_EQ(*available_pi_electrons(t, rows, AtomId{0}, QueryState{atoms, bonds}), 1);

  bonds[5].predicate_origin = model::PredicateOrigin::CarrierDerived;
  EXPECT_EQ(*available_pi_electrons(t, rows, AtomId{0}, QueryState{atoms, bonds}), 2);
}

// A ring of a molecule with a bond that gives no valence ("~" in SMILES) stays as
// written, whatever that bond is; a ring fused to it may still be aromatic.
TEST(Aromaticity, RingWithAValencelessBondStaysAsWritten) {
  const auto set_order = [](model::Topology& t, std::uint64_t a, std::uint64_t b, BondOrder order) {
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a}))
      if (e.neighbor == AtomId{b}) t.mutable_bond_field(e.bond, &model::Bond::order) = order;
  };
  for (BondOrder order : {BondOrder::Unspecified, BondOrder::Zero, BondOrder::Hydrogen, BondOrder::Ionic}) {
    SCOPED_TRACE(static_cast<int>(order));
    model::Topology furan = mol("C1=CC=CO1");
    set_order(furan, 4, 0, order);
    auto r = set_aromaticity(furan, rings_of(furan), AromaticityModel::Rdkit);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->aromatic_ring_count, 0u);
    EXPECT_EQ(aromatic_atoms(r->topology), ".....");

    model::Topology tetralin = mol("C1=CC=C2C(=C1)CCCC2");
    set_order(tetralin, 7, 8, order);
    auto fused = set_aromaticity(tetralin, rings_of(tetralin), AromaticityModel::Rdkit);
    ASSERT_TRUE(fused) << fused.error().message();
    EXPECT_EQ(fused->aromatic_ring_count, 1u);
    EXPECT_EQ(aromatic_atoms(fused->topology), "aaaaaa....");
  }
}

// Where rings of equal size are alternatives the ring finder keeps one or more as the atom order
// falls; each case is one molecule with two such choices kept, and the aromatic atoms and bonds must
// agree. Two 9-rings of `c1ccc3cc2cc3cc2cc1`, one the sum of the other and both 5-rings, add up
// to a 6-ring no smallest set holds; the 6-rings of `c1ccc2c3cc2c31` go round fused 4-rings.
TEST(Aromaticity, EqualRingsKeptEitherWayGiveTheSameAtoms) {
  struct Case {
    std::string_view smiles;
    IndexRows kept[2];
  };
  const Case cases[] = {
      {"C1=CC=C2C=C3C=C2C=C3C=C1",
       {IndexRows::from_lists({{3, 4, 5, 6, 7}, {5, 6, 7, 8, 9}, {0, 1, 2, 3, 7, 8, 9, 10, 11}}),
        IndexRows::from_lists(
            {{3, 4, 5, 6, 7}, {5, 6, 7, 8, 9}, {0, 1, 2, 3, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 9, 10, 11}})}},
      {"C1=CC=C2C3=CC2=C31",
       {IndexRows::from_lists({{3, 4, 5, 6}, {3, 4, 7, 6}, {0, 1, 2, 3, 4, 7}}),
        IndexRows::from_lists({{3, 4, 5, 6}, {3, 4, 7, 6}, {0, 1, 2, 3, 6, 7}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = mol(c.smiles);
    std::string atoms[2], bonds[2];
    for (int k = 0; k < 2; ++k) {
      const IndexRows& ring_atoms = c.kept[k];
      auto ring_bonds = ring_bonds_from_atoms(t, ring_atoms);
      ASSERT_TRUE(ring_bonds) << ring_bonds.error().message();
      auto rings = SourceRingInfo::from_rings(t.atom_count(), t.bond_count(), ring_atoms, *ring_bonds);
      ASSERT_TRUE(rings) << rings.error().message();
      auto r = set_aromaticity(t, *rings, AromaticityModel::Rdkit);
      ASSERT_TRUE(r) << r.error().message();
      atoms[k] = aromatic_atoms(r->topology);
      bonds[k] = aromatic_bonds(r->topology);
    }
    EXPECT_EQ(atoms[0], atoms[1]);
    EXPECT_EQ(bonds[0], bonds[1]);
  }
}

// Which of tetralin's rings a ring finder keeps follows the atom order: the smallest rings, or the
// saturated ring beside the 10-ring (as the depth-first finder keeps them for some spellings), or
// the benzene ring beside it. The benzene ring is aromatic under every model whichever were kept,
// the model that tests 5- and 6-rings one by one included.
TEST(Aromaticity, BenzeneRingOfTetralinWhicheverRingsWereKept) {
  const model::Topology t = mol("C1CCC2=CC=CC=C2C1");
  // The smallest rings, the saturated ring and the 10-ring either way round, the benzene ring and the 10-ring.
  const IndexRows kept[] = {
      IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}),
      IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
      IndexRows::from_lists({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 8, 9}}),
      IndexRows::from_lists({{3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
  };
  for (AromaticityModel model : {AromaticityModel::Rdkit, AromaticityModel::Simple, AromaticityModel::Mdl}) {
    SCOPED_TRACE(std::string(errors::name(model)));
    for (const IndexRows& ring_atoms : kept) {
      SCOPED_TRACE(ring_atoms.row(1).size());
      auto ring_bonds = ring_bonds_from_atoms(t, ring_atoms);
      ASSERT_TRUE(ring_bonds) << ring_bonds.error().message();
      auto rings = SourceRingInfo::from_rings(t.atom_count(), t.bond_count(), ring_atoms, *ring_bonds);
      ASSERT_TRUE(rings) << rings.error().message();
      auto r = set_aromaticity(t, *rings, model);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(aromatic_atoms(r->topology), "...aaaaaa.");
      EXPECT_EQ(r->aromatic_ring_count, 1u);
    }
  }
  // The same through the depth-first finder's rings, over Kekule spellings in other atom orders.
  for (std::string_view smiles : {"C1=CC=C2CCCCC2=C1", "C1CC2=CC=CC=C2CC1", "C12=CC=CC=C1CCCC2", "C1=CC2=C(CCCC2)C=C1",
                                  "C1C2=C(C=CC=C2)CCC1", "C1=C2CCCCC2=CC=C1"}) {
    SCOPED_TRACE(smiles);
    const model::Topology spelled = mol(smiles);
    auto rings = compute_ring_info_for_graph(RingGraphView::of(spelled));
    ASSERT_TRUE(rings) << rings.error().message();
    auto r = set_aromaticity(spelled, *rings, AromaticityModel::Simple);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(std::ranges::count(aromatic_atoms(r->topology), 'a'), 6);
  }
}

// The aromatic atoms do not follow the ring entry the state came from. In these atom orders the
// depth-first finder keeps no ring of the aromatic part alone (indane's 5- and 9-rings, indole's
// 5- or 6-ring beside the 9-ring), or keeps the 10-ring around the bridge of
// 1,6-methano[10]annulene, which no smallest ring holds: each is perceived on the smallest rings.
TEST(Aromaticity, AromaticAtomsDoNotFollowTheRingEntry) {
  struct Case {
    std::string_view smiles;  // a Kekule spelling
    // Aromatic atoms under Rdkit, Simple, Mdl and Mmff94 (the last on the sanitized molecule).
    std::array<int, 4> aromatic;
  };
  const Case cases[] = {
      {"C12CCCC1=CC=CC=2", {6, 6, 6, 6}},             // indane
      {"C12=CC=CC=C1CCC2", {6, 6, 6, 6}},             // indane
      {"C12C(=O)CCC1=CC=CC=2", {6, 6, 6, 6}},         // 1-indanone
      {"C12=C3CCC1=CC=CC2=CC=C3", {10, 10, 10, 10}},  // acenaphthene
      {"C12C=CNC1=CC=CC=2", {9, 9, 6, 9}},            // indole
      {"C12CCOC1=CC=CC=2", {6, 6, 6, 6}},             // 2,3-dihydrobenzofuran
      {"C12CC(=CC=CC=1)C=CC=C2", {0, 0, 0, 0}},       // 1,6-methano[10]annulene
  };
  const AromaticityModel models[] = {AromaticityModel::Rdkit, AromaticityModel::Simple, AromaticityModel::Mdl,
                                     AromaticityModel::Mmff94};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology kekule = test_support::topology_of(c.smiles);
    const model::Topology hybridized = test_support::sanitized(c.smiles).topology;
    for (std::size_t m = 0; m < std::size(models); ++m) {
      SCOPED_TRACE(std::string(errors::name(models[m])));
      const model::Topology& t = models[m] == AromaticityModel::Mmff94 ? hybridized : kekule;
      const RingGraphView view = RingGraphView::of(t);
      const Result<SourceRingInfo, errors::RingError> states[] = {compute_ring_info(view, false), find_ring_info(view),
                                                                  compute_ring_info_for_graph(view)};
      std::string reference;
      for (const auto& rings : states) {
        ASSERT_TRUE(rings) << rings.error().message();
        SCOPED_TRACE(static_cast<int>(rings->find_type()));
        auto r = set_aromaticity(t, *rings, models[m]);
        ASSERT_TRUE(r) << r.error().message();
        const std::string atoms = aromatic_atoms(r->topology);
        EXPECT_EQ(std::ranges::count(atoms, 'a'), c.aromatic[m]);
        if (reference.empty()) reference = atoms;
        EXPECT_EQ(atoms, reference);
      }
    }
  }
}

// A ring state's bond rows are taken as they are only where they join their rows' atoms in turn;
// rows that name other bonds (a state built by hand, or for another graph of the same size) give
// what the atoms' own bonds give, or the error of a ring whose atoms are not joined.
TEST(Aromaticity, BondRowsThatMissTheirAtomsAreFoundFromTheAtoms) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    IndexRows atom_rows;
    // The bond rows given: for each ring, the bonds of this atom row (as `ring_bonds_from_atoms`
    // finds them), turned by `turn` places.
    std::vector<std::size_t> bonds_of;
    std::size_t turn;
    std::string_view error;                    // empty: the flags of the state whose bond rows fit
    std::vector<std::uint64_t> valenceless{};  // two atoms whose bond is made one without valence
  };
  const Case cases[] = {
      {"the rings' bond rows swapped",
       "C1CCC2=CC=CC=C2C1",
       IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}),
       {1, 0},
       0,
       ""},
      {"an aromatic ring given a saturated ring's bonds",
       "C1CCC2=CC=CC=C2C1",
       IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}),
       {0, 0},
       0,
       ""},
      {"the right bonds a place out of turn",
       "C1=CC=C2C=CC=CC2=C1",
       IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}),
       {0, 1},
       1,
       ""},
      {"a ring given the bonds of its neighbour, whose own bonds include a valenceless one",
       "C1=CC=C2C=CC=CC2=C1",
       IndexRows::from_lists({{0, 1, 2, 3, 8, 9}, {3, 4, 5, 6, 7, 8}}),
       {1, 1},
       0,
       "",
       {5, 6}},
      {"atoms out of ring order with a fitting ring's bonds",
       "C1=CC=CC=C1",
       IndexRows::from_lists({{0, 2, 1, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}),
       {1, 1},
       0,
       "expected ring bond not found between atom 0 and atom 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    if (!c.valenceless.empty()) {
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{c.valenceless[0]}))
        if (e.neighbor == AtomId{c.valenceless[1]})
          t.mutable_bond_field(e.bond, &model::Bond::order) = BondOrder::Unspecified;
    }
    IndexRows given;
    for (const std::size_t of : c.bonds_of) {
      IndexRows atoms;
      atoms.push_row(c.atom_rows.row(of));
      auto own = ring_bonds_from_atoms(t, atoms);
      ASSERT_TRUE(own) << own.error().message();
      std::vector<std::uint64_t> row(own->row(0).begin(), own->row(0).end());
      std::ranges::rotate(row, row.begin() + static_cast<std::ptrdiff_t>(c.turn));
      given.push_row(row);
    }
    auto rings = SourceRingInfo::from_rings(t.atom_count(), t.bond_count(), c.atom_rows, given);
    ASSERT_TRUE(rings) << rings.error().message();
    for (AromaticityModel model : {AromaticityModel::Rdkit, AromaticityModel::Simple}) {
      SCOPED_TRACE(std::string(errors::name(model)));
      auto r = set_aromaticity(t, *rings, model);
      if (!c.error.empty()) {
        EXPECT_FALSE(r.has_value());
        if (!r) {
          EXPECT_EQ(r.error().message(), c.error);
        }
        continue;
      }
      ASSERT_TRUE(r) << r.error().message();
      auto fitting = set_aromaticity(t, rings_of(t), model);
      ASSERT_TRUE(fitting) << fitting.error().message();
      EXPECT_EQ(aromatic_atoms(r->topology), aromatic_atoms(fitting->topology));
      EXPECT_EQ(aromatic_bonds(r->topology), aromatic_bonds(fitting->topology));
      EXPECT_EQ(r->aromatic_ring_count, fitting->aromatic_ring_count);
    }
  }
}

TEST(Aromaticity, RingBondsFollowAtomOrder) {
  const model::Topology t = mol("C1CCCCC1");
  auto r = ring_bonds_from_atoms(t, IndexRows::from_lists({{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {}}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::vector(r->row(0).begin(), r->row(0).end()), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector(r->row(1).begin(), r->row(1).end()), (std::vector<std::uint64_t>{4, 3, 2, 1, 0, 5}));
  EXPECT_TRUE(r->row(2).empty());

  auto missing = ring_bonds_from_atoms(t, IndexRows::from_lists({{0, 1, 3}}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "expected ring bond not found between atom 1 and atom 3");
}

}  // namespace
}  // namespace quillmere::core
