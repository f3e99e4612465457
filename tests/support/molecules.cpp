// Molecules for tests, read with the real SMILES parser.
#include "quillmere/test_support/molecules.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"

namespace quillmere::test_support {

// Turns SMILES text into test molecules at several depths: parsed, topology alone, or sanitized
// with valences and rings. The text goes through parsed() first, and a failed step is recorded as
// a test failure while the caller carries on with an empty value.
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

SanitizedMolecule sanitized(std::string_view smiles) {
  auto r = core::sanitize_topology(parsed(smiles).topology, core::SanitizeOperations::all());
  EXPECT_TRUE(r && r->checked_valences && r->ring_info) << smiles << ": " << (r ? "" : r.error().message());
  // EXPECT_TRUE records a failure but doesn't leave the function, so the same condition is tested
  // again before the results are dereferenced.
  if (!r || !r->checked_valences || !r->ring_info) return {};
  return {std::move(r->topology), *std::move(r->checked_valences), *std::move(r->ring_info)};
}

}  // namespace quillmere::test_support
