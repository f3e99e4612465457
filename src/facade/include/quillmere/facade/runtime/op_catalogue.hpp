// The companion tables of the operation declarations: the features they belong to, the invariant
// profile of every operation and the parity profile of those with a parity policy. Every row refers
// to its declaration in `k_op_specs`, so the tables cannot drift from it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {

/// In the order the support matrix first names them.
inline constexpr const auto& k_features = detail::k_feature_rows;

struct SupportMatrixRow {
  const FeatureSpec* feature;
  const MoleculeOpSpec* operation;  // present in every row of this table
};

struct InvariantRow {
  const MoleculeOpSpec* operation;
  std::string_view profile;
};

struct ParityRow {
  const MoleculeOpSpec* operation;
  const FeatureSpec* feature;
  std::string_view profile;
  std::optional<std::string_view> rdkit_version;
};

namespace detail {

// Each line names its declaration's method, a parity profile exactly when the declaration has a
// parity policy, and the features appear in the order of the feature table.
consteval bool catalogue_lines_match() {
  std::size_t next_feature = 0;
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const CatalogueLine& line = k_catalogue_lines[i];
    if (line.method != k_op_specs[i].method || line.feature >= k_features.size()) return false;
    if (line.parity.empty() != (k_op_specs[i].parity == ParityPolicy::NotApplicable)) return false;
    if (line.feature > next_feature) return false;
    if (line.feature == next_feature) ++next_feature;
  }
  return next_feature == k_features.size();
}
static_assert(catalogue_lines_match());

consteval std::size_t parity_row_count() {
  std::size_t n = 0;
  for (const CatalogueLine& line : k_catalogue_lines) n += line.parity.empty() ? 0 : 1;
  return n;
}

}  // namespace detail

/// One row per declaration, in declaration order.
inline constexpr std::array<SupportMatrixRow, k_op_specs.size()> k_support_matrix = [] {
  std::array<SupportMatrixRow, k_op_specs.size()> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = {&k_features[detail::k_catalogue_lines[i].feature], &k_op_specs[i]};
  return rows;
}();

inline constexpr std::array<InvariantRow, k_op_specs.size()> k_invariant_matrix = [] {
  std::array<InvariantRow, k_op_specs.size()> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {&k_op_specs[i], detail::k_catalogue_lines[i].invariant};
  return rows;
}();

/// The declarations with a parity policy, in declaration order; no row names an RDKit version.
inline constexpr std::array<ParityRow, detail::parity_row_count()> k_parity_matrix = [] {
  std::array<ParityRow, detail::parity_row_count()> rows{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < k_op_specs.size(); ++i) {
    const detail::CatalogueLine& line = detail::k_catalogue_lines[i];
    if (line.parity.empty()) continue;
    rows[n++] = {&k_op_specs[i], &k_features[line.feature], line.parity, std::nullopt};
  }
  return rows;
}();

}  // namespace quillmere::facade
