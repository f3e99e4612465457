// Canonical atom ranking: ranks that depend only on the graph and its labels, never on the order the
// atoms are stored in. The SMILES writer, the clean-up and Kekule assignment rank through here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::CanonicalRankError;

/// What takes part in the ranking. Every flag is the caller's choice; there are no defaults.
struct RankOptions {
  bool break_ties = false;         // split every tie left after refinement: ranks 0..n-1
  bool include_chirality = false;  // bond stereo, tetrahedral tags and (below) stereo groups
  bool include_isotopes = false;
  bool include_atom_maps = false;        // dummy atoms are told apart by map number regardless
  bool include_chiral_presence = false;  // whether an atom has a chiral tag at all
  bool include_stereo_groups = false;    // with include_chirality: enhanced stereo groups
  bool chirality_refinement = false;     // with include_chirality: the handedness pass on ties
  bool gate_ring_stereo = false;         // ring-stereo neighbour codes only with chirality_refinement

  friend bool operator==(const RankOptions&, const RankOptions&) = default;
};

/// What a bond ranked under another order stands for (the CX writer ranks its arrows and hydrogen
/// bonds as single bonds and writes them back in its bond fields, from their begin atoms).
enum class RankBondMark : std::uint8_t { None, Arrow, HydrogenBond };

/// One rank per atom, indexed by atom id. Tied atoms share the position of their class's first
/// member, so ranks are not dense unless ties are broken.
using AtomRanks = std::vector<std::uint32_t>;

/// Ranks every atom and bond of a validated topology. Rings are the depth-first cycles of the bare
/// graph and hydrogens come from lenient valence rows; their failures are `RingFinding` and
/// `Valence`. A cis/trans bond without exactly two stereo atoms, or an atropisomer bond with no
/// other bond at one end, is `ProtocolDebt` when chirality is included.
///
/// `written_keys`, when not empty, holds one key per atom for data written beside the graph (the
/// CX atom fields): atoms the graph cannot tell apart are ordered by it, so that a text carrying
/// that data reads back to the same text. Equal keys change nothing.
///
/// `bond_marks`, when not empty, holds one mark per bond. A bond marked `Arrow` tells its two sides
/// apart as a dative bond from its begin atom does, and one marked `HydrogenBond` tells both its
/// sides from those of unmarked bonds and its begin atom's side from its end's: as the last key,
/// and in nothing else.
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology,
                                                                     const RankOptions& options,
                                                                     std::span<const std::uint32_t> written_keys = {},
                                                                     std::span<const RankBondMark> bond_marks = {});

/// The same ranks from the depth-first rings and lenient implicit-hydrogen row the caller already
/// holds for this very topology (the SMILES writer finds both before it ranks).
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology,
                                                                     const SourceRingInfo& graph_rings,
                                                                     std::span<const std::int32_t> implicit_hydrogens,
                                                                     const RankOptions& options,
                                                                     std::span<const std::uint32_t> written_keys = {},
                                                                     std::span<const RankBondMark> bond_marks = {});

/// The part of a graph that two masks select (non-zero entries are in play), optionally labelled:
/// a symbol replaces an atom's invariants when both atoms of a comparison have one. Atoms and bonds
/// outside the masks count only as hydrogens of the atoms they touch. `written_keys` and
/// `bond_marks`, one per atom and one per bond or empty, are read as by `rank_graph_atoms`.
struct MaskedRankInput {
  std::span<const std::uint8_t> atom_mask;
  std::span<const std::uint8_t> bond_mask;
  std::optional<std::span<const std::string>> atom_symbols{};
  std::optional<std::span<const std::string>> bond_symbols{};
  std::span<const std::uint32_t> written_keys{};
  std::span<const RankBondMark> bond_marks{};
};

/// Ranks the masked part of a topology the caller has validated. The valence rows are required
/// (every in-play atom needs a non-negative explicit and, unless `no_implicit`, implicit entry); a
/// caller ring state must have one member row per atom and bond, and is used when initialised with
/// a known find type, else the bare graph's cycles are computed. Stereo groups and the ring-stereo
/// gate are always off here. Length errors come first, in mask, symbol, valence, ring order.
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_masked_atoms(const model::Topology& topology,
                                                                      const MaskedRankInput& input,
                                                                      const RankOptions& options,
                                                                      const ValenceRows& valence,
                                                                      const SourceRingInfo* rings = nullptr);

/// Validates the topology (`InvalidTopology`) and returns the depth-first cycles of its bare graph.
[[nodiscard]] Result<SourceRingInfo, RingError> ring_info_for_validated_graph(const model::Topology& topology);

}  // namespace quillmere::core
