// Double-bond stereo references: endpoint directions read back from slash/backslash bonds, wavy
// bonds, checks of a bond's stereo atoms, controlling slots and the controlling atoms of a bond.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::DoubleBondStereoError;

/// The key whose non-zero integer value marks an atom or bond as having unknown (wavy) stereo.
inline constexpr std::string_view k_unknown_stereo_key = model::keys::k_unknown_stereo;

/// The "begin"/"end" names that endpoint errors carry.
inline constexpr std::string_view k_begin_endpoint = "begin";
inline constexpr std::string_view k_end_endpoint = "end";

/// Reads "_UnknownStereo" from a property store as a signed 32-bit integer: false when absent or
/// zero. A failed read is `UnsignedPropertyOverflow`, `InvalidPropertyKind` or `NumericPropertyRead`
/// naming the key and whichever of `atom` / `bond` the store belongs to.
[[nodiscard]] Result<bool, DoubleBondStereoError> read_unknown_stereo_property(const model::PropertyStore& props,
                                                                               std::optional<AtomId> atom,
                                                                               std::optional<BondId> bond);

/// One neighbour of a double-bond end atom and its bond's slash/backslash value as seen from the
/// end atom outwards.
struct EndpointDirection {
  AtomId neighbor{};
  types::BondDirection direction = types::BondDirection::None;

  friend bool operator==(const EndpointDirection&, const EndpointDirection&) = default;
};

/// The neighbours of one end of a double bond, other than through the bond itself, in adjacency
/// order: slot 1 is empty for an end with one such neighbour.
struct ControllingSlots {
  std::array<std::optional<AtomId>, 2> slots{};

  friend bool operator==(const ControllingSlots&, const ControllingSlots&) = default;
};

/// The directions around `atom`, an end of `double_bond`, as seen from `atom`: empty when no
/// neighbour bond carries a slash/backslash value, or when the two neighbours have equal ranks. Of
/// two neighbours of which only one carries a value, the other gets its opposite. While
/// `unknown_seen` is clear, every bond of the row (the double bond included) is tested for unknown
/// stereo (direction `Unknown`, its flag, or a non-zero "_UnknownStereo"), and the first one found
/// sets it. Reports the property read errors, and `RankCount` when `ranks` has no entry for a
/// neighbour whose rank is needed.
[[nodiscard]] Result<std::vector<EndpointDirection>, DoubleBondStereoError> collect_endpoint_directions(
    const model::Topology& topology, AtomId atom, BondId double_bond, std::span<const std::uint32_t> ranks,
    bool& unknown_seen, bool keep_tied = false);

/// The bonds of `atom`'s adjacency row in row order, without `skip`.
[[nodiscard]] std::vector<BondId> other_bonds_of_atom(const model::Topology& topology, AtomId atom, BondId skip);

/// Whether the atom's stereo is unknown: its flag, else a non-zero "_UnknownStereo". Reports
/// `AtomOutOfRange` and the property read errors (naming the atom).
[[nodiscard]] Result<bool, DoubleBondStereoError> atom_has_unknown_stereo(std::span<const model::Atom> atoms,
                                                                          AtomId atom);

/// Whether a bond at either end of `double_bond` (begin row first), other than the bond itself, has
/// direction `Unknown`. A bond beyond the bond rows has none.
[[nodiscard]] bool has_wavy_neighbor_bond(const model::Topology& topology, BondId double_bond);

/// Checks a pair of stereo atoms of `double_bond` in order: `first` must not be the end atom and
/// must neighbour the begin atom, `second` must not be the begin atom and must neighbour the end
/// atom. Reports `StereoReferenceIsOppositeEndpoint` or `StereoReferenceNotNeighbor` with the
/// endpoint name, and `BondOutOfRange` for a bond beyond the rows.
[[nodiscard]] Result<void, DoubleBondStereoError> validate_stereo_references(const model::Topology& topology,
                                                                             BondId double_bond, AtomId first,
                                                                             AtomId second);

/// 0 when slot 0 holds `atom`, else 1 when slot 1 does, else `ControllingAtomMismatch`.
[[nodiscard]] Result<std::uint8_t, DoubleBondStereoError> controlling_slot_of(const ControllingSlots& slots,
                                                                              AtomId atom, BondId bond,
                                                                              std::string_view endpoint);

/// The neighbours of `end_atom` other than through `excluded_bond`, in adjacency order. An end atom
/// with fewer than 1 or more than 3 neighbours is `InvalidEndpointDegree`; three neighbours besides
/// the excluded bond are `ControllingSlotOverflow`.
[[nodiscard]] Result<ControllingSlots, DoubleBondStereoError> double_bond_endpoint_slots(
    const model::Topology& topology, BondId excluded_bond, AtomId end_atom, std::string_view endpoint);

/// One warning raised while controlling atoms are chosen; each is written to standard error as it
/// is added.
struct ControllingAtomWarning {
  enum class Kind : std::uint8_t { DuplicateRank, NoStereoAtoms };
  Kind kind = Kind::DuplicateRank;
  std::uint64_t index = 0;  // the atom whose neighbours tie, or the bond without stereo atoms

  friend bool operator==(const ControllingAtomWarning&, const ControllingAtomWarning&) = default;
};

/// The reference atom of each end of a double bond; the two ids mean nothing unless `found`.
struct ControllingAtoms {
  bool found = false;
  AtomId begin_atom{};
  AtomId end_atom{};

  friend bool operator==(const ControllingAtoms&, const ControllingAtoms&) = default;
};

/// The highest-ranked neighbour of `atom` other than `skip`, walking the adjacency row. A neighbour
/// tying with the best so far prints "Warning: duplicate CIP ranks found in findHighestCIPNeighbor()",
/// adds a warning, drops what was found and lets the next neighbour win whatever its rank. A
/// neighbour without an entry in `ranks` counts as rank 0.
struct HighestCipNeighbor {
  bool found = false;
  AtomId atom{};
};
[[nodiscard]] HighestCipNeighbor highest_cip_neighbor(const model::Topology& topology, AtomId atom, AtomId skip,
                                                      std::span<const std::uint32_t> ranks,
                                                      std::vector<ControllingAtomWarning>& warnings);

/// The stereo atoms of a double bond when it has two (checked first), else for `Z`/`E` the
/// highest-ranked neighbour of each end. `Cis`, `Trans` and the atropisomer codes without stereo
/// atoms print "Unable to assign stereo atoms for bond {}" and give not found. Reports
/// `InvalidTopology`, `RankCount`, `BondOutOfRange`, `NotDoubleBond`, the reference errors and
/// `UndefinedStereo` for `None`/`Any`.
[[nodiscard]] Result<ControllingAtoms, DoubleBondStereoError> double_bond_controlling_atoms(
    const model::Topology& topology, BondId bond, std::span<const std::uint32_t> ranks);

}  // namespace quillmere::core
