// Mol block post-processing: a read block made into a finished molecule record or query graph
// (explicit-valence facts, substitution counts and total valences, stereo from wedges and
// coordinates, sanitization and hydrogen removal), and the assembly that runs it after reading.
#pragma once

#include <optional>
#include <vector>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/model/index_remap.hpp"

namespace quillmere::io {

using errors::MolPostError;
using errors::SGroupPropertyError;

/// The post-processing switches; `SdfReadParams` supplies them.
struct MolPostOptions {
  bool sanitize = true;
  bool remove_hydrogens = true;
  bool expand_attachment_points = false;  // attachment marks become atoms (and the record a query)

  [[nodiscard]] static MolPostOptions of(const SdfReadParams& p) noexcept {
    return {p.sanitize, p.remove_hydrogens, p.expand_attachment_points};
  }
  friend bool operator==(const MolPostOptions&, const MolPostOptions&) = default;
};

/// A read block on its way to a finished record.
struct MolPostRecord {
  MolBlockContents contents;
  /// What the closing perception found for the finished topology (or the query graph's concrete
  /// mirror): valence rows and ring information; set by post-processing when it sanitized.
  core::ReadDerived derived;
  std::vector<model::SdfDataField> data_fields;  // passed through unchanged
  bool wedge_bonds_seen = false;
  /// The rows of the hydrogen removal, when it removed any (empty otherwise): old the rows before
  /// it, new the finished rows.
  model::IndexRemap removed_hydrogens{};
};

/// Runs the stages in their fixed order: attachment points expanded when the options ask for it,
/// explicit valences into each atom's source valence facts, promotion to a query when an atom has a
/// non-zero "molSubstCount", substitution-count queries and "molTotValence" hydrogen counts, the data
/// groups that set hydrogen counts, charges, zero-order and coordinate bonds, then stereo and
/// clean-up: chiral tags from a 3D conformer or from wedges, atropisomers, single-bond directions
/// cleared (a wavy bond leaves "_UnknownStereo"), sanitization and hydrogen removal as `options`
/// say, double-bond stereo from the coordinates and the final stereo assignment
/// ("_StereochemDone"). A query record goes through a concrete mirror of its rows and keeps its
/// explicit predicates; "as drawn" placeholders are filled in. Every failure is an
/// `SGroupPropertyError` and the record is dropped with it.
[[nodiscard]] Result<MolPostRecord, SGroupPropertyError> postprocess_molfile(MolPostRecord record,
                                                                             const MolPostOptions& options);

/// The second half of reading a block: the coordinate mode of `params`, then, unless `post_process`
/// is off, `postprocess_molfile` with the options of `params`. Errors: `Coordinates` and `QueryGraph`
/// when the converted coordinates do not fit, `MolPost` wrapping a post-processing failure.
[[nodiscard]] Result<MolPostRecord, SdfReadError> build_molecule_from_mol_block(MolBlockContents contents,
                                                                                bool wedge_bonds_seen,
                                                                                const SdfReadParams& params,
                                                                                bool post_process = true);

/// `build_molecule_from_mol_block` on a record where it is: on success `record` holds the finished
/// contents and what the perception found; on failure it is left part-way and is to be dropped.
[[nodiscard]] Result<void, SdfReadError> build_molecule_in_place(MolPostRecord& record, const SdfReadParams& params,
                                                                 bool post_process = true);

}  // namespace quillmere::io
