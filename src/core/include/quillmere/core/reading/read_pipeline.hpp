// What every reader does after its own parsing: hydrogen removal (which may sanitize) or full
// sanitization with the aromatic ring count, then stereo finishing. A reader hands over a record of
// graph, coordinates, properties and name, however it read them, and names the failures its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/ranking/cip_invariants.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/smiles.gen.hpp"

namespace quillmere::core {

/// The fixed removal settings of reading: isotopes, mapped stereo neighbours and dummies' hydrogens
/// stay; the explicit counts are made to match what was removed.
[[nodiscard]] RemoveHsParams reading_removal_params(bool sanitize);

/// What the steps leave for stereo finishing and the derived cache.
struct ReadingStepsOutput {
  std::optional<ValenceRows> valence;
  std::optional<SourceRingInfo> rings;
  bool sanitized = false;  // what stereo finishing is told
};

/// The failure of one step before stereo finishing: hydrogen removal, sanitization (an aromatic
/// count no Int holds counts as a sanitize failure), or the computed-property update.
using ReadingStepError = std::variant<errors::HydrogenError, errors::SanitizeError, errors::MoleculePropertyError>;

/// The steps before stereo finishing as a reader asks for them.
struct ReadingSteps {
  bool sanitize = true;
  bool remove_hydrogens = true;
  RemoveHsParams removal = reading_removal_params(true);  // `sanitize` is passed on into it
  bool store_aromatic_count = true;  // after sanitizing: computed properties cleared, "numArom" stored
};

/// With `remove_hydrogens`: removal by `removal` with `sanitize` passed on. Else with `sanitize`:
/// every sanitize stage, then, with `store_aromatic_count`, the computed properties cleared and
/// "numArom" stored when aromaticity ran. Neither: nothing. On failure `record` may have been moved
/// from.
[[nodiscard]] Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record,
                                                                                        const ReadingSteps& steps);

/// With `remove_hydrogens`: removal with `sanitize` passed on. Else with `sanitize`: every sanitize
/// stage, the computed properties cleared and "numArom" stored when aromaticity ran. Neither:
/// nothing. On failure `record` may have been moved from.
[[nodiscard]] Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record,
                                                                                        bool sanitize,
                                                                                        bool remove_hydrogens);

/// Where the closing ring information comes from when the caller has none.
enum class ClosingRingSearch : std::uint8_t {
  SmallestRings,  // the symmetrised smallest rings of the validated topology
  GraphCycles,    // the depth-first cycles of the validated bare graph
};

/// How the closing stereo step runs.
struct ClosingStereo {
  bool strict_valence = false;
  ClosingRingSearch ring_search = ClosingRingSearch::SmallestRings;
  std::optional<QueryStateView> query{};  // the query rows of a query record, row for row
};

/// The failing part of the closing step: valences (also the refresh after perception), rings, the
/// stereo assignment, or "_StereochemDone".
using ClosingStereoError =
    std::variant<errors::ValenceError, errors::RingError, errors::StereoPerceptionError, errors::MoleculePropertyError>;

/// The closing step every reader ends with: valences when `valence` is empty, ring information
/// when `rings` is empty or unknown (a slot without one row per atom, or bond, is computed afresh
/// too), the forced stereo assignment, the valences of atoms whose last bracket hydrogen the
/// assignment made implicit, and "_StereochemDone" stored as a computed Int 1. The slots keep what
/// was computed into them.
[[nodiscard]] Result<model::Topology, ClosingStereoError> close_read_stereo(model::Topology topology,
                                                                            model::PropertyStore& props,
                                                                            std::optional<ValenceRows>& valence,
                                                                            std::optional<SourceRingInfo>& rings,
                                                                            const ClosingStereo& how);

/// `close_read_stereo` on the caller's topology in place; on failure it is left part-way and is not
/// to be used.
[[nodiscard]] Result<void, ClosingStereoError> close_read_stereo_in_place(model::Topology& topology,
                                                                          model::PropertyStore& props,
                                                                          std::optional<ValenceRows>& valence,
                                                                          std::optional<SourceRingInfo>& rings,
                                                                          const ClosingStereo& how);

/// Makes the stereo of a read molecule final. Neither `sanitized` nor `hydrogens_removed`: only
/// wedge flags are cleared from single bonds. Otherwise "_needsDetectBondStereo" (when present)
/// runs double-bond detection, from the conformer with `conformer_id` (2D first, then 3D) when one
/// is given; `valence` and `rings` are computed into the caller's slots when absent; the forced
/// legacy perception runs; and "_StereochemDone" is stored as a computed Int 1. On failure the
/// molecule is dropped; the slots keep what was stored into them.
[[nodiscard]] Result<ReadRecord, errors::SmilesStereoError> finalize_stereo(ReadRecord molecule, bool sanitized,
                                                                            bool hydrogens_removed,
                                                                            std::optional<ValenceRows>& valence,
                                                                            std::optional<SourceRingInfo>& rings,
                                                                            std::optional<std::uint64_t> conformer_id);

/// `finalize_stereo` on the caller's record in place; on failure it is left part-way and is not to
/// be used.
[[nodiscard]] Result<void, errors::SmilesStereoError> finalize_stereo_in_place(
    ReadRecord& molecule, bool sanitized, bool hydrogens_removed, std::optional<ValenceRows>& valence,
    std::optional<SourceRingInfo>& rings, std::optional<std::uint64_t> conformer_id);

/// Asks the next stereo finishing for double-bond detection: "_needsDetectBondStereo" = Int 1.
[[nodiscard]] Result<void, errors::MoleculePropertyError> mark_needs_bond_stereo(model::PropertyStore& props);

/// Which conformer double-bond stereo is detected from.
enum class StereoConformerRule : std::uint8_t {
  Given,        // `ReadFinishing::given_conformer`, chosen by the reader (none: no conformer)
  FirstStored,  // after the steps, the first 2D conformer, else the first 3D one; a record holding
                // both kinds without a source order fails (`MissingSourceConformerOrder`)
};

/// How a read record is finished.
struct ReadFinishing {
  bool sanitize = true;
  bool remove_hydrogens = true;
  StereoConformerRule conformer_rule = StereoConformerRule::FirstStored;
  std::optional<std::uint64_t> given_conformer{};
};

/// The failing step of `finish_read_record`: one of the steps before stereo finishing, or stereo
/// finishing itself.
struct ReadFinishingError {
  std::variant<errors::HydrogenError, errors::SanitizeError, errors::MoleculePropertyError, errors::SmilesStereoError>
      step;
};

/// The whole road after parsing: `remove_hydrogens_or_sanitize`, then `finalize_stereo` told what
/// ran. The finished record carries the valence rows and ring information found on the way as its
/// `derived` part. Nothing partial is returned.
[[nodiscard]] Result<ReadRecord, ReadFinishingError> finish_read_record(ReadRecord record, const ReadFinishing& how);

/// `finish_read_record` on the caller's record in place, for a caller that builds from it next: the
/// record is not moved in and out of each step. On failure it is left part-way and is not to be used.
[[nodiscard]] Result<void, ReadFinishingError> finish_read_record_in_place(ReadRecord& record,
                                                                           const ReadFinishing& how);

/// The Kekule form a writer puts out: `kekulize`'s, unless a text of that form would read back as
/// another molecule because of where it puts the dummies' double bonds (the molecule does not say,
/// and the Kekule step gives a dummy one only where the other atoms need it: `*1cc*cc1` as
/// `*1C=C*C=C1`); then the first placement of the dummies' double bonds, tried as a read tries
/// them, whose form reads back as the molecule. With none, `kekulize`'s form.
[[nodiscard]] Result<KekuleResult, KekulizeError> kekulize_to_read_back(const model::Topology& topology,
                                                                        const KekulizeParams& params);

}  // namespace quillmere::core
