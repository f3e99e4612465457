// The pieces the SD readers and the SD records share.
#include "quillmere/facade/io/sdf_finish.hpp"

#include "quillmere/errors/io_error.hpp"

namespace quillmere::facade {

errors::SdfError sdf_construction_error(errors::OperationError error) {
  return errors::SdfError::Construction{errors::Box<errors::OperationError>(std::move(error))};
}

// Gathers what a read found into one block: name and store by initializer, the two SD lists
// through their setters. The query branch of finished_record uses it too, so both kinds of record
// carry the same four parts.
PropertiesBlock read_properties_block(std::optional<std::string>&& name, PropertyStore&& props,
                                      std::vector<model::SdfDataField>&& data_fields,
                                      std::vector<model::SdfPropertyList>&& property_lists) {
  PropertiesBlock properties{.name = std::move(name), .props = std::move(props)};
  properties.set_sdf_data_fields(std::move(data_fields));
  properties.set_sdf_property_lists(std::move(property_lists));
  return properties;
}

// Empties `block` and `derived`. The arguments may be evaluated in any order, which does no harm
// because each one moves a different member of the block.
Result<Molecule, errors::OperationError> molecule_of_block(io::ConcreteMolBlock&& block, core::ReadDerived&& derived) {
  io::MolProperties& read = block.properties;
  return Molecule::from_read_parts(
      std::move(block.topology), std::move(block.coordinates),
      read_properties_block(std::move(read.name), std::move(read.props), std::move(read.sdf_data_fields),
                            std::move(read.sdf_property_lists)),
      std::move(derived));
}

// Same construction as molecule_of_block, with the failure turned into an SdfError for callers
// that need nothing more from it.
Result<Molecule, errors::SdfError> molecule_from_concrete_block(io::ConcreteMolBlock&& block,
                                                                core::ReadDerived&& derived) {
  auto molecule = molecule_of_block(std::move(block), std::move(derived));
  if (!molecule) return fail(sdf_construction_error(std::move(molecule).error()));
  return *std::move(molecule);
}

// `post` points into `error`, so its inner error is moved out and returned at once, before
// anything could move `error` itself.
errors::SdfError sdf_error_from_read(errors::SdfReadError error) {
  if (auto* post = error.get_if<errors::SdfReadError::MolPost>()) {
    return errors::SdfError::Post{errors::Box<errors::SGroupPropertyError>(std::move(post->inner))};
  }
  // The same case that query_record gives in the readers, so a caller of the text readers handles
  // one error whether parsing or finishing refuses the query.
  if (error.get_if<errors::SdfReadError::QueryRecord>() != nullptr) return errors::SdfError::QueryRecord{};
  return errors::SdfError::Read{errors::Box<errors::SdfReadError>(std::move(error))};
}

// Text that passes comes back unchanged; otherwise none of it is returned, and the error carries
// the format label given by the caller, such as "MOL" or "SDF".
Result<std::string, errors::MolecularIoError> checked_utf8_output(std::string bytes, std::string_view format) {
  if (auto bad = errors::check_utf8_bytes(bytes)) {
    return fail(errors::MolecularIoError::OutputUtf8{.format = format, .source = *std::move(bad)});
  }
  return bytes;
}

}  // namespace quillmere::facade
