// Perception operation bodies: each calls one core routine on the context's blocks, checks what it
// returned, installs it and applies the declared derived-state effects in their fixed order.
#include "quillmere/facade/molecule/perception_ops.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "runtime/op_errors.hpp"
#include "quillmere/core/graph/radicals.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

namespace e = op_errors;
using errors::RingError;
using model::Topology;

// Inner is deduced from the argument, so callers can box an error without naming its type.
template <class Inner>
errors::Box<Inner> boxed(Inner inner) {
  return errors::Box<Inner>(std::move(inner));
}

OperationError rings_error(RingError error) { return OperationError::Rings{boxed(std::move(error))}; }

// The topology an operation reads without writing: its working copy once written, else the
// source's, read in place.
Result<const Topology*, OperationError> topology_for_reading(const OpContext& ctx) {
  const errors::BlockAccess& access = ctx.spec().access;
  // Either permission is enough, so an operation that declares only write access to the topology
  // may also read it.
  if (!(access.read | access.write).contains(k_block_topology)) return fail(e::access_denied(ctx.spec(), "topology"));
  return ctx.view_topology();
}

// Installs the unchanged input again before a failure is reported; a failed put-back is reported
// instead of the failure.
Result<void, OperationError> put_back(OpContext& ctx, Topology input, DerivedCache cache) {
  // Both blocks are moved in, so the caller has nothing left to work on and has to return once
  // this is done.
  QM_TRY_VOID(ctx.install_topology(std::move(input)));
  return ctx.install_derived_cache(std::move(cache));
}

// A routine that only reassigns bonds must keep the atom and bond rows and the adjacency, and hand
// back a valid topology.
std::optional<OperationError> rewritten_graph_error(std::string_view operation, const Topology& out,
                                                    const Topology& in) {
  auto mismatch = [&](std::string_view field, std::uint64_t actual, std::uint64_t expected) {
    return OperationError::InvalidAlgorithmResult{
        .operation = operation, .field = field, .actual = actual, .expected = expected};
  };
  if (out.atom_count() != in.atom_count()) return mismatch("atom", out.atom_count(), in.atom_count());
  if (out.bond_count() != in.bond_count()) return mismatch("bond", out.bond_count(), in.bond_count());
  // Adjacency has no count to report, so 1 and 0 serve as flags for found and expected mismatch.
  // The row counts are tested first, so a missing atom or bond is named as such and not as an
  // adjacency difference.
  if (!adjacency_eq(out.adjacency(), in.adjacency())) return mismatch("adjacency", 1, 0);
  return std::nullopt;
}

// Accepts only initialised information from the Approximate search with no ring families in it.
// The first failing test decides the reported field, and the 0 and 1 values are flags, not counts.
std::optional<OperationError> ring_info_mismatch(const core::SourceRingInfo& info) {
  auto mismatch = [](std::string_view field, std::uint64_t actual, std::uint64_t expected) {
    return OperationError::InvalidAlgorithmResult{
        .operation = "with_assigned_rings", .field = field, .actual = actual, .expected = expected};
  };
  if (!info.initialized()) return mismatch("initialized-ring-info", 0, 1);
  if (info.find_type() != core::RingFindType::Approximate) return mismatch("fast-ring-info", 0, 1);
  if (info.relevant_cycle_count() || !info.atom_ring_families().empty())
    return mismatch("unexpected-ring-family", 1, 0);
  // Taking the smaller row count keeps both row lookups in range when the two tables differ in
  // length.
  const std::uint64_t rings = std::min(info.atom_rings().row_count(), info.bond_rings().row_count());
  for (std::uint64_t i = 0; i < rings; ++i) {
    const std::uint64_t atoms = info.atom_rings().row(i).size();
    const std::uint64_t bonds = info.bond_rings().row(i).size();
    // A closed ring has as many bonds as atoms: six atoms need six bonds, so six atoms with five
    // bonds are reported as actual 5, expected 6.
    if (atoms != bonds) return mismatch("ring-bond", bonds, atoms);
  }
  return std::nullopt;
}

// The counterpart of ring_info_mismatch: here families are required and ordinary rings are
// refused. The Unknown find type is the one ring_family_info sets, so the two must change
// together.
std::optional<OperationError> ring_family_mismatch(const core::SourceRingInfo& info, const Topology& topology) {
  auto mismatch = [](std::string_view field, std::uint64_t actual, std::uint64_t expected) {
    return OperationError::InvalidAlgorithmResult{
        .operation = "with_assigned_ring_families_with_params", .field = field, .actual = actual, .expected = expected};
  };
  if (!info.relevant_cycle_count() || !info.initialized()) return mismatch("initialized-ring-families", 0, 1);
  if (info.find_type() != core::RingFindType::Unknown) return mismatch("ring-family-find-type", 0, 1);
  if (const std::uint64_t n = info.atom_rings().row_count() + info.bond_rings().row_count(); n != 0)
    return mismatch("unexpected-ordinary-rings", n, 0);
  const core::IndexRows& atoms = info.atom_ring_families();
  const core::IndexRows& bonds = info.bond_ring_families();
  if (bonds.row_count() != atoms.row_count()) return mismatch("ring-family-rows", bonds.row_count(), atoms.row_count());
  // Indices start at 0 and the reported expected value is the count, an exclusive limit. With 6
  // atoms, index 5 passes, while index 6 is reported as actual 6, expected 6.
  for (std::uint64_t r = 0; r < atoms.row_count(); ++r)
    for (std::uint64_t a : atoms.row(r))
      if (a >= topology.atom_count()) return mismatch("ring-family-atom-id", a, topology.atom_count());
  for (std::uint64_t r = 0; r < bonds.row_count(); ++r)
    for (std::uint64_t b : bonds.row(r))
      if (b >= topology.bond_count()) return mismatch("ring-family-bond-id", b, topology.bond_count());
  return std::nullopt;
}

// Ring-family ring information: only the families and their count, every index in range.
Result<core::SourceRingInfo, RingError> ring_family_info(const Topology& topology,
                                                         const core::RingSearchParams& params) {
  QM_TRY(core::RingFamilyAssignment families, core::compute_ring_families(topology, params));
  const core::IndexRows& atom_rows = families.atom_families;
  const core::IndexRows& bond_rows = families.bond_families;
  // The indices are checked before the families are moved into the ring information. A bad index
  // therefore surfaces as a RingError that names the atom or bond together with the count it
  // exceeded.
  for (std::uint64_t r = 0; r < atom_rows.row_count(); ++r)
    for (std::uint64_t a : atom_rows.row(r))
      if (a >= topology.atom_count())
        return fail(RingError{RingError::RingAtomOutOfRange{.atom = a, .atom_count = topology.atom_count()}});
  for (std::uint64_t r = 0; r < bond_rows.row_count(); ++r)
    for (std::uint64_t b : bond_rows.row(r))
      if (b >= topology.bond_count())
        return fail(RingError{RingError::RingBondOutOfRange{.bond = b, .bond_count = topology.bond_count()}});
  core::SourceRingInfo info =
      core::SourceRingInfo::new_empty(core::RingFindType::Unknown, topology.atom_count(), topology.bond_count());
  // atom_rows and bond_rows refer to the tables moved here, so neither may be read after this
  // call.
  info.set_ring_families(std::move(families.atom_families), std::move(families.bond_families),
                         families.relevant_cycle_count);
  return info;
}

}  // namespace

// ---- Valence -----------------------------------------------------------------------------------

Result<void, OperationError> assign_valence_operation_body(OpContext& ctx, bool strict) {
  // The topology is only viewed, and the cache is checked out after the valences have been
  // computed. A failed computation can therefore return at once, with nothing to put back.
  QM_TRY(const Topology* topology, topology_for_reading(ctx));
  auto rows = core::assign_valences(core::ValenceGraph(*topology), strict);
  if (!rows) return fail(OperationError::Valence{boxed(std::move(rows).error())});
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  cache.set_valence_rows(ValenceAssignment{rows->explicit_valence, rows->implicit_hydrogens});
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  // The state is updated after the new cache is installed, so the valence state is not renewed
  // while the slot still lacks the rows it stands for.
  QM_TRY_VOID(ctx.update_derived_states(k_state_valence));
  QM_TRY_VOID(preserve_unchanged_input_states(ctx, k_state_rings | k_state_16));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_assigned_valence_with_params(const Molecule& molecule, bool strict) {
  return run_operation(molecule, k_spec_with_assigned_valence_with_params,
                       [&](OpContext& ctx) { return assign_valence_operation_body(ctx, strict); });
}

Result<void, OperationError> assign_valence_with_params_(Molecule& receiver, bool strict) {
  return run_operation_in_place(receiver, k_spec_with_assigned_valence_with_params,
                                [&](OpContext& ctx) { return assign_valence_operation_body(ctx, strict); });
}

// ---- Kekule form -------------------------------------------------------------------------------

Result<void, OperationError> kekulize_operation_body(OpContext& ctx, const core::KekulizeParams& params) {
  // Both blocks stay in locals until the core routine has succeeded and its graph has been
  // checked. Each failure on that path goes through put_back, so the context gets its input again
  // before the error is returned.
  QM_TRY(Topology input, ctx.checkout_topology());
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  // A filled optional alone is not enough, since the data may remain after its bit was cleared.
  // Both conditions must hold before cached rings or valences are passed on, otherwise the routine
  // gets null.
  const bool rings_valid = cache.validity_bit.contains(k_state_rings) && cache.rings;
  std::optional<core::ValenceRows> valence;
  // The rows are kept in a local because the routine takes a pointer to them, which must stay
  // valid for the whole call.
  if (cache.validity_bit.contains(k_state_valence) && cache.valence) valence = cache.valence->rows();
  auto outcome = core::kekulize_with_state(input, params, nullptr, rings_valid ? &*cache.rings : nullptr,
                                           valence ? &*valence : nullptr);
  if (!outcome) {
    QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
    return fail(OperationError::Kekulize{boxed(std::move(outcome).error())});
  }
  // The check comes before any install because the ring and ring-family data kept below refer to
  // atoms and bonds by row. A changed row order or count would make them describe the wrong graph.
  if (auto bad = rewritten_graph_error("with_kekulized_bonds", outcome->topology, input)) {
    QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
    return fail(*std::move(bad));
  }
  QM_TRY_VOID(ctx.install_topology(std::move(outcome->topology)));
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));

  // Both kinds of row are needed. If the routine returns only one, it counts as none, and the
  // valence state is cleared further down.
  const bool rows = outcome->explicit_valence && outcome->implicit_hydrogens;
  if (rows) cache.set_valence_rows(ValenceAssignment{*outcome->explicit_valence, *outcome->implicit_hydrogens});
  // Ring information: none returned leaves the cached one standing, an uninitialised one clears it.
  const bool rings_were_valid = cache.validity_bit.contains(k_state_rings);
  const bool fresh_rings = outcome->ring_info && outcome->ring_info->initialized();
  if (fresh_rings) cache.rings = std::move(outcome->ring_info);
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  // Initialised rings from the routine replace the cached ones, and valid cached rings stand when
  // nothing came back. The ring state is cleared in the other cases: uninitialised rings came
  // back, or none came back and the cache had no valid ones.
  if (fresh_rings || (!outcome->ring_info && rings_were_valid)) {
    QM_TRY_VOID(ctx.update_derived_states(k_state_rings));
  } else {
    QM_TRY_VOID(ctx.clear_derived_states(k_state_rings));
  }
  if (rows) {
    QM_TRY_VOID(ctx.update_derived_states(k_state_valence));
  } else {
    QM_TRY_VOID(ctx.clear_derived_states(k_state_valence));
  }
  QM_TRY_VOID(ctx.clear_derived_states(k_state_8 | k_state_16 | k_state_64 | k_state_128));
  // The proof runs against the installed topology and cache, so this step has to stay behind both
  // installs.
  QM_TRY_VOID(ctx.preserve_derived_states(k_state_ring_families | k_state_32, &kekule_assignment_proof));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_kekulized_bonds_with_params(const Molecule& molecule,
                                                                  const core::KekulizeParams& params) {
  return run_operation(molecule, k_spec_with_kekulized_bonds_with_params,
                       [&](OpContext& ctx) { return kekulize_operation_body(ctx, params); });
}

// The in-place form runs the same body under the same spec, so both forms keep the same rules for
// the cache.
Result<void, OperationError> kekulize_bonds_with_params_(Molecule& receiver, const core::KekulizeParams& params) {
  return run_operation_in_place(receiver, k_spec_with_kekulized_bonds_with_params,
                                [&](OpContext& ctx) { return kekulize_operation_body(ctx, params); });
}

// ---- Aromaticity -------------------------------------------------------------------------------

Result<void, OperationError> aromaticity_operation_body(OpContext& ctx, core::AromaticityModel model) {
  QM_TRY(Topology input, ctx.checkout_topology());
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  // New rings are held apart from the cache until everything has succeeded. An earlier failure can
  // then put back the cache exactly as it was checked out.
  std::optional<core::SourceRingInfo> fresh;
  if (!(cache.rings && cache.validity_bit.contains(k_state_rings))) {
    auto computed = [&]() -> Result<core::SourceRingInfo, RingError> {
      return core::compute_ring_info(core::RingGraphView::of(input), false);
    }();
    if (!computed) {
      QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
      return fail(rings_error(std::move(computed).error()));
    }
    fresh = *std::move(computed);
  }
  // The valences of the bonds as given: an aromatic bond no longer tells how many hydrogens a ring
  // atom carries (pyrrole's NH), so those the perceived bonds leave out are pinned from them, as
  // sanitizing pins them. Rows that do not compute leave the perception to report its own error;
  // the MMFF94 model pins its own.
  std::optional<core::ValenceRows> given_rows;
  // When the rows do not compute, given_rows stays empty, rows becomes null and the pinning step
  // further down is skipped.
  if (model != core::AromaticityModel::Mmff94) {
    if (auto computed = core::assign_valences_checked(input)) given_rows = *std::move(computed);
  }
  const core::ValenceRows* rows = given_rows ? &*given_rows : nullptr;
  // fresh is empty only when the cache holds valid rings, so the cached optional is filled
  // whenever it is read here.
  auto perceived = core::set_aromaticity(input, fresh ? *fresh : *cache.rings, model, std::nullopt, rows);
  if (!perceived) {
    QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
    return fail(OperationError::Aromaticity{boxed(std::move(perceived).error())});
  }
  if (rows != nullptr) {
    // Pinning works on the perceived topology but with the rows of the original bonds, so those
    // rows must be computed before perception and kept until this call.
    auto pinned = core::adjust_hydrogens(perceived->topology, *rows);
    if (!pinned) {
      QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
      return fail(OperationError::Algorithm{.operation = "with_assigned_aromaticity_with_params",
                                            .detail = pinned.error().message()});
    }
    perceived->topology = std::move(pinned->first);
  }
  // Placed after the pinning, so one comparison with the input covers the changes of both
  // perception and pinning.
  if (auto bad = rewritten_graph_error("with_assigned_aromaticity", perceived->topology, input)) {
    QM_TRY_VOID(put_back(ctx, std::move(input), std::move(cache)));
    return fail(*std::move(bad));
  }
  QM_TRY_VOID(ctx.install_topology(std::move(perceived->topology)));
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));
  // The last point where the cache changes: no core routine or graph check can fail any more, so
  // put_back is not needed after it.
  if (fresh) cache.rings = std::move(fresh);
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  // The ring state is updated for cached rings as well as for new ones, since the graph check has
  // shown that the rows they refer to are unchanged.
  QM_TRY_VOID(ctx.update_derived_states(k_state_rings));
  // Valence goes because the bonds it was computed from have been rewritten. The rows pinned above
  // belong to the input's bonds and are not stored in the cache.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_valence | k_state_16 | k_state_64 | k_state_128));
  QM_TRY_VOID(ctx.update_derived_states(k_state_8));
  QM_TRY_VOID(ctx.preserve_derived_states(k_state_ring_families | k_state_32, &aromaticity_assignment_proof));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_assigned_aromaticity_with_params(const Molecule& molecule,
                                                                       core::AromaticityModel model) {
  return run_operation(molecule, k_spec_with_assigned_aromaticity_with_params,
                       [&](OpContext& ctx) { return aromaticity_operation_body(ctx, model); });
}

Result<void, OperationError> assign_aromaticity_with_params_(Molecule& receiver, core::AromaticityModel model) {
  return run_operation_in_place(receiver, k_spec_with_assigned_aromaticity_with_params,
                                [&](OpContext& ctx) { return aromaticity_operation_body(ctx, model); });
}

// ---- Radicals ----------------------------------------------------------------------------------

Result<void, OperationError> radicals_operation_body(OpContext& ctx) {
  // Only the topology is checked out, so the failure paths install that one block and have no
  // cache to return.
  QM_TRY(Topology topology, ctx.checkout_topology());
  auto assigned = core::assign_radicals(topology);
  if (!assigned) {
    QM_TRY_VOID(ctx.install_topology(std::move(topology)));
    return fail(OperationError::Radical{boxed(std::move(assigned).error())});
  }
  const std::vector<std::uint8_t>& row = assigned->radical_electrons;
  // The loop below uses the row's length as its limit, so a longer row would write past the last
  // atom and a shorter one would leave atoms without a new value.
  if (row.size() != topology.atom_count()) {
    // The count is read before the move, because the error is built after the topology has been
    // handed back.
    const std::uint64_t expected = topology.atom_count();
    QM_TRY_VOID(ctx.install_topology(std::move(topology)));
    return fail(OperationError::InvalidAlgorithmResult{.operation = "with_assigned_radicals",
                                                       .field = "radical-electron",
                                                       .actual = row.size(),
                                                       .expected = expected});
  }
  // The first change to the topology. Both failure paths lie above it, so what they put back is
  // still the input.
  for (std::size_t i = 0; i < row.size(); ++i)
    topology.mutable_atom_field(AtomId{i}, &model::AtomProperties::radical_electrons) = row[i];
  QM_TRY_VOID(ctx.install_topology(std::move(topology)));
  // The valence state is cleared here and no new rows are stored, so a later reader has to compute
  // them again. Rings and ring families stay, because only a field of each atom was written.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_valence | k_state_8 | k_state_16 | k_state_64 | k_state_128));
  QM_TRY_VOID(
      ctx.preserve_derived_states(k_state_rings | k_state_ring_families | k_state_32, &radical_assignment_proof));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_assigned_radicals(const Molecule& molecule) {
  // The body needs no parameters beyond the context, so its address is passed directly instead of
  // a lambda.
  return run_operation(molecule, k_spec_with_assigned_radicals, &radicals_operation_body);
}

Result<void, OperationError> assign_radicals_(Molecule& receiver) {
  return run_operation_in_place(receiver, k_spec_with_assigned_radicals, &radicals_operation_body);
}

// ---- Rings -------------------------------------------------------------------------------------

Result<void, OperationError> rings_operation_body(OpContext& ctx) {
  // Rings are always computed anew, even when the cache holds valid ones. The search and its check
  // finish before the cache is checked out, so a failure leaves no slot open.
  QM_TRY(const Topology* topology, topology_for_reading(ctx));
  auto info = core::compute_ring_info_for_graph(core::RingGraphView::of(*topology));
  if (!info) return fail(rings_error(std::move(info).error()));
  if (auto mismatch = ring_info_mismatch(*info)) return fail(*std::move(mismatch));
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  cache.rings = *std::move(info);
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  // Ring families do not survive a new ring assignment, while the ring-family operation preserves
  // rings. Assigning rings and then families keeps both, but the reverse order ends with rings
  // only.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_ring_families));
  QM_TRY_VOID(ctx.update_derived_states(k_state_rings));
  // The mask names the states other than rings and ring families, which the two steps above have
  // already settled.
  QM_TRY_VOID(preserve_unchanged_input_states(
      ctx, k_state_valence | k_state_8 | k_state_16 | k_state_32 | k_state_64 | k_state_128));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_assigned_rings(const Molecule& molecule) {
  return run_operation(molecule, k_spec_with_assigned_rings, &rings_operation_body);
}

Result<void, OperationError> assign_rings_(Molecule& receiver) {
  return run_operation_in_place(receiver, k_spec_with_assigned_rings, &rings_operation_body);
}

// ---- Ring families -----------------------------------------------------------------------------

Result<void, OperationError> ring_families_operation_body(OpContext& ctx, const core::RingSearchParams& params) {
  QM_TRY(const Topology* topology, topology_for_reading(ctx));
  auto info = ring_family_info(*topology, params);
  if (!info) return fail(rings_error(std::move(info).error()));
  // Runs after ring_family_info has built the result and before the cache is touched, so a
  // rejected result leaves the earlier families in place.
  if (auto mismatch = ring_family_mismatch(*info, *topology)) return fail(*std::move(mismatch));
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
  // Families have their own cache member, so ordinary rings already in the cache are not
  // overwritten.
  cache.ring_families = *std::move(info);
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  QM_TRY_VOID(ctx.update_derived_states(k_state_ring_families));
  // The ring state is in this mask because the topology was only read and the rings member was
  // left alone.
  QM_TRY_VOID(preserve_unchanged_input_states(
      ctx, k_state_rings | k_state_valence | k_state_8 | k_state_16 | k_state_32 | k_state_64 | k_state_128));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_assigned_ring_families_with_params(const Molecule& molecule,
                                                                         const core::RingSearchParams& params) {
  // The lambda captures params by reference, which holds because run_operation returns before the
  // caller's parameters go away.
  return run_operation(molecule, k_spec_with_assigned_ring_families_with_params,
                       [&](OpContext& ctx) { return ring_families_operation_body(ctx, params); });
}

Result<void, OperationError> assign_ring_families_with_params_(Molecule& receiver,
                                                               const core::RingSearchParams& params) {
  return run_operation_in_place(receiver, k_spec_with_assigned_ring_families_with_params,
                                [&](OpContext& ctx) { return ring_families_operation_body(ctx, params); });
}

}  // namespace quillmere::facade
