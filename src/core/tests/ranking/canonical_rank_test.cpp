#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/core/rings/ring_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "support/line_notation.hpp"
#include "support/renumbering.hpp"

namespace quillmere::core {
namespace {

using testing::parse_line;
using types::BondStereo;
using types::ChiralTag;

constexpr RankOptions k_plain{};
constexpr RankOptions k_broken{.break_ties = true};
constexpr RankOptions k_chiral{.include_chirality = true};
constexpr RankOptions k_isomeric{.include_chirality = true,
                                 .include_isotopes = true,
                                 .include_stereo_groups = true,
                                 .chirality_refinement = true,
                                 .gate_ring_stereo = true};

AtomRanks ranks_of(const model::Topology& t, const RankOptions& o) {
  auto r = rank_graph_atoms(t, o);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  // The rings and rows a caller found beforehand give the same ranks, and so do the rings counted
  // per atom with those rows, and the ring bonds alone with them (the SMILES writer's roads).
  auto rings = compute_ring_info_for_graph(RingGraphView::of(t));
  auto rows = assign_valences(ValenceGraph(t), false);
  std::vector<std::uint32_t> counts;
  if (r && rings && rows && count_graph_rings(t, counts)) {
    auto again = rank_graph_atoms(t, *rings, rows->implicit_hydrogens, o);
    EXPECT_TRUE(again && *again == *r);
    auto counted = rank_graph_atoms(t, std::span<const std::uint32_t>(counts), rows->implicit_hydrogens, o);
    EXPECT_TRUE(counted && *counted == *r);
    std::vector<std::uint8_t> ring_bonds(t.bond_count());
    for (std::uint64_t b = 0; b < t.bond_count(); ++b) ring_bonds[b] = rings->bond_members().row(b).empty() ? 0 : 1;
    auto flagged = rank_graph_atoms_on_ring_bonds(t, ring_bonds, rows->implicit_hydrogens, o);
    EXPECT_TRUE(flagged && *flagged == *r);
    // A row handed back from another ranking, shorter or longer and holding its values, is storage only.
    for (const std::size_t size : {std::size_t{0}, t.atom_count() / 2, t.atom_count() + 7}) {
      auto reused = rank_graph_atoms_on_ring_bonds(t, ring_bonds, rows->implicit_hydrogens, o, {}, {},
                                                   AtomRanks(size, 0x5a5a5a5au));
      EXPECT_TRUE(reused && *reused == *r) << "storage of " << size;
    }
    // The whole graph is ranked without masks; every atom and bond masked in must rank alike, with
    // the options the masked entry keeps (it reads no stereo groups and gates no ring stereo). The
    // masked entry also refuses rows without an explicit valence, which the whole graph never reads.
    RankOptions kept = o;
    kept.include_stereo_groups = false;
    kept.gate_ring_stereo = false;
    const std::vector<std::uint8_t> atoms(t.atom_count(), 1), bonds(t.bond_count(), 1);
    auto masked = rank_masked_atoms(t, {.atom_mask = atoms, .bond_mask = bonds}, kept, *rows);
    if (masked) {
      auto whole = rank_graph_atoms(t, kept);
      EXPECT_TRUE(whole && *whole == *masked);
    }
  }
  return r ? *r : AtomRanks{};
}

std::size_t distinct(const AtomRanks& r) { return std::set<std::uint32_t>(r.begin(), r.end()).size(); }

std::string repeated(std::string_view unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t k = 0; k < times; ++k) s += unit;
  return s;
}

// ---- invariants and ties -------------------------------------------------------------------------

TEST(RankGraphAtoms, LabelTable) {
  struct Case {
    const char* line;
    RankOptions options;
    AtomRanks expected;
  };
  const Case cases[] = {
      {"C", k_plain, {0}},
      {"CC", k_plain, {0, 0}},
      {"CC", k_broken, {0, 1}},        // the last member of a class is split off and takes its top position
      {"CCC", k_plain, {0, 2, 0}},     // ties share the first position, so ranks are not dense
      {"[O+].[O-]", k_plain, {0, 1}},  // charges compare unsigned: a cation before an anion
      {"[O-].[O+]", k_plain, {1, 0}},
      {"[*:2].[*:1]", k_plain, {1, 0}},  // dummy atoms keep their map numbers
      {"[CH4:2].[CH4:1]", k_plain, {0, 0}},
      {"[CH4:2].[CH4:1]", RankOptions{.include_atom_maps = true}, {1, 0}},
      // An atom's own fields are compared as one number where every atom's fit, one by one otherwise:
      // the widest map number that fits, one past it, and the later fields behind a wide map.
      {"[CH4:32766].[CH4:32765]", RankOptions{.include_atom_maps = true}, {1, 0}},
      {"[CH4:32767].[CH4:32766]", RankOptions{.include_atom_maps = true}, {1, 0}},
      {"[O-:40000].[O+:40000]", RankOptions{.include_atom_maps = true}, {1, 0}},
      {"[13CH4].[CH4]", k_plain, {0, 0}},
      {"[13CH4].[CH4]", RankOptions{.include_isotopes = true}, {1, 0}},
      {"[CH4].C", k_plain, {0, 0}},  // a bracket atom counts only its explicit hydrogens
      {"[CH2].C", k_plain, {0, 1}},
      {"[C@H4].C", k_plain, {0, 0}},
      {"[C@H4].C", RankOptions{.include_chiral_presence = true}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ranks_of(parse_line(c.line), c.options), c.expected);
  }
}

TEST(RankGraphAtoms, EmptyGraphNeedsNoRingsOrValences) {
  auto r = rank_graph_atoms(model::Topology{}, k_broken);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

TEST(RankGraphAtoms, SymmetricAtomsTieUntilBroken) {
  struct Case {
    const char* line;
    std::size_t classes;
  };
  const Case cases[] = {
      {"c1ccccc1", 1},
      {"C12C3C4C1C5C2C3C45", 1},          // cubane
      {"C1C2CC3CC1CC(C2)C3", 2},          // adamantane: bridgeheads and methylenes
      {"Cc1ccc(C)cc1", 3},                // p-xylene
      {"c1ccc2ccccc2c1", 3},              // naphthalene
      {"OC(=O)CC(O)(CC(=O)O)C(=O)O", 9},  // citric acid
      // Three-connected ring atoms alike in their two highest neighbours, told apart by the third.
      {"C1C2C3C2C=CC(=O)C31", 9},
      // Atoms of more than four bonds, beside a cage only the ring symmetry pass splits.
      {"F[P-](F)(F)(F)(F)F", 2},
      {"C12C3C4C1C5C2C3C45.C12C3C1C23.FS(F)(F)(F)(F)F", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto t = parse_line(c.line);
    EXPECT_EQ(distinct(ranks_of(t, k_plain)), c.classes);
    const auto broken = ranks_of(t, k_broken);
    AtomRanks sorted = broken;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k], k);
  }
}

// Refinement alone sees every atom of cubane and of tetrahedrane as alike (all three-connected CH);
// the breadth-first level counts around ring atoms tell the two cages apart.
TEST(RankGraphAtoms, RingSymmetryPassSeparatesCagesRefinementCannot) {
  const auto t = parse_line("C12C3C4C1C5C2C3C45.C12C3C1C23.C12C3C1C23");
  const auto r = ranks_of(t, k_plain);
  for (std::size_t a = 1; a < 8; ++a) EXPECT_EQ(r[a], r[0]);
  for (std::size_t a = 9; a < 16; ++a) EXPECT_EQ(r[a], r[8]);
  EXPECT_NE(r[0], r[8]);
}

TEST(RankMaskedAtoms, NeighboursOutsideTheMaskCountAsHydrogens) {
  const auto t = parse_line("CCO");
  auto valence = assign_valences(ValenceGraph(t), false);
  ASSERT_TRUE(valence.has_value());
  const std::vector<std::uint8_t> atoms{1, 1, 0};
  const std::vector<std::uint8_t> bonds{1, 1};
  auto r = rank_masked_atoms(t, {.atom_mask = atoms, .bond_mask = bonds}, k_plain, *valence);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0], (*r)[1]);  // the middle carbon's oxygen stands in for a third hydrogen
}

TEST(RankMaskedAtoms, EqualSymbolsHideElementDifferences) {
  const auto t = parse_line("C.N");
  auto valence = assign_valences(ValenceGraph(t), false);
  ASSERT_TRUE(valence.has_value());
  const std::vector<std::uint8_t> all{1, 1};
  const std::vector<std::string> same{"X", "X"};
  const std::vector<std::string> differ{"b", "a"};
  const auto rank = [&](std::optional<std::span<const std::string>> symbols) {
    auto r = rank_masked_atoms(t, {.atom_mask = all, .bond_mask = {}, .atom_symbols = symbols}, k_plain, *valence);
    EXPECT_TRUE(r.has_value());
    return r ? *r : AtomRanks{};
  };
  EXPECT_EQ(rank(std::nullopt), (AtomRanks{0, 1}));
  EXPECT_EQ(rank(same), (AtomRanks{0, 0}));
  EXPECT_EQ(rank(differ), (AtomRanks{1, 0}));
}

// Ranks every atom and bond of `t` bare and with the one label "-" on every bond, under each of
// `options`: an equal label everywhere must leave the ranks as they are.
void expect_one_label_ranks_as_none(const model::Topology& t, std::span<const RankBondMark> marks,
                                    std::span<const std::uint32_t> keys, std::initializer_list<RankOptions> options) {
  auto valence = assign_valences(ValenceGraph(t), false);
  ASSERT_TRUE(valence.has_value());
  const std::vector<std::uint8_t> atoms(t.atom_count(), 1), bonds(t.bond_count(), 1);
  const std::vector<std::string> labels(t.bond_count(), "-");
  for (const RankOptions& o : options) {
    auto bare = rank_masked_atoms(
        t, {.atom_mask = atoms, .bond_mask = bonds, .written_keys = keys, .bond_marks = marks}, o, *valence);
    auto labelled = rank_masked_atoms(
        t, {.atom_mask = atoms, .bond_mask = bonds, .bond_symbols = labels, .written_keys = keys, .bond_marks = marks},
        o, *valence);
    ASSERT_TRUE(bare.has_value() && labelled.has_value());
    EXPECT_EQ(*bare, *labelled);
  }
}

// One label on every bond compares equal everywhere, so it must leave the ranks as they are; it
// also makes every holder compare field by field, where unlabelled atoms of up to four bonds
// compare their holders as packed numbers. The cases cover both sides of four bonds, arrows and
// hydrogen bonds from either end (alone deciding two atoms' order), cis/trans and tetrahedral marks, and graphs past
// the size that takes the sparse refinement.
TEST(RankMaskedAtoms, OneLabelOnEveryBondRanksAsNoLabels) {
  struct Case {
    std::string line;
    std::vector<std::pair<std::size_t, RankBondMark>> marks;  // bond index and its mark
  };
  const Case cases[] = {
      {"CC(C)(C)C", {}},
      {"FS(F)(F)(F)(F)F", {}},
      {"CS(C)(=O)(=O)N[P](C)(C)(C)(C)O", {}},
      {"C[C@H](F)C[C@@H](Cl)C[C@H](F)C", {}},
      {"F/C=C/C=C\\C(/F)=C/F", {}},
      {"c1ccc2ccccc2c1", {}},
      {"C12C3C4C1C5C2C3C45", {}},
      {"NCCN.NCCN", {{0, RankBondMark::Arrow}, {3, RankBondMark::Arrow}}},
      {"OC=O.OC=O", {{1, RankBondMark::HydrogenBond}, {3, RankBondMark::HydrogenBond}}},
      // Two atoms told apart only by the side of the mark they see.
      {"CC", {{0, RankBondMark::Arrow}}},
      {"CCCC", {{1, RankBondMark::HydrogenBond}}},
      {"C" + repeated("C(C)(O)", 20) + "C", {}},
      {"C" + repeated("[C@H](O)[C@@H](N)", 12) + "C", {}},
      {"C1CCC(CC1)" + repeated("C1CCC(CC1)", 8), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto t = parse_line(c.line);
    std::vector<RankBondMark> marks;
    if (!c.marks.empty()) marks.assign(t.bond_count(), RankBondMark::None);
    for (const auto& [bond, mark] : c.marks) marks[bond] = mark;
    expect_one_label_ranks_as_none(
        t, marks, {},
        {k_plain, k_broken, k_isomeric,
         RankOptions{.break_ties = true, .include_chirality = true, .chirality_refinement = true}});
  }
}

// The first sort of a graph without labels or stereo compares each atom's fields, its holders and
// its written key as numbers; labelled bonds compare field by field. Equal labels on every bond must
// give the same ranks whatever the first sort met: atoms alike but for their written keys, alike in
// all (whose order the tie breaking reads), of no bonds, of different isotopes and map numbers, and
// graphs where only a few atoms have keys.
TEST(RankMaskedAtoms, WrittenKeysRankAsWithLabelledBonds) {
  struct Case {
    const char* line;
    std::vector<std::uint32_t> keys;  // one per atom, or none
  };
  const Case cases[] = {
      {"CC", {}},
      {"CC", {2, 1}},
      {"CCC", {0, 0, 5}},
      {"C.C.C.O", {3, 1, 2, 0}},
      {"c1ccccc1", {0, 0, 1, 0, 0, 0}},
      {"c1ccccc1", {0, 7, 0, 0, 7, 0}},
      {"[13CH3]C[CH3:2].[Na+].[Cl-]", {}},
      {"CC(C)(C)C.CC(C)(C)C", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"OC(=O)CC(O)(CC(=O)O)C(=O)O", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    expect_one_label_ranks_as_none(
        parse_line(c.line), {}, c.keys,
        {k_plain, k_broken, k_isomeric, RankOptions{.break_ties = true, .include_atom_maps = true}});
  }
}

// Past the first sort, a graph without labels or stereo marks still compares the atoms of a class as
// numbers, their holders refreshed first, and leaves out the handedness pass, which can split
// nothing there; labelled bonds compare field by field and run that pass. The two must rank alike
// where refinement takes many passes: classes told apart only several bonds away, ties broken one at
// a time with refinement after each, the ring symmetry pass, chiral tags read only for their
// presence, several fragments, and graphs of 33 to 64 atoms, which rank densely bare and sparsely
// labelled; past that, branched graphs of up to 128 atoms rank densely bare too, and chains and
// rings of that size, and every larger graph, sparsely both ways.
TEST(RankMaskedAtoms, RefinementPassesRankAsWithLabelledBonds) {
  const std::string cases[] = {
      "CCCCCCCC(C)CCCCCC",
      "CC(C)C(C)(C)C(C)C",
      "OC(c1ccccc1)(c1ccccc1)c1ccccc1",
      "OC(=O)c1ccc(cc1)C(=O)O",
      "C1CC2CCC1CC2",
      "C1CCC2(CC1)CCCCC2",
      "c1ccc2cc3ccccc3cc2c1",
      "C12C3C4C1C5C2C3C45.C12C3C1C23",
      "C1CC1.C1CC1.CC.CC.[Na+].[Na+]",
      "C[C@H](O)C(C)(C)[C@@H](C)O",
      "C" + repeated("C(C)(O)", 12) + "C",
      "c1ccc(cc1)" + repeated("c1ccc(cc1)", 6),
      "C1CCC(CC1)" + repeated("C1CCC(CC1)", 5) + "[C@H](F)Cl",
      repeated("C", 64),
      "C1" + repeated("C", 62) + "C1",
      "OCC" + repeated("OCC", 18) + "O.[Na+]",
      repeated("C", 65),
      "C" + repeated("C(C)(O)", 40) + "C",
      "NCC(=O)" + repeated("NC(CC(C)C)C(=O)", 12) + "O",
      "C1CC" + repeated("C(C)C", 40) + "C1",
      repeated("C", 128),
      "C1" + repeated("C", 126) + "C1",
      "C" + repeated("C(C)", 70),
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line);
    expect_one_label_ranks_as_none(
        parse_line(line), {}, {},
        {k_plain, k_broken, k_isomeric,
         RankOptions{.break_ties = true, .include_chirality = true, .chirality_refinement = true},
         RankOptions{.break_ties = true, .include_chiral_presence = true}});
  }
}

// ---- renumbering ----------------------------------------------------------------------------------

// A labelled graph written out by rank: equal for two numberings exactly when the ranks describe the
// same canonical numbering.
std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> canonical_form(const model::Topology& t,
                                                                          const AtomRanks& r) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> form;
  for (const auto& a : t.atoms()) {
    form.emplace_back(r[index(a.id)], a.element.atomic_number(), 1000 + a.properties.formal_charge);
  }
  for (const auto& b : t.bonds()) {
    const auto u = r[index(b.begin)];
    const auto v = r[index(b.end)];
    form.emplace_back(std::min(u, v) + 100000, std::max(u, v), static_cast<int>(b.order));
  }
  std::sort(form.begin(), form.end());
  return form;
}

TEST(RankGraphAtoms, RanksAreInvariantUnderRenumbering) {
  const char* fixtures[] = {
      "c1ccccc1",
      "c1ccc2ccccc2c1",
      "Cn1cnc2c1c(=O)n(C)c(=O)n2C",         // caffeine
      "CC(C)Cc1ccc(cc1)C(C)C(=O)O",         // ibuprofen
      "C1C2CC3CC1CC(C2)C3",                 // adamantane
      "C12C3C4C1C5C2C3C45.C12C3C1C23",      // cubane beside tetrahedrane
      "CC12CCC3C(CCC4CC(O)CCC34C)C1CCC2O",  // a steroid skeleton
      "c1ccc(cc1)-c1ccccc1",                // biphenyl
      "OCC(O)C(O)C(O)C(O)CO",
      "C1CC2CCC1CC2",
      "[NH3+]CC(=O)[O-]",
      "c1cc2ccc3cccc4ccc(c1)c2c34",  // pyrene
  };
  std::mt19937_64 rng(20260611);
  for (const char* line : fixtures) {
    SCOPED_TRACE(line);
    const auto t = parse_line(line);
    const auto plain = ranks_of(t, k_plain);
    const auto broken = ranks_of(t, k_broken);
    const auto form = canonical_form(t, broken);
    for (int trial = 0; trial < 8; ++trial) {
      const auto moved = testing::renumber(t, rng);
      const auto moved_plain = ranks_of(moved.topology, k_plain);
      for (std::size_t a = 0; a < plain.size(); ++a)
        ASSERT_EQ(moved_plain[moved.new_of_old[a]], plain[a]) << "atom " << a;
      EXPECT_EQ(canonical_form(moved.topology, ranks_of(moved.topology, k_broken)), form);
    }
  }
}

// Long unbranched structures split one class a step at a time from both ends; each step must cost
// about the size of the split, not of the class, or these take minutes. Marked centres on the
// rings leave the two sides of each ring tied until the handedness pass, which reads the centres
// next to them.
TEST(RankGraphAtoms, LongChainsAndChainsOfRingsRank) {
  struct Case {
    std::string line;
    std::size_t classes;  // mirror images tie: half the atoms of a chain, two per ring
    std::size_t isomeric;
  };
  const Case cases[] = {
      {repeated("C", 30000), 15000, 15000},
      {"C1CCC(CC1)" + repeated("C1CCC(CC1)", 2499), 5000, 5000},  // 2,500 cyclohexanes joined 1,4
      {"c1ccc(cc1)" + repeated("c1ccc(cc1)", 2499), 5000, 5000},  // and as a polyphenylene
      {"C" + repeated("[C@@H]1CC[C@H](CC1)", 2500) + "C", 5001, 7501},
      {"C" + repeated("[C@@H]1CC[C@@H](CC1)", 2500) + "C", 5001, 7501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    const auto t = parse_line(c.line);
    EXPECT_EQ(distinct(ranks_of(t, k_plain)), c.classes);
    EXPECT_EQ(distinct(ranks_of(t, k_isomeric)), c.isomeric);
    AtomRanks broken =
        ranks_of(t, RankOptions{.break_ties = true, .include_chirality = true, .chirality_refinement = true});
    std::sort(broken.begin(), broken.end());
    for (std::uint32_t k = 0; k < broken.size(); ++k) ASSERT_EQ(broken[k], k);
  }
}

// Chains of tetrahedral centres: the marks alone tell an enantiomer's atoms from the original's,
// and a chain must rank at about the cost of its splits here too.
TEST(RankGraphAtoms, ChainsOfTetrahedralCentresRankByTheirMarks) {
  const std::string chain = "N" + repeated("[C@H](O)[C@@H](O)", 5000) + "C";
  const std::string mirror = "N" + repeated("[C@@H](O)[C@H](O)", 5000) + "C";
  struct Case {
    std::string line;
    std::size_t plain;     // classes without chirality
    std::size_t isomeric;  // and with it
  };
  const Case cases[] = {
      {chain, 20002, 20002},                                  // distinct ends tell every atom apart
      {chain + "." + chain, 20002, 20002},                    // two copies tie atom for atom
      {chain + "." + mirror, 20002, 40004},                   // an enantiomer ties only without its marks
      {"O" + repeated("[C@H](Cl)", 3000) + "O", 3001, 6002},  // mirror halves differ by their marks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 30));
    const auto t = parse_line(c.line);
    EXPECT_EQ(distinct(ranks_of(t, k_plain)), c.plain);
    EXPECT_EQ(distinct(ranks_of(t, k_isomeric)), c.isomeric);
    AtomRanks broken =
        ranks_of(t, RankOptions{.break_ties = true, .include_chirality = true, .chirality_refinement = true});
    std::sort(broken.begin(), broken.end());
    for (std::uint32_t k = 0; k < broken.size(); ++k) ASSERT_EQ(broken[k], k);
  }
}

// Graphs of a few thousand atoms, where renumbered classes are found through their neighbouring
// classes rather than their atoms: the canonical numbering must still not depend on atom order.
TEST(RankGraphAtoms, LargeGraphRanksAreInvariantUnderRenumbering) {
  const std::string lines[] = {
      "C1CCC(CC1)" + repeated("C1CCC(CC1)", 299),
      repeated("CC(C)(N)", 400) + "C",
      repeated("C", 700) + "(O)" + repeated("C", 900),
      "C1" + repeated("C", 1198) + "C1.O",
  };
  std::mt19937_64 rng(20261216);
  for (const auto& line : lines) {
    SCOPED_TRACE(line.substr(0, 20));
    const auto t = parse_line(line);
    const auto plain = ranks_of(t, k_plain);
    const auto form = canonical_form(t, ranks_of(t, k_broken));
    for (int trial = 0; trial < 2; ++trial) {
      const auto moved = testing::renumber(t, rng);
      const auto moved_plain = ranks_of(moved.topology, k_plain);
      for (std::size_t a = 0; a < plain.size(); ++a) {
        ASSERT_EQ(moved_plain[moved.new_of_old[a]], plain[a]) << "atom " << a;
      }
      EXPECT_EQ(canonical_form(moved.topology, ranks_of(moved.topology, k_broken)), form);
    }
  }
}

// ---- chirality, stereo groups and bond stereo ----------------------------------------------------

TEST(RankGraphAtoms, OppositeTagsSplitEnantiomericCentresOnlyWithChirality) {
  const auto t = parse_line("N[C@H](O)C.N[C@@H](O)C");
  EXPECT_EQ(ranks_of(t, k_plain)[1], ranks_of(t, k_plain)[5]);
  const auto r = ranks_of(t, k_chiral);
  EXPECT_NE(r[1], r[5]);
  // Writing the same centre with its neighbours in another order and the other tag is no change.
  const auto same = parse_line("N[C@H](O)C.N[C@@H](C)O");
  const auto s = ranks_of(same, k_chiral);
  EXPECT_EQ(s[1], s[5]);
}

// The handedness pass reads a centre's other neighbours, seen from a ring atom next to it, in the
// order of their classes. The same molecule written with the centre's neighbours in another order
// (its tag changed to match) must give every atom the same rank: here the two ring atoms next to
// the centre, which only that pass tells apart, once swapped ranks with the order the centre's
// bonds were written in. The long tail takes the graph onto the sparse refinement.
TEST(RankGraphAtoms, HandednessSeenFromARingIsTheSameForEveryOrderOfTheCentresBonds) {
  for (const std::size_t tail : {0, 40}) {
    const std::string o = "O" + repeated("C", tail);
    const std::uint32_t n = 9 + static_cast<std::uint32_t>(tail);
    const auto reference = ranks_of(parse_line("C[C@]1(F)CC[C@@H](" + o + ")CC1"), k_isomeric);
    ASSERT_EQ(reference.size(), n);
    // Each spelling with the atom of the first spelling that each of its atoms is. A tag holds for
    // the order the atom's bonds are stored in, a ring's closing bond last.
    const auto l = static_cast<std::uint32_t>(tail);
    std::vector<std::uint32_t> swapped(n), oxygen_last(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      swapped[k] = k == 0 ? 2 : k == 2 ? 0 : k;
      oxygen_last[k] = k < 6 ? k : k == 6 ? 7 + l : k == 7 ? 8 + l : k == 8 ? 6 : k - 2;
    }
    const std::pair<std::string, std::vector<std::uint32_t>> spellings[] = {
        {"F[C@@]1(C)CC[C@@H](" + o + ")CC1", swapped},
        {"C[C@]1(F)CC[C@H](CC1)" + o, oxygen_last},
    };
    for (const auto& [line, as_first] : spellings) {
      SCOPED_TRACE(line);
      const auto r = ranks_of(parse_line(line), k_isomeric);
      ASSERT_EQ(r.size(), n);
      for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(r[k], reference[as_first[k]]) << "atom " << k;
    }
  }
}

model::StereoGroup group(model::StereoGroupKind kind, std::vector<AtomId> atoms) {
  model::StereoGroup g;
  g.kind = kind;
  g.atoms = std::move(atoms);
  return g;
}

TEST(RankGraphAtoms, StereoGroupTable) {
  using K = model::StereoGroupKind;
  struct Case {
    const char* name;
    std::vector<model::StereoGroup> groups;
    bool tie;
  };
  const Case cases[] = {
      {"no groups: tags decide", {}, false},
      {"one OR group: tags do not count", {group(K::Or, {AtomId{1}, AtomId{5}})}, true},
      {"one AND group", {group(K::And, {AtomId{1}, AtomId{5}})}, true},
      {"one absolute group: tags decide", {group(K::Absolute, {AtomId{1}, AtomId{5}})}, false},
      {"two OR groups of equal class sets", {group(K::Or, {AtomId{1}}), group(K::Or, {AtomId{5}})}, true},
      // The later group wins for an atom listed twice, so atom 1 ends in the absolute group.
      {"atom in two groups keeps the later",
       {group(K::Or, {AtomId{1}, AtomId{5}}), group(K::Absolute, {AtomId{1}})},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = parse_line("N[C@H](O)C.N[C@@H](O)C", c.groups);
    const auto r = ranks_of(t, k_isomeric);
    EXPECT_EQ(r[1] == r[5], c.tie);
  }
}

TEST(RankGraphAtoms, GroupedAtomOrdersAfterUngrouped) {
  const auto t = parse_line("N[C@H](O)C.N[C@H](O)C", {group(model::StereoGroupKind::Or, {AtomId{5}})});
  const auto r = ranks_of(t, k_isomeric);
  EXPECT_LT(r[1], r[5]);
}

// F(0) C(1)(Cl 2) = C(3) F(4), built with the double bond's stereo given relative to two atoms.
model::Topology halo_alkene(BondStereo stereo, std::uint64_t begin_ref) {
  auto parts = testing::parse_line_parts("FC(Cl)=CF");
  auto& db = parts.bonds[2];
  db.stereo = stereo;
  db.set_stereo_atoms({AtomId{begin_ref}, AtomId{4}});
  auto t = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
  EXPECT_TRUE(t.has_value());
  return *std::move(t);
}

// Whether the substituted carbon (atom 1) of two alkenes, put side by side in one graph, ties.
bool substituted_carbons_tie(const model::Topology& a, const model::Topology& b) {
  auto pa = a.clone().into_parts();
  auto pb = b.clone().into_parts();
  const std::uint64_t shift = pa.atoms.size();
  const std::uint64_t bond_shift = pa.bonds.size();
  for (auto& atom : pb.atoms) {
    atom.id = AtomId{index(atom.id) + shift};
    pa.atoms.push_back(std::move(atom));
  }
  for (auto& bond : pb.bonds) {
    bond.id = BondId{index(bond.id) + bond_shift};
    bond.begin = AtomId{index(bond.begin) + shift};
    bond.end = AtomId{index(bond.end) + shift};
    bond.map_stereo_atoms([&](AtomId s) { return AtomId{index(s) + shift}; });
    pa.bonds.push_back(std::move(bond));
  }
  auto t = model::Topology::from_parts(std::move(pa.atoms), std::move(pa.bonds), {}, {});
  EXPECT_TRUE(t.has_value());
  const auto r = ranks_of(*t, k_chiral);
  return r[1] == r[1 + shift];
}

// A cis label relative to the fluorine, whose neighbour chlorine outranks it, is the trans isomer
// relative to the chlorine: the two cis-labelled alkenes are different isomers and must not tie.
TEST(RankGraphAtoms, CisTransCodesFollowTheRanksOfTheReferenceAtoms) {
  const auto cis_to_f = halo_alkene(BondStereo::Cis, 0);
  const auto cis_to_cl = halo_alkene(BondStereo::Cis, 2);
  const auto trans_to_f = halo_alkene(BondStereo::Trans, 0);
  const auto trans_to_cl = halo_alkene(BondStereo::Trans, 2);
  EXPECT_TRUE(substituted_carbons_tie(cis_to_f, cis_to_f));
  EXPECT_FALSE(substituted_carbons_tie(cis_to_f, cis_to_cl));
  EXPECT_FALSE(substituted_carbons_tie(trans_to_f, trans_to_cl));
  EXPECT_TRUE(rank_graph_atoms(cis_to_cl, k_plain) == rank_graph_atoms(cis_to_f, k_plain));
}

TEST(RankGraphAtoms, StereoWithoutItsReferenceAtomsIsProtocolDebt) {
  struct Case {
    const char* line;
    std::uint64_t bond;
    BondStereo stereo;
    std::vector<AtomId> refs;
    std::string_view branch;
  };
  const Case cases[] = {
      {"CC", 0, BondStereo::AtropCw, {}, "atropisomer atom-and-bond look-up invariant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    model::Topology t = parse_line(c.line);
    ASSERT_TRUE(t.set_bond_stereo(BondId{c.bond}, c.stereo, c.refs));
    auto r = rank_graph_atoms(t, k_chiral);
    ASSERT_FALSE(r.has_value());
    const auto* debt = r.error().get_if<CanonicalRankError::ProtocolDebt>();
    ASSERT_NE(debt, nullptr) << r.error().message();
    EXPECT_EQ(debt->branch, c.branch);
    EXPECT_TRUE(rank_graph_atoms(t, k_plain).has_value());
  }
}

// ---- input checks ---------------------------------------------------------------------------------

TEST(RankMaskedAtoms, InputChecksInOrder) {
  const auto t = parse_line("CCO");
  auto valence = *assign_valences(ValenceGraph(t), false);
  const std::vector<std::uint8_t> three{1, 1, 1}, two{1, 1}, one{1};
  const std::vector<std::string> s2{"a", "b"}, s1{"a"};
  ValenceRows short_rows = valence;
  short_rows.implicit_hydrogens.pop_back();
  ValenceRows negative = valence;
  negative.explicit_valence[2] = -1;
  const auto wrong_rings = SourceRingInfo::new_empty(RingFindType::Sssr, 3, 1);
  const SourceRingInfo uninitialised;  // no member rows at all

  struct Case {
    const char* name;
    MaskedRankInput input;
    ValenceRows rows;
    const SourceRingInfo* rings;
    CanonicalRankError expected;
  };
  const Case cases[] = {
      {"atom mask", {.atom_mask = two, .bond_mask = two}, valence, nullptr, CanonicalRankError::AtomMaskLength{3, 2}},
      {"bond mask", {.atom_mask = three, .bond_mask = one}, valence, nullptr, CanonicalRankError::BondMaskLength{2, 1}},
      {"atom symbols",
       {.atom_mask = three, .bond_mask = two, .atom_symbols = s2},
       valence,
       nullptr,
       CanonicalRankError::AtomSymbolLength{3, 2}},
      {"bond symbols",
       {.atom_mask = three, .bond_mask = two, .bond_symbols = s1},
       valence,
       nullptr,
       CanonicalRankError::BondSymbolLength{2, 1}},
      {"valence rows",
       {.atom_mask = three, .bond_mask = two},
       short_rows,
       nullptr,
       CanonicalRankError::PreparedValenceLength{3, 3, 2}},
      {"negative entry",
       {.atom_mask = three, .bond_mask = two},
       negative,
       nullptr,
       CanonicalRankError::PreparedValenceInvalid{2}},
      {"ring rows",
       {.atom_mask = three, .bond_mask = two},
       valence,
       &wrong_rings,
       CanonicalRankError::PreparedRingLength{3, 3, 2, 1}},
      {"uninitialised ring rows",
       {.atom_mask = three, .bond_mask = two},
       valence,
       &uninitialised,
       CanonicalRankError::PreparedRingLength{3, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = rank_masked_atoms(t, c.input, k_plain, c.rows, c.rings);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected) << r.error().message();
  }

  // A masked-out atom may carry anything; an empty graph needs no rows at all.
  const std::vector<std::uint8_t> no_oxygen{1, 1, 0};
  EXPECT_TRUE(rank_masked_atoms(t, {.atom_mask = no_oxygen, .bond_mask = two}, k_plain, negative).has_value());
  auto empty = rank_masked_atoms(model::Topology{}, {}, k_plain, ValenceRows{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(RingInfoForValidatedGraph, FindsTheRings) {
  auto ok = ring_info_for_validated_graph(parse_line("C1CC1"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->ring_count(), 1u);
}

}  // namespace
}  // namespace quillmere::core
