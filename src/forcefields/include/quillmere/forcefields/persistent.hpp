// A force field that lives between calls: its own copy of one conformer's coordinates and a kernel
// that is lent those coordinates for each evaluation or minimisation and then put back unbound.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields {

using errors::ForceFieldError;
using errors::MolecularForceFieldErrorKind;

/// `energy_tolerance` is kept and read back, but the minimiser tests only the gradient and the
/// iteration limit.
struct ForceFieldMinimizeParams {
  std::uint32_t max_iterations = 200;
  double force_tolerance = 1e-4;
  double energy_tolerance = 1e-6;
};

struct ForceFieldMinimizeOutcome {
  bool converged = false;
  std::uint32_t iterations = 0;
  double energy = 0.0;
};

struct ForceFieldEnergyGradient {
  double energy = 0.0;
  std::vector<double> gradient;  // three per atom, atom after atom
};

/// A `ForceFieldError` of `kind` with the given numbers and no source.
[[nodiscard]] ForceFieldError force_field_error(MolecularForceFieldErrorKind kind,
                                                std::optional<std::uint64_t> atom_index = {},
                                                std::optional<std::uint64_t> component = {},
                                                std::optional<std::uint64_t> actual = {},
                                                std::optional<std::uint64_t> expected = {});

/// A kernel error as the persistent field reports it: `InvalidTolerance` (component 0) for a
/// rejected tolerance, else `Kernel`, with the kernel error as the source.
[[nodiscard]] ForceFieldError kernel_force_field_error(errors::ForceFieldTermError e);

/// The first coordinate that is infinite or NaN, or beyond the coordinate limit
/// (`model::coordinate_in_range`), atoms in order and x, y, z within an atom, as a
/// `NonFiniteCoordinate` or a `CoordinateOutOfRange` error (the latter with the input error that
/// says the limit as its source).
[[nodiscard]] Result<void, ForceFieldError> check_finite_coordinates(std::span<const double> flat);

class PersistentForceField {
 public:
  /// `kernel` holds the terms over `coordinates` (three per atom); it is initialised here, and the
  /// field keeps it unbound between actions. No atoms: `Initialization` with `NoPoints`.
  [[nodiscard]] static Result<PersistentForceField, ForceFieldError> create(std::uint64_t conformer_id,
                                                                            std::vector<double> coordinates,
                                                                            ForceFieldKernel kernel);

  [[nodiscard]] std::uint64_t conformer_id() const noexcept { return conformer_id_; }
  [[nodiscard]] std::uint64_t atom_count() const noexcept { return coordinates_.size() / 3; }
  [[nodiscard]] std::span<const double> positions() const noexcept { return coordinates_; }
  /// `InvalidAtomIndex` for an atom not below the atom count.
  [[nodiscard]] Result<std::array<double, 3>, ForceFieldError> position(std::uint64_t atom) const;

  /// Checks in order: three values (`CoordinateShape`), the atom (`InvalidAtomIndex`), finiteness
  /// (`NonFiniteCoordinate`). Nothing changes on failure.
  [[nodiscard]] Result<void, ForceFieldError> set_position(std::uint64_t atom, std::span<const double> position);
  /// `rows` rows of three values each, atom after atom: the row count (`CoordinateCount`), then
  /// finiteness. Nothing changes on failure.
  [[nodiscard]] Result<void, ForceFieldError> set_positions(std::span<const double> flat, std::uint64_t rows);

  [[nodiscard]] const std::vector<std::uint32_t>& fixed_atoms() const noexcept { return kernel_.fixed_points(); }
  /// Every id below the atom count (`InvalidFixedAtom`, in the given order); stored sorted without
  /// repeats. Nothing changes on failure.
  [[nodiscard]] Result<void, ForceFieldError> set_fixed_atoms(std::span<const std::uint64_t> atoms);

  [[nodiscard]] Result<double, ForceFieldError> energy() const;
  /// Three values per atom; fixed atoms' rows are zero.
  [[nodiscard]] Result<std::vector<double>, ForceFieldError> gradient() const;
  [[nodiscard]] Result<ForceFieldEnergyGradient, ForceFieldError> energy_gradient() const;
  /// BFGS with the iteration limit and force tolerance; the coordinates move only when it
  /// succeeds. The energy is that of the final coordinates.
  [[nodiscard]] Result<ForceFieldMinimizeOutcome, ForceFieldError> minimize(const ForceFieldMinimizeParams& params);

 private:
  PersistentForceField(std::uint64_t conformer_id, std::vector<double> coordinates, ForceFieldKernel kernel)
      : conformer_id_(conformer_id), coordinates_(std::move(coordinates)), kernel_(std::move(kernel)) {}

  // Binds the kernel to the coordinates with a fresh distance cache, runs `action`, unbinds.
  // Evaluations lend the kernel the coordinates without changing either, so they are const.
  template <class Action>
  auto lend(Action&& action) const;

  std::uint64_t conformer_id_ = 0;
  mutable std::vector<double> coordinates_;
  mutable ForceFieldKernel kernel_;
};

}  // namespace quillmere::forcefields
