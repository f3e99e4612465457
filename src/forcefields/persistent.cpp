// The persistent force field: checks before every change, and the lending of the coordinates to
// the kernel for each evaluation and minimisation.
#include "quillmere/forcefields/persistent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::forcefields {

using Kind = MolecularForceFieldErrorKind;

ForceFieldError force_field_error(Kind kind, std::optional<std::uint64_t> atom_index,
                                  std::optional<std::uint64_t> component, std::optional<std::uint64_t> actual,
                                  std::optional<std::uint64_t> expected) {
  // The last field, the source, stays empty here; callers that have an underlying error to attach
  // set it afterwards or build the struct themselves.
  return ForceFieldError{kind, atom_index, component, actual, expected, std::nullopt};
}

// A position component that is no number, or one beyond the coordinate limit; the latter carries the
// input error that says the limit as its source.
Result<void, ForceFieldError> check_coordinate(std::uint64_t atom, std::uint64_t axis, double value) {
  // Values the range test accepts leave at once; the next test only splits the refused ones, so
  // that NaN and the infinities get their own kind and a finite but too large value gets the
  // out-of-range kind.
  if (model::coordinate_in_range(value)) return {};
  if (!std::isfinite(value)) return fail(force_field_error(Kind::NonFiniteCoordinate, atom, axis));
  return fail(
      ForceFieldError{Kind::CoordinateOutOfRange, atom, axis, std::nullopt, std::nullopt,
                      errors::SharedError::of(errors::CoordinateInputError(errors::CoordinateInputError::OutOfRange{
                          .dimension = "3D", .row = atom, .column = axis, .value = value}))});
}

ForceFieldError kernel_force_field_error(errors::ForceFieldTermError e) {
  // The kind is read from e before the return moves e into the source; asked after the move, the
  // alternative could no longer be relied on. A bad tolerance also reports component 0, any other
  // kernel error no component.
  const bool tolerance = e.get_if<errors::ForceFieldTermError::OptimizerBadTolerance>() != nullptr;
  return ForceFieldError{tolerance ? Kind::InvalidTolerance : Kind::Kernel,
                         std::nullopt,
                         tolerance ? std::optional<std::uint64_t>(0) : std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         errors::SharedError::of(std::move(e))};
}

Result<void, ForceFieldError> check_finite_coordinates(std::span<const double> flat) {
  // The flat array is x, y, z per atom, so entry 7 is reported as atom 2, axis 1. The first bad
  // entry ends the scan.
  for (std::size_t k = 0; k < flat.size(); ++k) QM_TRY_VOID(check_coordinate(k / 3, k % 3, flat[k]));
  return {};
}

Result<PersistentForceField, ForceFieldError> PersistentForceField::create(std::uint64_t conformer_id,
                                                                           std::vector<double> coordinates,
                                                                           ForceFieldKernel kernel) {
  // A trial initialisation: the kernel sees the local coordinates just long enough to prove it can
  // start. It is unbound on success and failure alike, before the vector is moved into the new
  // object, and lend binds it again for each evaluation.
  kernel.set_points(point_views(coordinates, 3));
  auto initialised = kernel.initialize();
  kernel.set_points({});
  if (!initialised) {
    ForceFieldError e = force_field_error(Kind::Initialization);
    e.source_ = errors::SharedError::of(std::move(initialised).error());
    return fail(std::move(e));
  }
  return PersistentForceField(conformer_id, std::move(coordinates), std::move(kernel));
}

// Every action starts from a fresh distance cache over the current coordinates, so a cached
// distance never outlives a change of position; the kernel is unbound again whatever happened.
template <class Action>
auto PersistentForceField::lend(Action&& action) const {
  // The destructor unbinds on both returns, including the early one for a failed initialisation,
  // and after the action has produced its result. The kernel is shared by all calls on this
  // object, so an action must not call lend again: the inner call would unbind the points under
  // the outer one.
  struct Unbind {
    ForceFieldKernel& kernel;
    ~Unbind() { kernel.set_points({}); }
  } unbind{kernel_};
  kernel_.set_points(point_views(coordinates_, 3));
  using R = decltype(action());
  // Binding points drops the initialised state, so this must follow set_points. The error is
  // wrapped in R, the action's own result type, because both returns of an auto function must have
  // the same type.
  if (auto r = kernel_.initialize(); !r) return R(fail(kernel_force_field_error(std::move(r).error())));
  return action();
}

Result<std::array<double, 3>, ForceFieldError> PersistentForceField::position(std::uint64_t atom) const {
  const std::uint64_t n = atom_count();
  // The refused index is given twice, as the atom and as the actual value; the expected value is
  // the exclusive bound n.
  if (atom >= n) return fail(force_field_error(Kind::InvalidAtomIndex, atom, {}, atom, n));
  return std::array<double, 3>{coordinates_[3 * atom], coordinates_[3 * atom + 1], coordinates_[3 * atom + 2]};
}

Result<void, ForceFieldError> PersistentForceField::set_position(std::uint64_t atom, std::span<const double> position) {
  if (position.size() != 3) return fail(force_field_error(Kind::CoordinateShape, {}, {}, position.size(), 3));
  const std::uint64_t n = atom_count();
  if (atom >= n) return fail(force_field_error(Kind::InvalidAtomIndex, atom, {}, atom, n));
  // All three components are checked before any is written, so a bad z cannot leave a new x and y
  // behind. Atom 2 then occupies entries 6 to 8.
  for (std::uint64_t axis = 0; axis < 3; ++axis) QM_TRY_VOID(check_coordinate(atom, axis, position[axis]));
  std::ranges::copy(position, coordinates_.begin() + static_cast<std::ptrdiff_t>(3 * atom));
  return {};
}

Result<void, ForceFieldError> PersistentForceField::set_positions(std::span<const double> flat, std::uint64_t rows) {
  const std::uint64_t n = atom_count();
  if (rows != n) return fail(force_field_error(Kind::CoordinateCount, {}, {}, rows, n));
  // The values are checked before the copy for the same reason as in set_position: a refusal
  // leaves the stored positions as they were.
  QM_TRY_VOID(check_finite_coordinates(flat));
  std::ranges::copy(flat, coordinates_.begin());
  return {};
}

Result<void, ForceFieldError> PersistentForceField::set_fixed_atoms(std::span<const std::uint64_t> atoms) {
  const std::uint64_t n = atom_count();
  constexpr std::uint64_t k_largest = std::numeric_limits<std::int32_t>::max();
  // The list is built aside and handed to the kernel only once each index has passed, so a refusal
  // keeps the previous fixed atoms. An empty input clears them.
  std::vector<std::uint32_t> fixed;
  fixed.reserve(atoms.size());
  for (std::uint64_t atom : atoms) {
    if (atom >= n) return fail(force_field_error(Kind::InvalidFixedAtom, atom, {}, atom, n));
    // This can only trigger with more than 2147483648 atoms; below that the atom count is the
    // tighter bound. It also guarantees that the narrowing cast below keeps the value.
    if (atom > k_largest) return fail(force_field_error(Kind::InvalidFixedAtom, atom, {}, atom, k_largest));
    fixed.push_back(static_cast<std::uint32_t>(atom));
  }
  // unique drops only neighbouring duplicates, hence the sort: {4, 1, 4} becomes {1, 4, 4} and
  // then {1, 4}.
  std::ranges::sort(fixed);
  fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());
  kernel_.fixed_points() = std::move(fixed);
  return {};
}

Result<double, ForceFieldError> PersistentForceField::energy() const {
  return lend([&]() -> Result<double, ForceFieldError> {
    auto e = kernel_.energy();
    if (!e) return fail(kernel_force_field_error(std::move(e).error()));
    return *e;
  });
}

Result<std::vector<double>, ForceFieldError> PersistentForceField::gradient() const {
  return lend([&]() -> Result<std::vector<double>, ForceFieldError> {
    // The terms add into the buffer, so it has to start at zero.
    std::vector<double> g(coordinates_.size(), 0.0);
    if (auto r = kernel_.gradient(g); !r) return fail(kernel_force_field_error(std::move(r).error()));
    return g;
  });
}

Result<ForceFieldEnergyGradient, ForceFieldError> PersistentForceField::energy_gradient() const {
  return lend([&]() -> Result<ForceFieldEnergyGradient, ForceFieldError> {
    // Both evaluations share one lend, so the gradient can reuse the distances that the energy has
    // just cached for the same positions.
    auto e = kernel_.energy();
    if (!e) return fail(kernel_force_field_error(std::move(e).error()));
    std::vector<double> g(coordinates_.size(), 0.0);
    if (auto r = kernel_.gradient(g); !r) return fail(kernel_force_field_error(std::move(r).error()));
    return ForceFieldEnergyGradient{*e, std::move(g)};
  });
}

Result<ForceFieldMinimizeOutcome, ForceFieldError> PersistentForceField::minimize(
    const ForceFieldMinimizeParams& params) {
  return lend([&]() -> Result<ForceFieldMinimizeOutcome, ForceFieldError> {
    // The minimiser moves the points through the lent views, so accepted positions land directly
    // in coordinates_. Its result is held back, not returned, until the reset below is done.
    auto run = minimize_bfgs(kernel_, params.max_iterations, params.force_tolerance);
    // The coordinates may have moved: the cache is reset before the final energy, and a failed
    // reset is reported before a failed minimisation.
    if (auto reset = kernel_.initialize(); !reset) return fail(kernel_force_field_error(std::move(reset).error()));
    if (!run) return fail(kernel_force_field_error(std::move(run).error()));
    auto e = kernel_.energy();
    if (!e) return fail(kernel_force_field_error(std::move(e).error()));
    // Running into the iteration limit is no error: the status is then 1, and the caller gets a
    // false first field with the iterations done and the energy reached.
    return ForceFieldMinimizeOutcome{run->status == 0, run->iterations, *e};
  });
}

}  // namespace quillmere::forcefields
