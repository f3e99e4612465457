// Distance matrices of a Molecule and the DenseMatrix snapshot they come back as; every atom and
// bond takes part.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/geometry/distance_matrices.hpp"

namespace quillmere::py::bodies {

namespace {

PyResult<PyRef> matrix_object(Result<facade::DenseMatrix, errors::ActiveSelectionError> matrix) {
  if (!matrix) return fail_with(matrix.error());
  return create_class_object<cls::DenseMatrix>(*std::move(matrix));
}

PyResult<PyRef> topological_matrix(const facade::Molecule& m, bool use_bond_order, bool use_atom_weights) {
  facade::DistanceMatrixOptions options;
  options.use_bond_order = use_bond_order;
  options.use_atom_weights = use_atom_weights;
  return matrix_object(facade::compute_distance_matrix(m.topology(), options));
}

}  // namespace

PyResult<PyRef> Molecule_distance_matrix(const facade::Molecule& self) {
  return topological_matrix(self, false, false);
}

// Only the two flags are read: a parameter object never carries an atom or bond selection.
PyResult<PyRef> Molecule_distance_matrix_with_params(const facade::Molecule& self,
                                                     ClassArg<cls::DistanceMatrixParams> params) {
  return topological_matrix(self, params->use_bond_order, params->use_atom_weights);
}

PyResult<PyRef> Molecule_distance_matrix_3d(const facade::Molecule& self) {
  return matrix_object(facade::compute_distance_matrix_3d(self.topology(), self.coordinates(), {}));
}

PyResult<PyRef> Molecule_distance_matrix_3d_with_params(const facade::Molecule& self,
                                                        ClassArg<cls::DistanceMatrix3dParams> params) {
  return matrix_object(facade::compute_distance_matrix_3d(self.topology(), self.coordinates(), *params));
}

PyResult<PyRef> DenseMatrix_dimension(const facade::DenseMatrix& self) { return to_python(self.dimension); }

PyResult<PyRef> DenseMatrix_values(const facade::DenseMatrix& self) { return to_python(self.values); }

// Out of range is None, never an error; the product is checked against the stored values too.
PyResult<PyRef> DenseMatrix_get(const facade::DenseMatrix& self, std::uint64_t row, std::uint64_t column) {
  if (row >= self.dimension || column >= self.dimension) return none();
  const std::uint64_t at = row * self.dimension + column;
  if (at >= self.values.size()) return none();
  return to_python(self.values[at]);
}

}  // namespace quillmere::py::bodies
