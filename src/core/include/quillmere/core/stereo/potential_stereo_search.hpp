// Potential stereo search: which atoms and bonds of a molecule can carry stereochemistry once its
// symmetry is taken into account, with symmetry-class ranks, ring stereo relations and, on request,
// a copy whose stereo marks on non-stereo elements are removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Runs the search on a working copy of `topology`; the input is never changed. Checks, in order:
/// the topology (`InvalidTopology`), the valence rows (`InvalidValence` for a row of another length,
/// the explicit row first; `InvalidValenceValue` for a missing entry), that `ring_info` is an
/// initialised symmetrised SSSR (`InvalidRingInfo` "ring information is not symmetric SSSR", before
/// any atom is looked at) and that it fits the topology. The errors of the candidate tests, the
/// refinement and the ring stereo relations pass through.
[[nodiscard]] Result<PotentialStereoResult, PotentialStereoError> find_potential_stereo(
    const model::Topology& topology, const ValenceRows& valence, const SourceRingInfo& ring_info,
    const PotentialStereoParams& params);

/// The search's first labelling of the state's working topology: every atom and bond gets its base
/// code; a candidate (judged from its neighbourhood) gets its known or possible flag and a suffix:
/// "_CW", "_CCW" or "_STEREO" for a specified centre, its index for an unknown one, "_" and its index
/// for an unspecified one unless `clean` (and only with `flag_possible`); bonds likewise ("_cis",
/// "_trans", "_STEREO", "_" and the index), atropisomer bonds "_atropcw" or "_atropccw". With
/// `clean`, atoms that cannot be centres lose their tag and bonds that cannot be stereo their stereo.
/// `ring_info` must have passed `validate_potential_stereo_ring_info`.
[[nodiscard]] Result<void, PotentialStereoError> label_potential_stereo(PotentialStereoState& state,
                                                                        const ValenceRows& valence,
                                                                        const SourceRingInfo& ring_info,
                                                                        const PotentialStereoParams& params);

/// Adds 1 to the count of every candidate atom that is stereo only together with another candidate
/// of the same ring (the atom across an even ring, the others of a ring divisible by three, or a
/// candidate reached along fused bonds), and 1 to every bond of such a ring. An atom is a candidate
/// when `known_atoms` or (when given) `possible_atoms` holds it; bonds likewise.
void count_ring_stereo_candidates(const model::Topology& topology, const SourceRingInfo& ring_info,
                                  std::span<std::uint64_t> atom_counts, std::span<std::uint64_t> bond_counts,
                                  std::span<const std::uint8_t> known_atoms,
                                  const std::vector<std::uint8_t>* possible_atoms,
                                  std::span<const std::uint8_t> known_bonds,
                                  const std::vector<std::uint8_t>* possible_bonds);

/// The stereo elements and symmetry ranks of the last refinement iteration.
struct PotentialStereoRefinement {
  std::vector<PotentialStereoInfo> stereo;  // atoms in index order, then bonds
  std::vector<std::uint32_t> atom_ranks;
};

/// Ranks the atoms of the state's working topology by symmetry, drops the candidates whose
/// controlling atoms tie (a tie across a ring of ring stereo atoms is excused), puts the outcome back
/// into the codes and flags, and repeats until nothing changes. Confirmed elements get their
/// descriptors expressed in rank order. Changes codes, flags and ring counts in place, also when it
/// fails. Fails with `RefinementDidNotConverge` (atom count + bond count + 2) when the iterations keep
/// changing something, and `InvalidStereoReferences` for a bond record it cannot use. `ring_info` must
/// have passed `validate_potential_stereo_ring_info` for the working topology.
[[nodiscard]] Result<PotentialStereoRefinement, PotentialStereoError> refine_potential_stereo(
    PotentialStereoState& state, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& ring_info,
    bool allow_nontetrahedral);

/// Removes the stereo marks of the known elements the refinement did not confirm: tetrahedral tags
/// and the wedges at those centres, the permutation of other centres, bond stereo; and, when a bond
/// lost its stereo, every slash or backslash bond without stereo bonds at both of its ends.
[[nodiscard]] Result<void, PotentialStereoError> clean_potential_stereo(PotentialStereoState& state);

/// Symmetry classes from comparison codes: starting from equal ranks, every atom is ranked by
/// (rank, code, its sorted (bond code, neighbour rank) pairs), over and over until the ranks stay
/// the same; the ranks are dense, 0 for the lowest class. `atom_codes` and `bond_codes` hold one code
/// per atom and per bond. Only atoms next to a class that split are compared again, so a long chain
/// ranks in about linear time; the ranks are those of comparing every atom in every sweep.
[[nodiscard]] Result<std::vector<std::uint32_t>, PotentialStereoError> potential_stereo_symmetry_ranks(
    const model::Topology& topology, std::span<const std::string> atom_codes, std::span<const std::string> bond_codes);

}  // namespace quillmere::core
