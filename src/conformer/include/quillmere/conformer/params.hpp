// The parameters of conformer embedding, their eight presets and their JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::conformer {

using errors::EmbeddingNumericError;

using CoordMap = std::map<std::int32_t, std::array<double, 3>>;
using CpciMap = std::map<std::pair<std::uint32_t, std::uint32_t>, double>;

/// Plain data: copies clone the maps and the counter list and share the bounds matrix.
struct EmbedParams {
  std::uint32_t max_iterations = 0;
  std::int32_t num_threads = 1;
  std::int32_t random_seed = -1;
  bool clear_confs = true;
  bool use_random_coords = false;
  double box_size_mult = 2.0;
  bool rand_neg_eig = true;
  std::uint32_t num_zero_fail = 1;
  std::optional<CoordMap> coord_map{};
  double optimizer_force_tol = 0.001;
  bool ignore_smoothing_failures = false;
  bool enforce_chirality = true;
  bool use_exp_torsion_angle_prefs = false;
  bool use_basic_knowledge = false;
  bool verbose = false;
  double basin_thresh = 5.0;
  double prune_rms_thresh = -1.0;
  bool only_heavy_atoms_for_rms = true;
  std::uint32_t et_version = 2;
  bool embed_fragments_separately = true;
  bool use_small_ring_torsions = false;
  bool use_macrocycle_torsions = false;
  bool use_macrocycle14config = false;
  std::uint32_t timeout = 0;
  std::optional<CpciMap> cpci{};
  bool force_trans_amides = true;
  bool use_symmetry_for_pruning = true;
  double bounds_mat_force_scaling = 1.0;
  bool track_failures = false;
  bool enable_sequential_random_seeds = false;
  bool symmetrize_conjugated_terminal_groups_for_pruning = true;
  /// One counter per failure kind, filled while `track_failures` is on.
  std::vector<std::uint32_t> failures{};
  /// Bounds given by the caller instead of the ones built from the graph.
  std::shared_ptr<const BoundsMatrix> bounds_mat{};
  /// Called with the number of each attempt.
  std::function<void(std::uint32_t)> attempt_callback{};

  [[nodiscard]] static EmbedParams dg() { return {}; }
  [[nodiscard]] static EmbedParams kdg();
  [[nodiscard]] static EmbedParams etdg();
  [[nodiscard]] static EmbedParams etdg_v2();
  [[nodiscard]] static EmbedParams etkdg();
  [[nodiscard]] static EmbedParams etkdg_v2();
  [[nodiscard]] static EmbedParams etkdg_v3();
  [[nodiscard]] static EmbedParams sr_etkdg_v3();
};

/// One compact object, every value a JSON string: the scalar fields in a fixed order, then
/// "coordMap" (six decimals per coordinate) and "boundsMatrix" when present.
[[nodiscard]] std::string to_json(const EmbedParams& params);

/// A copy of `receiver` updated from `text`: an empty text or a value that is not an object
/// changes nothing; each known key present replaces its field (a later duplicate wins); the first
/// key that cannot be read ends the call with `InvalidEmbedParametersJson`, as does a text that is
/// not one JSON value. `cpci`, `failures`, the bounds matrix and the callback stay the receiver's.
[[nodiscard]] Result<EmbedParams, EmbeddingNumericError> with_json(const EmbedParams& receiver, std::string_view text);

}  // namespace quillmere::conformer
