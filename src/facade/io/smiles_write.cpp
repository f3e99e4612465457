// Writing a Molecule as SMILES through the view of its blocks.
#include "quillmere/facade/io/smiles_write.hpp"

#include "quillmere/facade/value/molecule_ref.hpp"

namespace quillmere::facade {

// `storage` is passed on to the writer as it is; this is the only function here that takes one.
Result<std::string, errors::SmilesSerializationError> molecule_to_smiles(const Molecule& molecule,
                                                                         const smiles::SmilesWriteParams& params,
                                                                         std::string* storage) {
  // The writer works on a view of the molecule's blocks, so the molecule is not copied. A failure
  // is wrapped as Write, the case for whole-molecule output.
  return wrap_as<errors::SmilesSerializationError::Write>(
      smiles::write_smiles_text(molecule_ref(molecule), params, storage));
}

// The result is either the full list or one error; strings written before a failure are not
// returned.
Result<std::vector<std::string>, errors::SmilesSerializationError> molecule_to_random_smiles(
    const Molecule& molecule, std::uint32_t count, std::uint32_t seed, const smiles::RandomSmilesWriteParams& params) {
  return wrap_as<errors::SmilesSerializationError::Write>(
      smiles::write_random_smiles(molecule_ref(molecule), count, seed, params));
}

Result<smiles::FragmentSmilesOutput, errors::SmilesSerializationError> molecule_to_fragment_smiles(
    const Molecule& molecule, const smiles::FragmentSmilesWriteParams& params) {
  // Fragment failures get a case of their own, so a caller can tell them from whole-molecule ones.
  return wrap_as<errors::SmilesSerializationError::Fragment>(
      smiles::write_fragment_smiles(molecule_ref(molecule), params));
}

// Shares the Write case with plain SMILES, so one handler serves both.
Result<std::string, errors::SmilesSerializationError> molecule_to_cx_smiles(const Molecule& molecule,
                                                                            const smiles::CxSmilesWriteParams& params) {
  return wrap_as<errors::SmilesSerializationError::Write>(smiles::write_cx_smiles(molecule_ref(molecule), params));
}

// Returns the text alone, where molecule_to_fragment_smiles returns a FragmentSmilesOutput;
// failures of both come as Fragment.
Result<std::string, errors::SmilesSerializationError> molecule_to_fragment_cx_smiles(
    const Molecule& molecule, const smiles::FragmentCxSmilesWriteParams& params) {
  return wrap_as<errors::SmilesSerializationError::Fragment>(
      smiles::write_fragment_cx_smiles(molecule_ref(molecule), params));
}

}  // namespace quillmere::facade
