// The MMFF optimisation operations: all four blocks checked out, the library run on the working
// copies (it hands back the prepared topology and rings), the "_MMFFSanitized" mark, the installs,
// the derived effects and the preservation proof that gives unchanged blocks back.
#include "quillmere/facade/geometry/mmff_optimization_ops.hpp"
#include "quillmere/facade/geometry/uff_optimization_ops.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {
namespace {

using errors::MmffOptimizationFailure;
using errors::OperationError;

// The three masks are disjoint and together cover the low eight bits: 0x09, 0xD4 and 0x22 combine
// to 0xFF. A bit moved out of one mask must go into another, or that state gets no treatment after
// a run.
constexpr DerivedState k_mmff_recomputed{0x0009};
constexpr DerivedState k_mmff_invalidated{0x00D4};
constexpr DerivedState k_mmff_preserved{0x0022};

// What the body hands the library: the working topology (replaced by its prepared form), the
// sanitized mark, the cached rings, the slot for the rings the preparation computed and the 3D
// conformers to move.
struct MmffWorkingSet {
  // A reference to the frame's local copy, so a prepared topology the library writes here is the
  // one the frame installs. The set must not outlive the call to run.
  Topology& topology;
  // A plain copy of the mark as it was before the run. The frame tests it again afterwards to
  // decide whether the property has to be written.
  bool mmff_sanitized;
  const core::SourceRingInfo* cached_rings;
  std::optional<core::SourceRingInfo>& prepared_rings;
  std::span<model::Conformer3D> conformers;
};

// The common frame of both operations: `run(MmffWorkingSet&)` calls the library; the blocks are
// installed whatever happened, and an install failure comes first.
template <class Run>
Result<void, OperationError> run_mmff_frame(OpContext& ctx, Run&& run) {
  // All four blocks are taken before the library runs, and each one is handed back further down
  // whatever the run returned.
  QM_TRY(Topology topology, ctx.checkout_topology());
  QM_TRY(CoordinateBlock coordinates, ctx.checkout_coordinates());
  QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  Result<void, OperationError> outcome = [&]() -> Result<void, OperationError> {
    // A separate slot is needed because cached_rings may point into cache.rings. New rings written
    // straight into the cache would replace the object being read.
    std::optional<core::SourceRingInfo> prepared_rings;
    // The cached rings are offered only if the validity bit is set and the rings are present; a
    // stale or empty entry becomes a null pointer. The mark counts as set when the property
    // exists, whatever its value.
    MmffWorkingSet set{
        .topology = topology,
        .mmff_sanitized = properties.props.get(model::keys::k_mmff_sanitized) != nullptr,
        .cached_rings = cache.validity_bit.contains(k_state_rings) && cache.rings ? &*cache.rings : nullptr,
        .prepared_rings = prepared_rings,
        .conformers = std::span<model::Conformer3D>(coordinates.conformers_3d)};
    if (auto r = run(set); !r) return fail(wrap_mmff_optimization_error(std::move(r).error()));
    // The mark is written only after a successful run and only if it was missing, so a molecule
    // that already carries it keeps its properties unchanged.
    if (!set.mmff_sanitized) {
      if (auto r = properties.props.set_computed(PropertyText(model::keys::k_mmff_sanitized),
                                                 model::PropertyValue::of_int(1));
          !r)
        return fail(OperationError::InvalidProperty{std::move(r).error()});
    }
    // Done after the run, when cached_rings is no longer read. If the library returned no rings,
    // the cache keeps what it had.
    if (prepared_rings) cache.rings = std::move(prepared_rings);
    return {};
  }();
  QM_TRY_VOID(ctx.install_topology(std::move(topology)));
  QM_TRY_VOID(ctx.install_coordinates(std::move(coordinates)));
  QM_TRY_VOID(ctx.install_properties(std::move(properties)));
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  // The run's own error is released only now, after the four installs. The state changes below
  // therefore describe a successful run only.
  QM_TRY_VOID(std::move(outcome));
  QM_TRY_VOID(ctx.check_not_sealed());
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));
  // Recomputed states are handled first, then the invalidated ones are cleared, and the proof for
  // the preserved ones comes last, when the installed blocks can be compared with the source.
  QM_TRY_VOID(ctx.update_derived_states(k_mmff_recomputed));
  QM_TRY_VOID(ctx.clear_derived_states(k_mmff_invalidated));
  QM_TRY_VOID(preserve_mmff_optimized_state(ctx));
  return ctx.check_cip_state_contract();
}

// The library takes a signed id, -1 for the first conformer; an id beyond its range names no
// conformer either way.
std::int64_t mmff_conformer_selector(const std::optional<std::uint64_t>& id) {
  // Without an id the result is -1. Id 3 stays 3, while the largest unsigned value is capped at
  // the largest signed one; a bare cast would turn it into -1 and silently select the first
  // conformer.
  if (!id) return -1;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*id, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

OperationError wrap_mmff_optimization_error(MmffOptimizationFailure e) {
  return OperationError::MmffOptimization{std::make_shared<const errors::MmffOptimizationError>(
      errors::MmffOptimizationError{errors::Box<errors::MmffRunError>(errors::MmffRunError{std::move(e)})})};
}

// Besides the proof for the preserved states, this collects the blocks whose contents equal the
// source and releases their working copies in one call.
Result<void, OperationError> preserve_mmff_optimized_state(OpContext& ctx) {
  QM_TRY_VOID(ctx.preserve_derived_states(k_mmff_preserved, &mmff_preservation_proof));
  const MoleculeBlocks& src = ctx.source().blocks();
  BlockSet equal{};
  QM_TRY(const Topology* t, ctx.view_topology());
  // If the view returns the source's own object there is no working copy to release, so only
  // differing pointers are compared by content. The same test guards the three blocks below.
  if (t != src.topology.get() && topology_eq(*t, *src.topology)) equal = equal | k_block_topology;
  QM_TRY(const CoordinateBlock* c, ctx.view_coordinates());
  // The frame lends the run nothing but conformers_3d from this block, so comparing those lists is
  // enough to tell whether the optimisation moved anything.
  if (c != src.coordinates.get() && !conformer_coordinates_differ(c->conformers_3d, src.coordinates->conformers_3d))
    equal = equal | k_block_coordinates;
  QM_TRY(const PropertiesBlock* p, ctx.view_properties());
  if (p != src.properties.get() && properties_blocks_eq(*p, *src.properties)) equal = equal | k_block_properties;
  QM_TRY(const DerivedCache* d, ctx.view_derived_cache());
  if (d != src.derived_cache.get() && *d == *src.derived_cache) equal = equal | k_block_derived_cache;
  // If the topology and properties match but an atom has moved, the first two are released and the
  // working coordinates stay.
  ctx.release_working_blocks(equal);
  return {};
}

Result<MmffOptimizeMoleculeResult, OperationError> with_mmff_optimized_with_params(
    const Molecule& molecule, const MmffOptimizationParams& params) {
  // Declared outside the callbacks because the operation itself returns only a molecule. The
  // library's status is assigned to it through the captured reference.
  std::int32_t status = 0;
  auto result = run_operation(molecule, k_spec_with_mmff_optimized_with_params, [&](OpContext& ctx) {
    return run_mmff_frame(ctx, [&](MmffWorkingSet& set) -> Result<void, MmffOptimizationFailure> {
      // QM_TRY is given an existing variable here, not a declaration, so the value lands in the
      // outer status. On an error it returns from the innermost lambda, and the frame then wraps
      // the failure.
      QM_TRY(status, forcefields::optimize_mmff_conformer(
                         set.topology, set.mmff_sanitized, params.mmff_variant, set.cached_rings, set.prepared_rings,
                         set.conformers,
                         forcefields::MmffOptimizationSettings{
                             .conformer_id = mmff_conformer_selector(params.conformer_id),
                             .non_bonded_threshold = params.non_bonded_threshold,
                             .max_iterations = iteration_limit(params.max_iterations),
                             .ignore_interfragment_interactions = params.ignore_interfragment_interactions}));
      return {};
    });
  });
  // A failed operation returns before status is used, so its initial 0 cannot be mistaken for a
  // result.
  if (!result) return fail(std::move(result).error());
  return MmffOptimizeMoleculeResult{*std::move(result), status};
}

Result<MmffOptimizeMoleculeConfsResult, OperationError> with_mmff_optimized_confs_with_params(
    const Molecule& molecule, const MmffConformerOptimizationParams& params) {
  // Filled from inside the callback in the same way as status above, and moved out only when the
  // operation has succeeded.
  std::vector<forcefields::ResultSlot> reports;
  auto result = run_operation(molecule, k_spec_with_mmff_optimized_confs_with_params, [&](OpContext& ctx) {
    return run_mmff_frame(ctx, [&](MmffWorkingSet& set) -> Result<void, MmffOptimizationFailure> {
      // This form names no conformer: the library gets the whole span and a thread count, and its
      // reports come back as a list.
      QM_TRY(reports, forcefields::optimize_mmff_conformers(
                          set.topology, set.mmff_sanitized, params.mmff_variant, set.cached_rings, set.prepared_rings,
                          set.conformers,
                          forcefields::MmffConformerOptimizationSettings{
                              .non_bonded_threshold = params.non_bonded_threshold,
                              .num_threads = params.num_threads,
                              .max_iterations = iteration_limit(params.max_iterations),
                              .ignore_interfragment_interactions = params.ignore_interfragment_interactions}));
      return {};
    });
  });
  if (!result) return fail(std::move(result).error());
  return MmffOptimizeMoleculeConfsResult{*std::move(result), std::move(reports)};
}

}  // namespace quillmere::facade
