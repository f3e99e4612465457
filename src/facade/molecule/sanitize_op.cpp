// The sanitize operation body: driver call, identity checks, installs and derived-state effects.
#include "quillmere/facade/molecule/sanitize_op.hpp"

#include <limits>
#include <utility>

#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using model::Topology;

// Runs the sanitize driver on a molecule's topology and brings the other blocks and the
// derived-state bits into line with the result. The body checks the topology out of the context;
// on a driver error or a changed graph identity it puts the input back before returning the error.
// Once the new topology is installed, valence rows, ring info and the aromatic ring count follow
// in that order. Both public entry points pass the same body and spec, one to the copying runner
// and one to the in-place runner.
constexpr std::string_view k_operation = "sanitize";

// Carries the first difference found, in the shape InvalidAlgorithmResult needs. Checks that have
// no natural number to report use 1 against 0.
struct IdentityMismatch {
  std::string_view field;
  std::uint64_t actual;
  std::uint64_t expected;
};

// The graph identity the driver must keep: counts, ids, endpoints (a bond the clean-up turns dative
// may trade its ends), adjacency and substance groups. Atom properties, bond orders, flags, stereo and
// stereo groups may change.
std::optional<IdentityMismatch> identity_mismatch(const Topology& out, const Topology& in) {
  // The counts are compared first because the loops below index the result by the input's size.
  if (out.atom_count() != in.atom_count()) return IdentityMismatch{"atom", out.atom_count(), in.atom_count()};
  if (out.bond_count() != in.bond_count()) return IdentityMismatch{"bond", out.bond_count(), in.bond_count()};
  for (std::size_t i = 0; i < in.atoms().size(); ++i)
    if (out.atoms()[i].id != in.atoms()[i].id)
      return IdentityMismatch{"atom identity", index(out.atoms()[i].id), index(in.atoms()[i].id)};
  for (std::size_t i = 0; i < in.bonds().size(); ++i)
    if (!sanitize_keeps_bond(out.bonds()[i], in.bonds()[i]))
      return IdentityMismatch{"bond identity or endpoints", 1, 0};
  if (!adjacency_eq(out.adjacency(), in.adjacency())) return IdentityMismatch{"adjacency", 1, 0};
  if (!std::ranges::equal(out.substance_groups(), in.substance_groups()))
    return IdentityMismatch{"substance groups", 1, 0};
  return std::nullopt;
}

}  // namespace

Result<void, OperationError> sanitize_operation_body(OpContext& ctx, core::SanitizeOperations operations) {
  QM_TRY(Topology input, ctx.checkout_topology());
  auto outcome = core::sanitize_topology(input, operations);
  if (!outcome) {
    // The input goes back first so that the context is not left without a topology. If this
    // install fails, its error is returned instead of the driver's.
    QM_TRY_VOID(ctx.install_topology(std::move(input)));
    return fail(OperationError::Sanitize{errors::Box<errors::SanitizeError>(std::move(outcome).error())});
  }
  // The mismatch holds plain numbers and a view of a string literal, so it stays valid after the
  // input is moved away in this branch.
  if (const auto mismatch = identity_mismatch(outcome->topology, input)) {
    QM_TRY_VOID(ctx.install_topology(std::move(input)));
    return fail(OperationError::InvalidAlgorithmResult{.operation = k_operation,
                                                       .field = mismatch->field,
                                                       .actual = mismatch->actual,
                                                       .expected = mismatch->expected});
  }
  QM_TRY_VOID(ctx.install_topology(std::move(outcome->topology)));
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));

  // Checked rows win over lenient ones. Both operands are lvalues of one type, so the reference
  // binds to the chosen member without a copy.
  std::optional<core::ValenceRows>& rows =
      outcome->checked_valences ? outcome->checked_valences : outcome->lenient_valences;
  if (!rows) {
    QM_TRY_VOID(ctx.clear_derived_states(k_state_valence));
  } else {
    QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
    cache.set_valence_rows(ValenceAssignment{rows->explicit_valence, rows->implicit_hydrogens});
    QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
    QM_TRY_VOID(ctx.update_derived_states(k_state_valence));
  }
  if (!outcome->ring_info) {
    QM_TRY_VOID(ctx.clear_derived_states(k_state_rings));
  } else {
    QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
    cache.rings = std::move(outcome->ring_info);
    QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
    QM_TRY_VOID(ctx.update_derived_states(k_state_rings));
  }
  // This runs after the updates above, so the spec's invalidate set must leave out valence and
  // rings if their fresh marks are to survive.
  QM_TRY_VOID(ctx.clear_derived_states(k_spec_sanitize_with_params.derived_effects.invalidate));
  QM_TRY_VOID(preserve_sanitize_identity_state(ctx));
  QM_TRY_VOID(ctx.check_cip_state_contract());

  // The optional is tested, not its value: a count of 0 is still stored, while a missing count
  // leaves the properties block untouched.
  if (!outcome->aromatic_ring_count) return {};
  const std::uint64_t count = *outcome->aromatic_ring_count;
  // The property is a signed 32-bit integer: 2147483647 passes, 2147483648 fails here, before the
  // cast below could change its value.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return fail(OperationError::Sanitize{errors::Box<errors::SanitizeError>(errors::SanitizeError::Aromaticity{
        .stage = errors::SanitizeStage::SetAromaticity,
        .source = errors::AromaticityError::IntegerOverflow{.field = "source numArom int"}})});
  QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
  if (auto r = properties.props.set_computed(model::PropertyText(model::keys::k_num_arom),
                                             model::PropertyValue::of_int(static_cast<std::int32_t>(count)));
      !r)
    return fail(OperationError::InvalidProperty{std::move(r).error()});
  return ctx.install_properties(std::move(properties));
}

Result<Molecule, OperationError> sanitize_with_params(const Molecule& molecule, core::SanitizeOperations operations) {
  return run_operation(molecule, k_spec_sanitize_with_params,
                       [&](OpContext& ctx) { return sanitize_operation_body(ctx, operations); });
}

Result<void, OperationError> sanitize_with_params_(Molecule& receiver, core::SanitizeOperations operations) {
  return run_operation_in_place(receiver, k_spec_sanitize_with_params,
                                [&](OpContext& ctx) { return sanitize_operation_body(ctx, operations); });
}

}  // namespace quillmere::facade
