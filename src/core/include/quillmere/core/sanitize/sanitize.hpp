// Sanitize driver: the perception stages selected by a flag set, run over a working copy in one
// fixed order, with the failing stage named in the error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

using errors::SanitizeError;
using errors::SanitizeStage;

/// The stages to run: one bit per stage, the bit being the stage's `SanitizeStage` value. Only the
/// twelve low bits, or `all()`, make a valid set.
class SanitizeOperations {
 public:
  static constexpr std::uint32_t k_all = 0x0fffffff;  // 28 low bits: what callers pass for "every stage"

  constexpr SanitizeOperations() noexcept = default;
  [[nodiscard]] static constexpr SanitizeOperations none() noexcept { return SanitizeOperations(0); }
  [[nodiscard]] static constexpr SanitizeOperations all() noexcept { return SanitizeOperations(k_all); }
  /// `all()` or any value below 4096; anything else is `InvalidOperations` with the bits that name no
  /// stage.
  [[nodiscard]] static Result<SanitizeOperations, SanitizeError> from_bits(std::uint32_t bits);

  [[nodiscard]] constexpr std::uint32_t bits() const noexcept { return bits_; }
  [[nodiscard]] constexpr bool has(SanitizeStage stage) const noexcept {
    return (bits_ & static_cast<std::uint32_t>(stage)) != 0;
  }
  [[nodiscard]] constexpr SanitizeOperations operator|(SanitizeStage stage) const noexcept {
    return SanitizeOperations(bits_ | static_cast<std::uint32_t>(stage));
  }
  [[nodiscard]] constexpr SanitizeOperations without(SanitizeStage stage) const noexcept {
    return SanitizeOperations(bits_ & ~static_cast<std::uint32_t>(stage));
  }
  friend constexpr bool operator==(SanitizeOperations, SanitizeOperations) = default;

 private:
  explicit constexpr SanitizeOperations(std::uint32_t bits) noexcept : bits_(bits) {}
  std::uint32_t bits_ = 0;
};

/// The query rows of a query graph that mirror the sanitized topology row by row; handed on to the
/// Kekule and aromaticity stages.
struct SanitizeQueryState {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

struct SanitizeOutcome {
  std::optional<std::uint64_t> aromatic_ring_count;  // present exactly when aromaticity ran ("numArom")
  std::optional<SourceRingInfo> ring_info;           // the ring state the stages computed, if any did
  model::Topology topology;
  std::optional<ValenceRows> checked_valences;  // the final strict rows, when Properties was requested
  std::optional<ValenceRows> lenient_valences;  // otherwise the last rows the stages held
};

/// Runs the selected stages over a copy of `topology` in this order whatever the bits' order:
/// Cleanup, CleanupOrganometallics, valences (strict exactly with Properties), SymmRings, Kekulize,
/// FindRadicals, SetAromaticity, SetConjugation, SetHybridization, CleanupAtropisomers,
/// CleanupChirality, AdjustHs, Properties. The input is never changed and nothing partial is
/// returned: the first failure is reported with the stage that was running (`None` for the
/// validations before and after the stages; an invalid topology after the clean-ups counts as
/// `Properties`). A query state that does not mirror the topology is `InvalidQueryState` before any
/// stage runs.
[[nodiscard]] Result<SanitizeOutcome, SanitizeError> sanitize_topology(
    const model::Topology& topology, SanitizeOperations operations,
    std::optional<SanitizeQueryState> query = std::nullopt);
/// What `sanitize_cleanup_only` has done to rows that have changed since in nothing but their bond
/// directions and double-bond stereo: every row's computed properties are cleared (no later step
/// wrote any), and the lenient valence rows were found without failure or could not fail. Clearing
/// again would change nothing and cannot fail, and the lenient rows would be found again (no
/// valence reads a direction or a stereo label). When its clean-up changed no bond order and no
/// charge either, the clean-up of the same orders and charges changes nothing again and cannot fail.
/// A ring search of these rows (`SearchedRings`) holds for them as long as no bond's ends or order
/// change.
struct CleanedRows {
  bool cleanup_changed_nothing = false;
};

/// The same, working on `topology` itself instead of a copy: for callers that drop their input.
/// `cleaned` passes over the row clearing, and the Cleanup stage when the clean-up changed nothing
/// (see `CleanedRows`). `searched`, a ring state the caller found on the rows `cleaned` describes,
/// stands in for the ring search where the clean-ups here write nothing (else, or without `cleaned`,
/// the search runs as without it). Everything else runs as without them.
[[nodiscard]] Result<SanitizeOutcome, SanitizeError> sanitize_topology(
    model::Topology&& topology, SanitizeOperations operations, std::optional<SanitizeQueryState> query = std::nullopt,
    std::optional<SearchedRings> searched = std::nullopt, std::optional<CleanedRows> cleaned = std::nullopt);

/// The same, leaving the sanitized rows in `topology` (the outcome's `topology` is empty): for a
/// caller that keeps its rows where they are. On failure `topology` is left part-way.
[[nodiscard]] Result<SanitizeOutcome, SanitizeError> sanitize_topology_in_place(
    model::Topology& topology, SanitizeOperations operations, std::optional<SanitizeQueryState> query = std::nullopt,
    std::optional<SearchedRings> searched = std::nullopt, std::optional<CleanedRows> cleaned = std::nullopt);

/// `sanitize_topology(std::move(topology), SanitizeOperations::none() | SanitizeStage::Cleanup)` for a
/// caller that keeps only the topology: the same topology and the same failure, without the lenient
/// valence rows the outcome would carry.
[[nodiscard]] Result<model::Topology, SanitizeError> sanitize_cleanup_only(model::Topology&& topology);
/// The same, telling in `cleaned` what the later steps may pass over (see `CleanedRows`).
[[nodiscard]] Result<model::Topology, SanitizeError> sanitize_cleanup_only(model::Topology&& topology,
                                                                           CleanedRows& cleaned);

/// Clears the computed properties of every atom row in order, then of every bond row: the first
/// step of sanitizing and of the chemistry-problem check. Failures are `AtomProperty` and
/// `BondProperty`.
[[nodiscard]] Result<void, SanitizeError> clear_computed_row_properties(model::Topology& topology);

/// One hybridisation per atom for the atropisomer clean-up: `assigned` when it matches the atom rows,
/// else the rows' own values when the first atom has one, else those of a conjugation and
/// hybridisation run on a copy (whose failure is returned as it is).
[[nodiscard]] Result<std::vector<types::Hybridization>, SanitizeError> hybridization_rows_for_atropisomers(
    const model::Topology& topology, const std::vector<types::Hybridization>* assigned);

}  // namespace quillmere::core
