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
/// The molecule of a concrete block and what was found for it, as `Molecule::from_read` makes it,
/// the parts moved from where the caller holds them straight into the molecule
/// (`Molecule::from_read_parts`); a caller that keeps the molecule where the constructor's result
/// holds it makes a refusal `Construction` by `sdf_construction_error`.
[[nodiscard]] Result<Molecule, errors::OperationError> molecule_of_block(io::ConcreteMolBlock&& block,
                                                                         core::ReadDerived&& derived);
/// A read's molecule properties as a properties block: the name, the store and the SD lists.
[[nodiscard]] PropertiesBlock read_properties_block(std::optional<std::string>&& name, PropertyStore&& props,
                                                    std::vector<model::SdfDataField>&& data_fields,
                                                    std::vector<model::SdfPropertyList>&& property_lists);
[[nodiscard]] errors::SdfError sdf_construction_error(errors::OperationError error);

/// A reader failure as a record error: a post-processing failure is `Post`, a refused query record
/// `QueryRecord`, anything else `Read` with the whole reader error.
[[nodiscard]] errors::SdfError sdf_error_from_read(errors::SdfReadError error);

/// `bytes` as text, or `OutputUtf8` with `format` when they are not UTF-8.
[[nodiscard]] Result<std::string, errors::MolecularIoError> checked_utf8_output(std::string bytes,
                                                                                std::string_view format);

}  // namespace quillmere::facade
