// Selections and structure edits from Python: BioSelection (CID text both ways), the selected atom
// ids, the selection copy and the translation of BioStructure and Protein, and BioTransform.approx.
#include "runtime/py_args.hpp"
#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Moves an edited structure into a new shared, constant value and wraps it in a new Python object.
// The methods that return a copy end here, while those whose names end in an underscore assign to
// the existing object.
PyResult<PyRef> new_structure(facade::BioStructure s) {
  return make_bio_structure_object(std::make_shared<const facade::BioStructure>(std::move(s)));
}

// Shared by BioStructure and Protein. The ids are positions in the atom table of `s`, so they fit
// that value and may name other atoms after a selection has been applied.
PyResult<PyRef> atom_ids(const facade::BioStructure& s, const facade::BioSelection& selection) {
  auto ids = facade::select_atom_ids(s, selection);
  // A matching failure is wrapped as an operation error, so Python sees the same error family as
  // for the editing methods.
  if (!ids) return fail_with(errors::BioOperationError(errors::BioOperationError::SelectionMatch{ids.error()}));
  return to_python(*ids);
}

// The edited structure of a protein must stay a protein: every residue an amino acid.
PyResult<ProteinValue> as_protein(Result<facade::BioStructure, errors::BioOperationError> edited) {
  // Takes the result of an edit, failed or not, so callers can pass the facade call straight in
  // and have both kinds of failure handled in one place.
  if (!edited) {
    // A failed final check of the copy is reported as the protein's, as for the projection.
    if (const auto* s = edited.error().get_if<errors::BioOperationError::Structure>())
      return fail_with(errors::BioOperationError(
          errors::BioOperationError::Protein{errors::ProteinProjectionError::Structure{s->inner}}));
    // Other edit errors pass through unchanged.
    return fail_with(edited.error());
  }
  // The edited structure is moved, not copied, into the protein check, so `edited` must not be
  // read after this line.
  auto protein = facade::Protein::from_edited(*std::move(edited));
  // A structure that no longer qualifies as a protein is reported under the same Protein
  // alternative as the branch above.
  if (!protein) return fail_with(errors::BioOperationError(errors::BioOperationError::Protein{protein.error()}));
  return std::make_shared<const facade::Protein>(*std::move(protein));
}

}  // namespace

namespace bodies {

PyResult<PyRef> BioSelection_from_cid(std::string_view cid) {
  auto parsed = facade::parse_cid(cid);
  // Text that does not parse raises the parser's own error and no selection object is made.
  if (!parsed) return fail_with(parsed.error());
  return create_class_object<cls::BioSelection>(*std::move(parsed));
}

PyResult<PyRef> BioSelection_to_cid(const facade::BioSelection& self) { return to_python(facade::to_cid(self)); }

PyResult<PyRef> BioTransform_approx(const facade::BioTransform& self, ClassArg<cls::BioTransform> other,
                                    double epsilon) {
  // The tolerance is passed on as given; no default or range check is applied here.
  return to_python(self.approx(*other, epsilon));
}

PyResult<PyRef> BioStructure_selected_atom_ids(const BioValue& self, ClassArg<cls::BioSelection> selection) {
  return atom_ids(*self, *selection);
}

PyResult<PyRef> BioStructure_with_selection(const BioValue& self, ClassArg<cls::BioSelection> selection) {
  // The selection is applied to a constant value, so `self` is unchanged and a failure leaves
  // nothing to undo.
  auto kept = facade::with_selection(*self, *selection);
  if (!kept) return fail_with(kept.error());
  return new_structure(*std::move(kept));
}

// The object's value is replaced only on success; row objects taken before keep the old value.
PyResult<PyRef> BioStructure_retain_selection_(BioValue& self, ClassArg<cls::BioSelection> selection) {
  auto kept = facade::with_selection(*self, *selection);
  if (!kept) return fail_with(kept.error());
  // Points this object at a new value; the old structure is not modified. It is freed once the
  // last row, block or other holder lets go of it.
  self = std::make_shared<const facade::BioStructure>(*std::move(kept));
  return none();
}

PyResult<PyRef> BioStructure_with_translated_coordinates(const BioValue& self, PyObject* offset) {
  // The offset is converted first, so a bad argument raises before any structure is built.
  QM_PY_TRY(const auto xyz, extract_xyz_argument(offset, "offset"));
  auto moved = facade::translated(*self, xyz);
  if (!moved) return fail_with(moved.error());
  return new_structure(*std::move(moved));
}

// The whole moved structure is built before `self` changes, so a failed translation leaves the old
// coordinates in place. Row objects taken earlier go on reporting the old positions.
PyResult<PyRef> BioStructure_translate_(BioValue& self, PyObject* offset) {
  QM_PY_TRY(const auto xyz, extract_xyz_argument(offset, "offset"));
  auto moved = facade::translated(*self, xyz);
  if (!moved) return fail_with(moved.error());
  self = std::make_shared<const facade::BioStructure>(*std::move(moved));
  return none();
}

PyResult<PyRef> Protein_selected_atom_ids(const ProteinValue& self, ClassArg<cls::BioSelection> selection) {
  return atom_ids(self->structure(), *selection);
}

PyResult<PyRef> Protein_with_selection(const ProteinValue& self, ClassArg<cls::BioSelection> selection) {
  // Applying the selection is not enough for a protein: as_protein checks the result again, so a
  // selection that works on a BioStructure can still raise here.
  QM_PY_TRY(ProteinValue kept, as_protein(facade::with_selection(self->structure(), *selection)));
  return make_protein_object(std::move(kept));
}

PyResult<PyRef> Protein_retain_selection_(ProteinValue& self, ClassArg<cls::BioSelection> selection) {
  // QM_PY_TRY returns on failure, so the assignment below is reached with a checked protein or not
  // at all.
  QM_PY_TRY(ProteinValue kept, as_protein(facade::with_selection(self->structure(), *selection)));
  self = std::move(kept);
  return none();
}

PyResult<PyRef> Protein_with_translated_coordinates(const ProteinValue& self, PyObject* offset) {
  QM_PY_TRY(const auto xyz, extract_xyz_argument(offset, "offset"));
  // A translated protein goes through the same check as a selected one, because the edit yields a
  // plain structure that must be turned back into a Protein.
  QM_PY_TRY(ProteinValue moved, as_protein(facade::translated(self->structure(), xyz)));
  return make_protein_object(std::move(moved));
}

PyResult<PyRef> Protein_translate_(ProteinValue& self, PyObject* offset) {
  QM_PY_TRY(const auto xyz, extract_xyz_argument(offset, "offset"));
  QM_PY_TRY(ProteinValue moved, as_protein(facade::translated(self->structure(), xyz)));
  // Replaces the shared pointer, so other holders of the old protein value do not see the move.
  self = std::move(moved);
  return none();
}

}  // namespace bodies

}  // namespace quillmere::py
