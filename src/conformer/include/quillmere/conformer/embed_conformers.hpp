// Conformer embedding of one molecule by distance geometry: checks, per-fragment preparation,
// the worker runs, conformer ids and the warnings the caller prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/stereo_records.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer {

/// A notice of an embedding call that does not make it fail.
struct EmbedWarning {
  enum class Kind : std::uint8_t {
    HydrogenRemoval,
    ImplicitHydrogens,
    CoordMapWithFragments,
    BoundsMatWithFragments,
    Preparation,
    Interrupted,
  };
  Kind kind = Kind::ImplicitHydrogens;
  /// The notice of `HydrogenRemoval`.
  std::string notice{};
  /// The warning of `Preparation`.
  PreparationWarning preparation{};
  friend bool operator==(const EmbedWarning&, const EmbedWarning&) = default;
};

/// The line the caller prints for a warning.
[[nodiscard]] std::string embed_warning_text(const EmbedWarning& warning);

struct EmbedOutcome {
  /// Accepted conformers in slot order, with their final ids.
  std::vector<model::Conformer3D> conformers;
  /// Their ids; the single value -1 when the deadline passed.
  std::vector<std::int32_t> conf_ids;
  std::vector<EmbedWarning> warnings;
  /// The caller drops its existing 3D conformers.
  bool clear_existing = true;
};

/// 0 without existing conformers, else the largest id plus 1.
[[nodiscard]] Result<std::uint64_t, EmbeddingError> next_conformer_id(std::optional<std::uint64_t> largest);

/// Up to `num_confs` new conformers of the molecule; the molecule itself is not touched. The
/// failure counters of `params` are reset and counted when `track_failures` is on, and its limits
/// hold the values the last run used. With `prune_rms_thresh` above 0 a conformer closer than that
/// (RMS after superposition) to a kept one, or to a stored one that stays, is dropped.
[[nodiscard]] Result<EmbedOutcome, EmbeddingError> embed_conformers(const model::Topology& topology,
                                                                    const model::CoordinateBlock& coordinates,
                                                                    const model::PropertyStore& properties,
                                                                    std::uint32_t num_confs, EmbedParams& params);

}  // namespace quillmere::conformer
