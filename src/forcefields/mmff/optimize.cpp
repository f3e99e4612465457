// MMFF94 optimisation entries: the field of one conformer, its minimisation, and the all-conformer
// run over the lanes the UFF runs use.
#include "quillmere/forcefields/mmff/optimize.hpp"

#include <algorithm>
#include <limits>

#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::forcefields {
namespace {

// Minimises conformers in the MMFF force field with BFGS, either a single one or all of them over
// several lanes. The entries that take a topology compute the properties first, hand the prepared
// topology and rings back through their arguments, and pass the table set of the chosen variant on
// to the `_with` functions. Those flatten the coordinates of one conformer, build the field on
// that buffer and run it. A molecule with untyped atoms is reported as -1 in the result, not as a
// failure, while real failures are wrapped by the stage they came from.
MmffOptimizationFailure mmff_run_construction(MmffForceFieldError e) {
  return MmffOptimizationFailure::Builder{std::move(e)};
}

// The conformer the field is built on: the one with `conformer_id`, or the first.
Result<model::Conformer3D*, MmffOptimizationFailure> mmff_chosen_conformer(std::span<model::Conformer3D> conformers,
                                                                           std::int64_t conformer_id) {
  // Rejected before the cast to an unsigned id below, which would turn -2 into a huge number and
  // report it as merely missing.
  if (conformer_id < -1) return fail(mmff_run_construction(MmffForceFieldError::InvalidConformerId{conformer_id}));
  if (conformer_id == -1) {
    if (conformers.empty()) return fail(mmff_run_construction(MmffForceFieldError::Missing3dConformer{-1}));
    return &conformers.front();
  }
  // If several conformers share an id, the first one is taken. The returned pointer leads into the
  // caller's span, so writing through it changes the caller's conformer.
  const auto found = std::ranges::find(conformers, static_cast<std::uint64_t>(conformer_id), &model::Conformer3D::id);
  if (found == conformers.end()) {
    return fail(mmff_run_construction(MmffForceFieldError::Missing3dConformer{conformer_id}));
  }
  return &*found;
}

// Atom a occupies entries 3a to 3a + 2, so atom 2 is at 6, 7 and 8. The write-back after
// minimisation relies on the same layout.
std::vector<double> mmff_flat_coordinates(const model::Conformer3D& c) {
  std::vector<double> flat(3 * c.coords.size());
  for (std::size_t a = 0; a < c.coords.size(); ++a) {
    flat[3 * a] = c.coords[a].x;
    flat[3 * a + 1] = c.coords[a].y;
    flat[3 * a + 2] = c.coords[a].z;
  }
  return flat;
}

// The buffer is taken by reference because the minimised coordinates are read back from it
// afterwards. Keep it alive and do not resize it while the field is in use.
Result<ForceFieldKernel, MmffOptimizationFailure> mmff_conformer_field(const MmffTableSet& tables,
                                                                       const MmffProperties& properties,
                                                                       std::vector<double>& flat, double threshold,
                                                                       bool ignore_interfragment) {
  // The prepared topology can have more atoms than the conformer has coordinates, and the missing
  // ones are placed at the origin. With 9 atoms and 8 points the buffer grows from 24 to 27
  // values. It has to happen before the field is built, since growing may move the storage.
  if (flat.size() < 3 * properties.topology.atom_count()) {
    flat.resize(3 * properties.topology.atom_count(), 0.0);
  }
  auto field = build_mmff_force_field(tables, properties, flat, MmffBuildSettings{threshold, ignore_interfragment});
  if (!field) return fail(mmff_run_construction(std::move(field).error()));
  return *std::move(field);
}

}  // namespace

// A positive request is returned as it is, even above the processor count. Zero means one lane per
// processor, and a negative value leaves that many processors free: with 8 processors, -2 gives 6
// and -10 gives the minimum of 1.
Result<std::int32_t, errors::ThreadCountNegationError> resolve_mmff_thread_count(std::int32_t num_threads,
                                                                                 std::uint64_t processors) noexcept {
  if (num_threads > 0) return num_threads;
  // The smallest 32-bit value has no positive counterpart in that type, so it is reported as an
  // error instead of being treated as a very large number of free processors.
  if (num_threads == std::numeric_limits<std::int32_t>::min()) {
    return fail(errors::ThreadCountNegationError::UndefinedSignedNegation{});
  }
  // The sum is done in 64 bits and the processor count is capped at 2^30. As num_threads is zero
  // or negative here, the result fits when cast back to 32 bits.
  const std::int64_t lanes = static_cast<std::int64_t>(std::min<std::uint64_t>(processors, 1U << 30)) + num_threads;
  return static_cast<std::int32_t>(std::max<std::int64_t>(lanes, 1));
}

// Returns the minimiser's status. The conformer is written only after the run succeeds, so a
// failure leaves its coordinates as they were.
Result<std::int32_t, MmffOptimizationFailure> optimize_mmff_conformer_with(const MmffTableSet& tables,
                                                                           const MmffProperties& properties,
                                                                           std::span<model::Conformer3D> conformers,
                                                                           const MmffOptimizationSettings& settings) {
  if (!properties.is_valid) return -1;
  QM_TRY(model::Conformer3D * conformer, mmff_chosen_conformer(conformers, settings.conformer_id));
  std::vector<double> flat = mmff_flat_coordinates(*conformer);
  QM_TRY(ForceFieldKernel field, mmff_conformer_field(tables, properties, flat, settings.non_bonded_threshold,
                                                      settings.ignore_interfragment_interactions));
  auto run = minimize_bfgs(field, settings.max_iterations, k_conformer_force_tolerance);
  if (!run) return fail(MmffOptimizationFailure::Kernel{std::move(run).error()});
  // Runs over the conformer's own points, not the buffer, so entries added as padding are dropped
  // and the conformer keeps its size.
  for (std::size_t a = 0; a < conformer->coords.size(); ++a) {
    conformer->coords[a] = model::Point3D{flat[3 * a], flat[3 * a + 1], flat[3 * a + 2]};
  }
  return static_cast<std::int32_t>(run->status);
}

Result<std::vector<ResultSlot>, MmffOptimizationFailure> optimize_mmff_conformers_with(
    const MmffTableSet& tables, const MmffProperties& properties, std::span<model::Conformer3D> conformers,
    const MmffConformerOptimizationSettings& settings) {
  // This check comes before a conformer is looked up, so an invalid molecule with no conformers
  // gives an empty list, whereas a valid one with none fails with Missing3dConformer.
  if (!properties.is_valid) return std::vector<ResultSlot>(conformers.size(), ResultSlot{-1.0, -1});
  QM_TRY(model::Conformer3D * first, mmff_chosen_conformer(conformers, -1));
  // One field serves the whole run and is built on the first conformer, so whatever the builder
  // derives from positions comes from that conformer alone.
  std::vector<double> flat = mmff_flat_coordinates(*first);
  QM_TRY(ForceFieldKernel field, mmff_conformer_field(tables, properties, flat, settings.non_bonded_threshold,
                                                      settings.ignore_interfragment_interactions));
  auto lanes = resolve_mmff_thread_count(settings.num_threads, platform::processor_count());
  if (!lanes) return fail(MmffOptimizationFailure::Threads{lanes.error()});
  std::vector<ResultSlot> slots(conformers.size());
  // The field is moved into the run and must not be used afterwards. There is one slot per
  // conformer, and more than one lane switches on the threaded mode.
  auto run = run_optimization_lanes(std::move(field), conformers, slots, properties.topology.atom_count(),
                                    settings.max_iterations, *lanes > 1, *lanes);
  if (!run) return fail(MmffOptimizationFailure::Serial{std::move(run).error()});
  return slots;
}

namespace {

// The properties with the prepared topology and rings handed to the caller; the run itself works on
// the properties' own copy.
Result<MmffProperties, MmffOptimizationFailure> mmff_prepared_properties(
    model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_rings, std::optional<core::SourceRingInfo>& prepared_rings) {
  // The caller's topology and rings are assigned only after this succeeds, so a failure here
  // leaves both untouched.
  auto properties = compute_mmff_mol_properties(topology, mmff_sanitized, variant_name, cached_rings);
  if (!properties) return fail(MmffOptimizationFailure::Properties{std::move(properties).error()});
  topology = properties->topology;
  // Becomes empty when the cached rings were used directly, because the properties then own none;
  // the caller goes on using its cached object.
  prepared_rings = properties->ring_info;
  return *std::move(properties);
}

}  // namespace

// Once the properties are computed, the caller's topology stays replaced even if the minimisation
// then fails.
Result<std::int32_t, MmffOptimizationFailure> optimize_mmff_conformer(
    model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_rings, std::optional<core::SourceRingInfo>& prepared_rings,
    std::span<model::Conformer3D> conformers, const MmffOptimizationSettings& settings) {
  QM_TRY(MmffProperties properties,
         mmff_prepared_properties(topology, mmff_sanitized, variant_name, cached_rings, prepared_rings));
  return optimize_mmff_conformer_with(mmff_builtin_table_set(properties.variant), properties, conformers, settings);
}

Result<std::vector<ResultSlot>, MmffOptimizationFailure> optimize_mmff_conformers(
    model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_rings, std::optional<core::SourceRingInfo>& prepared_rings,
    std::span<model::Conformer3D> conformers, const MmffConformerOptimizationSettings& settings) {
  QM_TRY(MmffProperties properties,
         mmff_prepared_properties(topology, mmff_sanitized, variant_name, cached_rings, prepared_rings));
  // The variant is read from the properties, so the tables match the one resolved from the name
  // during preparation.
  return optimize_mmff_conformers_with(mmff_builtin_table_set(properties.variant), properties, conformers, settings);
}

}  // namespace quillmere::forcefields
