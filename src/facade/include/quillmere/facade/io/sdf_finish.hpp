// What the SD readers and the SD records both need, below either: a concrete block finished into a
// molecule, a reader failure given as a record error, and written text checked as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/sdf_record.hpp"

namespace quillmere::facade {

/// The molecule of a concrete block with what its post-processing found (`Molecule::from_read`); a
/// refusal of the molecule constructor is `Construction`.
/// The block and what was found for it are moved from where the caller holds them.
[[nodiscard]] Result<Molecule, errors::SdfError> molecule_from_concrete_block(io::ConcreteMolBlock&& block,
                                                                              core::ReadDerived&& derived);
/// What `Molecule::from_read` takes of a concrete block and what was found for it, moved from where
/// the caller holds them; a caller that keeps the molecule where the constructor's result holds it
/// makes a refusal `Construction` by `sdf_construction_error`. Defined here, so that each reader
/// builds the record straight into the constructor's argument.
[[nodiscard]] inline core::ReadRecord read_record_of(io::ConcreteMolBlock&& block, core::ReadDerived&& derived) {
  io::MolProperties& read = block.properties;
  return core::ReadRecord{.topology = std::move(block.topology),
                          .coordinates = std::move(block.coordinates),
                          .props = std::move(read.props),
                          .name = std::move(read.name),
                          .sdf_data_fields = std::move(read.sdf_data_fields),
                          .sdf_property_lists = std::move(read.sdf_property_lists),
                          .derived = std::move(derived)};
}
[[nodiscard]] errors::SdfError sdf_construction_error(errors::OperationError error);

/// A reader failure as a record error: a post-processing failure is `Post`, a refused query record
/// `QueryRecord`, anything else `Read` with the whole reader error.
[[nodiscard]] errors::SdfError sdf_error_from_read(errors::SdfReadError error);

/// `bytes` as text, or `OutputUtf8` with `format` when they are not UTF-8.
[[nodiscard]] Result<std::string, errors::MolecularIoError> checked_utf8_output(std::string bytes,
                                                                                std::string_view format);

}  // namespace quillmere::facade
