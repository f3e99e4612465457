// The stereochemistry an embedding enforces, as records: chiral sets (tetrahedral centres,
// atropisomer axes and other four-coordinate carbon and nitrogen centres with the signed volume
// each must have) and the double-bond records of the planarity and cis/trans checks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer {

struct ChiralSet {
  /// The stereocentre; for an atropisomer axis, its first atom.
  std::uint64_t center = 0;
  /// The four atoms whose signed volume is bounded.
  std::array<std::uint64_t, 4> neighbors{};
  double volume_lower = 0.0;
  double volume_upper = 0.0;
  /// The centre belongs to at least two rings of fewer than five atoms.
  bool in_fused_small_rings = false;
  /// The centre belongs to a ring of three atoms.
  bool in_three_ring = false;
  /// The place in `neighbors` of a hydrogen neighbour, or 4 for none.
  std::uint8_t hydrogen = 4;

  friend bool operator==(const ChiralSet&, const ChiralSet&) = default;
};
using ChiralSets = std::vector<std::shared_ptr<const ChiralSet>>;

/// `neighbor` is a substituent of `atom`, one atom of a double bond whose other atom is `other`.
struct DoubleBondEnd {
  std::uint64_t neighbor = 0;
  std::uint64_t atom = 0;
  std::uint64_t other = 0;
  friend bool operator==(const DoubleBondEnd&, const DoubleBondEnd&) = default;
};

/// [controlling atom 0, begin, end, controlling atom 1]; sign -1 for Z and cis, +1 otherwise.
struct StereoDoubleBond {
  std::array<std::uint64_t, 4> atoms{};
  std::int32_t sign = 1;
  friend bool operator==(const StereoDoubleBond&, const StereoDoubleBond&) = default;
};

/// A notice of the preparation of a fragment; it does not stop the preparation.
struct PreparationWarning {
  enum class Kind : std::uint8_t { AtropisomerBondIgnored, TriangleSmoothingFailed };
  Kind kind = Kind::TriangleSmoothingFailed;
  /// The bond of `AtropisomerBondIgnored`.
  std::uint64_t bond = 0;
  friend bool operator==(const PreparationWarning&, const PreparationWarning&) = default;
};

/// The chiral sets (tagged centres in atom order, then atropisomer axes in bond order) and the
/// tetrahedral sets of untagged four-coordinate carbon and nitrogen atoms (in two rings and none of
/// three, when the ring information is initialised; never for an atom the map fixes). Fails with
/// `Input` for a tagged atom of fewer than three neighbours or an axis without exo substituents,
/// and `Atropisomer` when the axes cannot be read.
[[nodiscard]] Result<void, EmbeddingError> find_chiral_sets(const model::Topology& topology,
                                                            const core::SourceRingInfo& rings, ChiralSets& chiral_sets,
                                                            ChiralSets& tetrahedral_sets,
                                                            const std::optional<CoordMap>& coord_map,
                                                            std::vector<PreparationWarning>& warnings);

/// The substituents of every double bond and its stereo records (both lists emptied first): per
/// stereo bond the controlling pair first, then every other pair of substituents of its two ends
/// (an end with two substituents; its second lies opposite its controlling atom), each with the
/// sign its sides give. A stereo bond both of whose controlling atoms the map fixes gets no record,
/// nor does a pair the map fixes. Fails with `Input` when a stereo double bond does not list two
/// controlling atoms.
[[nodiscard]] Result<void, EmbeddingError> find_double_bonds(const model::Topology& topology,
                                                             std::vector<DoubleBondEnd>& ends,
                                                             std::vector<StereoDoubleBond>& stereo_bonds,
                                                             const std::optional<CoordMap>& coord_map);

}  // namespace quillmere::conformer
