// Mol2 molecules: the io library's finished record handed to the molecule constructor.
#include "quillmere/facade/io/mol2_read.hpp"

#include "quillmere/io/file_access.hpp"

namespace quillmere::facade {

Result<Molecule, errors::MolecularIoError> read_mol2_text(std::string_view text, const io::Mol2ReadParams& params) {
  QM_TRY(core::ReadRecord record, io::read_mol2_molecule(text, params));
  auto molecule = Molecule::from_read(std::move(record));
  if (!molecule) {
    // The constructor reports a different error type from the one returned here, so its error is
    // boxed into the Construction case; a parse failure has already returned through QM_TRY.
    return fail(
        errors::MolecularIoError::Construction{errors::Box<errors::OperationError>(std::move(molecule).error())});
  }
  return *std::move(molecule);
}

Result<Molecule, errors::MolecularIoError> read_mol2_file(std::string_view path, const io::Mol2ReadParams& params) {
  // The whole text is loaded first, so a failed load returns before any parsing.
  QM_TRY(std::string text, io::read_text_file(path));
  return read_mol2_text(text, params);
}

}  // namespace quillmere::facade
