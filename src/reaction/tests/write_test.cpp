// SMIRKS and CX-SMIRKS writing: roles and separators, grouping, canonical order with the CX block
// in written order, and a round trip through the reader over a fixture set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/reaction/reaction.hpp"
#include "support/reaction_text.hpp"

namespace quillmere::reaction {
namespace {

using test::read;
using test::write;
using test::write_cx;

TEST(ReactionWrite, RolesJoinedBySeparators) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"[C:1]=[O:2]>>[C:1]-[O:2]", "[C:1]=[O:2]>>[C:1]-[O:2]"},
      {">>", ">>"},
      {"C.N>>O", "C.N>>O"},
      {"(C.N)>>O", "(C.N)>>O"},
      {"C>(O.N)>S", "C>O.N>S"},
      {"C>>(O.N).S", "C>>(O.N).S"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(read(c.text)), c.written) << c.text;
}

// An empty template was written as nothing, and "C..>>O" read back with one reactant: a last empty
// template gets a "." of its own. An empty agent has no form (the agents are read as one text split
// into fragments) and is refused.
TEST(ReactionWrite, EveryTemplateIsWritten) {
  struct Case {
    const char* text;
    const char* written;
    std::size_t reactants;
    std::size_t products;
  } cases[] = {
      {"C..>>O", "C..>>O", 2, 1}, {".C>>O", ".C>>O", 2, 1},    {".>>O", ".>>O", 1, 1},  {"..>>O", "..>>O", 2, 1},
      {"C>>O..", "C>>O..", 1, 2}, {"C.()>>O", "C..>>O", 2, 1}, {"C>>()", "C>>.", 1, 1}, {"C>>", "C>>", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Reaction r = read(c.text);
    ASSERT_EQ(r.reactant_templates.size(), c.reactants);
    ASSERT_EQ(r.product_templates.size(), c.products);
    EXPECT_EQ(write(r), c.written);
    const Reaction back = read(write(r));
    EXPECT_EQ(back.reactant_templates, r.reactant_templates);
    EXPECT_EQ(back.product_templates, r.product_templates);
  }
  Reaction agents = read("C>N>O");
  agents.agent_templates.push_back(model::QueryGraph{});
  const auto refused = to_smirks(agents, ReactionWriteParams{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "agent template 1 is empty, and an empty agent has no SMIRKS form");
}

TEST(ReactionWrite, CanonicalSortsEachRoleByBytes) {
  const Reaction r = read("O.C.N>S.Cl>[O:1].[C:2]");
  EXPECT_EQ(write(r), "O.C.N>S.Cl>[O:1].[C:2]");
  EXPECT_EQ(write(r, ReactionWriteParams{.canonical = true}), "C.N.O>Cl.S>[C:2].[O:1]");
}

TEST(ReactionWrite, CxBlockOnlyFromTheCxEntry) {
  const Reaction plain = read("[C:1]>>[C:1]");
  EXPECT_EQ(write_cx(plain), "[C:1]>>[C:1]");
  const Reaction labelled = read("C.N>>C |$R1;;P$|");
  EXPECT_EQ(write(labelled, ReactionWriteParams{.include_cx = true}), "C.N>>C");
  EXPECT_EQ(write_cx(labelled, ReactionWriteParams{.include_cx = false}), "C.N>>C |$R1;;P$|");
}

TEST(ReactionWrite, CanonicalCxNumbersAtomsInWrittenOrder) {
  // Sorting puts N before O; the labels must follow their atoms.
  const Reaction r = read("O.N>>C |$o;n;c$|");
  const std::string written = write_cx(r, ReactionWriteParams{.canonical = true});
  EXPECT_EQ(written, "N.O>>C |$n;o;c$|");
  const Reaction back = read(written);
  ASSERT_EQ(back.reactant_templates.size(), 2u);
  EXPECT_EQ(back.reactant_templates[0].atoms[0].identity.atomic_number(), 7);
}

// Every reaction of the set, written as the writer orders atoms, reads, writes and reads back to
// the same templates.
TEST(ReactionWrite, RoundTrip) {
  const char* fixtures[] = {
      "[C:1]=[O:2]>>[C:1]-[O:2]",
      "[C:1](=[O:2])-[OH:3].[N:4]>>[C:1](=[O:2])-[N:4].[O:3]",
      "[c:1]1[c:2][c:3][c:4][c:5][c:6]1>[Pd].[Cl-]>[c:1]1[c:2][c:3][c:4][c:5][c:6]1",
      "([C:1].[C:2])>>[C:1]-[C:2]",
      "[C:1]-[Br:2]>>([C:1].[Br:2])",
      "[F:2][C@:1]([Cl:3])[Br:4]>>[F:2][C@@:1]([Cl:3])[Br:4]",
      "[C:1]/[C:2]=[C:3]/[C:4]>>[C:1]/[C:2]=[C:3]\\[C:4]",
      "[#6:1]-[N;H2,H1:2]>>[#6:1]-[N+:2]",
      "[C:1][O:2]>>[C:1].[O:2] |(0,0,;1.5,0,;0,0,;1.5,0,)|",
      "C.N>O>C |$R1;;A;P$|",
  };
  for (const char* text : fixtures) {
    const Reaction first = read(text);
    const std::string written = write_cx(first);
    const Reaction second = read(written);
    EXPECT_EQ(second.reactant_templates, first.reactant_templates) << text << " -> " << written;
    EXPECT_EQ(second.agent_templates, first.agent_templates) << text << " -> " << written;
    EXPECT_EQ(second.product_templates, first.product_templates) << text << " -> " << written;
    EXPECT_EQ(write_cx(second), written) << text;
  }
}

TEST(ReactionModel, TemplatesAreCheckedAndIndexed) {
  const Reaction r = read("C.N>>O");
  auto second = r.template_at(ReactionRole::Reactant, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->atoms[0].identity.atomic_number(), 7);
  auto outside = r.template_at(ReactionRole::Reactant, 2);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "Reactant template index 2 is outside 2 templates");

  model::QueryGraph broken = r.product_templates[0];
  broken.atoms[0].id = AtomId{5};
  auto made = make_reaction({r.reactant_templates[0]}, {r.product_templates[0], broken}, {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message().substr(0, 28), "invalid Product template 1: ");
  auto fine = make_reaction({}, {}, {});
  ASSERT_TRUE(fine);
  EXPECT_FALSE(fine->initialized);
  EXPECT_FALSE(fine->implicit_properties);
  EXPECT_EQ(fine->match_params.max_matches, 1000u);

  // An agent template of two fragments is written grouped and reads back as two agents.
  auto grouped_agent = make_reaction({}, {}, {read("(C.N)>>O").reactant_templates[0]});
  ASSERT_TRUE(grouped_agent);
  EXPECT_EQ(write(*grouped_agent), ">(C.N)>");
  EXPECT_EQ(read(">(C.N)>").agent_templates.size(), 2u);

  const ReactionTemplateRemoval agents = without_agents(read("C>N.O>S"));
  EXPECT_EQ(agents.removed_templates.size(), 2u);
  EXPECT_TRUE(agents.reaction.agent_templates.empty());
  EXPECT_EQ(write(agents.reaction), "C>>S");
}

}  // namespace
}  // namespace quillmere::reaction
