// The last stage of Mol block post-processing: stereo from coordinates and wedges, single-bond
// clean-up, sanitization or hydrogen removal as asked, and the final stereo assignment.
#pragma once

#include <optional>
#include <span>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io::detail {

/// Query rows that mirror the stage's topology row for row.
struct QueryRowsView {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

/// What the stage hands back beside the rows it finished; `query` (query path only) holds the rows
/// mapped onto the finished topology, each carrying the predicate of the input row it came from.
struct FinishedStereo {
  std::optional<model::QueryGraph::Rows> query;
  model::IndexRemap removed_hydrogens;  // the removal's rows, when it removed any
};

/// Runs the stage on the topology, coordinates and store where they are, which it leaves finished,
/// and puts what the closing step found into `derived` (emptied first; nothing unsanitized). Every
/// failure is `Processing` wrapping the step's `MolPostError`; the three and `derived` are then
/// left in no particular state.
[[nodiscard]] Result<FinishedStereo, SGroupPropertyError> finish_molfile_stereo(
    model::Topology& topology, model::CoordinateBlock& coordinates, model::PropertyStore& props, bool wedge_bonds_seen,
    const MolPostOptions& options, std::optional<QueryRowsView> query, core::ReadDerived& derived);

/// Double-bond stereo from the first 3D conformer (else the first 2D one at z = 0), written on
/// `topology` where it is; nothing without coordinates. A double bond turned into "any" leaves
/// "_needsDetectBondStereo" on the molecule. `found` is the ring state already found for these rows,
/// used when `fits_ring_search` accepts it. When this step searches the rings itself and `searched`
/// is given (only for rows `core::sanitize_cleanup_only` left), the search is left there (see
/// `core::SearchedRings`). On failure the topology is left in no particular state.
[[nodiscard]] Result<void, MolPostError> detect_molfile_bond_stereo(
    model::Topology& topology, const model::CoordinateBlock& coordinates, model::PropertyStore& props,
    const core::SourceRingInfo* found = nullptr, std::optional<core::SearchedRings>* searched = nullptr);

/// Whether `rings` is what the smallest-ring search of `topology` finds: a symmetrised smallest set
/// with rows for every atom and bond. An approximate fallback is found again, so that its warning is
/// written as often as before.
[[nodiscard]] bool fits_ring_search(const core::SourceRingInfo* rings, const model::Topology& topology) noexcept;

}  // namespace quillmere::io::detail
