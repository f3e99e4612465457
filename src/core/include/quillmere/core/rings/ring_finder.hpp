// Ring perception: smallest rings fragment by fragment, the approximate fallback, the symmetrised
// ring set, and the three ring-information entries built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_graph_view.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Atom rings of a smallest-ring search and the equal-size rings it set aside.
struct RingSearchLists {
  IndexRows rings;
  IndexRows extra_rings;
  bool removed_extra_rings = false;
  RingFindType find_type = RingFindType::Sssr;
};

/// The property key ring finding clears and marks computed when it sets rings aside.
inline constexpr std::string_view k_extra_rings_key = model::keys::k_extra_rings;

/// The warning written to standard error when the search falls back to the approximate finder.
inline constexpr std::string_view k_ring_fallback_warning =
    "WARNING: could not find number of expected rings. Switching to an approximate ring finding algorithm.\n";

/// Finds a smallest set of smallest rings, fragment by fragment. `Zero` and `Hydrogen` bonds never
/// take part, dative ones only when asked. When a fragment stays short of its expected ring count,
/// writes the warning and switches the whole molecule to the approximate finder (find type
/// Approximate). Optional outputs: the store loses "extraRings" at the start and has it marked
/// computed when rings are set aside; `ring_list` is extended with each fragment's rings (after a
/// fallback: replaced by the approximate rings); `state` is filled only by a fallback.
[[nodiscard]] Result<RingSearchLists, RingError> find_rings(const RingGraphView& view, bool include_dative,
                                                            model::PropertyStore* store = nullptr,
                                                            IndexRows* ring_list = nullptr,
                                                            SourceRingInfo* state = nullptr);

/// One ring per independent cycle from a depth-first search over every bond, in closing order.
/// Never fails; the rings need not be smallest.
[[nodiscard]] IndexRows find_rings_approximate(const RingGraphView& view);

/// Orders rings by size with the reproducible sort and keeps those that each bring a new bond;
/// returns (kept, extra), both in sorted order.
[[nodiscard]] Result<std::pair<IndexRows, IndexRows>, RingError> remove_extra_rings(const RingGraphView& view,
                                                                                    const IndexRows& rings);

/// Smallest rings without symmetrisation, dative bonds excluded: find type Sssr (Approximate after
/// a fallback).
[[nodiscard]] Result<SourceRingInfo, RingError> find_ring_info(const RingGraphView& view);

/// Smallest rings plus the set-aside rings that symmetrise them (cubane gets its sixth face): find
/// type SymmetricSssr, or Approximate when the search fell back. The store, when given, ends
/// without "extraRings".
[[nodiscard]] Result<SourceRingInfo, RingError> compute_ring_info(const RingGraphView& view, bool include_dative,
                                                                  model::PropertyStore* store = nullptr);

/// The cycles of a depth-first search over every bond (find type Approximate), as canonical ranking
/// and the SMILES writers use them.
[[nodiscard]] Result<SourceRingInfo, RingError> compute_ring_info_for_graph(const RingGraphView& view);

/// `compute_ring_info` of the topology (valid, as every `Topology` is) with dative bonds excluded
/// and the store, which is handed back with the ring state.
[[nodiscard]] Result<std::pair<SourceRingInfo, model::PropertyStore>, RingError> compute_ring_info_with_properties(
    const model::Topology& topology, model::PropertyStore store);

/// `compute_ring_info` of the topology (valid, as every `Topology` is) without a store.
[[nodiscard]] Result<SourceRingInfo, RingError> compute_ring_info_for_topology(const model::Topology& topology,
                                                                               bool include_dative);

/// The smallest-ring searches (`find_rings` and every entry above built on it) run on the calling
/// thread so far, a running count: a caller reads it before and after to see whether one ran.
[[nodiscard]] std::uint64_t ring_searches_run() noexcept;

/// A symmetrised smallest-ring state searched on the rows `sanitize_cleanup_only` left, for the
/// sanitize that `CleanedRows` describes them to: where its clean-ups write nothing, its ring search
/// would read the same ends and orders (only bond directions and stereo change between them), so it
/// takes this state instead. A sanitize handed no `CleanedRows` searches as without it.
class SearchedRings {
 public:
  /// Keeps `rings` (moved from) only when it is the symmetrised kind with rows for every atom and
  /// bond of `topology`: an approximate fallback is left to be searched again, warning and all. A
  /// state it does not keep stays in `rings` as it was.
  [[nodiscard]] static std::optional<SearchedRings> of(SourceRingInfo&& rings, const model::Topology& topology) {
    if (!rings.initialized() || rings.find_type() != RingFindType::SymmetricSssr || !fits(rings, topology))
      return std::nullopt;
    return std::optional<SearchedRings>(std::in_place, Key{}, std::move(rings));
  }

  /// Whether the state has rows for every atom and bond of `topology`.
  [[nodiscard]] bool fits(const model::Topology& topology) const noexcept { return fits(rings_, topology); }

  [[nodiscard]] const SourceRingInfo& rings() const noexcept { return rings_; }
  [[nodiscard]] SourceRingInfo take() && noexcept { return std::move(rings_); }

 private:
  // Only `of` makes a key: the result is built inside its optional, the state moved once, into place.
  struct Key {};

  [[nodiscard]] static bool fits(const SourceRingInfo& rings, const model::Topology& topology) noexcept {
    return rings.atom_members().row_count() == topology.atom_count() &&
           rings.bond_members().row_count() == topology.bond_count();
  }

 public:
  SearchedRings(Key /*of_only*/, SourceRingInfo&& rings) noexcept : rings_(std::move(rings)) {}

 private:
  SourceRingInfo rings_;
};

}  // namespace quillmere::core
