// Mol block and SD record writing: the write parameters, the writer's input and its prepared form,
// the V2000 and V3000 connection tables, and the SD data items after the block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io {

using errors::DetachedMolWriteError;
using errors::MolWriteError;

enum class SdfFormat : std::uint8_t { V2000 = 0, V3000 = 1 };

/// Which conformer to write: chosen by the writer, or the 2D or 3D conformer with an id.
struct MolCoordinateSelection {
  enum class Kind : std::uint8_t { Auto, TwoD, ThreeD };
  Kind kind = Kind::Auto;
  std::uint64_t id = 0;  // meaningful for TwoD and ThreeD

  [[nodiscard]] static MolCoordinateSelection automatic() noexcept { return {}; }
  [[nodiscard]] static MolCoordinateSelection two_d(std::uint64_t id) noexcept { return {Kind::TwoD, id}; }
  [[nodiscard]] static MolCoordinateSelection three_d(std::uint64_t id) noexcept { return {Kind::ThreeD, id}; }
  friend bool operator==(const MolCoordinateSelection&, const MolCoordinateSelection&) = default;
};

struct MolBlockWriteParams {
  std::optional<MolCoordinateSelection> coordinate_selection{};  // none means automatic
  std::uint32_t precision = 6;                                   // V3000 decimals; V2000 always writes 4
  SdfFormat format = SdfFormat::V2000;  // V2000 falls back to V3000 when it cannot hold the molecule
  bool force_2d = false;
  bool include_stereo = true;
  bool kekulize = true;
  bool include_coordinates = true;  // false writes every atom at the origin
  friend bool operator==(const MolBlockWriteParams&, const MolBlockWriteParams&) = default;
};

/// The writers' form of the coordinate selection.
struct CoordinateRequest {
  enum class Kind : std::uint8_t { Auto, TwoD, ThreeD, NoCoordinates };
  Kind kind = Kind::Auto;
  bool has_id = false;
  std::uint64_t id = 0;
  friend bool operator==(const CoordinateRequest&, const CoordinateRequest&) = default;
};

/// No coordinates when they are not wanted; an explicit selection wins over `force_2d`.
[[nodiscard]] CoordinateRequest coordinate_request_from_params(const MolBlockWriteParams& params) noexcept;

/// A 2D layout of a topology with its molecule properties. The writer lives below the layout
/// library, so callers that want layouts hand one in; a null layout computes none.
using Layout2D = Result<model::Conformer2D, errors::Coordinate2DError> (*)(const model::Topology&,
                                                                           const model::PropertyStore&);

/// What is written: a topology with its coordinates and properties, borrowed from a molecule or
/// owned (query records). A borrowed block is a handle that owns nothing.
struct MolBlockSource {
  std::shared_ptr<const model::Topology> topology;
  std::shared_ptr<const model::CoordinateBlock> coordinates;
  std::optional<core::ValenceRows> valence_rows{};  // computed by the preparation when absent
  std::optional<std::string_view> name{};           // header line 1
  const model::PropertyStore* props = nullptr;      // never null
  const core::SourceRingInfo* ring_state = nullptr;
  std::shared_ptr<const model::QueryGraph> query_graph{};  // rows line up with the topology's
  mol_write_detail::WriteNotes* notes = nullptr;           // what the text leaves out; stderr when null
};

/// A non-owning handle for a block that outlives the write.
template <class T>
[[nodiscard]] std::shared_ptr<const T> borrow_block(const T& block) noexcept {
  return std::shared_ptr<const T>(std::shared_ptr<const T>{}, &block);
}

/// Everything both connection tables need, fixed before any text is written.
struct PreparedMolBlock {
  core::WedgeTable wedges{};
  core::SourceRingInfo rings{};  // the ring state the stereo codes read
  std::optional<types::CoordinateDimension> coordinate_dimension{};
  std::uint64_t conformer_id = 0;
  std::optional<std::vector<model::Point3D>> points{};
  bool is_3d = false;
  std::vector<std::uint64_t> aromatic_source_bonds{};  // ascending
  std::shared_ptr<const model::Topology> topology;
  std::shared_ptr<const model::CoordinateBlock> coordinates;
  core::ValenceRows valence_rows{};
  std::vector<std::uint8_t> open_double_bonds{};  // per bond when the open candidates were searched
  std::optional<std::string_view> name{};
  const model::PropertyStore* props = nullptr;
  const core::SourceRingInfo* ring_state = nullptr;
  std::shared_ptr<const model::QueryGraph> query_graph{};
  mol_write_detail::WriteNotes* notes = nullptr;
};

/// Kekule form, a 2D layout when the molecule has no coordinates and stereo is written, the
/// conformer choice, wedges and valence rows. The source is never changed.
[[nodiscard]] Result<PreparedMolBlock, MolWriteError> prepare_mol_block(const MolBlockSource& source,
                                                                        bool include_stereo, bool kekulize,
                                                                        const CoordinateRequest& request,
                                                                        Layout2D layout);

/// "*" for 0, the element symbol up to 118; beyond that `Value` "Atomic number not found".
[[nodiscard]] Result<std::string_view, MolWriteError> element_symbol(std::uint32_t atomic_number);

/// Header line 2 without its line feed.
[[nodiscard]] Result<std::string, MolWriteError> mol_block_program_line(const model::PropertyStore& props,
                                                                        bool conformer_selected, bool is_3d);

[[nodiscard]] Result<std::string, MolWriteError> write_v2000_block(const PreparedMolBlock& prepared,
                                                                   bool include_stereo);
[[nodiscard]] Result<std::string, MolWriteError> write_v3000_mol_block(const PreparedMolBlock& prepared,
                                                                       std::uint32_t precision, bool include_stereo);

/// Whether the V2000 layout cannot hold the prepared block, so that V3000 is written instead.
[[nodiscard]] bool needs_v3000(const PreparedMolBlock& prepared) noexcept;

/// The Mol block of a source in the requested layout.
[[nodiscard]] Result<std::string, MolWriteError> write_mol_block(const MolBlockSource& source,
                                                                 const CoordinateRequest& request,
                                                                 const MolBlockWriteParams& params, Layout2D layout);
/// The V2000 route: V3000 when V2000 cannot hold the molecule.
[[nodiscard]] Result<std::string, MolWriteError> write_v2000_mol_block(const MolBlockSource& source,
                                                                       const CoordinateRequest& request,
                                                                       const MolBlockWriteParams& params,
                                                                       Layout2D layout);

/// The Mol block, ending with "M  END". What the text leaves out goes to `notes`, or to the
/// platform's warning when it is null.
[[nodiscard]] Result<std::string, MolWriteError> molecule_to_mol_block(const core::MoleculeRef& view,
                                                                       const MolBlockWriteParams& params,
                                                                       Layout2D layout,
                                                                       mol_write_detail::WriteNotes* notes = nullptr);
/// The SD record, ending with "$$$$".
[[nodiscard]] Result<std::string, MolWriteError> molecule_to_sdf(const core::MoleculeRef& view,
                                                                 const MolBlockWriteParams& params, Layout2D layout,
                                                                 mol_write_detail::WriteNotes* notes = nullptr);
/// An SD record with 2D coordinates, laying the molecule out when it has no 2D conformer.
[[nodiscard]] Result<std::string, MolWriteError> molecule_to_sdf_2d(const core::MoleculeRef& view,
                                                                    const MolBlockWriteParams& params, Layout2D layout,
                                                                    mol_write_detail::WriteNotes* notes = nullptr);

/// An SD record with 3D coordinates: the automatic selection takes the writer's 3D choice, a 3D
/// selection its conformer, and a 2D selection is refused (`force_2d` is not read).
[[nodiscard]] Result<std::string, MolWriteError> molecule_to_sdf_3d(const core::MoleculeRef& view,
                                                                    const MolBlockWriteParams& params, Layout2D layout,
                                                                    mol_write_detail::WriteNotes* notes = nullptr);

/// A data field the SD readers would read back differently: a name holding a line break or
/// brackets that end the header, or a value with a line that the reader takes as the end of the
/// item or of the record.
[[nodiscard]] bool sd_data_field_is_writable(const model::SdfDataField& field) noexcept;

/// The Mol block followed by the writable data items and "$$$$"; `skipped` (when given) receives
/// the names of the fields left out; without it `notes` (standard error when null) gets a sentence on each.
[[nodiscard]] std::string append_sd_data_items(std::string mol_block, std::span<const model::SdfDataField> fields,
                                               std::vector<std::string>* skipped = nullptr,
                                               mol_write_detail::WriteNotes* notes = nullptr);

/// The SD record of a Mol block (`append_sd_data_items`); refused with `Value` when one of its
/// header lines begins with "$$$$", which every SD reader takes for the end of the record.
[[nodiscard]] Result<std::string, MolWriteError> mol_block_to_sd_record(std::string mol_block,
                                                                        std::span<const model::SdfDataField> fields,
                                                                        mol_write_detail::WriteNotes* notes = nullptr);

/// The write source of a query record: a concrete topology built from the query rows, with an
/// owned copy of its conformers; the graph's property store serves as the molecule's.
[[nodiscard]] Result<MolBlockSource, MolWriteError> query_graph_write_source(
    std::shared_ptr<const model::QueryGraph> graph, std::optional<std::string_view> name,
    const core::SourceRingInfo* ring_state, std::optional<types::CoordinateDimension> source_dimension);

}  // namespace quillmere::io
