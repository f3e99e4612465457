// Mol2 molecules: the io library's parts handed to the molecule constructor.
#include "quillmere/facade/mol2_read.hpp"

#include "quillmere/io/file_access.hpp"

namespace quillmere::facade {

Result<Molecule, errors::MolecularIoError> read_mol2_text(std::string_view text, const io::Mol2ReadParams& params) {
  QM_TRY(io::Mol2Molecule parts, io::read_mol2_molecule(text, params));
  PropertiesBlock properties;
  properties.name = std::move(parts.name);
  properties.props = std::move(parts.props);
  std::optional<ValenceAssignment> rows;
  // The parser may return no valence rows. The optional then stays empty, so the constructor can
  // tell missing rows from rows that are present.
  if (parts.valence) {
    rows = ValenceAssignment{parts.valence->explicit_valence, parts.valence->implicit_hydrogens};
  }
  auto molecule = Molecule::from_reader_output(std::move(parts.topology), std::move(parts.coordinates),
                                               std::move(properties), std::move(rows), std::move(parts.rings));
  // Parse errors have already left through QM_TRY above, so this branch reports only a failure to
  // build the molecule, boxed as the Construction case.
  if (!molecule) {
    return fail(errors::MolecularIoError::Construction{errors::Box<errors::OperationError>(std::move(molecule).error())});
  }
  return *std::move(molecule);
}

Result<Molecule, errors::MolecularIoError> read_mol2_file(std::string_view path, const io::Mol2ReadParams& params) {
  // The local string owns the bytes that read_mol2_text parses through a view, so it has to live
  // until that call returns.
  QM_TRY(std::string text, io::read_text_file(path));
  return read_mol2_text(text, params);
}

}  // namespace quillmere::facade
