// The C++ values the structure classes hold: counted references to immutable structure and
// protein values, row handles on them, and the small alternate-location records.
#pragma once

#include <cstdint>
#include <memory>
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

/// One structure value shared by a BioStructure object, its rows, coordinate blocks and crystal
/// views. The value never changes while shared; in-place methods replace the object's pointer.
using BioValue = std::shared_ptr<const facade::BioStructure>;
using ProteinValue = std::shared_ptr<const facade::Protein>;

/// A row of one table of a structure value: a snapshot that keeps the value alive.
struct BioRowHandle {
  BioValue structure;
  std::uint64_t index = 0;
};

/// A chain, residue or atom row of a protein value.
struct ProteinRef {
  ProteinValue protein;
  std::uint32_t row = 0;
};

struct ProteinSummaryValue {
  std::uint64_t chains = 0, residues = 0, atoms = 0;
};

struct AltLocLabelValue {
  std::uint8_t value = 0;
};

/// `Exact` without a label asks for unlabeled atoms, `Exact` with one for that label or none.
struct AltLocRequestValue {
  enum class Tag : std::uint8_t { ExactNone, Exact, Any };
  Tag tag = Tag::Any;
  std::uint8_t label = 0;
};

}  // namespace quillmere::py
