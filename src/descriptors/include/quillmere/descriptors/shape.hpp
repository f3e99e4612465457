// Hall-Kier alpha, the alpha-modified Kier shape indices kappa 1 to 3 and the flexibility index phi.
#pragma once

#include <optional>
#include <span>

#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// The alpha contribution of one atom (none for the dummy atom): the element's value for its stored
/// hybridisation, or rb0 / rb0(C) - 1 for elements without values of their own.
[[nodiscard]] std::optional<double> hall_kier_alpha_contribution(const model::Atom& atom);

/// The sum of the atoms' contributions in atom order. With a sink, each contribution is also written
/// at its atom's position (dummy atoms leave theirs as it is); a sink shorter than the atom list is
/// `InvalidHallKierContributionRows` before anything is written.
[[nodiscard]] Result<double, DescriptorError> hall_kier_alpha(std::span<const model::Atom> atoms,
                                                              std::optional<std::span<double>> sink);

// The shape indices count A heavy atoms (atomic number above 1), P1 bonds, P2 paths of two bonds and
// P3 paths of three bonds, all in the graph without hydrogen atoms, so that writing hydrogens as atoms
// changes none of them. Failures: `InvalidTopology` and `CountOverflow` ("heavy_atoms", "bonds"), and
// `Path` from the path finder, each naming the index.

[[nodiscard]] Result<double, DescriptorError> kappa_1(const model::Topology& topology);
[[nodiscard]] Result<double, DescriptorError> kappa_2(const model::Topology& topology);
[[nodiscard]] Result<double, DescriptorError> kappa_3(const model::Topology& topology);
/// kappa 1 times kappa 2 over A; 0.0 without heavy atoms.
[[nodiscard]] Result<double, DescriptorError> phi(const model::Topology& topology);

}  // namespace quillmere::descriptors
