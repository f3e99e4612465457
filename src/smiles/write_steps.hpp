// The steps of one SMILES write that the writer's driver files share: the checks and edits before
// the ranking (write_prepare.cpp) and one write under given tie-breaking keys (write.cpp), which
// write_keyed.cpp repeats for each way of splitting the ties.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/write.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles::detail {

/// `UnsupportedWriter` for an isomeric text of an atom whose stereo has no written form.
[[nodiscard]] Result<void, errors::SmilesWriteError> check_supported(const model::Topology& t, bool isomeric);

/// Drops from the working copy the stereo marks the text cannot carry.
void drop_unwritable_marks(model::Topology& t, bool cx_mode, bool isomeric);

/// The valence rows of `t`; `WriterValence` where they cannot be found.
[[nodiscard]] Result<core::ValenceRows, errors::SmilesWriteError> valences(const model::Topology& t);

/// The valence rows of the graph ranked, the caller's where they still hold: with `borrow` those are
/// given as they are, else they are written into `out` (its storage kept where it suffices), as are
/// rows found afresh.
[[nodiscard]] Result<core::ValenceRowsView, errors::SmilesWriteError> ranked_valences(const core::MoleculeRef& view,
                                                                                      const model::Topology& current,
                                                                                      bool bonds_changed,
                                                                                      core::ValenceRows& out,
                                                                                      bool borrow);

/// Puts the Kekule form of one fragment (of `fragment_count`) into `working`; `mask`, `tables` and
/// `groups_by_atom` are scratch kept across the fragments.
[[nodiscard]] Result<void, errors::SmilesWriteError> kekulize_fragment(
    model::Topology& working, std::span<const AtomId> atoms, std::size_t fragment_count,
    std::vector<std::uint8_t>& mask, ComponentCopyTables& tables, StereoGroupsByAtom& groups_by_atom);

/// Whether a step before, or after, the ranking edits the working copy.
[[nodiscard]] bool edits_before_ranking(const model::Topology& t, const SmilesWriteParams& params, bool cx_mode);
[[nodiscard]] bool edits_after_ranking(const model::Topology& t, const SmilesWriteParams& params);

/// What one look over the graph tells the writer: whether it has no stereo mark, map number, dative
/// or hydrogen bond at all, whether some atom's store holds more than its shared CIP rank (only
/// such an atom can hold a ring stereo value), and whether no atom is a metal (in the sense of `has_metal_neighbor`).
struct GraphLook {
  bool plain = true;
  bool atom_stores = false;
  bool metal_free = true;
};
[[nodiscard]] GraphLook look_at_graph(const model::Topology& t);

/// One write, the canonical ranks ordering atoms the graph cannot tell apart by `written_keys`
/// when it is not empty; without `orders` the output's atom and bond orders may be left empty.
/// `look` is `look_at_graph` of the view's topology. The first fragment's text takes the storage of
/// `*storage` where given, which is left empty. `kept_group_atoms` as for `canonicalize_stereo_groups`.
[[nodiscard]] Result<SmilesWriterOutput, errors::SmilesWriteError> write_smiles_once(
    const core::MoleculeRef& view, const SmilesWriteParams& params, bool cx_mode, RandomState* random,
    std::span<const std::uint32_t> written_keys, bool orders, const GraphLook& look, std::string* storage = nullptr,
    std::span<const std::uint8_t> kept_group_atoms = {});

}  // namespace quillmere::smiles::detail
