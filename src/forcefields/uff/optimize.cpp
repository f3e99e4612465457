// UFF conformer optimisation: the field built once, each conformer minimised through a flat copy of
// its coordinates, and the worker lanes of the all-conformer run.
#include "quillmere/forcefields/uff/optimize.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "quillmere/core/graph/worker_threads.hpp"
#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/forcefields/uff/builder.hpp"
#include "quillmere/forcefields/uff/parameters.hpp"
#include "quillmere/platform/scoped_threads.hpp"

namespace quillmere::forcefields {
namespace {

using errors::ForceFieldRunError;
using errors::OptimizationStage;
using errors::ThreadCountError;
using errors::UffBuilderError;
using errors::UffDispatchError;
using errors::UffSingleRunError;

// Packs atom a into flat[3a] to flat[3a + 2], so atom 2 lands at 6, 7 and 8. The resize can move
// the buffer's storage and so invalidate a view taken earlier: a field that reads `flat` has to be
// pointed at it again after this call.
void copy_out_coordinates(const model::Conformer3D& conformer, std::vector<double>& flat) {
  flat.resize(conformer.coords.size() * 3);
  for (std::size_t a = 0; a < conformer.coords.size(); ++a) {
    flat[3 * a] = conformer.coords[a].x;
    flat[3 * a + 1] = conformer.coords[a].y;
    flat[3 * a + 2] = conformer.coords[a].z;
  }
}

// The inverse of copy_out_coordinates. The loop is bounded by the conformer and not by `flat`, so
// the buffer must hold at least three values per atom; both callers meet this by having filled it
// from the same conformer.
void copy_in_coordinates(std::span<const double> flat, model::Conformer3D& conformer) {
  for (std::size_t a = 0; a < conformer.coords.size(); ++a) {
    conformer.coords[a] = model::Point3D{flat[3 * a], flat[3 * a + 1], flat[3 * a + 2]};
  }
}

// The field of one conformer over `flat`, which receives that conformer's coordinates. Parameter
// table and typing failures come before a missing conformer, as they would in a full build.
Result<ForceFieldKernel, UffForceFieldError> setup_uff_conformer_field(
    const model::Topology& topology, std::span<const model::Conformer3D> conformers, const core::ValenceRows& valence,
    const core::SourceRingInfo& rings, std::uint64_t conformer_id, double vdw_threshold, bool ignore_interfragment,
    std::vector<double>& flat) {
  // With duplicate ids the first match wins. optimize_uff_conformer searches the same way when it
  // writes back, so it reaches the conformer that was read here.
  const auto found = std::ranges::find(conformers, conformer_id, &model::Conformer3D::id);
  if (found == conformers.end()) {
    // Loaded and typed for their failures alone: the table, the types and the notes are dropped,
    // since no field is built on this path.
    auto table = load_uff_parameter_table();
    if (!table) return fail(UffForceFieldError::ParameterTable{std::move(table).error()});
    std::vector<UffDiagnostic> notes;
    auto typed = assign_uff_atom_types(topology, &valence, **table, notes);
    if (!typed) return fail(UffForceFieldError::Typing{std::move(typed).error()});
    return fail(UffForceFieldError::Construction{
        UffConstructionError::Builder{UffBuilderError::SelectedThreeDimensionalConformerNotFound{conformer_id}}});
  }
  // Filled before the build because the field is laid over this storage. From here on `flat` must
  // outlive the field and keep its size, unless the field's points are set anew.
  copy_out_coordinates(*found, flat);
  // The typing notes (missing explicit hydrogens, untyped atoms) stay with the run.
  std::vector<UffDiagnostic> notes;
  return build_uff_force_field(topology, UffConformer{conformer_id, flat}, &valence, rings, valence, notes,
                               UffBuildSettings{vdw_threshold, ignore_interfragment});
}

// Initialise, minimise, final energy, for a field whose points lie over `flat`. The coordinates in
// `flat` move only when the minimiser succeeds.
Result<OptimizationOutcome, OptimizationStage> minimize_bound_field(ForceFieldKernel& field,
                                                                    std::uint32_t max_iterations) {
  if (auto r = field.initialize(); !r) return fail(OptimizationStage::Initialize{std::move(r).error()});
  // An error ends the run, a status does not: the status travels as a plain number in the outcome,
  // and a caller has to read it to learn how the minimiser stopped.
  auto run = minimize_bfgs(field, max_iterations, k_conformer_force_tolerance);
  if (!run) return fail(OptimizationStage::Minimize{std::move(run).error()});
  // Evaluated after the minimiser, at the points it left in `flat`, so the energy belongs to the
  // coordinates the callers copy back.
  auto energy = field.energy();
  if (!energy) return fail(OptimizationStage::FinalEnergy{std::move(energy).error()});
  return OptimizationOutcome{*energy, static_cast<std::int32_t>(run->status)};
}

// One conformer of an all-conformer run: the point-count check, then the minimisation through a
// reused flat buffer, written back on success.
Result<void, SerialOptimizationError> optimize_one_source(ForceFieldKernel& field, model::Conformer3D& conformer,
                                                          std::uint64_t input_index, ResultSlot& slot,
                                                          std::uint64_t atom_count, std::uint32_t max_iterations,
                                                          std::vector<double>& flat) {
  // An atom count of 0 switches the check off. Otherwise a conformer of another size is refused
  // before the field, whose terms index atoms of the topology, is pointed at its coordinates.
  if (atom_count > 0 && conformer.coords.size() != atom_count) {
    return fail(SerialOptimizationError::CoordinateCount{
        input_index, errors::SerialCoordinateCountError{conformer.id, atom_count, conformer.coords.size()}});
  }
  // The order matters: the copy may reallocate `flat`, so the field gets its view afterwards.
  // Views taken first could point at freed storage, or at the previous conformer's length.
  copy_out_coordinates(conformer, flat);
  field.set_points(point_views(flat, 3));
  auto outcome = minimize_bound_field(field, max_iterations);
  if (!outcome) {
    return fail(SerialOptimizationError::Optimization{input_index, conformer.id, std::move(outcome).error()});
  }
  // Reached on success alone, so a failed conformer keeps its input coordinates and its slot keeps
  // the value it had.
  copy_in_coordinates(flat, conformer);
  slot = ResultSlot{outcome->energy, outcome->status};
  return {};
}

// Walks the conformers first, first + step, first + 2 * step and so on. With 7 conformers and a
// step of 3, lane 1 takes 1 and 4, and lane 0 takes 0, 3 and 6. Lanes with different starts below
// the step never meet on a conformer or slot, which is why they need no lock. The first failure
// ends the lane: its earlier conformers stay optimised, its later ones stay untouched.
Result<void, SerialOptimizationError> optimize_lane(ForceFieldKernel& field, std::span<model::Conformer3D> conformers,
                                                    std::span<ResultSlot> slots, std::size_t first, std::size_t step,
                                                    std::uint64_t atom_count, std::uint32_t max_iterations) {
  std::vector<double> flat;
  for (std::size_t i = first; i < conformers.size(); i += step) {
    QM_TRY_VOID(optimize_one_source(field, conformers[i], i, slots[i], atom_count, max_iterations, flat));
  }
  return {};
}

// Pairs ids and results by position, so `slots` must be at least as long as `conformers`, and the
// output keeps the input order whichever lane filled a slot.
std::vector<UffConformerResult> paired_results(std::span<const model::Conformer3D> conformers,
                                               std::span<const ResultSlot> slots) {
  std::vector<UffConformerResult> out;
  out.reserve(conformers.size());
  for (std::size_t i = 0; i < conformers.size(); ++i) {
    out.push_back(UffConformerResult{conformers[i].id, slots[i].energy, slots[i].status});
  }
  return out;
}

UffRunError preparation_error(UffBuilderError e) {
  return UffRunError::Preparation{errors::UffParameterError{errors::UffPreparationError::Preparation{std::move(e)}}};
}

}  // namespace

// Builds a kernel of the same dimension with cloned terms and no points. The copy must get its own
// through set_points before it is evaluated, as optimize_one_source does, and it shares no term
// object with the source.
ForceFieldKernel copy_field_terms(const ForceFieldKernel& field) {
  ForceFieldKernel copy(field.dimension(), {});
  for (const auto& term : field.terms()) copy.add_term(term->clone_box());
  return copy;
}

// Checks the valence rows, builds the field over a local buffer, minimises there and copies back
// last. A failure at an earlier step therefore leaves the caller's conformer as it was.
Result<OptimizationOutcome, UffRunError> optimize_uff_conformer(const model::Topology& topology,
                                                                std::span<model::Conformer3D> conformers,
                                                                const core::ValenceRows& valence,
                                                                const core::SourceRingInfo& rings,
                                                                const UffOptimizationSettings& settings) {
  if (auto r = check_uff_valence_rows(topology, valence); !r) return fail(preparation_error(std::move(r).error()));
  std::vector<double> flat;
  auto field = setup_uff_conformer_field(topology, conformers, valence, rings, settings.conformer_id,
                                         settings.vdw_threshold, settings.ignore_interfragment_interactions, flat);
  if (!field) return fail(UffRunError::Single{UffSingleRunError::Construction{std::move(field).error()}});
  auto outcome = minimize_bound_field(*field, settings.max_iterations);
  if (!outcome) return fail(UffRunError::Single{UffSingleRunError::Optimization{std::move(outcome).error()}});
  // The search cannot miss: setup succeeded, so it found this id in the same span, and nothing has
  // changed the ids since.
  copy_in_coordinates(flat, *std::ranges::find(conformers, settings.conformer_id, &model::Conformer3D::id));
  return *outcome;
}

Result<std::vector<UffConformerResult>, UffRunError> optimize_uff_conformers(
    const model::Topology& topology, std::span<model::Conformer3D> conformers, const core::ValenceRows& valence,
    const core::SourceRingInfo& rings, const UffConformerOptimizationSettings& settings) {
  if (auto r = check_uff_valence_rows(topology, valence); !r) return fail(preparation_error(std::move(r).error()));
  // With no conformer the field is asked for id 0, which no conformer has.
  const std::uint64_t first_id = conformers.empty() ? 0 : conformers.front().id;
  std::vector<double> flat;
  // One field, built from the first conformer, serves the whole run; later conformers swap its
  // points and keep its terms. An empty span finds no conformer in setup, so it ends in the
  // construction error below and not in an empty result.
  auto field = setup_uff_conformer_field(topology, conformers, valence, rings, first_id, settings.vdw_threshold,
                                         settings.ignore_interfragment_interactions, flat);
  // Exactly 1 selects the serial path. Other values, zero and negatives included, go through
  // resolve_thread_count, and the two paths report the same failure in different error variants.
  const bool serial = settings.num_threads == 1;
  if (!field) {
    if (serial) return fail(UffRunError::Serial{ForceFieldRunError::Construction{std::move(field).error()}});
    return fail(UffRunError::Dispatch{UffDispatchError::Construction{std::move(field).error()}});
  }
  // One slot per conformer, sized before any lane starts and not resized after, so lanes can write
  // through a span of it.
  std::vector<ResultSlot> slots(conformers.size());
  if (serial) {
    auto run = run_optimization_lanes(*std::move(field), conformers, slots, topology.atom_count(),
                                      settings.max_iterations, false, 1);
    if (!run) return fail(UffRunError::Serial{ForceFieldRunError::Optimization{std::move(run).error()}});
    return paired_results(conformers, slots);
  }
  auto lanes = core::resolve_thread_count(settings.num_threads);
  if (!lanes) {
    // The negation failure keeps the UFF run's own variant; every other refusal is passed on.
    if (lanes.error().get_if<ThreadCountError::UndefinedSignedNegation>() != nullptr) {
      return fail(UffRunError::Dispatch{
          UffDispatchError::ThreadCount{errors::ThreadCountNegationError::UndefinedSignedNegation{}}});
    }
    return fail(UffRunError::Dispatch{UffDispatchError::ThreadObservation{std::move(lanes).error()}});
  }
  auto run = run_optimization_lanes(*std::move(field), conformers, slots, topology.atom_count(),
                                    settings.max_iterations, true, static_cast<std::int32_t>(*lanes));
  // Conformers that finished before the failure have already been written back in place; their
  // energies are not returned.
  if (!run) return fail(UffRunError::ConformerStage{std::move(run).error()});
  return paired_results(conformers, slots);
}

Result<void, SerialOptimizationError> run_optimization_lanes(ForceFieldKernel field,
                                                             std::span<model::Conformer3D> conformers,
                                                             std::span<ResultSlot> slots, std::uint64_t atom_count,
                                                             std::uint32_t max_iterations, bool threaded,
                                                             std::int32_t lanes) {
  // Tested before the slot capacity, so a threaded call with no lanes succeeds without touching
  // anything, even when `slots` is too short.
  if (threaded && lanes <= 0) return {};
  if (slots.size() < conformers.size()) {
    return fail(
        SerialOptimizationError::ResultCapacity{errors::SerialResultCapacityError{conformers.size(), slots.size()}});
  }
  // The serial path minimises with the passed field itself and makes no copy; start 0 and step 1
  // visit the conformers in order.
  if (!threaded) return optimize_lane(field, conformers, slots, 0, 1, atom_count, max_iterations);

  // The step stays at the full lane count even when fewer workers are made. With 3 conformers and
  // 8 lanes, workers 0, 1 and 2 step by 8 and take one conformer each.
  const auto step = static_cast<std::size_t>(lanes);
  // A lane beyond the last conformer has nothing to do, so no worker (and no field copy) is made
  // for it: a large count costs nothing beyond the conformers it is given.
  const std::size_t workers = std::min(step, conformers.size());
  std::vector<ForceFieldKernel> fields;
  fields.reserve(workers);
  // Each worker needs its own kernel because optimize_one_source repoints the field at the lane's
  // private buffer.
  for (std::size_t w = 0; w < workers; ++w) fields.push_back(copy_field_terms(field));
  std::vector<Result<void, SerialOptimizationError>> outcomes(workers);
  std::vector<std::exception_ptr> thrown(workers);
  std::vector<char> ran(workers, 0);  // not vector<bool>: lanes write their own entry at once
  // Exceptions are caught inside the lane and carried to the calling thread as pointers. `ran` is
  // set after the lane returns, so a lane that threw still has 0 there.
  const auto lane_work = [&](std::size_t w) {
    try {
      outcomes[w] = optimize_lane(fields[w], conformers, slots, w, step, atom_count, max_iterations);
      ran[w] = 1;
    } catch (...) {
      thrown[w] = std::current_exception();
    }
  };
  const std::vector<bool> ended = platform::run_scoped_threads(workers, lane_work);
  for (std::size_t w = 0; w < workers; ++w) {
    if (thrown[w]) std::rethrow_exception(thrown[w]);
  }
  // A worker the system would not start runs its lane here, after the others were joined.
  for (std::size_t w = 0; w < workers; ++w) {
    // Both flags are needed: a lane that has already run must not minimise its conformers a second
    // time.
    if (!ended[w] && !ran[w]) lane_work(w);
    if (thrown[w]) std::rethrow_exception(thrown[w]);
  }
  // The lowest failing lane is reported, not the lowest conformer. With 2 lanes and failures at
  // conformers 1 and 4, lane 0 holds 4 and its error is returned, where a serial run would have
  // stopped at 1.
  for (auto& outcome : outcomes) {
    if (!outcome) return fail(std::move(outcome).error());
  }
  return {};
}

}  // namespace quillmere::forcefields
