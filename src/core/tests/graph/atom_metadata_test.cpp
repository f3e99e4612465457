// Tests of the atom valence metadata rows: values from valence rows, the missing-row errors and the
// fresh computation from a topology.
#include "quillmere/core/graph/atom_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/smiles/parse.hpp"
#include "support/graph_fixtures.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using testing::topology_of;
using Rows = std::vector<AtomValenceRow>;

using test_support::topology_of;

TEST(CollectAtomValenceRows, BuildsRowsFromTheValenceRows) {
  // 0-1 and an isolated atom 2; atom 1 takes no implicit hydrogens and holds one explicit one.
  model::Topology t = topology_of(3, {{0, 1}});
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::no_implicit) = true;
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::explicit_hydrogens) = 1;
  // Only the low byte counts: 259 reads as 3.
  const ValenceRows valence{{1, 2, 0}, {259, -1, 4}};
  auto rows = collect_atom_valence_rows(t, valence);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(*rows, (Rows{{1, 1, 3, 3, 4}, {1, 2, 0, 1, 2}, {0, 0, 4, 4, 4}}));
}

TEST(CollectAtomValenceRows, ReportsTheFirstAtomWithoutAValue) {
  const model::Topology t = topology_of(2, {{0, 1}});
  struct Case {
    const char* name;
    std::optional<ValenceRows> valence;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no rows", std::nullopt, "explicit valence is not available for atom 0"},
      {"short explicit row", ValenceRows{{1}, {3, 3}}, "explicit valence is not available for atom 1"},
      {"negative explicit entry", ValenceRows{{-1, 1}, {3, 3}}, "explicit valence is not available for atom 0"},
      {"short implicit row", ValenceRows{{1, 1}, {3}}, "implicit valence is not available for atom 1"},
      {"negative low byte", ValenceRows{{1, 1}, {3, 255}}, "implicit valence is not available for atom 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = collect_atom_valence_rows(t, c.valence);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message(), c.message);
  }
  // No atoms: nothing to report, even without rows.
  auto empty = collect_atom_valence_rows(model::Topology{}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ComputeAtomMetadata, AssignsValencesFromTheTopology) {
  auto rows = compute_atom_metadata(topology_of("C[NH3+].O=C"));
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(*rows, (Rows{{1, 1, 3, 3, 4}, {1, 4, 0, 3, 4}, {1, 2, 0, 0, 2}, {1, 2, 2, 2, 4}}));

  // Pentavalent carbon fails in strict mode.
  auto bad = compute_atom_metadata(topology_of("C(C)(C)(C)(C)C"));
  ASSERT_FALSE(bad);
}

}  // namespace
}  // namespace quillmere::core
