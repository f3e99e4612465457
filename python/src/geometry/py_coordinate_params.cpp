// The coordinate input, atom position and distance-matrix parameter classes: constructors with
// their defaults, and the z policy read back as its shared member object.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_enum.hpp"

namespace quillmere::py::bodies {

// An omitted z_policy leaves whatever a default-constructed Coordinate2DInputParams holds, so the
// default is kept in the facade struct and not repeated here.
PyResult<facade::Coordinate2DInputParams> Coordinate2DInputParams_tp_new(
    std::optional<ClassArg<cls::CoordinateZPolicy>> z_policy) {
  facade::Coordinate2DInputParams params;
  // The first dereference opens the optional, the second reaches the policy value inside the class
  // argument, which is then assigned into the params.
  if (z_policy) params.z_policy = **z_policy;
  return params;
}

PyResult<PyRef> Coordinate2DInputParams_get_z_policy(const facade::Coordinate2DInputParams& self) {
  return enum_member<cls::CoordinateZPolicy>(self.z_policy);
}

PyResult<facade::Coordinate3DInputParams> Coordinate3DInputParams_tp_new(bool is_3d) {
  return facade::Coordinate3DInputParams{.is_3d = is_3d};
}

PyResult<facade::Replace3DCoordinatesParams> Replace3DCoordinatesParams_tp_new(std::uint64_t conformer_id) {
  return facade::Replace3DCoordinatesParams{.conformer_id = conformer_id};
}

// The optional is stored as it came, so an absent id stays distinct from id 0, which names a
// conformer like any other number.
PyResult<facade::AtomPositionParams> AtomPositionParams_tp_new(std::optional<std::uint64_t> conformer_id) {
  return facade::AtomPositionParams{.conformer_id = conformer_id};
}

// Only the two flags are set. Any other field of DistanceMatrixOptions keeps its default, which is
// why the struct is default-constructed first and then assigned.
PyResult<facade::DistanceMatrixOptions> DistanceMatrixParams_tp_new(bool use_bond_order, bool use_atom_weights) {
  facade::DistanceMatrixOptions options;
  options.use_bond_order = use_bond_order;
  options.use_atom_weights = use_atom_weights;
  return options;
}

PyResult<facade::DistanceMatrix3dParams> DistanceMatrix3dParams_tp_new(std::optional<std::uint64_t> conformer_id,
                                                                       bool use_atom_weights) {
  return facade::DistanceMatrix3dParams{.conformer_id = conformer_id, .use_atom_weights = use_atom_weights};
}

}  // namespace quillmere::py::bodies
