// PDB writing from Python: BioPdbWriteParams and the to_pdb and write_pdb writers of BioStructure.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "runtime/py_paths.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Writes the structure to a local string and turns it into a Python value. The view points into
// that local, so the Python value must hold its own characters by the time this returns.
PyResult<PyRef> pdb_text(const BioValue& self, const facade::BioPdbWriteParams& params) {
  auto text = facade::write_pdb_structure(*self, params);
  if (!text) return fail_with(text.error());
  return to_python(std::string_view(*text));
}

// Writes to a file and returns None on success. The path is taken by value so that it can be moved
// into the expansion.
PyResult<PyRef> pdb_file(const BioValue& self, std::string path, const facade::BioPdbWriteParams& params) {
  // A failed expansion returns here, before the writer is called, so no file is touched.
  QM_PY_TRY(const std::string full, expanded_user_path(std::move(path)));
  auto written = facade::write_pdb_file(*self, full, params);
  if (!written) return fail_with(written.error());
  return none();
}

}  // namespace

namespace bodies {

// The five bools keep the order of the struct fields; a swapped pair would compile and change the
// output.
PyResult<facade::BioPdbWriteParams> BioPdbWriteParams_tp_new(bool ter_records, bool numbered_ter, bool ter_ignores_type,
                                                             bool preserve_serial, bool end_record) {
  return facade::BioPdbWriteParams{ter_records, numbered_ter, ter_ignores_type, preserve_serial, end_record};
}

// Without a params object, the defaults of facade::BioPdbWriteParams apply, as they do for
// write_pdb.
PyResult<PyRef> BioStructure_to_pdb(const BioValue& self) { return pdb_text(self, {}); }
PyResult<PyRef> BioStructure_to_pdb_with_params(const BioValue& self, ClassArg<cls::BioPdbWriteParams> params) {
  return pdb_text(self, *params);
}
PyResult<PyRef> BioStructure_write_pdb(const BioValue& self, std::string path) {
  return pdb_file(self, std::move(path), {});
}
PyResult<PyRef> BioStructure_write_pdb_with_params(const BioValue& self, std::string path,
                                                   ClassArg<cls::BioPdbWriteParams> params) {
  return pdb_file(self, std::move(path), *params);
}

}  // namespace bodies

}  // namespace quillmere::py
