// Reaction reading: separators, blanks, components and grouping, agents, SMILES components, the
// reaction-wide CX block, and every failure with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/reaction/reaction.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "support/reaction_text.hpp"

namespace quillmere::reaction {
namespace {

using test::read;

// A template that cannot be written turns into its error message in angle brackets, so a failed
// comparison prints the reason instead of dereferencing an error.
std::vector<std::string> texts(const std::vector<model::QueryGraph>& templates) {
  std::vector<std::string> out;
  for (const model::QueryGraph& g : templates) {
    auto t = search::query_graph_to_smarts(g, {});
    out.push_back(t ? *t : "<" + t.error().message() + ">");
  }
  return out;
}

// Field order follows the text, reactants then agents then products, and the table rows rely on
// it: {1, 2, 1} for "C>C.N>O" means two agents.
struct Counts {
  std::size_t reactants, agents, products;
};

// Parentheses hold a reactant or product together but not the agents: "(C.C)>>O" has one reactant,
// while "C>(C.N)>O" still has two agents. A name after the last component adds no template.
TEST(ReactionParse, TemplateCountsPerRole) {
  struct Case {
    const char* text;
    Counts counts;
  } cases[] = {
      {"CC>>CC", {1, 0, 1}},
      {">>", {0, 0, 0}},
      {"C.C>>O", {2, 0, 1}},
      {"(C.C)>>O", {1, 0, 1}},
      {"(C.C).N>>O", {2, 0, 1}},
      {"C>C.N>O", {1, 2, 1}},
      {"C>(C.N)>O", {1, 2, 1}},
      {"C>>(O.O)", {1, 0, 1}},
      {"C . C > > O", {2, 0, 1}},
      {"C\t.  C>\t\t>O", {2, 0, 1}},
      {"C>>O N", {1, 0, 1}},
      {"  CC>>CC \n", {1, 0, 1}},
      {"[C:1]-[N:2]>>[C:1].[N:2] some name", {1, 0, 2}},
      {"C>>N |$R;X$| name", {1, 0, 1}},
  };
  for (const Case& c : cases) {
    const Reaction r = read(c.text);
    EXPECT_EQ(r.reactant_templates.size(), c.counts.reactants) << c.text;
    EXPECT_EQ(r.agent_templates.size(), c.counts.agents) << c.text;
    EXPECT_EQ(r.product_templates.size(), c.counts.products) << c.text;
    EXPECT_TRUE(r.implicit_properties) << c.text;
    // Reading sets implicit_properties but leaves the reaction uninitialized; with_initialized is
    // a separate step.
    EXPECT_FALSE(r.initialized) << c.text;
  }
}

// Blanks between the two separators vanish too, so "> >" reads as ">>" with no agents, and no
// blank ends up inside a template.
TEST(ReactionParse, BlanksBesideSeparatorsAndDotsAreRemoved) {
  const Reaction spaced = read("C . C > > O");
  EXPECT_EQ(texts(spaced.reactant_templates), (std::vector<std::string>{"C", "C"}));
  EXPECT_EQ(texts(spaced.product_templates), (std::vector<std::string>{"O"}));
  // With CX blocks off, a block after the blank goes with the name.
  ReactionParseParams no_cx;
  no_cx.allow_cxsmiles = false;
  const Reaction plain = read("C>>N |$R;X$|", no_cx);
  EXPECT_EQ(texts(plain.product_templates), (std::vector<std::string>{"N"}));
}

TEST(ReactionParse, GroupedComponentIsOneTemplateOfTwoFragments) {
  const Reaction grouped = read("([C:1].[N:2])>>[C:1]-[N:2]");
  // The size is asserted, not merely expected, because the next lines index element 0.
  ASSERT_EQ(grouped.reactant_templates.size(), 1u);
  EXPECT_EQ(grouped.reactant_templates[0].atoms.size(), 2u);
  // Both atoms sit in one query graph with no bond between them; the dot inside the group still
  // separates fragments.
  EXPECT_TRUE(grouped.reactant_templates[0].bonds.empty());
  const Reaction agents = read("C>C.N>O");
  EXPECT_EQ(texts(agents.agent_templates), (std::vector<std::string>{"C", "N"}));
}

// The text holds three ">" characters, one of them in "->". Counting that one as well would make
// three separators, which the reader refuses as a multi-step reaction.
TEST(ReactionParse, DativeArrowInsideAComponentIsNoSeparator) {
  const Reaction r = read("[N]->[Fe]>>[N].[Fe]");
  ASSERT_EQ(r.reactant_templates.size(), 1u);
  ASSERT_EQ(r.reactant_templates[0].bonds.size(), 1u);
  EXPECT_EQ(r.reactant_templates[0].bonds[0].bond.order, types::BondOrder::Dative);
  EXPECT_EQ(r.product_templates.size(), 2u);
}

// With use_smiles each atom's query is a single test for its own element, and the double bond's
// query is a single test for its order.
TEST(ReactionParse, SmilesComponentsMatchByAtomicNumberAndBondOrder) {
  ReactionParseParams params;
  params.use_smiles = true;
  const Reaction r = read("C=O.[NH4+]>>CO", params);
  ASSERT_EQ(r.reactant_templates.size(), 2u);
  for (const model::QueryGraph& g : r.reactant_templates) {
    for (const model::QueryAtom& atom : g.atoms) {
      EXPECT_EQ(atom.predicate_origin, model::PredicateOrigin::CarrierDerived);
      // leaf() and get_if() both return pointers that are null when the predicate has another
      // shape, so each is asserted before it is dereferenced.
      ASSERT_NE(atom.predicate.leaf(), nullptr);
      const auto* z = atom.predicate.leaf()->get_if<model::AtomPredicate::AtomicNumber>();
      ASSERT_NE(z, nullptr);
      EXPECT_EQ(z->value, atom.identity.atomic_number());
    }
  }
  const model::QueryBond& bond = r.reactant_templates[0].bonds[0];
  EXPECT_EQ(bond.predicate_origin, model::PredicateOrigin::CarrierDerived);
  ASSERT_NE(bond.predicate.leaf(), nullptr);
  const auto* order = bond.predicate.leaf()->get_if<model::BondPredicate::Order>();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->value, types::BondOrder::Double);
  // The charge stays on the atom record; it is not part of the query.
  EXPECT_EQ(r.reactant_templates[1].atoms[0].properties.formal_charge, 1);
}

// The block has one label list for the whole reaction, while each template numbers its atoms from
// 0. Each template therefore reads from its own offset: the product starts at 3, so its atoms 0
// and 1 take the fourth and fifth labels, P1 and P2.
TEST(ReactionParse, CxBlockIsAppliedThroughTheRunningAtomWindow) {
  // Atoms: reactants C (0), N (1); agent O (2); product C (3), N (4).
  const Reaction r = read("[C:1].[N:2]>O>[C:1]-[N:2] |$R1;R2;A;P1;P2$|");
  auto label = [](const model::QueryGraph& g, std::size_t atom) {
    const model::PropertyValue* v = g.atoms[atom].properties.props.get("atomLabel");
    return v && v->as_string() ? std::string(v->as_string()->view()) : std::string("<none>");
  };
  ASSERT_EQ(r.reactant_templates.size(), 2u);
  ASSERT_EQ(r.agent_templates.size(), 1u);
  ASSERT_EQ(r.product_templates.size(), 1u);
  EXPECT_EQ(label(r.reactant_templates[0], 0), "R1");
  EXPECT_EQ(label(r.reactant_templates[1], 0), "R2");
  EXPECT_EQ(label(r.agent_templates[0], 0), "A");
  EXPECT_EQ(label(r.product_templates[0], 0), "P1");
  EXPECT_EQ(label(r.product_templates[0], 1), "P2");
}

// The expected texts are prefixes: the last three rows stop after the colon, where the message
// goes on with the component's own parse error.
TEST(ReactionParse, FailuresWithTheirMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"C>O", "a reaction requires at least two > characters (found 1)"},
      {"", "a reaction requires at least two > characters (found 0)"},
      {" \t\n", "a reaction requires at least two > characters (found 0)"},
      {"C->O", "a reaction requires at least two > characters (found 0)"},
      // The blank goes, and with it the separator: "-" now comes right before ">".
      {"C- >O>N", "a reaction requires at least two > characters (found 1)"},
      {"C>C>C>C", "multi-step reactions not supported (found 3 separators)"},
      {"C>>[X", "problems constructing Product template 0 from SMARTS \"[X\": "},
      {"C.[Q]>>C", "problems constructing Reactant template 1 from SMARTS \"[Q]\": "},
      {"C>[Q]>C", "problems constructing Agent template 0 from SMARTS \"[Q]\": "},
  };
  for (const Case& c : cases) {
    // The parser is called directly because read() records a test failure on any error.
    auto r = parse_reaction_smarts(c.text, {});
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message().substr(0, std::string(c.message).size()), c.message) << r.error().message();
  }
  // Errors compare by kind and payload, so the number of separators found must match too, 1 here
  // and 3 below.
  EXPECT_EQ(parse_reaction_smarts("C>O", {}).error(), ReactionParseError(ReactionParseError::Separators{1}));
  EXPECT_EQ(parse_reaction_smarts("C>C>C>C", {}).error(), ReactionParseError(ReactionParseError::MultiStep{3}));
}

// The block opens with "|$" but is never closed. The error points to the first template, whose
// atoms start at 0 in the reaction-wide numbering.
TEST(ReactionParse, CxFailuresNameTheTemplateAndItsWindow) {
  auto bad = parse_reaction_smarts("C.N>>C |$a;b;c", {});
  ASSERT_FALSE(bad);
  const auto* cx = bad.error().get_if<ReactionParseError::CxParse>();
  ASSERT_NE(cx, nullptr) << bad.error().message();
  EXPECT_EQ(cx->role, ReactionRole::Reactant);
  EXPECT_EQ(cx->template_, 0u);
  // The first 44 characters run up to and including the atom number.
  EXPECT_EQ(bad.error().message().substr(0, 44), "CX parsing for Reactant template 0 at atom 0");
}

// An empty component counts at the start or between dots but not after the last dot: ".C" gives
// two components and "C." one. Dots inside brackets or parentheses do not split, and parentheses
// are stripped only when they enclose the whole component, so "(C)C" keeps them.
TEST(ReactionParse, ComponentSplitting) {
  struct Case {
    const char* text;
    // The views refer to string literals, which outlive the loop.
    std::vector<std::string_view> components;
  } cases[] = {
      {"", {}},
      {"C", {"C"}},
      {"C.N", {"C", "N"}},
      {"C..N", {"C", "", "N"}},
      {".C", {"", "C"}},
      {"C.", {"C"}},
      {"(C.N)", {"C.N"}},
      {"(C.N).O", {"C.N", "O"}},
      {"[$(C.N)].O", {"[$(C.N)]", "O"}},
      {"C(C).N", {"C(C)", "N"}},
      {"(C)C", {"(C)C"}},
  };
  for (const Case& c : cases) {
    auto r = split_reaction_components(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.components) << c.text;
  }
}

}  // namespace
}  // namespace quillmere::reaction
