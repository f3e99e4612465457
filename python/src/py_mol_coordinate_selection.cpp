// MolCoordinateSelection from Python: the conformer a Mol block writer uses, automatic or a 2D or
// 3D conformer by id.
#include "py_catalogue.gen.hpp"
#include "py_class.hpp"
#include "py_errors.hpp"
#include "quillmere/io/mol_write.hpp"

namespace quillmere::py::bodies {

using io::MolCoordinateSelection;

// Calling the class without arguments gives the same value as `auto()`, so both ways in agree.
PyResult<MolCoordinateSelection> MolCoordinateSelection_tp_new() { return MolCoordinateSelection::automatic(); }

PyResult<PyRef> MolCoordinateSelection_auto() {
  return create_class_object<cls::MolCoordinateSelection>(MolCoordinateSelection::automatic());
}

// The id is stored as given; whether a molecule has such a conformer is not tested here.
PyResult<PyRef> MolCoordinateSelection_two_d(std::uint64_t id) {
  return create_class_object<cls::MolCoordinateSelection>(MolCoordinateSelection::two_d(id));
}

PyResult<PyRef> MolCoordinateSelection_three_d(std::uint64_t id) {
  return create_class_object<cls::MolCoordinateSelection>(MolCoordinateSelection::three_d(id));
}

// The dimension comes from `kind` alone, so the stored id plays no part in it.
PyResult<PyRef> MolCoordinateSelection_get_dimension(const MolCoordinateSelection& self) {
  switch (self.kind) {
    case MolCoordinateSelection::Kind::TwoD: return enum_member<cls::CoordinateDimension>(types::CoordinateDimension::TwoD);
    case MolCoordinateSelection::Kind::ThreeD:
      return enum_member<cls::CoordinateDimension>(types::CoordinateDimension::ThreeD);
    // The automatic kind lands here and reads as None, because it names neither dimension.
    default: return none();
  }
}

PyResult<PyRef> MolCoordinateSelection_get_conformer_id(const MolCoordinateSelection& self) {
  // Tested first so that an automatic selection does not report an id; `two_d(0)` still gives 0,
  // not None.
  if (self.kind == MolCoordinateSelection::Kind::Auto) return none();
  return to_python(self.id);
}

}  // namespace quillmere::py::bodies
