// The companion tables of the operation declarations: the features they belong to, the invariant
// profile of every operation and the parity profile of those with a parity policy. Every row refers
// to its declaration in `k_op_specs`, so the tables cannot drift from it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "quillmere/facade/op_spec.hpp"

namespace quillmere::facade {

/// A named capability of the library.
struct FeatureSpec {
  // Rows refer to a feature by its position in `k_features` or by pointer, not by this name, and
  // the compile-time check below does not compare names, so a duplicate or misspelt one would
  // still compile.
  std::string_view name;
  // A coarse group for the feature. The table uses four: chemistry, coordinates, forcefields and
  // fingerprints.
  std::string_view category;
  std::string_view docs;
};

/// In the order the support matrix first names them.
inline constexpr std::array<FeatureSpec, 17> k_features{{
    {"cap-stereoisomers", "chemistry", "Source-ordered lazy stereoisomer enumeration and upper-bound counts."},
    {"cap-reaction", "chemistry", "Source-backed reaction products and restricted in-place application."},
    {"cap-alignment", "coordinates", "Source-backed molecular and conformer alignment over detached values."},
    {"cap-conformer", "coordinates", "Source-backed distance geometry and independent 3D conformer storage."},
    {"cap-tautomer", "chemistry", "Source-backed ordered tautomer enumeration and canonical selection."},
    {"cap-forcefields", "forcefields", "Prepared UFF parameter queries and coordinate-only optimization."},
    {"cap-fingerprints", "fingerprints", "Fingerprint values and source-defined atom-code CIP transformation."},
    {"cap-sanitize", "chemistry", "Molecule sanitization and chemistry-problem detection over molecule topology."},
    {"cap-kekulize", "chemistry", "Kekule bond assignment over molecule topology."},
    {"cap-aromaticity", "chemistry", "Aromatic atom and bond assignment over molecule topology."},
    {"cap-valence", "chemistry", "Explicit- and implicit-valence assignment over molecule topology."},
    {"cap-radicals", "chemistry", "Automatic radical-electron assignment over molecule topology."},
    {"cap-rings", "chemistry", "Ring and ring-family assignment over molecule topology."},
    {"cap-stereo", "chemistry",
     "Chiral-tag assignment, potential-stereochemistry perception and modern CIP labeling over molecule topology."},
    {"cap-hydrogens", "chemistry", "Explicit-hydrogen topology transformations."},
    {"cap-transforms", "coordinates", "Detached coordinate transforms and atom-position replacement."},
    {"cap-depict", "coordinates",
     "Source-backed 2D coordinate generation that leaves existing 3D conformers unchanged; parity is still open "
     "for one partial-fragment sampling path."},
}};

// Pairs an operation with its feature. Both pointers refer to elements of namespace-scope
// constexpr arrays, so a row owns nothing and stays valid for the whole program.
struct SupportMatrixRow {
  const FeatureSpec* feature;
  const MoleculeOpSpec* operation;  // present in every row of this table
};

// The profile is not a unique key: `with_atom_pair_atom_code` and `with_cip_labels_with_options`
// both carry "weak_cip_label_assignment". Identify a row by its operation.
struct InvariantRow {
  const MoleculeOpSpec* operation;
  std::string_view profile;
};

// Exists only for operations with a parity policy, so a position in the parity table is not a
// declaration index; go through `operation` instead.
struct ParityRow {
  const MoleculeOpSpec* operation;
  const FeatureSpec* feature;
  std::string_view profile;
  std::optional<std::string_view> rdkit_version;
};

namespace detail {

// One line per declaration, in declaration order: feature index, invariant profile, parity profile
// (empty for the operations whose parity policy is NotApplicable).
struct CatalogueLine {
  // Must equal the method name of the declaration at the same index; this is what ties a line to
  // its declaration.
  std::string_view method;
  // Zero-based index into `k_features`, 0 to 16. Inserting a feature in the middle of that table
  // shifts every later index used here.
  std::size_t feature;
  // Free text as far as the compile-time check goes: a wrong profile here is not detected.
  std::string_view invariant;
  // Only its emptiness is checked, against the declaration's parity policy; the wording is not.
  std::string_view parity;
};

// The size is fixed at 38. A missing line would leave a value-initialised one at the end, whose
// empty method matches no named declaration, while a surplus line does not compile.
inline constexpr std::array<CatalogueLine, 38> k_catalogue_lines{{
    {"enumerate_stereoisomers_with_options", 0, "lazy_stereoisomer_source_candidates", "python_stereoisomer_enumeration_rdkit"},
    {"enumerate_stereoisomers_with_random_bits", 0, "lazy_stereoisomer_source_candidates", "python_stereoisomer_enumeration_rdkit"},
    {"reaction_products_with_params", 1, "reaction_reconstruction_checked_row_origins_ordered_product_sets", "reaction_runner_rdkit_single_input"},
    {"run", 1, "reaction_multi_input_checked_origins_ordered_product_sets", "reaction_runner_rdkit_multiple_inputs"},
    {"reaction_products_from_inputs", 1, "reaction_multi_input_checked_origins_ordered_product_sets", "reaction_runner_rdkit_multiple_inputs"},
    {"apply_reaction_with_params", 1, "reaction_apply_source_bool_compact_mapping_all_coordinate_sets", "reaction_runner_rdkit_restricted_apply"},
    {"with_alignment_to_with_params", 2, "coordinate_alignment_source_ordered_report", "with_alignment_to_rdkit"},
    {"with_aligned_conformers_with_params", 2, "coordinate_alignment_source_ordered_report", "with_aligned_conformers_rdkit"},
    {"with_3d_conformer_with_params", 3, "conformer77_preserve_2d_and_chemistry", "conformer77_source_generation"},
    {"with_3d_conformer_result_with_params", 3, "conformer77_preserve_2d_and_chemistry", "conformer77_source_generation"},
    {"with_3d_conformers_with_params", 3, "conformer77_preserve_2d_and_chemistry", "conformer77_source_generation"},
    {"with_3d_conformers_result_with_params", 3, "conformer77_preserve_2d_and_chemistry", "conformer77_source_generation"},
    {"enumerate_tautomers_with_params", 4, "tautomer_source_state_and_shared_coordinates", "tautomer_current_v1_source_5000"},
    {"canonical_tautomer_with_params", 4, "tautomer_source_state_and_shared_coordinates", "tautomer_current_v1_source_5000"},
    {"with_mmff_optimized_with_params", 5, "mmff_preparation_and_coordinates_value", "mmff_complete_optimization_rdkit"},
    {"with_mmff_optimized_confs_with_params", 5, "mmff_preparation_and_coordinates_value", "mmff_complete_optimization_rdkit"},
    {"with_atom_pair_atom_code", 6, "weak_cip_label_assignment", "atom_pair_atom_code_guarded_cip_rdkit"},
    {"with_uff_optimized_with_params", 5, "uff_coordinate_only_prepared_value", "uff_single_optimization_rdkit"},
    {"with_uff_optimized_confs_with_params", 5, "uff_conformers_coordinate_only_prepared_value", "uff_conformer_optimization_rdkit"},
    {"sanitize_with_params", 7, "weak_sanitize_topology_state", "sanitize_rdkit"},
    {"with_kekulized_bonds_with_params", 8, "weak_kekulize_bond_assignment", "kekulize_rdkit"},
    {"with_assigned_aromaticity_with_params", 9, "weak_aromaticity_assignment", "assign_aromaticity_rdkit"},
    {"with_assigned_valence_with_params", 10, "weak_valence_cache_assignment", "assign_valence_rdkit"},
    {"with_assigned_radicals", 11, "weak_radical_assignment", "assign_radicals_rdkit"},
    {"with_assigned_rings", 12, "weak_ring_cache_assignment", "fast_find_rings_rdkit"},
    {"with_assigned_ring_families_with_params", 12, "weak_ring_family_cache_assignment", "find_ring_families_rdkit"},
    {"with_chiral_tags_from_structure_with_params", 13, "weak_structure_tag_assignment", "assign_chiral_tags_from_structure_rdkit"},
    {"potential_stereo_with_params", 13, "weak_potential_stereo_cleanup", "find_potential_stereo_rdkit"},
    {"with_cip_labels_with_options", 13, "weak_cip_label_assignment", "assign_cip_labels_rdkit"},
    {"with_hydrogens_with_params", 14, "strong_topology_with_coordinates", "add_hydrogens_rdkit"},
    {"without_hydrogens_with_params", 14, "strong_topology_with_coordinates", "remove_hydrogens_rdkit"},
    {"with_atom_position_with_params", 15, "coordinate_atom_position", "set_atom_position_rdkit"},
    {"with_2d_coordinate_block_with_params", 15, "manual_coordinate_input", ""},
    {"with_3d_coordinates_with_params", 15, "manual_coordinate_input", ""},
    {"with_added_3d_conformer_with_params", 15, "manual_coordinate_input", ""},
    {"with_only_3d_conformer_with_params", 15, "manual_coordinate_input", ""},
    {"with_cleared_3d_conformers", 15, "manual_coordinate_input", ""},
    {"with_2d_coordinates_with_params", 16, "coordinate_2d_layout", "compute_2d_coordinates_rdkit"},
}};

// Each line names its declaration's method, a parity profile exactly when the declaration has a
// parity policy, and the features appear in the order of the feature table.
consteval bool catalogue_lines_match() {
  // Number of distinct features met so far, which is also the only new index the next line may
  // introduce.
  std::size_t next_feature = 0;
  // The bound comes from the declarations, not the lines: with more than 38 declarations the read
  // past the end of the lines is no constant expression, so compilation stops.
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const CatalogueLine& line = k_catalogue_lines[i];
    // The comparison is by position, so two swapped lines fail even though both names exist. The
    // range test also protects the later indexing of `k_features`.
    if (line.method != k_op_specs[i].method || line.feature >= k_features.size()) return false;
    // Both sides must agree: an empty profile needs NotApplicable, and a non-empty one needs some
    // other policy.
    if (line.parity.empty() != (k_op_specs[i].parity == ParityPolicy::NotApplicable)) return false;
    // A feature may reappear but not be skipped. At `with_atom_pair_atom_code` six features are
    // known and index 6 is accepted as new; the UFF line after it goes back to 5, which is below 7
    // and passes.
    if (line.feature > next_feature) return false;
    if (line.feature == next_feature) ++next_feature;
  }
  // Rejects features at the end of the table that no operation uses.
  return next_feature == k_features.size();
}
// The tables below join lines and declarations by index alone, so their pairing rests on this
// check.
static_assert(catalogue_lines_match());

// Gives the parity table its exact size as a template argument, so it must count by the same
// condition that the table's loop filters by.
consteval std::size_t parity_row_count() {
  std::size_t n = 0;
  for (const CatalogueLine& line : k_catalogue_lines) n += line.parity.empty() ? 0 : 1;
  return n;
}

}  // namespace detail

/// One row per declaration, in declaration order.
inline constexpr std::array<SupportMatrixRow, 38> k_support_matrix = [] {
  std::array<SupportMatrixRow, 38> rows{};
  // Runs over all 38 rows, so none keeps the null pointers it was initialised with.
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = {&k_features[detail::k_catalogue_lines[i].feature], &k_op_specs[i]};
  return rows;
}();

inline constexpr std::array<InvariantRow, 38> k_invariant_matrix = [] {
  std::array<InvariantRow, 38> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {&k_op_specs[i], detail::k_catalogue_lines[i].invariant};
  return rows;
}();

/// The declarations with a parity policy, in declaration order; no row names an RDKit version.
inline constexpr std::array<ParityRow, detail::parity_row_count()> k_parity_matrix = [] {
  std::array<ParityRow, detail::parity_row_count()> rows{};
  // Write position, separate from `i` because skipped lines take no row. The five manual
  // coordinate operations at 32 to 36 are skipped, so `with_2d_coordinates_with_params` moves from
  // index 37 to row 32.
  std::size_t n = 0;
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const detail::CatalogueLine& line = detail::k_catalogue_lines[i];
    // A looser filter than the one in `parity_row_count` would write past the end and fail to
    // compile; a stricter one would leave null rows at the end.
    if (line.parity.empty()) continue;
    rows[n++] = {&k_op_specs[i], &k_features[line.feature], line.parity, std::nullopt};
  }
  return rows;
}();

// 38 declarations less the five without a parity profile. Adding or removing an operation with a
// parity policy means changing this number too.
static_assert(k_parity_matrix.size() == 33);

}  // namespace quillmere::facade
