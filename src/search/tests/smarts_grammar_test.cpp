// SMARTS grammar: chains, branches, components, bond expressions, ring closures and their errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using test::failure_of;
using test::graph_of;
using test::tree_text;
using types::BondDirection;
using types::BondOrder;

// With these parameters the finished graph still holds what the reader notes down while it works:
// `_cxsmilesBondIdx` and `_unspecifiedOrder` on bonds, `_RingClosures` and `_SmilesStart` on
// atoms. The default parameters strip them from the outer graph, so a test that looks at one of
// them must read its text with this constant.
const SmartsParseParams k_keep_working{.skip_cleanup = true};

// Gives nullopt both when the property is absent and when it holds something other than an
// unsigned integer. An absent index therefore never compares equal to an expected 0.
std::optional<std::uint32_t> cx_index(const model::QueryBond& b) {
  const model::PropertyValue* v = b.bond.properties().get("_cxsmilesBondIdx");
  return v && v->as_uint() ? std::optional(*v->as_uint()) : std::nullopt;
}

// An absent property and one of another type both come back as an empty list, so an empty result
// says only that no ring bond can be read from the atom.
std::vector<std::int32_t> ring_closures(const model::QueryAtom& a) {
  const model::PropertyValue* v = a.properties.props.get("_RingClosures");
  return v && v->as_int_vector() ? *v->as_int_vector() : std::vector<std::int32_t>{};
}

// One bond of one text with everything expected of it. `order` and `direction` are fields of the
// bond itself while `predicate` is the printed query tree, and the two may disagree: "C!-C" has
// order Single but the predicate Not(Order(Single)). `begin` and `end` are atom indices in written
// order of the atoms, and swapping them is a failure.
struct BondCase {
  std::string_view smarts;
  std::size_t bond;  // which bond row is checked
  std::uint64_t begin, end;
  BondOrder order;
  BondDirection direction;
  std::string_view predicate;
  // Number of the bond in text order, which is not its row. In "C1CC1C1CC1" the first ring closes
  // after chain bonds 0 and 1 and so has number 2, yet it sits in row 5, behind the five chain
  // bonds.
  std::uint32_t cx;
};

// The predicate of a bond written without a symbol, whether its order came out as Single or
// Aromatic. A bare "/" has it too, since that symbol sets only the direction.
constexpr std::string_view k_unwritten = "OrderIn([Single, Aromatic])";

// Ring rows show which end decides. With no symbol at the opening end the bond runs from the
// closing atom to the opening one, as 2 to 0 in "C1CC1"; a symbol at the opening end turns it
// round, as 0 to 2 in "C=1CC1". There "=" uses up number 0, the chain bonds take 1 and 2, and the
// closing digit takes 3, which the ring bond keeps. In "C-1CCC/1" the bond runs from the opening
// atom, so the "/" written at the other end reads as EndDownRight.
constexpr BondCase k_bond_cases[] = {
    {"CC", 0, 0, 1, BondOrder::Single, BondDirection::None, k_unwritten, 0},
    {"cc", 0, 0, 1, BondOrder::Aromatic, BondDirection::None, k_unwritten, 0},
    {"cC", 0, 0, 1, BondOrder::Single, BondDirection::None, k_unwritten, 0},
    // The closing end's number takes the CX index; no symbol at either end uses the closing end.
    {"C1CC1", 2, 2, 0, BondOrder::Single, BondDirection::None, k_unwritten, 2},
    {"c1ccccc1", 5, 5, 0, BondOrder::Aromatic, BondDirection::None, k_unwritten, 5},
    // A symbol at the opening end takes an index there, before the chain bonds.
    {"C=1CC1", 2, 0, 2, BondOrder::Double, BondDirection::None, "Order(Double)", 3},
    {"C=1CC1", 0, 0, 1, BondOrder::Single, BondDirection::None, k_unwritten, 1},
    {"C1CC=1", 2, 2, 0, BondOrder::Double, BondDirection::None, "Order(Double)", 2},
    {"C/1CCC1", 3, 0, 3, BondOrder::Single, BondDirection::EndUpRight, k_unwritten, 4},
    {"C1CCC/1", 3, 3, 0, BondOrder::Single, BondDirection::EndUpRight, k_unwritten, 3},
    {"C-1CCC/1", 3, 0, 3, BondOrder::Single, BondDirection::EndDownRight, "Order(Single)", 4},
    {"C%10CC%10", 2, 2, 0, BondOrder::Single, BondDirection::None, k_unwritten, 2},
    {"C%(10)CC%(10)", 2, 2, 0, BondOrder::Single, BondDirection::None, k_unwritten, 2},
    {"C%(007)CC%(7)", 2, 2, 0, BondOrder::Single, BondDirection::None, k_unwritten, 2},
    {"C1CC1C1CC1", 5, 2, 0, BondOrder::Single, BondDirection::None, k_unwritten, 2},
    {"C1CC1C1CC1", 6, 5, 3, BondOrder::Single, BondDirection::None, k_unwritten, 6},
    {"C->N", 0, 0, 1, BondOrder::Dative, BondDirection::None, "Order(Dative)", 0},
    {"C<-N", 0, 1, 0, BondOrder::Dative, BondDirection::None, "Order(Dative)", 0},
    // A dative ring bond keeps the arrow it was written with.
    {"C->1CC1", 2, 0, 2, BondOrder::Dative, BondDirection::None, "Order(DativeRight)", 3},
    {"C<-1CC1", 2, 2, 0, BondOrder::Dative, BondDirection::None, "Order(DativeLeft)", 3},
    {"C!-C", 0, 0, 1, BondOrder::Single, BondDirection::None, "Not(Order(Single))", 0},
    {"C!!-C", 0, 0, 1, BondOrder::Single, BondDirection::None, "Order(Single)", 0},
    {"C-,=C", 0, 0, 1, BondOrder::Single, BondDirection::None, "Or(Order(Single), Order(Double))", 0},
    {"C~C", 0, 0, 1, BondOrder::Unspecified, BondDirection::None, "Any", 0},
    {"C=@C", 0, 0, 1, BondOrder::Double, BondDirection::None, "And(Order(Double), IsInRing(true))", 0},
    {"C@C", 0, 0, 1, BondOrder::Unspecified, BondDirection::None, "IsInRing(true)", 0},
    {"C$C", 0, 0, 1, BondOrder::Quadruple, BondDirection::None, "Order(Quadruple)", 0},
    {"C:C", 0, 0, 1, BondOrder::Aromatic, BondDirection::None, "Order(Aromatic)", 0},
    {"C/C", 0, 0, 1, BondOrder::Single, BondDirection::EndUpRight, k_unwritten, 0},
    {"C!/C", 0, 0, 1, BondOrder::Single, BondDirection::EndUpRight, "Not(OrderIn([Single, Aromatic]))", 0},
    // "~" is true: it drops out of an And and decides an Or; "!~" is false.
    {"C~-C", 0, 0, 1, BondOrder::Unspecified, BondDirection::None, "Order(Single)", 0},
    {"C-,~C", 0, 0, 1, BondOrder::Single, BondDirection::None, "Any", 0},
    {"C!~&-C", 0, 0, 1, BondOrder::Unspecified, BondDirection::None, "Not(Any)", 0},
    // Precedence, tightest first: juxtaposition, "&", ",", ";".
    {"C-=;#,@:C", 0, 0, 1, BondOrder::Single, BondDirection::None,
     "And(And(Order(Single), Order(Double)), Or(Order(Triple), And(IsInRing(true), Order(Aromatic))))", 0},
    {"C-&=,#C", 0, 0, 1, BondOrder::Single, BondDirection::None, "Or(And(Order(Single), Order(Double)), Order(Triple))",
     0},
    // A bond inside a recursive SMARTS draws its number from the enclosing text.
    {"[$(CC)]C", 0, 0, 1, BondOrder::Single, BondDirection::None, k_unwritten, 1},
};

TEST(SmartsGrammar, BondsOfChainsAndRings) {
  for (const BondCase& c : k_bond_cases) {
    SCOPED_TRACE(std::string(c.smarts) + " bond " + std::to_string(c.bond));
    const model::QueryGraph g = graph_of(c.smarts, k_keep_working);
    // Stops the test here if the row is missing, because the next line indexes with it.
    ASSERT_LT(c.bond, g.bonds.size());
    const model::QueryBond& b = g.bonds[c.bond];
    EXPECT_EQ(index(b.bond.begin), c.begin);
    EXPECT_EQ(index(b.bond.end), c.end);
    EXPECT_EQ(b.bond.order, c.order);
    EXPECT_EQ(b.bond.direction, c.direction);
    EXPECT_EQ(tree_text(b.predicate), c.predicate);
    // Compares an optional with a plain number, so a bond that lost its index fails even where 0
    // is expected.
    EXPECT_EQ(cx_index(b), c.cx);
  }
}

// The text has two three-membered rings in one component, atoms 0 to 2 and 3 to 5, and a lone atom
// 6 after the dot. Chain bonds fill rows 0 to 4 and the ring bonds rows 5 and 6.
TEST(SmartsGrammar, RingClosuresAndStartsAreRecordedOnAtoms) {
  model::QueryGraph g = graph_of("C1CC1C1CC1.[N]", k_keep_working);
  ASSERT_EQ(g.atoms.size(), 7u);
  // The list holds bond rows, not ring digits or CX numbers: both rings are written with digit 1,
  // and the first ring bond has CX number 2 but row 5. Both ends of a ring bond record it, hence
  // the same value on atom 2.
  EXPECT_EQ(ring_closures(g.atoms[0]), std::vector<std::int32_t>{5});
  EXPECT_EQ(ring_closures(g.atoms[2]), std::vector<std::int32_t>{5});
  EXPECT_EQ(ring_closures(g.atoms[3]), std::vector<std::int32_t>{6});
  EXPECT_TRUE(ring_closures(g.atoms[1]).empty());
  // Atoms 0 and 6 are the first of their components. Atom 3 opens a ring but continues a chain, so
  // it must not be marked.
  for (std::size_t a : {0u, 6u}) EXPECT_NE(g.atoms[a].properties.props.get("_SmilesStart"), nullptr) << a;
  EXPECT_EQ(g.atoms[3].properties.props.get("_SmilesStart"), nullptr);
  EXPECT_NE(g.bonds[0].bond.properties().get("_unspecifiedOrder"), nullptr);

  // The graph read with the defaults carries none of them.
  g = graph_of("C1CC1C1CC1.[N]");
  for (const model::QueryAtom& a : g.atoms) EXPECT_TRUE(a.properties.props.empty());
  for (const model::QueryBond& b : g.bonds) EXPECT_TRUE(b.bond.properties().empty());
}

// The two working properties of a bond, in the order they were stored, as "index,flag" (flag 1 for
// an unwritten bond symbol).
std::string working_text(const model::QueryBond& b) {
  std::string text;
  // Walks the entries in stored order, so the text also pins that order: index 1 followed by the
  // flag gives "1,1", the reverse would give ",11". Entries with other keys add nothing.
  for (const model::PropertyEntry& e : b.bond.properties().entries()) {
    if (e.key.view() == "_cxsmilesBondIdx") text += std::to_string(*e.value.as_uint());
    if (e.key.view() == "_unspecifiedOrder") text += ",1";
  }
  return text;
}

TEST(SmartsGrammar, EachBondKeepsItsOwnWorkingProperties) {
  // Bonds of many graphs hold equal working properties; a change to one graph's, or the clean-up of
  // another graph, reaches no other graph.
  const model::QueryGraph kept = graph_of("C=CC", k_keep_working);
  // The copy is edited below while `kept` is checked afterwards, so an edit that reached through
  // to shared properties would show up in `kept`.
  model::QueryGraph edited = kept;
  ASSERT_TRUE(
      edited.bonds[1].bond.edit_properties([](model::PropertyStore& p) { return p.remove("_cxsmilesBondIdx"); }));
  ASSERT_TRUE(edited.bonds[0].bond.edit_properties(
      [](model::PropertyStore& p) { return p.insert(types::PropertyText("mine"), model::PropertyValue::of_int(1)); }));
  // Only the flag is left once the index is removed. The added "mine" does not appear in this
  // text, which is why the loop below looks it up by key.
  EXPECT_EQ(working_text(edited.bonds[1]), ",1");
  std::ignore = graph_of("C=CC |$_AP1;;$|");  // read with its working properties, then cleaned up
  // Read after both the edits and the clean-up, so it would show damage to properties that later
  // graphs reuse, as `kept` shows damage to an earlier graph.
  const model::QueryGraph again = graph_of("C=CC", k_keep_working);
  for (const model::QueryGraph* g : {&kept, &again}) {
    ASSERT_EQ(g->bonds.size(), 2u);
    // The "=" was written, so this bond has an index and no flag; the unwritten second bond has
    // both.
    EXPECT_EQ(working_text(g->bonds[0]), "0");
    EXPECT_EQ(working_text(g->bonds[1]), "1,1");
    EXPECT_EQ(g->bonds[0].bond.properties().get("mine"), nullptr);
  }

  // Inside a recursive SMARTS (which keeps them through the clean-up of the outer graph), and past
  // the first 128 numbers.
  std::string text = "[$(C=CC)]";
  // Gives 142 outer atoms: recursive atom 0, plain atoms 1 to 140 and recursive atom 141, joined
  // by 141 bonds.
  for (int i = 0; i < 140; ++i) text += "C";
  text += "[$(C=CC)]";
  // The expected inner texts are the same for both parameter sets; only the outer bond's text
  // depends on them.
  for (const SmartsParseParams& params : {SmartsParseParams{}, k_keep_working}) {
    const model::QueryGraph g = graph_of(text, params);
    ASSERT_EQ(g.bonds.size(), 141u);
    // The first recursive SMARTS uses numbers 0 and 1, and outer bonds 0 to 139 use 2 to 141. The
    // second recursive SMARTS is read before the bond leading to its atom is numbered, so its
    // bonds take 142 and 143 and outer bond 140 gets 144.
    EXPECT_EQ(working_text(g.bonds[140]), params.skip_cleanup ? "144,1" : "");
    for (const std::size_t a : {std::size_t{0}, std::size_t{141}}) {
      // Each of these brackets holds nothing but the recursive SMARTS, so the atom's predicate is
      // a single leaf and not an And or Or.
      const auto* recursive = g.atoms[a].predicate.leaf()->get_if<model::AtomPredicate::RecursiveSmarts>();
      ASSERT_NE(recursive, nullptr);
      const model::QueryGraph& inner = *recursive->value.query_graph;
      ASSERT_EQ(inner.bonds.size(), 2u);
      EXPECT_EQ(working_text(inner.bonds[0]), a == 0 ? "0" : "142");
      EXPECT_EQ(working_text(inner.bonds[1]), a == 0 ? "1,1" : "143,1");
    }
  }
}

TEST(SmartsGrammar, ComponentsAndBranches) {
  const model::QueryGraph dot = graph_of("C.C");
  EXPECT_EQ(dot.atoms.size(), 2u);
  EXPECT_TRUE(dot.bonds.empty());
  const model::QueryGraph branched = graph_of("CC(=O)(O)C");
  ASSERT_EQ(branched.bonds.size(), 4u);
  // After a closing parenthesis the chain goes on from the atom before the branch. Bonds 1 to 3,
  // to the two branches and the last carbon, must all begin at atom 1.
  for (std::size_t b = 0; b < 3; ++b) EXPECT_EQ(index(branched.bonds[b + 1].bond.begin), 1u) << b;
  EXPECT_EQ(branched.bonds[1].bond.order, BondOrder::Double);
  // An empty text is a valid query with no atoms, unlike a text of blanks only, which is listed
  // among the failures below.
  const model::QueryGraph empty = graph_of("");
  EXPECT_TRUE(empty.atoms.empty());
}

// The "%" form takes exactly two digits, so `k` has to stay below 100; larger numbers need the
// parenthesised form "%(123)".
std::string ring_label(std::size_t k) { return k < 10 ? std::to_string(k) : "%" + std::to_string(k); }

using Ends = std::pair<std::uint64_t, std::uint64_t>;
Ends ends_of(const model::Bond& b) { return {index(b.begin), index(b.end)}; }

// Ring ends are paired by number, and the ends of one number in the order they were written, for a
// few ends and for many.
TEST(SmartsGrammar, RingEndsPairByNumberThenTextOrder) {
  // With 20 the labels also pass from single digits to the "%10" form.
  for (const std::size_t n : {5u, 20u}) {
    SCOPED_TRACE(n);
    // Atoms 0 .. n-1 open rings 1 .. n, a spacer, then atoms n+1 .. 2n close rings n .. 1.
    std::string nested;
    // Rings are opened in rising order and closed in falling order below, so the order of closing
    // is the opposite of the order of numbers, and the rows reveal which one is used.
    for (std::size_t k = 1; k <= n; ++k) nested += "C" + ring_label(k);
    nested += "C";
    for (std::size_t k = n; k >= 1; --k) nested += "C" + ring_label(k);
    const model::QueryGraph g = graph_of(nested);
    // 2n + 1 atoms in one chain give 2n chain bonds, and the n rings add one each.
    ASSERT_EQ(g.bonds.size(), 3 * n);
    for (std::size_t j = 0; j < n; ++j) {
      const model::Bond& b = g.bonds[2 * n + j].bond;  // ring j + 1, after the 2n chain bonds
      // Ring bonds are stored by ring number, not by when they closed. For n = 5, ring 5 closes
      // first, at atom 6, yet row 10 holds ring 1, which runs from atom 10 back to atom 0.
      EXPECT_EQ(ends_of(b), Ends(2 * n - j, j)) << j;
    }
    // One number closing n rings in turn.
    std::string reused;
    // Each piece closes ring 1 before the next opens it again, so equal numbers must pair up in
    // text order and not across pieces.
    for (std::size_t k = 0; k < n; ++k) reused += "C1CC1";
    const model::QueryGraph r = graph_of(reused);
    // 3n atoms give 3n - 1 chain bonds, plus n ring bonds.
    ASSERT_EQ(r.bonds.size(), 4 * n - 1);
    for (std::size_t k = 0; k < n; ++k) {
      const model::Bond& b = r.bonds[3 * n - 1 + k].bond;
      // Among ends of the same number, the earlier pair has the earlier row. For n = 5 and k = 1
      // that is row 15, with atom 5 closing to atom 3.
      EXPECT_EQ(ends_of(b), Ends(3 * k + 2, 3 * k)) << k;
    }
  }
}

// Everything of a read graph the tests here look at, as one text.
std::string graph_summary(const model::QueryGraph& g) {
  std::string out;
  for (const model::QueryAtom& a : g.atoms) {
    out += tree_text(a.predicate);
    for (std::int32_t b : ring_closures(a)) out += " r" + std::to_string(b);
    if (a.properties.props.get("_SmilesStart")) out += " start";
    out += "\n";
  }
  for (const model::QueryBond& b : g.bonds) {
    // 999 stands for a missing index, so losing the property changes the summary instead of going
    // unnoticed. It is larger than the bond numbers in the texts summarised here.
    out += std::to_string(index(b.bond.begin)) + "-" + std::to_string(index(b.bond.end)) + " " +
           tree_text(b.predicate) + " cx" + std::to_string(cx_index(b).value_or(999)) +
           (b.bond.properties().get("_unspecifiedOrder") ? " unwritten" : "") + "\n";
  }
  return out;
}

// A refused text yields its error message, so texts that fail can be compared in the same way as
// those that parse.
std::string read_summary(std::string_view smarts) {
  auto g = parse_smarts_with_params(smarts, k_keep_working);
  return g ? graph_summary(*g) : "failed: " + g.error().message();
}

// The reader keeps its working lists between texts on a thread; a text must read the same after
// any other, whether that one failed half way (in a recursive SMARTS too) or was larger.
TEST(SmartsGrammar, ATextReadsTheSameAfterAnyOther) {
  // The first text of a pair is read to leave its traces, the second is the one compared. "C1CC(C"
  // stops with a ring and a branch open, "[$(C1CC)]CC1" stops inside the recursive SMARTS, and
  // "C12CCC12" stops while ring bonds are being joined.
  constexpr std::pair<std::string_view, std::string_view> k_sequences[] = {
      {"C1CC(=O)C2CCCC2C1[$(C1CC1),$(CC)]", "CC"},
      {"C1CC1C1CC1C1C", "C1CC1"},
      {"C1CC(C", "C1CCCCC1"},
      {"[$(C1CC)]CC1", "[$(CC1CC1)]C1CC1"},
      {"[$(C%10C%11C%12C%10)]C1", "C=1CC1"},
      {"c1ccccc1-c2ccccc2.[Na+].[$(N(C)C)]C/C=C/C", "C/C=C\\C"},
      {"C12CCC12", "C12CCC2C1"},
      {"C.C.C.C.C.C.C.C.C.C.C", "[N;H1]"},
  };
  for (const auto& [before, text] : k_sequences) {
    SCOPED_TRACE(std::string(before) + " then " + std::string(text));
    std::string fresh;
    // The join has to come before `fresh` is used, since the other thread writes it.
    std::thread([&, t = text] { fresh = read_summary(t); }).join();  // a thread that has read nothing
    // The result does not matter, even if it is an error; the call must run on this thread, just
    // before the comparison, so that its leftovers are what `text` meets.
    std::ignore = parse_smarts_with_params(before, k_keep_working);
    EXPECT_EQ(read_summary(text), fresh);
    // Also covers a text following itself, including those that fail.
    EXPECT_EQ(read_summary(before), read_summary(before));
  }
}

// The message is compared whole, so the byte, the position and the wording are all fixed by these
// cases.
struct FailureCase {
  std::string_view smarts;
  std::string_view message;
};

// Positions are zero-based and count from the first byte after leading blanks: in " C name" the
// refused blank is byte 2 of the text but position 1. Ring numbers in parentheses may have up to
// five digits, so "C%(123456)" fails at its sixth digit, position 8. A leading zero is refused
// after a bare "%", though "%(007)" is accepted as 7 in the bond cases above. "C1C1" fails because
// the ring would repeat the chain bond between atoms 0 and 1.
constexpr FailureCase k_failures[] = {
    {"C%05CC%05", "unexpected source byte 0x30 at position 2: invalid ring closure number"},
    {"C%0", "unexpected source byte 0x30 at position 2: invalid ring closure number"},
    {"C%", "unexpected end of SMARTS: expected ring closure number"},
    {"C%1", "unexpected end of SMARTS: expected ring closure number"},
    {"C%(123456)", "unexpected source byte 0x36 at position 8: invalid ring closure number"},
    {"C%()", "unexpected source byte 0x29 at position 3: invalid ring closure number"},
    {"C%(1", "unexpected end of SMARTS: expected ring closure number"},
    {"C%1?", "unexpected source byte 0x3f at position 3: unexpected character in SMARTS string"},
    {"C11", "SMARTS parse error: duplicated ring closure 1 bonds atom 0 to itself"},
    {"C12CCC12", "SMARTS parse error: ring closure 2 duplicates bond between atom 0 and atom 3"},
    {"C1C1", "SMARTS parse error: ring closure 1 duplicates bond between atom 0 and atom 1"},
    {"C1CC", "SMARTS parse error: unclosed ring"},
    {"C1CC1C1", "SMARTS parse error: unclosed ring"},
    {"C(C", "unexpected end of SMARTS: expected close parenthesis"},
    {"C)", "unexpected source byte 0x29 at position 1: unexpected trailing token in molecule SMARTS"},
    {"C()", "unexpected source byte 0x29 at position 2: expected atom expression"},
    {"C(1)", "unexpected source byte 0x31 at position 2: expected atom expression"},
    {"C(", "unexpected end of SMARTS: expected atom expression"},
    {"CH", "unexpected source byte 0x48 at position 1: unexpected AtomPrimitive(72) token in molecule SMARTS"},
    {"C+", "unexpected source byte 0x2b at position 1: unexpected Plus token in molecule SMARTS"},
    {"C@TH1C", "unexpected source byte 0x40 at position 1: unexpected ChiralClass(\"TH\") token in molecule SMARTS"},
    {"C&C", "unexpected source byte 0x26 at position 1: expected bond query primitive"},
    {"C-,C", "unexpected source byte 0x43 at position 3: expected bond query primitive"},
    {"C,C", "unexpected source byte 0x2c at position 1: expected atom expression"},
    {"C-", "unexpected end of SMARTS: expected atom but reached end"},
    {"C.", "unexpected end of SMARTS: expected atom but reached end"},
    {"C-?", "unexpected source byte 0x3f at position 2: unexpected character in SMARTS string"},
    {"C[N", "unclosed bracket at position 1"},
    {"[C[N]", "unclosed bracket at position 2"},
    {"D", "unexpected source byte 0x44 at position 0: unexpected character in SMARTS string"},
    {"   ", "unexpected source byte 0x00 at position 0: unexpected character in SMARTS string"},
    {" C name", "unexpected source byte 0x20 at position 1: unexpected character in SMARTS string"},
    // Bytes above 0x7f are refused at the ends as well as inside.
    {"C\xc3\xa9", "unexpected source byte 0xc3 at position 1: unexpected character in SMARTS string"},
    {"\xc3\xa9"
     "C",
     "unexpected source byte 0xc3 at position 0: unexpected character in SMARTS string"},
    {"C\xc3\xa9"
     "C",
     "unexpected source byte 0xc3 at position 1: unexpected character in SMARTS string"},
};

TEST(SmartsGrammar, FailuresWithTheirMessages) {
  for (const FailureCase& c : k_failures) {
    SCOPED_TRACE(c.smarts);
    EXPECT_EQ(failure_of(c.smarts), c.message);
  }
}

TEST(SmartsGrammar, FailureKinds) {
  // A text that parses gives "parsed", so an unexpected success shows up as a readable mismatch.
  // Both results are owned strings, which stay valid after `g` is gone.
  const auto kind_of = [](std::string_view smarts) {
    auto g = parse_smarts(smarts);
    return g ? std::string("parsed") : std::string(g.error().kind());
  };
  // The kind separates errors whose messages start alike: "C11", "C12CCC12" and "C1CC" all begin
  // with "SMARTS parse error:", but only the unclosed ring has the general kind Parse.
  EXPECT_EQ(kind_of("C11"), "SelfRingClosure");
  EXPECT_EQ(kind_of("C12CCC12"), "DuplicateRingBond");
  EXPECT_EQ(kind_of("C1CC"), "Parse");
  EXPECT_EQ(kind_of("C(C"), "UnexpectedEnd");
  EXPECT_EQ(kind_of("[C"), "UnclosedBracket");
}

}  // namespace
}  // namespace quillmere::search
