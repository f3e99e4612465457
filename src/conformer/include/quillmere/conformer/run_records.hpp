// The records the embedding stages pass among themselves: the per-fragment workspace, the
// minimal-standard generator every attempt draws from (with the process-wide state used when no
// seed is given), the failure kinds and the counting of a failure.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/platform/poison_lock.hpp"

namespace quillmere::conformer {

using errors::EmbeddingError;

/// What one fragment's refinement field is built from, filled by the driver before the workers
/// start and only read by them.
struct EmbedWorkspace {
  /// Four atoms per torsion preference, the middle two its central bond.
  std::vector<std::int32_t> exp_torsion_atoms;
  /// Per torsion six signs and six force constants, in the order of `exp_torsion_atoms`.
  std::vector<std::array<std::int32_t, 6>> exp_torsion_signs;
  std::vector<std::array<double, 6>> exp_torsion_force_constants;
  /// Six integers per planar centre: three neighbours, the centre, its atomic number, a carbonyl flag.
  std::vector<std::int32_t> improper_atoms;
  /// Begin and end of every bond.
  std::vector<std::array<std::uint32_t, 2>> bond_pairs;
  /// Outer atom, centre, outer atom and a linear flag for every two bonds that share an atom.
  std::vector<std::array<std::int32_t, 4>> angle_triples;
  std::vector<std::uint32_t> atomic_numbers;
  /// One byte per atom, set for atoms held fixed; empty when none is.
  std::vector<std::uint8_t> fixed_atoms;
  double bounds_mat_force_scaling = 1.0;
};

/// The bond pairs of every bond and the angle triples of every two bonds sharing an atom (both
/// lists emptied first). An angle is linear when either bond is triple, or both are double at an
/// atom of two neighbours.
void collect_bonds_and_angles(const model::Topology& topology, std::vector<std::array<std::uint32_t, 2>>& bonds,
                              std::vector<std::array<std::int32_t, 4>>& angles);

inline constexpr std::uint32_t k_minstd_modulus = 2147483647;

/// The minimal-standard generator of the attempts: state' = state * 48271 mod (2^31 - 1); a draw
/// is (state' - 1) / 2147483646, so it lies in [0, 1]. Written out rather than taken from the
/// standard library, whose distributions reduce the state differently.
class AttemptGenerator {
 public:
  /// A private state equal to a seed of 0 or more; 0 and 2^31 - 1, which the recurrence cannot
  /// leave, become 1.
  [[nodiscard]] static AttemptGenerator from_seed(std::uint32_t seed) noexcept {
    return AttemptGenerator(seed == 0 || seed >= k_minstd_modulus ? 1u : seed);
  }
  explicit AttemptGenerator(std::uint32_t state) noexcept : state_(state) {}

  [[nodiscard]] double draw() noexcept {
    state_ = static_cast<std::uint32_t>(std::uint64_t{state_} * 48271u % k_minstd_modulus);
    return static_cast<double>(state_ - 1) / 2147483646.0;
  }
  [[nodiscard]] std::uint32_t state() const noexcept { return state_; }

 private:
  std::uint32_t state_;
};

/// The process-wide generator state of unseeded embedding: 42 when the module is loaded, never
/// reset by embedding. An attempt holds the lock from its first draw until it returns, so one
/// conformer of the whole process draws from it at a time.
struct ProcessRandomSource {
  std::mutex mutex;
  std::uint32_t state = 42;
};
[[nodiscard]] ProcessRandomSource& process_random_source() noexcept;

/// The index of a failure counter.
enum class EmbedFailureKind : std::uint8_t {
  InitialCoordinates = 0,
  FirstMinimization = 1,
  TetrahedralCenterCheck = 2,
  ChiralVolumeCheck = 3,
  FourthDimensionMinimization = 4,
  TorsionMinimization = 5,
  FinalChiralBoundsCheck = 6,
  CenterInVolumeCheck = 7,
  LinearDoubleBondCheck = 8,
  DoubleBondStereoCheck = 9,
  FinalChiralCenterCheck = 10,
  Timeout = 11,
};
inline constexpr std::size_t k_embed_failure_kinds = 12;

/// The failure counters one worker run shares between its workers.
struct EmbedFailureCounts {
  platform::PoisonableMutex progress;
  std::vector<std::uint32_t> counters;
};

/// Serialises every reset and update of failure counters across all runs of the process; taken
/// before a run's progress lock.
[[nodiscard]] platform::PoisonableMutex& embedding_failure_mutex() noexcept;

/// Counts one failure of `kind` when `track` is on (nothing is locked otherwise). Fails with
/// `Input` when either lock is poisoned or the counters do not reach `kind`.
[[nodiscard]] Result<void, EmbeddingError> record_embedding_failure(bool track, EmbedFailureCounts& counts,
                                                                    std::size_t kind);

}  // namespace quillmere::conformer
