// The UFF force-field builder: one molecule and one 3D conformer to a kernel holding the bond,
// angle, van der Waals, torsion and inversion terms, in that order; and the UFF services that need
// no field (the parameter check, the rest bond lengths, the explicit-hydrogen test).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/kernel.hpp"
#include "quillmere/forcefields/uff/typing.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::UffConstructionError;
using errors::UffForceFieldError;
using errors::UffPreparationError;
using errors::UffRestLengthError;

struct UffBuildSettings {
  /// A van der Waals term is made for a pair closer than this many times its x_ij.
  double vdw_threshold = 10.0;
  /// Leave out van der Waals pairs of atoms in different connected components.
  bool ignore_interfragment_interactions = true;
};

/// The conformer a field is built over: its id and three coordinates per atom, which the kernel's
/// points refer to (so the storage must outlive the field).
struct UffConformer {
  std::uint64_t id = 0;
  std::span<double> coordinates;
};

/// Loads the parameter table, checks prepared rows, types the atoms (notes go to `diagnostics`),
/// notes once when some atom carries hydrogens that are not atoms, and builds the terms. Atoms
/// without a parameter row are left out of every term but the outer places of torsions; typing
/// has noted each of them as an error in `diagnostics`. A molecule of 65,536 atoms or more is
/// refused (`NeighborMatrixIndexOverflow`).
[[nodiscard]] Result<ForceFieldKernel, UffForceFieldError> build_uff_force_field(
    const model::Topology& topology, const UffConformer& conformer, const UffValenceSource& valence,
    const core::SourceRingInfo& rings, const core::ValenceRows& valence_rows, std::vector<UffDiagnostic>& diagnostics,
    const UffBuildSettings& settings);

/// Fills an empty kernel with the terms of a typed molecule: one point per atom over the
/// conformer, then the bond, angle, trigonal-bipyramidal angle, van der Waals, torsion and
/// inversion terms. Nothing partial is left on failure only if the caller drops the kernel.
[[nodiscard]] Result<void, UffConstructionError> add_uff_terms(ForceFieldKernel& kernel,
                                                               const model::Topology& topology,
                                                               const UffConformer& conformer,
                                                               std::span<const UffAtomParameters* const> parameters,
                                                               const core::SourceRingInfo& rings,
                                                               const UffBuildSettings& settings);

/// Both valence rows have one entry per atom, every explicit valence and every implicit count of an
/// atom that takes implicit hydrogens lies in 0..=127 (atoms in order, explicit first), and the
/// topology is valid.
[[nodiscard]] Result<void, errors::UffBuilderError> check_uff_valence_rows(const model::Topology& topology,
                                                                           const core::ValenceRows& valence);

/// Whether every atom finds a row in the UFF parameter table.
[[nodiscard]] Result<bool, UffPreparationError> uff_parameters_complete(const model::Topology& topology,
                                                                        const core::ValenceRows& valence);

/// The UFF rest length of every bond in bond order, typed with the given hybridisations (one per
/// atom) and conjugation flags (one per bond); empty for a bond of order 0 or with an untyped atom.
[[nodiscard]] Result<std::vector<std::optional<double>>, UffRestLengthError> uff_rest_bond_lengths(
    const model::Topology& topology, const core::ValenceRows& valence,
    std::span<const types::Hybridization> hybridization, std::span<const std::uint8_t> bond_conjugated);

/// Whether some atom carries hydrogens that are not atoms of the graph.
[[nodiscard]] Result<bool, errors::UffBuilderError> needs_explicit_hydrogens(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens);

}  // namespace quillmere::forcefields
