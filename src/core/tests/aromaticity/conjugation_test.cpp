// Conjugation: conjugated bonds of a fixture set after aromaticity, the two entries' agreement,
// and the input checks.
#include "quillmere/core/aromaticity/conjugation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using testing::mol;

// Rows from the Kekule input and aromatic flags from perception, as sanitization runs them.
std::pair<model::Topology, ValenceRows> perceived(std::string_view smiles) {
  const model::Topology t = mol(smiles);
  auto rows = assign_valences_with_mode(t, false);
  auto rings = compute_ring_info_for_topology(t, false);
  EXPECT_TRUE(rows.has_value() && rings.has_value());
  auto aromatic = set_aromaticity(t, *rings, AromaticityModel::Rdkit, std::nullopt, &*rows);
  EXPECT_TRUE(aromatic.has_value()) << aromatic.error().message();
  return {std::move(aromatic->topology), *std::move(rows)};
}

std::string flags_text(const ConjugatedFlags& flags) {
  std::string s;
  for (std::uint8_t f : flags) s += f != 0 ? 'c' : '.';
  return s;
}

struct ConjugationCase {
  std::string_view name;
  std::string_view smiles;
  std::string_view conjugated;  // per bond, in bond order
};

constexpr ConjugationCase k_conjugation_cases[] = {
    {"allyl cation", "C=C[CH2+]", "cc"},
    {"acetamide", "CC(=O)N", ".cc"},
    {"nitromethane", "C[N+](=O)[O-]", ".cc"},
    {"buta-1,3-diene", "C=CC=C", "ccc"},
    {"ethylene", "C=C", "."},
    {"benzene", "C1=CC=CC=C1", "cccccc"},
    // The exocyclic C-O bond joins a ring carbon to a two-connection oxygen.
    {"phenol", "OC1=CC=CC=C1", "ccccccc"},
    {"pyrrole", "C1=CC=CN1", "ccccc"},
    {"vinylamine", "C=CN", "cc"},
    // Phosphorus and a two-connection sulfur are never candidates.
    {"vinylphosphine", "C=CP(C)C", "...."},
    {"methyl vinyl sulfide", "C=CSC", "..."},
    {"thioacetamide", "CC(=S)N", ".cc"},
    // A four-connection carbon neither starts a conjugation nor ends one.
    {"isobutylene", "C=C(C)C", "..."},
    {"acrolein", "C=CC=O", "ccc"},
};

TEST(Conjugation, FixtureSet) {
  for (const ConjugationCase& c : k_conjugation_cases) {
    SCOPED_TRACE(c.name);
    const auto [t, rows] = perceived(c.smiles);
    auto flags = assign_conjugation(t, rows);
    ASSERT_TRUE(flags.has_value()) << flags.error().message();
    EXPECT_EQ(flags_text(*flags), c.conjugated);

    auto written = set_conjugation_in_topology(t, rows);
    ASSERT_TRUE(written.has_value());
    for (const model::Bond& b : written->bonds()) EXPECT_EQ(b.is_conjugated, (*flags)[index(b.id)] != 0);
  }
}

// The sanitizer's conjugation takes the pi counts the aromaticity made before it rewrote the
// molecule; over ring and chain atoms, charged atoms, sulfur and selenium, dummies, boron and
// silicon it must flag the bonds the public entry flags on the rewrite, counting every atom itself.
TEST(Conjugation, SanitizeAgreesWithTheCheckedEntry) {
  constexpr std::string_view k_smiles[] = {
      "C1=CC=CC=C1",
      "OC1=CC=CC=C1",
      "C1=CC=CN1",
      "C1=CC=CS1",
      "C1=CC=C[Se]1",
      "C1=CC=CO1",
      "[O-][N+](=O)C1=CC=CC=C1",
      "C1=CC=[N+]([O-])C=C1",
      "CC(=S)N",
      "C=CS(=O)(=O)C",
      "C=C[S-]",
      "C=CP(C)C",
      "[CH2-]C=C",
      "C=C[CH2+]",
      "C1=CC2=CC=CC=C2C=C1",
      "C1CC=CC1",
      "O=C1C=CC(=O)C=C1",
      "*1C=CC=C1",
      "C=C[N+](C)(C)C",
      "[NH3+]C=CC=O",
      "C#CC=C",
      "N#CC=C",
      "C1=CC=C2C(=C1)C=CN2",
      "O=C(O)C=CC(=O)[O-]",
      "C=CB(O)O",
      "C=C[Si](C)(C)C",
  };
  for (std::string_view smiles : k_smiles) {
    SCOPED_TRACE(smiles);
    const auto [t, rows] = perceived(smiles);
    auto checked = assign_conjugation(t, rows);
    ASSERT_TRUE(checked.has_value()) << checked.error().message();
    auto sanitized = sanitize_topology(mol(smiles), SanitizeOperations::all());
    ASSERT_TRUE(sanitized.has_value()) << sanitized.error().message();
    ConjugatedFlags flags;
    for (const model::Bond& b : sanitized->topology.bonds()) flags.push_back(b.is_conjugated ? 1 : 0);
    EXPECT_EQ(flags_text(flags), flags_text(*checked));
  }
}

TEST(Conjugation, SanitizeFormOverwritesStaleFlagsAndLeavesInput) {
  model::Topology t = mol("CCC=C");
  t.mutable_bond_field(BondId{0}, &model::Bond::is_conjugated) = true;
  const model::Topology before = t.clone();
  auto rows = assign_valences_with_mode(t, false);
  ASSERT_TRUE(rows.has_value());
  auto written = set_conjugation_in_topology(t, *rows);
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->bond(BondId{0}).is_conjugated);
  EXPECT_EQ(t, before);

  auto diene = set_conjugation_in_topology(mol("C=CC=C"), *assign_valences_with_mode(mol("C=CC=C"), false));
  ASSERT_TRUE(diene.has_value());
  EXPECT_TRUE(has_conjugated_bond(*diene, AtomId{0}));
  EXPECT_FALSE(has_conjugated_bond(*written, AtomId{0}));
}

TEST(Conjugation, ChecksInputs) {
  const model::Topology t = mol("C=CC");
  struct RowCase {
    std::string_view name;
    ValenceRows rows;
    std::string_view message;
  };
  const RowCase cases[] = {
      {"explicit row one short, before anything else",
       {{2, 3}, {2, 1}},
       "valence assignment field explicit_valence has 2 rows; expected 3"},
      {"the whole explicit row before the implicit one",
       {{2, 3, 1}, {-1, 1, -3}},
       "invalid valence row for atom 0: implicit_hydrogens=-1"},
      {"negative explicit value", {{2, 3, -1}, {-1, 1, 3}}, "invalid valence row for atom 2: explicit_valence=-1"},
      // 300 hydrogens do not fit the one-byte count; cut to a byte they would read as 44.
      {"implicit count beyond a byte", {{2, 3, 1}, {2, 1, 300}}, "implicit valence is not available for atom 2"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = assign_conjugation(t, c.rows);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }

  model::Topology other = t.clone();
  other.mutable_bond_field(BondId{1}, &model::Bond::order) = types::BondOrder::Other;
  auto bad = assign_conjugation(other, ValenceRows{{2, 3, 1}, {2, 1, 3}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), "Aromaticity");
  EXPECT_EQ(bad.error().message(), "Bad bond type");
}

}  // namespace
}  // namespace quillmere::core
