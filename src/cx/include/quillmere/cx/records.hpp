// CX extension records: what reading a CX block yields, one record per item of the block in text
// order, with the reader's checkpoints and outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/errors/cx.gen.hpp"

namespace quillmere::cx {

/// One point of a coordinate block; an empty point (";;") is not present.
struct CxPoint {
  bool present = false;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool written = false;  // the text holds a point here, read or not (outside the atom window)
  friend bool operator==(const CxPoint&, const CxPoint&) = default;
};

/// "(...)": one point per atom in atom order.
struct CxCoordinates {
  std::vector<CxPoint> points;
  std::uint32_t ordinal = 0;  // position among the coordinate blocks of the text
  bool three_d = false;
  friend bool operator==(const CxCoordinates&, const CxCoordinates&) = default;
};

/// "$...$": one optional label per atom; an empty item is absent.
struct CxAtomLabels {
  std::vector<std::optional<std::string>> labels;
  friend bool operator==(const CxAtomLabels&, const CxAtomLabels&) = default;
};

/// The R-group number n of a dummy atom's label "_R<n>": 1 to 99 without a leading zero, the
/// numbers a Mol block's R-group symbol "R<n>" holds, whose readers give the atom isotope n.
[[nodiscard]] constexpr std::optional<std::uint32_t> rgroup_label_number(std::string_view label) noexcept {
  if (label.size() < 3 || label.size() > 4 || !label.starts_with("_R") || label[2] == '0') return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : label.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

/// "$_AV:...$": one optional value per atom.
struct CxAtomValues {
  std::vector<std::optional<std::string>> values;
  friend bool operator==(const CxAtomValues&, const CxAtomValues&) = default;
};

struct CxAtomProperty {
  std::uint64_t atom = 0;
  std::string name;
  std::string value;
  friend bool operator==(const CxAtomProperty&, const CxAtomProperty&) = default;
};

/// "atomProp:...": entries whose name and value are both non-empty.
struct CxAtomProperties {
  std::vector<CxAtomProperty> entries;
  friend bool operator==(const CxAtomProperties&, const CxAtomProperties&) = default;
};

struct CxIndexPair {
  std::uint64_t atom = 0;
  std::uint64_t bond = 0;
  friend bool operator==(const CxIndexPair&, const CxIndexPair&) = default;
};

/// "C:" (kind 0, coordinate bonds) or "H:" (kind 1, hydrogen bonds).
struct CxBondPairs {
  std::uint8_t kind = 0;
  std::vector<CxIndexPair> pairs;
  friend bool operator==(const CxBondPairs&, const CxBondPairs&) = default;
};

/// "Z:": bond numbers.
struct CxZeroBonds {
  std::vector<std::uint64_t> bonds;
  friend bool operator==(const CxZeroBonds&, const CxZeroBonds&) = default;
};

/// "u:": atom numbers.
struct CxUnsaturation {
  std::vector<std::uint64_t> atoms;
  friend bool operator==(const CxUnsaturation&, const CxUnsaturation&) = default;
};

struct CxRadical {
  std::uint64_t atom = 0;
  std::uint8_t electrons = 0;
  friend bool operator==(const CxRadical&, const CxRadical&) = default;
};

/// "^1:...,^5:...": every group that follows another goes into one record.
struct CxRadicals {
  std::vector<CxRadical> entries;
  friend bool operator==(const CxRadicals&, const CxRadicals&) = default;
};

/// "a:", "o<n>:", "&<n>:": kind 0 absolute, 1 or, 2 and; "a" has number 0.
struct CxStereoGroup {
  std::uint8_t kind = 0;
  std::uint32_t number = 0;
  std::vector<std::uint64_t> atoms;
  friend bool operator==(const CxStereoGroup&, const CxStereoGroup&) = default;
};

/// A query count: kind 0 with a value, 1 (ring-bond count 4), 2 for "*" (no value).
struct CxQueryCount {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  std::uint64_t atom = 0;
  friend bool operator==(const CxQueryCount&, const CxQueryCount&) = default;
};

/// "rb:".
struct CxRingBondCounts {
  std::vector<CxQueryCount> entries;
  friend bool operator==(const CxRingBondCounts&, const CxRingBondCounts&) = default;
};

/// "s:".
struct CxSubstitutionCounts {
  std::vector<CxQueryCount> entries;
  friend bool operator==(const CxSubstitutionCounts&, const CxSubstitutionCounts&) = default;
};

struct CxLinkNode {
  std::uint64_t atom = 0;
  std::uint64_t minimum = 0;
  std::uint64_t maximum = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> outer_atoms;
  friend bool operator==(const CxLinkNode&, const CxLinkNode&) = default;
};

/// "LN:".
struct CxLinkNodes {
  std::vector<CxLinkNode> entries;
  friend bool operator==(const CxLinkNodes&, const CxLinkNodes&) = default;
};

struct CxHierarchyEntry {
  std::uint64_t parent = 0;
  std::vector<std::uint64_t> children;
  friend bool operator==(const CxHierarchyEntry&, const CxHierarchyEntry&) = default;
};

/// "SgH:".
struct CxSGroupHierarchy {
  std::vector<CxHierarchyEntry> entries;
  friend bool operator==(const CxSGroupHierarchy&, const CxSGroupHierarchy&) = default;
};

/// "Sg:type:atoms[:subscript[:superscript[:head[:tail]]]]".
struct CxPolymerSGroup {
  std::string type;
  std::vector<std::uint64_t> atoms;
  std::string subscript;
  std::string superscript;
  std::vector<std::uint64_t> head_bonds;
  std::vector<std::uint64_t> tail_bonds;
  friend bool operator==(const CxPolymerSGroup&, const CxPolymerSGroup&) = default;
};

/// "SgD:atoms:FIELDNAME:DATAFIELDS:QUERYOP:FIELDINFO:FIELDTAG[(coordinates)]".
struct CxDataSGroup {
  std::vector<std::uint64_t> atoms;
  std::string field_name;
  std::string data_fields;
  std::string query_op;
  std::string field_info;
  std::string field_tag;
  std::optional<std::string> coordinates;
  friend bool operator==(const CxDataSGroup&, const CxDataSGroup&) = default;
};

struct CxAttachmentGroup {
  std::vector<std::uint64_t> attachments;
  std::uint64_t centre = 0;
  friend bool operator==(const CxAttachmentGroup&, const CxAttachmentGroup&) = default;
};

/// "m:".
struct CxVariableAttachments {
  std::vector<CxAttachmentGroup> groups;
  friend bool operator==(const CxVariableAttachments&, const CxVariableAttachments&) = default;
};

/// Mark 1 and direction 1 for "wU", mark 3 and direction 2 for "wD", mark 2 and direction 0 for "w".
struct CxWedge {
  std::uint64_t atom = 0;
  std::uint64_t bond = 0;
  std::uint8_t mark = 0;
  std::uint8_t direction = 0;
  friend bool operator==(const CxWedge&, const CxWedge&) = default;
};

struct CxWedges {
  std::vector<CxWedge> entries;
  friend bool operator==(const CxWedges&, const CxWedges&) = default;
};

/// "ctu:" (mode 0, either), "c:" (1, cis), "t:" (2, trans).
struct CxDoubleBondStereo {
  std::uint8_t mode = 0;
  std::vector<std::uint64_t> bonds;
  friend bool operator==(const CxDoubleBondStereo&, const CxDoubleBondStereo&) = default;
};

/// A run of text that starts no record, kept as read.
struct CxUnrecognized {
  std::string text;
  friend bool operator==(const CxUnrecognized&, const CxUnrecognized&) = default;
};

using CxRecord =
    std::variant<CxCoordinates, CxAtomLabels, CxAtomValues, CxAtomProperties, CxBondPairs, CxZeroBonds, CxUnsaturation,
                 CxRadicals, CxStereoGroup, CxRingBondCounts, CxSubstitutionCounts, CxLinkNodes, CxSGroupHierarchy,
                 CxPolymerSGroup, CxDataSGroup, CxVariableAttachments, CxWedges, CxDoubleBondStereo, CxUnrecognized>;

/// Where the reader was after a step: a record started (phase 0), an item read (1), a record
/// finished (2). Items count from 0 within their record.
struct CxCheckpoint {
  std::uint8_t level = 0;  // 0 record, 1 item
  std::uint64_t item = 0;
  std::uint64_t record = 0;
  std::uint64_t position = 0;
  std::uint8_t phase = 0;
  friend bool operator==(const CxCheckpoint&, const CxCheckpoint&) = default;
};

/// The outcome of reading one block. On failure the records read so far stay, the last one possibly
/// half filled.
struct CxExtensions {
  std::vector<CxRecord> records;
  std::vector<CxCheckpoint> checkpoints;
  std::optional<errors::CxParseError> error;
  std::optional<std::string> diagnostic;  // a line for standard error, with its line break
  std::uint64_t consumed = 0;             // past the closing "|" on success
  bool complete = false;
};

/// The atoms a block may describe, [start, end); coordinate points of other atoms are not read.
struct CxAtomWindow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

}  // namespace quillmere::cx
