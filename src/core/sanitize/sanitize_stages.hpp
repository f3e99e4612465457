// In-place forms of the sanitize stages that rewrite the topology. The public forms validate their
// input and work on a copy; the sanitize driver holds one valid working copy already, so it calls
// these and saves a copy and a validation per stage. Each still validates what it wrote.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/radicals.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// A valence failure of the properties stage, as sanitizing and the problem report give it.
[[nodiscard]] inline errors::SanitizeError properties_stage_error(errors::ValenceError e) {
  return errors::SanitizeError::Properties{.stage = errors::SanitizeStage::Properties,
                                           .source = errors::PropertyCacheError::Valence{std::move(e)}};
}

/// With `changed`, the charge separation sets it when it changes a bond order or a formal charge,
/// and the organometallic clean-up when it makes a bond dative.
[[nodiscard]] Result<void, errors::RankingError> cleanup_topology_in_place(model::Topology& topology, bool cleanup,
                                                                           bool organometallics,
                                                                           bool* changed = nullptr);

/// `rings`, when given and initialised, serve the bridgehead test of nitrogen centres; else rings
/// are found when such a centre needs them.
[[nodiscard]] Result<void, errors::StereoError> cleanup_chirality_in_place(model::Topology& topology,
                                                                           const ValenceRows& rows,
                                                                           const SourceRingInfo* rings = nullptr);

/// What each atom's valence reads (its own row and its bonds) and the values a pass found from it.
/// A later pass over the same atoms takes those values for an atom none of whose inputs changed
/// since: the stages between rewrite the bonds and flags of ring systems and the atoms they find
/// radicals on, so most atoms outside aromatic rings keep their values.
class ValenceInputs {
 public:
  /// `rows` are what `assign_valences` gave for `topology` in the mode `strict`. The words are kept
  /// in `storage`, which a caller that runs for every molecule hands back from `take_storage`.
  ValenceInputs(const model::Topology& topology, const ValenceRows& rows, bool strict,
                std::vector<std::uint64_t> storage = {});

  [[nodiscard]] std::vector<std::uint64_t> take_storage() && noexcept { return std::move(words_); }

  /// Finds the atoms of `now` (valid) whose row and bonds all read as they did.
  void compare(const model::Topology& now) noexcept;

  /// The atoms' words `unchanged_in` reads for a pass in the mode `strict`: none where the last
  /// `compare` holds for no atom. A loop over the atoms takes them once.
  [[nodiscard]] std::span<const std::uint64_t> atom_words(bool strict) const noexcept {
    if (!usable_ || (strict && !strict_)) return {};
    return {words_.data(), static_cast<std::size_t>(atom_count_)};
  }
  /// The values found then for `atom`, read from the words `atom_words` gave, when the last
  /// `compare` found it unchanged: what a pass in that mode gives for it now, since the same inputs
  /// give the same values and a strict success gives the lenient values.
  [[nodiscard]] static std::optional<AtomValence> unchanged_in(std::span<const std::uint64_t> words,
                                                               AtomId atom) noexcept {
    const std::uint64_t i = index(atom);
    if (i >= words.size()) return std::nullopt;
    const std::uint64_t then = words[i];
    if ((then & k_same_atom) == 0) return std::nullopt;
    return AtomValence{.explicit_valence = static_cast<std::int8_t>(then >> k_explicit_shift & 0xff),
                       .implicit_hydrogens = static_cast<std::int8_t>(then >> k_implicit_shift & 0xff)};
  }

 private:
  // One word an atom (its inputs in the low bits, its two values, and the mark of the last
  // comparison on top) and one a bond (its ends and order flags), atoms first: one block to fill
  // and to free.
  static constexpr unsigned k_explicit_shift = 40;
  static constexpr unsigned k_implicit_shift = 48;
  static constexpr std::uint64_t k_same_atom = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> words_;
  std::uint64_t atom_count_ = 0;
  bool strict_ = false;
  bool usable_ = false;
};

/// The new valence rows; `topology` gains the explicit hydrogens.
[[nodiscard]] Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(model::Topology& topology,
                                                                                           const ValenceRows& rows);

/// `adjust_hydrogens_in_place`, and with `checked` also what `assign_valences` in strict mode then
/// gives for the adjusted topology, found in the same pass over the atoms: an atom's valence reads
/// only its own row and its bonds, which adjusting the other atoms leaves alone. The adjustment's
/// own failures come first; the strict pass's result is stored in `checked` only when the
/// adjustment succeeds, and the rows returned are then empty (the caller keeps the strict ones).
/// With `before`, last compared with `topology`, an atom it found unchanged takes its values from it.
[[nodiscard]] Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(
    model::Topology& topology, const ValenceRows& rows,
    std::optional<Result<ValenceRows, errors::ValenceError>>* checked, const ValenceInputs* before = nullptr);

/// `kekulize_with_state` over a valid topology it takes and hands back rewritten in the result.
/// `valence_current`: `valence` is what `assign_valences` gives for `topology` (lenient, or strict
/// where that succeeded, which gives the same values), so its implicit counts are not found again.
[[nodiscard]] Result<KekuleResult, errors::KekulizeError> kekulize_owned_with_state(
    model::Topology topology, const KekulizeParams& params, const KekuleQueryState* query, const SourceRingInfo* rings,
    const ValenceRows* valence, bool valence_current);

/// The Kekule step of a sanitize (`kekulize_owned_with_state` with every atom and bond, no query,
/// `params` and the rows `valence` found for `topology`) where no ring state the ring search could
/// hand it changes its outcome, made without one: from the blocks of the graph, its fragments and
/// the rows. Its error; or true, with the step's result (as it is with a ring state) left in
/// `topology` and `valence`; or false where that does not decide it, both left as they came.
[[nodiscard]] Result<bool, errors::KekulizeError> kekule_step_without_rings(model::Topology& topology,
                                                                            ValenceRows& valence,
                                                                            const KekulizeParams& params);

/// A pi-electron count the aromaticity did not make.
inline constexpr std::int32_t k_pi_not_counted = std::numeric_limits<std::int32_t>::min();

/// `set_aromaticity` over a valid topology it rewrites in place, returning the aromatic ring count,
/// with `rings` the ring finder's for its graph (the sanitize's own search); after a failure the
/// topology is the caller's to drop (it may be part rewritten). With
/// `pi_electrons`, no query and a model that counts from `valence_rows`, it takes the
/// `available_pi_electrons` of each atom the donor classes counted (`k_pi_not_counted` elsewhere,
/// and empty otherwise). They are those of the rewritten topology too: the rewrite sets flags and
/// turns Single and Double bonds Aromatic, and the count reads no flag and counts all three alike.
/// A model that reads `valence_rows` checks them first (`check_valence_rows`), so its success says
/// they pass that check; of the models, Rdkit and Simple read them.
[[nodiscard]] Result<std::uint64_t, errors::AromaticityError> set_aromaticity_in_place(
    model::Topology& topology, const SourceRingInfo& rings, AromaticityModel model,
    const std::optional<QueryState>& query, const ValenceRows* valence_rows,
    std::vector<std::int32_t>* pi_electrons = nullptr);

// The read-only stages, without validating the topology again.
[[nodiscard]] Result<RadicalAssignment, errors::RadicalError> assign_radicals_of_valid(const model::Topology& topology);
/// Whether `assign_radicals_of_valid` finds any atom's count: without such an atom it can neither
/// fail nor change a count (most molecules have none).
[[nodiscard]] bool finds_any_radical_count(const model::Topology& topology) noexcept;
/// `pi_electrons`: counts `set_aromaticity_in_place` handed on for this topology and these rows, one
/// per atom (or none); the candidate test takes them instead of counting again. The flags are
/// written into `flags` (one per bond), whose storage the caller keeps from one call to the next.
/// `rows_checked`: the rows passed `check_valence_rows` for this topology's atom count, as a stage
/// before found (it then fails no differently), so they are not scanned again.
[[nodiscard]] Result<void, errors::ConjugationError> assign_conjugation_of_valid(
    const model::Topology& topology, const ValenceRows& rows, std::span<const std::int32_t> pi_electrons,
    ConjugatedFlags& flags, bool rows_checked = false);
/// One hybridisation per atom into `out`, as `compute_hybridizations` gives them; `out` keeps its
/// storage. `rows_checked` as for `assign_conjugation_of_valid`.
[[nodiscard]] Result<void, errors::HybridizationError> compute_hybridizations_of_valid(
    const model::Topology& topology, const ValenceRows& rows, std::vector<types::Hybridization>& out,
    bool rows_checked = false);

}  // namespace quillmere::core
