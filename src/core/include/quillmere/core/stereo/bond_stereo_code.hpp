// Bond stereo marks for writers: the direction and the Mol-format stereo code of each bond, from the
// chosen wedges and the bond's own stereo.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/stereo_coordinates.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// One edited bond of the atropisomer wedging: its final direction and atoms, and the axis it marks.
struct BondEdit {
  types::BondDirection direction = types::BondDirection::None;
  BondId bond{};
  AtomId begin{};
  AtomId end{};
  BondId atropisomer_bond{};
  friend bool operator==(const BondEdit&, const BondEdit&) = default;
};

/// A wedge chosen for a chiral centre at the bond's narrow end; wedge or hash is decided from the
/// drawing when written, unless the choice fixed it (`direction`) so that the drawing reads back.
struct CenterWedge {
  AtomId center{};
  std::optional<types::BondDirection> direction{};
  friend bool operator==(const CenterWedge&, const CenterWedge&) = default;
};

using WedgeEntry = std::variant<CenterWedge, BondEdit>;
using WedgeTable = std::map<BondId, WedgeEntry>;

/// What the writer knows of the molecule while marking bonds.
struct BondStereoContext {
  const model::Topology& topology;
  const ValenceRows& valence;
  const SourceRingInfo& rings;
  StereoCoordinateKind kind = StereoCoordinateKind::None;
  const StereoConformerView* conformer = nullptr;
  // One flag per bond for the open double-bond candidates (`find_open_stereo`), when known: a bond
  // without its flag gets no crossed mark, since ranks the molecule lacks cannot tell its sides apart.
  // A bond flagged `k_open_unread` gets it whatever else holds.
  const std::vector<std::uint8_t>* open_double_bonds = nullptr;
};

/// The flag of `BondStereoContext::open_double_bonds` for a double bond of
/// `double_bonds_read_configured`.
inline constexpr std::uint8_t k_open_unread = 2;

/// The unspecified double bonds that a reader of the coordinates would configure though the
/// potential stereo search passes them over: ends told apart by an isotope hydrogen alone
/// ([2H]C=CF), or an end holding a hydrogen beside a dative bond. Judged as the Mol block reader
/// judges them once it has removed the plain hydrogen atoms: no ring of fewer than 8 atoms (by
/// `rings`), one or two other neighbours at each end, of different CIP-style ranks, one of them
/// joined by a single or aromatic bond, and no wavy bond at either end. One flag per bond, or empty
/// when there is none (or the rows, rings or ranks cannot be found).
[[nodiscard]] std::vector<std::uint8_t> double_bonds_read_configured(const model::Topology& topology,
                                                                     const ValenceRows& valence,
                                                                     const SourceRingInfo& rings);

/// The mark of one bond: direction, Mol code (0 none, 1 wedge, 6 hash, 4 wavy, 3 either double), and
/// whether it must be written from its end atom so that the narrow end comes first.
struct BondStereoCode {
  types::BondDirection direction = types::BondDirection::None;
  std::uint32_t code = 0;
  bool reversed = false;
  friend bool operator==(const BondStereoCode&, const BondStereoCode&) = default;
};

/// The mark of `bond`. Single and aromatic bonds take their direction from `wedges` when listed
/// (a centre entry through `determine_bond_wedge_state`), else their own. A double bond gets the
/// crossed mark when its stereo is `Any` without a wavy bond at an end, or when it is unspecified but
/// could be stereo and nothing tells its sides apart. `cip_ranks` picks "_CIPRank" over
/// "_ChiralAtomRank" as the rank that tells substituents apart.
[[nodiscard]] Result<BondStereoCode, errors::StereoRankError> choose_bond_stereo_code(const BondStereoContext& context,
                                                                                      BondId bond,
                                                                                      const WedgeTable* wedges,
                                                                                      bool cip_ranks);

/// True when neither end of a double or aromatic bond begins a wavy single bond or has two
/// single-bonded neighbours of equal rank; a directed single bond does not count, since a bond it
/// configured would not be unspecified. Fails on a rank property that is not an integer.
[[nodiscard]] Result<bool, errors::StereoRankError> double_bond_may_be_either(const model::Topology& topology,
                                                                              BondId bond, bool cip_ranks);

/// The atom's explicit valence from the valence rows; fails for a missing or negative entry.
[[nodiscard]] Result<std::int32_t, errors::StereoRankError> explicit_valence_of(const model::Topology& topology,
                                                                                const ValenceRows& valence,
                                                                                AtomId atom);

/// Degree plus explicit plus implicit hydrogens (no implicit ones for `no_implicit` atoms); fails for
/// a missing or negative row entry or a sum beyond 32 bits.
[[nodiscard]] Result<std::int32_t, errors::StereoRankError> total_degree_of(const model::Topology& topology,
                                                                            const ValenceRows& valence, AtomId atom);

/// How a reader of a drawing finds a configured double bond: the configuration (true for cis of
/// its two stereo atoms) that the neighbours it compares show, per end the first single or
/// aromatic bond in bond order, one touching more double bonds that could be stereo first (none
/// in a ring of fewer than 8 atoms, by `rings` when initialised), as Mol block reading picks them,
/// and the end's other neighbour where that one is drawn in line with the double bond (the
/// reader's 178 degrees); nothing when both are in line or a compared neighbour lies on the bond's
/// line, the bond has no two stereo atoms, or a point is missing.
[[nodiscard]] std::optional<bool> drawn_double_bond_cis(const model::Topology& topology, const SourceRingInfo& rings,
                                                        BondId bond, std::span<const model::Point2D> points);

}  // namespace quillmere::core
