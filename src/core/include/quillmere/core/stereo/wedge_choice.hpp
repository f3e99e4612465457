// Which single bond carries the wedge or hash mark of each tetrahedral centre.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Per atom: 100 for an atom that is no CW/CCW centre, 101 for a centre that already has a wedge,
/// hash or wavy bond, else minus its chiral neighbours with each hydrogen neighbour counting 10.
[[nodiscard]] std::vector<std::int32_t> chiral_neighbor_counts(const model::Topology& topology);

/// The single bond of `center` not yet in `wedges` whose far atom scores lowest (hydrogens first;
/// then light, low-degree, non-chiral atoms in few rings and without double bonds or attachment
/// point origin), ties to the lower bond id; nothing when the centre has no candidate. `rings` must
/// be of a smallest-rings kind. Fails on a bond id beyond 32 bits and on a score overflow.
[[nodiscard]] Result<std::optional<BondId>, errors::StereoRankError> pick_bond_to_wedge(
    const model::Topology& topology, const SourceRingInfo& rings, AtomId center,
    std::span<const std::int32_t> n_chiral_nbrs, const WedgeTable& wedges);

/// A centre entry for every CW/CCW centre without a mark of its own, the centres taken from the most
/// crowded by chiral neighbours up (a reproducible order), so a bond is never chosen twice. With a
/// conformer each centre gets marks that its drawing reads back as its tag where any do: a better
/// scoring bond whose sense does not read back gives way to one that does, a sense the drawing's
/// angles get wrong is fixed in the entry, and a centre no single wedge defines gets two. In a flat
/// drawing marks that every reader decodes alike come first: wedged or hashed neighbours lifted
/// above or below the plane, each triple product of three neighbours (one of them marked) is
/// clearly non-zero and all agree, so no three-neighbour centre is wedged with its two plain bonds
/// on one line. `unclear`, when given, gets the centres whose marks are not of that kind. A centre's
/// own wedges or hashes that the drawing reads otherwise (kept from an earlier drawing) do not
/// count as its marks: the centre is marked afresh, and each such bond not taken again gets an
/// entry with no mark (`BondDirection::None`).
[[nodiscard]] Result<WedgeTable, errors::StereoRankError> choose_center_wedges(
    const model::Topology& topology, const SourceRingInfo& rings,
    StereoCoordinateKind kind = StereoCoordinateKind::None, const StereoConformerView* conformer = nullptr,
    std::vector<AtomId>* unclear = nullptr);

/// The CW/CCW centres of a flat drawing whose marks, as `wedge_mol_bonds` chooses them, do not read
/// back as their tags for every reader: for a layout to judge its drawing. Centres with no single
/// bond to mark are not listed. Fails as `wedge_mol_bonds` does.
[[nodiscard]] Result<std::vector<AtomId>, errors::StereoRankError> centers_drawn_unclearly(
    const model::Topology& topology, const SourceRingInfo* rings, std::span<const model::Point2D> drawing);

/// The marks chosen for a drawing: the wedge entry of every chosen bond (centre entries, and the edits
/// of atropisomer marks, new ones and those already at an axis turned to read back as its twist), the
/// atropisomer axes that got none, and the ring state the choice used.
struct WedgeChoice {
  std::vector<AtropisomerSkip> skipped{};
  WedgeTable wedges{};
  std::optional<SourceRingInfo> rings{};  // absent for query graphs, whose ring state is the caller's
};

/// A wedge bond for every tetrahedral centre without a mark of its own, then for every atropisomer
/// axis (`choose_atropisomer_wedges`, which never takes a centre's bond). `rings` is copied when
/// given; a state not of a smallest-rings kind is replaced by a ring search, which runs only when a
/// centre or the atropisomer step needs one. Nothing of the topology changes. Reports `Topology`,
/// the ring row checks and atropisomer failures as `Atropisomer`, a ring search failure as
/// `RingFinding`, and the failures of `pick_bond_to_wedge`.
[[nodiscard]] Result<WedgeChoice, errors::StereoRankError> wedge_mol_bonds(const model::Topology& topology,
                                                                           const SourceRingInfo* rings,
                                                                           StereoCoordinateKind kind,
                                                                           const StereoConformerView* conformer);

/// The same choice on a query graph with the caller's ring state, filled when needed. Its
/// atropisomer step writes directions and re-orientations into the graph's bonds, and they stay if
/// that step fails. The result holds no ring state.
[[nodiscard]] Result<WedgeChoice, errors::StereoRankError> wedge_query_bonds(model::QueryGraph& graph,
                                                                             SourceRingInfo& rings,
                                                                             StereoCoordinateKind kind,
                                                                             const StereoConformerView* conformer);

/// What a writer must mark open where its coordinates would otherwise configure it when read back:
/// the candidates the molecule leaves unspecified.
struct OpenStereo {
  std::vector<AtomId> centres{};             // ascending; only searched beside a 3D frame
  std::vector<std::uint8_t> double_bonds{};  // one flag per bond
};

/// The open stereo of `topology`: the unspecified double-bond candidates of the potential stereo
/// search (possible elements flagged, symmetry refined) and, with a 3D `frame`, the atoms without a
/// tag that a reader would configure from it: those whose tag, taken from the frame as the readers
/// take it (double bonds as the frame gives them), the stereo perception keeps, any class alike;
/// judged again with those found left unread, as their wavy bonds leave them, while that may find
/// more (the molecule has a cage, or the perception dropped an open atom read), and with a cage's
/// open bridgehead that would complete the cage beside them. A centre that begins a wavy
/// bond is open already and is not listed. `rings` is used when it is a symmetrised
/// smallest-rings state that fits the topology, else the rings are searched. Reports the search's
/// failures as `PotentialStereo`, the perception's as `Perception` and a ring search failure as
/// `RingFinding`; a frame no tags can be taken from configures no centre.
[[nodiscard]] Result<OpenStereo, errors::StereoRankError> find_open_stereo(const model::Topology& topology,
                                                                           const ValenceRows& valence,
                                                                           const SourceRingInfo* rings,
                                                                           const model::Conformer3D* frame);

/// A wavy mark (a centre entry with direction `Unknown`) for each of `centres` that begins no wavy
/// bond of its own, on its best single bond for a wedge not yet in `wedges`. A bond whose far atom
/// ends a configured double bond is never taken, and one whose far atom ends any double bond only
/// when nothing else is left: a reader takes a wavy bond at a double bond's end as leaving that bond
/// open. A centre without such a bond gets no mark. `rings` must be of a smallest-rings kind.
[[nodiscard]] Result<void, errors::StereoRankError> mark_open_centres(const model::Topology& topology,
                                                                      const SourceRingInfo& rings,
                                                                      std::span<const AtomId> centres,
                                                                      WedgeTable& wedges);

}  // namespace quillmere::core
