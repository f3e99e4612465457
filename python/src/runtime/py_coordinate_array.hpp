// NumPy arrays: coordinate arrays from Python (any object NumPy can turn into a two-dimensional
// float array, read as rows of floats after its shape is checked against the molecule), and
// float64 matrices handed back.
#pragma once

#include "runtime/py_frame.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace quillmere::py {

/// Which column counts a reading accepts; also the dimension label of its messages.
enum class CoordinateColumns : std::uint8_t {
  Three,       // 3D input, label "3D"
  TwoOrThree,  // 2D input, label "2D"
};

/// Reads `object` as `expected_rows` rows of equal length. A NumPy array with two dimensions and
/// another row count is refused before any conversion; anything else is converted to float64
/// first (with casting). Refusals: TypeError "{label} coordinates must be a 2D numeric array:
/// {cause}" for what does not convert or is not two-dimensional, `CoordinateInputError` `RowCount`
/// for a wrong row count and `Shape` (row 0) for a column count the reading does not accept. Values
/// are copied as they are, NaN and infinities included; no reference to the object is kept.
PyResult<std::vector<std::vector<double>>> read_coordinate_array(PyObject* object, std::uint64_t expected_rows,
                                                                 CoordinateColumns columns);

/// An array as float64 rows: the values row after row (empty unless it is two-dimensional), and
/// the shape NumPy gave it. A float64 array is read as it is (any order, any strides); anything
/// else is converted with casting, and a conversion failure is the interpreter's error.
struct Float64Rows {
  std::vector<double> values;
  int dimensions = 0;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
};
PyResult<Float64Rows> read_float64_rows(PyObject* object);

/// A new C-ordered float64 array of shape (rows, columns) that owns a copy of `values`.
PyResult<PyRef> float64_matrix(std::span<const double> values, std::uint64_t rows, std::uint64_t columns);

}  // namespace quillmere::py
