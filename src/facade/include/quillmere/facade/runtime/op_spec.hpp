// The 38 static operation declarations, generated from data/operations.toml, and the rules every
// row obeys.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "quillmere/facade/runtime/op_table.gen.hpp"

namespace quillmere::facade {

/// Every operation declaration, in the fixed public order the catalogue lists them.
inline constexpr const std::array<MoleculeOpSpec, 38>& k_op_specs = detail::k_op_rows;

// Each operation body names its own record; the in-place form runs under the same one.
inline constexpr const MoleculeOpSpec& k_spec_enumerate_stereoisomers_with_options = k_op_specs[0];
inline constexpr const MoleculeOpSpec& k_spec_enumerate_stereoisomers_with_random_bits = k_op_specs[1];
inline constexpr const MoleculeOpSpec& k_spec_reaction_products_with_params = k_op_specs[2];
inline constexpr const MoleculeOpSpec& k_spec_run = k_op_specs[3];
inline constexpr const MoleculeOpSpec& k_spec_reaction_products_from_inputs = k_op_specs[4];
inline constexpr const MoleculeOpSpec& k_spec_apply_reaction_with_params = k_op_specs[5];
inline constexpr const MoleculeOpSpec& k_spec_with_alignment_to_with_params = k_op_specs[6];
inline constexpr const MoleculeOpSpec& k_spec_with_aligned_conformers_with_params = k_op_specs[7];
inline constexpr const MoleculeOpSpec& k_spec_with_3d_conformer_with_params = k_op_specs[8];
inline constexpr const MoleculeOpSpec& k_spec_with_3d_conformer_result_with_params = k_op_specs[9];
inline constexpr const MoleculeOpSpec& k_spec_with_3d_conformers_with_params = k_op_specs[10];
inline constexpr const MoleculeOpSpec& k_spec_with_3d_conformers_result_with_params = k_op_specs[11];
inline constexpr const MoleculeOpSpec& k_spec_enumerate_tautomers_with_params = k_op_specs[12];
inline constexpr const MoleculeOpSpec& k_spec_canonical_tautomer_with_params = k_op_specs[13];
inline constexpr const MoleculeOpSpec& k_spec_with_mmff_optimized_with_params = k_op_specs[14];
inline constexpr const MoleculeOpSpec& k_spec_with_mmff_optimized_confs_with_params = k_op_specs[15];
inline constexpr const MoleculeOpSpec& k_spec_with_atom_pair_atom_code = k_op_specs[16];
inline constexpr const MoleculeOpSpec& k_spec_with_uff_optimized_with_params = k_op_specs[17];
inline constexpr const MoleculeOpSpec& k_spec_with_uff_optimized_confs_with_params = k_op_specs[18];
inline constexpr const MoleculeOpSpec& k_spec_sanitize_with_params = k_op_specs[19];
inline constexpr const MoleculeOpSpec& k_spec_with_kekulized_bonds_with_params = k_op_specs[20];
inline constexpr const MoleculeOpSpec& k_spec_with_assigned_aromaticity_with_params = k_op_specs[21];
inline constexpr const MoleculeOpSpec& k_spec_with_assigned_valence_with_params = k_op_specs[22];
inline constexpr const MoleculeOpSpec& k_spec_with_assigned_radicals = k_op_specs[23];
inline constexpr const MoleculeOpSpec& k_spec_with_assigned_rings = k_op_specs[24];
inline constexpr const MoleculeOpSpec& k_spec_with_assigned_ring_families_with_params = k_op_specs[25];
inline constexpr const MoleculeOpSpec& k_spec_with_chiral_tags_from_structure_with_params = k_op_specs[26];
inline constexpr const MoleculeOpSpec& k_spec_potential_stereo_with_params = k_op_specs[27];
inline constexpr const MoleculeOpSpec& k_spec_with_cip_labels_with_options = k_op_specs[28];
inline constexpr const MoleculeOpSpec& k_spec_with_hydrogens_with_params = k_op_specs[29];
inline constexpr const MoleculeOpSpec& k_spec_without_hydrogens_with_params = k_op_specs[30];
inline constexpr const MoleculeOpSpec& k_spec_with_atom_position_with_params = k_op_specs[31];
inline constexpr const MoleculeOpSpec& k_spec_with_2d_coordinate_block_with_params = k_op_specs[32];
inline constexpr const MoleculeOpSpec& k_spec_with_3d_coordinates_with_params = k_op_specs[33];
inline constexpr const MoleculeOpSpec& k_spec_with_added_3d_conformer_with_params = k_op_specs[34];
inline constexpr const MoleculeOpSpec& k_spec_with_only_3d_conformer_with_params = k_op_specs[35];
inline constexpr const MoleculeOpSpec& k_spec_with_cleared_3d_conformers = k_op_specs[36];
inline constexpr const MoleculeOpSpec& k_spec_with_2d_coordinates_with_params = k_op_specs[37];

/// Looks a declaration up by its `method` text (a linear scan; 38 rows). Nothing when no row has it.
[[nodiscard]] constexpr const MoleculeOpSpec* find_op_spec(std::string_view method) noexcept {
  for (const MoleculeOpSpec& spec : k_op_specs) {
    if (spec.method == method) return &spec;
  }
  return nullptr;
}

/// Rules of a declaration row, numbered as in `first_broken_rule`.
enum class DeclarationRule : std::uint8_t {
  None = 0,
  AccessDisjoint = 1,       // read and write sets are disjoint
  MayMutateIsWrite = 2,     // may_mutate equals the write set
  AutoRemapWithinWrite = 3, // auto_remap lies within the write set
  EffectsDisjoint = 4,      // the four derived-effect masks are pairwise disjoint
  EffectAuthority = 5,      // changing derived state needs derived_cache write and may_mutate
  OperationDefined = 6,     // operation_defined only on the four allow-listed rows, and there 4
  ClearComputed = 7,
  Assign = 8,
  TautomerTransition = 9,
  StereoisomerTransition = 10,
  ReactionTransition = 11,
  StrongMeansRowEdit = 12,  // Strong exactly for Compacting, Appending and Reconstruction edits
};

/// The first rule a declaration breaks, or `DeclarationRule::None`. Compile-time checks over the
/// table and the runtime tests both use it; the runtime validator reports the same rules as errors.
[[nodiscard]] constexpr DeclarationRule first_broken_rule(const MoleculeOpSpec& s) noexcept {
  using R = DeclarationRule;
  const BlockSet write = s.access.write;
  const DerivedEffects& e = s.derived_effects;
  const auto m = s.method;
  auto topo_props_authority = [&] {
    constexpr BlockSet tp = k_block_topology | k_block_properties;
    return write.contains(tp) && s.may_mutate.contains(tp);
  };
  auto four_owned = [&] {
    return s.access.read.empty() && write == k_all_blocks && s.may_mutate == k_all_blocks;
  };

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
  if (!e.operation_defined.empty()) {
    if (e.operation_defined != k_state_valence) return R::OperationDefined;
    const bool ok =
        (m == "with_hydrogens_with_params" && s.kind == OperationKind::Strong &&
         s.topology_edit == TopologyEditKind::Appending && s.requires_mapping == MappingRequirement::Required &&
         s.cip_state == CipStateEffect::ClearComputed && s.output == OperationOutput::Single &&
         s.access.read.empty() && write == k_all_blocks) ||
        m == "without_hydrogens_with_params" ||
        ((m == "sanitize_with_params" || m == "with_kekulized_bonds_with_params") &&
         s.kind == OperationKind::Weak && s.topology_edit == TopologyEditKind::Local &&
         s.requires_mapping == MappingRequirement::None && s.output == OperationOutput::Single &&
         s.access.read.empty() && write == BlockSet{13} && e.recompute == k_state_rings &&
         (m == "sanitize_with_params"
              ? e.preserve == DerivedState{32} && e.invalidate == DerivedState{218} &&
                    s.cip_state == CipStateEffect::ClearComputed
              : e.preserve == DerivedState{34} && e.invalidate == DerivedState{216} &&
                    s.cip_state == CipStateEffect::Preserve));
    if (!ok) return R::OperationDefined;
  }
  switch (s.cip_state) {
    case CipStateEffect::Preserve: break;
    case CipStateEffect::ClearComputed:
      if (!topo_props_authority()) return R::ClearComputed;
      break;
    case CipStateEffect::Assign:
      if (!topo_props_authority() || (m != "with_cip_labels_with_options" && m != "with_atom_pair_atom_code"))
        return R::Assign;
      break;
    case CipStateEffect::TautomerSourceTransition:
      if (!topo_props_authority() ||
          !((m == "enumerate_tautomers_with_params" && s.output == OperationOutput::Multiple) ||
            (m == "canonical_tautomer_with_params" && s.output == OperationOutput::Single)))
        return R::TautomerTransition;
      break;
    case CipStateEffect::StereoisomerSourceTransition:
      if ((m != "enumerate_stereoisomers_with_options" && m != "enumerate_stereoisomers_with_random_bits") ||
          s.output != OperationOutput::LazyMultiple || s.kind != OperationKind::Weak ||
          s.topology_edit != TopologyEditKind::None || s.requires_mapping != MappingRequirement::None ||
          !four_owned())
        return R::StereoisomerTransition;
      break;
    case CipStateEffect::ReactionSourceTransition: {
      const bool multi = (m == "run" || m == "reaction_products_with_params" || m == "reaction_products_from_inputs") &&
                         s.output == OperationOutput::Multiple &&
                         s.topology_edit == TopologyEditKind::Reconstruction &&
                         s.requires_mapping == MappingRequirement::Reconstruction && s.auto_remap.empty();
      const bool single = m == "apply_reaction_with_params" && s.output == OperationOutput::Single &&
                          s.topology_edit == TopologyEditKind::Compacting &&
                          s.requires_mapping == MappingRequirement::Required && s.auto_remap == BlockSet{6};
      if (s.kind != OperationKind::Strong || !four_owned() || !(multi || single)) return R::ReactionTransition;
      break;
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
  std::size_t operation_defined_rows = 0;
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const MoleculeOpSpec& s = k_op_specs[i];
    if (first_broken_rule(s) != DeclarationRule::None) return false;
    if (!s.semantic_preconditions.empty()) return false;
    if (!s.derived_effects.operation_defined.empty()) ++operation_defined_rows;
    for (std::size_t j = 0; j < i; ++j) {
      if (k_op_specs[j].method == s.method) return false;
    }
  }
  return operation_defined_rows == 4;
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
