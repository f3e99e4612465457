// The detached topology block: `Molecule.topology` hands out a deep copy, every read of the block's
// lists builds new snapshot and group objects from the copy it holds, and `Molecule.from_parts`
// builds a molecule from copies of detached blocks.
#include "molecule/py_atoms_bonds.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"

namespace quillmere::py::bodies {

namespace {

template <class C, class T>
PyResult<PyRef> copies(std::span<const T> rows) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QM_PY_TRY(PyRef item, create_class_object<C>(T(rows[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace

PyResult<PyRef> Molecule_from_parts(ClassArg<cls::TopologyBlock> topology, ClassArg<cls::CoordinateBlock> coordinates,
                                    ClassArg<cls::MoleculeProperties> properties) {
  // The blocks are copied, so the caller's objects stay as they were whatever the outcome.
  auto molecule =
      facade::Molecule::from_parts(topology->clone(), model::CoordinateBlock(*coordinates), properties->clone());
  if (!molecule) return fail_with(molecule.error());
  return create_class_object<cls::Molecule>(*std::move(molecule));
}

PyResult<PyRef> Molecule_topology(const facade::Molecule& self) {
  return create_class_object<cls::TopologyBlock>(self.topology().clone());
}

PyResult<PyRef> TopologyBlock_get_atoms(const model::Topology& self) { return topology_atoms(self); }
PyResult<PyRef> TopologyBlock_get_bonds(const model::Topology& self) { return topology_bonds(self); }

PyResult<PyRef> TopologyBlock_get_stereo_groups(const model::Topology& self) {
  return copies<cls::StereoGroup>(self.stereo_groups());
}

PyResult<PyRef> TopologyBlock_get_substance_groups(const model::Topology& self) {
  return copies<cls::SubstanceGroup>(self.substance_groups());
}

}  // namespace quillmere::py::bodies
