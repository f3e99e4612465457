// The stereo methods of Molecule built so far: chiral tags from a 3D conformer (pure and in place),
// the potential stereo report, and the listing of chiral centres by tag and of possible ones.
#include <string_view>
#include <vector>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "molecule/py_perception_params.hpp"
#include "quillmere/facade/molecule/stereo_ops.hpp"

namespace quillmere::py::bodies {

namespace {

using errors::OperationError;
using facade::Molecule;

// Ends both pure chiral tag methods; on failure nothing is created and the library error is
// raised.
PyResult<PyRef> stereo_new_molecule(Result<Molecule, OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

PyResult<PyRef> stereo_changed(Result<void, OperationError> result) {
  if (!result) return fail_with(result.error());
  return none();
}

// Moves the report into a Python object of its own. `Molecule_find_chiral_centers` does not use
// this, as it reads the report in C++ and returns a list.
PyResult<PyRef> stereo_report(Result<facade::PotentialStereoReport, OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::PotentialStereoResult>(*std::move(result));
}

// Defaults for the methods without parameters. The potential stereo record also drives the search
// in `Molecule_find_chiral_centers`, so changing its defaults can change which unassigned centres
// are listed there.
constexpr StructureTagParamsRecord k_default_structure_tags{};
constexpr core::PotentialStereoParams k_default_potential_stereo{};

// The label of a tag that the listing names; the other non-tetrahedral tags are not listed.
std::string_view chiral_center_label(types::ChiralTag tag) {
  // An empty label tells the listing to leave the atom out. `Unspecified` has to give the
  // non-empty "?" for that reason: whether such an atom appears is decided by the caller, not
  // here.
  switch (tag) {
    case types::ChiralTag::Unspecified:
      return "?";
    case types::ChiralTag::TetrahedralCw:
      return "CHI_TETRAHEDRAL_CW";
    case types::ChiralTag::TetrahedralCcw:
      return "CHI_TETRAHEDRAL_CCW";
    case types::ChiralTag::TrigonalBipyramidal:
      return "CHI_TRIGONALBIPYRAMIDAL";
    default:
      return {};
  }
}

}  // namespace

// Unpacks the default record into conformer id and replacement flag, the two settings the library
// call takes. The other three tag methods pass the same pair in the same order.
PyResult<PyRef> Molecule_with_chiral_tags_from_structure(const Molecule& self) {
  return stereo_new_molecule(facade::with_chiral_tags_from_structure_with_params(
      self, k_default_structure_tags.conformer_id, k_default_structure_tags.replace_existing_tags));
}
PyResult<PyRef> Molecule_with_chiral_tags_from_structure_with_params(const Molecule& self,
                                                                     ClassArg<cls::StructureTagParams> params) {
  return stereo_new_molecule(
      facade::with_chiral_tags_from_structure_with_params(self, params->conformer_id, params->replace_existing_tags));
}
PyResult<PyRef> Molecule_assign_chiral_tags_from_structure_(Molecule& self) {
  return stereo_changed(facade::assign_chiral_tags_from_structure_with_params_(
      self, k_default_structure_tags.conformer_id, k_default_structure_tags.replace_existing_tags));
}
PyResult<PyRef> Molecule_assign_chiral_tags_from_structure_with_params_(Molecule& self,
                                                                        ClassArg<cls::StructureTagParams> params) {
  return stereo_changed(facade::assign_chiral_tags_from_structure_with_params_(self, params->conformer_id,
                                                                               params->replace_existing_tags));
}

PyResult<PyRef> Molecule_potential_stereo(const Molecule& self) {
  return stereo_report(facade::potential_stereo_with_params(self, k_default_potential_stereo));
}
PyResult<PyRef> Molecule_potential_stereo_with_params(const Molecule& self,
                                                      ClassArg<cls::PotentialStereoParams> params) {
  return stereo_report(facade::potential_stereo_with_params(self, *params));
}

// Reads the tags as they stand. An atom without a tag is listed as unassigned only where the
// potential stereo search finds a possible tetrahedral centre: a methyl or a hydroxyl oxygen is
// none.
PyResult<PyRef> Molecule_find_chiral_centers(const Molecule& self, bool include_unassigned) {
  // Starts empty and grows by appending, because the number of listed atoms is not known before
  // the tags are read.
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  // One byte per atom, indexed by atom number, 1 meaning a possible tetrahedral centre. It stays
  // empty when unassigned atoms are not wanted, which also saves the search.
  std::vector<std::uint8_t> possible;
  if (include_unassigned) {
    auto report = facade::potential_stereo_with_params(self, k_default_potential_stereo);
    if (!report) return fail_with(report.error());
    possible.assign(self.topology().atom_count(), 0);
    for (const core::PotentialStereoInfo& info : report->stereo) {
      // The type is tested first because an entry of another type need not be centred on an atom,
      // and its index would then mark an unrelated one. The bound keeps the write inside
      // `possible`.
      if (info.stereo_type == core::PotentialStereoType::AtomTetrahedral && info.centered_on.index < possible.size())
        possible[info.centered_on.index] = 1;
    }
  }
  for (const model::Atom& atom : self.topology().atoms()) {
    const types::ChiralTag tag = atom.properties.chiral_tag;
    const std::string_view label = chiral_center_label(tag);
    // The order of the tests protects the lookup: with `include_unassigned` false, `possible` is
    // empty, and the `||` stops before indexing it. With it true, an untagged atom marked 1 is
    // listed as "?", one marked 0 is skipped. Tagged atoms with a label are listed whatever the
    // search found.
    if (label.empty() ||
        (tag == types::ChiralTag::Unspecified && (!include_unassigned || possible[index(atom.id)] == 0)))
      continue;
    QM_PY_TRY(PyRef number, to_python(index(atom.id)));
    QM_PY_TRY(PyRef text, to_python(label));
    // `PyTuple_Pack` and `PyList_Append` take references of their own, unlike `PyList_SET_ITEM`,
    // so the local owners keep theirs and no `release()` is wanted.
    PyRef entry = PyRef::steal(PyTuple_Pack(2, number.get(), text.get()));
    if (!entry || PyList_Append(list.get(), entry.get()) < 0) return fail(PyError::fetch());
  }
  // Entries follow the topology's atom order. If atom 1 is tagged clockwise and atom 3 is an
  // untagged possible centre, the list is `[(1, "CHI_TETRAHEDRAL_CW"), (3, "?")]`, or just the
  // first entry without `include_unassigned`.
  return list;
}

}  // namespace quillmere::py::bodies
