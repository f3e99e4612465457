// Ring stereo relations: tagged ring atoms that are stereo only together (1,4-disubstituted
// cyclohexanes), linked pairwise within a ring system by whether their chiral tags agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// The atom property holding the ring-stereo candidate test result (Bool).
inline constexpr std::string_view k_ring_stereo_candidate_key = model::keys::k_ring_stereochem_cand;
/// The atom property holding ring stereo partners (IntVector): p + 1 for a partner p of the same
/// orientation, -(p + 1) for the opposite one.
inline constexpr std::string_view k_ring_stereo_atoms_key = model::keys::k_ring_stereo_atoms;

/// One atom property the search asks its caller to store; every one is a computed property.
struct RingStereoUpdate {
  AtomId atom{};
  std::string_view key{};
  model::PropertyValue value = model::PropertyValue::of_bool(false);
  bool computed = true;

  friend bool operator==(const RingStereoUpdate&, const RingStereoUpdate&) = default;
};

/// What the search found.
struct RingStereoSearch {
  /// Sorted by atom, other, then orientation (false first), without repeats; each link appears
  /// from both sides.
  std::vector<RingStereoRelation> relations{};
  /// 1 for the ring stereo atoms found, partners or not (a spiro ketal has none).
  std::vector<std::uint8_t> keep_flags{};
  /// In the order they arose.
  std::vector<RingStereoUpdate> updates{};

  friend bool operator==(const RingStereoSearch&, const RingStereoSearch&) = default;
};

/// Finds the tagged ring atoms (tag other than unspecified, no "_CIPCode") that pass the ring
/// stereo candidate test under `ranks` (or join two rings as a spiro atom whose neighbours tie in
/// pairs) and whose tied ring neighbours stereo further out tells apart, walks each ring system
/// from its first such atom and links every pair of them found there. `ring_info` is used when it is an initialised
/// symmetrised set, else rings are computed. A stored "_ringStereochemCand" (Bool) decides the test for its atom;
/// stored "_ringStereoAtoms" lists are extended. Reports `Ring`, `InvalidPropertyKind`, `Valence`,
/// `InvalidRingStereoReference` and `EmptyRingStereoReferences`; the topology is never changed.
[[nodiscard]] Result<RingStereoSearch, PotentialStereoError> find_ring_stereo_atoms(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& ring_info,
    std::span<const std::uint32_t> ranks);

/// The same search, keeping only its relations.
[[nodiscard]] Result<std::vector<RingStereoRelation>, PotentialStereoError> find_ring_stereo_relations(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& ring_info,
    std::span<const std::uint32_t> ranks);

/// How the colour refinement reads bonds: each bond's order, or (for a Kekule form, whose single and
/// double ring bonds no symmetry need keep) only each atom's sum of bond orders.
enum class ColourBonds : std::uint8_t { ByOrder, ByValence };

/// Colour refinement by constitution: element, isotope, charge, hydrogens (explicit plus the given
/// implicit row; when the row is empty, explicit and whether the atom takes implicit ones, the
/// count following from the rest), then the neighbours' colours with bond orders, until no class
/// splits; `fixed`, when given, starts in a class of its
/// own. Dense colours. Atoms of different colours are never exchanged by a symmetry of the graph;
/// atoms of one colour usually are (a hash collision may leave two classes joined).
[[nodiscard]] std::vector<std::uint64_t> constitution_colours(const model::Topology& topology,
                                                              std::span<const std::int32_t> implicit_hydrogens,
                                                              std::optional<AtomId> fixed = std::nullopt,
                                                              ColourBonds bonds = ColourBonds::ByOrder);

/// Whether turning the tetrahedral centres listed in `inverted` gives the same molecule: some
/// renumbering of the atoms onto themselves keeps elements, charges, isotopes, hydrogens, bonds and
/// cis/trans, and turns exactly those centres. Centres whose neighbours tie in CIP rank (ring
/// stereo) are relative only when this holds for their set: it does for a 1,4-disubstituted
/// cyclohexane, not for the fused centres of a chiral ladderane. A search over the refined classes; past `step_limit`
/// candidate placements it answers false, which keeps every centre as it is.
[[nodiscard]] bool inverting_keeps_molecule(const model::Topology& topology,
                                            std::span<const std::int32_t> implicit_hydrogens,
                                            std::span<const std::uint64_t> inverted, std::uint64_t step_limit = 100000);

/// The same search on `colour`, the topology's `constitution_colours` without a fixed atom with the
/// same hydrogens, for a caller that asks about many sets of one molecule: the refinement costs
/// more than one search.
[[nodiscard]] bool inverting_keeps_molecule_coloured(const model::Topology& topology,
                                                     std::span<const std::uint64_t> colour,
                                                     std::span<const std::uint64_t> inverted,
                                                     std::uint64_t step_limit = 100000);

}  // namespace quillmere::core
