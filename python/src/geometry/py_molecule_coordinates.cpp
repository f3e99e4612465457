// The Molecule coordinate input methods: arrays read against the atom count, then one facade
// operation; pure forms return a new Molecule, in-place forms change the receiver only on success.
#include "runtime/py_args.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_coordinate_array.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/geometry/coordinate_input_ops.hpp"

#include <string>

namespace quillmere::py::bodies {

namespace {

using facade::CoordinateRows;
using facade::Molecule;

// Used by the pure forms. The result is taken by value so that the new molecule can be moved into
// its Python object.
PyResult<PyRef> coordinate_result(Result<Molecule, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

// Used by in-place forms that have no position to report. There is no value to move out, so a
// const reference is enough.
PyResult<PyRef> coordinate_status(const Result<void, errors::OperationError>& result) {
  if (!result) return fail_with(result.error());
  return none();
}

// The row count is checked against the atoms of the receiver itself, so the array has to be read
// with the same molecule that the facade call then gets.
PyResult<CoordinateRows> rows_3d(const Molecule& m, PyObject* coordinates) {
  return read_coordinate_array(coordinates, m.topology().atom_count(), CoordinateColumns::Three);
}

// Differs from `rows_3d` only in the column rule: an array of two or of three columns is taken for
// the 2D layout.
PyResult<CoordinateRows> rows_2d(const Molecule& m, PyObject* coordinates) {
  return read_coordinate_array(coordinates, m.topology().atom_count(), CoordinateColumns::TwoOrThree);
}

// The `position` argument: a sequence of exactly three numbers.
PyResult<model::Point3D> read_position(PyObject* obj) {
  // The three numbers are taken in the order x, y, z.
  QM_PY_TRY(const auto xyz, extract_xyz_argument(obj, "position"));
  return model::Point3D{xyz[0], xyz[1], xyz[2]};
}

// The position of an appended conformer is the count before the call; `set_only` always gives 0.
PyResult<PyRef> added_at(const Result<void, errors::OperationError>& result, std::uint64_t position) {
  // On failure the position is dropped and the error raised, so a caller never gets an index for a
  // conformer that was not stored.
  if (!result) return fail_with(result.error());
  return to_python(position);
}

}  // namespace

// ---- replace one 3D conformer ------------------------------------------------------------------

PyResult<PyRef> Molecule_with_3d_coordinates(const Molecule& self, PyObject* coordinates) {
  // A failed read returns from the method here, before the facade is called. The other array
  // methods keep this order too.
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  // The empty braces stand for the facade's default parameters. The rows are moved because nothing
  // here needs them afterwards.
  return coordinate_result(facade::with_3d_coordinates_with_params(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_with_3d_coordinates_with_params(const Molecule& self, PyObject* coordinates,
                                                         ClassArg<cls::Replace3DCoordinatesParams> params) {
  // The same path as the plain form, with the caller's record in place of the defaults.
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_result(facade::with_3d_coordinates_with_params(self, std::move(rows), *params));
}

// In-place form: a bad array ends the call at the read, with the receiver not yet handed to the
// facade, and success returns None rather than the molecule.
PyResult<PyRef> Molecule_set_3d_coordinates_(Molecule& self, PyObject* coordinates) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_status(facade::set_3d_coordinates_with_params_(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_set_3d_coordinates_with_params_(Molecule& self, PyObject* coordinates,
                                                         ClassArg<cls::Replace3DCoordinatesParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_status(facade::set_3d_coordinates_with_params_(self, std::move(rows), *params));
}

// ---- add one, keep only one, clear -------------------------------------------------------------

PyResult<PyRef> Molecule_with_added_3d_conformer(const Molecule& self, PyObject* coordinates) {
  // The pure form returns the new molecule, so the index of the added conformer is not reported;
  // only the in-place form gives it.
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_result(facade::with_added_3d_conformer_with_params(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_with_added_3d_conformer_with_params(const Molecule& self, PyObject* coordinates,
                                                             ClassArg<cls::Coordinate3DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_result(facade::with_added_3d_conformer_with_params(self, std::move(rows), *params));
}

PyResult<PyRef> Molecule_add_3d_conformer_(Molecule& self, PyObject* coordinates) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  // The count has to be taken before the facade call, which adds a conformer. With 2 conformers
  // stored it is 2, the zero-based index of the new third one; read afterwards it would be 3, one
  // past the end.
  const std::uint64_t position = self.coordinates().conformers_3d.size();
  return added_at(facade::add_3d_conformer_with_params_(self, std::move(rows), {}), position);
}

PyResult<PyRef> Molecule_add_3d_conformer_with_params_(Molecule& self, PyObject* coordinates,
                                                       ClassArg<cls::Coordinate3DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  // Kept as a separate statement ahead of the call: written as an argument beside it, the count
  // could be read after the conformer was added, because C++ does not fix the order in which
  // arguments are evaluated.
  const std::uint64_t position = self.coordinates().conformers_3d.size();
  return added_at(facade::add_3d_conformer_with_params_(self, std::move(rows), *params), position);
}

// Takes the same three-column array as the adding form; what differs is the facade operation,
// which keeps this conformer alone.
PyResult<PyRef> Molecule_with_only_3d_conformer(const Molecule& self, PyObject* coordinates) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_result(facade::with_only_3d_conformer_with_params(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_with_only_3d_conformer_with_params(const Molecule& self, PyObject* coordinates,
                                                            ClassArg<cls::Coordinate3DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  return coordinate_result(facade::with_only_3d_conformer_with_params(self, std::move(rows), *params));
}

PyResult<PyRef> Molecule_set_only_3d_conformer_(Molecule& self, PyObject* coordinates) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  // The index needs no count here: a molecule that held 4 conformers holds just this one
  // afterwards, at index 0.
  return added_at(facade::set_only_3d_conformer_with_params_(self, std::move(rows), {}), 0);
}

PyResult<PyRef> Molecule_set_only_3d_conformer_with_params_(Molecule& self, PyObject* coordinates,
                                                            ClassArg<cls::Coordinate3DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_3d(self, coordinates));
  // The parameters change how the input is handled, not the index returned, which is 0 here as
  // well.
  return added_at(facade::set_only_3d_conformer_with_params_(self, std::move(rows), *params), 0);
}

// There is no array to read, so the facade call is the only step that can report a failure before
// the new object is made.
PyResult<PyRef> Molecule_with_cleared_3d_conformers(const Molecule& self) {
  return coordinate_result(facade::with_cleared_3d_conformers(self));
}

// Returns None on success, not the number of conformers removed.
PyResult<PyRef> Molecule_clear_3d_conformers_(Molecule& self) {
  return coordinate_status(facade::clear_3d_conformers_(self));
}

// ---- the 2D layout ---------------------------------------------------------------------------

PyResult<PyRef> Molecule_with_2d_coordinate_block(const Molecule& self, PyObject* coordinates) {
  // Reads with `rows_2d`; using `rows_3d` here would refuse plain two-column input.
  QM_PY_TRY(CoordinateRows rows, rows_2d(self, coordinates));
  return coordinate_result(facade::with_2d_coordinate_block_with_params(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_with_2d_coordinate_block_with_params(const Molecule& self, PyObject* coordinates,
                                                              ClassArg<cls::Coordinate2DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_2d(self, coordinates));
  // Takes the 2D parameter class, which is separate from the one used for 3D conformers.
  return coordinate_result(facade::with_2d_coordinate_block_with_params(self, std::move(rows), *params));
}

PyResult<PyRef> Molecule_set_2d_coordinates_(Molecule& self, PyObject* coordinates) {
  QM_PY_TRY(CoordinateRows rows, rows_2d(self, coordinates));
  // The status helper suffices, as a 2D layout has no conformer index to hand back.
  return coordinate_status(facade::set_2d_coordinates_with_params_(self, std::move(rows), {}));
}

PyResult<PyRef> Molecule_set_2d_coordinates_with_params_(Molecule& self, PyObject* coordinates,
                                                         ClassArg<cls::Coordinate2DInputParams> params) {
  QM_PY_TRY(CoordinateRows rows, rows_2d(self, coordinates));
  return coordinate_status(facade::set_2d_coordinates_with_params_(self, std::move(rows), *params));
}

// ---- one atom ---------------------------------------------------------------------------------

PyResult<PyRef> Molecule_with_atom_position(const Molecule& self, std::uint64_t atom, PyObject* position) {
  // Only the position is parsed here, and a failure there comes before any use of `atom`. The
  // index goes on to the facade as given, and an error it returns is raised by
  // `coordinate_result`.
  QM_PY_TRY(model::Point3D point, read_position(position));
  return coordinate_result(facade::with_atom_position_with_params(self, atom, point, {}));
}

PyResult<PyRef> Molecule_with_atom_position_with_params(const Molecule& self, std::uint64_t atom, PyObject* position,
                                                        ClassArg<cls::AtomPositionParams> params) {
  QM_PY_TRY(model::Point3D point, read_position(position));
  return coordinate_result(facade::with_atom_position_with_params(self, atom, point, *params));
}

// The in-place form changes the receiver and returns None. A sequence such as `[1.0, 2.0]` fails
// in `read_position`, before the facade sees the molecule.
PyResult<PyRef> Molecule_set_atom_position_(Molecule& self, std::uint64_t atom, PyObject* position) {
  QM_PY_TRY(model::Point3D point, read_position(position));
  return coordinate_status(facade::set_atom_position_with_params_(self, atom, point, {}));
}

PyResult<PyRef> Molecule_set_atom_position_with_params_(Molecule& self, std::uint64_t atom, PyObject* position,
                                                        ClassArg<cls::AtomPositionParams> params) {
  // The point is a plain value of three numbers, passed on without the move that the row arrays
  // get.
  QM_PY_TRY(model::Point3D point, read_position(position));
  return coordinate_status(facade::set_atom_position_with_params_(self, atom, point, *params));
}

}  // namespace quillmere::py::bodies
