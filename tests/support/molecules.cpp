// Molecules for tests, read with the real SMILES parser.
#include "quillmere/test_support/molecules.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"

namespace quillmere::test_support {

smiles::ParsedMolecule parsed(std::string_view smiles) {
  auto m = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  return m ? *std::move(m) : smiles::ParsedMolecule{};
}

model::Topology topology_of(std::string_view smiles) { return parsed(smiles).topology; }

core::SourceRingInfo rings_of(const model::Topology& topology) {
  auto r = core::compute_ring_info_for_topology(topology, false);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *std::move(r) : core::SourceRingInfo{};
}

}  // namespace quillmere::test_support
