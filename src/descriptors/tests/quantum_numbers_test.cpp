// The counters of the molecular quantum numbers and the failures of their inputs.
#include "quillmere/descriptors/quantum_numbers.hpp"

#include <gtest/gtest.h>

#include <map>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

// The slots that are not zero.
std::map<int, std::uint32_t> nonzero(std::string_view smiles) {
  const auto m = sanitized(smiles);
  auto q = molecular_quantum_numbers(m.topology, ValenceRowsView::of(m.valence), m.rings);
  EXPECT_TRUE(q) << smiles << ": " << (q ? "" : q.error().message());
  std::map<int, std::uint32_t> out;
  if (q) {
    // Walks all 42 slots, 0 to 41. Since zeros are dropped and the maps are compared whole, a case
    // must name every slot that is set, and a counter that fires unexpectedly fails it too.
    for (int i = 0; i < 42; ++i)
      if ((*q)[i] != 0) out[i] = (*q)[i];
  }
  return out;
}

TEST(MolecularQuantumNumbers, Slots) {
  using SlotMap = std::map<int, std::uint32_t>;
  struct Case {
    std::string_view smiles;
    SlotMap slots;
  };
  // Slots 15 and 16 together cover the ring bonds, with aromatic bonds shared out between them: 3
  // + 3 for benzene, 3 + 2 for furan and 6 + 5 = 11 for naphthalene.
  const Case cases[] = {
      {"", {}},
      {"c1ccccc1", {{0, 6}, {11, 6}, {15, 3}, {16, 3}, {29, 6}, {35, 1}}},
      {"c1ccoc1", {{0, 4}, {10, 1}, {11, 5}, {15, 3}, {16, 2}, {19, 2}, {20, 1}, {29, 5}, {34, 1}}},
      {"CCO", {{0, 2}, {9, 1}, {11, 3}, {12, 2}, {19, 2}, {20, 1}, {21, 1}, {22, 1}, {25, 2}, {26, 1}}},
      {"CC(=O)[O-]", {{0, 2}, {9, 2}, {11, 4}, {12, 2}, {13, 1}, {19, 5}, {20, 2}, {23, 1}, {25, 3}, {27, 1}}},
      {"[NH4+]", {{7, 1}, {11, 1}, {19, 1}, {20, 1}, {21, 4}, {22, 1}, {24, 1}}},
      {"C[N+](C)(C)C", {{0, 4}, {7, 1}, {11, 5}, {12, 4}, {24, 1}, {25, 4}, {28, 1}}},
      {"c1ccc2ccccc2c1", {{0, 10}, {11, 10}, {15, 6}, {16, 5}, {29, 8}, {30, 2}, {35, 2}, {40, 2}, {41, 1}}},
      {"C1CCCCCCCCC1", {{0, 10}, {11, 10}, {15, 10}, {29, 10}, {39, 1}}},
      {"CCCC", {{0, 4}, {11, 4}, {12, 3}, {18, 1}, {25, 2}, {26, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(nonzero(c.smiles), c.slots) << c.smiles;
}

TEST(MolecularQuantumNumbers, InputsAreChecked) {
  auto m = sanitized("CCO");
  core::ValenceRows rows = m.valence;
  rows.implicit_hydrogens[0] = -1;  // never computed
  auto missing = molecular_quantum_numbers(m.topology, ValenceRowsView::of(rows), m.rings);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "Valence");

  // Starts again from the good rows, so that the missing third row is the only thing wrong and the
  // length error is the one reported.
  rows = m.valence;
  rows.explicit_valence.pop_back();
  EXPECT_EQ(molecular_quantum_numbers(m.topology, ValenceRowsView::of(rows), m.rings).error().message(),
            "descriptor `mqns`: explicit_valence has 2 rows; expected 3");

  // Ring info that was never initialised is not the same as a molecule without rings: CCO is
  // accepted in the test above with its own ring info, but here the call must fail and not count
  // zero rings.
  const core::SourceRingInfo uninitialised;
  auto rings = molecular_quantum_numbers(m.topology, ValenceRowsView::of(m.valence), uninitialised);
  ASSERT_FALSE(rings);
  EXPECT_EQ(rings.error().kind(), "Search");
}

}  // namespace
}  // namespace quillmere::descriptors
