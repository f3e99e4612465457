// CXSMILES from Python: the coordinate selection, the CXSMILES parameter classes and the Molecule
// methods that write CXSMILES. Each body makes one library call.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/io/smiles_write.hpp"

namespace quillmere::py::bodies {

// Builds the CXSMILES parameter objects and writes a molecule, or a fragment given by its atoms,
// as CXSMILES text. The parameter constructors start from a default struct and overwrite what the
// caller supplied, so the defaults stay with the library. The Molecule methods come in pairs, with
// and without parameters, and both of a pair end in the same helper. That helper calls the facade
// and either reports the library error or decodes the text to a Python str.
PyResult<PyRef> CxCoordinateSelection_auto() {
  return create_class_object<cls::CxCoordinateSelection>(facade::CxCoordinateSelection::automatic());
}

PyResult<PyRef> CxCoordinateSelection_two_d(std::uint64_t id) {
  return create_class_object<cls::CxCoordinateSelection>(facade::CxCoordinateSelection::two_d(id));
}

PyResult<PyRef> CxCoordinateSelection_three_d(std::uint64_t id) {
  return create_class_object<cls::CxCoordinateSelection>(facade::CxCoordinateSelection::three_d(id));
}

PyResult<facade::CxSmilesWriteParams> CxSmilesWriteParams_tp_new(
    std::optional<ClassArg<cls::SmilesWriteParams>> smiles, std::optional<ClassArg<cls::CxSmilesFields>> fields,
    std::optional<ClassArg<cls::CxCoordinateSelection>> coordinate_selection) {
  facade::CxSmilesWriteParams params;
  // The first star opens the optional and the second the class argument. An omitted argument
  // leaves the default of the struct in place.
  if (smiles) params.smiles = **smiles;
  if (fields) params.fields = **fields;
  if (coordinate_selection) params.coordinate_selection = **coordinate_selection;
  return params;
}

// Types only: the selection is judged by the fragment writer.
PyResult<facade::FragmentCxSmilesWriteParams> FragmentCxSmilesWriteParams_tp_new(
    std::vector<std::uint64_t> atoms, std::optional<ClassArg<cls::CxSmilesWriteParams>> cx,
    std::optional<std::vector<std::uint64_t>> bonds, std::optional<std::vector<std::string>> atom_symbols,
    std::optional<std::vector<std::string>> bond_symbols) {
  facade::FragmentCxSmilesWriteParams params;
  params.atoms = std::move(atoms);
  if (cx) params.cx = **cx;
  // The optional itself is moved, so None and an empty list stay different values for the writer.
  // The same holds for the two symbol lists.
  params.bonds = std::move(bonds);
  params.atom_symbols = std::move(atom_symbols);
  params.bond_symbols = std::move(bond_symbols);
  return params;
}

namespace {

PyResult<PyRef> write_cx_smiles(const facade::Molecule& self, const facade::CxSmilesWriteParams& params) {
  auto text = facade::molecule_to_cx_smiles(self, params);
  if (!text) return fail(library_error(text.error()));
  // Decoding is strict: output that is not valid UTF-8 gives an error and not a str with replaced
  // characters.
  return decode_utf8_strict(*text);
}

PyResult<PyRef> write_fragment_cx_smiles(const facade::Molecule& self,
                                         const facade::FragmentCxSmilesWriteParams& params) {
  auto text = facade::molecule_to_fragment_cx_smiles(self, params);
  // The error must be returned before the text is read, since a failed Result has no string to
  // decode.
  if (!text) return fail(library_error(text.error()));
  return decode_utf8_strict(*text);
}

}  // namespace

PyResult<PyRef> Molecule_to_cx_smiles(const facade::Molecule& self) {
  return write_cx_smiles(self, facade::CxSmilesWriteParams{});
}

PyResult<PyRef> Molecule_to_cx_smiles_with_params(const facade::Molecule& self,
                                                  ClassArg<cls::CxSmilesWriteParams> params) {
  return write_cx_smiles(self, *params);
}

PyResult<PyRef> Molecule_to_fragment_cx_smiles(const facade::Molecule& self, std::vector<std::uint64_t> atoms) {
  // Only the atoms are filled in; the bonds, the symbols and the CXSMILES settings keep their
  // defaults.
  facade::FragmentCxSmilesWriteParams params;
  params.atoms = std::move(atoms);
  return write_fragment_cx_smiles(self, params);
}

PyResult<PyRef> Molecule_to_fragment_cx_smiles_with_params(const facade::Molecule& self,
                                                           ClassArg<cls::FragmentCxSmilesWriteParams> params) {
  return write_fragment_cx_smiles(self, *params);
}

}  // namespace quillmere::py::bodies
