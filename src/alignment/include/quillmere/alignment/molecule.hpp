// Alignment of molecules: the probe's own query graph, candidate atom maps from substructure
// matches, and the alignment of a probe conformer onto a reference conformer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/alignment/best.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::alignment {

/// The query graph whose atoms and bonds stand for the topology's own: every atom matches through
/// its own element and charge, every bond through its stored query or its own data. Stereo groups
/// are kept; properties, conformers and rings are not. An invalid graph is `QueryGraph`.
[[nodiscard]] Result<model::QueryGraph, AlignmentError> query_graph_from_topology(const model::Topology& topology);

/// The library form of the alignment parameters.
struct AlignmentSettings {
  std::optional<AtomMap> atom_map{};
  std::optional<std::vector<double>> weights{};
  std::int32_t probe_conformer_id = -1;
  std::int32_t reference_conformer_id = -1;
  std::uint32_t max_iterations = k_default_max_iterations;
  bool reflect = false;
};

/// Aligns the probe conformer onto the reference conformer, under the caller's atom map or that of
/// the first substructure match of the probe on the reference (every probe atom, hydrogens
/// included). Conformers are selected and checked before any matching.
[[nodiscard]] Result<AlignmentResult, AlignmentError> align_molecule(
    const model::Topology& probe, std::span<const model::Conformer3D> probe_conformers,
    const search::MatchTarget& reference, std::span<const model::Conformer3D> reference_conformers,
    const AlignmentSettings& settings);

/// One atom map per match of the probe's query graph on the reference, in match order, with every
/// correspondence reported (not made unique) and at most `max_matches` of them (0: no limit). With
/// `ignore_hydrogens` the pairs of probe hydrogens are left out after matching (a map may end up
/// empty), and a map equal to an earlier one is dropped: matches that differ only in how
/// equivalent hydrogens are permuted would repeat the same fit. No match is `NoSubstructureMatch`.
[[nodiscard]] Result<std::vector<AtomMap>, AlignmentError> matched_atom_maps(const model::QueryGraph& probe_query,
                                                                             const model::Topology& probe,
                                                                             const search::MatchTarget& reference,
                                                                             std::uint32_t max_matches,
                                                                             bool ignore_hydrogens);

/// The candidate maps of a best alignment: the caller's maps when there is at least one (used as
/// they are, not copied), else the maps of every match of the probe's query graph, relaxed first
/// with `symmetrize`, stored in `owned`. `probe` is the probe's match view (its topology and caches).
[[nodiscard]] Result<std::span<const AtomMap>, AlignmentError> candidate_atom_maps(
    const search::MatchTarget& probe, const search::MatchTarget& reference, std::span<const AtomMap> caller_maps,
    std::uint32_t max_matches, bool symmetrize, bool ignore_hydrogens, std::vector<AtomMap>& owned);

/// The library form of the best-alignment parameters.
struct BestAlignmentSettings {
  std::vector<AtomMap> atom_maps{};  // empty: maps from the substructure matches
  std::optional<std::vector<double>> weights{};
  std::int32_t probe_conformer_id = -1;
  std::int32_t reference_conformer_id = -1;
  std::uint32_t max_iterations = k_default_max_iterations;
  std::uint32_t max_matches = 1000000;  // 0: no limit
  bool reflect = false;
  bool symmetrize_conjugated_terminal_groups = true;
  bool ignore_hydrogens = true;
  std::int32_t num_threads = 1;
};

/// The best alignment of the probe conformer onto the reference conformer over the candidate maps.
/// The candidate maps are built (and their errors reported) before any conformer is selected.
[[nodiscard]] Result<AlignmentResult, AlignmentError> best_alignment(
    const search::MatchTarget& probe, std::span<const model::Conformer3D> probe_conformers,
    const search::MatchTarget& reference, std::span<const model::Conformer3D> reference_conformers,
    const BestAlignmentSettings& settings);

/// The smallest RMSD over the candidate maps of the coordinates as they stand (nothing is fitted or
/// moved); hydrogens always stay in the maps. `settings` supplies the maps, weights, conformer ids,
/// `max_matches` and the terminal-group relaxation; its other fields are not used.
[[nodiscard]] Result<double, AlignmentError> coordinate_rmsd(const search::MatchTarget& probe,
                                                             std::span<const model::Conformer3D> probe_conformers,
                                                             const search::MatchTarget& reference,
                                                             std::span<const model::Conformer3D> reference_conformers,
                                                             const BestAlignmentSettings& settings);

}  // namespace quillmere::alignment
