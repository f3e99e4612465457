// SD records: finishing what the reader returns into a molecule or query graph record, and writing
// a record back as a Mol block or SD record.
#include "quillmere/facade/io/sdf_records.hpp"

#include "quillmere/facade/io/mol_write.hpp"

#include <new>
#include <type_traits>

namespace quillmere::facade {
namespace {

// Writes the Mol block of a query record. The text is returned without a UTF-8 check, which the
// two callers make on their final text: for an SD record that is after the data items have been
// added, so one check covers both.
Result<std::string, errors::MolecularIoError> query_record_block(const SdfRecord& record,
                                                                 const model::QueryGraph& graph,
                                                                 const io::MolBlockWriteParams& params,
                                                                 io::mol_write_detail::WriteNotes* notes) {
  const auto& name = record.properties().name;
  // The write source takes shared ownership, so the graph is copied for it. The name is handed
  // over as a view into the record's properties, and an absent name stays absent rather than
  // becoming an empty string.
  auto source = io::query_graph_write_source(std::make_shared<const model::QueryGraph>(graph),
                                             name ? std::optional<std::string_view>(*name) : std::nullopt,
                                             record.query_ring_info(), record.source_coordinate_dim);
  if (!source) {
    return fail(errors::MolecularIoError::MolWrite{errors::Box<errors::MolWriteError>(std::move(source).error())});
  }
  // Must be set before the write below, since write_mol_block gets the notes only through the
  // source.
  source->notes = notes;
  auto block = io::write_mol_block(*source, io::coordinate_request_from_params(params), params, &layout_for_writing);
  if (!block) {
    return fail(errors::MolecularIoError::MolWrite{errors::Box<errors::MolWriteError>(std::move(block).error())});
  }
  return *std::move(block);
}

// The common last step for molecule text of both formats and for a query's SD record. A writer
// failure is reported first; only text that was really written reaches the UTF-8 check.
Result<std::string, errors::MolecularIoError> molecule_record_text(Result<std::string, errors::MolWriteError> text,
                                                                   std::string_view format) {
  if (!text) {
    return fail(errors::MolecularIoError::MolWrite{errors::Box<errors::MolWriteError>(std::move(text).error())});
  }
  return checked_utf8_output(*std::move(text), format);
}

// The reader's graph, what was found for it and its data items, moved from where the caller holds
// them into the finished record. `place` is given a maker of the record (a prvalue) and keeps it: in
// a result, or built straight into a caller's storage without a move.
template <class Place>
auto finished_record(io::MolBlockContents& graph, core::ReadDerived& derived,
                     std::vector<model::SdfDataField>& data_fields, std::uint64_t index, Place place)
    -> std::invoke_result_t<Place, SdfRecord (*)()> {
  // A concrete block becomes a molecule, which can fail; anything else is taken as a query block
  // further down, a branch with no failure of its own.
  if (auto* concrete = std::get_if<io::ConcreteMolBlock>(&graph)) {
    // The molecule takes the read's properties unchanged, so its block is the record's.
    // The molecule goes from the constructor's result into the record, with no move between.
    auto molecule = molecule_of_block(std::move(*concrete), std::move(derived));
    if (!molecule) return fail(sdf_construction_error(std::move(molecule).error()));
    // The dimension and the properties are taken before the record is made. Inside its braces the
    // molecule is moved first, so reading them there would read a moved-from molecule.
    const auto dimension = molecule->coordinates().source_coordinate_dim;
    std::shared_ptr<const PropertiesBlock> properties = molecule->blocks().properties;
    // The maker captures locals by reference, so `place` must call it before returning and must
    // not keep it. It must also call it only once, because the call moves the parts out.
    return place([&] {
      return SdfRecord{*std::move(molecule), std::move(data_fields), std::move(properties), index, dimension};
    });
  }
  auto& query = std::get<io::QueryMolBlock>(graph);
  // The store is copied because the graph keeps its own properties and is moved whole into the
  // record below. The name and the two lists are moved, as the graph does not hold them.
  PropertiesBlock properties =
      read_properties_block(std::move(query.name), PropertyStore(query.graph.props), std::move(query.sdf_data_fields),
                            std::move(query.sdf_property_lists));
  std::optional<types::CoordinateDimension> dimension;
  // The flag counts only when there are coordinates to describe. With no conformers the dimension
  // stays unset even if is_3d is true; with one 2D conformer and is_3d false it is TwoD.
  if (!query.graph.conformers_2d.empty() || !query.graph.conformers_3d.empty()) {
    dimension = query.is_3d ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD;
  }
  return place([&] {
    return SdfRecord{std::make_shared<const SdfQueryGraph>(std::move(query.graph), std::move(derived.rings)),
                     std::move(data_fields), std::make_shared<const PropertiesBlock>(std::move(properties)), index,
                     dimension};
  });
}

// The record kept in a result, as the batch and the dataset take it.
constexpr auto in_result = [](auto make) -> Result<SdfRecord, errors::SdfError> { return make(); };

}  // namespace

Result<SdfRecord, errors::SdfError> finish_sdf_record(io::SdfRecord&& raw, std::uint64_t index) {
  return finished_record(raw.graph, raw.derived, raw.data_fields, index, in_result);
}

// The same finishing for the reader's other record type, which holds its graph as `contents`
// instead of `graph`. `raw` is used up in both.
Result<SdfRecord, errors::SdfError> finish_sdf_record(io::MolPostRecord&& raw, std::uint64_t index) {
  return finished_record(raw.contents, raw.derived, raw.data_fields, index, in_result);
}

// `storage` must point to suitably aligned memory for one SdfRecord with no live object in it. On
// success the caller has a live record there to destroy. On failure nothing has been constructed,
// so the place must not be destroyed or read as a record.
Result<void, errors::SdfError> finish_sdf_record_at(io::MolPostRecord&& raw, std::uint64_t index, SdfRecord* storage) {
  // The global placement form is named outright, with a void pointer, so that no class-level or
  // typed operator new can be picked instead.
  return finished_record(raw.contents, raw.derived, raw.data_fields, index,
                         [storage](auto make) -> Result<void, errors::SdfError> {
                           ::new (static_cast<void*>(storage)) SdfRecord(make());
                           return {};
                         });
}

Result<SdfRecord, errors::SdfError> sdf_record_from_text(std::string_view text, const io::SdfReadParams& params) {
  auto raw = io::parse_sdf_record(text, params);
  if (!raw) return fail(sdf_error_from_read(std::move(raw).error()));
  // A record read from text alone has no position in a file, so its index is 0.
  return finish_sdf_record(*std::move(raw), 0);
}

// Makes a record from a graph that was not read from a file: index 0, no ring information and no
// source dimension, even when the graph has conformers.
Result<SdfRecord, errors::SdfError> sdf_record_from_query_graph(const model::QueryGraph& query,
                                                                const PropertiesBlock& properties) {
  // The copy is what gets validated and then stored, so the graph in the record is the very one
  // that passed.
  model::QueryGraph copy = query;
  if (auto valid = model::validate_query_graph(copy); !valid) {
    return fail(errors::SdfError::QueryGraph{errors::Box<errors::ModelValidationError>(std::move(valid).error())});
  }
  // The properties are cloned, so the record owns its block and does not share the caller's.
  return SdfRecord{std::make_shared<const SdfQueryGraph>(std::move(copy), std::nullopt), properties.sdf_data_fields(),
                   std::make_shared<const PropertiesBlock>(properties.clone()), 0, std::nullopt};
}

Result<std::string, errors::MolecularIoError> sdf_record_to_mol_block(const SdfRecord& record,
                                                                      const io::MolBlockWriteParams& params,
                                                                      io::mol_write_detail::WriteNotes* notes) {
  // A record holds either a molecule or a query graph. A null molecule therefore means the query
  // graph is there, which is why it is dereferenced below without a test.
  if (const Molecule* molecule = record.molecule()) {
    return molecule_record_text(molecule_to_mol_block(*molecule, params, notes), "MOL");
  }
  QM_TRY(std::string block, query_record_block(record, *record.query_graph(), params, notes));
  return checked_utf8_output(std::move(block), "MOL");
}

// Picks the writer by record kind, as sdf_record_to_mol_block does, but adds the data items.
Result<std::string, errors::MolecularIoError> sdf_record_to_sdf(const SdfRecord& record,
                                                                const io::MolBlockWriteParams& params,
                                                                io::mol_write_detail::WriteNotes* notes) {
  // The molecule's writer is given only the molecule, so the items it writes come from there and
  // not from the record's own list.
  if (const Molecule* molecule = record.molecule()) {
    return molecule_record_text(molecule_to_sdf(*molecule, params, notes), "SDF");
  }
  QM_TRY(std::string block, query_record_block(record, *record.query_graph(), params, notes));
  // The items for a query come from the record's properties block. They are joined to the finished
  // Mol block, and a failure in joining them is reported as a MolWrite error like one in the
  // block.
  return molecule_record_text(
      io::mol_block_to_sd_record(std::move(block), record.properties().sdf_data_fields(), notes), "SDF");
}

}  // namespace quillmere::facade
