// Coordinate blocks and their conformers as Python sees them (copies handed out by the getters),
// and the registration step of the coordinate-input classes and exceptions.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

#include <algorithm>

namespace quillmere::py {

namespace {

// Builds a new list with one row per point, in stored order, for both 2D and 3D point types. The
// points (1, 2) and (3, 4) give two rows of two numbers; an empty vector gives an empty list, not
// None.
template <class Point>
PyResult<PyRef> point_rows(const std::vector<Point>& points) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(points.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::vector<double> row = {points[i].x, points[i].y};
    // Decided at compile time: a point type without a z member never compiles the push, so its
    // rows have two numbers and 3D rows have three.
    if constexpr (requires { points[i].z; }) row.push_back(points[i].z);
    // A failure here returns early with the list partly filled. That is fine for CPython, since
    // the unfilled slots are null and list deallocation skips them.
    QM_PY_TRY(PyRef item, to_python(row));
    // PyList_SET_ITEM takes over the reference, hence release(); keeping ownership in item would
    // drop the row twice. It does no bounds check, so the list must have been created with exactly
    // points.size() slots.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// A conformer's text properties as a dict filled in key order; both texts decode strictly.
PyResult<PyRef> conformer_props(const model::TextMap& props) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, value] : props) {
    QM_PY_TRY(PyRef k, decode_utf8_strict(key.view()));
    QM_PY_TRY(PyRef v, decode_utf8_strict(value.view()));
    // Unlike the list macro, PyDict_SetItem takes its own references, so k and v stay owned here
    // and are dropped at the end of each turn.
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

// Wraps each conformer in a new Python object of class C. The explicit Conformer(...) copy gives
// each object its own data, so the const source vector is left intact and a later call builds
// fresh objects.
template <class C, class Conformer>
PyResult<PyRef> conformer_list(const std::vector<Conformer>& conformers) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(conformers.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < conformers.size(); ++i) {
    QM_PY_TRY(PyRef item, create_class_object<C>(Conformer(conformers[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace

namespace bodies {

PyResult<PyRef> CoordinateBlock_get_conformers_2d(const model::CoordinateBlock& self) {
  return conformer_list<cls::Conformer2D>(self.conformers_2d);
}

PyResult<PyRef> CoordinateBlock_get_conformers_3d(const model::CoordinateBlock& self) {
  return conformer_list<cls::Conformer3D>(self.conformers_3d);
}

// None means that no source dimension was recorded; otherwise the matching enum member is
// returned.
PyResult<PyRef> CoordinateBlock_get_source_coordinate_dim(const model::CoordinateBlock& self) {
  if (!self.source_coordinate_dim) return none();
  return enum_member<cls::CoordinateDimension>(*self.source_coordinate_dim);
}

// An absent order gives None, while a recorded but empty order gives an empty list, so callers can
// tell the two apart.
PyResult<PyRef> CoordinateBlock_get_source_conformer_order(const model::CoordinateBlock& self) {
  if (!self.source_conformer_order) return none();
  const auto& order = *self.source_conformer_order;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(order.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < order.size(); ++i) {
    QM_PY_TRY(PyRef member, enum_member<cls::CoordinateDimension>(order[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), member.release());
  }
  return list;
}

PyResult<PyRef> Conformer2D_id(const model::Conformer2D& self) { return to_python(self.id); }
PyResult<PyRef> Conformer2D_coordinates(const model::Conformer2D& self) { return point_rows(self.coords); }
PyResult<PyRef> Conformer2D_props(const model::Conformer2D& self) { return conformer_props(self.props); }

PyResult<PyRef> Conformer3D_id(const model::Conformer3D& self) { return to_python(self.id); }
PyResult<PyRef> Conformer3D_coordinates(const model::Conformer3D& self) { return point_rows(self.coords); }
PyResult<PyRef> Conformer3D_props(const model::Conformer3D& self) { return conformer_props(self.props); }
PyResult<PyRef> Conformer3D_is_3d(const model::Conformer3D& self) { return to_python(self.is_3d); }

PyResult<PyRef> Molecule_num_3d_conformers(const facade::Molecule& self) {
  return to_python(static_cast<std::uint64_t>(self.coordinates().conformers_3d.size()));
}

// The lookup goes by the stored id, not by position: with conformers whose ids are 5 and 7,
// conformer_id 7 returns the second one's rows and conformer_id 1 is an error.
PyResult<PyRef> Molecule_coordinates_3d(const facade::Molecule& self, std::uint64_t conformer_id) {
  const auto& conformers = self.coordinates().conformers_3d;
  // A linear scan in stored order; if two conformers share an id, the earlier one is returned.
  auto it = std::ranges::find(conformers, conformer_id, &model::Conformer3D::id);
  if (it == conformers.end()) {
    // The error carries both the id asked for and the number of 3D conformers, so a count of 0
    // shows that the molecule has none at all.
    return fail_with(errors::Coordinate3DReadError{
        errors::Coordinate3DReadError::ConformerNotFound{.conformer_id = conformer_id, .count = conformers.size()}});
  }
  return point_rows(it->coords);
}

PyResult<PyRef> Molecule_conformers_3d(const facade::Molecule& self) {
  return conformer_list<cls::Conformer3D>(self.coordinates().conformers_3d);
}

// The first 2D conformer in stored order, whatever its id.
PyResult<PyRef> Molecule_coordinates_2d(const facade::Molecule& self) {
  const auto& conformers = self.coordinates().conformers_2d;
  // Having no 2D conformer is an ordinary answer here, None, and the check must come first because
  // front() on an empty vector is undefined.
  if (conformers.empty()) return none();
  return point_rows(conformers.front().coords);
}

PyResult<PyRef> Molecule_has_2d_coordinates(const facade::Molecule& self) {
  return to_python(!self.coordinates().conformers_2d.empty());
}

}  // namespace bodies

// The 3D read error, the coordinate-input classes, then the input error, in that order.
int register_coordinate_items(PyObject* module) {
  // One group name selects both the exceptions and the classes below, so it has to match the name
  // under which the catalogue groups them.
  constexpr const char* k_group = "register_coordinate_items";
  // Turns a PyResult failure into the C convention used by this function: restore() sets the
  // Python error indicator and -1 tells the caller to look at it.
  auto exceptions = [&](int part) {
    auto added = add_group_exception_classes(module, k_group, part);
    if (added) return 0;
    std::move(added).error().restore();
    return -1;
  };
  if (exceptions(1) < 0) return -1;
  // The first failure ends registration at once, and nothing here removes items that were already
  // added to the module.
  for (ClassCell* cell : group_classes(k_group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  return exceptions(2);
}

}  // namespace quillmere::py
