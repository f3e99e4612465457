// Test helpers for UFF: molecules from SMILES with hydrogens as atoms, seeded coordinates that keep
// atoms apart, a renumbered copy of a molecule, and a field built over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/forcefields/uff/builder.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::forcefields::uff_test {

using test_support::SanitizedMolecule;

/// `smiles` sanitized, every implicit hydrogen made an atom, and sanitized again.
inline SanitizedMolecule with_hydrogens(std::string_view smiles) {
  SanitizedMolecule m = test_support::sanitized(smiles);
  auto added = core::add_hydrogens(std::move(m.topology), {}, {}, core::AddHsParams{}, std::nullopt, m.valence);
  EXPECT_TRUE(added) << smiles << ": " << (added ? "" : added.error().message());
  if (!added) return {};
  auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
  EXPECT_TRUE(again && again->checked_valences && again->ring_info) << smiles;
  if (!again || !again->checked_valences || !again->ring_info) return {};
  return {std::move(again->topology), *std::move(again->checked_valences), *std::move(again->ring_info)};
}

/// Three coordinates per atom: the points of a 1.5 A grid in a seeded random order, each moved by
/// up to 0.3 A, so no two atoms come closer than 0.9 A and none lie in a line by construction.
inline std::vector<double> seeded_coordinates(std::uint64_t atoms, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uint64_t side = 1;
  while (side * side * side < atoms) ++side;
  std::vector<std::uint64_t> cells(side * side * side);
  std::iota(cells.begin(), cells.end(), 0);
  std::shuffle(cells.begin(), cells.end(), rng);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::vector<double> out;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    const std::uint64_t c = cells[a];
    for (const std::uint64_t g : {c % side, (c / side) % side, c / (side * side)}) {
      out.push_back(1.5 * static_cast<double>(g) + jitter(rng));
    }
  }
  return out;
}

/// The molecule with atom `order[k]` as its atom k (bonds keep their order and are remapped).
inline SanitizedMolecule renumbered(const SanitizedMolecule& m, const std::vector<std::uint64_t>& order) {
  std::vector<std::uint64_t> new_of(order.size());
  for (std::uint64_t k = 0; k < order.size(); ++k) new_of[order[k]] = k;
  std::vector<model::Atom> atoms;
  core::ValenceRows valence;
  for (std::uint64_t k = 0; k < order.size(); ++k) {
    model::Atom a = m.topology.atoms()[order[k]];
    a.id = types::AtomId{k};
    atoms.push_back(std::move(a));
    valence.explicit_valence.push_back(m.valence.explicit_valence[order[k]]);
    valence.implicit_hydrogens.push_back(m.valence.implicit_hydrogens[order[k]]);
  }
  std::vector<model::Bond> bonds;
  for (const model::Bond& b : m.topology.bonds()) {
    model::Bond c = b;
    c.begin = types::AtomId{new_of[index(b.begin)]};
    c.end = types::AtomId{new_of[index(b.end)]};
    bonds.push_back(std::move(c));
  }
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(topology);
  if (!topology) return {};
  core::SourceRingInfo rings = test_support::rings_of(*topology);
  return {*std::move(topology), std::move(valence), std::move(rings)};
}

/// A field of `m` over `coords`, or an empty kernel after a failed expectation.
inline ForceFieldKernel field_of(const SanitizedMolecule& m, std::vector<double>& coords,
                                 std::vector<UffDiagnostic>* notes = nullptr, const UffBuildSettings& settings = {}) {
  std::vector<UffDiagnostic> local;
  auto field = build_uff_force_field(m.topology, UffConformer{0, coords}, &m.valence, m.rings, m.valence,
                                     notes ? *notes : local, settings);
  EXPECT_TRUE(field) << (field ? "" : field.error().message());
  if (!field) return {};
  EXPECT_TRUE(field->initialize());
  return *std::move(field);
}

}  // namespace quillmere::forcefields::uff_test
