// Stereo-centre counts, perceived on a copy when the molecule has not been through perception.
#include "quillmere/descriptors/stereo_centers.hpp"

#include <gtest/gtest.h>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

TEST(StereoCenters, CountsPossibleAndUnspecifiedCentres) {
  struct Case {
    std::string_view smiles;
    std::uint32_t any, unspecified;
  };
  const Case cases[] = {
      {"FC(Cl)Br", 1, 1},
      {"F[C@H](Cl)Br", 1, 0},
      {"C[C@H](O)[C@@H](C)CC", 2, 0},
      {"CC(O)C(C)CC", 2, 2},
      {"CC", 0, 0},
      {"c1ccccc1", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    const model::Topology before = m.topology.clone();
    const ValenceRowsView rows = ValenceRowsView::of(m.valence);
    auto any = count_atom_stereo_centers(m.topology, false, rows, m.rings, StereoCenterKind::Any);
    auto unspecified = count_atom_stereo_centers(m.topology, false, rows, m.rings, StereoCenterKind::Unspecified);
    ASSERT_TRUE(any && unspecified) << (any ? "" : any.error().message());
    EXPECT_EQ(*any, c.any);
    EXPECT_EQ(*unspecified, c.unspecified);
    EXPECT_EQ(m.topology, before);
    // A perceived molecule is trusted: without marks on its atoms it has no centres.
    auto trusted = count_atom_stereo_centers(m.topology, true, rows, m.rings, StereoCenterKind::Any);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(*trusted, 0u);
  }
}

}  // namespace
}  // namespace quillmere::descriptors
