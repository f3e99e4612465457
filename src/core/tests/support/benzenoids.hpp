// Large fused aromatic sheets for Kekule tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/model/topology.hpp"

namespace quillmere::core::testing {

/// A rectangular patch of the honeycomb drawn as a brick wall: `rows` rows (even) of `columns`
/// carbons (odd), row neighbours bonded, and rows r and r + 1 joined at the columns c with r + c
/// even. Every atom lies in a hexagon; every bond is aromatic; carbons of degree two carry one
/// implicit hydrogen. Such a patch always has a Kekule structure.
inline model::Topology aromatic_sheet(std::uint64_t rows, std::uint64_t columns) {
  const auto id = [&](std::uint64_t r, std::uint64_t c) { return r * columns + c; };
  std::vector<model::Atom> atoms;
  for (std::uint64_t a = 0; a < rows * columns; ++a) {
    model::AtomSpec spec;
    spec.element = *types::Element::from_atomic_number(6);
    spec.properties.is_aromatic = true;
    atoms.push_back(model::Atom::from_spec(AtomId{a}, std::move(spec)));
  }
  std::vector<model::Bond> bonds;
  const auto bond = [&](std::uint64_t u, std::uint64_t v) {
    model::BondSpec spec;
    spec.begin = AtomId{u};
    spec.end = AtomId{v};
    spec.order = types::BondOrder::Aromatic;
    spec.is_aromatic = true;
    bonds.push_back(model::Bond::from_spec(BondId{bonds.size()}, std::move(spec)));
  };
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < columns; ++c) {
      if (c + 1 < columns) bond(id(r, c), id(r, c + 1));
      if (r + 1 < rows && (r + c) % 2 == 0) bond(id(r, c), id(r + 1, c));
    }
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  return t ? *std::move(t) : model::Topology{};
}

}  // namespace quillmere::core::testing
