// Relevance of cycle families and their grouping into unique ring families, for one component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/ringdecomposer/cycle_families.hpp"

namespace quillmere::ringdecomposer {

/// The outcome of classifying a component's sorted cycle families.
struct FamilyClassification {
  /// Weight buckets: bucket b holds the families [bucket_begin[b], bucket_begin[b + 1]).
  std::vector<std::size_t> bucket_begin;
  /// The k_b × k_b relation matrix of each bucket after grouping, row-major, from matrix_begin[b].
  std::vector<std::uint8_t> matrices;
  std::vector<std::size_t> matrix_begin;
  /// Unique ring family u lists the global family indices members[member_begin[u] .. member_begin[u + 1]).
  std::vector<std::size_t> members;
  std::vector<std::size_t> member_begin{0};

  [[nodiscard]] std::size_t bucket_count() const noexcept { return bucket_begin.empty() ? 0 : bucket_begin.size() - 1; }
  [[nodiscard]] bool related(std::size_t bucket, std::size_t i, std::size_t j) const noexcept {
    const std::size_t k = bucket_begin[bucket + 1] - bucket_begin[bucket];
    return matrices[matrix_begin[bucket] + i * k + j] != 0;
  }
  [[nodiscard]] std::size_t unique_family_count() const noexcept { return member_begin.size() - 1; }
  [[nodiscard]] std::span<const std::size_t> unique_family(std::size_t u) const noexcept {
    return std::span(members).subspan(member_begin[u], member_begin[u + 1] - member_begin[u]);
  }
};

/// Decides which families are relevant (their prototype is no GF(2) sum of strictly shorter
/// cycles), sets their `relevant` flags and groups the relevant ones of equal weight into unique
/// ring families: related when their prototypes differ by a sum of shorter cycles and their full
/// edge sets share an edge, closed transitively.
[[nodiscard]] FamilyClassification classify_cycle_families(const DecomposerGraph& graph,
                                                           const ShortestPathTables& tables,
                                                           std::vector<CycleFamily>& families);

/// One byte per component edge: 1 for every edge on any DAG path from the family's root to p or
/// to q, and for the family's closing edge or edges.
[[nodiscard]] std::vector<std::uint8_t> family_edge_bits(const CycleFamily& family, const DecomposerGraph& graph,
                                                         const ShortestPathTables& tables);

}  // namespace quillmere::ringdecomposer
