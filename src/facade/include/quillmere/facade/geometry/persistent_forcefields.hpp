// Force fields of one 3D conformer of a molecule: the persistent UFF field, which keeps its own copy
// of the coordinates, and the one-shot UFF energy and gradient.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/forcefields/persistent.hpp"

namespace quillmere::facade {

struct UffForceFieldParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  double vdw_threshold = 10.0;
  bool ignore_interfragment_interactions = true;
};

struct UffEvaluationParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  double vdw_threshold = 10.0;
  bool ignore_interfragment_interactions = true;
};

struct MmffForceFieldParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  std::string mmff_variant = "MMFF94";          // "MMFF94s" exactly selects MMFF94s
  double non_bonded_threshold = 100.0;
  bool ignore_interfragment_interactions = true;
};
struct MmffEvaluationParams {
  std::string mmff_variant = "MMFF94";
  double non_bonded_threshold = 100.0;
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  bool ignore_interfragment_interactions = true;
};
struct MmffEnergyGradient {
  double energy = 0.0;
  std::vector<double> gradient;  // three per atom, atom after atom
};
struct UffEnergyGradient {
  double energy = 0.0;
  std::vector<double> gradient;  // three per atom, atom after atom
};

/// A UFF field over a copy of the selected 3D conformer. Checks, in order: the conformer
/// (`MissingConformer`, `requested` set), the derived valence rows and the rings, the valence values
/// (`Preparation`, `Rings`), the conformer's point count and finiteness (`CoordinateCount`,
/// `NonFiniteCoordinate`), the build (`Construction`) and the kernel (`Initialization`). The
/// molecule is only read and the field does not refer to it.
[[nodiscard]] Result<forcefields::PersistentForceField, errors::UffForceFieldBuildError> uff_force_field_with_params(
    const Molecule& molecule, const UffForceFieldParams& params);

/// An MMFF94 field over a copy of the selected 3D conformer. Checks, in order: the molecule's MMFF
/// properties (`Parameterization`, `InvalidParameterization`), the conformer (`MissingConformer`,
/// `actual` the requested id), the point count and finiteness, the build (`Construction`) and the
/// kernel (`Initialization`). The MMFF preparation works on a copy; the molecule is only read.
[[nodiscard]] Result<forcefields::PersistentForceField, errors::ForceFieldError> mmff_force_field_with_params(
    const Molecule& molecule, const MmffForceFieldParams& params);
/// The UFF energy and gradient at the selected 3D conformer, the field dropped afterwards.
[[nodiscard]] Result<UffEnergyGradient, errors::OperationError> uff_energy_gradient_with_params(
    const Molecule& molecule, const UffEvaluationParams& params);

/// The MMFF94 energy and gradient at the selected 3D conformer, or none when the molecule's MMFF
/// properties are not valid (no conformer is looked at then). The molecule is only read; every
/// failure is `MmffOptimization`.
[[nodiscard]] Result<std::optional<MmffEnergyGradient>, errors::OperationError> mmff_energy_gradient_with_params(
    const Molecule& molecule, const MmffEvaluationParams& params);
/// Why the UFF parameter check gave no answer: the derived valence rows (`InvalidDerivedCache`),
/// or the parameter table, the valence values or typing.
using UffParameterCheckError = std::variant<errors::OperationError, errors::UffParameterError>;

/// Whether every atom gets a UFF type with parameters; false is an answer. A molecule without
/// atoms needs no valence rows.
[[nodiscard]] Result<bool, UffParameterCheckError> uff_has_all_molecule_params(const Molecule& molecule);

}  // namespace quillmere::facade
