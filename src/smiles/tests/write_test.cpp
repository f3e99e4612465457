// SMILES writer: tokens, traversal shape, parameters, errors, stereo for the written order and
// random SMILES, each checked on small molecules read with the parser.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/traversal.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/round_trip.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "../writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using test_support::canonical;
using test_support::read;

using test_support::stereo_topology;

std::string write(const model::Topology& t, const SmilesWriteParams& params = {}) {
  std::string why;
  auto s = canonical(t, &why, params);
  EXPECT_TRUE(s.has_value()) << why;
  return s.value_or("<error>");
}

Result<SmilesWriterOutput, errors::SmilesWriteError> write_full(const model::Topology& t,
                                                                const SmilesWriteParams& params = {}) {
  static const model::PropertyStore no_props;
  return write_smiles(core::MoleculeRef{t, no_props}, params);
}

struct TokenCase {
  std::string_view input;
  std::string_view expected;
  SmilesWriteParams params{};
};

TEST(SmilesWrite, AtomTokens) {
  // Bracket atoms between long runs of bare ones, and a text as long again with ring labels past 9:
  // every token keeps its place however many come before it.
  const std::string long_run = "[NH3+]" + std::string(70, 'C') + "[13CH2]" + std::string(70, 'C') + "O";
  const TokenCase cases[] = {
      {long_run, long_run},
      {"C1CC2CC3CC4CC5CC6CC7CC8CC9CC%10CC%11CC%11CC%10CC9CC8CC7CC6CC5CC4CC3CC2CC1[NH3+]",
       "[NH3+]C1CCC2CC3CC4CC5CC6CC7CC8CC9CC%10CC%11CC%11CC%10CC9CC8CC7CC6CC5CC4CC3CC2C1"},
      {"C", "C"},
      {"C", "[CH4]", {.all_hydrogens_explicit = true}},
      {"[NH4+]", "[NH4+]"},
      {"[se]1cccc1", "c1cc[se]c1"},
      {"c1cc[siH]cc1", "c1cc[siH]cc1"},  // lower-cased silicon, which the reader takes back
      {"[13CH4]", "[13CH4]"},
      {"[13CH4]", "C", {.do_isomeric_smiles = false}},
      {"[O-2]", "[O-2]"},
      {"[Fe+3]", "[Fe+3]"},
      {"[Pt@SP2]", "[Pt@SP1]"},  // implicit neighbours are interchangeable: the smallest number is written
      {"[CH3:7]C", "C[CH3:7]"},
      {"[Na]Cl", "[Na][Cl]"},  // an atom bonded to a metal is bracketed
      {"CS(C)=O", "CS(C)=O"},  // an atom without hydrogens stays bare at a higher valence
      {"[2H]C", "[2H]C"},
      {"*C", "*C"},
      {"[Cu+2].[O-]C(=O)C", "CC(=O)[O-].[Cu+2]"},
      // No hydrogens below the default valence: bare, these would read back with hydrogens.
      {"[C]", "[C]"},
      {"[O][O]", "[O][O]"},
      {"C[CH]C", "C[CH]C"},
      // Bare at the default valence, or without hydrogens above it, for each element of the
      // organic subset; a mark the text leaves out does not keep the brackets.
      {"BC", "BC"},
      {"CN(C)C", "CN(C)C"},
      {"OCCO", "OCCO"},
      {"FC(F)(F)Cl", "FC(F)(F)Cl"},
      {"CP(C)C", "CP(C)C"},
      {"CSC", "CSC"},
      {"BrCCI", "BrCCI"},
      {"OI(=O)=O", "O=I(=O)O"},
      {"O=I=O", "O=I=O"},       // bare, the iodine reads back with the hydrogen it has
      {"CS(C)C", "C[SH](C)C"},  // hydrogens above the default valence are written
      {"c1ccoc1", "C1=COC=C1", {.do_kekule = true}},
      {"C[C@H](F)Cl", "CC(F)Cl", {.do_isomeric_smiles = false}},
      {"CC[Mg]C", "C[CH2][Mg][CH3]"},  // the atoms bonded to the metal only
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(write(stereo_topology(std::string(c.input)), c.params), c.expected);
  }
}

TEST(SmilesWrite, AromaticAndBondSymbols) {
  const TokenCase cases[] = {
      {"c1ccccc1", "c1ccccc1"},
      {"c1ccccc1-c1ccccc1", "c1ccc(-c2ccccc2)cc1"},  // the bond between rings is written
      {"c1cc[nH]c1", "c1cc[nH]c1"},
      {"C#N", "C#N"},
      {"CC", "C-C", {.all_bonds_explicit = true}},
      {"c1ccccc1", "c1:c:c:c:c:c:1", {.all_bonds_explicit = true}},  // no symbol at the opening label
      {"C1=CC=CC=C1", "C1=CC=CC=C1"},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(write(stereo_topology(std::string(c.input)), c.params), c.expected);
  }
}

TEST(SmilesWrite, KekuleFormOfAromaticRings) {
  const std::string s = write(stereo_topology("c1ccccc1-c1ccccc1"), {.do_kekule = true});
  EXPECT_EQ(s.find('c'), std::string::npos) << s;
  EXPECT_EQ(s.find('-'), std::string::npos) << s;  // the ring-joining single bond is implicit again
  const std::string pyrrole = write(stereo_topology("c1cc[nH]c1"), {.do_kekule = true});
  EXPECT_EQ(pyrrole.find('['), std::string::npos) << pyrrole;  // a Kekule N with one H is bare
  const std::string two = write(stereo_topology("c1ccccc1.c1ccncc1"), {.do_kekule = true});
  EXPECT_EQ(two.find_first_of("cn"), std::string::npos) << two;
}

TEST(SmilesWrite, DativeBonds) {
  const model::Topology t = stereo_topology("[NH3]->[Cu+2]");
  EXPECT_EQ(write(t), "[NH3]->[Cu+2]");
  // Written as a single bond, the donor keeps the hydrogens it had with the dative bond.
  EXPECT_EQ(write(t, {.include_dative_bonds = false}), "[NH3][Cu+2]");
}

TEST(SmilesWrite, TraversalShape) {
  const TokenCase cases[] = {
      {"CC(C)(C)C", "CC(C)(C)C"},  // earlier neighbours are branches, the last goes on
      {"C1CC2CCC1CC2", "C1CC2CCC1CC2"},
      {"C12C3C4C1C5C2C3C45", "C12C3C4C1C1C2C3C41"},  // cubane: labels are reused once closed
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(write(stereo_topology(std::string(c.input)), c.params), c.expected);
  }
}

TEST(SmilesWrite, OutputOrdersListEveryAtomAndBondOnce) {
  const model::Topology t = stereo_topology("OC1CCC(N)CC1.Cl");
  auto out = write_full(t);
  ASSERT_TRUE(out);
  std::set<AtomId> atoms(out->atom_output_order.begin(), out->atom_output_order.end());
  std::set<BondId> bonds(out->bond_output_order.begin(), out->bond_output_order.end());
  EXPECT_EQ(out->atom_output_order.size(), t.atom_count());
  EXPECT_EQ(atoms.size(), t.atom_count());
  EXPECT_EQ(out->bond_output_order.size(), t.bond_count());
  EXPECT_EQ(bonds.size(), t.bond_count());
}

// The text alone is made without the output orders, which also break ties between equal fragment
// texts and go with the keys of a symmetric molecule's tie search: it must be the whole write's text.
TEST(SmilesWrite, TextAloneIsTheWholeWritesText) {
  const std::string_view inputs[] = {
      "OC1CCC(N)CC1.Cl",
      "[Na+].[Na+].[O-]C(=O)CC([O-])=O",
      "C[C@H]1CC[C@@H](C)CC1.C[C@H]1CC[C@@H](C)CC1",  // a meso ring twice: the tie search's keys
      "C[C@H](O)[C@@H](C)O",
      "F/C=C/C=C\\F.c1ccccc1",
      "[NH3]->[Cu+2]",
  };
  const SmilesWriteParams param_sets[] = {
      {}, {.do_kekule = true}, {.canonical = false}, {.do_isomeric_smiles = false}, {.include_dative_bonds = false},
  };
  static const model::PropertyStore no_props;
  for (std::string_view input : inputs) {
    const model::Topology t = stereo_topology(std::string(input));
    for (std::size_t p = 0; p < std::size(param_sets); ++p) {
      SCOPED_TRACE(std::string(input) + " parameter set " + std::to_string(p));
      auto whole = write_full(t, param_sets[p]);
      auto text = write_smiles_text(core::MoleculeRef{t, no_props}, param_sets[p]);
      ASSERT_TRUE(whole && text);
      EXPECT_EQ(*text, whole->smiles);
    }
  }
}

TEST(SmilesWrite, WritingNeverChangesTheMolecule) {
  const model::Topology t = stereo_topology("C[C@H](F)/C=C/c1ccccc1.[NH3]->[Cu+2]");
  const model::Topology before = t.clone();
  ASSERT_TRUE(write_full(t, {.do_kekule = true, .include_dative_bonds = false}));
  EXPECT_EQ(t, before);
  // Without stereo the writer walks the molecule itself: a stored traversal order stays, and the
  // text is the one of the molecule without it.
  model::Topology plain = stereo_topology("C1CC2CCC12");
  ASSERT_TRUE(
      plain.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
          .set_computed(model::PropertyText("_TraversalBondIndexOrder"), model::PropertyValue::of_int_vector({1, 0})));
  const model::Topology plain_before = plain.clone();
  for (const SmilesWriteParams& params : {SmilesWriteParams{}, SmilesWriteParams{.canonical = false}}) {
    EXPECT_EQ(write(plain, params), write(stereo_topology("C1CC2CCC12"), params));
    EXPECT_EQ(plain, plain_before);
  }
}

// The writer and the rankings keep their tables between calls on a thread: what was written before,
// a larger molecule or one past the size whose tables are given back, must not show in a text.
TEST(SmilesWrite, TextsDoNotDependOnWhatWasWrittenBefore) {
  std::string chain;
  for (int k = 0; k < 9000; ++k) chain += 'C';
  const std::vector<std::string> inputs = {
      "C[C@H](F)/C=C/c1ccccc1",
      "OC(=O)[C@@H](N)Cc1c[nH]c2ccccc12",
      chain,
      "F/C=C\\F.Cl[C@](Br)(I)F",
      "c1ccc2cc3ccccc3cc2c1",
      "CC",
  };
  std::vector<model::Topology> molecules;
  for (const std::string& text : inputs) molecules.push_back(stereo_topology(text));
  std::vector<std::string> first;
  for (const model::Topology& t : molecules) first.push_back(write(t));
  for (std::size_t k = molecules.size(); k-- > 0;) {
    SCOPED_TRACE(inputs[k].substr(0, 40));
    EXPECT_EQ(write(molecules[k]), first[k]);
    EXPECT_EQ(write(molecules[2]), first[2]);
  }
}

TEST(SmilesWrite, EmptyMoleculeIgnoresEveryParameter) {
  const model::Topology empty;
  auto out = write_full(empty, {.rooted_at_atom = 5});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->smiles, "");
  EXPECT_TRUE(out->atom_output_order.empty());
}

TEST(SmilesWrite, ReportsUnsupportedInput) {
  model::Topology allene = stereo_topology("CC");
  allene.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = types::ChiralTag::Allene;
  auto r = write_full(allene);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "unsupported SMILES writer branch: allene, generic, or unknown atom stereochemistry is not modeled by the "
            "detached writer");

  // A text without stereo says nothing of the allene, so it is written.
  r = write_full(allene, {.do_isomeric_smiles = false});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->smiles, "CC");

  r = write_full(stereo_topology("CC"), {.rooted_at_atom = 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "root atom index 2 is out of range for 2 atoms");

  model::Topology bad_ring = stereo_topology("CC");
  ASSERT_TRUE(bad_ring.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                  .insert(model::PropertyText("_ringStereoAtoms"), model::PropertyValue::of_int_vector({0})));
  r = write_full(bad_ring);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "SMILES writer stereochemistry preparation failed: `_ringStereoAtoms` cannot contain zero");

  // An atom the traversal enters whose computed list is no list of texts.
  model::Topology bad_list = stereo_topology("CCC");
  ASSERT_TRUE(bad_list.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                  .insert(model::PropertyText("__computedProps"), model::PropertyValue::of_int(1)));
  r = write_full(bad_list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "atom property operation failed: computed property list has the wrong value kind: property value has "
            "kind Int, expected StringVector");

  model::Topology bad_perm = stereo_topology("[Pt@SP1](F)(Cl)(Br)I");
  EXPECT_TRUE(bad_perm.edit_atom(AtomId{0}, [&](model::Atom& row) { row.properties.set_chiral_permutation(4); }));
  r = write_full(bad_perm);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "SMILES writer stereochemistry preparation failed: invalid CHI_SQUAREPLANAR permutation 4; maximum is 3");
}

// The text, or the refusal's message.
std::string outcome(const model::Topology& t) {
  auto r = write_full(t);
  return r ? r->smiles : "refused: " + r.error().message();
}

// Most atoms of a read molecule hold only their computed CIP rank (perhaps with the stereo
// perception's flag), a store the writer passes over without asking it for the keys it reads; a
// rank beside such a key must not hide the key, whichever came first.
TEST(SmilesWrite, RankedAtomsKeepTheKeysTheWriterReads) {
  struct Case {
    const char* key;
    std::string_view smiles;
    std::uint64_t atom;
    model::PropertyValue value;
  };
  const Case cases[] = {
      {"smilesSymbol", "*CC", 0, model::PropertyValue::of_string(model::PropertyText("Xe"))},
      {"_supplementalSmilesLabel", "CCO", 1, model::PropertyValue::of_string(model::PropertyText("xy"))},
      {"_brokenChirality", "F[C@H](Cl)Br", 1, model::PropertyValue::of_int(1)},
      {"_ringStereoAtoms", "CC", 0, model::PropertyValue::of_int_vector({0})},
      {"__computedProps", "CCC", 1, model::PropertyValue::of_int(1)},
  };
  struct Rank {
    std::uint32_t rank;
    bool possible;
  };
  // A rank of the shared blocks, one past them, and the flag after a rank.
  const Rank ranks[] = {{3, false}, {5000, false}, {3, true}};
  const auto put_rank = [](model::PropertyStore& s, Rank r) {
    if (!s.set_computed_rank(r.rank)) return false;
    return !r.possible || s.insert(model::PropertyText("_ChiralityPossible"), model::PropertyValue::of_int(1));
  };
  for (const Case& c : cases) {
    const model::Topology bare = stereo_topology(std::string(c.smiles));
    model::Topology keyed = bare;
    ASSERT_TRUE(keyed.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::props)
                    .insert(model::PropertyText(c.key), c.value));
    const std::string want = outcome(keyed);
    EXPECT_NE(want, outcome(bare)) << c.key;  // the key changes what is written
    for (Rank r : ranks) {
      SCOPED_TRACE(std::string(c.key) + " beside rank " + std::to_string(r.rank) + (r.possible ? " and flag" : ""));
      model::Topology rank_first = bare;
      test_support::edit_rows(rank_first, [&](model::TopologyEdit& rows) {
        for (model::Atom& a : rows.atoms()) ASSERT_TRUE(put_rank(a.properties.props, r));
      });
      model::Topology only_ranks = rank_first;
      EXPECT_EQ(outcome(only_ranks), outcome(bare));
      ASSERT_TRUE(rank_first.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::props)
                      .insert(model::PropertyText(c.key), c.value));
      EXPECT_EQ(outcome(rank_first), want);
      // The rank stored after the key (refused over a computed list of another kind).
      model::Topology key_first = keyed;
      bool ranked = true;
      test_support::edit_rows(key_first, [&](model::TopologyEdit& rows) {
        for (model::Atom& a : rows.atoms()) ranked = put_rank(a.properties.props, r) && ranked;
      });
      if (ranked) {
        EXPECT_EQ(outcome(key_first), want);
      }
    }
  }
}

// A graph without stereo marks, map numbers and dative or hydrogen bonds skips the writer's checks
// and edit tests at once; one such mark on an otherwise bare graph must still reach them.
TEST(SmilesWrite, OneMarkOnABareGraphIsSeen) {
  struct Case {
    const char* what;
    const char* smiles;
    void (*mark)(model::Topology&);
    SmilesWriteParams params;
    bool cx;
    std::string_view expected;
  };
  const std::string_view atom_refusal =
      "refused: unsupported SMILES writer branch: allene, generic, or unknown atom stereochemistry is not modeled by "
      "the detached writer";
  const Case cases[] = {
      {"allene tag",
       "FC(Cl)Br",
       [](model::Topology& t) {
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = types::ChiralTag::Allene;
       },
       {},
       false,
       atom_refusal},
      // Marks plain SMILES cannot say are left out rather than refused.
      {"generic tetrahedral tag without a sense",
       "FC(Cl)Br",
       [](model::Topology& t) {
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = types::ChiralTag::Tetrahedral;
       },
       {},
       false,
       "FC(Cl)Br"},
      {"generic tetrahedral tag TH2 is @@",
       "FC(Cl)Br",
       [](model::Topology& t) {
         EXPECT_TRUE(t.edit_atom(AtomId{1}, [](model::Atom& row) {
           row.properties.chiral_tag = types::ChiralTag::Tetrahedral;
           row.properties.set_chiral_permutation(2);
         }));
       },
       {},
       false,
       "F[C@@H](Cl)Br"},
      {"unknown atom stereo",
       "FC(Cl)Br",
       [](model::Topology& t) { t.mutable_atom_field(AtomId{1}, &model::AtomProperties::unknown_stereo) = true; },
       {},
       false,
       "FC(Cl)Br"},
      {"unknown bond stereo",
       "CC=CC",
       [](model::Topology& t) { t.mutable_bond_field(BondId{1}, &model::Bond::unknown_stereo) = true; },
       {},
       false,
       "CC=CC"},
      {"atropisomer",
       "c1ccccc1-c1ccccc1",
       [](model::Topology& t) {
         EXPECT_TRUE(t.edit_bond(BondId{6}, [&](model::Bond& row) { row.stereo = model::BondStereo::AtropCw; }));
       },
       {},
       false,
       "c1ccc(-c2ccccc2)cc1"},
      {"hash of a drawing",
       "FC(Cl)Br",
       [](model::Topology& t) {
         t.mutable_bond_field(BondId{0}, &model::Bond::direction) = model::BondDirection::BeginDash;
       },
       {},
       false,
       "FC(Cl)Br"},
      {"clockwise tag",
       "FC(Cl)Br",
       [](model::Topology& t) {
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
       },
       {},
       false,
       "F[C@@H](Cl)Br"},
      {"map number ranked",
       "OCCO",
       [](model::Topology& t) { t.mutable_atom_field(AtomId{0}, &model::AtomProperties::atom_map) = 5; },
       {},
       false,
       "OCC[OH:5]"},
      {"map number left out of the ranking",
       "OCCO",
       [](model::Topology& t) { t.mutable_atom_field(AtomId{0}, &model::AtomProperties::atom_map) = 5; },
       {.ignore_atom_map_numbers = true},
       false,
       "[OH:5]CCO"},
      {"dative bond made single",
       "CC",
       [](model::Topology& t) { t.mutable_bond_field(BondId{0}, &model::Bond::order) = model::BondOrder::Dative; },
       {.include_dative_bonds = false},
       false,
       "[CH4]C"},
      {"hydrogen bond in CX",
       "CC",
       [](model::Topology& t) { t.mutable_bond_field(BondId{0}, &model::Bond::order) = model::BondOrder::Hydrogen; },
       {},
       true,
       "CC"},
      // Without a configuration on the double bond the stack stereo clears the direction.
      {"direction of an end",
       "CC=CC",
       [](model::Topology& t) {
         t.mutable_bond_field(BondId{0}, &model::Bond::direction) = model::BondDirection::EndUpRight;
       },
       {},
       false,
       "CC=CC"},
  };
  static const model::PropertyStore no_props;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::Topology t = stereo_topology(c.smiles);
    c.mark(t);
    auto r = write_smiles(core::MoleculeRef{t, no_props}, c.params, c.cx);
    EXPECT_EQ(r ? r->smiles : "refused: " + r.error().message(), c.expected);
  }
}

TEST(SmilesWrite, CisTransReferenceInAnotherFragment) {
  // A valid graph may name a reference atom outside the bond's fragment; ranking the fragment
  // apart must not trip over it.
  model::Topology t = stereo_topology("FC=CF.Cl");
  ASSERT_TRUE(t.set_bond_stereo(BondId{1}, model::BondStereo::Cis, std::vector<AtomId>{AtomId{0}, AtomId{4}}));
  EXPECT_TRUE(write_full(t));
}

TEST(SmilesWrite, RootAtomStartsItsFragment) {
  const model::Topology t = stereo_topology("CCO.NCC");
  auto out = write_full(t, {.rooted_at_atom = 3});
  ASSERT_TRUE(out);
  EXPECT_NE(out->smiles.find("NCC"), std::string::npos) << out->smiles;
  EXPECT_EQ(write(stereo_topology("OCC"), {.rooted_at_atom = 1}).substr(0, 2), "C(");
}

TEST(SmilesWrite, IdenticalFragmentsAreOrderedByAtomOrder) {
  auto out = write_full(stereo_topology("[Na+].[Na+]"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->smiles, "[Na+].[Na+]");
  EXPECT_EQ(out->atom_output_order, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
}

TEST(SmilesWrite, AtomMapNumbers) {
  // Ignored for ranking, still written: two molecules differing only in map numbers get one order.
  const SmilesWriteParams ignore{.ignore_atom_map_numbers = true};
  auto a = write_full(stereo_topology("[CH3:1]CO"), ignore);
  auto b = write_full(stereo_topology("[CH3:9]CO"), ignore);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->atom_output_order, b->atom_output_order);
  EXPECT_NE(a->smiles.find(":1]"), std::string::npos) << a->smiles;
  // Not canonical: the cleared numbers are not put back.
  EXPECT_EQ(write(stereo_topology("[CH3:1]CO"), {.canonical = false, .ignore_atom_map_numbers = true}), "CCO");
}

TEST(SmilesWrite, NonCanonicalFollowsAtomOrder) {
  EXPECT_EQ(write(stereo_topology("OCC.N"), {.canonical = false}), "OCC.N");
  EXPECT_EQ(write(stereo_topology("N.OCC"), {.canonical = false}), "N.OCC");
}

TEST(SmilesWrite, TetrahedralChiralityFollowsTheWrittenOrder) {
  // Every input spelling of one centre gives one canonical text, and that text reads back to it.
  const std::vector<std::string> spellings = {"N[C@@H](C)C(=O)O", "C[C@H](N)C(=O)O", "OC(=O)[C@H](C)N",
                                              "[C@H](N)(C)C(=O)O", "C[C@@H](C(=O)O)N"};
  std::set<std::string> texts;
  for (const std::string& s : spellings) {
    SCOPED_TRACE(s);
    texts.insert(write(stereo_topology(s)));
  }
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_NE(write(stereo_topology("N[C@@H](C)C(=O)O")), write(stereo_topology("N[C@H](C)C(=O)O")));
  // Ring closures and a ring-opening atom change the neighbour order the mark is written for. The
  // stored marks are declared final, so they are written as stored rather than perceived again.
  model::PropertyStore stereo_done;
  ASSERT_TRUE(stereo_done.insert(model::PropertyText("_StereochemDone"), model::PropertyValue::of_int(1)));
  for (const std::string s : {"C[C@H]1CCCC[C@@H]1O", "[C@@H]1(F)CCCC1Cl", "F[C@]1(Cl)CCO1", "[C@H]12CCC1CC2"}) {
    SCOPED_TRACE(s);
    const model::Topology t = stereo_topology(s);
    auto out = write_smiles(core::MoleculeRef{t, stereo_done}, {});
    ASSERT_TRUE(out);
    const model::Topology again = stereo_topology(out->smiles);
    EXPECT_EQ(test_support::compare_through_order(t, again, out->atom_output_order), "") << out->smiles;
  }
}

// Ring systems whose centres have neighbours that tie in CIP rank: relative in a 1,4-disubstituted
// cyclohexane, absolute in a chiral ladderane. Every traversal, canonical or random, writes the
// stored configuration; turning a ladderane's centres together would give its mirror image.
TEST(SmilesWrite, RingSystemCentresKeepTheirConfigurationInEveryTraversal) {
  static const model::PropertyStore no_props;
  for (const std::string s :
       {"C[C@@H]1C[C@@H]2[C@@H]3CC[C@@H]3[C@@H]21", "C1C[C@H]2[C@@H]3CCC[C@H]3[C@H]2C1",
        "C1CC[C@H]2[C@@H](C1)[C@H]1CCCC[C@H]12", "C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1"}) {
    SCOPED_TRACE(s);
    const model::Topology t = stereo_topology(s);
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
      RandomState state{seed * 7919u + 1u};
      auto out = write_smiles(core::MoleculeRef{t, no_props}, {}, false, seed == 0 ? nullptr : &state);
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(test_support::compare_through_order(t, stereo_topology(out->smiles), out->atom_output_order), "")
          << out->smiles;
    }
  }
}

// Symmetric ring systems and cages (meso ladderanes, 2-adamantanols the enumeration yields, a cage
// with nitrogen bridgeheads): the canonical text is one for every spelling, and a fixed point,
// whichever of the symmetric atoms the ranking would have split first.
TEST(SmilesWrite, CanonicalTextOfSymmetricStereoDoesNotDependOnTheSpelling) {
  static const model::PropertyStore no_props;
  for (const std::string s :
       {"C1C[C@H]2[C@@H]1[C@H]1CC[C@H]12", "C1CC[C@H]2[C@@H](C1)[C@H]1CCCC[C@H]12",
        "O[C@H]1[C@H]2C[C@H]3C[C@@H](C2)C[C@@H]1C3", "O[C@H]1[C@@H]2C[C@H]3C[C@@H](C2)C[C@H]1C3",
        "C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", "C[C@H]1CC[C@@H](C)CC1", "O=C1C[NH2+][B@-]2(O1)[C@H]1CCC[C@H]2CCC1"}) {
    SCOPED_TRACE(s);
    const std::string canonical = write(stereo_topology(s));
    EXPECT_EQ(write(stereo_topology(canonical)), canonical);
    const model::Topology t = stereo_topology(s);
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      RandomState state{seed * 104729u};
      auto spelt = write_smiles(core::MoleculeRef{t, no_props}, {}, false, &state);
      ASSERT_TRUE(spelt) << spelt.error().message();
      EXPECT_EQ(write(stereo_topology(spelt->smiles)), canonical) << spelt->smiles;
    }
  }
}

TEST(SmilesWrite, DoubleBondDirections) {
  const TokenCase cases[] = {
      {"F/C=C/F", "F/C=C/F"},         {"F/C=C\\F", "F/C=C\\F"},     {"F\\C=C\\F", "F/C=C/F"},
      {"C(/F)=C/F", "F/C=C\\F"},  // the reference atom is written before its double-bond atom
      {"F/C=C/C=C/C", "C/C=C/C=C/F"}, {"CC(/F)=C/F", "C/C(F)=C/F"},  // the methyl becomes the written reference
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const model::Topology t = stereo_topology(std::string(c.input));
    auto out = write_full(t);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->smiles, c.expected);
    EXPECT_EQ(test_support::compare_through_order(t, stereo_topology(out->smiles), out->atom_output_order), "");
  }
  // Without stereo atoms the bond has no configuration to write.
  model::Topology any = stereo_topology("F/C=C/F");
  EXPECT_TRUE(any.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = model::BondStereo::Any; }));
  EXPECT_EQ(write(any), "FC=CF");
  EXPECT_EQ(write(stereo_topology("F/C=C/F"), {.do_isomeric_smiles = false}), "FC=CF");
}

void cis_on_first_neighbours(const model::Topology& t, model::Bond& b) {
  const auto other = [&](AtomId at, AtomId skip) -> AtomId {
    for (const model::AdjacencyEntry& e : t.neighbors(at)) {
      if (e.neighbor != skip) return e.neighbor;
    }
    return skip;
  };
  b.stereo = model::BondStereo::Cis;
  b.set_stereo_atoms({other(b.begin, b.end), other(b.end, b.begin)});
}

TEST(SmilesWrite, BondMarksTheWriterDropsWriteAsIfAbsent) {
  // Marks the text cannot carry are cleared before the ranking, so the text and the atom order are
  // those of the molecule without them, even where the marked bond would otherwise rank apart.
  struct Case {
    const char* smiles;
    bool cx;
    bool aromatic;  // mark the first aromatic bond, else the first double bond
    void (*mark)(const model::Topology&, model::Bond&);
  };
  const Case cases[] = {
      {"CC=CCCC=CC", false, false, [](const model::Topology&, model::Bond& b) { b.stereo = model::BondStereo::Any; }},
      {"CC=CCCC=CC", true, false,
       [](const model::Topology&, model::Bond& b) { b.direction = model::BondDirection::Unknown; }},
      {"c1ccccc1CCc1ccccc1O", false, true,
       // Cis with a reference atom on each side: plain SMILES has no mark for it on an aromatic bond.
       [](const model::Topology& t, model::Bond& b) { cis_on_first_neighbours(t, b); }},
  };
  static const model::PropertyStore no_props;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + (c.cx ? " (CX)" : ""));
    const model::Topology plain = stereo_topology(c.smiles);
    model::Topology marked = plain.clone();
    for (const model::Bond& b : plain.bonds()) {
      if (c.aromatic ? b.is_aromatic : b.order == model::BondOrder::Double) {
        EXPECT_TRUE(marked.edit_bond(b.id, [&](model::Bond& row) { c.mark(plain, row); }));
        break;
      }
    }
    ASSERT_FALSE(marked == plain);
    auto want = write_smiles(core::MoleculeRef{plain, no_props}, {}, c.cx);
    auto got = write_smiles(core::MoleculeRef{marked, no_props}, {}, c.cx);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(got->smiles, want->smiles);
    EXPECT_EQ(got->atom_output_order, want->atom_output_order);
  }
}

// A double bond whose end has its one other neighbour behind an arrow has no bond for a slash: the
// text is that of the molecule without the configuration (a lone mark on the far end would read
// back as nothing, and the text would be no fixed point); the CX form, where the arrow is a single
// bond, keeps it.
TEST(SmilesWrite, CisTransBesideAnArrowIsWrittenOnlyWhereItFits) {
  model::PropertyStore stereo_done;
  ASSERT_TRUE(stereo_done.insert(model::PropertyText("_StereochemDone"), model::PropertyValue::of_int(1)));
  const model::Topology plain = stereo_topology("[CH]C->C=CC=CSCCC");
  model::Topology marked = plain.clone();
  EXPECT_TRUE(marked.edit_bond(BondId{2}, [&](model::Bond& row) { cis_on_first_neighbours(plain, row); }));
  auto want = write_smiles(core::MoleculeRef{plain, stereo_done}, {});
  auto got = write_smiles(core::MoleculeRef{marked, stereo_done}, {});
  ASSERT_TRUE(want && got);
  EXPECT_EQ(got->smiles, want->smiles);
  EXPECT_EQ(got->smiles, "[CH]C->C=CC=CSCCC");
  auto cx = write_smiles(core::MoleculeRef{marked, stereo_done}, {}, true);
  ASSERT_TRUE(cx);
  EXPECT_EQ(cx->smiles, "[CH][CH3]/C=C\\C=CSCCC");
}

TEST(SmilesWrite, MarksAreTurnedForTheWrittenOrderWhereverTheyStand) {
  // A mark is written for the written order even where the writer sees no centre (a carbon with
  // five connections here; an aziridine nitrogen in a SMARTS carrier without rings), so the text
  // reads back to the stored mark. Stereo is declared final, so nothing is perceived again.
  model::PropertyStore stereo_done;
  ASSERT_TRUE(stereo_done.insert(model::PropertyText("_StereochemDone"), model::PropertyValue::of_int(1)));
  for (const char* smiles : {"[CH]1(F)(Cl)CC1", "C1(F)(Cl)CCC1Br"}) {
    for (const types::ChiralTag tag : {types::ChiralTag::TetrahedralCw, types::ChiralTag::TetrahedralCcw}) {
      SCOPED_TRACE(smiles);
      model::Topology t = stereo_topology(smiles);
      t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = tag;
      auto out = write_smiles(core::MoleculeRef{t, stereo_done}, {});
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(test_support::compare_through_order(t, stereo_topology(out->smiles), out->atom_output_order), "")
          << out->smiles;
    }
  }
}

TEST(SmilesWrite, NonTetrahedralClassesRoundTrip) {
  for (const std::string s :
       {"F[Pt@SP1](Cl)(Br)I", "F[Pt@SP3](Cl)(Br)I", "S[As@TB7](F)(Cl)(Br)N", "O[Co@OH12](F)(Cl)(Br)(I)N"}) {
    SCOPED_TRACE(s);
    const std::string once = write(stereo_topology(s));
    EXPECT_EQ(write(stereo_topology(once)), once);
  }
}

// With two or more implicit neighbours several numbers name one arrangement; the writer
// writes the smallest, so the canonical text reads back to itself.
TEST(SmilesWrite, NonTetrahedralClassesWithImplicitNeighboursAreFixedPoints) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  constexpr Case k_cases[] = {
      {"C12C(N(NC1)C)CC[O@OH25]C2", "CN1NCC2C[O@OH3]CCC21"},
      {"F[Fe@OH25]Cl", "[F][Fe@OH3][Cl]"},  // cis
      {"F[Fe@OH1]Cl", "[F][Fe@OH1][Cl]"},   // trans
      {"F[Fe@OH25](Br)Cl", "[F][Fe@OH7]([Cl])[Br]"},
      {"F[Fe@OH25](Br)(I)Cl", "[F][Fe@OH23]([Cl])([Br])[I]"},
      {"F[Pt@SP2]Cl", "[F][Pt@SP1][Cl]"},  // cis
      {"F[Pt@SP3]Cl", "[F][Pt@SP3][Cl]"},  // trans
      {"F[Fe@TB7]Cl", "[F][Fe@TB3][Cl]"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.input);
    const std::string once = write(stereo_topology(std::string(c.input)));
    EXPECT_EQ(once, c.written);
    EXPECT_EQ(write(stereo_topology(once)), once);
  }
}

// Fragments rank one at a time over shared look-up rows: what one fragment left behind must not
// reach the next, so the text cannot depend on the order the fragments are stored in. The group
// holds the first atom of the fragments it names, so it spans fragments.
TEST(SmilesWrite, FragmentOrderDoesNotChangeTheText) {
  struct Case {
    std::vector<std::string> fragments;
    std::vector<std::size_t> grouped;  // fragments whose first atom joins one AND group
  };
  const Case cases[] = {
      {{"CCO", "c1ccccc1", "CCO", "[Na+]", "O"}, {}},
      {{"[C@@H](F)(Cl)Br", "[C@H](F)(Cl)Br", "[C@@H](F)(Cl)CC", "[C@H](O)(Cl)Br"}, {0, 2}},
      {{"[C@@H](F)(Cl)Br", "CC", "[C@@H](F)(Cl)Br", "[C@H](F)(Cl)Br"}, {1, 2, 3}},
  };
  const auto joined = [](const Case& c, const std::vector<std::size_t>& order) {
    std::string text;
    std::vector<std::uint64_t> first(c.fragments.size());
    std::uint64_t atoms = 0;
    for (std::size_t f : order) {
      text += (text.empty() ? "" : ".") + c.fragments[f];
      first[f] = atoms;
      atoms += stereo_topology(c.fragments[f]).atom_count();
    }
    model::Topology t = stereo_topology(text);
    if (!c.grouped.empty()) {
      model::StereoGroup g{.kind = model::StereoGroupKind::And};
      for (std::size_t f : c.grouped) g.atoms.push_back(AtomId{first[f]});
      test_support::add_stereo_group(t, std::move(g));
    }
    return t;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragments[0]);
    std::vector<std::size_t> order(c.fragments.size());
    for (std::size_t f = 0; f < order.size(); ++f) order[f] = f;
    const std::string forward = write(joined(c, order));
    std::reverse(order.begin(), order.end());
    EXPECT_EQ(write(joined(c, order)), forward);
    std::rotate(order.begin(), order.begin() + 1, order.end());
    EXPECT_EQ(write(joined(c, order)), forward);
  }
}

TEST(SmilesWrite, StereoGroupKeepsRelativeConfiguration) {
  // The group's first written atom decides: when its written mark is already right (clockwise and
  // odd for the written order, among others), the other member must keep its own. Every root and
  // both marks of each centre, so that each parity meets each tag.
  for (const types::ChiralTag first : {types::ChiralTag::TetrahedralCw, types::ChiralTag::TetrahedralCcw}) {
    for (const types::ChiralTag second : {types::ChiralTag::TetrahedralCw, types::ChiralTag::TetrahedralCcw}) {
      for (std::uint64_t root = 0; root < 6; ++root) {
        SCOPED_TRACE(::testing::Message()
                     << "root " << root << " tags " << static_cast<int>(first) << " " << static_cast<int>(second));
        model::Topology t = stereo_topology("[C@@H](C)(O)[C@@H](C)O");
        t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = first;
        t.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = second;
        test_support::add_stereo_group(
            t, model::StereoGroup{.kind = model::StereoGroupKind::Or, .atoms = {AtomId{0}, AtomId{3}}});
        ASSERT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                        .insert(model::PropertyText("_stereoGroup"), model::PropertyValue::of_uint(0)));
        model::PropertyStore props;
        auto out = write_smiles(core::MoleculeRef{t, props}, {.canonical = false, .rooted_at_atom = root}, true);
        ASSERT_TRUE(out) << out.error().message();
        const model::Topology again = stereo_topology(out->smiles);
        model::Topology flipped = t.clone();
        for (AtomId a : {AtomId{0}, AtomId{3}}) {
          auto& tag = flipped.mutable_atom_field(a, &model::AtomProperties::chiral_tag);
          tag = tag == types::ChiralTag::TetrahedralCw ? types::ChiralTag::TetrahedralCcw
                                                       : types::ChiralTag::TetrahedralCw;
        }
        const bool same = test_support::compare_through_order(t, again, out->atom_output_order).empty();
        const bool mirrored = test_support::compare_through_order(flipped, again, out->atom_output_order).empty();
        EXPECT_TRUE(same || mirrored) << out->smiles;
      }
    }
  }
}

TEST(SmilesWrite, LargeMoleculesAndManyFragments) {
  // The traversal keeps its own frame stack: a 30,000-atom chain and ring need no deep recursion.
  std::string chain(30000, 'C');
  EXPECT_EQ(write(stereo_topology(chain)), chain);
  const std::string ring = "C1" + std::string(29998, 'C') + "C1";
  EXPECT_EQ(write(stereo_topology(ring)), ring);
  std::string waters = "O";
  for (int i = 1; i < 20000; ++i) waters += ".O";
  EXPECT_EQ(write(stereo_topology(waters)), waters);
}

std::string repeat(std::string_view unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(SmilesWrite, RingLabelsOfLinkedRings) {
  // In a chain of para-linked cyclohexanes the canonical walk keeps each ring's label open while the
  // chain goes on through the link (chain neighbours are visited before ring neighbours): 1,024
  // rings take every label, and that text stays as it is.
  const model::Topology fits = stereo_topology(repeat("C1CCC(CC1)", 1024));
  auto out = write_full(fits);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_NE(out->smiles.find("%(1024)"), std::string::npos);
  EXPECT_EQ(test_support::compare_through_order(fits, stereo_topology(out->smiles), out->atom_output_order), "");
  // The writes that follow on the same thread take the lowest labels again, freed ones first.
  EXPECT_EQ(write(stereo_topology("C1CC1")), "C1CC1");
  EXPECT_EQ(write(stereo_topology("C1CC2CC3CC4CC5CC6CC7CC8CC9CC%10CC%11CC%11CC%10CC9CC8CC7CC6CC5CC4CC3CC2CC1")),
            "C1CCC2CC3CC4CC5CC6CC7CC8CC9CC%10CC%11CC%11CC%10CC9CC8CC7CC6CC5CC4CC3CC2C1");
}

TEST(SmilesWrite, ChainsOfRingSystemsPastTheLabels) {
  // Ring systems joined by bonds or at single atoms, more of them than there are labels: the
  // canonical walk runs out, and the walk that finishes each system before it goes on writes them
  // with a few labels, a text that reads back as the molecule and writes itself again.
  std::string spiro = "C1CC";
  for (int i = 0; i < 2100; ++i) spiro += i % 2 == 0 ? "C2(CC1)CC" : "C1(CC2)CC";
  spiro += "C1";
  const std::string cases[] = {
      repeat("C1CCC(CC1)", 1025),
      repeat("C1CC2CCC1C2", 1030),
      repeat("c1ccc(cc1)", 1100),
      repeat("C1C[C@H](C)[C@@H](CC1)", 1100) + "C",  // stereocentres beside each link
      repeat("C1CCC(CC1)/C=C/", 1100) + "C",         // links across trans double bonds
      repeat("C1CCC(CC1)C(C1CCCCC1)", 1100) + "C",   // a ring hung from each link
      spiro,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const model::Topology t = stereo_topology(text);
    auto out = write_full(t);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->smiles.find('%'), std::string::npos);
    const model::Topology again = stereo_topology(out->smiles);
    EXPECT_EQ(test_support::compare_through_order(t, again, out->atom_output_order), "");
    EXPECT_EQ(write(again), out->smiles);
  }
}

TEST(DefaultSmilesKey, KeysStructuresWithMapNumbers) {
  const model::PropertyStore props;
  auto empty = write_default_smiles(model::Topology{}, props);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  auto a = write_default_smiles(stereo_topology("[CH3:1]CO"), props);
  auto b = write_default_smiles(stereo_topology("[CH3:2]CO"), props);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // map numbers take part in the key
  auto sp = write_default_smiles(stereo_topology("F[Pt@SP1](F)(Cl)Cl"), props);
  EXPECT_TRUE(sp);
  // A hash left on a bond by a drawing is no part of the key.
  model::Topology wedge = stereo_topology("CC");
  wedge.mutable_bond_field(BondId{0}, &model::Bond::direction) = model::BondDirection::BeginDash;
  auto w = write_default_smiles(wedge, props);
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(*w, "CC");
}

TEST(RandomSmiles, SeedsAndCounts) {
  const model::Topology t = stereo_topology("CC(C)c1ccc(O)cc1C(=O)N");
  model::PropertyStore props;
  const core::MoleculeRef view{t, props};
  auto a = write_random_smiles(view, 8, 7, {});
  auto b = write_random_smiles(view, 8, 7, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_GT(std::set<std::string>(a->begin(), a->end()).size(), 1u);
  auto one = write_random_smiles(view, 4, 1, {});
  auto max = write_random_smiles(view, 4, 2147483647u, {});
  ASSERT_TRUE(one && max);
  EXPECT_EQ(*one, *max);
  auto none = write_random_smiles(view, 0, 5, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto after = write_random_smiles(view, 2, 0, {});  // continues from seed 5
  auto again = write_random_smiles(view, 2, 5, {});
  ASSERT_TRUE(after && again);
  EXPECT_EQ(*after, *again);
  const model::Topology empty;
  auto blanks = write_random_smiles(core::MoleculeRef{empty, props}, 3, 1, {});
  ASSERT_TRUE(blanks);
  EXPECT_EQ(*blanks, (std::vector<std::string>{"", "", ""}));
  // Fragments keep their order by lowest atom.
  const model::Topology two = stereo_topology("O.CCCC");
  auto pieces = write_random_smiles(core::MoleculeRef{two, props}, 5, 3, {});
  ASSERT_TRUE(pieces);
  for (const std::string& s : *pieces) EXPECT_EQ(s.substr(0, 2), "O.") << s;
}

TEST(SmilesTraversal, RingBondFlags) {
  const model::Topology t = stereo_topology("C1CC1CC->[Cu]");
  const std::vector<std::uint8_t> flags = ring_bond_flags(t);
  // Bonds: C0-C1, C1-C2, C2-C3, C3-C4, C4->Cu, then the closure C2-C0.
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 1}));
}

// A bond is flagged when it lies on a cycle of the graph without its dative, hydrogen and zero-order
// bonds: rings, fused and spiro systems and bridged cages flag every ring bond, chains between rings
// and bonds closing a cycle only through a dative bond are not. The row the caller keeps gives the
// same flags after a larger graph left it longer and full of ones.
TEST(SmilesTraversal, RingBondFlagsOfRingSystems) {
  struct Case {
    const char* input;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> outside;  // the unflagged bonds, by their atoms
  };
  const Case cases[] = {
      {"C1CC1C1CC1", {{2, 3}}},
      {"C1CC2CCC1C2", {}},
      {"C1CCC11CCC1", {}},
      {"C12C3C4C1C5C2C3C45", {}},
      {"C1CC1.CCC.C1CCCC1", {{3, 4}, {4, 5}}},
      {"C1CC1CC->[Cu]", {{2, 3}, {3, 4}, {4, 5}}},
      {"N1CCN->[Cu]1", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 4}}},
      {"c1ccccc1-c1ccccc1CCC1CC1", {{5, 6}, {11, 12}, {12, 13}, {13, 14}}},
  };
  std::vector<std::uint8_t> kept(64, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const model::Topology t = stereo_topology(c.input);
    std::vector<std::uint8_t> expected;
    for (const model::Bond& b : t.bonds()) {
      const std::uint64_t u = index(b.begin), v = index(b.end);
      const std::pair<std::uint64_t, std::uint64_t> ends{std::min(u, v), std::max(u, v)};
      const bool out = std::find(c.outside.begin(), c.outside.end(), ends) != c.outside.end();
      expected.push_back(out ? 0 : 1);
    }
    EXPECT_EQ(ring_bond_flags(t), expected);
    ring_bond_flags(t, kept);
    EXPECT_EQ(kept, expected);
  }
}

// Where no bond is left out of the cycle test, the bridge walk also gives the components, as the
// component walk does: pieces found in any order, atoms met out of index order, lone atoms and a
// graph of one piece, and pieces whose atoms interleave in index order (ring labels across dots).
// Where one is (a dative bond), it says so and still gives the flags. The rows kept between calls
// are filled from a larger graph first.
TEST(SmilesTraversal, RingBondFlagsAndComponentsFromOneWalk) {
  struct Case {
    const char* input;
    bool components;
  };
  const Case cases[] = {
      {"C1CC2CCC1C2.CCCCCCCC.O.C1CC1", true},
      {"O.CC(C)(C)C1CC(N)C(O)C1", true},
      {"C(C1CCC1)C2CC2N", true},
      {"C(CC1)CC1.O", true},  // the first piece met 0, 1, 2, 4, 3
      {"[Na+].[Cl-].OC(C(CO)N)C", true},
      {"c1ccccc1-c1ccccc1CCC1CC1", true},
      {"C", true},
      {"C1.C2.C1.C2", true},            // pieces 0 2 and 1 3
      {"C1.C2.O.C1.C2.C3CCC3N", true},  // 0 3, 1 4, the lone 2, then 5 to 9
      {"C1CC1CC->[Cu].O", false},
  };
  std::vector<std::uint8_t> flags(64, 1);
  WriterComponents pieces = writer_components(stereo_topology("CCCC.CCC.CC.C.C.C.C.C.C"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const model::Topology t = stereo_topology(c.input);
    EXPECT_EQ(ring_bond_flags_and_components(t, flags, pieces), c.components);
    EXPECT_EQ(flags, ring_bond_flags(t));
    if (!c.components) continue;
    const WriterComponents expected = writer_components(t);
    EXPECT_EQ(pieces.atoms, expected.atoms);
    EXPECT_EQ(pieces.begin, expected.begin);
  }
}

// A molecule's own smallest rings give the walk's flags and pieces, symmetrised or not, for fused,
// spiro, bridged and caged systems, chains between rings, lone atoms and pieces whose atoms
// interleave in index order. Rings that cannot stand for the graph are refused and leave both to
// the walk: none, an approximate set, rows of a graph of another size, a graph with a bond the cycle
// test leaves out, and rings of another graph of the same size that miss a cycle of this one. The
// rows kept between calls are filled from a larger graph first.
TEST(SmilesTraversal, RingBondFlagsAndComponentsFromHeldRings) {
  const char* const inputs[] = {
      "C1CC1C1CC1",
      "C1CC2CCC1C2",
      "C1CCC11CCC1",
      "C12C3C4C1C5C2C3C45",
      "C1CC1.CCC.C1CCCC1",
      "c1ccccc1-c1ccccc1CCC1CC1",
      "CCO",
      "C",
      "C1.C2.C1.C2",
      "C1.C2.O.C1.C2.C3CCC3N",
      "[Na+].[Cl-].OC(C(CO)N)C",
      "C(CC1)CC1.O",
  };
  std::vector<std::uint8_t> flags(64, 1);
  WriterComponents pieces = writer_components(stereo_topology("CCCC.CCC.CC.C.C.C.C.C.C"));
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const model::Topology t = stereo_topology(input);
    const WriterComponents expected = writer_components(t);
    auto rings = core::compute_ring_info_for_topology(t, false);
    ASSERT_TRUE(rings);
    for (const core::RingFindType type : {core::RingFindType::SymmetricSssr, core::RingFindType::Sssr}) {
      rings->set_find_type(type);
      ASSERT_TRUE(ring_bond_flags_and_components_from_rings(t, &*rings, flags, pieces));
      EXPECT_EQ(flags, ring_bond_flags(t));
      EXPECT_EQ(pieces.atoms, expected.atoms);
      EXPECT_EQ(pieces.begin, expected.begin);
    }
    rings->set_find_type(core::RingFindType::Approximate);
    EXPECT_FALSE(ring_bond_flags_and_components_from_rings(t, &*rings, flags, pieces));
  }
  const model::Topology t = stereo_topology("CCCC1CC1");
  EXPECT_FALSE(ring_bond_flags_and_components_from_rings(t, nullptr, flags, pieces));
  auto smaller = core::compute_ring_info_for_topology(stereo_topology("C1CC1C"), false);
  ASSERT_TRUE(smaller);
  EXPECT_FALSE(ring_bond_flags_and_components_from_rings(t, &*smaller, flags, pieces));
  // Six atoms and six bonds both, the ring at the other end of the chain.
  auto elsewhere = core::compute_ring_info_for_topology(stereo_topology("C1CC1CCC"), false);
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(ring_bond_flags(t), ring_bond_flags(stereo_topology("C1CC1CCC")));
  EXPECT_FALSE(ring_bond_flags_and_components_from_rings(t, &*elsewhere, flags, pieces));
  const model::Topology dative = stereo_topology("N1CCN->[Cu]1");
  auto dative_rings = core::compute_ring_info_for_topology(dative, false);
  ASSERT_TRUE(dative_rings);
  EXPECT_FALSE(ring_bond_flags_and_components_from_rings(dative, &*dative_rings, flags, pieces));
}

// A stored ring state is checked only for index ranges, so it may name rings that are no cycles of
// the graph: a chain bond (alone, beside the true rings, or as a ring of one atom), atoms out of
// bonding order, a bond that joins other atoms, the right count of the wrong rings. Each such state
// leaves the flags and the pieces to the walk, and the text is the one the walk gives; true cycles
// that are not the smallest rings still serve. In 2,4-dimethylidene-1,3-dithietane a chain bond held as a ring changed
// the canonical text.
TEST(SmilesWrite, HeldRingsThatAreNoCyclesWriteAsTheWalk) {
  struct Case {
    const char* input;
    std::vector<std::vector<std::uint64_t>> atom_rings, bond_rings;
    bool serves;
  };
  // C=c1sc(=C)s1: bonds 0 C0=C1, 1 C1-S2, 2 S2-C3, 3 C3=C4, 4 C3-S5, 5 S5-C1; its ring is 1 2 3 5.
  // C1CCC2CCCCC2C1: bonds 0 to 8 along the chain, 9 C9-C0, 10 C8-C3.
  const Case cases[] = {
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}}, {{1, 2, 4, 5}}, true},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}, {0, 1}}, {{1, 2, 4, 5}, {0, 0}}, false},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}, {0, 1, 0, 1}}, {{1, 2, 4, 5}, {0, 0, 0, 0}}, false},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}, {3, 4, 3}}, {{1, 2, 4, 5}, {3, 3, 3}}, false},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}, {0}}, {{1, 2, 4, 5}, {0}}, false},
      {"C=c1sc(=C)s1", {{1, 3, 2, 5}}, {{1, 2, 4, 5}}, false},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}}, {{1, 2, 3, 5}}, false},
      {"C=c1sc(=C)s1", {{1, 2, 3, 5}, {1, 2, 3, 5}}, {{1, 2, 4, 5}, {1, 2, 4, 5}}, true},
      {"C=c1sc(=C)s1", {{0, 1, 2, 3, 4}}, {{0, 1, 2, 3, 0}}, false},
      {"C1CCC2CCCCC2C1",
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 4, 5, 6, 7, 8}},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 4, 5, 6, 7, 10}},
       true},
      {"C1CCC2CCCCC2C1", {{0, 1, 2, 3, 8, 9}, {0, 1, 2, 3, 8, 9}}, {{0, 1, 2, 10, 8, 9}, {0, 1, 2, 10, 8, 9}}, false},
      {"C1CCC2CCCCC2C1", {{0, 1, 2, 3, 8, 9}, {3, 4, 5}}, {{0, 1, 2, 10, 8, 9}, {3, 4, 5}}, false},
  };
  static const model::PropertyStore no_props;
  std::vector<std::uint8_t> flags;
  WriterComponents pieces;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " rings " + std::to_string(c.atom_rings.size()) + " first of " +
                 std::to_string(c.atom_rings[0].size()));
    const model::Topology t = stereo_topology(c.input);
    core::SourceRingInfo rings =
        core::SourceRingInfo::new_empty(core::RingFindType::SymmetricSssr, t.atom_count(), t.bond_count());
    for (std::size_t r = 0; r < c.atom_rings.size(); ++r) {
      ASSERT_TRUE(rings.add_ring(c.atom_rings[r], c.bond_rings[r]));
    }
    EXPECT_EQ(ring_bond_flags_and_components_from_rings(t, &rings, flags, pieces), c.serves);
    if (c.serves) {
      EXPECT_EQ(flags, ring_bond_flags(t));
    }
    for (const SmilesWriteParams& params : {SmilesWriteParams{}, SmilesWriteParams{.canonical = false}}) {
      auto held = write_smiles_text(core::MoleculeRef{t, no_props, &rings}, params);
      auto walked = write_smiles_text(core::MoleculeRef{t, no_props}, params);
      ASSERT_TRUE(held && walked);
      EXPECT_EQ(*held, *walked);
    }
  }
}

// A write given the molecule's rings reads its ring bonds from them, one without them walks the
// graph: the texts are the same, canonical or not, isomeric or not, with stereo, labels across
// dots and bonds the cycle test leaves out.
TEST(SmilesWrite, HeldRingsWriteAsTheWalk) {
  const char* const inputs[] = {
      "C12C3C4C1C5C2C3C45",       "C[C@H]1CC[C@@H](C)CC1", "C/C=C/C1CC2CCC1C2.O",        "C1.C2.O.C1.C2.C3CCC3N",
      "c1ccccc1-c1ccccc1CCC1CC1", "N1CCN->[Cu]1",          "F[C@@]12CC[C@](Cl)(CC1)CC2",
  };
  const SmilesWriteParams param_sets[] = {{}, {.canonical = false}, {.do_isomeric_smiles = false}};
  static const model::PropertyStore no_props;
  for (const char* input : inputs) {
    const model::Topology t = stereo_topology(input);
    auto rings = core::compute_ring_info_for_topology(t, false);
    ASSERT_TRUE(rings);
    for (std::size_t p = 0; p < std::size(param_sets); ++p) {
      SCOPED_TRACE(std::string(input) + " parameter set " + std::to_string(p));
      auto held = write_smiles_text(core::MoleculeRef{t, no_props, &*rings}, param_sets[p]);
      auto walked = write_smiles_text(core::MoleculeRef{t, no_props}, param_sets[p]);
      ASSERT_TRUE(held && walked);
      EXPECT_EQ(*held, *walked);
    }
  }
}

// The writer runs both passes in one call, the stack pass taking the first pass's neighbour order
// where it can; every table it fills must be those of the two passes run apart. The cases have
// ring closures at branch points, several fragments and a ring atom with more neighbours than are
// sorted stably, under tied and distinct ranks, random keys, bond symbols and bonds left out.
TEST(SmilesTraversal, BothPassesInOneCallAsApart) {
  std::string hub = "C1CC[U]1";
  for (int i = 0; i < 22; ++i) hub += "(C)";
  std::string hub_start = "[U]12";
  for (int i = 0; i < 22; ++i) hub_start += "(C)";
  hub_start += "CCC1CC2";
  const std::string inputs[] = {
      "C1CC2CCC1C2",
      "C12C3C4C1C5C2C3C45",
      "c1ccccc1-c1ccccc1CCC1CC1",
      "C1CC1.CCC.C1CCCC1",
      "C1CCC11CCC1",
      "CC(C)(C)C1CC(N)C(O)C1",
      hub,
      hub_start,
  };
  enum class Ranks { ByIndex, Tied, Reversed };
  struct Variant {
    Ranks ranks;
    bool random;
    bool symbols;
    bool some_out;
  };
  const Variant variants[] = {
      {Ranks::ByIndex, false, false, false},  {Ranks::Tied, false, false, false},
      {Ranks::Reversed, false, false, false}, {Ranks::Tied, false, true, false},
      {Ranks::ByIndex, false, false, true},   {Ranks::Tied, false, false, true},
      {Ranks::Tied, true, false, false},
  };
  struct Run {
    TraversalState state;
    std::vector<std::uint8_t> first_colors;
  };
  for (const std::string& input : inputs) {
    const model::Topology t = stereo_topology(input);
    const std::uint64_t n = t.atom_count();
    const std::vector<std::uint8_t> flags = ring_bond_flags(t);
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      SCOPED_TRACE(input + " variant " + std::to_string(v));
      const Variant& var = variants[v];
      std::vector<std::uint32_t> ranks(n, 0);
      for (std::uint64_t a = 0; a < n; ++a) {
        if (var.ranks == Ranks::ByIndex) ranks[a] = static_cast<std::uint32_t>(a);
        if (var.ranks == Ranks::Reversed) ranks[a] = static_cast<std::uint32_t>(n - a);
      }
      std::vector<std::string> symbols;
      if (var.symbols) {
        for (std::uint64_t b = 0; b < t.bond_count(); ++b) symbols.push_back(b % 2 == 0 ? "-" : "");
      }
      std::vector<std::uint8_t> in_play;
      if (var.some_out) {
        for (std::uint64_t b = 0; b < t.bond_count(); ++b) in_play.push_back(b % 3 == 1 ? 0 : 1);
      }
      const auto run = [&](bool together, bool bond_order = true) {
        RandomState random{123456789};
        const TraversalInputs in{.ranks = ranks,
                                 .ring_flags = flags,
                                 .bonds_in_play = in_play,
                                 .bond_symbols = symbols,
                                 .random = var.random ? &random : nullptr};
        Run r;
        r.state.reset(t, bond_order);
        r.first_colors = r.state.colors;
        for (std::uint64_t a = 0; a < n; ++a) {
          if (r.state.colors[a] != 0) continue;
          if (together) {
            EXPECT_TRUE(traverse_fragment(t, in, AtomId{a}, r.first_colors, r.state).has_value());
          } else {
            EXPECT_TRUE(find_ring_closures(t, in, AtomId{a}, r.first_colors, r.state.ring_closures).has_value());
            EXPECT_TRUE(build_traversal_stack(t, in, AtomId{a}, r.state).has_value());
          }
        }
        return r;
      };
      const Run apart = run(false);
      const Run together = run(true);
      // Without the written bond orders, which only the stack stereo reads, the rest is the same.
      const Run unordered = run(true, false);
      EXPECT_EQ(unordered.state.stack, apart.state.stack);
      EXPECT_EQ(unordered.state.colors, apart.state.colors);
      EXPECT_EQ(unordered.state.ring_ids, apart.state.ring_ids);
      EXPECT_TRUE(unordered.state.bond_order.bonds.empty());
      EXPECT_EQ(together.state.stack, apart.state.stack);
      EXPECT_EQ(together.state.colors, apart.state.colors);
      EXPECT_EQ(together.first_colors, apart.first_colors);
      EXPECT_EQ(together.state.ring_ids, apart.state.ring_ids);
      EXPECT_EQ(together.state.ring_closure_opened, apart.state.ring_closure_opened);
      for (std::uint64_t a = 0; a < n; ++a) {
        const AtomId id{a};
        EXPECT_TRUE(std::ranges::equal(together.state.ring_closures.of(id), apart.state.ring_closures.of(id)))
            << "ring closures of atom " << a;
        EXPECT_TRUE(std::ranges::equal(together.state.bond_order.of(id), apart.state.bond_order.of(id)))
            << "bond order of atom " << a;
      }
    }
  }
}

TEST(TraversalState, TheFragmentsOfOneMoleculeShareThePassTables) {
  // The passes' tables are sized to the whole molecule: made again for each fragment, a molecule of
  // many small parts would pay its whole size once a part.
  const model::Topology t = stereo_topology("CC.CCO.C1CC1.N");
  const std::vector<std::uint8_t> flags = ring_bond_flags(t);
  std::vector<std::uint32_t> ranks(t.atom_count());
  std::iota(ranks.begin(), ranks.end(), 0u);
  const TraversalInputs in{.ranks = ranks, .ring_flags = flags};
  TraversalState st;
  st.reset(t);
  std::vector<std::uint8_t> colors = st.colors;
  const void* tables = nullptr;
  int fragments = 0;
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (st.colors[a] != 0) continue;
    ASSERT_TRUE(traverse_fragment(t, in, AtomId{a}, colors, st).has_value());
    if (tables == nullptr) tables = st.pass_tables.get();
    EXPECT_EQ(st.pass_tables.get(), tables) << "fragment " << fragments;
    ++fragments;
  }
  EXPECT_EQ(fragments, 4);
  ASSERT_NE(tables, nullptr);
  st.reset(t);
  EXPECT_EQ(st.pass_tables.get(), tables);
}

TEST(TraversalState, AResetAfterARefusedPassFreesTheLabelsThePassTook) {
  // The stack pass is refused at its first atom, after that atom opened its ring's label; a state
  // reset after it must label the ring as a fresh state does.
  const model::Topology t = stereo_topology("C1CCCCC1");
  const std::vector<std::uint8_t> flags = ring_bond_flags(t);
  std::vector<std::uint32_t> ranks(t.atom_count());
  std::iota(ranks.begin(), ranks.end(), 0u);
  const TraversalInputs in{.ranks = ranks, .ring_flags = flags};
  const auto find_closures = [&](TraversalState& st) {
    st.reset(t);
    std::vector<std::uint8_t> colors = st.colors;
    EXPECT_TRUE(find_ring_closures(t, in, AtomId{0}, colors, st.ring_closures).has_value());
  };
  TraversalState fresh;
  find_closures(fresh);
  ASSERT_TRUE(build_traversal_stack(t, in, AtomId{0}, fresh).has_value());

  TraversalState reused;
  find_closures(reused);
  ASSERT_EQ(reused.ring_closures.of(AtomId{0}).size(), 1u);
  reused.ring_closures.push(AtomId{0}, BondId{2});  // atoms 2 and 3: not a bond of atom 0
  EXPECT_FALSE(build_traversal_stack(t, in, AtomId{0}, reused).has_value());
  find_closures(reused);
  ASSERT_TRUE(build_traversal_stack(t, in, AtomId{0}, reused).has_value());
  EXPECT_EQ(reused.stack, fresh.stack);
  EXPECT_EQ(reused.ring_ids, fresh.ring_ids);
}

TEST(SmilesWrite, TheTextTakesTheStorageHandedBackAndLeavesItEmpty) {
  // The storage holds the last text, longer or shorter than the next, as a caller hands it back.
  static const model::PropertyStore no_props;
  const std::string inputs[] = {"OCC", "C1CC2CCC1C2", "CC.O", std::string(90, 'C'), "N"};
  std::string storage = "c1ccccc1" + std::string(50, 'x');
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const model::Topology t = stereo_topology(input);
    const std::string expected = write(t);
    auto text = write_smiles_text(core::MoleculeRef{t, no_props}, {}, &storage);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected);
    EXPECT_TRUE(storage.empty());
    storage.swap(*text);
  }
}

}  // namespace
}  // namespace quillmere::smiles
