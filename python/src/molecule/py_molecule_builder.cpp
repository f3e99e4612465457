// The MoleculeBuilder class and `Molecule.to_builder`: structure edits under an exclusive borrow,
// queries and getters handing out copies, pure property methods returning new builders, and the
// coordinate methods reading NumPy arrays or sequences of points.
#include <array>
#include <string>

#include "molecule/py_atoms_bonds.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_coordinate_array.hpp"
#include "runtime/py_errors.hpp"

namespace quillmere::py::bodies {

namespace {

using facade::MoleculeBuilder;

// Every method here that returns a builder ends in this call, which moves the value into a new
// Python object; no two Python builders are made to share one value by it.
PyResult<PyRef> builder_object(MoleculeBuilder&& builder) {
  return create_class_object<cls::MoleculeBuilder>(std::move(builder));
}

// Bridges the library's `Result` to `PyResult`, so that the `QM_PY_TRY` macros can pass a failure
// on as a Python error. It takes the result by value in order to move the payload out.
template <class T>
PyResult<T> builder_result(Result<T, errors::OperationError> result) {
  if (!result) return fail(library_error(result.error()));
  // A `Result<void>` has nothing to dereference, so the branch must be `if constexpr`: with a
  // plain `if`, the other branch would fail to compile for `void`.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(result);
  }
}

// Maps rows to a list through `make`, which returns a new Python object or an error. `T` is named
// explicitly at the calls because a vector argument does not let the compiler deduce the element
// type of a span.
template <class T, class Make>
PyResult<PyRef> builder_list(std::span<const T> rows, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first failing row ends the conversion. The list made so far is released along with its
    // null slots, so callers get a complete list or an error.
    QM_PY_TRY(PyRef item, make(rows[i]));
    // The list steals the reference, which is why the item gives it up here.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// One point of an `add_*_conformer` argument: a sequence of exactly N numbers.
template <std::size_t N>
PyResult<std::array<double, N>> conformer_point(PyObject* obj) {
  // Rejects non-sequences before any length is asked for, so a bare number gets a type message
  // rather than an error from `PySequence_Size`.
  if (PySequence_Check(obj) == 0) return fail(not_an_instance(obj, "Sequence"));
  const Py_ssize_t size = PySequence_Size(obj);
  // A negative size means the object's own length method raised. It must be handled before the
  // cast below, which would turn -1 into a huge unsigned number and replace the real exception
  // with a length message.
  if (size < 0) return fail(PyError::fetch());
  if (static_cast<std::size_t>(size) != N) {
    return fail(PyError::value_error("expected a sequence of length " + std::to_string(N) + " (got " +
                                     std::to_string(size) + ")"));
  }
  std::array<double, N> point{};
  for (std::size_t i = 0; i < N; ++i) {
    // `PySequence_GetItem` returns a new reference and may run Python code that raises, so every
    // item is checked even though the length was accepted.
    PyRef item = PyRef::steal(PySequence_GetItem(obj, static_cast<Py_ssize_t>(i)));
    if (!item) return fail(PyError::fetch());
    QM_PY_TRY(point[i], extract_f64_argument(item.get()));
  }
  return point;
}

// Reads the outer sequence and applies `conformer_point` to each item. With N = 2, `[(0, 0), (1,
// 0)]` gives two points, while `[(0, 0, 0)]` fails with "expected a sequence of length 2 (got 3)".
template <std::size_t N>
PyResult<std::vector<std::array<double, N>>> conformer_points(PyObject* coordinates) {
  auto points = extract_sequence<std::array<double, N>>(
      coordinates, [](const PyRef& item) { return conformer_point<N>(item.get()); });
  // Wraps the failure with the argument name, so an error deep inside one point still tells the
  // caller which argument was wrong.
  if (!points) return fail(make_argument_error("coordinates", std::move(points).error()));
  return points;
}

}  // namespace

// Takes the molecule as const, so the call leaves the receiver a `Molecule` and gives the edits a
// builder object of their own.
PyResult<PyRef> Molecule_to_builder(const facade::Molecule& self) {
  return builder_object(facade::molecule_to_builder(self));
}

PyResult<PyRef> MoleculeBuilder_new() { return builder_object(MoleculeBuilder()); }

// The builder receives clones or copies of the three blocks. The Python objects passed in keep
// their own values, where moving from them would empty objects the caller still holds.
PyResult<PyRef> MoleculeBuilder_from_parts(ClassArg<cls::TopologyBlock> topology,
                                           ClassArg<cls::CoordinateBlock> coordinates,
                                           ClassArg<cls::MoleculeProperties> properties) {
  return builder_object(
      MoleculeBuilder::from_parts(topology->clone(), model::CoordinateBlock(*coordinates), properties->clone()));
}

// ---- structure edits ----------------------------------------------------------------------------

PyResult<PyRef> MoleculeBuilder_add_atom(MoleculeBuilder& self, ClassArg<cls::AtomSpec> spec) {
  // `add_atom` has no error result, so its value is converted directly instead of going through
  // `builder_result` as the other edits do.
  return to_python(self.add_atom(model::AtomSpec(*spec)));
}

// Returns the new bond's id as a Python integer; a refusal by the builder becomes a Python
// exception before any id is converted.
PyResult<PyRef> MoleculeBuilder_add_bond(MoleculeBuilder& self, ClassArg<cls::BondSpec> spec) {
  QM_PY_TRY(std::uint64_t id, builder_result(self.add_bond(model::BondSpec(*spec))));
  return to_python(id);
}

// Has two kinds of answer: the boolean from the builder is passed on as a value, while an
// operation error is raised.
PyResult<PyRef> MoleculeBuilder_remove_bond_between_atoms(MoleculeBuilder& self, std::uint64_t begin_atom,
                                                          std::uint64_t end_atom) {
  QM_PY_TRY(bool removed, builder_result(self.remove_bond_between_atoms(begin_atom, end_atom)));
  return to_python(removed);
}

// The charge is already an 8-bit value on entry, so numbers outside -128 to 127 cannot be
// represented here and have to be turned away during argument conversion.
PyResult<PyRef> MoleculeBuilder_set_atom_formal_charge(MoleculeBuilder& self, std::uint64_t atom, std::int8_t charge) {
  QM_PY_TRY_VOID(builder_result(self.set_atom_formal_charge(atom, charge)));
  return none();
}

PyResult<PyRef> MoleculeBuilder_set_bond_order(MoleculeBuilder& self, std::uint64_t bond, std::int64_t order) {
  // The code is tested before the topology is looked at, as AtomSpec and BondSpec test theirs.
  const auto bond_order = types::enum_from_code<types::BondOrder>(static_cast<std::uint64_t>(order));
  // The message prints the original signed number. For the lookup -1 is cast to
  // 18446744073709551615, which would be a confusing thing to show to the caller.
  if (!bond_order) return fail(PyError::value_error("invalid BondOrder code: " + std::to_string(order)));
  QM_PY_TRY_VOID(builder_result(self.set_bond_order(bond, *bond_order)));
  return none();
}

// The id comes back wrapped in a `SubstanceGroupId` object, unlike
// `MoleculeBuilder_add_stereo_group`, which returns a plain integer.
PyResult<PyRef> MoleculeBuilder_add_substance_group(MoleculeBuilder& self, ClassArg<cls::SubstanceGroup> group) {
  QM_PY_TRY(std::uint64_t k, builder_result(self.add_substance_group(model::SubstanceGroup(*group))));
  return create_class_object<cls::SubstanceGroupId>(types::SubstanceGroupId{k});
}

PyResult<PyRef> MoleculeBuilder_add_stereo_group(MoleculeBuilder& self, ClassArg<cls::StereoGroup> group) {
  QM_PY_TRY(std::uint64_t k, builder_result(self.add_stereo_group(model::StereoGroup(*group))));
  return to_python(k);
}

// ---- queries and getters ------------------------------------------------------------------------

PyResult<PyRef> MoleculeBuilder_degree(const MoleculeBuilder& self, std::uint64_t atom_id) {
  QM_PY_TRY(std::uint64_t degree, builder_result(self.degree(atom_id)));
  return to_python(degree);
}

// Converts the ids to plain integers. The vector is a local that outlives the span `builder_list`
// reads from, so it must not be replaced by a temporary that dies earlier.
PyResult<PyRef> MoleculeBuilder_neighbor_bonds(const MoleculeBuilder& self, std::uint64_t atom_id) {
  QM_PY_TRY(std::vector<BondId> bonds, builder_result(self.neighbor_bonds(atom_id)));
  return builder_list<BondId>(bonds, [](BondId b) { return to_python(index(b)); });
}

PyResult<PyRef> MoleculeBuilder_bond_between_atoms(const MoleculeBuilder& self, std::uint64_t begin_atom,
                                                   std::uint64_t end_atom) {
  QM_PY_TRY(std::optional<BondId> bond, builder_result(self.bond_between_atoms(begin_atom, end_atom)));
  // Tests whether an id is present, not its value: bond 0 is returned as the integer 0 and a
  // missing bond as `None`. Python callers must therefore compare with `None` instead of testing
  // for truth.
  if (!bond) return none();
  return to_python(index(*bond));
}

// Each row becomes an `AtomSnapshot` that combines the atom, its degree and a stored valence
// error, so the Python atoms stay as they were when the builder is edited later.
PyResult<PyRef> MoleculeBuilder_atoms(const MoleculeBuilder& self) {
  // Rows are checked only when there are rows to hand out; builder atoms carry no valences.
  if (self.atom_count() == 0) return builder_list<model::Atom>({}, [](const model::Atom&) { return none(); });
  QM_PY_TRY_VOID(builder_result(self.validate()));
  // Degrees are fetched once for the whole builder, not per atom, and captured by reference; the
  // vector lives until the list is complete.
  const std::vector<std::uint64_t> degrees = self.degrees();
  return builder_list<model::Atom>(self.atoms(), [&](const model::Atom& atom) {
    // The degree is looked up by the atom's own id rather than by its position in the list.
    const std::uint64_t id = index(atom.id);
    return create_class_object<cls::Atom>(AtomSnapshot{
        .atom = atom,
        .metadata = std::unexpected(
            errors::ValenceError{errors::ValenceError::ExplicitValenceCacheNotInitialized{.atom = atom.id}}),
        .degree = degrees[id]});
  });
}

// Copies every bond into its own Python object. No `validate()` call is made here, in contrast to
// `MoleculeBuilder_atoms`.
PyResult<PyRef> MoleculeBuilder_bonds(const MoleculeBuilder& self) {
  return builder_list<model::Bond>(self.bonds(),
                                   [](const model::Bond& b) { return create_class_object<cls::Bond>(model::Bond(b)); });
}

PyResult<PyRef> MoleculeBuilder_substance_groups(const MoleculeBuilder& self) {
  return builder_list<model::SubstanceGroup>(self.substance_groups(), [](const model::SubstanceGroup& g) {
    return create_class_object<cls::SubstanceGroup>(model::SubstanceGroup(g));
  });
}

PyResult<PyRef> MoleculeBuilder_stereo_groups(const MoleculeBuilder& self) {
  return builder_list<model::StereoGroup>(self.stereo_groups(), [](const model::StereoGroup& g) {
    return create_class_object<cls::StereoGroup>(model::StereoGroup(g));
  });
}

// Copies the whole block, so changing the returned object does not move atoms in the builder; new
// positions go in through the coordinate methods.
PyResult<PyRef> MoleculeBuilder_coordinates(const MoleculeBuilder& self) {
  return create_class_object<cls::CoordinateBlock>(model::CoordinateBlock(self.coordinates()));
}

PyResult<PyRef> MoleculeBuilder_properties(const MoleculeBuilder& self) {
  return create_class_object<cls::MoleculeProperties>(self.properties().clone());
}

// Takes the builder as const and moves only the finished molecule, so the same builder can be
// edited and built again. A failed build raises and creates no Python molecule.
PyResult<PyRef> MoleculeBuilder_build(const MoleculeBuilder& self) {
  QM_PY_TRY(facade::Molecule molecule, builder_result(self.build()));
  return create_class_object<cls::Molecule>(std::move(molecule));
}

PyResult<std::string> MoleculeBuilder_tp_repr(const MoleculeBuilder& self) {
  return "MoleculeBuilder(num_atoms=" + std::to_string(self.atom_count()) +
         ", num_bonds=" + std::to_string(self.bond_count()) + ")";
}

// ---- properties ---------------------------------------------------------------------------------

PyResult<PyRef> MoleculeBuilder_with_name(const MoleculeBuilder& self, std::string_view name) {
  return builder_object(self.with_name(std::string(name)));
}

// The one property method here whose library call can fail, so it unwraps the changed builder
// first; the others pass theirs straight to `builder_object`.
PyResult<PyRef> MoleculeBuilder_with_property(const MoleculeBuilder& self, std::string_view key,
                                              std::string_view value) {
  QM_PY_TRY(MoleculeBuilder changed, builder_result(self.with_property(key, value)));
  return builder_object(std::move(changed));
}

PyResult<PyRef> MoleculeBuilder_with_sdf_data_field(const MoleculeBuilder& self, std::string_view key,
                                                    std::string_view value) {
  return builder_object(self.with_sdf_data_field(std::string(key), std::string(value)));
}

PyResult<PyRef> MoleculeBuilder_with_properties(const MoleculeBuilder& self,
                                                ClassArg<cls::MoleculeProperties> properties) {
  return builder_object(self.with_properties(properties->clone()));
}

// ---- conformers ---------------------------------------------------------------------------------

PyResult<PyRef> MoleculeBuilder_set_2d_coordinates(MoleculeBuilder& self, PyObject* coordinates) {
  // The reader is given the current atom count, so atoms should be added before their coordinates
  // are set.
  QM_PY_TRY(auto rows, read_coordinate_array(coordinates, self.atom_count(), CoordinateColumns::TwoOrThree));
  std::vector<model::Point2D> points;
  points.reserve(rows.size());
  // All rows are checked and copied before the builder is touched, so a bad row leaves its
  // coordinates as they were. A three-column row at position 0 fails with row 0, columns 3 and
  // expected "2", even when its third value is zero.
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    // The reader takes three columns as well; the builder stores plane points only.
    if (rows[i].size() != 2) {
      return fail(library_error(errors::CoordinateInputError{errors::CoordinateInputError::Shape{
          .dimension = "2D", .row = i, .columns = rows[i].size(), .expected = "2"}}));
    }
    points.push_back(model::Point2D{rows[i][0], rows[i][1]});
  }
  QM_PY_TRY_VOID(builder_result(self.set_2d_coordinates(std::move(points))));
  return none();
}

// Reads nested sequences through `conformer_points` instead of the array reader of
// `set_2d_coordinates`, and does not compare the number of points with the atom count itself. The
// result is the id of the added conformer.
PyResult<PyRef> MoleculeBuilder_add_2d_conformer(MoleculeBuilder& self, PyObject* coordinates) {
  QM_PY_TRY(auto rows, conformer_points<2>(coordinates));
  std::vector<model::Point2D> points;
  points.reserve(rows.size());
  for (const auto& r : rows) points.push_back(model::Point2D{r[0], r[1]});
  QM_PY_TRY(std::uint64_t id, builder_result(self.add_conformer(std::move(points))));
  return to_python(id);
}

PyResult<PyRef> MoleculeBuilder_add_3d_conformer(MoleculeBuilder& self, PyObject* coordinates) {
  QM_PY_TRY(auto rows, conformer_points<3>(coordinates));
  std::vector<model::Point3D> points;
  points.reserve(rows.size());
  for (const auto& r : rows) points.push_back(model::Point3D{r[0], r[1], r[2]});
  // The point type of the vector selects the `add_conformer` overload, so `Point3D` here and
  // `Point2D` in the method above are what keep the two kinds of conformer apart.
  QM_PY_TRY(std::uint64_t id, builder_result(self.add_conformer(std::move(points))));
  return to_python(id);
}

}  // namespace quillmere::py::bodies
