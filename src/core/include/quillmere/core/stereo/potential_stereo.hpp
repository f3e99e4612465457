// Potential stereo: the records of the search for possible stereo centres and bonds (parameters,
// result, element records, ring stereo relations, the shared working state, comparison codes) and
// the per-atom and per-bond tests that decide whether an element can be stereo at all.
#pragma once

#include <compare>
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

using errors::PotentialStereoError;

/// What the potential stereo search is asked to do.
struct PotentialStereoParams {
  bool clean = false;                // strip stereo marks from elements that are not stereo
  bool flag_possible = true;         // also report candidates whose configuration is unspecified
  bool allow_nontetrahedral = true;  // test for square-planar, trigonal-bipyramidal, octahedral

  friend bool operator==(const PotentialStereoParams&, const PotentialStereoParams&) = default;
};

// The codes of these enumerations are the ones Python exposes.
enum class PotentialStereoKind : std::uint8_t { Atom = 0, Bond = 1 };
enum class PotentialStereoSpecified : std::uint8_t { Unspecified = 0, Specified = 1, Unknown = 2 };
enum class PotentialStereoType : std::uint8_t {
  AtomTetrahedral = 0,
  AtomSquarePlanar = 1,
  AtomTrigonalBipyramidal = 2,
  AtomOctahedral = 3,
  BondDouble = 4,
  BondCumuleneEven = 5,  // never produced by the search
  BondAtropisomer = 6,
};
enum class PotentialStereoDescriptor : std::uint8_t {
  None = 0,
  TetrahedralClockwise = 1,
  TetrahedralCounterclockwise = 2,
  BondCis = 3,
  BondTrans = 4,
  BondAtropCw = 5,
  BondAtropCcw = 6,
};

/// The atom or bond a stereo element sits on.
struct PotentialStereoCenter {
  PotentialStereoKind kind = PotentialStereoKind::Atom;
  std::uint64_t index = 0;

  friend bool operator==(const PotentialStereoCenter&, const PotentialStereoCenter&) = default;
};

/// One possible stereo element.
struct PotentialStereoInfo {
  PotentialStereoCenter centered_on{};
  /// The atoms that define the configuration; an empty slot stands for no atom (a missing
  /// neighbour of a double-bond or axis end).
  std::vector<std::optional<AtomId>> controlling_atoms{};
  std::uint32_t permutation = 0;  // non-tetrahedral centres only
  PotentialStereoSpecified specified = PotentialStereoSpecified::Unspecified;
  PotentialStereoType stereo_type = PotentialStereoType::AtomTetrahedral;
  PotentialStereoDescriptor descriptor = PotentialStereoDescriptor::None;

  friend bool operator==(const PotentialStereoInfo&, const PotentialStereoInfo&) = default;
};

/// Two ring stereo atoms whose configurations are related; ordered by atom, other, then
/// orientation (false first).
struct RingStereoRelation {
  AtomId atom{};
  AtomId other{};
  bool same_orientation = false;

  friend bool operator==(const RingStereoRelation&, const RingStereoRelation&) = default;
  friend std::strong_ordering operator<=>(const RingStereoRelation& a, const RingStereoRelation& b) noexcept {
    if (auto c = index(a.atom) <=> index(b.atom); c != 0) return c;
    if (auto c = index(a.other) <=> index(b.other); c != 0) return c;
    return a.same_orientation <=> b.same_orientation;
  }
};

/// What the search returns.
struct PotentialStereoResult {
  std::vector<PotentialStereoInfo> stereo{};  // atoms in index order, then bonds in index order
  std::vector<std::uint32_t> atom_ranks{};    // symmetry classes; equal ranks: equivalent atoms
  std::vector<RingStereoRelation> ring_relations{};
  std::optional<model::Topology> cleaned_molecule{};  // only when `clean` was asked for

  friend bool operator==(const PotentialStereoResult&, const PotentialStereoResult&) = default;
};

/// Whether a ring state with fewer bond rows than bonds still fits the topology; remembered across
/// the double-bond tests of one pass so the check runs once.
enum class RingInfoFit : std::uint8_t { Unknown, Fits, DoesNotFit };

/// The working state of one search, shared by the candidate tests and the refinement. Flags are one
/// byte per atom or bond, all clear at the start; codes are the labels the refinement compares.
struct PotentialStereoState {
  model::Topology working{};
  std::vector<std::string> atom_codes{};
  std::vector<std::string> bond_codes{};
  std::vector<std::uint8_t> known_atoms{};     // specified or unknown candidate
  std::vector<std::uint8_t> possible_atoms{};  // unspecified candidate
  std::vector<std::uint8_t> fixed_atoms{};     // known candidate confirmed by the refinement
  std::vector<std::uint8_t> known_bonds{};
  std::vector<std::uint8_t> possible_bonds{};
  std::vector<std::uint8_t> fixed_bonds{};  // confirmed, or with no controlling atom on one end
  std::vector<std::uint64_t> ring_stereo_atom_counts{};
  std::vector<std::uint64_t> ring_stereo_bond_counts{};
  RingInfoFit ring_info_fits_cache = RingInfoFit::Unknown;

  /// A state over a working copy of `topology`: every row sized to the atom or bond count, codes
  /// empty, flags clear, counts zero.
  [[nodiscard]] static PotentialStereoState over(const model::Topology& topology);
};

/// Isotope (0 for none), element symbol ("*" for a dummy atom) and formal charge, in decimal with
/// nothing between and no plus sign: "0C0", "13C-1", "0N1".
[[nodiscard]] std::string base_atom_code(const model::Atom& atom);

/// ":" for an aromatic bond, else "-", "=", "#" or ":" by order, "?" for every other order.
[[nodiscard]] char base_bond_code(const model::Bond& bond) noexcept;

/// A valence row entry as the stereo code reads it: the low byte, signed; negative means missing.
[[nodiscard]] constexpr std::int8_t valence_row_byte(std::int32_t entry) noexcept {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(entry) & 0xFFu));
}

// ---- candidate tests -----------------------------------------------------------------------------

/// Checks a ring state against the topology: initialized, membership rows of atom and bond count
/// (unless the topology is the ring state's molecule with hydrogens appended), as many atom rings as
/// bond rings, and each ring's lists of equal length with ids in range. Failures are
/// `InvalidRingInfo` with a fixed reason.
[[nodiscard]] Result<void, PotentialStereoError> validate_potential_stereo_ring_info(const model::Topology& topology,
                                                                                     const SourceRingInfo& rings);

/// Explicit hydrogens plus, unless the atom is `no_implicit`, its implicit-hydrogen entry. `Valence`
/// when the atom is out of range or its entry is missing.
[[nodiscard]] Result<std::uint32_t, PotentialStereoError> hydrogen_count(const model::Topology& topology,
                                                                         std::span<const std::int32_t> implicit_row,
                                                                         AtomId atom);

/// `hydrogen_count` plus the neighbours that are hydrogen atoms.
[[nodiscard]] Result<std::uint32_t, PotentialStereoError> total_hydrogen_count(
    const model::Topology& topology, std::span<const std::int32_t> implicit_row, AtomId atom);

/// Whether a neighbour is a hydrogen atom without an isotope (a deuterium neighbour is labelled).
[[nodiscard]] bool has_unlabelled_hydrogen_neighbor(const model::Topology& topology, AtomId atom) noexcept;

/// Whether the atom can be a tetrahedral centre judged from its neighbourhood. The ring state is
/// only needed for three-coordinate sp3 nitrogen (aziridines and bridgeheads); it is validated the
/// first time it is used, and `ring_info_validated` remembers that across calls.
[[nodiscard]] Result<bool, PotentialStereoError> is_potential_tetrahedral_center(const model::Topology& topology,
                                                                                 const ValenceRows& valence,
                                                                                 const SourceRingInfo* rings,
                                                                                 bool& ring_info_validated,
                                                                                 AtomId atom);

/// Whether the atom can be a square-planar, trigonal-bipyramidal or octahedral centre: two to six
/// connections, atomic number 12 or above (or beryllium), and a fitting or unspecified tag.
[[nodiscard]] Result<bool, PotentialStereoError> is_potential_nontetrahedral_center(
    const model::Topology& topology, std::span<const std::int32_t> implicit_row, AtomId atom);

/// The stereo record of an atom: its neighbours by ascending id, and its configuration expressed
/// for that order.
[[nodiscard]] Result<PotentialStereoInfo, PotentialStereoError> atom_potential_stereo_info(
    const model::Topology& topology, std::span<const std::int32_t> implicit_row, AtomId atom,
    bool allow_nontetrahedral);

/// Whether a double bond can be stereo: two or three connections and at most one hydrogen on each
/// end, and no ring of fewer than 8 atoms through it. With a cache the ring state is checked and the
/// answer of the hydrogen-extension test is remembered in it.
[[nodiscard]] Result<bool, PotentialStereoError> is_potential_stereo_double_bond(
    const model::Topology& topology, std::span<const std::int32_t> implicit_row, const SourceRingInfo& rings,
    BondId bond, RingInfoFit* fits_cache);

/// The stereo record of an atropisomer axis or a double bond: the four controlling slots and the
/// configuration expressed for them.
[[nodiscard]] Result<PotentialStereoInfo, PotentialStereoError> bond_potential_stereo_info(
    const model::Topology& topology, BondId bond);

}  // namespace quillmere::core
