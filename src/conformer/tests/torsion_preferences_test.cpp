// The torsion-preference tables as shipped, the matching precedence on small molecules, the
// basic-knowledge records, and the refusals of the table reader.
#include "quillmere/conformer/torsion_preferences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../generated/torsion_preference_texts.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

struct Matched {
  model::Topology topology;
  EmbedWorkspace workspace;
  std::vector<TorsionMatchDetail> details;
};

Result<Matched, TorsionPreferenceError> matched(std::string_view smiles, const TorsionPreferenceOptions& options,
                                                std::vector<std::uint8_t> fixed = {}) {
  Matched m{bounds_test::topology_with_hydrogens(smiles), {}, {}};
  const auto valence = core::assign_valences_checked(m.topology).value();
  const auto rings = core::compute_ring_info(core::RingGraphView::of(m.topology), false).value();
  m.workspace.fixed_atoms = std::move(fixed);
  QM_TRY_VOID(match_torsion_preferences(m.topology, rings, valence, m.workspace, options, &m.details));
  return m;
}

TorsionPreferenceOptions experimental() { return {true, false, false, false, 2}; }

// The central bond of torsion t, its lower atom first.
std::pair<std::int32_t, std::int32_t> central_bond(const EmbedWorkspace& w, std::size_t t) {
  return std::minmax(w.exp_torsion_atoms[4 * t + 1], w.exp_torsion_atoms[4 * t + 2]);
}

TEST(TorsionPreferenceTables, ShippedAsPublished) {
  struct Case {
    std::string_view text;
    std::size_t bytes;
    std::size_t lines;
    std::string_view first;
  };
  for (const Case& c :
       {Case{detail::k_torsion_preferences_v2, 28408, 365,
             "[O:1]=[C:2]!@;-[O:3]~[CH0:4] -1 78.2 1 0.0 1 0.0 1 0.0 1 0.0 1 0.0"},
        Case{detail::k_torsion_preferences_small_rings, 10341, 105,
             "[x3;r{-8}:1]@;~[A;x3;r3:2]@;-[A;x2;r3:3]@;~[!#1;r{-8}:4] 1 0.0 1 10.0 1 0.0 1 0.0 1 0.0 1 0.0"},
        Case{detail::k_torsion_preferences_macrocycles, 32588, 367,
             "[C:1][C;r{9-}:2](=O)@;-[NX3H0;r:3][CX4H1:4] 1 0.0 -1 8.0 1 0.0 1 0.0 1 0.0 1 0.0"}}) {
    EXPECT_EQ(c.text.size(), c.bytes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')), c.lines);
    EXPECT_EQ(c.text.substr(0, c.first.size() + 2), std::string(c.first) + "\r\n");
    auto table = compile_torsion_table(c.text);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->size(), c.lines);
    for (const TorsionPattern& p : *table) EXPECT_TRUE(p.query.has_value()) << p.smarts << ": " << p.query_error;
  }
  EXPECT_TRUE(detail::k_torsion_preferences_v1.empty());
  const std::string last = "[*:1][X3,X2:2]=[X3,X2:3][*:4] 1 0.0 -1 100.0 1 0.0 1 0.0 1 0.0 1 0.0\r\n";
  EXPECT_TRUE(detail::k_torsion_preferences_v2.ends_with(last));
}

TEST(TorsionPreferenceTables, VersionOneIsNotShipped) {
  auto table = torsion_table_for(1, false, false);
  ASSERT_FALSE(table);
  EXPECT_TRUE(std::holds_alternative<TorsionPreferenceError::InvalidParameterSourceFormat>(table.error().value()));
  EXPECT_NE(table.error().message().find("not shipped"), std::string::npos) << table.error().message();
  auto three = torsion_table_for(3, false, false);
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message(), "crystal torsion force field: ETversion must be 1 or 2, got 3");
  auto a = torsion_table_for(2, true, true);
  auto b = torsion_table_for(2, true, true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ((*a)->size(), 365u + 105u + 367u);
}

TEST(TorsionPreferenceTables, ReaderRefusals) {
  struct Case {
    std::string_view text;
    const char* kind;
  };
  for (const Case& c : {Case{"[C:1][C:2][C:3][C:4] 1 0.0 1 0.0\r\n", "IncompleteParameterLine"},
                        Case{"[C:1][C:2][C:3][C:4] 1.0 0.0 1 0.0 1 0.0 1 0.0 1 0.0 1 0.0\n", "InvalidIntegerToken"},
                        Case{"[C:1][C:2][C:3][C:4] 1 x 1 0.0 1 0.0 1 0.0 1 0.0 1 0.0\n", "InvalidFloatToken"},
                        Case{"   \n", "MissingSmartsPattern"}}) {
    auto table = compile_torsion_table(c.text);
    ASSERT_FALSE(table) << c.text;
    EXPECT_EQ(table.error().kind(), c.kind);
  }
  auto skipped = compile_torsion_table("# a comment\n[C:1][C:2][C:3][C:4] 1 0 1 0 1 0 1 0 1 0 -1 2.5");
  ASSERT_TRUE(skipped);
  ASSERT_EQ(skipped->size(), 1u);
  EXPECT_EQ((*skipped)[0].signs[5], -1);
  EXPECT_EQ((*skipped)[0].force_constants[5], 2.5);
  EXPECT_EQ((*skipped)[0].mapped_atoms, (std::array<std::uint64_t, 4>{0, 1, 2, 3}));
  auto unreadable = compile_torsion_table("[C:1][C:2]([C:3][C:4] 1 0 1 0 1 0 1 0 1 0 1 0\n");
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE((*unreadable)[0].query.has_value());
}

TEST(TorsionPreferences, EachTellingRowGivesItsRecord) {
  struct Case {
    std::string_view smiles;
    std::array<std::int32_t, 6> signs;
    std::array<double, 6> constants;
  };
  // Esters: the first row for a tertiary alkyl ester, the row of a methyl ester otherwise; an
  // alkene its twofold term.
  for (const Case& c : {Case{"CC(=O)OC(C)(C)C", {-1, 1, 1, 1, 1, 1}, {78.2, 0, 0, 0, 0, 0}},
                        Case{"CC(=O)OC", {-1, 1, 1, 1, 1, 1}, {100.0, 0, 0, 0, 0, 0}},
                        Case{"CC=CC", {1, -1, 1, 1, 1, 1}, {0, 100.0, 0, 0, 0, 0}}}) {
    auto m = matched(c.smiles, experimental());
    ASSERT_TRUE(m) << m.error().message();
    bool found = false;
    for (std::size_t t = 0; t < m->workspace.exp_torsion_signs.size(); ++t)
      found = found || (m->workspace.exp_torsion_signs[t] == c.signs &&
                        m->workspace.exp_torsion_force_constants[t] == c.constants);
    EXPECT_TRUE(found) << c.smiles;
    // One torsion per central bond.
    std::set<std::pair<std::int32_t, std::int32_t>> bonds;
    for (std::size_t t = 0; t < m->workspace.exp_torsion_signs.size(); ++t) {
      const auto b = m->workspace.exp_torsion_atoms[4 * t + 1];
      const auto e = m->workspace.exp_torsion_atoms[4 * t + 2];
      EXPECT_TRUE(bonds.insert({std::min(b, e), std::max(b, e)}).second) << c.smiles;
    }
  }
  auto ring = matched("C1CC1C(C)C", TorsionPreferenceOptions{true, true, false, false, 2});
  ASSERT_TRUE(ring) << ring.error().message();
}

TEST(TorsionPreferences, FirstRowsOfTheRingTablesGiveTheirRecords) {
  struct Case {
    std::string_view smiles;
    TorsionPreferenceOptions options;
    std::pair<std::int32_t, std::int32_t> bond;  // lower atom first
    std::array<std::int32_t, 6> signs;
    std::array<double, 6> constants;
    std::string_view smarts;
  };
  // A cyclopropane fused into decalin, its free CH2 next to a junction atom whose ring neighbour
  // is a decalin junction; a ten-membered lactam with its nitrogen methylated.
  for (const Case& c : {Case{"C12CCCCC2CCC3CC31",
                             {true, true, false, false, 2},
                             {9, 10},
                             {1, 1, 1, 1, 1, 1},
                             {0, 10.0, 0, 0, 0, 0},
                             "[x3;r{-8}:1]@;~[A;x3;r3:2]@;-[A;x2;r3:3]@;~[!#1;r{-8}:4]"},
                        Case{"O=C1N(C)C(C)CCCCCCC1",
                             {true, false, true, false, 2},
                             {1, 2},
                             {1, -1, 1, 1, 1, 1},
                             {0, 8.0, 0, 0, 0, 0},
                             "[C:1][C;r{9-}:2](=O)@;-[NX3H0;r:3][CX4H1:4]"}}) {
    auto m = matched(c.smiles, c.options);
    ASSERT_TRUE(m) << m.error().message();
    const EmbedWorkspace& w = m->workspace;
    std::size_t on_bond = 0;
    for (std::size_t t = 0; t < w.exp_torsion_signs.size(); ++t) {
      if (central_bond(w, t) != c.bond) continue;
      ++on_bond;
      EXPECT_EQ(w.exp_torsion_signs[t], c.signs) << c.smiles;
      EXPECT_EQ(w.exp_torsion_force_constants[t], c.constants) << c.smiles;
    }
    EXPECT_EQ(on_bond, 1u) << c.smiles;
    // The detail list names the row: the first one after the 365 rows of the version-2 table.
    ASSERT_EQ(m->details.size(), w.exp_torsion_signs.size()) << c.smiles;
    std::size_t from_row = 0;
    for (std::size_t t = 0; t < m->details.size(); ++t) {
      const TorsionMatchDetail& d = m->details[t];
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(static_cast<std::int32_t>(d.atoms[k]), w.exp_torsion_atoms[4 * t + k]);
      const auto& bond = m->topology.bonds()[d.bond_index];
      EXPECT_EQ(std::minmax(types::index(bond.begin), types::index(bond.end)), std::minmax(d.atoms[1], d.atoms[2]));
      if (d.index != 365) continue;
      ++from_row;
      EXPECT_EQ(d.smarts, c.smarts);
      EXPECT_GE(d.query.atoms.size(), 4u);
      EXPECT_EQ(central_bond(w, t), c.bond);
    }
    EXPECT_EQ(from_row, 1u) << c.smiles;
    // Without its table the bond takes no such record.
    TorsionPreferenceOptions without = c.options;
    without.use_small_ring_torsions = without.use_macrocycle_torsions = false;
    auto plain = matched(c.smiles, without);
    ASSERT_TRUE(plain) << plain.error().message();
    for (std::size_t t = 0; t < plain->workspace.exp_torsion_signs.size(); ++t)
      EXPECT_NE(central_bond(plain->workspace, t), c.bond) << c.smiles;
  }
}

TEST(TorsionPreferences, FixedAtomsAndSwitches) {
  auto none = matched("CC(=O)OC", TorsionPreferenceOptions{false, true, true, false, 3});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->workspace.exp_torsion_atoms.empty());
  // With every atom fixed no torsion is set.
  const std::size_t atoms = bounds_test::topology_with_hydrogens("CC(=O)OC").atom_count();
  auto all_fixed = matched("CC(=O)OC", experimental(), std::vector<std::uint8_t>(atoms, 1));
  ASSERT_TRUE(all_fixed);
  EXPECT_TRUE(all_fixed->workspace.exp_torsion_atoms.empty());
  EmbedWorkspace w;
  std::vector<TorsionMatchDetail> stale(1);
  auto empty = match_torsion_preferences(model::Topology{}, core::SourceRingInfo{}, core::ValenceRows{}, w,
                                         experimental(), &stale);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), "EmptyMolecule");
  EXPECT_TRUE(stale.empty());
}

TEST(TorsionPreferences, BasicKnowledgeOfBenzeneAndAnAmide) {
  auto benzene = matched("c1ccccc1", TorsionPreferenceOptions{false, false, false, true, 2});
  ASSERT_TRUE(benzene) << benzene.error().message();
  EXPECT_EQ(benzene->workspace.improper_atoms.size(), 6u * 6u);
  for (std::size_t r = 0; r < 6; ++r) {
    EXPECT_EQ(benzene->workspace.improper_atoms[6 * r + 4], 6);
    EXPECT_EQ(benzene->workspace.improper_atoms[6 * r + 5], 0);
  }
  ASSERT_EQ(benzene->workspace.exp_torsion_signs.size(), 6u);
  for (std::size_t t = 0; t < 6; ++t) {
    EXPECT_EQ(benzene->workspace.exp_torsion_signs[t], (std::array<std::int32_t, 6>{1, -1, 1, 1, 1, 1}));
    EXPECT_EQ(benzene->workspace.exp_torsion_force_constants[t], (std::array<double, 6>{0, 100, 0, 0, 0, 0}));
  }
  // With experimental torsions too, the ring bonds they took get no flat-ring record.
  auto both = matched("c1ccccc1", TorsionPreferenceOptions{true, false, false, true, 2});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->workspace.improper_atoms.size(), 36u);

  auto amide = matched("CC(=O)NC", TorsionPreferenceOptions{false, false, false, true, 2});
  ASSERT_TRUE(amide) << amide.error().message();
  std::vector<std::pair<std::int32_t, std::int32_t>> centres;
  for (std::size_t r = 0; r < amide->workspace.improper_atoms.size(); r += 6)
    centres.push_back({amide->workspace.improper_atoms[r + 4], amide->workspace.improper_atoms[r + 5]});
  EXPECT_NE(std::find(centres.begin(), centres.end(), std::pair<std::int32_t, std::int32_t>{6, 1}), centres.end());
}

// The centres that get a planarity record: an amide nitrogen that is the bridgehead of a bridged
// bicycle (2-quinuclidone and its [3.2.1] homologue) cannot be flat and gets none, nor does a
// centre marked tetrahedral, nor a neighbour of the centre of the [5.5.5.5]fenestrane tetraene
// (its other ring carbons keep theirs); the nitrogen of a fused bicyclic lactam and of a plain amide
// can be flat and keep theirs, and so does every carbonyl carbon and every aromatic carbon, also
// those that bridge a small ring across a benzene ring, and the centre's neighbours in the
// fenestrane's homologue with seven-membered rings between its dienes.
TEST(TorsionPreferences, PlanarityRecordsOnlyForCentresThatCanBeFlat) {
  struct Case {
    const char* smiles;
    std::vector<std::int32_t> without;
    std::vector<std::int32_t> with;
  };
  const Case cases[] = {
      {"O=C1CC2CCN1CC2", {6}, {1}},
      {"O=C1CCC2CCN1C2", {7}, {1}},
      {"O=C1CCC2CCCN12", {}, {1, 8}},
      {"CC(=O)NC", {}, {1, 3}},
      {"C1Oc2cccc(c2)OC1", {}, {2, 3, 4, 5, 6, 7}},
      {"C1=C2C34C(=C1)CCC3=CC=C4CC2", {1, 3, 7, 10}, {0, 4, 8, 9}},
      {"C1=C2C34C(=C1)CCCCC3=CC=C4CCCC2", {}, {1, 3, 9, 12}},
  };
  const TorsionPreferenceOptions knowledge{false, false, false, true, 2};
  const auto centres = [](const EmbedWorkspace& w) {
    std::set<std::int32_t> out;
    for (std::size_t r = 0; r < w.improper_atoms.size(); r += 6) out.insert(w.improper_atoms[r + 1]);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    auto m = matched(c.smiles, knowledge);
    ASSERT_TRUE(m) << m.error().message();
    const std::set<std::int32_t> got = centres(m->workspace);
    for (const std::int32_t a : c.without) EXPECT_FALSE(got.contains(a)) << a;
    for (const std::int32_t a : c.with) EXPECT_TRUE(got.contains(a)) << a;
  }
  // The plain amide's nitrogen marked as a tetrahedral centre.
  Matched amide{bounds_test::topology_with_hydrogens("CC(=O)NC"), {}, {}};
  amide.topology.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
  const auto valence = core::assign_valences_checked(amide.topology).value();
  const auto rings = core::compute_ring_info(core::RingGraphView::of(amide.topology), false).value();
  ASSERT_TRUE(match_torsion_preferences(amide.topology, rings, valence, amide.workspace, knowledge, nullptr));
  EXPECT_FALSE(centres(amide.workspace).contains(3));
  EXPECT_TRUE(centres(amide.workspace).contains(1));
}

// A cyclohexadiene fused cis to a five-membered ring keeps the flat record of its diene's middle
// bond (atoms 4-5); fused trans it cannot lie flat and gets none, with its hydrogens as atoms or
// implicit, in either hand.
TEST(TorsionPreferences, FlatRingRecordsOnlyForRingsThatCanBeFlat) {
  struct Case {
    const char* smiles;
    bool flat;
  };
  const Case cases[] = {
      {"C1C[C@@H]2C=CC=C[C@@H]2C1", true}, {"C1C[C@H]2C=CC=C[C@H]2C1", true}, {"C1C[C@@H]2C=CC=C[C@H]2C1", false},
      {"C1C[C@H]2C=CC=C[C@@H]2C1", false}, {"C1CC2C=CC=CC2C1", true},
  };
  const TorsionPreferenceOptions knowledge{false, false, false, true, 2};
  for (const Case& c : cases) {
    for (const bool hydrogens : {true, false}) {
      SCOPED_TRACE(std::string(c.smiles) + (hydrogens ? " with hydrogens" : ""));
      Matched m{
          hydrogens ? bounds_test::topology_with_hydrogens(c.smiles) : bounds_test::topology_of(c.smiles), {}, {}};
      const auto valence = core::assign_valences_checked(m.topology).value();
      const auto rings = core::compute_ring_info(core::RingGraphView::of(m.topology), false).value();
      ASSERT_TRUE(match_torsion_preferences(m.topology, rings, valence, m.workspace, knowledge, nullptr));
      bool middle = false;
      for (std::size_t t = 0; t < m.workspace.exp_torsion_signs.size(); ++t)
        middle = middle || central_bond(m.workspace, t) == std::pair<std::int32_t, std::int32_t>{4, 5};
      EXPECT_EQ(middle, c.flat);
    }
  }
}

}  // namespace
}  // namespace quillmere::conformer
