// The static operation declarations, generated from data/operations.toml, and the rules every row
// obeys. The rules that name particular operations read them from the generated table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "quillmere/facade/runtime/op_table.gen.hpp"

namespace quillmere::facade {

/// Every operation declaration, in the fixed public order the catalogue lists them.
inline constexpr const auto& k_op_specs = detail::k_op_rows;

/// Looks a declaration up by its `method` text (a linear scan of the table). Nothing when no row has it.
[[nodiscard]] constexpr const MoleculeOpSpec* find_op_spec(std::string_view method) noexcept {
  for (const MoleculeOpSpec& spec : k_op_specs) {
    if (spec.method == method) return &spec;
  }
  return nullptr;
}

/// Rules of a declaration row, numbered as in `first_broken_rule`.
enum class DeclarationRule : std::uint8_t {
  None = 0,
  AccessDisjoint = 1,        // read and write sets are disjoint
  MayMutateIsWrite = 2,      // may_mutate equals the write set
  AutoRemapWithinWrite = 3,  // auto_remap lies within the write set
  EffectsDisjoint = 4,       // the four derived-effect masks are pairwise disjoint
  EffectAuthority = 5,       // changing derived state needs derived_cache write and may_mutate
  OperationDefined = 6,      // operation_defined only as `operation_defined_approved` accepts it
  ClearComputed = 7,
  Assign = 8,
  TautomerTransition = 9,
  StereoisomerTransition = 10,
  ReactionTransition = 11,
  StrongMeansRowEdit = 12,  // Strong exactly for Compacting, Appending and Reconstruction edits
};

/// Whether a declaration's operation-defined effect is accepted: none at all, or the one of the row
/// its method is approved for, with as much of that row as the approval names.
[[nodiscard]] constexpr bool operation_defined_approved(const MoleculeOpSpec& s) noexcept {
  const DerivedEffects& d = s.derived_effects;
  if (d.operation_defined.empty()) return true;
  for (const detail::OperationDefinedApproval& a : detail::k_operation_defined_approvals) {
    if (a.method != s.method) continue;
    const MoleculeOpSpec& row = k_op_specs[a.row];
    const DerivedEffects& r = row.derived_effects;
    if (d.operation_defined != r.operation_defined) return false;
    if (a.match == detail::Approval::Method) return true;
    const bool shape = s.output == row.output && s.kind == row.kind && s.topology_edit == row.topology_edit &&
                       s.requires_mapping == row.requires_mapping && s.cip_state == row.cip_state &&
                       s.access.read == row.access.read && s.access.write == row.access.write;
    if (a.match == detail::Approval::Shape) return shape;
    return shape && d.recompute == r.recompute && d.preserve == r.preserve && d.invalidate == r.invalidate;
  }
  return false;
}

/// Whether a declaration's CIP transition is admissible. Clearing, assigning and the tautomer
/// transition need topology and properties write and may_mutate authority; the stereoisomer and
/// reaction transitions need all four blocks write-owned, and reactions a Strong kind. Assign and the
/// source transitions are accepted only under the method of a row that declares the same transition,
/// repeating that row's identity fields.
[[nodiscard]] constexpr bool cip_transition_admissible(const MoleculeOpSpec& s) noexcept {
  constexpr BlockSet tp = k_block_topology | k_block_properties;
  const bool authority = s.access.write.contains(tp) && s.may_mutate.contains(tp);
  const bool four_owned = s.access.read.empty() && s.access.write == k_all_blocks && s.may_mutate == k_all_blocks;
  const MoleculeOpSpec* row = find_op_spec(s.method);
  if (s.cip_state == CipStateEffect::Preserve) return true;
  if (s.cip_state == CipStateEffect::ClearComputed) return authority;
  if (row == nullptr || row->cip_state != s.cip_state) return false;
  switch (s.cip_state) {
    case CipStateEffect::Assign:
      return authority;
    case CipStateEffect::TautomerSourceTransition:
      return authority && s.output == row->output;
    case CipStateEffect::StereoisomerSourceTransition:
      return four_owned && s.output == row->output && s.kind == row->kind && s.topology_edit == row->topology_edit &&
             s.requires_mapping == row->requires_mapping;
    case CipStateEffect::ReactionSourceTransition:
      return s.kind == OperationKind::Strong && four_owned && s.output == row->output &&
             s.topology_edit == row->topology_edit && s.requires_mapping == row->requires_mapping &&
             s.auto_remap == row->auto_remap;
    default:
      return true;
  }
}

/// The first rule a declaration breaks, or `DeclarationRule::None`. Compile-time checks over the
/// table and the runtime tests both use it; the runtime validator reports the same rules as errors.
[[nodiscard]] constexpr DeclarationRule first_broken_rule(const MoleculeOpSpec& s) noexcept {
  using R = DeclarationRule;
  const BlockSet write = s.access.write;
  const DerivedEffects& e = s.derived_effects;

  if (s.access.read.intersects(write)) return R::AccessDisjoint;
  if (s.may_mutate != write) return R::MayMutateIsWrite;
  if (!write.contains(s.auto_remap)) return R::AutoRemapWithinWrite;
  if (e.recompute.intersects(e.preserve) || e.recompute.intersects(e.invalidate) ||
      e.recompute.intersects(e.operation_defined) || e.preserve.intersects(e.invalidate) ||
      e.preserve.intersects(e.operation_defined) || e.invalidate.intersects(e.operation_defined))
    return R::EffectsDisjoint;
  if (!(e.recompute | e.invalidate | e.operation_defined).empty() &&
      !(write.contains(k_block_derived_cache) && s.may_mutate.contains(k_block_derived_cache)))
    return R::EffectAuthority;
  if (!operation_defined_approved(s)) return R::OperationDefined;
  if (!cip_transition_admissible(s)) {
    switch (s.cip_state) {
      case CipStateEffect::ClearComputed:
        return R::ClearComputed;
      case CipStateEffect::Assign:
        return R::Assign;
      case CipStateEffect::TautomerSourceTransition:
        return R::TautomerTransition;
      case CipStateEffect::StereoisomerSourceTransition:
        return R::StereoisomerTransition;
      default:
        return R::ReactionTransition;
    }
  }
  const bool row_edit = s.topology_edit == TopologyEditKind::Compacting ||
                        s.topology_edit == TopologyEditKind::Appending ||
                        s.topology_edit == TopologyEditKind::Reconstruction;
  if ((s.kind == OperationKind::Strong) != row_edit) return R::StrongMeansRowEdit;
  return R::None;
}

namespace detail {
consteval bool table_is_consistent() {
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const MoleculeOpSpec& s = k_op_specs[i];
    if (first_broken_rule(s) != DeclarationRule::None) return false;
    if (!s.semantic_preconditions.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (k_op_specs[j].method == s.method) return false;
    }
  }
  // An approval repeats its own row, or names a method no row has.
  for (const OperationDefinedApproval& a : k_operation_defined_approvals) {
    if (a.row >= k_op_specs.size() || k_op_specs[a.row].derived_effects.operation_defined.empty()) return false;
    if (k_op_specs[a.row].method != a.method && find_op_spec(a.method) != nullptr) return false;
  }
  return true;
}
}  // namespace detail

// Lookups by method rely on unique names, and the runtime relies on every row obeying its rules.
static_assert(detail::table_is_consistent());

/// Whether an operation copies the receiver's descriptor query cache into its context (fixed per
/// operation for both its forms). The cache still reaches the result only for a Preserve or Assign
/// CIP state. Multiple-output operations never carry it.
[[nodiscard]] constexpr bool keeps_descriptor_cache(const MoleculeOpSpec& spec) noexcept {
  if (spec.output != OperationOutput::Single) return false;
  for (std::string_view m : detail::k_descriptor_cache_carriers) {
    if (m == spec.method) return true;
  }
  return false;
}

}  // namespace quillmere::facade
