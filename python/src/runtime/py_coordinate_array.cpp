// The NumPy coordinate reader and the float64 arrays handed back. This is the one binding file that
// includes the NumPy headers, and it is compiled on its own (outside the unity batches) so their
// macros reach no other file.
#include "runtime/py_coordinate_array.hpp"

#include "runtime/py_errors.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL quillmere_numpy_array_api
#include <numpy/arrayobject.h>

#include <cstring>
#include <string>
#include <string_view>

namespace quillmere::py {
namespace {

// The NumPy C API table, fetched on first use; a failure (NumPy not importable) is the import error.
PyResult<void> numpy_api() {
  if (PyArray_API != nullptr) [[likely]]
    return {};
  if (_import_array() < 0) return fail(PyError::fetch());
  return {};
}

std::string exception_str(PyError error) {
  PyRef exception = error.normalize();
  PyRef text = PyRef::steal(PyObject_Str(exception.get()));
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

PyError not_a_coordinate_array(std::string_view label, std::string_view cause) {
  std::string message(label);
  message += " coordinates must be a 2D numeric array: ";
  message += cause;
  return PyError::type_error(std::move(message));
}

bool is_native_float64(PyArrayObject* array) {
  PyArray_Descr* wanted = PyArray_DescrFromType(NPY_FLOAT64);
  const bool same = PyArray_EquivTypes(PyArray_DESCR(array), wanted) != 0;
  Py_DECREF(wanted);
  return same;
}

}  // namespace

PyResult<std::vector<std::vector<double>>> read_coordinate_array(PyObject* object, std::uint64_t expected_rows,
                                                                 CoordinateColumns columns) {
  const bool two_d = columns == CoordinateColumns::TwoOrThree;
  const std::string_view label = two_d ? "2D" : "3D";
  auto row_count_error = [&](std::uint64_t actual) {
    return library_error(errors::CoordinateInputError{
        errors::CoordinateInputError::RowCount{.dimension = label, .expected = expected_rows, .actual = actual}});
  };
  QM_PY_TRY_VOID(numpy_api());

  PyRef array;
  if (PyArray_Check(object)) {
    auto* given = reinterpret_cast<PyArrayObject*>(object);
    // The shape of an array is known before any conversion, so a wrong row count costs no copy.
    if (PyArray_NDIM(given) == 2 && static_cast<std::uint64_t>(PyArray_DIM(given, 0)) != expected_rows)
      return fail(row_count_error(static_cast<std::uint64_t>(PyArray_DIM(given, 0))));
    if (PyArray_NDIM(given) == 2 && is_native_float64(given)) array = PyRef::borrow(object);
  }
  if (!array) {
    PyArray_Descr* float64 = PyArray_DescrFromType(NPY_FLOAT64);  // the call takes this reference
    array = PyRef::steal(PyArray_FromAny(object, float64, 0, 0, NPY_ARRAY_FORCECAST, nullptr));
    if (!array) return fail(not_a_coordinate_array(label, exception_str(PyError::fetch())));
  }
  auto* values = reinterpret_cast<PyArrayObject*>(array.get());
  if (PyArray_NDIM(values) != 2) {
    return fail(not_a_coordinate_array(label, "'" + type_name_of(object) + "' object converts to a " +
                                                  std::to_string(PyArray_NDIM(values)) +
                                                  "-dimensional array, not a 2-dimensional 'ndarray'"));
  }
  const auto rows = static_cast<std::uint64_t>(PyArray_DIM(values, 0));
  const auto cols = static_cast<std::uint64_t>(PyArray_DIM(values, 1));
  if (rows != expected_rows) return fail(row_count_error(rows));
  if (cols != 3 && !(two_d && cols == 2)) {
    return fail(library_error(errors::CoordinateInputError{errors::CoordinateInputError::Shape{
        .dimension = label, .row = 0, .columns = cols, .expected = two_d ? "2 or 3" : "3"}}));
  }

  // Any strides, negative and non-contiguous ones included; memcpy because the data need not be
  // aligned.
  const char* data = static_cast<const char*>(PyArray_DATA(values));
  const npy_intp row_stride = PyArray_STRIDE(values, 0);
  const npy_intp col_stride = PyArray_STRIDE(values, 1);
  std::vector<std::vector<double>> out(rows, std::vector<double>(cols));
  for (std::uint64_t i = 0; i < rows; ++i) {
    const char* row = data + static_cast<npy_intp>(i) * row_stride;
    if (col_stride == static_cast<npy_intp>(sizeof(double))) {
      std::memcpy(out[i].data(), row, cols * sizeof(double));
      continue;
    }
    for (std::uint64_t j = 0; j < cols; ++j)
      std::memcpy(&out[i][j], row + static_cast<npy_intp>(j) * col_stride, sizeof(double));
  }
  return out;
}

PyResult<Float64Rows> read_float64_rows(PyObject* object) {
  QM_PY_TRY_VOID(numpy_api());
  PyRef array;
  if (PyArray_Check(object) && is_native_float64(reinterpret_cast<PyArrayObject*>(object))) {
    array = PyRef::borrow(object);
  } else {
    PyArray_Descr* float64 = PyArray_DescrFromType(NPY_FLOAT64);  // the call takes this reference
    array = PyRef::steal(PyArray_FromAny(object, float64, 0, 0, NPY_ARRAY_FORCECAST, nullptr));
    if (!array) return fail(PyError::fetch());
  }
  auto* values = reinterpret_cast<PyArrayObject*>(array.get());
  Float64Rows out;
  out.dimensions = PyArray_NDIM(values);
  if (out.dimensions != 2) return out;
  out.rows = static_cast<std::uint64_t>(PyArray_DIM(values, 0));
  out.columns = static_cast<std::uint64_t>(PyArray_DIM(values, 1));
  const char* data = static_cast<const char*>(PyArray_DATA(values));
  const npy_intp row_stride = PyArray_STRIDE(values, 0);
  const npy_intp col_stride = PyArray_STRIDE(values, 1);
  out.values.resize(out.rows * out.columns);
  for (std::uint64_t i = 0; i < out.rows; ++i) {
    const char* row = data + static_cast<npy_intp>(i) * row_stride;
    for (std::uint64_t j = 0; j < out.columns; ++j)
      std::memcpy(&out.values[i * out.columns + j], row + static_cast<npy_intp>(j) * col_stride, sizeof(double));
  }
  return out;
}

PyResult<PyRef> float64_matrix(std::span<const double> values, std::uint64_t rows, std::uint64_t columns) {
  QM_PY_TRY_VOID(numpy_api());
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(columns)};
  PyRef array = PyRef::steal(PyArray_SimpleNew(2, dims, NPY_FLOAT64));
  if (!array) return fail(PyError::fetch());
  if (!values.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                values.size() * sizeof(double));
  }
  return array;
}

}  // namespace quillmere::py
