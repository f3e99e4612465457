// Debug forms of the model records: one writer per record type, found by `errors::write_debug` and
// `errors::debug_string` through argument-dependent lookup.
//
// Include this header wherever a model record is printed; without it `write_debug` has no form for
// the record and the build stops there.
#pragma once

#include "quillmere/errors/debug.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"

namespace quillmere::model {

using errors::DebugFormatter;

// Each writes the value's one-line debug form and reports the sink's failure.
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const PropertyValue& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const PropertyStore& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SourceAtomValenceFacts& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomPdbResidueInfo& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const TemplateAttachment& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const TemplateAttachmentOrder& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomProperties& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const Bond& v);
/// A stored bond query prints as its predicate tree.
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const BondQuery& v);

[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SubstanceGroupKind& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupConnection& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupBracketStyle& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupBracket& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupDisplay& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupCState& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupAttachPoint& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SGroupData& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SubstanceGroup& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const StereoGroup& v);

/// Points print as fixed sequences of two or three floats.
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const Point2D& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const Point3D& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const Conformer2D& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const Conformer3D& v);

[[nodiscard]] bool debug_fmt(DebugFormatter& f, const BondOrderList& v);  // a list, like a vector
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomRangeBounds& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomRangeFunction& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomRangeQuery& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomPredicate& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const BondPredicate& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomPredicateTree& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const BondPredicateTree& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const RecursiveStructureQuery& v);

[[nodiscard]] bool debug_fmt(DebugFormatter& f, const AtomIdentity& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const QueryAtom& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const QueryBond& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const QueryNeighborList& v);  // a list, like a vector
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const SourceRingInfo& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const QueryGraph& v);

}  // namespace quillmere::model
