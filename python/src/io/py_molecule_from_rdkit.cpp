// `Molecule.from_rdkit`: copies an outside toolkit's molecule object, read only through the methods
// it answers, into a new Molecule: atoms, bonds with their stereo fields, and 3D conformers. Any
// object that answers those methods is accepted once the toolkit's package imports.
#include <string>

#include "runtime/py_args.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/value/builder_conformers.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"

namespace quillmere::py::bodies {

namespace {

using errors::OperationError;

// The counts come from the outside object; the rows grow as the object answers, and at most this
// many are reserved ahead, so a made-up count costs nothing before the first row fails.
constexpr std::uint64_t k_outside_reserve_limit = 1 << 16;

PyResult<void> import_outside_toolkit() {
  PyRef name = PyRef::steal(PyUnicode_FromString("rdkit.Chem"));
  if (!name) return fail(PyError::fetch());
  PyRef module = PyRef::steal(PyImport_Import(name.get()));
  if (!module) {
    return fail(PyError::value_error("Molecule.from_rdkit requires rdkit to be installed and importable: " +
                                     python_error_text(PyError::fetch())));
  }
  return {};
}

// Calls `method` without arguments and reads its result with `Read`, an argument extractor; a
// refused result names the method.
template <auto Read>
auto outside_value(PyObject* object, const char* method) -> decltype(Read(object)) {
  QM_PY_TRY(PyRef result, call_rdkit_method(object, method));
  auto value = Read(result.get());
  if (!value) {
    return fail(PyError::value_error(std::string("from_rdkit failed extracting result from ") + method + ": " +
                                     python_error_text(std::move(value).error())));
  }
  return value;
}

// The unsigned 64-bit reading takes exact integers only, as the host's conversion does.
PyResult<std::uint64_t> read_outside_index(PyObject* obj) {
  const unsigned long long value = PyLong_AsUnsignedLongLong(obj);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail(PyError::fetch());
  return static_cast<std::uint64_t>(value);
}

// An enumeration code read as signed 64-bit and tested as unsigned, so a negative code is refused
// like one past the table.
template <class E>
PyResult<E> outside_code(PyObject* object, const char* method) {
  QM_PY_TRY(std::int64_t code, outside_value<&extract_i64_argument>(object, method));
  const auto value = types::enum_from_code<E>(static_cast<std::uint64_t>(code));
  if (!value)
    return fail(
        PyError::value_error(std::string("from_rdkit unsupported ") + method + " code " + std::to_string(code)));
  return *value;
}

PyResult<model::Atom> outside_atom(PyObject* mol, std::uint64_t i) {
  QM_PY_TRY(PyRef atom, call_rdkit_method_with_index(mol, "GetAtomWithIdx", i));
  PyObject* a = atom.get();
  QM_PY_TRY(std::uint8_t z, outside_value<&extract_u8_argument>(a, "GetAtomicNum"));
  const auto element = types::Element::from_atomic_number(z);
  if (!element) {
    return fail(PyError::value_error("from_rdkit atom " + std::to_string(i) + " unsupported atomic number " +
                                     std::to_string(z)));
  }
  model::Atom row{AtomId{i}, *element};
  model::AtomProperties& p = row.properties;
  QM_PY_TRY(p.formal_charge, outside_value<&extract_i8_argument>(a, "GetFormalCharge"));
  QM_PY_TRY(p.explicit_hydrogens, outside_value<&extract_u8_argument>(a, "GetNumExplicitHs"));
  QM_PY_TRY(p.no_implicit, outside_value<&extract_bool_argument>(a, "GetNoImplicit"));
  QM_PY_TRY(p.chiral_tag, outside_code<types::ChiralTag>(a, "GetChiralTag"));
  QM_PY_TRY(p.is_aromatic, outside_value<&extract_bool_argument>(a, "GetIsAromatic"));
  QM_PY_TRY(p.radical_electrons, outside_value<&extract_u8_argument>(a, "GetNumRadicalElectrons"));
  QM_PY_TRY(p.hybridization, outside_code<types::Hybridization>(a, "GetHybridization"));
  QM_PY_TRY(std::uint16_t isotope, outside_value<&extract_u16_argument>(a, "GetIsotope"));
  QM_PY_TRY(std::uint32_t atom_map, outside_value<&extract_u32_argument>(a, "GetAtomMapNum"));
  if (isotope != 0) p.isotope = isotope;
  if (atom_map != 0) p.atom_map = atom_map;
  return row;
}

PyResult<model::Bond> outside_bond(PyObject* mol, std::uint64_t j, std::uint64_t atom_count) {
  QM_PY_TRY(PyRef bond, call_rdkit_method_with_index(mol, "GetBondWithIdx", j));
  PyObject* b = bond.get();
  QM_PY_TRY(std::uint64_t begin, outside_value<&read_outside_index>(b, "GetBeginAtomIdx"));
  QM_PY_TRY(std::uint64_t end, outside_value<&read_outside_index>(b, "GetEndAtomIdx"));
  if (begin >= atom_count || end >= atom_count) {
    return fail(PyError::value_error("from_rdkit bond " + std::to_string(j) +
                                     " atom index out of range: " + std::to_string(begin) + "-" + std::to_string(end)));
  }
  model::BondSpec spec{.begin = AtomId{begin}, .end = AtomId{end}};
  QM_PY_TRY(spec.order, outside_code<types::BondOrder>(b, "GetBondType"));
  QM_PY_TRY(spec.is_aromatic, outside_value<&extract_bool_argument>(b, "GetIsAromatic"));
  QM_PY_TRY(spec.direction, outside_code<types::BondDirection>(b, "GetBondDir"));
  QM_PY_TRY(spec.stereo, outside_code<types::BondStereo>(b, "GetStereo"));
  QM_PY_TRY(std::vector<std::uint64_t> stereo_atoms,
            outside_value<&extract_list_argument<&extract_u64_argument>>(b, "GetStereoAtoms"));
  if (stereo_atoms.size() == 2) {
    spec.stereo_atoms = std::pair{AtomId{stereo_atoms[0]}, AtomId{stereo_atoms[1]}};
  } else if (!stereo_atoms.empty()) {
    return fail(PyError::value_error("from_rdkit bond " + std::to_string(j) + " requires zero or two stereo atoms"));
  }
  return model::Bond::from_spec(BondId{j}, std::move(spec));
}

PyResult<std::vector<model::Point3D>> outside_positions(PyObject* conformer, std::uint64_t atom_count) {
  std::vector<model::Point3D> points;
  points.reserve(atom_count);  // the atom rows exist, so this count is one already paid for
  for (std::uint64_t j = 0; j < atom_count; ++j) {
    QM_PY_TRY(PyRef point, call_rdkit_method_with_index(conformer, "GetAtomPosition", j));
    model::Point3D p;
    QM_PY_TRY(p.x, read_rdkit_coordinate(point.get(), "x"));
    QM_PY_TRY(p.y, read_rdkit_coordinate(point.get(), "y"));
    QM_PY_TRY(p.z, read_rdkit_coordinate(point.get(), "z"));
    points.push_back(p);
  }
  return points;
}

// The 3D conformers in iteration order; 2D ones are skipped after their `Is3D`.
PyResult<model::CoordinateBlock> outside_conformers(PyObject* mol, std::uint64_t atom_count) {
  QM_PY_TRY(PyRef conformers, call_rdkit_method(mol, "GetConformers"));
  // The iteration's own failures reach the caller as they are.
  PyRef iterator = PyRef::steal(PyObject_GetIter(conformers.get()));
  if (!iterator) return fail(PyError::fetch());
  model::CoordinateBlock block;
  while (PyRef conformer = PyRef::steal(PyIter_Next(iterator.get()))) {
    QM_PY_TRY(bool is_3d, outside_value<&extract_bool_argument>(conformer.get(), "Is3D"));
    if (!is_3d) continue;
    QM_PY_TRY(std::vector<model::Point3D> points, outside_positions(conformer.get(), atom_count));
    auto added = facade::add_conformer_to_builder(block, atom_count, std::move(points));
    if (!added) return fail(library_error(added.error()));
  }
  if (PyErr_Occurred()) return fail(PyError::fetch());
  return block;
}

PyResult<facade::Molecule> outside_molecule(PyObject* mol) {
  QM_PY_TRY(std::uint64_t atom_count, outside_value<&read_outside_index>(mol, "GetNumAtoms"));
  QM_PY_TRY(std::uint64_t bond_count, outside_value<&read_outside_index>(mol, "GetNumBonds"));
  std::vector<model::Atom> atoms;
  atoms.reserve(std::min(atom_count, k_outside_reserve_limit));
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    QM_PY_TRY(model::Atom atom, outside_atom(mol, i));
    atoms.push_back(std::move(atom));
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(std::min(bond_count, k_outside_reserve_limit));
  for (std::uint64_t j = 0; j < bond_count; ++j) {
    QM_PY_TRY(model::Bond bond, outside_bond(mol, j, atom_count));
    bonds.push_back(std::move(bond));
  }
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  if (!topology) return fail(library_error(OperationError(OperationError::InvalidTopology{topology.error()})));
  QM_PY_TRY(model::CoordinateBlock coordinates, outside_conformers(mol, atom_count));
  auto molecule = facade::Molecule::from_parts(*std::move(topology), std::move(coordinates), facade::PropertiesBlock{});
  if (!molecule) return fail(library_error(molecule.error()));
  return *std::move(molecule);
}

}  // namespace

PyResult<PyRef> Molecule_from_rdkit(PyTypeObject* cls, PyObject* rdmol, std::optional<bool> sanitize) {
  static_cast<void>(cls);  // the result is a Molecule whatever class the method was called on
  QM_PY_TRY_VOID(import_outside_toolkit());
  QM_PY_TRY(facade::Molecule copy, outside_molecule(rdmol));
  Result<facade::Molecule, OperationError> prepared =
      !sanitize   ? facade::with_assigned_valence_with_params(copy, true)
      : *sanitize ? facade::sanitize_with_params(copy, core::SanitizeOperations::all())
                  : Result<facade::Molecule, OperationError>(std::move(copy));
  if (!prepared) return fail(library_error(prepared.error()));
  return create_class_object<cls::Molecule>(*std::move(prepared));
}

}  // namespace quillmere::py::bodies
