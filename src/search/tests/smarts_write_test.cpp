// SMARTS writing: atom and bond tokens from molecule rows and from predicate trees, the fragment
// walk of the writer, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/match_fixture.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using test::graph_of;
using types::BondOrder;
using types::ChiralTag;

std::string written(const model::QueryGraph& g, const SmartsWriteParams& params = {}) {
  auto r = query_graph_to_smarts(g, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::string("<failed>");
}

std::string failure(const model::QueryGraph& g, const SmartsWriteParams& params = {}) {
  auto r = query_graph_to_smarts(g, params);
  return r ? "written: " + *r : r.error().message();
}

// ---- atoms of molecule origin -------------------------------------------------------------------

model::QueryAtom carrier_atom(unsigned z) {
  model::QueryAtom a;
  a.identity = model::AtomIdentity::element(*types::Element::from_atomic_number(z));
  a.predicate = AtomPredicate::AtomicNumber{static_cast<std::uint8_t>(z)};
  a.predicate_origin = model::PredicateOrigin::CarrierDerived;
  return a;
}

TEST(SmartsAtomToken, MoleculeAtomsAreWrittenFromTheirFields) {
  struct Case {
    const char* name;
    model::QueryAtom atom;
    bool isomeric;
    std::string_view text;
  };
  model::QueryAtom mapped = carrier_atom(6);
  mapped.properties.atom_map = 3;
  model::QueryAtom iron = carrier_atom(26);
  iron.properties.formal_charge = 2;
  model::QueryAtom chlorine = carrier_atom(17);
  chlorine.properties.isotope = 37;
  model::QueryAtom chiral = carrier_atom(6);
  chiral.properties.chiral_tag = ChiralTag::TetrahedralCcw;
  chiral.properties.explicit_hydrogens = 1;
  model::QueryAtom anion = carrier_atom(8);
  anion.properties.formal_charge = -2;
  model::QueryAtom aromatic = carrier_atom(6);
  aromatic.properties.is_aromatic = true;
  model::QueryAtom mapped_by_property = carrier_atom(7);
  std::ignore = mapped_by_property.properties.props.insert(types::PropertyText("molAtomMapNumber"),
                                                           model::PropertyValue::of_string(types::PropertyText("12")));
  const Case cases[] = {
      {"map number", mapped, true, "[#6:3]"},
      {"charged metal", iron, true, "[Fe+2]"},
      {"isotope", chlorine, true, "[37#17]"},
      {"chirality with one hydrogen", chiral, true, "[#6@H]"},
      {"chirality off", chiral, false, "[#6]"},
      {"double negative", anion, true, "[#8-2]"},
      {"aromatic carbon is still #6", aromatic, true, "[#6]"},
      {"map number property", mapped_by_property, true, "[#7:12]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartsWriteParams params;
    params.do_isomeric_smiles = c.isomeric;
    params.include_atom_maps = false;  // molecule atoms keep their map numbers regardless
    auto r = write_query_atom_smarts(c.atom, params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.text);
  }
  model::QueryAtom bad_map = carrier_atom(6);
  std::ignore = bad_map.properties.props.insert(types::PropertyText("molAtomMapNumber"),
                                                model::PropertyValue::of_string(types::PropertyText("x")));
  auto r = write_query_atom_smarts(bad_map, {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().get_if<SmartsWriteError::AtomMapInt>(), nullptr);
}

// ---- atoms with an explicit query ---------------------------------------------------------------

model::QueryAtom query_atom(AtomPredicateTree tree) {
  model::QueryAtom a;
  a.identity = model::AtomIdentity::element(*types::Element::from_atomic_number(6));
  a.predicate = std::move(tree);
  return a;
}

AtomPredicateTree carbon() { return AtomPredicate::AtomType{6, false}; }
AtomPredicateTree ring() { return AtomPredicate::InRing{}; }

TEST(SmartsAtomToken, PredicateTreesWithNegationAndPrecedence) {
  struct Case {
    const char* name;
    AtomPredicateTree tree;
    std::string_view text;
  };
  const Case cases[] = {
      {"aliphatic carbon", carbon(), "C"},
      {"aromatic nitrogen", AtomPredicate::AtomType{7, true}, "n"},
      {"aliphatic iron", AtomPredicate::AtomType{26, false}, "[Fe]"},
      {"any", AtomPredicate::Any{}, "*"},
      {"negated any", AtomPredicateTree::negate(AtomPredicate::Any{}), "[!*]"},
      {"aromatic carbon in a ring", AtomPredicateTree::all_of({AtomPredicate::AtomType{6, true}, ring()}), "[c&R]"},
      {"and over or",
       AtomPredicateTree::all_of({AtomPredicateTree::any_of({carbon(), AtomPredicate::AtomType{7, false}}), ring()}),
       "[C,N;R]"},
      // Nested ANDs are one AND: written as the reader nests them, from the left, so the text reads
      // back as itself.
      {"and of and over or",
       AtomPredicateTree::all_of(
           {carbon(),
            AtomPredicateTree::all_of({ring(), AtomPredicateTree::any_of({AtomPredicate::AtomType{7, false},
                                                                          AtomPredicate::AtomType{8, false}})})}),
       "[C&R;N,O]"},
      {"negated and", AtomPredicateTree::negate(AtomPredicateTree::all_of({carbon(), ring()})), "[!C,!R]"},
      {"negated or", AtomPredicateTree::negate(AtomPredicateTree::any_of({carbon(), ring()})), "[!C&!R]"},
      {"double negation", AtomPredicateTree::negate(AtomPredicateTree::negate(carbon())), "C"},
      {"ring count below zero", AtomPredicate::NumAtomRings{-1}, "[R]"},
      {"neutral charge", AtomPredicate::FormalCharge{0}, "[+0]"},
      {"negative charge one", AtomPredicate::NegativeFormalCharge{1}, "[-]"},
      {"charge minus three", AtomPredicate::FormalCharge{-3}, "[-3]"},
      {"isotope", AtomPredicate::Isotope{13}, "[13*]"},
      {"hydrogens at least", AtomPredicate::ImplicitHydrogenCountLessEqual{2}, "[h{2-}]"},
      {"degree at least", AtomPredicate::ExplicitDegreeLessEqual{3}, "[D{3-}]"},
      {"degree at most", AtomPredicate::DegreeGreaterEqual{2}, "[D{-2}]"},
      {"ring size at least", AtomPredicate::InRingOfSizeLessEqual{5}, "[k{5-}]"},
      {"hybridisation", AtomPredicate::HybridizationMatch{types::Hybridization::Sp3}, "[^3]"},
      {"unsaturated", AtomPredicate::IsUnsaturated{}, "[$(*=,:,#*)]"},
      {"range",
       AtomPredicate::Range{model::AtomRangeQuery{.bounds = {model::AtomRangeBounds::Inclusive{.lower = 1, .upper = 3}},
                                                  .data_function = {model::AtomRangeFunction::TotalDegree{}}}},
       "[X{1-3}]"},
      {"negative charge bound swaps the letter",
       AtomPredicate::Range{model::AtomRangeQuery{.bounds = {model::AtomRangeBounds::GreaterEqual{-2}},
                                                  .data_function = {model::AtomRangeFunction::FormalCharge{}}}},
       "[-{-2-}]"},
      {"unwritable leaf becomes any", AtomPredicate::IsBridgehead{}, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = write_query_atom_smarts(query_atom(c.tree), {});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.text);
  }
}

TEST(SmartsAtomToken, RefusalsOfTheTreeWriter) {
  struct Case {
    const char* name;
    AtomPredicateTree tree;
    std::string_view message;
  };
  const Case cases[] = {
      {"or above and below and",
       AtomPredicateTree::any_of(
           {AtomPredicateTree::all_of({AtomPredicateTree::any_of({carbon(), ring()}), ring()}), carbon()}),
       "This is a non-smartable query - OR above and below AND in the binary tree"},
      {"xor", AtomPredicateTree::one_of({carbon(), ring()}), "SMARTS writer does not support XOR query composites"},
      {"one child", AtomPredicateTree::all_of({carbon()}),
       "SMARTS atom composite query requires at least two children"},
      {"atom list", AtomPredicate::AtomicNumberIn{{6, 7}},
       "Can't write smarts for this query atom type: AtomAtomicNumberIn"},
      {"charge without magnitude", AtomPredicate::FormalCharge{std::numeric_limits<std::int32_t>::min()},
       "source abs(INT_MIN) is undefined for formal-charge query -2147483648"},
      {"recursive without graph", AtomPredicate::RecursiveSmarts{}, "recursive SMARTS query has no query molecule"},
      {"aromatic dummy type", AtomPredicate::AtomType{0, true}, "Atomic number not found: 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = write_query_atom_smarts(query_atom(c.tree), {});
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(SmartsAtomToken, MapNumbersSymbolsAndRecursiveQueries) {
  model::QueryAtom mapped = query_atom(carbon());
  mapped.properties.atom_map = 4;
  EXPECT_EQ(*write_query_atom_smarts(mapped, {}), "[C:4]");
  SmartsWriteParams no_maps;
  no_maps.include_atom_maps = false;
  EXPECT_EQ(*write_query_atom_smarts(mapped, no_maps), "C");

  model::QueryAtom symbol = query_atom(AtomPredicateTree::all_of({AtomPredicate::AtomicNumber{6}, ring()}));
  std::ignore = symbol.properties.props.insert(types::PropertyText("smilesSymbol"),
                                               model::PropertyValue::of_string(types::PropertyText("Q")));
  EXPECT_EQ(*write_query_atom_smarts(symbol, {}), "[Q;R]");

  const model::QueryGraph g = graph_of("[$(C=O),!$(CN)]");
  EXPECT_EQ(written(g), "[$(C=O),!$(CN)]");
  SmartsWriteParams rooted;
  rooted.rooted_at_atom = 1;  // inside the nested graphs too: "C" alone has one atom
  const model::QueryGraph nested = graph_of("[$(C)]N");
  EXPECT_EQ(failure(nested, rooted), "rooted atom index 1 is out of range");
}

// Chirality written inside brackets reads back as a leaf of its own; the atom's tag carries it.
TEST(SmartsAtomToken, ChiralityLeavesAreWrittenThroughTheAtomTag) {
  for (std::string_view text : {"[C@H](F)(Cl)Br", "[C@@](F)(Cl)(Br)I", "F[C@&H1](Cl)Br"}) {
    SCOPED_TRACE(text);
    const std::string once = written(graph_of(text));
    EXPECT_NE(once.find('@'), std::string::npos) << once;
    EXPECT_EQ(written(graph_of(once)), once);
  }
  // A negated chirality stays with its negation: "[C!@]" was written "[C@&!]", which no reader takes.
  // Written after F, the implicit hydrogen's place turns the mark. Where the atom's own mark is not
  // written the leaf keeps its own, and the "!" never stands alone ("[!&C]").
  for (const auto& [text, expected] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"[C!@](F)(Cl)Br", "F[C&!@@](Cl)Br"},
           {"[C!@@](F)(Cl)Br", "F[C&!@](Cl)Br"},
           {"[!@;C](F)(Cl)Br", "F[!@@&C](Cl)Br"},
           {"[C;!@@](F)(Cl)Br", ""},
           {"[!@](F)(Cl)Br", ""},
           {"[@](F)(Cl)Br", ""},
           {"[@:1](F)(Cl)Br", ""},
           // An OR with "*" reads as any atom, its mark kept: "*" and the mark would read as the mark.
           {"[*,N&@@](F)(Cl)Br", "F[@](Cl)Br"},
           // Class marks are written as they stand (an atom without neighbours takes the smallest
           // number of its class); left out, as without isomeric output, a mark must not leave a
           // bare charge, which reads as a bond.
           {"[@TB20-]", "[@TB1&-]"},
           {"[@SP1&R]C", "[@SP1&R]C"}}) {
    SCOPED_TRACE(text);
    const std::string once = written(graph_of(text));
    if (!expected.empty()) {
      EXPECT_EQ(once, expected);
    }
    EXPECT_EQ(written(graph_of(once)), once);
    SmartsWriteParams flat;
    flat.do_isomeric_smiles = false;
    const std::string plain = written(graph_of(text), flat);
    EXPECT_EQ(plain.find('@'), std::string::npos) << plain;
    static_cast<void>(graph_of(plain));
  }
}

// A mass form ("13C") is one primitive of two tests. Negated and written through De Morgan it
// became an OR, which an AND under an OR cannot hold ("[C&!0c,N]" was refused); written "13*&C" it
// read back without the element and aromaticity the atom was read with.
TEST(SmartsAtomToken, MassFormsStayOnePrimitive) {
  struct Case {
    std::string_view smarts, written;
  };
  const Case cases[] = {
      {"[C&!0c,N]", "[C&!0c,N]"},      {"[!13C]", "[!13C]"}, {"[!2H3;R]", "[!2H3&R]"},
      {"[!13#26,Fe]", "[!13#26,#26]"}, {"[13C]", "[13C]"},   {"[2c;R]", "[2c&R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph first = graph_of(c.smarts);
    EXPECT_EQ(written(first), c.written);
    const model::QueryGraph back = graph_of(written(first));
    ASSERT_EQ(back.atoms.size(), 1u);
    EXPECT_EQ(test::tree_text(back.atoms[0].predicate), test::tree_text(first.atoms[0].predicate));
    EXPECT_EQ(back.atoms[0].identity, first.atoms[0].identity);
    EXPECT_EQ(back.atoms[0].properties.is_aromatic, first.atoms[0].properties.is_aromatic);
  }
  // A mass number and an element in two clauses make the pair once an AND reads them side by side.
  EXPECT_EQ(written(graph_of("[13;C&R]")), "[13C&R]");
  EXPECT_EQ(written(graph_of("[13C&R]")), "[13C&R]");
}

// A mark alone as one alternative of an OR tests nothing, so the alternative holds for every atom;
// written as nothing, the OR had one alternative fewer.
TEST(SmartsAtomToken, AMarkAsAnAlternativeIsKept) {
  for (std::string_view text : {"[O,@]C", "[$(*~N),N&X2,@@]C", "[O,!@]C"}) {
    SCOPED_TRACE(text);
    const model::QueryGraph first = graph_of(text);
    const std::string once = written(first);
    const model::QueryGraph back = graph_of(once);
    EXPECT_EQ(written(back), once);
    for (std::string_view smiles : {"CCO", "C[C@H](N)O", "c1ccncc1"}) {
      SCOPED_TRACE(smiles);
      EXPECT_EQ(test::mappings(back, test::Target(smiles)).size(), test::mappings(first, test::Target(smiles)).size())
          << once;
    }
  }
}

// Square-planar, trigonal-bipyramidal and octahedral marks, and allene marks, are written where they
// stand, numbered for the written order of the neighbours; they were left out.
TEST(SmartsAtomToken, NonTetrahedralChiralityIsWritten) {
  struct Case {
    std::string_view smarts;
    std::optional<std::uint64_t> root;
    std::string_view written;
  };
  const Case cases[] = {
      {"[Pt@SP1](F)(Cl)(Br)I", std::nullopt, "[#78&@SP1](F)(Cl)(Br)I"},
      {"[Pt@SP2](F)(Cl)(Br)I", std::nullopt, "[#78&@SP2](F)(Cl)(Br)I"},
      // Written from F the ring of ligands Cl-F-Br-I is a Z in the order F, Cl, Br, I.
      {"Cl[Pt@SP1](F)(Br)I", 2, "F[#78&@SP3](Cl)(Br)I"},
      {"[As@TB5](F)(Cl)(Br)(I)N", std::nullopt, "[#33&@TB5](F)(Cl)(Br)(I)N"},
      {"F[Co@OH15](Cl)(Br)(I)(N)O", std::nullopt, "F[#27&@OH15](Cl)(Br)(I)(N)O"},
      {"[Pt@SP1,Pd](F)(Cl)(Br)I", std::nullopt, "[#78&@SP1,#46](F)(Cl)(Br)I"},
      {"[Pt!@SP2](F)(Cl)(Br)I", std::nullopt, "[#78&!@SP2](F)(Cl)(Br)I"},
      {"C=[C@AL1]=C", std::nullopt, "C=[C&@AL1]=C"},
      // An OR leaves the atom's tag tetrahedral without its number; the class form keeps it.
      {"[X2,H&@TH1]C", std::nullopt, "[X2,H1&@TH1]C"},
      {"[X2,C@TH2]C", std::nullopt, "[X2,C&@TH2]C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    SmartsWriteParams params;
    params.rooted_at_atom = c.root;
    const std::string once = written(graph_of(c.smarts), params);
    EXPECT_EQ(once, c.written);
    EXPECT_EQ(written(graph_of(once)), once);
  }
}

// A mark is written on every atom that carries one, also where the query cannot tell the atom's
// neighbours apart: with chirality used, a marked query atom finds only marked target atoms, so the
// text without the mark found more. Marks on centres keep their sense in the written order.
TEST(SmartsWriter, MarksOfEveryAtomAreWritten) {
  struct Case {
    std::string_view smarts, written;
  };
  const Case cases[] = {
      {"C[C@H](C)C", "C[C@&H1](C)C"},
      {"C[C@H](C)CC", "C[C@&H1](C)CC"},
      {"*[C@](*)(*)*", "*[C@](*)(*)*"},
      {"Cl[C@TH1]", "Cl[C@]"},
      {"[C@@]", "[C@@]"},
      {"F[C@H](Cl)Br", "F[C@&H1](Cl)Br"},
      {"[C;H3][C@H]([C;H2]C)C", "[C&H3][C@&H1]([C&H2]C)C"},
      {"[C:1][C@H]([C:2])C", "[C:1][C@&H1]([C:2])C"},
      {"C[C@H]1CC[C@@H](C)CC1", "C[C@&H1]1CC[C@@&H1](C)CC1"},
  };
  SubstructMatchParams chiral;
  chiral.use_chirality = true;
  const test::Target targets[] = {test::Target("CC(C)CC"), test::Target("C[C@@H](Cl)CC"), test::Target("F[C@H](Cl)Br"),
                                  test::Target("C[C@H]1CC[C@H](C)CC1")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph first = graph_of(c.smarts);
    EXPECT_EQ(written(first), c.written);
    const model::QueryGraph back = graph_of(written(first));
    for (const test::Target& t : targets) EXPECT_EQ(test::mappings(back, t, chiral), test::mappings(first, t, chiral));
  }
}

// ---- bonds --------------------------------------------------------------------------------------

model::QueryGraph two_atoms(BondPredicateTree bond, model::PredicateOrigin origin = model::PredicateOrigin::Explicit,
                            BondOrder order = BondOrder::Single) {
  model::QueryGraph g = graph_of("CC");
  g.bonds[0].predicate = std::move(bond);
  g.bonds[0].predicate_origin = origin;
  g.bonds[0].bond.order = order;
  return g;
}

BondPredicateTree order(BondOrder o) { return BondPredicate::Order{o}; }

TEST(SmartsBondToken, PredicateTrees) {
  struct Case {
    const char* name;
    BondPredicateTree tree;
    std::string_view text;
  };
  const Case cases[] = {
      {"negated single", BondPredicateTree::negate(order(BondOrder::Single)), "C!-C"},
      {"single in ring", BondPredicateTree::all_of({order(BondOrder::Single), BondPredicate::IsInRing{true}}), "C-&@C"},
      {"double or triple", BondPredicateTree::any_of({order(BondOrder::Double), order(BondOrder::Triple)}), "C=,#C"},
      {"negated and",
       BondPredicateTree::negate(BondPredicateTree::all_of({order(BondOrder::Single), BondPredicate::IsInRing{true}})),
       "C!-,!@C"},
      {"single or aromatic is the default", BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}, "CC"},
      // Where the default bond cannot stand for itself it is written as the reader's own form, "/",
      // which gives the bond a direction only as the first primitive, where no double bond reads it
      // (beside one it is spelled out, LeadingSingleOrAromaticTests).
      {"negated single or aromatic",
       BondPredicateTree::negate(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}), "C!/C"},
      {"double and not single or aromatic",
       BondPredicateTree::all_of({order(BondOrder::Double), BondPredicateTree::negate(BondPredicate::OrderIn{
                                                                {BondOrder::Single, BondOrder::Aromatic}})}),
       "C=&!/C"},
      {"double and single or aromatic",
       BondPredicateTree::all_of(
           {order(BondOrder::Double), BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}}),
       "C=&/C"},
      {"double or single or aromatic",
       BondPredicateTree::any_of(
           {order(BondOrder::Double), BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}}),
       "C=,/C"},
      {"single or aromatic first",
       BondPredicateTree::all_of(
           {BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}, BondPredicate::IsInRing{true}}),
       "C/&@C"},
      {"single double aromatic", BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Double, BondOrder::Aromatic}},
       "C-,=,:C"},
      {"any", BondPredicate::Any{}, "C~C"},
      {"quadruple", order(BondOrder::Quadruple), "C$C"},
      {"zero", order(BondOrder::Zero), "C~C"},
      {"ionic has no symbol", order(BondOrder::Ionic), "C~C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(two_atoms(c.tree)), c.text);
  }

  struct Refusal {
    const char* name;
    BondPredicateTree tree;
    std::string_view message;
  };
  const Refusal refusals[] = {
      {"aromatic then single", BondPredicate::OrderIn{{BondOrder::Aromatic, BondOrder::Single}},
       "Can't write smarts for this query bond type: BondOrderIn"},
      {"three children",
       BondPredicateTree::all_of({order(BondOrder::Single), order(BondOrder::Single), order(BondOrder::Single)}),
       "SMARTS bond composite query requires at least two children"},
      {"ring size", BondPredicate::MinRingSize{5}, "Can't write smarts for this query bond type: BondMinRingSize"},
      {"direction without a mark", BondPredicate::Direction{types::BondDirection::BeginWedge},
       "Can't write smarts for this bond dir type: BeginWedge"},
      {"xor", BondPredicateTree::one_of({order(BondOrder::Single), order(BondOrder::Double)}),
       "SMARTS writer does not support XOR query composites"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(failure(two_atoms(r.tree)), r.message);
  }
}

// A dative arrow beside other primitives, or on a ring bond, stays a test of its own order: it was
// written "~", which reads back as any bond.
TEST(SmartsBondToken, DativeArrowsInsideExpressionsAreKept) {
  for (std::string_view text : {"C-<-N", "C-&->N", "C=,<-N", "C@;->N", "C->1CC1", "C1CC<-1"}) {
    SCOPED_TRACE(text);
    const model::QueryGraph first = graph_of(text);
    const std::string once = written(first);
    EXPECT_TRUE(once.find("->") != std::string::npos || once.find("<-") != std::string::npos) << once;
    const model::QueryGraph back = graph_of(once);
    ASSERT_EQ(back.bonds.size(), first.bonds.size());
    EXPECT_EQ(test::tree_text(back.bonds.back().predicate), test::tree_text(first.bonds.back().predicate)) << once;
    EXPECT_EQ(written(back), once);
  }
}

// An arrow first in a chain bond's expression makes the bond dative when read, whatever follows, so
// a test that begins with one is written after a "~&", which the reader drops again; a ring bond
// keeps the expression as read and is written as it is.
TEST(SmartsBondToken, LeadingArrowsDoNotMakeTheBondDative) {
  for (std::string_view text : {"C~&!->&-N", "C~&->,=N", "C~&<-&@N", "C1CC->&@1", "C1CC!->,=1"}) {
    SCOPED_TRACE(text);
    const model::QueryGraph first = graph_of(text);
    const std::string once = written(first);
    const model::QueryGraph back = graph_of(once);
    ASSERT_EQ(back.bonds.size(), first.bonds.size());
    EXPECT_EQ(test::tree_text(back.bonds.back().predicate), test::tree_text(first.bonds.back().predicate)) << once;
    EXPECT_EQ(back.bonds.back().bond.order, first.bonds.back().bond.order) << once;
    EXPECT_EQ(written(back), once);
  }
  EXPECT_EQ(written(graph_of("C~&!->&-N")), "C~&!->&-N");
}

// A single-or-aromatic test first in an expression, its direction dropped by the traversal (no
// double bond needs it), is written "/": spelled "-,:" it made an OR, which an AND under an OR
// cannot hold. Beside a double bond a "/" would give the bond a direction it does not have.
TEST(SmartsBondToken, LeadingSingleOrAromaticTests) {
  struct Case {
    std::string_view smarts, written;
  };
  const Case cases[] = {
      {"C/&@,=C", "C/&@,=C"},
      {"C/&@C", "C/&@C"},
      {"C/&@C=CC", "C-,:;@C=CC"},
      {"C\\&!@,#C", "C/&!@,#C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph first = graph_of(c.smarts);
    EXPECT_EQ(written(first), c.written);
    const model::QueryGraph back = graph_of(written(first));
    EXPECT_EQ(written(back), c.written);
  }
}

// A single-or-aromatic test that was read single, from a "/" between aromatic atoms, is written
// "/": written as nothing it read back aromatic.
TEST(SmartsBondToken, ASingleBondBetweenAromaticAtomsKeepsItsOrder) {
  // Each bond's order and test, in no particular order: the ring may be written from another bond.
  const auto bonds_of = [](const model::QueryGraph& g) {
    std::vector<std::pair<BondOrder, std::string>> out;
    for (const model::QueryBond& b : g.bonds) out.emplace_back(b.bond.order, test::tree_text(b.predicate));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (std::string_view text : {"c/c", "c1cccc/c1", "c1cccc\\n1", "cc"}) {
    SCOPED_TRACE(text);
    const model::QueryGraph first = graph_of(text);
    const model::QueryGraph back = graph_of(written(first));
    EXPECT_EQ(bonds_of(back), bonds_of(first)) << written(first);
    EXPECT_EQ(written(back), written(first));
  }
  EXPECT_EQ(written(graph_of("c/c")), "c/c");
  EXPECT_EQ(written(graph_of("cc")), "cc");
}

TEST(SmartsBondToken, MoleculeBondsAreWrittenFromTheirOrder) {
  const auto carrier = [](BondOrder o) { return two_atoms({}, model::PredicateOrigin::CarrierDerived, o); };
  EXPECT_EQ(written(carrier(BondOrder::Single)), "C-C");
  EXPECT_EQ(written(carrier(BondOrder::Double)), "C=C");
  EXPECT_EQ(written(carrier(BondOrder::Triple)), "C#C");
  // No symbol of its own: "~" keeps the default single-or-aromatic bond from standing in for it.
  EXPECT_EQ(written(carrier(BondOrder::Hydrogen)), "C~C");
  EXPECT_EQ(written(carrier(BondOrder::Dative)), "C->C");
  SmartsWriteParams no_dative;
  no_dative.include_dative_bonds = false;
  EXPECT_EQ(written(carrier(BondOrder::Dative), no_dative), "C-C");
  model::QueryGraph backwards = carrier(BondOrder::Dative);
  std::swap(backwards.bonds[0].bond.begin, backwards.bonds[0].bond.end);
  EXPECT_EQ(written(backwards), "C<-C");
  model::QueryGraph aromatic = carrier(BondOrder::Aromatic);
  aromatic.bonds[0].bond.is_aromatic = true;
  EXPECT_EQ(written(aromatic), "C:C");
}

// ---- the writer ---------------------------------------------------------------------------------

TEST(SmartsWriter, FragmentsRootsAndOrders) {
  auto empty = write_query_graph_smarts(model::QueryGraph{}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_TRUE(empty->atom_output_order.empty());
  EXPECT_FALSE(empty->output_state.has_value());

  const model::QueryGraph g = graph_of("CO.N");
  auto out = write_query_graph_smarts(g, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "CO.N");
  EXPECT_EQ(out->atom_output_order, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(out->bond_output_order, (std::vector<std::uint64_t>{0}));
  ASSERT_TRUE(out->output_state.has_value());
  auto computed = out->output_state->find_computed_list();
  ASSERT_TRUE(computed && *computed);
  EXPECT_EQ((*computed)->size(), 2u);

  SmartsWriteParams rooted;
  rooted.rooted_at_atom = 1;
  EXPECT_EQ(written(g, rooted), "OC.N");
  rooted.rooted_at_atom = 3;
  EXPECT_EQ(failure(g, rooted), "rooted atom index 3 is out of range");

  // A fragment starts at its first atom without a tetrahedral tag.
  const model::QueryGraph chiral = graph_of("[C@@H](F)(Cl)Br");
  const std::string text = written(chiral);
  EXPECT_EQ(text.substr(0, 1), "F") << text;
  EXPECT_EQ(written(graph_of(text)), text);

  // Writing does not change the graph: the second text is the first.
  EXPECT_EQ(written(chiral), text);
}

TEST(SmartsWriter, TextsReadBackAsTheyWereWritten) {
  for (std::string_view text :
       {"C1CC1", "c1ccccc1", "[#6]-[#7]=[#8]", "C(C)(C)C", "[C,N;R]~*", "F/C=C/F", "C1CC2CCC1CC2", "[O-]-[N+]=O",
        "*~[!#1&!#6]", "[C:1]-[O:2]", "C.C.C", "C!/C", "C=!/C", "C=&/C", "C=,/C", "C@&@/A", "C=,//F",
        // A ring bond "@" before a bare S and P: "@SP" reads as a square-planar mark.
        "C@S(P)", "C!@S(P)",
        // Written in another order than the atoms': the last atom closes its rings in the order the
        // text opens them, as it does when the text is read and written again.
        "C1(C).C3(C)C2=C%10.CC#3C1C2C%10"}) {
    SCOPED_TRACE(text);
    const std::string once = written(graph_of(text));
    EXPECT_EQ(written(graph_of(once)), once);
  }
  // The first text is the fixed point: "C@&@/A" was written "C@;@;-,:A", which is written again
  // as "C@&@;-,:A".
  EXPECT_EQ(written(graph_of("C@&@/A")), "C@&@&/A");
  EXPECT_EQ(written(graph_of("C=,//F")), "C=,/&/F");
  EXPECT_EQ(written(graph_of("C1CC1")), "C1CC1");
  EXPECT_EQ(written(graph_of("F/C=C/F")), "F/C=C/F");
}

// A hub bonded to a long chain opens one ring per spoke: labels from 100 on are "%(n)", which the
// reader reads back as one label (a bare "%100" reads as ring 10 and ring 0).
TEST(SmartsWriter, RingLabelsFromOneHundredAreParenthesised) {
  std::string text = "C";
  for (int i = 1; i <= 105; ++i) text += "C";
  model::QueryGraph g = graph_of(text);
  const std::uint64_t n = g.atoms.size();
  for (std::uint64_t a = 2; a < n; ++a) {
    model::QueryBond b = g.bonds[0];
    b.bond.id = BondId{g.bonds.size()};
    b.bond.begin = AtomId{0};
    b.bond.end = AtomId{a};
    g.bonds.push_back(std::move(b));
  }
  g.adjacency = model::build_query_adjacency(n, g.bonds);
  const std::string out = written(g);
  EXPECT_NE(out.find("%(100)"), std::string::npos) << out;
  const model::QueryGraph back = graph_of(out);
  EXPECT_EQ(back.atoms.size(), n);
  EXPECT_EQ(back.bonds.size(), g.bonds.size());
  EXPECT_EQ(written(back), out);
}

// Counts no molecule has ([CH255], an atom of 130 bonds) leave the writer's carrier without a
// valence; the text is written all the same, and chirality beside them keeps its place.
TEST(SmartsWriter, QueriesBeyondEveryValenceAreWritten) {
  std::string hub = "C(";
  for (int i = 0; i < 130; ++i) hub += i == 0 ? "C" : ")(C";
  hub += ")";
  for (const std::string& text :
       {std::string("[CH255]"), std::string("F[C@H](Cl)[CH255]"), std::string("[C+127]C"), hub}) {
    SCOPED_TRACE(text);
    const std::string once = written(graph_of(text));
    EXPECT_EQ(written(graph_of(once)), once);
  }
  EXPECT_EQ(written(graph_of("[CH255]")), "[C&H255]");
  EXPECT_EQ(written(graph_of("F[C@H](Cl)[CH255]")), "F[C@&H1](Cl)[C&H255]");
}

// The reader takes atomic numbers up to 255 and marks those beyond the element table; their
// atoms are written from their tests. A molecule's atom has no test to write instead.
TEST(SmartsWriter, AtomicNumbersBeyondTheTableAreWrittenFromTheirTests) {
  for (std::string_view text : {"[#119]", "C[#255]C", "[#120,#6]1CC1", "[#119@](F)(Cl)Br"}) {
    SCOPED_TRACE(text);
    const std::string once = written(graph_of(text));
    EXPECT_EQ(written(graph_of(once)), once);
  }
  EXPECT_EQ(written(graph_of("[#119]")), "[#119]");
  model::QueryGraph g = graph_of("C");
  g.atoms[0].identity = model::AtomIdentity::atomic_number(200);
  EXPECT_EQ(written(g), "C");
  g.atoms[0].predicate_origin = model::PredicateOrigin::CarrierDerived;
  EXPECT_EQ(failure(g), "Atomic number not found: 200");
}

TEST(SmartsWriter, MoleculesAsSmarts) {
  const auto smarts_of = [](std::string_view smiles, const SmartsWriteParams& params = {}, bool cx = false) {
    const smiles::ParsedMolecule m = test_support::parsed(smiles);
    auto r = molecule_to_smarts(
        core::MoleculeRef{.topology = m.topology, .properties = m.props, .coordinates = m.coordinates}, params, cx);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : std::string("<failed>");
  };
  EXPECT_EQ(smarts_of(""), "");
  EXPECT_EQ(smarts_of("CC"), "[#6]-[#6]");
  EXPECT_EQ(smarts_of("C=C"), "[#6]=[#6]");
  EXPECT_EQ(smarts_of("[CH3:3]C"), "[#6:3]-[#6]");
  EXPECT_EQ(smarts_of("[Fe+2].[37Cl-]"), "[Fe+2].[37#17-]");
  EXPECT_EQ(smarts_of("CC", {}, true), "[#6]-[#6]");  // no CX content: no blank either
  SmartsWriteParams rooted;
  rooted.rooted_at_atom = 2;
  const smiles::ParsedMolecule m = test_support::parsed("CC");
  auto bad = molecule_to_smarts(
      core::MoleculeRef{.topology = m.topology, .properties = m.props, .coordinates = m.coordinates}, rooted, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "rooted atom index 2 is out of range");
}

// Every ChEMBL molecule as SMARTS: the text reads back, the query finds the molecule, and the query
// read back is written as a text that reads back to itself. (A molecule atom such as [Fe+2] reads
// back as the query [#26&+2], so only the second text is a fixed point.)
TEST(SmartsWriter, ChemblMoleculesRoundTrip) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL SMILES not found");
  std::vector<std::string> failures;
  std::size_t written_count = 0;
  SubstructMatchParams first;
  first.max_matches = 1;
  // Sanitizing leaves this ring's triple bond flagged aromatic with its triple order: the bond is
  // written ":" from its flag, and the matcher compares orders, so the query misses the molecule.
  const std::vector<std::string> known = {"C1=NC#CN1C"};
  for (const std::string& smiles : corpus) {
    if (std::find(known.begin(), known.end(), smiles) != known.end()) continue;
    auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
    if (!parsed) continue;  // not a SMILES this toolkit reads: nothing to write
    auto clean = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    if (!clean || !clean->checked_valences || !clean->ring_info) continue;  // not a molecule to write
    const test_support::SanitizedMolecule mol{std::move(clean->topology), *std::move(clean->checked_valences),
                                              *std::move(clean->ring_info)};
    if (mol.topology.atom_count() == 0) continue;
    auto text = molecule_to_smarts(core::MoleculeRef{mol.topology, model::PropertyStore{}}, {}, false);
    if (!text) {
      failures.push_back(smiles + ": " + text.error().message());
      continue;
    }
    ++written_count;
    auto query = parse_smarts(*text);
    if (!query) {
      failures.push_back(smiles + ": " + *text + ": " + query.error().message());
      continue;
    }
    auto matches = find_substruct_matches_default(
        MatchTarget::of(mol.topology, &mol.rings, ValenceRowsView::of(mol.valence)), *query, first);
    if (!matches || matches->empty()) {
      failures.push_back(smiles + ": " + *text + ": " + (matches ? "no match" : matches.error().message()));
      continue;
    }
    auto again = query_graph_to_smarts(*query, {});
    if (!again) {
      failures.push_back(smiles + ": " + *text + ": " + again.error().message());
      continue;
    }
    auto second = parse_smarts(*again);
    auto fixed = second ? query_graph_to_smarts(*second, {}) : Result<std::string, SmartsWriteError>(std::string());
    if (!second || !fixed || *fixed != *again) {
      failures.push_back(smiles + ": " + *again + " -> " + (fixed ? *fixed : fixed.error().message()));
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << written_count << " molecules";
  EXPECT_GT(written_count, corpus.size() * 9 / 10);
}

TEST(SmartsWriteError, Messages) {
  struct Case {
    SmartsWriteError error;
    std::string_view message;
  };
  const Case cases[] = {
      {SmartsWriteError::CxMissingConformer{}, "No conformations available on the molecule"},
      {SmartsWriteError::InvalidGraph{"SGroup 4 parent 9 is outside 3 groups"},
       "query graph is invalid: SGroup 4 parent 9 is outside 3 groups"},
      {SmartsWriteError::InvalidGraph{""}, "query graph is invalid: "},
      {SmartsWriteError::CxSgroupVectorCast{SubstanceGroupId{2}, "XBHEAD", model::PropertyValueKind::IntVector,
                                            "vector<unsigned int>"},
       "SGroup SubstanceGroupId(2) property XBHEAD: bad_any_cast from IntVector to vector<unsigned int>"},
      {SmartsWriteError::CxCoordinateSelectionArity{3, 2}, "received 2 coordinate selectors for 3 CX templates"},
      {SmartsWriteError::BondAtomNotEndpoint{5, 9}, "atom 9 is not an endpoint of bond 5"},
      {SmartsWriteError::UnwritableBondQuery{"BondStereo"}, "Can't write smarts for this query bond type: BondStereo"},
      {SmartsWriteError::UnsupportedBondQuery{"BondStereo"}, "Can't write smarts for this query bond type: BondStereo"},
      {SmartsWriteError::SourceBondDirection{types::BondDirection::EitherDouble},
       "Can't write smarts for this bond dir type: EitherDouble"},
      {SmartsWriteError::CxRingAtomOrderIndex{4, 3}, "CX ring atomOrder index 4 is outside 3 items"},
      {SmartsWriteError::CxSourceAtomOutOfRange{7, 2}, "CX source atom 7 is outside reverse order of length 2"},
      {SmartsWriteError::SourceAtomCount{5000000000}, "SMARTS source atom count 5000000000 exceeds unsigned int"},
      {SmartsWriteError::CxOutputOrder{1, "atom", 4, 3}, "template 1 atom output-order row 4 exceeds 3 rows"},
      {SmartsWriteError::EmptyBondSelection{}, "an explicit SMARTS fragment bond selection cannot be empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace quillmere::search
