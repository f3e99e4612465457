// Building force fields over a copy of one 3D conformer: the persistent UFF field and the one-shot
// UFF evaluation share the selection, the derived-state reads and the build.
#include "quillmere/facade/geometry/persistent_forcefields.hpp"

#include <algorithm>

#include "quillmere/facade/geometry/mmff_optimization_ops.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/geometry/uff_optimization_ops.hpp"
#include "quillmere/forcefields/mmff/builder.hpp"
#include "quillmere/forcefields/uff/builder.hpp"

namespace quillmere::facade {
namespace {

using errors::MolecularForceFieldErrorKind;
using errors::OperationError;
using errors::SharedError;
using errors::UffForceFieldBuildError;
using forcefields::ForceFieldError;
using Kind = MolecularForceFieldErrorKind;

// Without an id the first entry is taken even if its is_3d flag is false, unlike the default of
// the atom-position operation. The pointer refers into the block, so it is valid only while that
// block lives unchanged; null means nothing matched.
const model::Conformer3D* selected_conformer(const CoordinateBlock& block, const std::optional<std::uint64_t>& id) {
  const auto& list = block.conformers_3d;
  if (!id) return list.empty() ? nullptr : &list.front();
  const auto found = std::ranges::find(list, *id, &model::Conformer3D::id);
  return found == list.end() ? nullptr : &*found;
}

// The coordinates are laid out as x, y, z for one atom after another, so atom 2 occupies the
// places 6 to 8. The vector is a copy, and work on it leaves the molecule alone.
std::vector<double> flat_coordinates(const model::Conformer3D& conformer) {
  std::vector<double> flat;
  flat.reserve(3 * conformer.coords.size());
  for (const model::Point3D& p : conformer.coords) flat.insert(flat.end(), {p.x, p.y, p.z});
  return flat;
}

// The id field stays empty for errors of this sort. Only the missing-conformer error, built
// directly in uff_force_field_with_params, carries the requested id.
UffForceFieldBuildError build_error(Kind kind, SharedError source) {
  return UffForceFieldBuildError{std::nullopt, kind, std::move(source)};
}

// A step's error made a ForceFieldError of the step's kind, which becomes the build error's source.
template <class E>
UffForceFieldBuildError step_error(Kind kind, E error) {
  // The kind appears at both levels: the step's own error becomes the source of a ForceFieldError,
  // and that one becomes the source of the build error.
  ForceFieldError detail = forcefields::force_field_error(kind);
  detail.source_ = SharedError::of(std::move(error));
  return build_error(kind, SharedError::of(std::move(detail)));
}

UffForceFieldBuildError detail_error(ForceFieldError detail) {
  // The kind is copied out first, because detail is moved from in the next line.
  const Kind kind = detail.kind_;
  return build_error(kind, SharedError::of(std::move(detail)));
}

}  // namespace

Result<forcefields::PersistentForceField, UffForceFieldBuildError> uff_force_field_with_params(
    const Molecule& molecule, const UffForceFieldParams& params) {
  // The conformer is looked up before any derived state is read, so a molecule lacking both
  // reports the missing conformer.
  const model::Conformer3D* conformer = selected_conformer(molecule.coordinates(), params.conformer_id);
  if (conformer == nullptr)
    return fail(UffForceFieldBuildError{params.conformer_id, Kind::MissingConformer, std::nullopt});
  const Topology& topology = molecule.topology();
  const std::uint64_t n = topology.atom_count();
  // Valence rows and rings are read from the molecule's derived cache. They are passed on to the
  // build, and a failure to obtain either is reported under its own kind.
  auto valence = uff_valence_rows(molecule.derived_cache(), n);
  if (!valence) return fail(build_error(Kind::Preparation, SharedError::of(std::move(valence).error())));
  auto rings = uff_ring_info(molecule.derived_cache(), topology);
  if (!rings) return fail(build_error(Kind::Rings, SharedError::of(std::move(rings).error())));
  if (auto r = forcefields::check_uff_valence_rows(topology, *valence); !r)
    return fail(step_error(Kind::Preparation, std::move(r).error()));
  // Checked before flattening, so that flat holds exactly three values for each atom of the
  // topology used in the build. Five points for six atoms end here, with both numbers in the
  // error.
  if (conformer->coords.size() != n) {
    return fail(
        detail_error(forcefields::force_field_error(Kind::CoordinateCount, {}, {}, conformer->coords.size(), n)));
  }
  std::vector<double> flat = flat_coordinates(*conformer);
  // Non-finite coordinates are refused before the kernel is built from them.
  if (auto r = forcefields::check_finite_coordinates(flat); !r) return fail(detail_error(std::move(r).error()));
  // The build requires a place for its diagnostics; this function does not pass them on.
  std::vector<forcefields::UffDiagnostic> notes;
  auto kernel = forcefields::build_uff_force_field(
      topology, forcefields::UffConformer{conformer->id, flat}, &*valence, *rings, *valence, notes,
      forcefields::UffBuildSettings{params.vdw_threshold, params.ignore_interfragment_interactions});
  if (!kernel) return fail(step_error(Kind::Construction, std::move(kernel).error()));
  // The id recorded is that of the conformer found, so a request without an id still yields a
  // field that names its conformer. The flat copy and the kernel are both moved into the field and
  // cannot be used afterwards.
  auto field = forcefields::PersistentForceField::create(conformer->id, std::move(flat), *std::move(kernel));
  if (!field) return fail(detail_error(std::move(field).error()));
  return *std::move(field);
}

Result<forcefields::PersistentForceField, ForceFieldError> mmff_force_field_with_params(
    const Molecule& molecule, const MmffForceFieldParams& params) {
  // The counterpart of step_error without the outer build error, since this function returns a
  // ForceFieldError directly.
  const auto with_source = [](Kind kind, auto error) {
    ForceFieldError detail = forcefields::force_field_error(kind);
    detail.source_ = SharedError::of(std::move(error));
    return detail;
  };
  const bool sanitized = molecule.properties().props.get("_MMFFSanitized") != nullptr;
  const core::SourceRingInfo* rings = molecule_ref(molecule).rings;
  auto properties =
      forcefields::compute_mmff_mol_properties(molecule.topology(), sanitized, params.mmff_variant, rings);
  if (!properties) return fail(with_source(Kind::Parameterization, std::move(properties).error()));
  // The computation can succeed and still report parameters that are not valid, so success alone
  // is not enough to go on. Both tests precede the conformer lookup and therefore win over a
  // missing conformer.
  if (!properties->is_valid) return fail(forcefields::force_field_error(Kind::InvalidParameterization));
  const model::Conformer3D* conformer = selected_conformer(molecule.coordinates(), params.conformer_id);
  if (conformer == nullptr) {
    return fail(forcefields::force_field_error(Kind::MissingConformer, {}, {}, params.conformer_id));
  }
  // The count comes from the topology inside the properties, because the kernel is built from
  // those properties and not from the molecule.
  const std::uint64_t n = properties->topology.atom_count();
  if (conformer->coords.size() != n) {
    return fail(forcefields::force_field_error(Kind::CoordinateCount, {}, {}, conformer->coords.size(), n));
  }
  std::vector<double> flat = flat_coordinates(*conformer);
  // The check already returns this function's error type, so it passes through without a wrapper.
  QM_TRY_VOID(forcefields::check_finite_coordinates(flat));
  auto kernel = forcefields::build_mmff_force_field(
      forcefields::mmff_builtin_table_set(properties->variant), *properties, flat,
      forcefields::MmffBuildSettings{params.non_bonded_threshold, params.ignore_interfragment_interactions});
  if (!kernel) return fail(with_source(Kind::Construction, std::move(kernel).error()));
  return forcefields::PersistentForceField::create(conformer->id, std::move(flat), *std::move(kernel));
}

// The result has three forms: an error, an empty optional when the parameters are not valid, and
// an energy with its gradient. Callers have to test the optional as well as the result.
Result<std::optional<MmffEnergyGradient>, OperationError> mmff_energy_gradient_with_params(
    const Molecule& molecule, const MmffEvaluationParams& params) {
  using errors::MmffForceFieldError;
  using errors::MmffOptimizationFailure;
  const auto run_error = [](MmffOptimizationFailure e) { return wrap_mmff_optimization_error(std::move(e)); };
  const bool sanitized = molecule.properties().props.get("_MMFFSanitized") != nullptr;
  const core::SourceRingInfo* rings = molecule_ref(molecule).rings;
  auto properties =
      forcefields::compute_mmff_mol_properties(molecule.topology(), sanitized, params.mmff_variant, rings);
  if (!properties) return fail(run_error(MmffOptimizationFailure::Properties{std::move(properties).error()}));
  // This comes before the conformer lookup, so a molecule with neither valid parameters nor a
  // conformer gives the empty optional and not an error.
  if (!properties->is_valid) return std::optional<MmffEnergyGradient>{};
  const model::Conformer3D* conformer = selected_conformer(molecule.coordinates(), params.conformer_id);
  if (conformer == nullptr) {
    const std::int64_t id = params.conformer_id ? static_cast<std::int64_t>(*params.conformer_id) : -1;
    return fail(run_error(MmffOptimizationFailure::Builder{MmffForceFieldError::Missing3dConformer{id}}));
  }
  std::vector<double> flat = flat_coordinates(*conformer);
  // The length is set to three values per atom instead of being reported as a count error, as
  // mmff_force_field_with_params does. Six values for three atoms gain three zeros, and surplus
  // values are cut off.
  flat.resize(3 * properties->topology.atom_count(), 0.0);
  auto kernel = forcefields::build_mmff_force_field(
      forcefields::mmff_builtin_table_set(properties->variant), *properties, flat,
      forcefields::MmffBuildSettings{params.non_bonded_threshold, params.ignore_interfragment_interactions});
  if (!kernel) return fail(run_error(MmffOptimizationFailure::Builder{std::move(kernel).error()}));
  auto energy = kernel->energy();
  if (!energy) return fail(run_error(MmffOptimizationFailure::Kernel{std::move(energy).error()}));
  // There is one entry per coordinate, starting from zero, in the same x, y, z order as flat.
  std::vector<double> gradient(flat.size(), 0.0);
  if (auto r = kernel->gradient(gradient); !r)
    return fail(run_error(MmffOptimizationFailure::Kernel{std::move(r).error()}));
  return std::optional<MmffEnergyGradient>{MmffEnergyGradient{*energy, std::move(gradient)}};
}

Result<UffEnergyGradient, OperationError> uff_energy_gradient_with_params(const Molecule& molecule,
                                                                          const UffEvaluationParams& params) {
  using errors::UffEvaluationError;
  using errors::UffEvaluationFailure;
  using errors::UffOptimizationFailure;
  // Preparation, construction and kernel failures all pass through this wrapper, so they reach the
  // caller as one Evaluation error with the failed stage inside.
  const auto evaluation_error = [](UffEvaluationFailure failure) {
    return wrap_uff_optimization_error(UffOptimizationFailure::Evaluation{UffEvaluationError{std::move(failure)}});
  };
  const model::Conformer3D* conformer = selected_conformer(molecule.coordinates(), params.conformer_id);
  if (conformer == nullptr) {
    return fail(wrap_uff_optimization_error(UffOptimizationFailure::MissingConformer{params.conformer_id}));
  }
  const Topology& topology = molecule.topology();
  // The valence error can be returned as it is, while the ring error below has to be boxed into an
  // optimisation failure first.
  QM_TRY(core::ValenceRows valence, uff_valence_rows(molecule.derived_cache(), topology.atom_count()));
  auto rings = uff_ring_info(molecule.derived_cache(), topology);
  if (!rings) {
    return fail(wrap_uff_optimization_error(
        UffOptimizationFailure::Rings{errors::Box<errors::RingError>(std::move(rings).error())}));
  }
  // The rows are checked against the topology before the build uses them, which keeps a mismatch a
  // Preparation failure and not a Construction one.
  if (auto r = forcefields::check_uff_valence_rows(topology, valence); !r) {
    return fail(evaluation_error(UffEvaluationFailure::Preparation{
        errors::UffParameterError{errors::UffPreparationError::Preparation{std::move(r).error()}}}));
  }
  std::vector<double> flat = flat_coordinates(*conformer);
  std::vector<forcefields::UffDiagnostic> notes;
  auto kernel = forcefields::build_uff_force_field(
      topology, forcefields::UffConformer{conformer->id, flat}, &valence, *rings, valence, notes,
      forcefields::UffBuildSettings{params.vdw_threshold, params.ignore_interfragment_interactions});
  if (!kernel) return fail(evaluation_error(UffEvaluationFailure::Construction{std::move(kernel).error()}));
  // The points are given to the kernel and it is initialized before energy or gradient is asked
  // for. The vector flat stays in this scope, without being resized, until the last kernel call
  // has returned.
  kernel->set_points(forcefields::point_views(flat, 3));
  if (auto r = kernel->initialize(); !r)
    return fail(evaluation_error(UffEvaluationFailure::Kernel{std::move(r).error()}));
  auto energy = kernel->energy();
  if (!energy) return fail(evaluation_error(UffEvaluationFailure::Kernel{std::move(energy).error()}));
  // Sized from flat, so each coordinate has its slot, and the energy has already been obtained by
  // then. A failing gradient discards the energy too.
  std::vector<double> gradient(flat.size(), 0.0);
  if (auto r = kernel->gradient(gradient); !r)
    return fail(evaluation_error(UffEvaluationFailure::Kernel{std::move(r).error()}));
  return UffEnergyGradient{*energy, std::move(gradient)};
}

Result<bool, UffParameterCheckError> uff_has_all_molecule_params(const Molecule& molecule) {
  const Topology& topology = molecule.topology();
  core::ValenceRows valence;
  // A molecule without atoms skips the cache read, so it needs no stored valence state, and the
  // check runs on empty rows.
  if (topology.atom_count() > 0) {
    auto rows = uff_valence_rows(molecule.derived_cache(), topology.atom_count());
    if (!rows) return fail(UffParameterCheckError(std::move(rows).error()));
    valence = *std::move(rows);
  }
  // Two levels must be kept apart: a failed result means the check could not be made, while a
  // stored false is a normal answer that parameters are missing.
  auto complete = forcefields::uff_parameters_complete(topology, valence);
  if (!complete) return fail(UffParameterCheckError(errors::UffParameterError{std::move(complete).error()}));
  return *complete;
}

}  // namespace quillmere::facade
