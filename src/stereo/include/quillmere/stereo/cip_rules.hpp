// CIP sequence rules and the priority machinery over the hierarchical digraph: shallow rules,
// sphere-by-sphere comparison, stable insertion sorts, groups, rule sets and the descriptor-pairing
// rules 4b and 5.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/stereo/cip_digraph.hpp"

namespace quillmere::stereo {

enum class CipRuleKind : std::uint8_t {
  Rule1a,
  Rule1b,
  Rule2,
  Rule3,
  Rule4a,
  Rule4b,
  Rule4c,
  Rule5New,
  Rule6,
  RuleSet
};

/// One rule object. Rules 4b and 5New hold a reference descriptor (NONE inside a rule set); a rule
/// set is itself a rule and points at its rules. Sorters name rules by address, so a rule stays
/// where it was made.
struct CipRule {
  CipRuleKind kind = CipRuleKind::Rule1a;
  CipDescriptor reference = CipDescriptor::NONE;
  const std::vector<const CipRule*>* set_rules = nullptr;
};

/// A prefix of a rule set ending with the rule being applied.
using CipSorter = std::span<const CipRule* const>;

/// The budget of hierarchical comparisons: -1 (or any negative start) means no limit.
using CipBudget = std::int64_t;

struct CipPriority {
  bool is_unique = true;
  bool is_pseudo_asymmetric = false;
  /// How many comparisons of the sort had a magnitude of 2 or more (decided R-led against S-led).
  std::uint32_t enantiomorphic_comparisons = 0;
};

/// An ordered list of rules, owned.
class CipRuleSet {
 public:
  /// `NoSequenceRuleProvided` for an empty list.
  [[nodiscard]] static Result<CipRuleSet, CipLabelerError> make(std::span<const CipRuleKind> kinds);
  CipRuleSet(const CipRuleSet&) = delete;
  CipRuleSet& operator=(const CipRuleSet&) = delete;
  CipRuleSet(CipRuleSet&&) = default;
  CipRuleSet& operator=(CipRuleSet&&) = default;

  [[nodiscard]] CipSorter rules() const noexcept { return impl_->pointers; }
  [[nodiscard]] std::size_t size() const noexcept { return impl_->pointers.size(); }
  /// The rule set as a one-rule sorter, as label sorting uses it.
  [[nodiscard]] CipSorter as_single_rule_list() const noexcept { return {&impl_->self_pointer, 1}; }
  /// Sorts `edges` of `node` by the whole rule set, each rule exhausted before the next.
  [[nodiscard]] Result<CipPriority, CipLabelerError> prioritise(CipDigraph& g, CipBudget& budget, std::uint32_t node,
                                                                std::vector<std::uint32_t>& edges) const;

 private:
  // Held apart so that moving the set keeps every rule address that a sorter holds.
  struct Impl {
    std::vector<CipRule> rules;
    std::vector<const CipRule*> pointers;
    CipRule self;
    const CipRule* self_pointer = nullptr;
  };
  CipRuleSet() = default;
  std::unique_ptr<Impl> impl_;
};

/// [Rule1a, Rule1b, Rule2].
[[nodiscard]] CipRuleSet constitutional_rule_set();
/// All nine rules, 1a to 6.
[[nodiscard]] CipRuleSet full_rule_set();

/// The shallow comparison of one rule: positive when the first edge's branch ranks higher.
[[nodiscard]] Result<int, CipLabelerError> rule_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                        std::uint32_t a, std::uint32_t b,
                                                        std::optional<CipSorter> sorter = std::nullopt);
/// The comparison of one rule sphere by sphere; each call spends one unit of budget.
[[nodiscard]] Result<int, CipLabelerError> compare_hierarchical(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                                std::uint32_t a, std::uint32_t b,
                                                                std::optional<CipSorter> sorter = std::nullopt);
/// Up before down; then each rule of the sorter with its own prefix as sorter.
[[nodiscard]] Result<int, CipLabelerError> compare_by_rules(CipDigraph& g, CipBudget& budget, CipSorter sorter,
                                                            std::uint32_t node, std::uint32_t a, std::uint32_t b,
                                                            bool deep);
/// Stable insertion sort of `edges` of `node`, highest priority first.
[[nodiscard]] Result<CipPriority, CipLabelerError> prioritise(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                              std::uint32_t node, std::vector<std::uint32_t>& edges,
                                                              bool deep,
                                                              std::optional<CipSorter> sorter = std::nullopt);
/// Splits a sorted list into runs of equal priority (adjacent edges compared).
[[nodiscard]] Result<std::vector<std::vector<std::uint32_t>>, CipLabelerError> get_groups(
    CipDigraph& g, CipBudget& budget, CipSorter sorter, const std::vector<std::uint32_t>& sorted);
/// `UnexpectedUpEdgeOrdering` when only one of the two edges is its node's up edge.
[[nodiscard]] Result<bool, CipLabelerError> are_up_edges(const CipDigraph& g, std::uint32_t node_a,
                                                         std::uint32_t node_b, std::uint32_t edge_a,
                                                         std::uint32_t edge_b);

/// 2 when `second` is an even permutation of `first`, 1 when odd, 0 when not a permutation.
/// `ParityVectorsMustHaveSize4` unless both hold four entries.
[[nodiscard]] Result<int, CipLabelerError> carrier_parity(std::span<const std::uint32_t> first,
                                                          std::span<const std::uint32_t> second);

// ---- Descriptor lists of rules 4b and 5 ----------------------------------------------------------

using DescriptorList = std::vector<CipDescriptor>;

/// +1 when the first list pairs like with its reference where the second does not, -1 the other
/// way, 0 when no position decides. `DescriptorListLengthMismatch` for lists of different lengths.
[[nodiscard]] Result<int, CipLabelerError> compare_descriptor_lists(const DescriptorList& x, const DescriptorList& y);
/// Orders lists so that a list ranked higher comes first; all must have the first one's length.
[[nodiscard]] Result<void, CipLabelerError> sort_descriptor_lists(std::vector<DescriptorList>& lists);
/// The reference descriptors of the branch at `node`: empty, [R], [S] or [R, S].
[[nodiscard]] Result<std::vector<CipDescriptor>, CipLabelerError> reference_descriptors(
    const CipRule& rule, std::optional<CipSorter> sorter, CipDigraph& g, CipBudget& budget, std::uint32_t node);

}  // namespace quillmere::stereo
