// Mol block reading: the header, counts line, atom and bond blocks and property lines of one block
// into detached rows, and their assembly into a finished molecule record or query graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io {

using errors::SdfReadError;

/// How far the readers of one block got; the SD record reader reads the data items after it.
struct MolBlockLineCursor {
  std::uint64_t lines_consumed = 0;  // highest 1-based line reached; only ever raised
  bool hit_end = false;              // some reader ran out of lines
  /// Where the text after line `lines_consumed` begins, when the reader that read the block whole
  /// says so (the V2000 reader, from the lines it split); else the line feeds are counted again.
  std::optional<std::size_t> rest_offset;

  /// Raises `lines_consumed` to `line` when that is higher.
  void reach(std::uint64_t line) noexcept {
    if (line > lines_consumed) lines_consumed = line;
  }
};

/// The molecule-level part of a concrete record: name (header line 1), property store and SD data.
struct MolProperties {
  std::optional<std::string> name;
  model::PropertyStore props;
  std::vector<model::SdfDataField> sdf_data_fields;
  std::vector<model::SdfPropertyList> sdf_property_lists;

  friend bool operator==(const MolProperties&, const MolProperties&) = default;
};

/// A block without query features: a validated topology, its coordinates and properties.
struct ConcreteMolBlock {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  MolProperties properties;
};

/// A block with query features. The graph holds the rows, conformers and the molecule's property
/// store (the name is stored there as "_Name" too).
struct QueryMolBlock {
  model::QueryGraph graph;
  std::optional<std::string> name;
  std::vector<model::SdfDataField> sdf_data_fields;
  std::vector<model::SdfPropertyList> sdf_property_lists;
  bool is_3d = false;  // the block's coordinates were read as 3D
};

/// What a Mol block reader returns: `Concrete` when no atom or bond row carries a query.
using MolBlockContents = std::variant<ConcreteMolBlock, QueryMolBlock>;

/// Reads the Mol block at the start of `text` (a bare block, or an SD record whose data items follow
/// it). Sets `wedge_bonds_seen` when a bond is a wedge, hash, either-double or up/down bond (never
/// clears it); `cursor` ends on the "M  END" line, or records that the lines ran out. With
/// `strict_parsing` off, some malformed lines are skipped or read with defaults and invalid
/// substance groups are dropped. Line numbers in messages count the title line as 1. Every failure
/// is an `SdfReadError`; nothing partial is returned. A counts line saying "V3000" hands the block to
/// the V3000 reader, which also reads substance-group and enhanced-stereo (collection) blocks.
[[nodiscard]] Result<MolBlockContents, SdfReadError> parse_mol_block(std::string_view text, bool strict_parsing,
                                                                     bool& wedge_bonds_seen,
                                                                     MolBlockLineCursor& cursor);

/// Converts every conformer to the dimension `mode` asks for (`Preserve` changes nothing): kept
/// conformers of that dimension stay, those of the other are dropped when some of the wanted kind
/// exist and converted otherwise (ids and properties kept; 2D points get z = 0). A present source
/// order becomes one marker per conformer of the new dimension.
void apply_coordinate_mode(model::CoordinateBlock& coordinates, SdfCoordinateMode mode);

}  // namespace quillmere::io
