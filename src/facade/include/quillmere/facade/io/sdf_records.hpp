// SD records held as values: the molecule or query graph of a record with its title, data items,
// properties, place in its source and source coordinate dimension.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/io/sdf_finish.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/mol_write.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::facade {

/// The query graph of a record read as one, with the ring information its reader found.
struct SdfQueryGraph {
  model::QueryGraph graph;
  std::optional<core::SourceRingInfo> ring_info;
};

/// One finished SD record. The title is the name of `properties()`; `data_fields` are the record's
/// data items as read, separate from the SD data fields of `properties()`, which the writers use.
struct SdfRecord {
  // A query graph is held apart (never null, not changed once shared): nearly every record is a
  // molecule, whose record thus stays a few words long.
  std::variant<Molecule, std::shared_ptr<const SdfQueryGraph>> graph;
  std::vector<model::SdfDataField> data_fields;
  // Never null. Blocks are not changed once shared, so a molecule's record holds the molecule's own
  // block rather than a copy of it: a record read costs no copy of its properties and data items.
  std::shared_ptr<const PropertiesBlock> properties_block;
  std::uint64_t index = 0;
  std::optional<types::CoordinateDimension> source_coordinate_dim;

  [[nodiscard]] const PropertiesBlock& properties() const noexcept { return *properties_block; }
  [[nodiscard]] const Molecule* molecule() const noexcept { return std::get_if<Molecule>(&graph); }
  [[nodiscard]] const model::QueryGraph* query_graph() const noexcept {
    const auto* query = std::get_if<std::shared_ptr<const SdfQueryGraph>>(&graph);
    return query != nullptr ? &(*query)->graph : nullptr;
  }
  /// The ring information read beside a query graph, if any.
  [[nodiscard]] const core::SourceRingInfo* query_ring_info() const noexcept {
    const auto* query = std::get_if<std::shared_ptr<const SdfQueryGraph>>(&graph);
    return query != nullptr && (*query)->ring_info ? &*(*query)->ring_info : nullptr;
  }
};

/// A record as the SD reader returns it, finished: a concrete block is built into a molecule (a
/// refusal is `Construction`), a query block stays a query graph; the index is set to `index`.
/// The record's parts are moved from where the caller holds them; the second form takes a record
/// that the reader finished in place (`read_sdf_record_into`).
[[nodiscard]] Result<SdfRecord, errors::SdfError> finish_sdf_record(io::SdfRecord&& raw, std::uint64_t index);
[[nodiscard]] Result<SdfRecord, errors::SdfError> finish_sdf_record(io::MolPostRecord&& raw, std::uint64_t index);
/// The second form built in `storage`, uninitialised memory for one record (a Python object's, say),
/// rather than moved there from a result. On failure nothing is built in `storage`.
[[nodiscard]] Result<void, errors::SdfError> finish_sdf_record_at(io::MolPostRecord&& raw, std::uint64_t index,
                                                                  SdfRecord* storage);

/// The first SD record of `text`, finished with index 0.
[[nodiscard]] Result<SdfRecord, errors::SdfError> sdf_record_from_text(std::string_view text,
                                                                       const io::SdfReadParams& params);

/// A record of a copy of `query` and of `properties`, its data items those of the properties; a
/// graph that fails validation is `QueryGraph`.
[[nodiscard]] Result<SdfRecord, errors::SdfError> sdf_record_from_query_graph(const model::QueryGraph& query,
                                                                              const PropertiesBlock& properties);

/// The Mol block, or the SD record with the data items of the record's properties. What the text
/// leaves out is added to `notes` (standard error when null).
[[nodiscard]] Result<std::string, errors::MolecularIoError> sdf_record_to_mol_block(
    const SdfRecord& record, const io::MolBlockWriteParams& params, io::mol_write_detail::WriteNotes* notes = nullptr);
[[nodiscard]] Result<std::string, errors::MolecularIoError> sdf_record_to_sdf(
    const SdfRecord& record, const io::MolBlockWriteParams& params, io::mol_write_detail::WriteNotes* notes = nullptr);

}  // namespace quillmere::facade
