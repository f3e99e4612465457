// Attachment points: the attachment values a Mol block records on atoms become dummy atoms bonded
// to them, placed in every conformer like new hydrogens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::MolPostStageError;

struct AddedAttachmentValence {
  AtomId atom{};
  std::int32_t explicit_valence = 0;
  std::int32_t implicit_hydrogens = 0;
  friend bool operator==(const AddedAttachmentValence&, const AddedAttachmentValence&) = default;
};

struct RejectedAttachmentValue {
  AtomId atom{};
  std::int32_t value = 0;
  friend bool operator==(const RejectedAttachmentValue&, const RejectedAttachmentValue&) = default;
};

struct ExpandedAttachments {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::IndexRemap remap;                       // old rows in place, the dummies and bonds appended
  std::optional<model::QueryGraph::Rows> query;  // the given rows realigned, with the added ones
  std::vector<model::QueryAtom> added_query_atoms;
  std::vector<model::QueryBond> added_query_bonds;
  std::vector<AddedAttachmentValence> added_valences;
  std::vector<RejectedAttachmentValue> rejected_values;
};

/// Value 1 or 2 adds one dummy atom labelled so ("_fromAttchpt"), -1 adds two (1 then 2), each on a
/// single bond from the atom, which loses "molAttachPoint"; other values are returned as rejected.
/// `values` has one slot per atom. Nothing partial is returned.
[[nodiscard]] Result<ExpandedAttachments, MolPostStageError> expand_attachment_points(
    model::Topology topology, model::CoordinateBlock coordinates, const model::QueryGraph* query,
    std::span<const std::optional<std::int32_t>> values);

}  // namespace quillmere::core
