// V3000 atom and bond lines: atom types (lists, NOT lists, R labels, query symbols), every atom
// keyword, the map number and coordinates, bond types and keywords, and the checks on bond ends.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "quillmere/search/query_placeholders.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using test::atom_facts;
using test::molecule_props;
using test::outcome;
using test::read_block;
using test::text_property;
using test::v3000_ctab;
using test::v3000_text;

// Small connection tables are built as text, parsed, and compared either with an expected error
// text or with the parsed model. Most tests are tables of rows run through one loop: the row gives
// a fragment of a line, a helper wraps it into a whole block, and the outcome string ("ok" or the
// error message) is checked before anything in the result is read. Parsed contents come in two
// kinds, concrete and query, and the accessors used by the checks work on either. Expected
// messages contain line numbers, so they depend on the layout the text helpers produce: with a
// single atom its line is 8, and each further atom pushes the bond lines down by one.
AtomPredicateTree carbon_query() { return AtomPredicateTree(AtomPredicate::AtomicNumber{6}); }
AtomPredicateTree both(AtomPredicateTree a, AtomPredicateTree b) {
  return AtomPredicateTree::all_of({std::move(a), std::move(b)});
}

// One atom on line 8.
std::string one_atom(std::string_view line) { return v3000_text(v3000_ctab({std::string(line)}, {})); }

struct TypeCase {
  std::string_view token;
  std::string_view strict_outcome;
  std::string_view lenient_outcome;
  std::uint8_t element;
  std::optional<std::uint16_t> isotope;
  std::string_view dummy_label;
  std::string_view atom_label;
  // Holds a value exactly when the atom must carry a query; an absent value is itself checked, so
  // a plain element that gained a predicate would fail the row.
  std::optional<AtomPredicateTree> query;
  bool no_implicit;
};

TEST(V3000AtomLines, AtomTypes) {
  // Shared by two rows: "[CL,BR]" shows that upper-case symbols are read as elements, and
  // "[Cl,,Br]" that an empty entry between commas is skipped. Both must give 17 and 35 in that
  // order.
  const AtomPredicateTree halogens_in(AtomPredicate::AtomicNumberIn{{17, 35}});
  // Numbered R labels also set the isotope: "R12" gives label "R12" and isotope 12, while "R0"
  // gives a label and no isotope. 70000 does not fit the 16-bit isotope (at most 65535), so
  // "R70000" is refused even in lenient mode. Unknown symbols such as "Xx" fail in strict mode and
  // become dummy labels in lenient mode. Errors inside an atom list, by contrast, are refused in
  // both modes. List entries are kept as written, so "[C, N, C]" yields 6, 7, 6 with the repeat.
  const TypeCase cases[] = {
      {"C", "ok", "ok", 6, std::nullopt, "<none>", "<none>", std::nullopt, false},
      {"CL", "ok", "ok", 17, std::nullopt, "<none>", "<none>", std::nullopt, false},
      {"RB", "ok", "ok", 37, std::nullopt, "<none>", "<none>", std::nullopt, false},
      {"Rb", "ok", "ok", 37, std::nullopt, "<none>", "<none>", std::nullopt, false},
      {"D", "ok", "ok", 1, 2, "<none>", "<none>", std::nullopt, false},
      {"T", "ok", "ok", 1, 3, "<none>", "<none>", std::nullopt, false},
      // Unlike V2000, a plain "R" is only a label.
      {"R", "ok", "ok", 0, std::nullopt, "R", "<none>", std::nullopt, false},
      {"R#", "ok", "ok", 0, std::nullopt, "R#", "<none>", std::nullopt, false},
      {"R0", "ok", "ok", 0, std::nullopt, "R0", "<none>", std::nullopt, false},
      {"R12", "ok", "ok", 0, 12, "R12", "<none>", std::nullopt, false},
      {"R100", "ok", "ok", 0, 100, "R100", "<none>", std::nullopt, false},  // sorts below "R99"
      {"R999", "Element 'R999' not found", "ok", 0, std::nullopt, "R999", "<none>", std::nullopt, false},
      {"R70000", "unsupported molfile format: V3000 R-group isotope is outside the detached isotope model",
       "unsupported molfile format: V3000 R-group isotope is outside the detached isotope model", 0, std::nullopt, "",
       "", std::nullopt, false},
      {"Pol", "ok", "ok", 0, std::nullopt, "Pol", "<none>", std::nullopt, false},
      {"L", "Element 'L' not found", "ok", 0, std::nullopt, "L", "<none>", std::nullopt, false},
      {"Xx", "Element 'Xx' not found", "ok", 0, std::nullopt, "Xx", "<none>", std::nullopt, false},
      {"*", "ok", "ok", 0, std::nullopt, "<none>", "<none>", AtomPredicateTree(AtomPredicate::Any{}), true},
      {"A", "ok", "ok", 0, std::nullopt, "<none>", "<none>",
       AtomPredicateTree::negate(AtomPredicateTree(AtomPredicate::AtomicNumber{1})), true},
      {"ALK", "ok", "ok", 0, std::nullopt, "<none>", "ALK", AtomPredicateTree(AtomPredicate::AtomicNumber{0}), false},
      {"[CL,BR]", "ok", "ok", 0, std::nullopt, "<none>", "<none>", halogens_in, false},
      {"[Cl,,Br]", "ok", "ok", 0, std::nullopt, "<none>", "<none>", halogens_in, false},
      {"\"NOT [C,N]\"", "ok", "ok", 0, std::nullopt, "<none>", "<none>",
       AtomPredicateTree(AtomPredicate::AtomicNumberNotIn{{6, 7}}), false},
      {"\"not [C, N, C]\"", "ok", "ok", 0, std::nullopt, "<none>", "<none>",
       AtomPredicateTree(AtomPredicate::AtomicNumberNotIn{{6, 7, 6}}), false},
      {"[]", "Empty atom list '[]' on line: 8", "Empty atom list '[]' on line: 8", 0, std::nullopt, "", "",
       std::nullopt, false},
      {"[C,N", "Bad atom token '[C,N' on line: 8", "Bad atom token '[C,N' on line: 8", 0, std::nullopt, "", "",
       std::nullopt, false},
      {"[C,Xx]", "Element 'Xx' not found on line 8", "Element 'Xx' not found on line 8", 0, std::nullopt, "", "",
       std::nullopt, false},
      {"\"NOT C\"", "NOT tokens only supported for atom lists. line 8",
       "NOT tokens only supported for atom lists. line 8", 0, std::nullopt, "", "", std::nullopt, false},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.token));
    // The fields are index, type, x, y, z and map number. The type is inserted as it stands, so a
    // token holding blanks has to bring its own quotes to stay one field.
    const std::string text = one_atom("1 " + std::string(c.token) + " 0 0 0 0");
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      const auto r = read_block(text, strict);
      // A fatal assertion, since the lines below read the parsed result. It ends the whole test,
      // so rows after a mismatch are not run.
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      if (!r) continue;
      const test::AtomFacts a = atom_facts(*r, 0);
      EXPECT_EQ(a.element.atomic_number(), c.element);
      EXPECT_EQ(a.properties->isotope, c.isotope);
      EXPECT_EQ(text_property(a.properties->props, "dummyLabel"), c.dummy_label);
      EXPECT_EQ(text_property(a.properties->props, "atomLabel"), c.atom_label);
      EXPECT_EQ(a.properties->no_implicit, c.no_implicit);
      // Presence is compared first and fatally, so that the dereference below happens with both a
      // parsed query and an expected one at hand.
      ASSERT_EQ(a.query != nullptr, c.query.has_value());
      if (c.query) {
        EXPECT_EQ(*a.query, *c.query);
      }
    }
  }
  // Without quotes the NOT list is two tokens, and "NOT" alone is an unknown symbol.
  EXPECT_EQ(outcome(read_block(one_atom("1 NOT [C,N] 0 0 0"), true)), "Element 'NOT' not found");
  // Lenient reading takes "NOT" for a label, and then "[C,N]" is no coordinate.
  EXPECT_EQ(outcome(read_block(one_atom("1 NOT [C,N] 0 0 0"), false)), "Cannot process coordinates on line 8");
}

using AtomCheck = std::function<void(const MolBlockContents&)>;

// One or more keywords, separated by blanks and put after the map number of a carbon atom. The
// check runs in whichever mode reads the line successfully; rows that fail in both modes carry
// nullptr. The views refer to string literals, so a row built from a temporary string would
// dangle.
struct KeywordCase {
  std::string_view keywords;
  std::string_view strict_outcome;
  std::string_view lenient_outcome;
  AtomCheck check;
};

// The reference is used after the temporary facts object is gone, so it is good for as long as the
// parsed contents are kept, not longer.
const model::AtomProperties& first_atom(const MolBlockContents& c) { return *atom_facts(c, 0).properties; }
std::string first_text(const MolBlockContents& c, std::string_view key) {
  return text_property(first_atom(c).props, key);
}
// Null when the atom carries no query, which is why query_is asserts on it before comparing.
const AtomPredicateTree* first_query(const MolBlockContents& c) { return atom_facts(c, 0).query; }

// The expected tree is moved into the closure, because the check is stored in a row and runs long
// after this call has returned. The fatal assertion leaves just the lambda: a missing query is
// reported without a null dereference, and the loop in the test goes on to the next row.
AtomCheck query_is(AtomPredicateTree expected) {
  return [expected = std::move(expected)](const MolBlockContents& c) {
    ASSERT_NE(first_query(c), nullptr);
    EXPECT_EQ(*first_query(c), expected);
  };
}
AtomCheck text_is(std::string_view key, std::string_view value) {
  return [key, value](const MolBlockContents& c) { EXPECT_EQ(first_text(c, key), value); };
}

std::vector<KeywordCase> keyword_cases() {
  const std::string_view ok = "ok";
  // For keywords that must leave no query behind: a single query predicate would turn the whole
  // block into the query kind, so the held alternative is enough to test.
  const auto plain = [](const MolBlockContents& c) { EXPECT_TRUE(std::holds_alternative<ConcreteMolBlock>(c)); };
  // Several rows pin rules that are easy to break. A later MASS replaces an earlier one, and 0
  // clears it. "VAL=0" stores nothing but "VAL=00" stores "0", so it is the text and not the
  // number that decides. RAD gives one electron less than its value: 2 gives 1 and 3 gives 2. A
  // second ATTCHPT is an error in strict mode, while lenient mode keeps the first value; a first
  // value of 0 does not count as one. RBCNT values from 4 up share one predicate, so 6 gives the
  // same query as 4.
  return {
      {"CHG=1", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).formal_charge, 1); }},
      {"chg=-1", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).formal_charge, -1); }},
      {"CHG=200", "unsupported molfile format: V3000 atom charges outside the detached i8 charge model",
       "unsupported molfile format: V3000 atom charges outside the detached i8 charge model", nullptr},
      // A sign is read with its number; a value that is not one whole number is refused, an empty one
      // included: each once read as its digit prefix or as 0.
      {"CHG=+1", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).formal_charge, 1); }},
      {"CHG=+2", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).formal_charge, 2); }},
      {"RAD=+2", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).radical_electrons, 1); }},
      {"CHG=", "invalid V3000 atom charge field on line 8: ", "invalid V3000 atom charge field on line 8: ", nullptr},
      {"CHG=1-2", "invalid V3000 atom charge field on line 8: 1-2", "invalid V3000 atom charge field on line 8: 1-2",
       nullptr},
      {"CHG=+", "invalid V3000 atom charge field on line 8: +", "invalid V3000 atom charge field on line 8: +",
       nullptr},
      {"MASS=13x", "Bad value for MASS :13x for atom 1 on line 8", "Bad value for MASS :13x for atom 1 on line 8",
       nullptr},
      {"MASS=1,3", "Bad value for MASS :1,3 for atom 1 on line 8", "Bad value for MASS :1,3 for atom 1 on line 8",
       nullptr},
      {"CHG=1x", "invalid V3000 atom charge field on line 8: 1x", "invalid V3000 atom charge field on line 8: 1x",
       nullptr},
      {"RAD=2", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).radical_electrons, 1); }},
      {"RAD=3", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).radical_electrons, 2); }},
      {"RAD=4", "Unrecognized RAD value 4 for atom 1 on line 8", "Unrecognized RAD value 4 for atom 1 on line 8",
       nullptr},
      {"MASS=13", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).isotope, 13); }},
      {"MASS=12.7", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).isotope, 12); }},
      {"MASS=13 MASS=+13", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).isotope, 13); }},
      {"MASS=13 MASS=0", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).isotope, std::nullopt); }},
      {"MASS=-13", "Bad value for MASS :-13 for atom 1 on line 8", "Bad value for MASS :-13 for atom 1 on line 8",
       nullptr},
      {"MASS=13a", "Bad value for MASS :13a for atom 1 on line 8", "Bad value for MASS :13a for atom 1 on line 8",
       nullptr},
      {"MASS=70000", "unsupported molfile format: V3000 isotope mass outside the detached u16 isotope model",
       "unsupported molfile format: V3000 isotope mass outside the detached u16 isotope model", nullptr},
      {"MASS=99999999999.5",
       "unsupported molfile format: V3000 fractional MASS outside the defined source int-conversion range",
       "unsupported molfile format: V3000 fractional MASS outside the defined source int-conversion range", nullptr},
      {"VAL=0", ok, ok, text_is("molTotValence", "<none>")},
      {"VAL=00", ok, ok, text_is("molTotValence", "0")},
      {"VAL=4", ok, ok, text_is("molTotValence", "4")},
      {"HCOUNT=0", ok, ok, plain},
      {"HCOUNT=-1", ok, ok, query_is(both(carbon_query(), AtomPredicate::ImplicitHydrogenCount{0}))},
      {"HCOUNT=2", ok, ok, query_is(both(carbon_query(), AtomPredicate::ImplicitHydrogenCountLessEqual{2}))},
      {"HCOUNT=256",
       "unsupported molfile format: V3000 HCOUNT values above 255 are outside the detached implicit-hydrogen-count "
       "query "
       "model",
       "unsupported molfile format: V3000 HCOUNT values above 255 are outside the detached implicit-hydrogen-count "
       "query "
       "model",
       nullptr},
      // The query takes the fields as they are when it is built.
      {"CHG=1 HCOUNT=1", ok, ok,
       query_is(both(both(carbon_query(), AtomPredicate::FormalCharge{1}),
                     AtomPredicate::ImplicitHydrogenCountLessEqual{1}))},
      {"HCOUNT=1 CHG=1", ok, ok,
       [](const MolBlockContents& c) {
         // HCOUNT has already turned the atom into a query, so the charge that follows goes into
         // the tree and the atom's own field stays 0. In the row before, CHG comes first: the
         // field is set and then copied into the query as HCOUNT builds it.
         EXPECT_EQ(first_atom(c).formal_charge, 0);
         // Nesting follows reading order: carbon with the hydrogen count inside, the charge joined
         // on last. The opposite keyword order gives the charge the inner place.
         EXPECT_EQ(*first_query(c), both(both(carbon_query(), AtomPredicate::ImplicitHydrogenCountLessEqual{1}),
                                         AtomPredicate::FormalCharge{1}));
       }},
      {"UNSAT=1 MASS=13", ok, ok,
       query_is(both(both(carbon_query(), AtomPredicate::IsUnsaturated{}), AtomPredicate::Isotope{13}))},
      {"CFG=2", ok, ok,
       [](const MolBlockContents& c) {
         // The parity is kept twice, as a typed value and as a text property. Both are checked,
         // since code that sets one without the other would leave them disagreeing.
         EXPECT_EQ(first_atom(c).mol_parity(), 2);
         EXPECT_EQ(first_text(c, "molParity"), "2");
       }},
      {"CFG=0", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).mol_parity(), std::nullopt); }},
      {"CFG=4", "Unrecognized CFG value : 4 for atom 1 on line 8", "Unrecognized CFG value : 4 for atom 1 on line 8",
       nullptr},
      {"INVRET=2", ok, ok, [](const MolBlockContents& c) { EXPECT_EQ(first_atom(c).mol_inversion_flag(), 2); }},
      {"EXACHG=1", ok, ok, text_is("molRxnExachg", "1")},
      {"STBOX=1", ok, ok, text_is("molStereoCare", "1")},
      {"ATTCHPT=-1", ok, ok, text_is("molAttachPoint", "-1")},
      {"ATTCHPT=1 ATTCHPT=2", "Multiple ATTCHPT values for atom 1 on line 8", ok, text_is("molAttachPoint", "1")},
      {"ATTCHPT=0 ATTCHPT=2", ok, ok, text_is("molAttachPoint", "2")},
      {"ATTCHORD=5", ok, ok, text_is("molAttachOrder", "5")},
      {"ATTCHORD=", ok, ok, text_is("molAttachOrder", "0")},
      {"RBCNT=-1", ok, ok, query_is(both(carbon_query(), AtomPredicate::RingBondCount{0}))},
      {"RBCNT=3", ok, ok, query_is(both(carbon_query(), AtomPredicate::RingBondCount{3}))},
      // "4" stands for four or more, as in the V2000 ring-bond-count line.
      {"RBCNT=4", ok, ok, query_is(both(carbon_query(), AtomPredicate::RingBondCountLessEqual{4}))},
      {"RBCNT=6", ok, ok, query_is(both(carbon_query(), AtomPredicate::RingBondCountLessEqual{4}))},
      {"RBCNT=-2", ok, ok,
       [](const MolBlockContents& c) {
         // -2 is not a count the reader can fill in while on this line. A placeholder constant
         // stands in the predicate instead; the cast matches the signed type of the ring bond
         // count.
         EXPECT_EQ(*first_query(c),
                   both(carbon_query(),
                        AtomPredicate::RingBondCount{static_cast<std::int32_t>(search::k_drawn_count_placeholder)}));
         EXPECT_EQ(first_text(c, "molRingBondCount"), "-2");
         // The mark is set on the molecule and not on the atom, so it can be found without walking
         // the atoms in search of a placeholder.
         EXPECT_EQ(text_property(molecule_props(c), "_NeedsQueryScan"), "1");
       }},
      {"SUBST=2", ok, ok, text_is("molSubstCount", "2")},
      // Only 0 and 1 are flags, as on the "M  UNS" line: another value was once taken for none.
      {"UNSAT=0", ok, ok, plain},
      {"UNSAT=2", "Value 2 is not supported as an unsaturation query (only 0 and 1 are allowed). line: 8",
       "Value 2 is not supported as an unsaturation query (only 0 and 1 are allowed). line: 8", nullptr},
      {"UNSAT=abc", "invalid V3000 unsaturation flag field on line 8: abc",
       "invalid V3000 unsaturation flag field on line 8: abc", nullptr},
      {"RGROUPS=(1 3)", ok, ok,
       [](const MolBlockContents& c) {
         // The list starts with its length: "(1 3)" is one label, 3. The number ends up in three
         // places, as "R3", as "3" and as the isotope, which is why 70000 is refused for not
         // fitting 16 bits. With "(2 3 5)" the last label wins and gives "R5".
         EXPECT_EQ(first_text(c, "dummyLabel"), "R3");
         EXPECT_EQ(first_text(c, "_MolFileRLabel"), "3");
         EXPECT_EQ(first_atom(c).isotope, 3);
         // The carbon predicate is replaced and not joined: an R group may stand for anything, so
         // keeping atomic number 6 would wrongly narrow the match.
         EXPECT_EQ(*first_query(c), AtomPredicateTree(AtomPredicate::Any{}));
       }},
      {"RGROUPS=(2 3 5)", ok, ok, text_is("dummyLabel", "R5")},
      {"RGROUPS=(2 3)", "Bad RGROUPS specification '(2 3)' on line 8. Not enough values.",
       "Bad RGROUPS specification '(2 3)' on line 8. Not enough values.", nullptr},
      {"RGROUPS=(-1 3)", "Bad RGROUPS specification '(-1 3)' on line 8. Not enough values.",
       "Bad RGROUPS specification '(-1 3)' on line 8. Not enough values.", nullptr},
      {"RGROUPS=3", "Bad RGROUPS specification '3' on line 8. Missing parens.",
       "Bad RGROUPS specification '3' on line 8. Missing parens.", nullptr},
      {"RGROUPS=(1 x)", "Cannot convert 'x' to int on line8", "Cannot convert 'x' to int on line8", nullptr},
      {"RGROUPS=(1 70000)", "unsupported molfile format: V3000 R-group labels outside the detached u16 isotope model",
       "unsupported molfile format: V3000 R-group labels outside the detached u16 isotope model", nullptr},
      {"SEQID=7 SEQNAME=ALA", ok, ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(first_text(c, "molAtomSeqId"), "7");
         EXPECT_EQ(first_text(c, "molAtomSeqName"), "ALA");
       }},
      {"SEQNAME= CLASS=", ok, ok,
       [](const MolBlockContents& c) {
         // An empty SEQNAME leaves the property unset, so it reads the same as an atom line
         // without the keyword.
         EXPECT_EQ(first_text(c, "molAtomSeqName"), "<none>");
         EXPECT_EQ(first_text(c, "molAtomClass"), "");
       }},
      {"FOO=bar", ok, ok, plain},
      {"CHG", "Invalid atom property: 'CHG' for atom 1 on line 8", "Invalid atom property: 'CHG' for atom 1 on line 8",
       nullptr},
  };
}

TEST(V3000AtomLines, Keywords) {
  for (const KeywordCase& c : keyword_cases()) {
    SCOPED_TRACE(std::string(c.keywords));
    const std::string text = one_atom("1 C 0 0 0 0 " + std::string(c.keywords));
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      const auto r = read_block(text, strict);
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      // Both conditions matter. Rows that fail in both modes have no check to call, and the row
      // with two ATTCHPT values has a check but no result in strict mode.
      if (r && c.check) c.check(*r);
    }
  }
}

TEST(V3000AtomLines, AttachmentOrderLists) {
  struct OrderCase {
    std::string_view value;
    std::string_view outcome;
  };
  // The value is a length followed by pairs of atom index and order label: "(4 2 1 3 2)" holds
  // four entries, atom 2 with label 1 and atom 3 with label 2. The refused rows break one rule
  // each: an odd length that leaves a pair incomplete, atom 0, atom 2 named twice, an empty piece,
  // a signed number, and a list that is not closed. The sign is refused here although CHG and MASS
  // accept one.
  const OrderCase cases[] = {
      {"(4 2 1 3 2)", "ok"},
      {"(3 2 1 3)", "Invalid ATTCHORD value: '(3 2 1 3)' for atom 1 on line 8"},
      {"(2 0 1)", "Invalid ATTCHORD value: '(2 0 1)' for atom 1 on line 8"},
      {"(4 2 1 2 2)", "Invalid ATTCHORD value: '(4 2 1 2 2)' for atom 1 on line 8"},
      {"(2  2 1)", "Invalid ATTCHORD value: '(2  2 1)' for atom 1 on line 8"},  // two blanks: an empty piece
      {"(2 +2 1)", "Invalid ATTCHORD value: '(2 +2 1)' for atom 1 on line 8"},
      {"(", "Invalid ATTCHORD value: '(' for atom 1 on line 8"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    // Atom 1 is bonded to both others because the list may name just the atom's own neighbours;
    // without these bonds the good row would fail too.
    const auto r = read_block(v3000_text(v3000_ctab(
        {"1 C 0 0 0 0 ATTCHORD=" + std::string(c.value), "2 C 1 0 0 0", "3 C 2 0 0 0"}, {"1 1 1 2", "2 1 1 3"})));
    ASSERT_EQ(outcome(r), c.outcome);
    if (!r) continue;
    const auto& order = first_atom(*r).template_attachment_order();
    ASSERT_TRUE(order);
    // The list gives atom indices from the file, counting from 1, while AtomId counts rows from 0,
    // so 2 and 3 become 1 and 2. The labels stay text.
    const std::vector<model::TemplateAttachment> expected{{AtomId{1}, "1"}, {AtomId{2}, "2"}};
    EXPECT_EQ(order->entries(), expected);
  }
}

TEST(V3000AtomLines, MapNumbersCoordinatesAndRepeatedIndices) {
  struct MapCase {
    std::string_view token;
    std::optional<std::uint32_t> map;
  };
  // Zero and negative numbers are accepted and mean no map number, so neither the field nor the
  // property is set. The last row is the largest number allowed; the one after it, 2147483640, is
  // refused further down.
  const MapCase maps[] = {{"5", 5}, {"+5", 5}, {"0", std::nullopt}, {"-3", std::nullopt}, {"2147483639", 2147483639}};
  for (const MapCase& m : maps) {
    SCOPED_TRACE(std::string(m.token));
    const auto r = read_block(one_atom("1 C 0 0 0 " + std::string(m.token)));
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(first_atom(*r).atom_map, m.map);
    // The text is made from the number and not copied from the token, so "+5" is stored as "5".
    EXPECT_EQ(first_text(*r, "molAtomMapNumber"), m.map ? std::to_string(*m.map) : "<none>");
  }
  EXPECT_EQ(outcome(read_block(one_atom("1 C 1 2 3 5x"))),
            "invalid V3000 atom-atom mapping number field on line 8: 5x");
  // A map number past what SMILES holds made a molecule whose SMILES no reader takes.
  for (const std::string_view far : {"2147483640", "2147483647"}) {
    // These two values still fit a signed 32-bit integer, so they pass the integer range check and
    // reach the narrower map number limit, which has its own message. Anything above 2147483647 is
    // stopped earlier with the integer range in the text.
    EXPECT_EQ(outcome(read_block(one_atom("1 C 1 2 3 " + std::string(far)))),
              "V3000 atom-atom mapping number '" + std::string(far) +
                  "' on line 8 is outside 0..2147483639, the map numbers SMILES holds");
  }
  // A NUL is a byte like any other: it once ended a keyword number ("CHG=1\0" "9" was +1).
  EXPECT_EQ(outcome(read_block(one_atom(std::string("1 C 0 0 0 0 CHG=1") + '\0' + "9"))),
            std::string("invalid V3000 atom charge field on line 8: 1") + '\0' + "9");
  // Three notations in one line: a plain decimal, a hexadecimal float and an exponent. -0x1p1 is
  // -(1 times 2 to the power 1), so y is -2.
  const auto coords = read_block(one_atom("1 C 1.5 -0x1p1 3e0 0"));
  ASSERT_TRUE(coords) << outcome(coords);
  const model::Point3D p = std::get<ConcreteMolBlock>(*coords).coordinates.conformers_3d[0].coords[0];
  // Exact comparison is right here, because 1.5, -2 and 3 are all held exactly in binary floating
  // point.
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, -2.0);
  EXPECT_EQ(p.z, 3.0);
  // A coordinate is one whole number: text that is none, or holds more than one, is refused where it
  // once read as 0 or as its first number; so is one beyond the coordinate limit.
  for (const std::string_view bad : {"abc", "\xc3\xa9", "2.6x6", "1.5x", "y2", "1,5", "1-2", "", "."}) {
    SCOPED_TRACE(std::string(bad));
    // The quotes make the text one field whatever it holds, so the row tests the value of y and
    // does not shift the fields after it. Unquoted, a blank text would vanish and the line would
    // fail for having too few fields.
    EXPECT_EQ(outcome(read_block(one_atom("1 C 0 \"" + std::string(bad) + "\" 0 0"))),
              "Cannot process coordinates on line 8");
  }
  // These are finite numbers that a double can hold, so they are refused for their size alone and
  // get a longer message than malformed text. The second lies just past the limit on the negative
  // side.
  for (const std::string_view far : {"1e308", "-1.000001e15", "1e16"}) {
    SCOPED_TRACE(std::string(far));
    EXPECT_EQ(outcome(read_block(one_atom("1 C 0 0 " + std::string(far) + " 0"))),
              "Cannot process coordinates on line 8: a coordinate lies beyond the coordinate limit of 1e15");
  }
  // The limit itself is allowed in both directions, so the check has to be "greater than" and not
  // "greater or equal".
  EXPECT_EQ(outcome(read_block(one_atom("1 C -1e15 0 1e15 0"))), "ok");
  // Five fields are one too few: the map number is required even when it is 0.
  EXPECT_EQ(outcome(read_block(one_atom("1 C 0 0 0"))), "Bad atom line : '1 C 0 0 0' on line 8");
  EXPECT_EQ(outcome(read_block(one_atom("1 Xx 0 0"))), "Element 'Xx' not found");  // the type is read first

  // Two lines with index 1: both atoms exist, and the bond naming 1 reaches the first.
  const auto repeated = read_block(v3000_text(v3000_ctab({"1 C 0 0 0 0", "1 O 1 0 0 0", "2 N 2 0 0 0"}, {"1 1 1 2"})));
  ASSERT_TRUE(repeated) << outcome(repeated);
  const model::Topology& t = std::get<ConcreteMolBlock>(*repeated).topology;
  ASSERT_EQ(t.atom_count(), 3u);
  // AtomId is the row in the atom block, not the index written in the file. The nitrogen has index
  // 2 but stands on the third line, so the bond ends at row 2; the oxygen on row 1 is reached by
  // no bond.
  EXPECT_EQ(t.bonds()[0].begin, AtomId{0});
  EXPECT_EQ(t.bonds()[0].end, AtomId{2});
}

// A number past its field's range, a coordinate that is no number and a reference to an atom that
// is not there fail where they are read, naming what and where, instead of reading as 0, as the low
// bits of the number, or as a value that fails a later call.
TEST(V3000AtomLines, NumbersOutOfRangeAndReferencesThatPointNowhere) {
  const struct {
    std::string text;
    std::string_view outcome;
  } cases[] = {
      {one_atom("1 C 0 0 0 0 CHG=99999999999"),
       "V3000 atom charge '99999999999' on line 8 is outside -2147483648..2147483647"},
      {one_atom("1 C 0 0 0 0 MASS=99999999999"),
       "V3000 MASS '99999999999' on line 8 is outside -2147483648..2147483647"},
      {one_atom("1 C 0 0 0 0 VAL=-99999999999"),
       "V3000 total valence '-99999999999' on line 8 is outside -2147483648..2147483647"},
      {one_atom("1 C 0 0 0 4294967301"),
       "V3000 atom-atom mapping number '4294967301' on line 8 is outside -2147483648..2147483647"},
      {one_atom("4294967297 C 0 0 0 0"), "V3000 atom index '4294967297' on line 8 is outside 0..4294967295"},
      {one_atom("1 C nan 0 0 0"), "Cannot process coordinates on line 8"},
      {one_atom("1 C 0 -inf 0 0"), "Cannot process coordinates on line 8"},
      {one_atom("1 C 0 0 infinity 0"), "Cannot process coordinates on line 8"},
      {v3000_text({"BEGIN CTAB", "COUNTS 99999999999 0 0 0 0", "END CTAB"}),
       "atom count '99999999999' on line 6 is outside 0..4294967295"},
      {v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0"}, {"1 4294967297 1 2"})),
       "V3000 bond type '4294967297' on line 12 is outside 0..4294967295"},
      {v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0"}, {"1 1 1 2 CFG=4294967297"})),
       "V3000 bond CFG '4294967297' on line 12 is outside 0..4294967295"},
      // ATTCHORD ranks the atom's own bonds; ENDPTS names atoms by their place in the table.
      {v3000_text(v3000_ctab({"1 C 0 0 0 0 ATTCHORD=(2 2 1)", "2 C 1 0 0 0"}, {})),
       "Invalid ATTCHORD value for atom 1: atom 2 is not bonded to it on line 8"},
      {v3000_text(v3000_ctab({"1 C 0 0 0 0 ATTCHORD=(2 3 1)", "2 C 1 0 0 0", "3 C 2 0 0 0"}, {"1 1 1 2"})),
       "Invalid ATTCHORD value for atom 1: atom 3 is not bonded to it on line 8"},
      {v3000_text(
           v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 * 2 0 0 0"}, {"1 1 1 2", "2 1 3 2 ENDPTS=(1 9) ATTACH=ANY"})),
       "Invalid ENDPTS value '(1 9)': it must give its count of atoms, each from 1 to 3 on line 14"},
      {v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 * 2 0 0 0"}, {"1 1 1 2", "2 1 3 2 ENDPTS=(-1 1)"})),
       "Invalid ENDPTS value '(-1 1)': it must give its count of atoms, each from 1 to 3 on line 14"},
      {v3000_text(v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 * 2 0 0 0"}, {"1 1 1 2", "2 1 3 2 ENDPTS=(2 1)"})),
       "Invalid ENDPTS value '(2 1)': it must give its count of atoms, each from 1 to 3 on line 14"},
      {v3000_text(
           v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 * 2 0 0 0"}, {"1 1 1 2", "2 1 3 2 ENDPTS=(2 1 2) ATTACH=ANY"})),
       "ok"},
      // A COUNTS line claiming more atoms or bonds than the blocks hold says so.
      {v3000_text(
           {"BEGIN CTAB", "COUNTS 3 0 0 0 0", "BEGIN ATOM", "1 C 0 0 0 0", "2 C 1 0 0 0", "END ATOM", "END CTAB"}),
       "COUNTS line gives 3 atoms, but the ATOM block ends after 2 on line 10"},
      {v3000_text({"BEGIN CTAB", "COUNTS 2 2 0 0 0", "BEGIN ATOM", "1 C 0 0 0 0", "2 C 1 0 0 0", "END ATOM",
                   "BEGIN BOND", "1 1 1 2", "END BOND", "END CTAB"}),
       "COUNTS line gives 2 bonds, but the BOND block ends after 1 on line 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // There is one outcome per row because lenient reading does not relax any of these checks: the
    // message must be the same in both modes.
    for (const bool strict : {true, false}) EXPECT_EQ(outcome(read_block(c.text, strict)), c.outcome);
  }
}

TEST(V3000AtomLines, QueryFeaturesPerAtomAreBounded) {
  std::string keywords;
  // Each repeat counts as a feature of its own, even though the keyword is identical. 300 is well
  // past 256, so the result does not hinge on whether the carbon predicate is counted too.
  for (int k = 0; k < 300; ++k) keywords += " UNSAT=1";
  EXPECT_EQ(outcome(read_block(one_atom("1 C 0 0 0 0" + keywords))),
            "unsupported molfile format: more than 256 query features on one atom");
}

// Bonds between a carbon and an oxygen; the bond line is line 12.
std::string one_bond(std::string_view line, std::string_view carbon_keywords = "",
                     std::string_view oxygen_keywords = "") {
  // The keyword texts are appended directly to the atom lines, so a caller has to start them with
  // a blank; otherwise they would run into the map number. Carbon is index 1 and row 0, oxygen
  // index 2 and row 1.
  return v3000_text(
      v3000_ctab({"1 C 0 0 0 0" + std::string(carbon_keywords), "2 O 1 0 0 0" + std::string(oxygen_keywords)},
                 {std::string(line)}));
}

TEST(V3000BondLines, BondTypes) {
  using types::BondOrder;
  struct BondTypeCase {
    std::string_view type;
    BondOrder order;
    bool aromatic;
    // Also decides which kind of contents is expected: with a value the whole block must be the
    // query kind, without one the concrete kind.
    std::optional<BondPredicateTree> query;
    std::string_view type_property;
  };
  // Types 5 to 7 stand for a choice of two orders, and 8 and 12 both for any bond. These have no
  // order of their own and carry a predicate instead. Type 0 is unspecified as well but is no
  // query, so the block stays concrete. Type 4 must set both the aromatic order and the aromatic
  // flag.
  const BondTypeCase cases[] = {
      {"1", BondOrder::Single, false, std::nullopt, "1"},
      {"2", BondOrder::Double, false, std::nullopt, "2"},
      {"3", BondOrder::Triple, false, std::nullopt, "3"},
      {"4", BondOrder::Aromatic, true, std::nullopt, "4"},
      {"5", BondOrder::Unspecified, false,
       BondPredicateTree(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Double}}), "5"},
      {"6", BondOrder::Unspecified, false,
       BondPredicateTree(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}), "6"},
      {"7", BondOrder::Unspecified, false,
       BondPredicateTree(BondPredicate::OrderIn{{BondOrder::Double, BondOrder::Aromatic}}), "7"},
      {"8", BondOrder::Unspecified, false, BondPredicateTree(BondPredicate::Any{}), "8"},
      {"9", BondOrder::Dative, false, std::nullopt, "9"},
      {"10", BondOrder::Hydrogen, false, std::nullopt, "10"},
      {"12", BondOrder::Unspecified, false, BondPredicateTree(BondPredicate::Any{}), "12"},
      {"0", BondOrder::Unspecified, false, std::nullopt, "0"},
      {"+1", BondOrder::Single, false, std::nullopt, "1"},
  };
  // A type, an index or an atom that is no whole number is refused where it once read as its digit
  // prefix, or as 0.
  EXPECT_EQ(outcome(read_block(one_bond("1 ab 1 2"))), "invalid V3000 bond type field on line 12: ab");
  EXPECT_EQ(outcome(read_block(one_bond("1 1x 1 2"))), "invalid V3000 bond type field on line 12: 1x");
  // Index, type and end atoms each have a field name in the message, so a failure tells which of
  // the four numbers was wrong.
  EXPECT_EQ(outcome(read_block(one_bond("1x 1 1 2"))), "invalid V3000 bond index field on line 12: 1x");
  EXPECT_EQ(outcome(read_block(one_bond("1 1 1 2x"))), "invalid bond end atom bookmark field on line 12: 2x");
  EXPECT_EQ(outcome(read_block(one_bond("1 1 1 2 CFG=1x"))), "invalid V3000 bond CFG field on line 12: 1x");
  for (const BondTypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    const auto r = read_block(one_bond("1 " + std::string(c.type) + " 1 2"));
    ASSERT_TRUE(r) << outcome(r);
    // The two kinds of contents store their bonds in different places. The pointer lets the common
    // checks below run once for both, and it stays usable while r is in scope.
    const model::Bond* bond = nullptr;
    if (const auto* q = std::get_if<QueryMolBlock>(&*r)) {
      ASSERT_TRUE(c.query.has_value());
      EXPECT_EQ(q->graph.bonds[0].predicate, *c.query);
      bond = &q->graph.bonds[0].bond;
    } else {
      ASSERT_FALSE(c.query.has_value());
      bond = &std::get<ConcreteMolBlock>(*r).topology.bonds()[0];
    }
    EXPECT_EQ(bond->order, c.order);
    EXPECT_EQ(bond->is_aromatic, c.aromatic);
    // The property is written from the parsed number, so "+1" comes back as "1".
    EXPECT_EQ(text_property(bond->properties(), "_MolFileBondType"), c.type_property);
    // Having a predicate is not enough for this mark: types 8 and 12 are queries too, yet must not
    // carry it.
    const bool order_alternatives = c.type == "5" || c.type == "6" || c.type == "7";
    EXPECT_EQ(text_property(bond->properties(), "_MolFileBondQuery"), order_alternatives ? "1" : "<none>");
  }
}

using BondCheck = std::function<void(const model::Bond&, const std::optional<BondPredicateTree>&, bool wedges)>;

// Covers what follows the two end atoms on a bond line, and the refusal of bad ends. The atom
// keywords are part of a row because a bond can take its stereo care value from its two atoms.
TEST(V3000BondLines, KeywordsAndChecks) {
  using types::BondDirection;
  struct BondCase {
    std::string line;
    std::string_view carbon;  // keywords on the atom lines
    std::string_view oxygen;
    std::string_view outcome;
    BondCheck check;
  };
  // The expected wedge flag is separate from the direction, because an unknown direction (CFG=2 on
  // a single bond) is stored on the bond but does not count as a wedge.
  const auto direction_is = [](BondDirection d, bool wedge) -> BondCheck {
    return [d, wedge](const model::Bond& b, const auto&, bool wedges) {
      EXPECT_EQ(b.direction, d);
      EXPECT_EQ(wedges, wedge);
    };
  };
  // The tree is moved into the closure, so the row owns it. The fatal assertion keeps the
  // comparison from reading an empty optional.
  const auto query_is_tree = [](BondPredicateTree expected) -> BondCheck {
    return [expected = std::move(expected)](const model::Bond&, const std::optional<BondPredicateTree>& q, bool) {
      ASSERT_TRUE(q.has_value());
      EXPECT_EQ(*q, expected);
    };
  };
  const auto property_is = [](std::string_view key, std::string_view value) -> BondCheck {
    return
        [key, value](const model::Bond& b, const auto&, bool) { EXPECT_EQ(text_property(b.properties(), key), value); };
  };
  const BondPredicateTree ring(BondPredicate::IsInRing{true});
  // TOPO joins a ring predicate to what the bond already means: a single bond gives "order single
  // and in ring", and type 5 keeps its two orders. Type 8 matches any bond and adds nothing, so
  // the ring predicate stands alone. TOPO=0 makes no query. For STBOX a value on the bond wins, so
  // 0 stays 0 although both atoms have 1. Without one, atoms with 1 and 1 give the bond "1", while
  // 1 and 2 give it nothing. "TOPO=11" must not pass as its first digit.
  const BondCase cases[] = {
      {"1 1 1 2 CFG=1", "", "", "ok", direction_is(BondDirection::BeginWedge, true)},
      {"1 1 1 2 CFG=3", "", "", "ok", direction_is(BondDirection::BeginDash, true)},
      {"1 1 1 2 CFG=2", "", "", "ok", direction_is(BondDirection::Unknown, false)},
      {"1 2 1 2 CFG=2", "", "", "ok",
       [](const model::Bond& b, const auto&, bool wedges) {
         // On a double bond CFG=2 has another meaning than on a single one: either geometry is
         // possible, so the stereo value is set along with the direction.
         EXPECT_EQ(b.direction, BondDirection::EitherDouble);
         EXPECT_EQ(b.stereo, types::BondStereo::Any);
         EXPECT_FALSE(wedges);
         EXPECT_EQ(text_property(b.properties(), "_MolFileBondCfg"), "2");
       }},
      {"1 1 1 2 CFG=4", "", "", "bad bond CFG 4' on line 12", nullptr},
      {"1 1 1 2 TOPO=1", "", "", "ok",
       query_is_tree(
           BondPredicateTree::all_of({BondPredicateTree(BondPredicate::Order{types::BondOrder::Single}), ring}))},
      {"1 8 1 2 TOPO=2", "", "", "ok", query_is_tree(BondPredicateTree(BondPredicate::IsInRing{false}))},
      {"1 5 1 2 TOPO=1", "", "", "ok",
       query_is_tree(BondPredicateTree::all_of(
           {BondPredicateTree(BondPredicate::OrderIn{{types::BondOrder::Single, types::BondOrder::Double}}), ring}))},
      {"1 1 1 2 TOPO=0", "", "", "ok", [](const model::Bond&, const auto& q, bool) { EXPECT_FALSE(q.has_value()); }},
      {"1 1 1 2 TOPO=3", "", "", "bad bond TOPO 3' on line 12", nullptr},
      {"1 1 1 2 TOPO=11", "", "", "bad bond TOPO 11' on line 12", nullptr},
      {"1 1 1 2 RXCTR=4", "", "", "ok", property_is("molReactStatus", "4")},
      {"1 1 1 2 RXCTR=x", "", "", "invalid V3000 bond reaction status field on line 12: x", nullptr},
      {"1 1 1 2 STBOX=0", " STBOX=1", " STBOX=1", "ok", property_is("molStereoCare", "0")},
      {"1 1 1 2", " STBOX=1", " STBOX=1", "ok", property_is("molStereoCare", "1")},
      {"1 1 1 2", " STBOX=1", " STBOX=2", "ok", property_is("molStereoCare", "<none>")},
      {"1 9 1 2 ENDPTS=(1 2) ATTACH=ALL", "", "", "ok",
       [](const model::Bond& b, const auto&, bool) {
         // The endpoint list is kept as text, parentheses and length included: "(1 2)" is one
         // atom, number 2.
         EXPECT_EQ(text_property(b.properties(), "_MolFileBondEndPts"), "(1 2)");
         EXPECT_EQ(text_property(b.properties(), "_MolFileBondAttach"), "ALL");
       }},
      {"1 1 1 2 CFG", "", "", "bad bond property 'CFG' on line 12", nullptr},
      {"1 1 1", "", "", "bond line 12 is too short", nullptr},
      {"1 1 1 3", "", "", "invalid bond end atom bookmark field on line 12: 3", nullptr},
      {"1 1 x 2", "", "", "invalid bond begin atom bookmark field on line 12: x", nullptr},
      {"1 1 1 1", "", "", "attempt to add self-bond on line 12", nullptr},
  };
  for (const BondCase& c : cases) {
    SCOPED_TRACE(c.line);
    MolBlockLineCursor cursor;
    // Declared inside the loop and starting false, so a wedge found for one row cannot show up in
    // the next.
    bool wedges = false;
    // Calls the parser directly, because the wedge flag comes back through a reference argument
    // and is not part of the returned contents.
    const auto r = parse_mol_block(one_bond(c.line, c.carbon, c.oxygen), true, wedges, cursor);
    ASSERT_EQ(outcome(r), c.outcome);
    if (!r || !c.check) continue;
    if (const auto* q = std::get_if<QueryMolBlock>(&*r)) {
      c.check(q->graph.bonds[0].bond, q->graph.bonds[0].predicate, wedges);
    } else {
      // A concrete bond has no predicate, so the check gets an empty optional; the TOPO=0 row
      // relies on this to show that no query was made.
      c.check(std::get<ConcreteMolBlock>(*r).topology.bonds()[0], std::nullopt, wedges);
    }
  }
}

TEST(V3000BondLines, RepeatedBondsAreRefused) {
  const std::vector<std::string> atoms{"1 C 0 0 0 0", "2 O 1 0 0 0", "3 N 2 0 0 0"};
  // The second bond has its own index but joins the same two atoms the other way round, so the
  // pair is compared without regard to direction. The message counts atom rows and bonds from 0,
  // unlike the indices in the file.
  EXPECT_EQ(outcome(read_block(v3000_text(v3000_ctab(atoms, {"1 1 1 2", "2 2 2 1"})))),
            "bond already exists between atom rows 0 and 1 (first bond 0, line 14)");
  // Here the atom pairs differ and the index 1 alone is repeated. Bond indices have to be unique,
  // whereas a repeated atom index is accepted and resolves to the first such atom.
  EXPECT_EQ(outcome(read_block(v3000_text(v3000_ctab(atoms, {"1 1 1 2", "1 1 2 3"})))),
            "duplicate V3000 bond index 1 on line 14");
}

}  // namespace
}  // namespace quillmere::io
