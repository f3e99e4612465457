// CXSMARTS: the CX block after a SMARTS lowered onto the query graph, record kind by record kind,
// strictly and tolerantly, and the replay of blocks the reader stopped inside.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quillmere/model/property_numeric.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::QueryGraph;
using test::failure_of;
using test::graph_of;

const SmartsParseParams k_tolerant{.strict_cxsmiles = false};
// A block that applies reads the same strictly and tolerantly.
const SmartsParseParams k_both[] = {{}, k_tolerant};

std::string text_of(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* v = props.get(key);
  if (!v) return "<none>";
  if (const auto* s = v->as_string()) return std::string(s->view());
  if (const auto* i = v->as_int()) return std::to_string(*i);
  if (const auto* u = v->as_uint()) return std::to_string(*u);
  return "<other>";
}

std::vector<std::string> keys_of(const model::PropertyStore& props) {
  std::vector<std::string> out;
  for (const model::PropertyEntry& e : props.entries()) out.emplace_back(e.key.view());
  return out;
}

// The atomic numbers under an Or, in order; empty when the tree is no Or of AtomicNumber leaves.
std::vector<int> or_numbers(const AtomPredicateTree& tree) {
  std::vector<int> out;
  const auto* any = std::get_if<AtomPredicateTree::Or>(&tree.node());
  if (!any) return out;
  for (const AtomPredicateTree& child : any->operands) {
    const AtomPredicate* leaf = child.leaf();
    const auto* z = leaf ? leaf->get_if<AtomPredicate::AtomicNumber>() : nullptr;
    if (!z) return {};
    out.push_back(z->value);
  }
  return out;
}

const AtomPredicateTree& negated(const AtomPredicateTree& tree) {
  return *std::get<AtomPredicateTree::Not>(tree.node()).operand;
}

// The constraint a CX item joined last to an atom's predicate.
const AtomPredicate* last_conjunct(const QueryGraph& g, std::size_t atom) {
  const auto* all = std::get_if<AtomPredicateTree::And>(&g.atoms.at(atom).predicate.node());
  return all && !all->operands.empty() ? all->operands.back().leaf() : nullptr;
}

TEST(CxQueryLabels, GenericLabelsBecomePredicates) {
  struct Case {
    std::string_view label;
    std::vector<int> numbers;  // of the Or, or of the Or under a Not
    bool negated;
  };
  const Case cases[] = {
      {"X_p", {9, 17, 35, 53, 85}, false},
      {"XH_p", {9, 17, 35, 53, 85, 1}, false},
      {"MH_p", {0, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86}, true},
      {"M_p", {0, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86, 1}, true},
      {"Q_e", {6, 1}, true},
  };
  for (const Case& c : cases) {
    for (const SmartsParseParams& params : k_both) {
      SCOPED_TRACE(c.label);
      const QueryGraph g = graph_of("C* |$;" + std::string(c.label) + "$|", params);
      const model::QueryAtom& a = g.atoms.at(1);
      EXPECT_EQ(or_numbers(c.negated ? negated(a.predicate) : a.predicate), c.numbers);
      EXPECT_EQ(text_of(a.properties.props, "atomLabel"), c.label);
      EXPECT_EQ(a.identity.atomic_number(), 0);
    }
  }
}

TEST(CxQueryLabels, OtherLabelsAndPolymerLabels) {
  // Not in the table (or only nearly): the atom keeps its predicate and its label.
  for (std::string_view label : {"A_p", "x_p", "X_", "R1"}) {
    SCOPED_TRACE(label);
    const QueryGraph g = graph_of("[#6] |$" + std::string(label) + "$|");
    EXPECT_EQ(text_of(g.atoms[0].properties.props, "atomLabel"), label);
    EXPECT_NE(g.atoms[0].predicate.leaf(), nullptr);
  }
  const QueryGraph pol = graph_of("*C |$Pol_p;$|");
  EXPECT_EQ(text_of(pol.atoms[0].properties.props, "dummyLabel"), "Pol");
  EXPECT_EQ(text_of(pol.atoms[0].properties.props, "atomLabel"), "<none>");
  EXPECT_EQ(text_of(graph_of("*C |$Mod_p;$|").atoms[0].properties.props, "dummyLabel"), "Mod");
  // The pass leaves no marker behind on the graph.
  EXPECT_EQ(text_of(pol.props, "_cxsmilesLabelsProcessed"), "<none>");
}

TEST(CxQueryConstraints, RingBondSubstitutionAndUnsaturation) {
  struct Case {
    std::string_view text;
    std::string_view leaf;  // debug name of the joined leaf
    std::int64_t value;
  };
  const Case cases[] = {
      // Four or more ring bonds: the bounded leaf holds when 4 is at most the atom's count.
      {"[#6] |rb:0:4|", "RingBondCountLessEqual", 4},
      {"[#6] |rb:0:2|", "RingBondCount", 2},
      {"[#6] |rb:0:0|", "RingBondCount", 0},
      {"[#6] |s:0:3|", "NonHydrogenDegree", 3},
      {"[#6] |u:0|", "IsUnsaturated", -1},
      // "As drawn" is taken from the query itself: two ring bonds, two heavy neighbours.
      {"[#6]1CC1 |rb:0:*|", "RingBondCount", 2},
      {"[#6](C)C |s:0:*|", "NonHydrogenDegree", 2},
  };
  for (const Case& c : cases) {
    for (const SmartsParseParams& params : k_both) {
      SCOPED_TRACE(c.text);
      const QueryGraph g = graph_of(c.text, params);
      const AtomPredicate* leaf = last_conjunct(g, 0);
      ASSERT_NE(leaf, nullptr);
      EXPECT_EQ(leaf->name(), c.leaf);
      std::int64_t value = -1;
      if (const auto* v = leaf->get_if<AtomPredicate::RingBondCountLessEqual>()) value = v->value;
      if (const auto* v = leaf->get_if<AtomPredicate::RingBondCount>()) value = v->value;
      if (const auto* v = leaf->get_if<AtomPredicate::NonHydrogenDegree>()) value = v->value;
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(text_of(g.props, "_NeedsQueryScan"), "<none>");
    }
  }
  // A constraint on an atom beyond the graph changes nothing.
  EXPECT_EQ(graph_of("[#6] |rb:3:2|").atoms[0].predicate.leaf()->name(), "AtomicNumber");

  // Repeated items nest the atom's tree, up to the nesting limit and no deeper.
  const auto repeated = [](std::size_t n) {
    std::string text = "C |u:";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
    return text + "|";
  };
  EXPECT_EQ(failure_of(repeated(200)), "parsed");
  EXPECT_EQ(failure_of(repeated(100000)),
            "CX query lowering failed: query graph is invalid after CX lowering: CX query constraints on atom 0 nest "
            "deeper than 256 levels");
}

TEST(CxQueryLinkNodes, RecordText) {
  struct Case {
    std::string_view text;
    std::string_view property;  // "_molLinkNodes", or the failure
  };
  const Case cases[] = {
      {"C1CCC1 |LN:0:1.4.1.3|", "1 4 2 1 2 1 4"},
      {"CCC |LN:1:1.3|", "1 3 2 2 1 2 3"},  // outer atoms from the centre's two bonds
      {"C1CCC1 |LN:1:1.3,0:2.5.1.3|", "1 3 2 2 1 2 3|2 5 2 1 2 1 4"},
      {"CCC |LN:7:1.3|", "<none>"},  // centre beyond the graph
      {"CC(C)C |LN:1:1.3|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 1 has degree 3, expected "
       "two "
       "when outer atoms are omitted"},
      // Outer atoms that are not two distinct neighbours, and counts that repeat nothing, were taken
      // and dropped (or written back as a node the reader refuses), where the SMILES reader refuses them.
      {"CC1CCC1 |LN:0:1.4.1.1|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 0 names outer atom 1 "
       "twice"},
      {"CC1CCC1 |LN:0:1.4.1.3|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 0 names outer atom 3, "
       "which is not bonded to it"},
      {"CCC |LN:0:2.5.1.2|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 0 names outer atom 2, "
       "which is not bonded to it"},
      {"CCCC |LN:1:1.3.0.22|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 1 names outer atom 22 of "
       "4 atoms"},
      {"CCC |LN:1:0.3|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 1 repeats 0 to 3 times"},
      {"CCC |LN:1:4.3|",
       "CX query lowering failed: query graph is invalid after CX lowering: CX link-node atom 1 repeats 4 to 3 times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto g = parse_smarts(c.text);
    EXPECT_EQ(g ? text_of(g->props, "_molLinkNodes") : g.error().message(), c.property);
  }
}

TEST(CxQueryBonds, TypedBondsAndZeroBonds) {
  struct Case {
    std::string_view text;
    types::BondOrder order;
    std::uint64_t begin;
  };
  const Case cases[] = {
      {"C-N |C:0.0|", types::BondOrder::Dative, 0},
      // Named from the end atom: the bond turns around.
      {"C-N |C:1.0|", types::BondOrder::Dative, 1},
      {"C-N |H:1.0|", types::BondOrder::Hydrogen, 1},
      {"C-N |Z:0|", types::BondOrder::Zero, 0},
      {"C-N |C:5.0|", types::BondOrder::Single, 0},  // an atom beyond the graph: ignored
  };
  for (const Case& c : cases) {
    for (const SmartsParseParams& params : k_both) {
      SCOPED_TRACE(c.text);
      const QueryGraph g = graph_of(c.text, params);
      EXPECT_EQ(g.bonds[0].bond.order, c.order);
      EXPECT_EQ(index(g.bonds[0].bond.begin), c.begin);
    }
  }
}

// A recursive SMARTS numbers its bonds with the outer ones, so an outer bond after it may carry a
// number at or past the bond count; a record names it by that number. A number no bond carries is
// ignored from the bond count on and refused below it (there it names a bond inside the recursion).
TEST(CxQueryBonds, NumbersPastARecursiveSmarts) {
  struct Case {
    std::string_view text;
    std::size_t row;
    types::BondOrder order;
    std::uint64_t begin;
  };
  const Case cases[] = {
      {"N-[$(*~C)] |C:0.1|", 0, types::BondOrder::Dative, 0},
      {"N-[$(*~C)] |C:1.1|", 0, types::BondOrder::Dative, 1},
      {"[$(CC)]C-N |H:1.2|", 1, types::BondOrder::Hydrogen, 1},
      {"[$(C~[$(CC)])]C-N |Z:3|", 1, types::BondOrder::Zero, 1},
      {"N-[$(*~C)] |C:0.2|", 0, types::BondOrder::Single, 0},  // beyond every number: ignored
      // A bond written at both ring ends takes a number at each; the ring bond has the second.
      {"C-1CC-1 |C:0.3|", 2, types::BondOrder::Dative, 0},
  };
  for (const Case& c : cases) {
    for (const SmartsParseParams& params : k_both) {
      SCOPED_TRACE(c.text);
      const QueryGraph g = graph_of(c.text, params);
      ASSERT_LT(c.row, g.bonds.size());
      EXPECT_EQ(g.bonds[c.row].bond.order, c.order);
      EXPECT_EQ(index(g.bonds[c.row].bond.begin), c.begin);
    }
  }
  const QueryGraph wedged = graph_of("[$(CC)]C(F)(Cl)C |wU:1.1|");
  EXPECT_EQ(wedged.bonds[0].bond.direction, types::BondDirection::BeginWedge);
  const QueryGraph configured = graph_of("[$(CC)]C(C)=C(C)C |c:3|");
  EXPECT_EQ(configured.bonds[2].bond.stereo, types::BondStereo::Cis);
  EXPECT_EQ(failure_of("N-[$(*~C)] |C:0.0|"), "CX query lowering failed: CX bond index 0 is outside the query graph");
}

TEST(CxQueryBonds, Wedges) {
  const QueryGraph up = graph_of("C-N |wU:1.0|");
  EXPECT_EQ(index(up.bonds[0].bond.begin), 1u);
  EXPECT_EQ(up.bonds[0].bond.direction, types::BondDirection::BeginWedge);
  EXPECT_EQ(text_of(up.bonds[0].bond.properties(), "_MolFileBondCfg"), "1");
  EXPECT_EQ(text_of(graph_of("C-N |wD:0.0|").bonds[0].bond.properties(), "_MolFileBondCfg"), "3");
  EXPECT_EQ(graph_of("C-N |w:0.0|").bonds[0].bond.direction, types::BondDirection::Unknown);

  // A second wedge on one bond: strict reading fails, tolerant reading keeps the first.
  constexpr std::string_view twice = "C-N |wU:0.0,wD:1.0|";
  EXPECT_EQ(failure_of(twice),
            "CX query lowering failed: query graph is invalid after CX lowering: w block attempts to set wedging on "
            "bond 0 more than once.");
  const QueryGraph kept = graph_of(twice, k_tolerant);
  EXPECT_EQ(kept.bonds[0].bond.direction, types::BondDirection::BeginWedge);
  // The stored text ends where the failing item was read.
  EXPECT_EQ(text_of(kept.props, "_CXSMILES_Data"), "|wU:0.0,wD:1.0");
}

TEST(CxQueryBonds, DoubleBondConfiguration) {
  const QueryGraph g = graph_of("CC(C)=C(C)C |c:2|");
  const model::Bond& b = g.bonds[2].bond;
  EXPECT_EQ(b.stereo, types::BondStereo::Cis);
  ASSERT_EQ(b.stereo_atoms().size(), 2u);
  EXPECT_EQ(index(b.stereo_atoms()[0]), 0u);  // the lowest neighbour on each side
  EXPECT_EQ(index(b.stereo_atoms()[1]), 4u);
  // A terminal double bond has no reference on one side and is left alone.
  EXPECT_EQ(graph_of("CC=C |t:1|").bonds[1].bond.stereo, types::BondStereo::None);
}

TEST(CxQueryBonds, VariableAttachments) {
  struct Case {
    std::string_view text;
    std::size_t attachment;
    std::string_view endpoints;
  };
  const Case cases[] = {
      {"C1CCCCC1.*-C |m:6:0.2.5|", 6, "(3 1 3 6)"}, {"*-C |m:0:5.6|", 0, "(0)"},  // no endpoint inside the graph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QueryGraph g = graph_of(c.text);
    ASSERT_EQ(g.adjacency.at(c.attachment).size(), 1u);
    const model::Bond& b = g.bonds.at(g.adjacency[c.attachment][0].second).bond;
    EXPECT_EQ(text_of(b.properties(), "_MolFileBondEndPts"), c.endpoints);
    EXPECT_EQ(text_of(b.properties(), "_MolFileBondAttach"), "ANY");
  }
  EXPECT_EQ(failure_of("C-*-C |m:1:0|"),
            "CX query lowering failed: query graph is invalid after CX lowering: position variation bond to atom with "
            "more than one bond");
}

TEST(CxQueryStereoGroups, KindsAndMerging) {
  const QueryGraph g = graph_of("C[C@H](O)[C@@H](N)[C@H](C)F |&1:1,o1:3,a:5|");
  ASSERT_EQ(g.stereo_groups.size(), 3u);
  EXPECT_EQ(g.stereo_groups[0].kind, model::StereoGroupKind::And);
  EXPECT_EQ(g.stereo_groups[1].kind, model::StereoGroupKind::Or);
  EXPECT_EQ(g.stereo_groups[2].kind, model::StereoGroupKind::Absolute);
  // The same kind and number extend one group.
  const QueryGraph same = graph_of("C[C@H](O)[C@@H](N)C |&1:1,&1:3|");
  ASSERT_EQ(same.stereo_groups.size(), 1u);
  EXPECT_EQ(same.stereo_groups[0].atoms.size(), 2u);
  EXPECT_TRUE(graph_of("CC |&1:5|").stereo_groups.empty());
}

TEST(CxQuerySGroups, PolymerTypes) {
  struct Case {
    std::string_view type;
    model::SubstanceGroupKind::Tag kind;
    std::string_view type_text;
    std::string_view subtype;
  };
  using Tag = model::SubstanceGroupKind::Tag;
  const Case cases[] = {
      {"n", Tag::StructuralRepeatUnit, "SRU", "<none>"},
      {"mon", Tag::Monomer, "MON", "<none>"},
      {"mer", Tag::Mer, "MER", "<none>"},
      {"co", Tag::Copolymer, "COP", "<none>"},
      {"alt", Tag::Copolymer, "COP", "ALT"},
      {"ran", Tag::Copolymer, "COP", "RAN"},
      {"blk", Tag::Copolymer, "COP", "BLO"},
      {"any", Tag::AnyPolymer, "ANY", "<none>"},
      {"gen", Tag::Generic, "GEN", "<none>"},
      {"c", Tag::Generic, "COM", "<none>"},
      {"mix", Tag::Mixture, "MIX", "<none>"},
      {"f", Tag::Formulation, "FOR", "<none>"},
      {"mod", Tag::Modification, "MOD", "<none>"},
      {"grf", Tag::Graft, "GRA", "<none>"},
      {"xl", Tag::Crosslink, "CRO", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const QueryGraph g = graph_of("CCCC |Sg:" + std::string(c.type) + ":1,2:n:ht|");
    ASSERT_EQ(g.substance_groups.size(), 1u);
    const model::SubstanceGroup& s = g.substance_groups[0];
    EXPECT_EQ(s.kind.tag, c.kind);
    EXPECT_EQ(text_of(s.props, "TYPE"), c.type_text);
    EXPECT_EQ(text_of(s.props, "SUBTYPE"), c.subtype);
    EXPECT_EQ(text_of(s.props, "CONNECT"), "HT");
    // Crossing bonds from the chain: 0-1 at the head, 2-3 at the tail.
    EXPECT_EQ(s.bonds, (std::vector<BondId>{BondId{0}, BondId{2}}));
    EXPECT_EQ(s.crossing_bond_correspondence, (std::vector<BondId>{BondId{0}, BondId{2}}));
    if (c.kind == Tag::Generic) {
      EXPECT_EQ(s.kind.generic_value.view(), c.type_text);
    }
  }
  EXPECT_EQ(failure_of("CC |Sg:abc:1|"), "CXSMARTS parse error: failure parsing CXSMILES extensions");
  // A crossing bond beyond the graph is reported, not dropped with its group.
  EXPECT_EQ(failure_of("CCCC |Sg:n:1,2:n:ht:0:9|"),
            "CX query lowering failed: query graph is invalid after CX lowering: polymer SGroup bond 9 is outside the "
            "topology with 3 bonds");
  EXPECT_TRUE(graph_of("CCCC |Sg:n:1,2:n:ht:0:9|", k_tolerant).substance_groups.empty());
}

TEST(CxQuerySGroups, DataGroupsAndHierarchy) {
  // As lowered; the clean-up then drops the working "_cxsmilesindex".
  const SmartsParseParams as_lowered{.skip_cleanup = true};
  const QueryGraph g = graph_of("CC |SgD:0:pKa::::|", as_lowered);
  ASSERT_EQ(g.substance_groups.size(), 1u);
  EXPECT_EQ(keys_of(g.substance_groups[0].props),
            (std::vector<std::string>{"TYPE", "_cxsmilesindex", "FIELDNAME", "FIELDDISP", "index"}));
  EXPECT_EQ(text_of(g.substance_groups[0].props, "FIELDDISP"), "    0.0000    0.0000    DR    ALL  0       0");

  const QueryGraph two = graph_of("CCCC |SgD:1:A:1::::,SgD:2:B:2::::,SgH:0:1|", as_lowered);
  ASSERT_EQ(two.substance_groups.size(), 2u);
  EXPECT_EQ(text_of(two.substance_groups[1].props, "_cxsmilesindex"), "1");
  EXPECT_EQ(text_of(two.substance_groups[1].props, "index"), "2");
  EXPECT_EQ(text_of(two.substance_groups[1].props, "PARENT"), "1");
  EXPECT_EQ(two.substance_groups[1].parent, SubstanceGroupId{0});
  EXPECT_TRUE(graph_of("CC |SgD:5:pKa::::|").substance_groups.empty());  // no atom inside the graph
  EXPECT_EQ(keys_of(graph_of("CC |SgD:0:pKa::::|").substance_groups[0].props),
            (std::vector<std::string>{"TYPE", "FIELDNAME", "FIELDDISP", "index"}));
}

TEST(CxQueryAtoms, CoordinatesValuesPropertiesRadicals) {
  const QueryGraph g = graph_of("CCO |(0,0,;1.5,0,;2.25,-1.25,),$_AV:1;;x$,atomProp:0.note.a,^1:1|");
  ASSERT_EQ(g.conformers_3d.size(), 1u);
  EXPECT_DOUBLE_EQ(g.conformers_3d[0].coords[2].y, -1.25);
  EXPECT_EQ(text_of(g.atoms[0].properties.props, "molFileValue"), "1");
  EXPECT_EQ(text_of(g.atoms[2].properties.props, "molFileValue"), "x");
  EXPECT_EQ(text_of(g.atoms[0].properties.props, "note"), "a");
  EXPECT_EQ(g.atoms[1].properties.radical_electrons, 1);
}

// A block the reader stops inside: what came before the bad field is applied, the reader's warning
// is written once, and only a strict read fails.
TEST(CxQueryReplay, BlockCutInsideARecord) {
  constexpr std::string_view text = "CCC |$A_p;;$,Z:0,rb:0:2,1:5| name";
  ::testing::internal::CaptureStderr();
  const QueryGraph g = graph_of(text, k_tolerant);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unrecognized rb value: 5\n");
  EXPECT_EQ(g.bonds[0].bond.order, types::BondOrder::Zero);
  const AtomPredicate* rb = last_conjunct(g, 0);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->name(), "RingBondCount");
  // Labels stay plain text: they become queries only after a closed block.
  EXPECT_EQ(text_of(g.atoms[0].properties.props, "atomLabel"), "A_p");
  EXPECT_EQ(text_of(g.props, "_Name"), "<none>");
  EXPECT_EQ(text_of(g.props, "_CXSMILES_Data"), "|$A_p;;$,Z:0,rb:0:2,1:5");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(failure_of(text), "CXSMARTS parse error: failure parsing CXSMILES extensions");
  std::ignore = ::testing::internal::GetCapturedStderr();
}

TEST(CxQueryReplay, ClosedBlockAndName) {
  const QueryGraph g = graph_of("CC |Z:0| the name");
  EXPECT_EQ(text_of(g.props, "_Name"), "the name");
  EXPECT_EQ(text_of(g.props, "_CXSMILES_Data"), "|Z:0|");
  // Working properties the block needed are cleaned up afterwards.
  EXPECT_EQ(g.bonds[0].bond.properties().get("_cxsmilesBondIdx"), nullptr);
  const QueryGraph kept = graph_of("CC |Z:0|", SmartsParseParams{.skip_cleanup = true});
  EXPECT_NE(kept.bonds[0].bond.properties().get("_cxsmilesBondIdx"), nullptr);
}

// Mutated CXSMARTS texts read or fail with a parse error, and a read graph is valid, under both
// strict and tolerant reading.
TEST(CxQueryRobustness, MutatedFixtures) {
  const std::string_view fixtures[] = {
      "CCO |(0,0,;1.5,0,;2.25,-1.299,)|",   "C[C@H](O)[C@@H](C)N |&1:1,o2:3,a:5|",
      "C* |$;X_p$,atomProp:0.note.a,^1:1|", "CCCC |SgD:1,2:MW:12::::(1.5,2),Sg:alt:1,2::hh,f:0:2,SgH:0:1|",
      "C1CCC1 |LN:0:1.4.1.3,LN:1:1.3|",     "CC(F)Cl |(0,0,;1,0,;1.5,1,;1.5,-1,),wU:1.0,w:2.1|",
      "CC(C)=C(C)C |c:2,t:2,ctu:2|",        "N->[Fe].C-N |C:0.0,H:3.2,Z:1|",
      "C1CCCCC1.*-C |m:6:0.2.5|",           "[#6]1CC1 |rb:0:*,s:1:*,u:2,rb:1:4| name",
  };
  static constexpr std::string_view k_alphabet = "0123456789:;,.|$()*&oacstuwUDCHZmLNSgHDrb^_p- ";
  const SmartsParseParams strict{}, tolerant{.strict_cxsmiles = false};
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937 rng(seed);
    std::string text(fixtures[seed % std::size(fixtures)]);
    std::uniform_int_distribution<int> edits(1, 4), op(0, 2);
    std::uniform_int_distribution<std::size_t> pick(0, k_alphabet.size() - 1);
    for (int e = edits(rng); e > 0 && !text.empty(); --e) {
      std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
      const std::size_t i = at(rng);
      switch (op(rng)) {
        case 0:
          text.erase(i, 1);
          break;
        case 1:
          text.insert(i, 1, k_alphabet[pick(rng)]);
          break;
        default:
          text[i] = k_alphabet[pick(rng)];
          break;
      }
    }
    for (const SmartsParseParams* params : {&strict, &tolerant}) {
      ::testing::internal::CaptureStderr();
      auto g = parse_smarts_with_params(text, *params);
      std::ignore = ::testing::internal::GetCapturedStderr();
      if (g) {
        EXPECT_TRUE(model::validate_query_graph(*g)) << "seed " << seed << ": " << text;
      } else {
        EXPECT_FALSE(g.error().message().empty()) << "seed " << seed << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::search
