// The structure reading front end from Python: BioReadParams and the from_text and read readers of
// BioStructure and Protein.
#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "runtime/py_paths.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Turns coordinate text or a file path into a Python structure or protein object. The bound
// functions at the bottom differ only in where the format comes from and in a flag choosing the
// result type; they funnel into from_text or from_file. Those run the parser with the interpreter
// lock released and pass its outcome to result_object, which builds the Python object or the
// matching exception.
constexpr std::uint8_t k_last_format = static_cast<std::uint8_t>(facade::BioCoordinateFormat::ChemComp);

// Compares the raw code with ChemComp before the cast, so ChemComp must stay the highest
// enumerator and the values below it must have no gaps. A format added after it would be refused
// here until k_last_format moves.
PyResult<facade::BioCoordinateFormat> checked_format(std::uint8_t code) {
  if (code > k_last_format)
    return fail(PyError::value_error("invalid BioCoordinateFormat code " + std::to_string(code)));
  return static_cast<facade::BioCoordinateFormat>(code);
}

using ReadResult = Result<facade::BioStructure, errors::BioReadError>;

// A structure, or a protein projected from it: a reading failure of a protein reader is its
// "Structure" kind with the BioReadError as cause.
PyResult<PyRef> result_object(ReadResult read, bool protein) {
  if (!protein) {
    if (!read) return fail_with(std::move(read).error());
    return make_bio_structure_object(std::make_shared<const facade::BioStructure>(*std::move(read)));
  }
  if (!read) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Structure{std::move(read).error()}));
  // Projection runs only on a successful read, and its own failure becomes the Projection kind, so
  // Python can tell a bad file from a structure that yields no protein.
  auto projected = facade::Protein::project(*read);
  if (!projected) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Projection{projected.error()}));
  return make_protein_object(std::make_shared<const facade::Protein>(*std::move(projected)));
}

// The text is a view, so the caller must keep its storage alive for the whole parse.
PyResult<PyRef> from_text(std::string_view text, const facade::BioReadParams& params, bool protein) {
  ReadResult read = [&] {
    // Scoped to the lambda: the lock is held again before result_object touches Python objects.
    GilRelease unlocked;
    return facade::read_bio_structure_text(text, params.source_name, params.format);
  }();
  return result_object(std::move(read), protein);
}

PyResult<PyRef> from_file(std::string path, facade::BioCoordinateFormat format, bool protein) {
  // Expansion happens while the lock is still held, and a failure returns before any file is
  // opened.
  QM_PY_TRY(const std::string full, expanded_user_path(std::move(path)));
  ReadResult read = [&] {
    GilRelease unlocked;
    return facade::read_bio_structure_file(full, format);
  }();
  return result_object(std::move(read), protein);
}

PyResult<PyRef> from_file_with_code(std::string path, std::uint8_t code, bool protein) {
  // Checked before the path is used, so a bad code is reported even if the path is bad too.
  QM_PY_TRY(const facade::BioCoordinateFormat f, checked_format(code));
  return from_file(std::move(path), f, protein);
}

}  // namespace

namespace bodies {

PyResult<facade::BioReadParams> BioReadParams_tp_new(std::uint8_t format, std::string_view source_name) {
  QM_PY_TRY(const facade::BioCoordinateFormat f, checked_format(format));
  // The fields go source name first, the reverse of the Python arguments; the name is copied
  // because the argument is only a view.
  return facade::BioReadParams{std::string(source_name), f};
}
PyResult<PyRef> BioReadParams_get_format(const facade::BioReadParams& self) {
  return lookup_module_enum_member("BioCoordinateFormat", static_cast<std::int64_t>(self.format));
}

PyResult<PyRef> BioStructure_from_text(std::string_view text) { return from_text(text, {}, false); }
PyResult<PyRef> BioStructure_from_text_with_params(std::string_view text, ClassArg<cls::BioReadParams> params) {
  return from_text(text, *params, false);
}
PyResult<PyRef> BioStructure_read(std::string path) {
  return from_file(std::move(path), facade::BioCoordinateFormat::Unknown, false);
}
PyResult<PyRef> BioStructure_read_with_format(std::string path, std::uint8_t format) {
  return from_file_with_code(std::move(path), format, false);
}
PyResult<PyRef> Protein_from_text(std::string_view text) { return from_text(text, {}, true); }
PyResult<PyRef> Protein_from_text_with_params(std::string_view text, ClassArg<cls::BioReadParams> params) {
  return from_text(text, *params, true);
}
PyResult<PyRef> Protein_read(std::string path) {
  return from_file(std::move(path), facade::BioCoordinateFormat::Unknown, true);
}
PyResult<PyRef> Protein_read_with_format(std::string path, std::uint8_t format) {
  return from_file_with_code(std::move(path), format, true);
}

}  // namespace bodies

}  // namespace quillmere::py
