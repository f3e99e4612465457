// Molecules for the bounds tests: sanitized from SMILES, with hydrogens made atoms when asked.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::conformer::bounds_test {

/// `smiles` sanitized, every implicit hydrogen made an atom, and sanitized again; only the
/// topology is kept (the bounds entry perceives the rest itself).
inline model::Topology topology_with_hydrogens(std::string_view smiles) {
  test_support::SanitizedMolecule m = test_support::sanitized(smiles);
  auto added = core::add_hydrogens(std::move(m.topology), {}, {}, core::AddHsParams{}, std::nullopt, m.valence);
  EXPECT_TRUE(added) << smiles;
  if (!added) return {};
  auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
  EXPECT_TRUE(again) << smiles;
  if (!again) return {};
  return std::move(again->topology);
}

inline model::Topology topology_of(std::string_view smiles) { return test_support::sanitized(smiles).topology; }

}  // namespace quillmere::conformer::bounds_test
