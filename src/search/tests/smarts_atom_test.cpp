// SMARTS atoms: the primitive vocabulary, bracket expressions with their precedence and folds, the
// hydrogen shorthand, map numbers, number readers and recursive SMARTS.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using test::failure_of;
using test::graph_of;
using test::tree_text;
using types::ChiralTag;

// One single-atom SMARTS and the text its predicate tree must render to. The comparison is on
// text, so a change in how trees are printed breaks rows here even if parsing is unchanged.
struct PredicateCase {
  std::string_view smarts;
  // And nodes made by juxtaposition take two operands and nest to the left: "[C@@S]" is And(And(C,
  // tag), S).
  std::string_view predicate;
};

// A letter without a number has its own meaning: "D", "X" and "v" stand for 1, "R" for -1, and
// "h", "r", "k", "x", "z" and "Z" become leaves without a count. Two letters are read as one
// symbol where such an element exists, so "[Cm]" is element 96 but "[Cc]" is C and c joined. A
// leading zero ends a number, so "[D01]" is degree 0 followed by isotope 1. An open upper end of a
// ring-size range is held as upper -1 with its open flag set, as in "[k{5-}]".
constexpr PredicateCase k_predicates[] = {
    {"C", "AtomType(C)"},
    {"c", "AtomType(c)"},
    {"Br", "AtomType(Br)"},
    {"*", "Any"},
    {"A", "IsAromatic(false)"},
    {"a", "IsAromatic(true)"},
    {"[C]", "AtomType(C)"},
    {"[Fe]", "AtomicNumber(26)"},
    {"[K]", "AtomicNumber(19)"},
    {"[Ca]", "AtomicNumber(20)"},
    {"[Cc]", "And(AtomType(C), AtomType(c))"},
    {"[Cm]", "AtomicNumber(96)"},
    {"[Hg]", "AtomicNumber(80)"},
    {"[Nh]", "AtomicNumber(113)"},
    {"[Uup]", "AtomicNumber(115)"},
    {"[as]", "AtomType(as)"},
    {"[te]", "AtomType(te)"},
    {"[A]", "IsAromatic(false)"},
    {"[a]", "IsAromatic(true)"},
    {"[*]", "Any"},
    {"[#6]", "AtomicNumber(6)"},
    {"[#0]", "AtomicNumber(0)"},
    {"[D]", "ExplicitDegree(1)"},
    {"[D3]", "ExplicitDegree(3)"},
    {"[d2]", "NonHydrogenDegree(2)"},
    {"[X4]", "TotalDegree(4)"},
    {"[v]", "TotalValence(1)"},
    {"[h]", "HasImplicitHydrogen"},
    {"[h2]", "ImplicitHydrogenCount(2)"},
    {"[R]", "NumAtomRings(-1)"},
    {"[R0]", "NumAtomRings(0)"},
    {"[r]", "InRing"},
    {"[k]", "InRing"},
    {"[r5]", "SmallestRingSize(5)"},
    {"[k5]", "InRingOfSize(5)"},
    {"[x]", "HasRingBond"},
    {"[x2]", "RingBondCount(2)"},
    {"[z]", "HasHeteroatomNeighbors"},
    {"[z1]", "NumHeteroatomNeighbors(1)"},
    {"[Z]", "HasAliphaticHeteroatomNeighbors"},
    {"[Z2]", "NumAliphaticHeteroatomNeighbors(2)"},
    {"[^0]", "HybridizationMatch(S)"},
    {"[^3]", "HybridizationMatch(Sp3)"},
    {"[^4]", "HybridizationMatch(Sp3d)"},
    {"[^5]", "HybridizationMatch(Sp3d2)"},
    {"[+]", "FormalCharge(1)"},
    {"[--]", "FormalCharge(-2)"},
    {"[+3]", "FormalCharge(3)"},
    {"[C@]", "And(AtomType(C), ChiralTagMatch(TetrahedralCcw))"},
    {"[C@@]", "And(AtomType(C), ChiralTagMatch(TetrahedralCw))"},
    {"[C@TH2]", "And(AtomType(C), And(ChiralTagMatch(Tetrahedral), ChiralPermutationMatch(2)))"},
    {"[C@TH]", "And(AtomType(C), And(ChiralTagMatch(Tetrahedral), ChiralPermutationMatch(0)))"},
    {"[C@@S]", "And(And(AtomType(C), ChiralTagMatch(TetrahedralCw)), AtomType(S))"},
    {"[C@XD2]", "And(And(And(AtomType(C), ChiralTagMatch(TetrahedralCcw)), TotalDegree(1)), ExplicitDegree(2))"},
    {"[13C]", "And(Isotope(13), AtomType(C))"},
    {"[13c]", "And(Isotope(13), AtomType(c))"},
    {"[202Hg]", "And(Isotope(202), AtomicNumber(80))"},
    {"[2#1]", "And(Isotope(2), AtomicNumber(1))"},
    {"[15]", "Isotope(15)"},
    {"[D01]", "And(ExplicitDegree(0), Isotope(1))"},
    {"[2H]", "And(AtomicNumber(1), Isotope(2))"},
    {"[H]", "AtomicNumber(1)"},
    {"[H+]", "And(AtomicNumber(1), FormalCharge(1))"},
    {"[2H-]", "And(And(AtomicNumber(1), Isotope(2)), FormalCharge(-1))"},
    {"[H2]", "HydrogenCount(2)"},
    {"[CH]", "And(AtomType(C), HydrogenCount(1))"},
    {"[D{2-3}]",
     "Range(AtomRangeQuery { bounds: Inclusive { lower: 2, upper: 3, lower_open: false, upper_open: false }, "
     "data_function: ExplicitDegree })"},
    {"[D{2-}]", "Range(AtomRangeQuery { bounds: GreaterEqual(2), data_function: ExplicitDegree })"},
    {"[D{-3}]", "Range(AtomRangeQuery { bounds: LessEqual(3), data_function: ExplicitDegree })"},
    {"[+{1-2}]",
     "Range(AtomRangeQuery { bounds: Inclusive { lower: 1, upper: 2, lower_open: false, upper_open: false }, "
     "data_function: FormalCharge })"},
    {"[-{1-}]", "Range(AtomRangeQuery { bounds: GreaterEqual(1), data_function: NegativeFormalCharge })"},
    {"[k{5-}]",
     "Range(AtomRangeQuery { bounds: GreaterEqual(5), data_function: AtomRingSize { lower: 5, upper: -1, "
     "lower_open: false, upper_open: true } })"},
    // Precedence: juxtaposition and "&" bind tightest, then ",", then ";".
    {"[C,N;!O]", "And(Or(AtomType(C), AtomType(N)), Not(AtomType(O)))"},
    {"[C&N,O]", "Or(And(AtomType(C), AtomType(N)), AtomType(O))"},
    {"[CN,O;S&P,Cl]",
     "And(Or(And(AtomType(C), AtomType(N)), AtomType(O)), Or(And(AtomType(S), AtomType(P)), AtomType(Cl)))"},
    {"[!!C]", "AtomType(C)"},
    {"[!!!C]", "Not(AtomType(C))"},
    {"[!a]", "Not(IsAromatic(true))"},
    // "*" is true: it drops out of an And and decides an Or.
    {"[*&C]", "AtomType(C)"},
    {"[*,C]", "Any"},
    {"[!*,C]", "AtomType(C)"},
    {"[D2147483639]", "ExplicitDegree(2147483639)"},
};

// The rows also fix when "H" is an atom and when it is a count. Alone, or with only an isotope
// before it and a charge after it, it is atomic number 1, as in "[H+]" and "[2H-]"; with a number
// after it or an element before it, it is a hydrogen count, as in "[H2]" and "[CH]". In the atom
// form the isotope comes second in the And, whereas "[13C]" puts it first.
TEST(SmartsAtoms, PredicatesOfPrimitivesAndExpressions) {
  for (const PredicateCase& c : k_predicates) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    // Guards the index below. A failure here ends the whole test, so later rows go unchecked,
    // while a wrong predicate lets the loop go on.
    ASSERT_EQ(g.atoms.size(), 1u);
    EXPECT_EQ(tree_text(g.atoms[0].predicate), c.predicate);
  }
}

// What the primitives tell the identity record (after the folds and negations).
struct IdentityCase {
  std::string_view smarts;
  // 0 where no single element is settled: an Or of different elements such as "[N+,O]", or a
  // negated term.
  std::uint8_t atomic_number;
  // Number 0 still counts as an element, so "[N+,O]" expects true here.
  bool element;  // false: a bare atomic number (above 118)
  // Negation does not clear this flag: "[!a]" expects true although its predicate says not
  // aromatic.
  bool aromatic;
  // Empty when no mass is written and also when it is written as zero, as in "[0C]".
  std::optional<std::uint16_t> isotope;
  // Signs within one term add up, so "[N+-]" is 1 - 1 = 0. In "[N+;O]" the charge ends as 0 while
  // the element of the first term stays.
  std::int8_t charge;
  // Two different counts in one term cancel to 0, as in "[CH2H3]", and a count in a separate ";"
  // term is not taken over, as in "[C;H3]".
  std::uint8_t hydrogens;
  // Set by a hydrogen count in the term, even a negated one ("[!H2]") or one whose number was
  // dropped ("[CH2H3]"). In "[2H+]" the H is the atom itself, so it stays false.
  bool no_implicit;
  // Spans the full 32 bits: 4294967295 reads, and one more is among the failures below.
  std::optional<std::uint32_t> map;
};

// The record can hold less than the predicate. "[!!C]" folds to AtomType(C) in the table above,
// yet its element here is 0, because the second negation does not bring back what the first one
// cleared. The joining operator matters too: "[CH3]" stores three hydrogens and "[C;H3]" none,
// although both ask for a carbon with three.
constexpr IdentityCase k_identities[] = {
    {"C", 6, true, false, {}, 0, 0, false, {}},      {"c", 6, true, true, {}, 0, 0, false, {}},
    {"[Fe]", 26, true, false, {}, 0, 0, false, {}},  {"[#200]", 200, false, false, {}, 0, 0, false, {}},
    {"[CH3]", 6, true, false, {}, 0, 3, true, {}},   {"[CH2H3]", 6, true, false, {}, 0, 0, true, {}},
    {"[C;H3]", 6, true, false, {}, 0, 0, false, {}}, {"[N+]", 7, true, false, {}, 1, 0, false, {}},
    {"[N+-]", 7, true, false, {}, 0, 0, false, {}},  {"[N+,O]", 0, true, false, {}, 0, 0, false, {}},
    {"[N+;O]", 7, true, false, {}, 0, 0, false, {}}, {"[!!C]", 0, true, false, {}, 0, 0, false, {}},
    {"[!a]", 0, true, true, {}, 0, 0, false, {}},    {"[!H2]", 0, true, false, {}, 0, 0, true, {}},
    {"[13C]", 6, true, false, 13, 0, 0, false, {}},  {"[13cH]", 6, true, true, 13, 0, 1, true, {}},
    {"[0C]", 6, true, false, {}, 0, 0, false, {}},   {"[2H+]", 1, true, false, 2, 1, 0, false, {}},
    {"[C:5]", 6, true, false, {}, 0, 0, false, 5},   {"[NH4+:12]", 7, true, false, {}, 1, 4, true, 12},
    {"[2H:3]", 1, true, false, 2, 0, 0, false, 3},   {"[C:4294967295]", 6, true, false, {}, 0, 0, false, 4294967295u},
};

TEST(SmartsAtoms, IdentityRecords) {
  for (const IdentityCase& c : k_identities) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    ASSERT_EQ(g.atoms.size(), 1u);
    const model::QueryAtom& a = g.atoms[0];
    EXPECT_EQ(a.identity.atomic_number(), c.atomic_number);
    EXPECT_EQ(a.identity.is_element(), c.element);
    EXPECT_EQ(a.properties.is_aromatic, c.aromatic);
    EXPECT_EQ(a.properties.isotope, c.isotope);
    EXPECT_EQ(a.properties.formal_charge, c.charge);
    EXPECT_EQ(a.properties.explicit_hydrogens, c.hydrogens);
    EXPECT_EQ(a.properties.no_implicit, c.no_implicit);
    EXPECT_EQ(a.properties.atom_map, c.map);
  }
}

TEST(SmartsAtoms, ChiralMarksSurviveNegationAndOr) {
  // Negation clears the element of a term but keeps its chiral tag; an Or keeps the first tag.
  EXPECT_EQ(graph_of("[C!@]").atoms[0].properties.chiral_tag, ChiralTag::TetrahedralCcw);
  // Only the second alternative carries a mark, so it is the first tag the Or finds.
  EXPECT_EQ(graph_of("[C,N@@]").atoms[0].properties.chiral_tag, ChiralTag::TetrahedralCw);
  // Taken by value, since the graph is a temporary and a reference into it would dangle after this
  // line.
  const model::QueryAtom sp = graph_of("[Pt@SP3]").atoms[0];
  EXPECT_EQ(sp.properties.chiral_tag, ChiralTag::SquarePlanar);
  EXPECT_EQ(sp.properties.chiral_permutation(), 3u);  // no neighbours: every order is the same
}

TEST(SmartsAtoms, RecursiveSmartsLeaves) {
  // The parser alone, on text the driver has not labelled, takes serial number 0.
  auto state = parse_smarts_graph_text("[$(CC)]");
  ASSERT_TRUE(state);
  // Through graph_of the same kind of unlabelled recursion is numbered from 100, as the checks
  // further down show; the 0 appears only when this parser is called directly.
  EXPECT_EQ(tree_text(state->atoms[0].predicate), "Recursive($(CC), 0)");
  // The pointer leads into the predicate tree owned by state, so it is valid only while state
  // lives and is unchanged.
  const auto* leaf = state->atoms[0].predicate.leaf()->get_if<model::AtomPredicate::RecursiveSmarts>();
  ASSERT_NE(leaf, nullptr);
  // The leaf carries a parsed graph next to its text, here two atoms and one bond for "CC".
  ASSERT_TRUE(leaf->value.query_graph);
  EXPECT_EQ(leaf->value.query_graph->atoms.size(), 2u);
  EXPECT_EQ(leaf->value.query_graph->bonds.size(), 1u);

  // A serial number written in the text is kept as it is.
  EXPECT_EQ(tree_text(graph_of("[$(CC)_5]").atoms[0].predicate), "Recursive($(CC), 5)");
  EXPECT_EQ(tree_text(graph_of("[C;!$(C=O)]").atoms[0].predicate), "And(AtomType(C), Not(Recursive($(C=O), 100)))");
  const model::QueryGraph nested = graph_of("[$([C;$(N)])]");
  // Numbering runs from the inside out: the inner recursion takes 100 and the outer 101. The outer
  // leaf's text is the labelled one, so "_100" shows up in it though the input had no label.
  EXPECT_EQ(tree_text(nested.atoms[0].predicate), "Recursive($([C;$(N)_100]), 101)");
}

// A SMARTS that must be refused and the full message expected, position included, so both the
// wording and the place where an error is noticed are fixed by these rows.
struct AtomFailure {
  std::string_view smarts;
  std::string_view message;
};

// Positions have two origins. "Invalid atom primitive" counts from the first character inside the
// bracket: in "[C&&N]" the second "&" is at 2. Source-byte and unclosed messages count from the
// start of the whole text: in "[$([N)]" the inner bracket is at 3. Both run over the labelled
// text, so inserted serial numbers shift them. "[$(C)]]" is read as "[$(C)_100]]", which puts the
// stray bracket at 10 instead of 6, and in the row with two recursions the second "$" moves from
// 22 to 26 for the same reason.
constexpr AtomFailure k_atom_failures[] = {
    {"[C:]", "invalid atom primitive at position 1: unexpected character ':'"},
    {"[C:x]", "invalid atom primitive at position 1: unexpected character ':'"},
    {"[:5]", "invalid atom primitive at position 0: empty atom expression"},
    {"[C:4294967296]", "invalid atom primitive at position 2: atom map number is out of range"},
    {"[,C]", "invalid atom primitive at position 0: operator ',' has no left operand"},
    {"[C&&N]", "invalid atom primitive at position 2: operator '&' has no left operand"},
    {"[C,]", "invalid atom primitive at position 1: atom expression ends without an operand"},
    {"[!]", "invalid atom primitive at position 0: NOT has no point query"},
    {"[C!!]", "invalid atom primitive at position 1: NOT has no point query"},
    {"[C)]", "invalid atom primitive at position 1: unexpected character ')'"},
    {"[^55]", "invalid atom primitive at position 0: hybridization must be in ^0..^5"},
    {"[^6]", "unexpected source byte 0x5e at position 1: unexpected character in SMARTS string"},
    {"[C@TH0]", "invalid atom primitive at position 1: chiral permutation cannot be zero"},
    {"[#256]", "invalid atom primitive at position 0: atomic number is outside the parser carrier's u8 range"},
    {"[#]", "unexpected end of SMARTS: expected number"},
    {"[13#256]", "invalid atom primitive at position 0: atomic number is out of range"},
    {"[D2147483640]", "invalid atom primitive at position 1: number too large"},
    {"[D{-}]", "invalid atom primitive at position 0: empty atom range"},
    {"[D{2}]", "invalid atom primitive at position 0: expected '-' in atom range"},
    {"[D{2-3]", "invalid atom primitive at position 0: expected '}' to close atom range"},
    {"[D{2147483648-}]", "invalid atom primitive at position 0: atom range bound is out of range"},
    {"[$C]", "invalid atom primitive at position 0: expected '(' after '$'"},
    {"[$()]", "invalid atom primitive at position 0: recursive SMARTS requires a molecule"},
    {"[$(CC)_0]", "invalid atom primitive at position 6: recursive SMARTS serial number must be nonzero"},
    {"[$(CC)_x]", "invalid atom primitive at position 6: recursive SMARTS serial number must be nonzero"},
    {"[$(C%)]", "invalid atom primitive at position 0: unexpected end of SMARTS: expected ring closure number"},
    {"[C;$(C1CC)]", "invalid atom primitive at position 2: SMARTS parse error: unclosed ring"},
    {"[$(CC]", "unclosed bracket at position 0"},
    // A bad character ends the bracket text before the recursion closes.
    {"[$(\x01C)]", "unclosed parenthesis at position 1"},
    // Malformed recursive SMARTS, those the direct reader follows and those it leaves to the scanner.
    {"[$(C])]", "unexpected source byte 0x29 at position 5: unexpected EndRecurse token in molecule SMARTS"},
    {"[$([C(N)])]",
     "invalid atom primitive at position 0: invalid atom primitive at position 1: unexpected character '('"},
    {"[$(CX)]", "unclosed parenthesis at position 1"},
    {"[$(C\nC)]", "unclosed bracket at position 0"},
    {"[$([N)]", "unclosed bracket at position 3"},
    {"[$(C(C)]", "unclosed bracket at position 0"},
    {"[$([$(C)]", "unclosed bracket at position 3"},
    {"[$(C)", "unclosed bracket at position 0"},
    {"[$(C)]]", "unexpected source byte 0x5d at position 10: unexpected AtomClose token in molecule SMARTS"},
    {"[$(c1ccc)]", "invalid atom primitive at position 0: SMARTS parse error: unclosed ring"},
    {"[$(C)_1_2]", "invalid atom primitive at position 6: unexpected character '_'"},
    {"[$(C[N]])]", "unexpected source byte 0x29 at position 8: unexpected EndRecurse token in molecule SMARTS"},
    {"[$(C=)]", "invalid atom primitive at position 0: unexpected end of SMARTS: expected atom but reached end"},
    {"[C;!$(C(=O)]", "unclosed bracket at position 0"},
    {"[$(C)_100000000000]", "invalid atom primitive at position 5: number too large"},
    {"[$(*~[R]1@[R]@[CH2R]1),$([!#6!#1!H0]~)]",
     "invalid atom primitive at position 26: unexpected end of SMARTS: expected atom but reached end"},
    {"[Q]", "unexpected source byte 0x51 at position 1: unexpected character in SMARTS string"},
    // The identity record holds narrower numbers than the predicates; values it cannot hold are refused.
    {"[CH256]", "invalid atom primitive at position 1: hydrogen count is outside the parser carrier's u8 range"},
    {"[C+128]", "invalid atom primitive at position 1: formal charge is outside the parser carrier's i8 range"},
    {"[C-129]", "invalid atom primitive at position 1: formal charge is outside the parser carrier's i8 range"},
    {"[65536C]", "invalid atom primitive at position 0: mass number is outside the parser carrier's u16 range"},
};

// An error inside a recursion is reported at the "$" of the enclosing bracket, with the inner
// message appended. In "[$([C(N)])]" the outer position 0 is the "$" and the inner position 1 is
// the "(" counted within the nested bracket.
TEST(SmartsAtoms, FailuresWithTheirMessages) {
  for (const AtomFailure& c : k_atom_failures) {
    SCOPED_TRACE(c.smarts);
    // A text that reads without error gives "parsed", so a row that stops failing shows up as a
    // mismatch here.
    EXPECT_EQ(failure_of(c.smarts), c.message);
  }
  // The largest values the identity record holds still read.
  EXPECT_EQ(failure_of("[CH255+127]"), "parsed");
  // The signed charge is lopsided: -128 reads but +128 is refused. The mass 65535 is likewise the
  // last that fits, with 65536 among the failures above.
  EXPECT_EQ(failure_of("[65535C-128]"), "parsed");
}

}  // namespace
}  // namespace quillmere::search
