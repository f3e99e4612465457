// mmCIF reading from Python: the from_mmcif readers of BioStructure and Protein, and the stage that a
// BioMmcifReadError carries.
#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "quillmere/facade/structures/structure_lookup.hpp"

namespace quillmere::py {

namespace {

Result<facade::BioStructure, errors::BioMmcifReadError> read_mmcif(std::string_view text) {
  GilRelease unlocked;
  return facade::read_mmcif_text(text, "<string>");
}

}  // namespace

// The attribute the accessor method stage() reads back.
PyResult<void> bio_mmcif_read_attributes(PyObject* exception, const errors::BioMmcifReadError& e) {
  return set_error_attribute(exception, "_stage",
                             create_class_object<cls::BioMmcifReadStage>(static_cast<std::uint8_t>(e.stage)));
}

namespace bodies {

PyResult<PyRef> BioStructure_from_mmcif(std::string_view text) {
  auto read = read_mmcif(text);
  if (!read) return fail_with(std::move(read).error());
  return make_bio_structure_object(std::make_shared<const facade::BioStructure>(*std::move(read)));
}

PyResult<PyRef> Protein_from_mmcif(std::string_view text) {
  auto read = read_mmcif(text);
  if (!read) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Mmcif{std::move(read).error()}));
  auto projected = facade::Protein::project(*read);
  if (!projected) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Projection{projected.error()}));
  return make_protein_object(std::make_shared<const facade::Protein>(*std::move(projected)));
}

}  // namespace bodies

}  // namespace quillmere::py
