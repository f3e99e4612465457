// One embedding run of a molecule or fragment: the context the driver lends it, the state its
// workers share, the attempt that embeds one conformer and the workers that embed them all.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/conformer/attempt_checks.hpp"
#include "quillmere/conformer/dg_field.hpp"
#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/conformer/stereo_records.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::conformer {

/// What the driver lends one worker run; the attempts only read it, the workers write the slots
/// and flags of their own conformers.
struct EmbedWorkContext {
  /// One per conformer slot; cleared when every attempt for that conformer failed.
  std::vector<std::uint8_t>& success;
  /// One point per atom of the whole molecule in each.
  std::vector<model::Conformer3D>& slots;
  const BoundsMatrix& bounds;
  const ChiralSets& chiral_sets;
  const ChiralSets& tetrahedral_sets;
  std::span<const DoubleBondEnd> double_bond_ends;
  std::span<const StereoDoubleBond> stereo_double_bonds;
  const EmbedWorkspace& workspace;
  /// The fragment of every atom of the whole molecule.
  std::span<const std::uint32_t> atom_fragment;
  std::uint32_t fragment = 0;
  bool use_fourth_dimension = false;
  /// The fragment's graph with the tags its chiral sets hold.
  const model::Topology& topology;
};

/// The attempt limit and basin threshold a run settles on at its first attempt.
struct EmbedLimits {
  std::uint32_t max_attempts = 0;
  double basin_threshold = 0.0;
};

/// Shared by the workers of one run.
struct EmbedRunState {
  EmbedFailureCounts failures;
  std::once_flag limits_once;
  EmbedLimits limits;
  bool limits_set = false;
};

/// The seed of conformer `index`: -1 (the process-wide generator) for a seed of -1, the seed
/// plus index + 1 with sequential seeds, else the seed times index + 1, folded into 31 bits when
/// that overflows.
[[nodiscard]] Result<std::int32_t, EmbeddingError> conformer_seed(std::int32_t seed, bool sequential,
                                                                  std::uint64_t index);

/// Embeds one conformer into `points` by repeated attempts; false when the attempts run out, the
/// deadline passes or the run is interrupted. Errors end the call. `workspace` is the calling
/// worker's own, kept across its conformers of this run; its contents never change the result.
[[nodiscard]] Result<bool, EmbeddingError> embed_attempt(PointBuffer points, const EmbedWorkContext& context,
                                                         const EmbedParams& params, EmbedRunState& run,
                                                         std::int32_t seed, const Deadline& deadline,
                                                         AttemptWorkspace& workspace);

/// Embeds every slot whose flag is still set on exactly `num_threads` workers (conformer i on
/// worker i mod T) and writes the coordinates of the fragment's atoms into the slots. The failure
/// counters travel from `params.failures` into the run and back, and the effective limits are
/// written back into `params`.
[[nodiscard]] Result<void, EmbeddingError> run_embedding_workers(const EmbedWorkContext& context, EmbedParams& params,
                                                                 const Deadline& deadline);

/// Raises the interrupt flag as the SIGINT handler does (for callers that learn of an interrupt
/// another way, and for tests).
void raise_embedding_interrupt() noexcept;

/// The SIGINT handler for the whole of one embedding call, the preparation of its bounds included:
/// installed (the interrupt flag lowered) by the outermost scope of the process and put back to the
/// host's handler when the last one ends; a Ctrl-C heard meanwhile is then raised again for the
/// host's handler, when it has one of its own. `installed()` is false when the system refused it.
class EmbeddingInterruptScope {
 public:
  EmbeddingInterruptScope() noexcept;
  ~EmbeddingInterruptScope();
  EmbeddingInterruptScope(const EmbeddingInterruptScope&) = delete;
  EmbeddingInterruptScope& operator=(const EmbeddingInterruptScope&) = delete;
  [[nodiscard]] bool installed() const noexcept { return installed_; }

 private:
  bool installed_ = false;
};

}  // namespace quillmere::conformer
