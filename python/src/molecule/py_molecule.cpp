// The Molecule class: its empty constructor, its text forms, and the SMILES reading and writing
// methods. Each body makes one library call; the frame has matched, borrowed and converted.
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/io/read_notes.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::py::bodies {

namespace {

// Last step of both `Molecule_new` and `read_smiles`. The molecule is moved into the new Python
// object, so the caller's value must not be used afterwards.
PyResult<PyRef> molecule_object(facade::Molecule&& molecule) {
  return create_class_object<cls::Molecule>(std::move(molecule));
}

// Shared by the plain and the parameterised reader, which differ just in the `params` they pass.
// On failure the library error becomes a Python error with a note computed from the same text,
// parameters and error, so the note describes the very parse that failed.
PyResult<PyRef> read_smiles(std::string_view text, const facade::SmilesParseParams& params) {
  auto molecule = facade::molecule_from_smiles(text, params);
  if (!molecule)
    return fail(
        with_note(library_error(molecule.error()), facade::smiles_failure_note(text, params, molecule.error())));
  // Reached only with a value present; dereferencing the result as an rvalue moves the molecule
  // out instead of copying it.
  return molecule_object(*std::move(molecule));
}

// The C++ text is kept per thread once the Python string is made, so the next write reuses its
// storage; a text past this size is let go.
constexpr std::size_t k_kept_text = 4096;

// Writes through a per-thread string. The scratch goes to the writer, the result is decoded into a
// Python string, and the result's storage is then swapped back into the scratch for the next call
// on this thread.
PyResult<PyRef> write_smiles(const facade::Molecule& self, const facade::SmilesWriteParams& params) {
  const platform::ThreadScratch<std::string> kept;
  auto text = facade::molecule_to_smiles(self, params, &*kept);
  if (!text) return fail(library_error(text.error()));
  // Decoding must come before the swap below, since after it `*text` holds the old scratch
  // contents. A decoding failure is carried in `out`, so the storage is still kept in that case.
  PyResult<PyRef> out = decode_utf8_strict(*text);
  // The test is on capacity, not length: a 100-byte text sitting in an 8000-byte buffer is let go,
  // while a capacity of exactly 4096 is kept. This bounds what the swap leaves held by an idle
  // thread.
  if (text->capacity() <= k_kept_text) kept->swap(*text);
  return out;
}

// Turns a batch of texts into a Python list. The list is sized from the number of texts the
// library returned rather than from `count`, so no slot is left unfilled if the two differ.
PyResult<PyRef> write_random_smiles(const facade::Molecule& self, std::uint32_t count, std::uint32_t seed,
                                    const facade::RandomSmilesWriteParams& params) {
  auto texts = facade::molecule_to_random_smiles(self, count, seed, params);
  if (!texts) return fail(library_error(texts.error()));
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts->size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < texts->size(); ++i) {
    // A text that fails to decode returns from here and drops the list. The slots not yet filled
    // are null, which list deallocation accepts, and the partial list never reaches Python.
    QM_PY_TRY(PyRef item, decode_utf8_strict((*texts)[i]));
    // `PyList_SET_ITEM` takes over the reference, hence `release()`; keeping ownership in `item`
    // would release the string twice. The macro does not free an old entry, so it suits only a new
    // list whose slots are written once.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace

// Builds the empty molecule through the same validating `from_parts` path as one with contents,
// and therefore has to handle a result that may be an error.
PyResult<PyRef> Molecule_new() {
  auto molecule = facade::Molecule::from_parts(model::Topology{}, model::CoordinateBlock{}, facade::PropertiesBlock{});
  // Empty parts always validate; a failure here is a broken invariant, reported rather than hidden.
  if (!molecule) return fail(library_error(molecule.error()));
  return molecule_object(*std::move(molecule));
}

// Passes default-constructed parse parameters, so a change to the defaults of `SmilesParseParams`
// changes this method too.
PyResult<PyRef> Molecule_from_smiles(std::string_view smiles) {
  return read_smiles(smiles, facade::SmilesParseParams{});
}

PyResult<PyRef> Molecule_from_smiles_with_params(std::string_view input, ClassArg<cls::SmilesParseParams> params) {
  return read_smiles(input, *params);
}

// Shares `write_smiles` with the parameterised form, so both use the per-thread storage and report
// errors alike.
PyResult<PyRef> Molecule_to_smiles(const facade::Molecule& self) {
  return write_smiles(self, facade::SmilesWriteParams{});
}

PyResult<PyRef> Molecule_to_smiles_with_params(const facade::Molecule& self, ClassArg<cls::SmilesWriteParams> params) {
  return write_smiles(self, *params);
}

// `count` and `seed` go straight to the library call; no limit or zero test is made here.
PyResult<PyRef> Molecule_to_random_smiles(const facade::Molecule& self, std::uint32_t count, std::uint32_t seed) {
  return write_random_smiles(self, count, seed, facade::RandomSmilesWriteParams{});
}

PyResult<PyRef> Molecule_to_random_smiles_with_params(const facade::Molecule& self, std::uint32_t count,
                                                      std::uint32_t seed,
                                                      ClassArg<cls::RandomSmilesWriteParams> params) {
  return write_random_smiles(self, count, seed, *params);
}

namespace {
// Unlike `write_smiles`, this keeps no storage between calls. The library hands back a structure,
// of which just the `smiles` member goes to Python.
PyResult<PyRef> write_fragment_smiles(const facade::Molecule& self, const facade::FragmentSmilesWriteParams& params) {
  auto out = facade::molecule_to_fragment_smiles(self, params);
  if (!out) return fail(library_error(out.error()));
  return decode_utf8_strict(out->smiles);
}
}  // namespace

// Sets the atom selection on otherwise default parameters. In the parameterised form below, the
// selection is whatever `params` already holds, as there is no separate atom argument.
PyResult<PyRef> Molecule_to_fragment_smiles(const facade::Molecule& self, std::vector<std::uint64_t> atoms) {
  facade::FragmentSmilesWriteParams params;
  params.atoms = std::move(atoms);
  return write_fragment_smiles(self, params);
}

PyResult<PyRef> Molecule_to_fragment_smiles_with_params(const facade::Molecule& self,
                                                        ClassArg<cls::FragmentSmilesWriteParams> params) {
  return write_fragment_smiles(self, *params);
}

// Gives `len(molecule)` as the atom count, with bonds not counted. Python falls back on length for
// truth testing, so a molecule without atoms is false in a condition unless the type defines its
// own boolean slot.
PyResult<Py_ssize_t> Molecule_tp_len(const facade::Molecule& self) {
  return static_cast<Py_ssize_t>(self.topology().atom_count());
}

// Shows counts, not structure: three atoms joined by two bonds print as `Molecule(num_atoms=3,
// num_bonds=2)`.
PyResult<std::string> Molecule_tp_repr(const facade::Molecule& self) {
  return "Molecule(num_atoms=" + std::to_string(self.topology().atom_count()) +
         ", num_bonds=" + std::to_string(self.topology().bond_count()) + ")";
}

}  // namespace quillmere::py::bodies
