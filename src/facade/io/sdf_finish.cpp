// The pieces the SD readers and the SD records share.
#include "quillmere/facade/io/sdf_finish.hpp"

#include "quillmere/errors/io_error.hpp"

namespace quillmere::facade {

Result<Molecule, errors::SdfError> molecule_from_concrete_block(io::ConcreteMolBlock&& block,
                                                                core::ReadDerived&& derived) {
  io::MolProperties& read = block.properties;
  auto molecule = Molecule::from_read(core::ReadRecord{.topology = std::move(block.topology),
                                                       .coordinates = std::move(block.coordinates),
                                                       .props = std::move(read.props),
                                                       .name = std::move(read.name),
                                                       .sdf_data_fields = std::move(read.sdf_data_fields),
                                                       .sdf_property_lists = std::move(read.sdf_property_lists),
                                                       .derived = std::move(derived)});
  if (!molecule) {
    return fail(errors::SdfError::Construction{errors::Box<errors::OperationError>(std::move(molecule).error())});
  }
  return *std::move(molecule);
}

errors::SdfError sdf_error_from_read(errors::SdfReadError error) {
  if (auto* post = error.get_if<errors::SdfReadError::MolPost>()) {
    return errors::SdfError::Post{errors::Box<errors::SGroupPropertyError>(std::move(post->inner))};
  }
  if (error.get_if<errors::SdfReadError::QueryRecord>() != nullptr) return errors::SdfError::QueryRecord{};
  return errors::SdfError::Read{errors::Box<errors::SdfReadError>(std::move(error))};
}

Result<std::string, errors::MolecularIoError> checked_utf8_output(std::string bytes, std::string_view format) {
  if (auto bad = errors::check_utf8_bytes(bytes)) {
    return fail(errors::MolecularIoError::OutputUtf8{.format = format, .source = *std::move(bad)});
  }
  return bytes;
}

}  // namespace quillmere::facade
