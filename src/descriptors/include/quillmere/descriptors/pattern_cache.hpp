// The process-wide cache of compiled descriptor SMARTS and the helpers that list or count their
// matches in a molecule prepared for matching.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::descriptors {

/// A molecule ready for the matcher: the borrowed view and its prepared tables. Both borrow the
/// topology, rows and rings they were built from.
struct DescriptorMatchTarget {
  search::MatchTarget target;
  search::PreparedTarget prepared;
};

/// The target of a descriptor search. The topology is validated; given valence rows must hold one
/// entry per atom (explicit valence checked first); given rings must fit the atom and bond counts.
/// A failure is `Search` `Context` naming `function`.
[[nodiscard]] Result<DescriptorMatchTarget, DescriptorError> descriptor_match_target(
    const model::Topology& topology, std::optional<ValenceRowsView> valence, const core::SourceRingInfo* rings,
    std::string_view function);

/// The settings every descriptor search uses. No limit on the number of matches: a count or a
/// typing cut off at a fixed number of matches would be wrong for large molecules.
[[nodiscard]] search::SubstructMatchParams descriptor_match_params();

/// The compiled query of `smarts`, compiled on first use and kept for the life of the process.
/// A text that does not read is `Search` `Compile`, reported again on every call and never stored.
[[nodiscard]] Result<std::shared_ptr<const search::CompiledQuery>, DescriptorError> compiled_smarts_pattern(
    std::string_view function, std::string_view smarts);

/// The matches of `smarts` with the descriptor settings; a matcher failure is `Search` `Match`.
[[nodiscard]] Result<std::vector<search::MatchResult>, DescriptorError> find_pattern_matches(
    const DescriptorMatchTarget& target, std::string_view function, std::string_view smarts);

/// Whether `smarts` matches at least once; the search stops at the first match.
[[nodiscard]] Result<bool, DescriptorError> pattern_present(const DescriptorMatchTarget& target,
                                                            std::string_view function, std::string_view smarts);

/// The number of those matches; past 32 bits `CountOverflow` ("matches").
[[nodiscard]] Result<std::uint32_t, DescriptorError> count_pattern_matches(const DescriptorMatchTarget& target,
                                                                           std::string_view function,
                                                                           std::string_view smarts);

/// How many compiled patterns the cache holds (for tests of what it keeps).
[[nodiscard]] std::uint64_t smarts_pattern_cache_size();

/// Whether the cache holds `smarts`.
[[nodiscard]] bool smarts_pattern_cached(std::string_view smarts);

}  // namespace quillmere::descriptors
