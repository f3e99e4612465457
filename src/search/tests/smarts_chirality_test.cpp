// Parsed chirality: tags and permutations written over the text's neighbour order, stored over the
// adjacency order; permutation limits; the orders of unwritten bonds.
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
using types::BondOrder;
using types::ChiralTag;

// The stored neighbour order of `atom`, as element symbols.
std::string stored_neighbors(const model::QueryGraph& g, std::size_t atom) {
  std::string out;
  for (const model::QueryNeighbor& n : g.adjacency[atom]) {
    if (!out.empty()) out += ' ';
    out += types::k_element_symbols[g.atoms[n.first].identity.atomic_number()];
  }
  return out;
}

struct ChiralCase {
  std::string_view smarts;
  std::size_t atom;
  ChiralTag tag;
  std::optional<std::uint32_t> permutation;
  std::string_view neighbors;  // the stored order the tag refers to
};

constexpr ChiralCase k_chiral_cases[] = {
    // Written and stored orders agree: the marks stay.
    {"N[C@](O)(F)Cl", 1, ChiralTag::TetrahedralCcw, {}, "N O F Cl"},
    {"N[C@@](O)(F)Cl", 1, ChiralTag::TetrahedralCw, {}, "N O F Cl"},
    {"[C@](N)(O)(F)Cl", 0, ChiralTag::TetrahedralCcw, {}, "N O F Cl"},
    {"[H][C@](N)(O)F", 1, ChiralTag::TetrahedralCcw, {}, "H N O F"},
    // A bracket hydrogen is written where it stands; on a first atom it comes before the others,
    // which the stored order does not see: one more exchange.
    {"N[C@@H](O)F", 1, ChiralTag::TetrahedralCw, {}, "N O F"},
    {"[C@@H](N)(O)F", 0, ChiralTag::TetrahedralCcw, {}, "N O F"},
    // Two spellings of one centre: the same stored configuration.
    {"[C@H](N)(O)F", 0, ChiralTag::TetrahedralCw, {}, "N O F"},
    // A ring closure is written at the atom's own place, ahead of the branches, but stored last.
    {"C1CC[C@@]1(N)O", 3, ChiralTag::TetrahedralCw, {}, "C N O C"},
    {"C1CC[C@]1(N)O", 3, ChiralTag::TetrahedralCcw, {}, "C N O C"},
    {"N[C@@]1(O)CC1", 1, ChiralTag::TetrahedralCw, {}, "N O C C"},
    // Three bonds: the implicit ligand stands after the atom bonded from, as in SMILES, whatever the
    // ring closures (stored N C O is one exchange from the written N O C), and first on a start atom.
    {"N[C@@]1CCO1", 1, ChiralTag::TetrahedralCcw, {}, "N C O"},
    {"[C@@]1(N)CCO1", 0, ChiralTag::TetrahedralCcw, {}, "N C O"},  // the same centre
    // Explicit tetrahedral classes become plain marks.
    {"N[C@TH1](O)(F)Cl", 1, ChiralTag::TetrahedralCcw, {}, "N O F Cl"},
    {"N[C@TH2](O)(F)Cl", 1, ChiralTag::TetrahedralCw, {}, "N O F Cl"},
    {"N[C@AL2]=C", 1, ChiralTag::Allene, 2, "N C"},
    // SP, TB and OH numbers over an unchanged order stay.
    {"F[Pt@SP1](F)(Cl)Cl", 1, ChiralTag::SquarePlanar, 1, "F F Cl Cl"},
    {"[Pt@SP2](F)(F)(Cl)Cl", 0, ChiralTag::SquarePlanar, 2, "F F Cl Cl"},
    {"S[As@TB7](F)(Cl)(Br)N", 1, ChiralTag::TrigonalBipyramidal, 7, "S F Cl Br N"},
    {"S[Co@OH1](F)(Cl)(Br)(I)N", 1, ChiralTag::Octahedral, 1, "S F Cl Br I N"},
    // A ring closure moves a neighbour: the number is re-expressed over the stored order.
    {"F[Pt@SP1]1(Cl)Cl.F1", 1, ChiralTag::SquarePlanar, 2, "F Cl Cl F"},
    {"S[As@TB1]1(F)(Cl)Br.N1", 1, ChiralTag::TrigonalBipyramidal, 3, "S F Cl Br N"},
    {"S[Co@OH1]1(F)(Cl)(Br)I.N1", 1, ChiralTag::Octahedral, 3, "S F Cl Br I N"},
    // ... and the direct spelling of that octahedral centre.
    {"S[Co@OH3](F)(Cl)(Br)(I)N", 1, ChiralTag::Octahedral, 3, "S F Cl Br I N"},
    // Missing ligands are vacant positions: after the first neighbour, or first on a start atom.
    // With SP2 (trans pairs 0-1 and 2-3) that decides whether the two fluorines end up trans.
    {"[Pt@SP2](F)F", 0, ChiralTag::SquarePlanar, 2, "F F"},
    {"F[Pt@SP2]F", 1, ChiralTag::SquarePlanar, 3, "F F"},
    // More ligands than the class holds: the tag stays, the number becomes 0.
    {"F[Pt@SP1](F)(F)(F)F", 1, ChiralTag::SquarePlanar, 0, "F F F F F"},
    // The class maxima themselves are accepted.
    {"F[Pt@SP3](F)(Cl)Cl", 1, ChiralTag::SquarePlanar, 3, "F F Cl Cl"},
    {"S[As@TB20](F)(Cl)(Br)N", 1, ChiralTag::TrigonalBipyramidal, 20, "S F Cl Br N"},
    {"S[Co@OH30](F)(Cl)(Br)(I)N", 1, ChiralTag::Octahedral, 30, "S F Cl Br I N"},
};

TEST(SmartsChirality, StoredTagsAndPermutations) {
  for (const ChiralCase& c : k_chiral_cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    ASSERT_LT(c.atom, g.atoms.size());
    EXPECT_EQ(g.atoms[c.atom].properties.chiral_tag, c.tag);
    EXPECT_EQ(g.atoms[c.atom].properties.chiral_permutation(), c.permutation);
    EXPECT_EQ(stored_neighbors(g, c.atom), c.neighbors);
  }
}

TEST(SmartsChirality, PermutationsAboveTheClassFail) {
  EXPECT_EQ(failure_of("F[Pt@SP4](F)(Cl)Cl"), "SMARTS parse error: Invalid chiral specification on atom 1");
  EXPECT_EQ(failure_of("C.S[As@TB21](F)(Cl)(Br)N"), "SMARTS parse error: Invalid chiral specification on atom 2");
  EXPECT_EQ(failure_of("[Co@OH31]"), "SMARTS parse error: Invalid chiral specification on atom 0");
  EXPECT_EQ(failure_of("N[C@TH3](O)(F)Cl"), "SMARTS parse error: Invalid chiral specification on atom 1");
  EXPECT_EQ(failure_of("N[C@AL3]=C"), "SMARTS parse error: Invalid chiral specification on atom 1");
}

TEST(SmartsChirality, UnwrittenBondOrdersFollowTheirAtoms) {
  const model::QueryGraph g = graph_of("c1ccccc1C[n]");
  ASSERT_EQ(g.bonds.size(), 8u);
  EXPECT_EQ(g.bonds[0].bond.order, BondOrder::Aromatic);
  EXPECT_TRUE(g.bonds[0].bond.is_aromatic);
  EXPECT_EQ(g.bonds[5].bond.order, BondOrder::Single);  // aromatic to aliphatic
  EXPECT_FALSE(g.bonds[5].bond.is_aromatic);
  EXPECT_EQ(g.bonds[7].bond.order, BondOrder::Aromatic);  // the ring closure, last
  EXPECT_EQ(test::tree_text(g.bonds[7].predicate), "OrderIn([Single, Aromatic])");
  // A written bond keeps its order and flag.
  const model::QueryGraph written = graph_of("c:c-c");
  EXPECT_EQ(written.bonds[1].bond.order, BondOrder::Single);
  EXPECT_FALSE(written.bonds[0].bond.is_aromatic);
}

TEST(SmartsChirality, StagesOneByOne) {
  // The parse state keeps the text order; assembly alone leaves the written marks as they are.
  auto state = parse_smarts_graph_text("[C@@H](N)(O)F");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->start_atoms, std::vector<std::uint8_t>({1, 0, 0, 0}));
  auto assembled = assemble_parsed_query_graph(*state);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->atoms[0].properties.chiral_tag, ChiralTag::TetrahedralCw);
  EXPECT_NE(assembled->atoms[0].properties.props.get("_SmilesStart"), nullptr);
  EXPECT_NE(assembled->bonds[0].bond.properties().get("_unspecifiedOrder"), nullptr);
  auto adjusted = adjust_parsed_chirality(*std::move(state));
  ASSERT_TRUE(adjusted);
  EXPECT_EQ(adjusted->atoms[0].properties.chiral_tag, ChiralTag::TetrahedralCcw);
  auto empty = adjust_parsed_chirality(SmartsParseState{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->atoms.empty());

  SmartsParseState misaligned = *parse_smarts_graph_text("CC");
  misaligned.bond_orders.push_back(BondOrder::Single);
  EXPECT_EQ(adjust_parsed_chirality(misaligned).error().message(),
            "SMARTS parse error: SMARTS parser state has misaligned graph arrays");
  SmartsParseState outside = *parse_smarts_graph_text("CC");
  outside.bond_endpoints[0].second = 7;
  EXPECT_EQ(adjust_parsed_chirality(outside).error().message(),
            "SMARTS parse error: SMARTS bond 0 references an atom outside the graph");
  SmartsParseState unresolved = *parse_smarts_graph_text("C1CC1");
  unresolved.ring_closures[0].bond = -2;
  EXPECT_EQ(adjust_parsed_chirality(unresolved).error().message(),
            "parser carrier cleanup failed: invalid detached model: query ring closure remained unresolved during "
            "chirality adjustment");
}

}  // namespace
}  // namespace quillmere::search
