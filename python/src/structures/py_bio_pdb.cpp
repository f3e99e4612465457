// PDB reading from Python: BioPdbReadParams, the from_pdb readers of BioStructure and Protein, and
// the stage, line number and record tag that a BioPdbReadError carries.
#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Source name given to the PDB reader along with the text, since text passed from Python has no
// file name.
constexpr std::string_view k_text_source = "<string>";

// The parse runs with the GIL released, so nothing in this scope may touch a Python object. The
// lock is taken back when unlocked is destroyed on return, before the callers build their results
// or errors. The memory behind text has to stay valid for the whole call.
Result<facade::BioStructure, errors::PdbReaderError> read_text(std::string_view text,
                                                               const facade::BioPdbReadParams& params) {
  GilRelease unlocked;
  return facade::read_pdb(text, k_text_source, params);
}

// Reads the text, then wraps either the error in BioPdbReadError or the structure in a Python
// object.
PyResult<PyRef> structure_from(std::string_view text, const facade::BioPdbReadParams& params) {
  auto read = read_text(text, params);
  if (!read) return fail_with(errors::BioPdbReadError{std::move(read).error()});
  // The structure is moved into a shared pointer to const, so holders of the object share one
  // unchangeable structure.
  return make_bio_structure_object(std::make_shared<const facade::BioStructure>(*std::move(read)));
}

// Works in two steps that can each fail: parsing, then projecting the structure to a protein. Both
// failures become a ProteinReadError, and its Pdb or Projection case tells them apart.
PyResult<PyRef> protein_from(std::string_view text, const facade::BioPdbReadParams& params) {
  auto read = read_text(text, params);
  if (!read)
    return fail_with(
        errors::ProteinReadError(errors::ProteinReadError::Pdb{errors::BioPdbReadError{std::move(read).error()}}));
  // Projection starts only after a successful parse and runs with the GIL held again.
  auto projected = facade::Protein::project(*read);
  if (!projected) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Projection{projected.error()}));
  return make_protein_object(std::make_shared<const facade::Protein>(*std::move(projected)));
}

// Stream gives 0, Record gives 1 and everything else gives 2. A new stage would therefore also
// report 2 until it gets its own branch here.
std::uint8_t stage_code(const errors::PdbReaderStage& stage) {
  if (stage.get_if<errors::PdbReaderStage::Stream>() != nullptr) return 0;
  if (stage.get_if<errors::PdbReaderStage::Record>() != nullptr) return 1;
  return 2;
}

}  // namespace

// The attributes the accessor methods line_number(), stage() and record_tag() read back.
PyResult<void> bio_pdb_read_attributes(PyObject* exception, const errors::BioPdbReadError& e) {
  const errors::PdbReaderError& inner = e.inner;
  // An error without a line number gives None instead of a made-up number such as 0.
  PyResult<PyRef> line = inner.line_number ? to_python(static_cast<std::int64_t>(*inner.line_number)) : none();
  QM_PY_TRY_VOID(set_error_attribute(exception, "_line_number", std::move(line)));
  QM_PY_TRY_VOID(
      set_error_attribute(exception, "_stage", create_class_object<cls::BioPdbReadStage>(stage_code(inner.stage))));
  // The tag stays None unless the error arose in the Record stage, the one case that carries a
  // tag.
  PyResult<PyRef> tag = none();
  if (const auto* record = inner.stage.get_if<errors::PdbReaderStage::Record>()) {
    // Built as bytes with an explicit length, so the tag is not decoded and zero bytes inside it
    // are kept.
    PyObject* bytes = PyBytes_FromStringAndSize(record->inner.data(), static_cast<Py_ssize_t>(record->inner.size()));
    // A null result means that Python has already set an exception, which is fetched and passed
    // on.
    if (bytes == nullptr) return fail(PyError::fetch());
    // The call returned a new reference, so it is taken over without raising the count.
    tag = PyRef::steal(bytes);
  }
  return set_error_attribute(exception, "_record_tag", std::move(tag));
}

namespace bodies {

// Arguments and struct fields share one order here. Four bools in a row mean that a swapped pair
// would go unnoticed by the compiler.
PyResult<facade::BioPdbReadParams> BioPdbReadParams_tp_new(std::int32_t max_line_length, bool check_non_ascii,
                                                           bool ignore_ter, bool split_chain_on_ter,
                                                           bool skip_remarks) {
  return facade::BioPdbReadParams{max_line_length, check_non_ascii, ignore_ter, split_chain_on_ter, skip_remarks};
}

// The empty braces take the defaults of facade::BioPdbReadParams itself, not those of the Python
// constructor.
PyResult<PyRef> BioStructure_from_pdb(std::string_view text) { return structure_from(text, {}); }
PyResult<PyRef> BioStructure_from_pdb_with_params(std::string_view text, ClassArg<cls::BioPdbReadParams> params) {
  return structure_from(text, *params);
}
PyResult<PyRef> Protein_from_pdb(std::string_view text) { return protein_from(text, {}); }
PyResult<PyRef> Protein_from_pdb_with_params(std::string_view text, ClassArg<cls::BioPdbReadParams> params) {
  return protein_from(text, *params);
}

}  // namespace bodies

}  // namespace quillmere::py
