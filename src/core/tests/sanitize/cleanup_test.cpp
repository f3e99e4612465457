// Clean-up of charge-separated groups, organometallic bonds and chiral tags.
#include "quillmere/core/sanitize/cleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::core {
namespace {

using types::BondOrder;
using types::ChiralTag;
using types::Hybridization;

using test_support::topology_of;

// Formal charges in atom order and bond orders in bond order, as one text: "0+-0|1121".
std::string charges_and_orders(const model::Topology& t) {
  std::string out;
  for (const model::Atom& a : t.atoms()) {
    const int q = a.properties.formal_charge;
    out += q == 0  ? "0"
           : q > 0 ? std::string(static_cast<std::size_t>(q), '+')
                   : std::string(static_cast<std::size_t>(-q), '-');
    out += ' ';
  }
  out += '|';
  for (const model::Bond& b : t.bonds()) out += std::to_string(static_cast<int>(b.order));
  return out;
}

TEST(Cleanup, ChargeSeparation) {
  struct Case {
    std::string_view smiles;
    std::string_view expected;
  };
  const Case k_cases[] = {
      // Nitro: the first oxygen in the nitrogen's row takes the charge; the other double bond stays.
      {"CN(=O)=O", "0 + - 0 |112"},
      {"O=N(C)=O", "- + 0 0 |112"},
      // Only neutral nitrogen converts, and only to a neutral oxygen.
      {"C[N+](=O)=O", "0 + 0 0 |122"},
      {"CN(=[O+])=O", "0 + + - |121"},
      // Azide N=N#N: the five-valent middle nitrogen.
      {"CN=N#N", "0 0 + - |122"},
      // Nitro next to an azide-like triple bond on the same nitrogen: both passes apply.
      {"O=N#N", "- ++ - |12"},
      // Perchlorate written neutral; a chlorine with a non-oxygen neighbour stays.
      {"OCl(=O)(=O)=O", "0 +++ - - - |1111"},
      {"CCl(=O)(=O)=O", "0 0 0 0 0 |1222"},
      {"O=Br(=O)O", "- ++ - 0 |111"},
      {"[O-]Cl(=O)=O", "- ++ - - |111"},  // the halogen's charge becomes the count of changed bonds
      // Phosphorus: three neighbours, valence 5, a double bond to oxygen and one to a carbon with
      // another neighbour; the last double-bonded oxygen wins.
      {"CC=P(=O)C", "0 0 + - 0 |1211"},
      {"C=P(=O)C", "0 0 0 0 |221"},  // the carbon has no other neighbour
      {"C[PH](=O)C", "0 0 0 0 |121"},
      // Untouched: sulfur, neutral amine oxide written with charges.
      {"CS(=O)(=O)C", "0 0 0 0 0 |1221"},
      {"C[N+](C)(C)[O-]", "0 + 0 0 - |1111"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology in = topology_of(c.smiles);
    const model::Topology before = in.clone();
    auto out = cleanup_topology(in, true, false);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(charges_and_orders(*out), c.expected);
    EXPECT_EQ(in, before);
  }
}

// The five-valent nitrogen at the edge of the count: half bonds rounded up to five convert, an
// aromatic nitrogen's whole five is not rounded down, four stays.
TEST(Cleanup, ChargeSeparationAtTheValenceEdge) {
  struct Case {
    std::string_view smiles;
    int half_bond;  // this bond becomes OneAndHalf, or -1
    std::string_view expected;
  };
  const Case k_cases[] = {
      {"CN(=O)C", 2, "0 + - 0 |117"},                              // 1 + 2 + 1.5 gives 5
      {"CN(=O)C", 0, "0 + - 0 |711"}, {"CN(=O)", 0, "0 0 0 |72"},  // 1.5 + 2 gives 4
      {"CN(C)C", 0, "0 0 0 0 |711"},  {"O=n1ccccc1", -1, "- + 0 0 0 0 0 |1121212121212"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(std::string(c.smiles) + " " + std::to_string(c.half_bond));
    model::Topology in = topology_of(c.smiles);
    if (c.half_bond >= 0) {
      in.mutable_bond_field(BondId{static_cast<std::uint64_t>(c.half_bond)}, &model::Bond::order) =
          BondOrder::OneAndHalf;
    }
    auto out = cleanup_topology(in, true, false);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(charges_and_orders(*out), c.expected);
  }
}

TEST(Cleanup, OrganometallicBondsBecomeDative) {
  struct Case {
    std::string_view smiles;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dative;  // begin, end of each dative bond
  };
  const Case k_cases[] = {
      // A four-coordinate neutral nitrogen on iron: the bond to the metal turns dative, from N to Fe.
      {"[Fe]N(C)(C)C", {{1, 0}}},
      {"CN(C)(C)[Fe]", {{1, 4}}},
      // Ordinary nitrogen, a metal-free molecule, hydrogen and fluorine: nothing to do.
      {"[Fe]N(C)C", {}},
      {"CN(C)(C)(C)C", {}},
      {"[Fe]F", {}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.smiles);
    auto out = cleanup_topology(topology_of(c.smiles), false, true);
    ASSERT_TRUE(out) << out.error().message();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dative;
    for (const model::Bond& b : out->bonds())
      if (b.order == BondOrder::Dative) dative.emplace_back(index(b.begin), index(b.end));
    EXPECT_EQ(dative, c.dative);
  }
}

TEST(Cleanup, MetalWithFewerDativeBondsIsPreferred) {
  // Between two metals with no dative bonds yet the nitrogen converts exactly one bond.
  auto both = cleanup_topology(topology_of("[Fe]N(C)(C)(C)[Co]"), false, true);
  ASSERT_TRUE(both);
  EXPECT_EQ(std::count_if(both->bonds().begin(), both->bonds().end(),
                          [](const model::Bond& b) { return b.order == BondOrder::Dative; }),
            1);
  // Cobalt already holds a dative bond from the oxygen, so iron takes the nitrogen's.
  model::Topology t = topology_of("[Fe]N(C)(C)(C)[Co]O");
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::Bond& b : rows.bonds())
      if (index(b.begin) == 5 && index(b.end) == 6) {
        b.order = BondOrder::Dative;
        std::swap(b.begin, b.end);
      }
  });
  auto out = cleanup_topology(t, false, true);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->bond(BondId{0}).order, BondOrder::Dative);
  EXPECT_EQ(out->bond(BondId{0}).begin, AtomId{1});
  EXPECT_EQ(out->bond(BondId{0}).end, AtomId{0});
  EXPECT_EQ(out->bond(BondId{4}).order, BondOrder::Single);
}

TEST(Cleanup, ValenceFailuresAndTopology) {
  // Each atom the charge separation looks at reports a bond that gives no valence.
  for (const char* smiles : {"CN", "CP", "CCl", "CBr", "CI"}) {
    SCOPED_TRACE(smiles);
    model::Topology t = topology_of(smiles);
    t.mutable_bond_field(BondId{0}, &model::Bond::order) = BondOrder::Other;
    for (bool organometallics : {false, true}) {
      auto out = cleanup_topology(t, !organometallics, organometallics);
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message(), "Bad bond type");
    }
  }
  // A metal-free molecule converts nothing, but a nonmetal charged past the periodic table is
  // still refused.
  model::Topology charged = topology_of("CI");
  charged.mutable_atom_field(AtomId{1}, &model::AtomProperties::formal_charge) = -100;
  auto refused = cleanup_topology(charged, false, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "Valence");
}

TEST(Cleanup, Hypervalence) {
  struct Case {
    std::string_view smiles;
    std::uint64_t atom;
    bool hypervalent;
  };
  const Case k_cases[] = {
      {"CN(C)(C)C", 1, true},     {"CN(C)C", 1, false}, {"[Fe]C", 0, false},
      {"C[N+](C)(C)C", 1, false}, {"FCl(F)F", 1, true}, {"c1ccncc1", 3, false},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.smiles);
    auto r = is_hypervalent_nonmetal(topology_of(c.smiles), AtomId{c.atom});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.hypervalent);
  }
}

// One centre bonded to `degree` carbons, with the given tag, permutation and hybridisation.
model::Topology centre(std::string_view smiles, ChiralTag tag, std::optional<std::uint32_t> permutation,
                       Hybridization hybridization) {
  model::Topology t = topology_of(smiles);
  auto edited = t.edit_atom(AtomId{0}, [&](model::Atom& row) {
    row.properties.chiral_tag = tag;
    row.properties.set_chiral_permutation(permutation);
    row.properties.hybridization = hybridization;
  });
  EXPECT_TRUE(edited) << edited.error().message();
  return t;
}

TEST(Cleanup, ChiralTags) {
  struct Case {
    std::string_view smiles;
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
    Hybridization hybridization;
    ChiralTag expected_tag;
    std::optional<std::uint32_t> expected_permutation;
    bool property_reset;
  };
  const Case k_cases[] = {
      {"C(F)(Cl)Br", ChiralTag::TetrahedralCw, {}, Hybridization::Sp2, ChiralTag::Unspecified, {}, false},
      {"C(F)(Cl)Br", ChiralTag::TetrahedralCcw, {}, Hybridization::Sp3, ChiralTag::TetrahedralCcw, {}, false},
      {"C(F)(Cl)Br", ChiralTag::Tetrahedral, 3, Hybridization::Sp3, ChiralTag::Tetrahedral, 0, true},
      {"C(F)(Cl)Br", ChiralTag::Tetrahedral, 2, Hybridization::Sp3, ChiralTag::Tetrahedral, 2, false},
      {"C(F)(Cl)Br", ChiralTag::Tetrahedral, 1, Hybridization::Sp, ChiralTag::Unspecified, 1, false},
      // A three-connected sulfur whose bonds leave it a lone pair stays pyramidal when conjugation
      // made it Sp2 (an aromatic S-oxide, a sulfonium, a sulfoxide); two neighbours leave none.
      {"[s+]1([O-])ccc2ccccc21", ChiralTag::TetrahedralCw, {}, Hybridization::Sp2, ChiralTag::TetrahedralCw, {}, false},
      {"[S+](C)(C)C=C", ChiralTag::TetrahedralCcw, {}, Hybridization::Sp2, ChiralTag::TetrahedralCcw, {}, false},
      {"S(=O)(C)C=C", ChiralTag::TetrahedralCw, {}, Hybridization::Sp2, ChiralTag::TetrahedralCw, {}, false},
      {"S(C)C=C", ChiralTag::TetrahedralCw, {}, Hybridization::Sp2, ChiralTag::Unspecified, {}, false},
      {"[S](C)(C)C=C", ChiralTag::TetrahedralCw, {}, Hybridization::Sp2, ChiralTag::Unspecified, {}, false},
      // Octahedral: three neighbours keep it; one neighbour and no hydrogens lose it.
      {"[Fe](F)(Cl)Br", ChiralTag::Octahedral, 1, Hybridization::Unspecified, ChiralTag::Octahedral, 1, false},
      {"[Fe]F", ChiralTag::Octahedral, 1, Hybridization::Unspecified, ChiralTag::Unspecified, 1, false},
      {"[Fe](F)(Cl)Br", ChiralTag::Octahedral, 31, Hybridization::Unspecified, ChiralTag::Octahedral, 0, true},
      {"[Fe](F)(Cl)Br", ChiralTag::Octahedral, 30, Hybridization::Unspecified, ChiralTag::Octahedral, 30, false},
      // Hydrogens count as neighbours; five around a square-planar centre is too many.
      {"[FeH](F)", ChiralTag::SquarePlanar, 1, Hybridization::Unspecified, ChiralTag::SquarePlanar, 1, false},
      {"[Pt](F)(F)(F)(F)F", ChiralTag::SquarePlanar, 1, Hybridization::Unspecified, ChiralTag::Unspecified, 1, false},
      {"[Fe](F)(Cl)(Br)(I)F", ChiralTag::TrigonalBipyramidal, 21, Hybridization::Unspecified,
       ChiralTag::TrigonalBipyramidal, 0, true},
      {"C(F)(Cl)Br", ChiralTag::Allene, {}, Hybridization::Sp2, ChiralTag::Allene, {}, false},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(::testing::Message() << c.smiles << " tag " << static_cast<int>(c.tag));
    const model::Topology t = centre(c.smiles, c.tag, c.permutation, c.hybridization);
    auto rows = assign_valences(ValenceGraph(t), false);
    ASSERT_TRUE(rows);
    auto out = cleanup_chirality(t, *rows);
    ASSERT_TRUE(out) << out.error().message();
    const model::AtomProperties& p = out->atom(AtomId{0}).properties;
    EXPECT_EQ(p.chiral_tag, c.expected_tag);
    EXPECT_EQ(p.chiral_permutation(), c.expected_permutation);
    const model::PropertyValue* stored = p.props.get("_chiralPermutation");
    if (c.property_reset) {
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(*stored, model::PropertyValue::of_string(types::PropertyText("0")));
    } else {
      EXPECT_EQ(stored, nullptr);
    }
  }
}

TEST(Cleanup, ChiralTagRemovalPrunesStereoGroupsOnlyForTetrahedralTags) {
  model::Topology t = topology_of("C(F)(Cl)BrC(F)(Cl)Br");
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  t.mutable_atom_field(AtomId{4}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) a.properties.hybridization = Hybridization::Sp3;
  });
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::hybridization) = Hybridization::Sp2;
  EXPECT_TRUE(t.set_stereo_groups({model::StereoGroup{
      .id = 1, .write_id = 1, .kind = model::StereoGroupKind::And, .atoms = {AtomId{0}, AtomId{4}}, .bonds = {}}}));
  auto rows = assign_valences(ValenceGraph(t), false);
  ASSERT_TRUE(rows);
  auto out = cleanup_chirality(t, *rows);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->stereo_groups().size(), 1u);
  EXPECT_EQ(out->stereo_groups()[0].atoms, std::vector<AtomId>{AtomId{4}});
  EXPECT_EQ(out->stereo_groups()[0].write_id, 0u);
}

TEST(Cleanup, ChiralityRejectsValenceRowsThatDoNotFit) {
  const model::Topology t = topology_of("CC");
  struct Case {
    ValenceRows rows;
    std::string_view message;
  };
  const Case k_cases[] = {
      {{{4}, {3, 3}}, "valence field explicit_valence has 1 rows, expected 2"},
      {{{4, 4}, {3}}, "valence field implicit_hydrogens has 1 rows, expected 2"},
      {{{4, -1}, {-1, 3}}, "valence field explicit_valence has invalid value -1 for atom 1"},
      {{{4, 4}, {-1, 3}}, "valence field implicit_hydrogens has invalid value -1 for atom 0"},
  };
  for (const Case& c : k_cases) {
    auto out = cleanup_chirality(t, c.rows);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::core
