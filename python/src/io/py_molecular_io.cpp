// Molecule file formats from Python: the file-format parameter classes, the Mol block, SD, Mol2 and
// XYZ methods of Molecule, the attributes of MolecularIoError and the registration of the group.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "runtime/py_module.hpp"
#include "runtime/py_once.hpp"

#include "quillmere/facade/io/file_access.hpp"
#include "quillmere/facade/io/mol2_read.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/xyz.hpp"

namespace quillmere::py {

namespace {

// pathlib.Path, looked up once per process.
PyResult<PyObject*> pathlib_path_class() {
  // The cell is static, so later calls take the quick peek path. The pointer returned is borrowed
  // from the cell, and callers must not release it.
  static OnceCell cell;
  if (PyObject* cls = cell.peek()) return cls;
  // Null from the lambda means that the import or the attribute lookup failed with a Python error
  // set, which is fetched below. The module reference is dropped when the lambda ends; the class
  // reference goes to the cell.
  PyObject* cls = cell.get_or_create([] {
    PyRef module = PyRef::steal(PyImport_ImportModule("pathlib"));
    return module ? PyObject_GetAttrString(module.get(), "Path") : nullptr;
  });
  if (cls == nullptr) return fail(PyError::fetch());
  return cls;
}

// A file-system path as pathlib.Path; bytes that are not UTF-8 keep their file-system form.
PyResult<PyRef> pathlib_path(std::string_view path) {
  QM_PY_TRY(PyObject * cls, pathlib_path_class());
  // The length is passed explicitly because a string_view need not end in a zero byte.
  PyRef text = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!text) return fail(PyError::fetch());
  // The class is called as Python code would call it, so pathlib picks the concrete path type for
  // the platform.
  PyRef made = PyRef::steal(PyObject_CallOneArg(cls, text.get()));
  if (!made) return fail(PyError::fetch());
  return made;
}

// There are two overloads, one for each error type the readers return. Callers hand over a Result
// as it is and the compiler picks the overload, which lets read_molecule_file serve parsers with
// either error type.
PyResult<PyRef> read_molecule_object(Result<facade::Molecule, errors::SdfError> molecule) {
  if (!molecule) return fail_with(molecule.error());
  return create_class_object<cls::Molecule>(*std::move(molecule));
}

PyResult<PyRef> read_molecule_object(Result<facade::Molecule, errors::MolecularIoError> molecule) {
  if (!molecule) return fail_with(molecule.error());
  return create_class_object<cls::Molecule>(*std::move(molecule));
}

// The molecule that `parse` makes of the whole text of the file at `path`. The file is read without
// the lock: it may be a pipe that a thread of this process writes, which must run while the read
// waits for it. The text is parsed with the lock held again.
template <class Parse>
PyResult<PyRef> read_molecule_file(std::string_view path, Parse&& parse) {
  // No Python object may be touched inside this lambda. The path is a view, so the caller must
  // keep its characters alive during the read; the read methods do so by taking the path as a
  // std::string of their own.
  auto text = without_interpreter_lock([&] { return facade::read_text_file(path); });
  // A failed read is reported here and the parser is not called.
  if (!text) return fail_with(text.error());
  // The parser gets a view into the local text, which stays alive until the molecule has been
  // made.
  return read_molecule_object(parse(std::string_view(*text)));
}

PyResult<PyRef> read_mol_file(std::string_view path, const io::SdfReadParams& params) {
  // Capturing by reference is enough, as the lambda is called before this function returns.
  return read_molecule_file(path,
                            [&](std::string_view text) { return facade::molecule_from_mol_block_text(text, params); });
}

PyResult<PyRef> read_mol2_file(std::string_view path, const io::Mol2ReadParams& params) {
  return read_molecule_file(path, [&](std::string_view text) { return facade::read_mol2_text(text, params); });
}

// What a written text left out reaches the caller as one RuntimeWarning each, once the text is
// made; a warning filter that turns them into errors fails the call.
PyResult<void> warn_left_out(const facade::WriteNotes& notes) {
  for (const std::string& note : notes) {
    // A negative return means that the warning became an exception. The loop stops there and the
    // remaining notes are not issued. For the methods that write files, the file has already been
    // written at that point.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, note.c_str(), 1) < 0) return fail(PyError::fetch());
  }
  return {};
}

// Writer text checked as UTF-8 and handed out as str.
PyResult<PyRef> molecule_file_text(Result<std::string, errors::MolWriteError> text, std::string_view format,
                                   const facade::WriteNotes& notes) {
  // The writer's own error is boxed into a MolecularIoError, so Python sees the same error class
  // as for the other formats here. The MolWrite alternative is also what
  // mol_write_coordinate_attributes looks for.
  if (!text)
    return fail_with(errors::MolecularIoError(
        errors::MolecularIoError::MolWrite{errors::Box<errors::MolWriteError>(std::move(text).error())}));
  auto checked = facade::checked_utf8_output(*std::move(text), format);
  if (!checked) return fail_with(checked.error());
  // Warnings come after both checks, so a call that fails to write or to pass the UTF-8 check
  // raises its error without warnings about text the caller never gets.
  QM_PY_TRY_VOID(warn_left_out(notes));
  return to_python(std::string_view(*checked));
}

PyResult<PyRef> written_file(Result<void, errors::MolecularIoError> written, const facade::WriteNotes& notes) {
  // As with text, a failed write reports its error and drops the notes.
  if (!written) return fail_with(written.error());
  QM_PY_TRY_VOID(warn_left_out(notes));
  return none();
}

// Writes into a directory and returns the path of the file as pathlib.Path. The facade settles the
// final name, also when file_name is empty, so the path must come from its result and not be put
// together here.
PyResult<PyRef> sdf_files(const facade::Molecule& self, std::string_view directory,
                          std::optional<std::string_view> file_name, const io::MolBlockWriteParams& params) {
  facade::WriteNotes notes;
  auto target = facade::write_sdf_file_in_directory(directory, file_name, self, params, &notes);
  if (!target) return fail_with(target.error());
  // The warnings come before the path is returned. If a filter turns one into an error, the caller
  // gets the exception instead of the path, although the file was written.
  QM_PY_TRY_VOID(warn_left_out(notes));
  return pathlib_path(*target);
}

// One write with its notes collected.
template <class Write>
PyResult<PyRef> text_of(Write write, std::string_view format) {
  // The notes live in this frame and the writer fills them through the pointer. The write has its
  // own statement so that they are complete before they are passed on with the text.
  facade::WriteNotes notes;
  auto text = write(&notes);
  return molecule_file_text(std::move(text), format, notes);
}
template <class Write>
PyResult<PyRef> file_of(Write write) {
  // The same order as in text_of: write first, then hand over the filled notes. The difference is
  // that success returns None and not text.
  facade::WriteNotes notes;
  auto written = write(&notes);
  return written_file(std::move(written), notes);
}

PyResult<PyRef> xyz_text(const facade::Molecule& self, const facade::XyzWriteParams& params) {
  // This call takes no notes, so text_of does not fit and no warnings can arise. The writer gets
  // the topology, coordinates and properties separately, not the molecule.
  auto text = facade::molecule_to_xyz(self.topology(), self.coordinates(), self.properties(), params);
  // An XYZ failure has its own alternative, XyzWrite, and so gets none of the coordinate
  // attributes that MolWrite errors carry.
  if (!text) return fail_with(errors::MolecularIoError(errors::MolecularIoError::XyzWrite{std::move(text).error()}));
  auto checked = facade::checked_utf8_output(*std::move(text), "XYZ");
  if (!checked) return fail_with(checked.error());
  return to_python(std::string_view(*checked));
}

// Gives no dimension for a selection that is neither 2D nor 3D, such as the automatic one. Both
// getters of MolCoordinateSelection rely on this, so dimension and conformer_id are None together.
std::optional<types::CoordinateDimension> selection_dimension(const io::MolCoordinateSelection& s) {
  using Kind = io::MolCoordinateSelection::Kind;
  if (s.kind == Kind::TwoD) return types::CoordinateDimension::TwoD;
  if (s.kind == Kind::ThreeD) return types::CoordinateDimension::ThreeD;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Attributes of MolecularIoError that the error data cannot describe

PyResult<void> molecular_io_path_attributes(PyObject* exception, const errors::MolecularIoError& e) {
  // Each of these attribute functions tests for its own alternative and succeeds without doing
  // anything for the others, so it can be called with any MolecularIoError.
  const auto* io = e.get_if<errors::MolecularIoError::Io>();
  if (io == nullptr) return {};
  QM_PY_TRY_VOID(set_error_attribute(exception, "path", pathlib_path(io->path)));
  // The path is given under two names: filename is the name that Python's OSError uses, as errno
  // below is for the code.
  QM_PY_TRY_VOID(set_error_attribute(exception, "filename", pathlib_path(io->path)));
  const auto* os = io->source.get_if<errors::IoError::Os>();
  // A lambda, because the value is needed twice and each attribute takes its own reference. The
  // code is None when the source is not an operating system error, and the conversion is signed.
  auto code = [&]() -> PyResult<PyRef> { return os != nullptr ? to_python_signed(os->code) : none(); };
  QM_PY_TRY_VOID(set_error_attribute(exception, "os_error_code", code()));
  return set_error_attribute(exception, "errno", code());
}

PyResult<void> mol_write_coordinate_attributes(PyObject* exception, const errors::MolecularIoError& e) {
  const auto* write = e.get_if<errors::MolecularIoError::MolWrite>();
  if (write == nullptr) return {};
  const errors::MolWriteError& inner = *write->inner;
  // Each coordinate failure sets coordinate_kind to its own name plus the data it carries. Here
  // two_d and three_d are added; they are not set for the other kinds.
  if (const auto* v = inner.get_if<errors::MolWriteError::AmbiguousCoordinates>()) {
    QM_PY_TRY_VOID(set_error_attribute(exception, "coordinate_kind", to_python("AmbiguousCoordinates")));
    QM_PY_TRY_VOID(set_error_attribute(exception, "two_d", to_python(v->two_d)));
    return set_error_attribute(exception, "three_d", to_python(v->three_d));
  }
  if (const auto* v = inner.get_if<errors::MolWriteError::MissingCoordinate>()) {
    QM_PY_TRY_VOID(set_error_attribute(exception, "coordinate_kind", to_python("MissingCoordinate")));
    // The dimension becomes a short text and not an enum member: TwoD gives 2d, anything else 3d.
    const bool two_d = v->dimension == types::CoordinateDimension::TwoD;
    QM_PY_TRY_VOID(set_error_attribute(exception, "dimension", to_python(two_d ? "2d" : "3d")));
    return set_error_attribute(exception, "coordinate_id", to_python(v->id));
  }
  // Just the kind is set for a mismatch. Callers should read coordinate_kind first to know which
  // other attributes to expect.
  if (inner.get_if<errors::MolWriteError::CoordinateDimensionMismatch>() != nullptr) {
    return set_error_attribute(exception, "coordinate_kind", to_python("CoordinateDimensionMismatch"));
  }
  // Write failures that have nothing to do with coordinates end here, without a coordinate_kind.
  return {};
}

PyResult<void> output_utf8_attributes(PyObject* exception, const errors::MolecularIoError& e) {
  const auto* out = e.get_if<errors::MolecularIoError::OutputUtf8>();
  if (out == nullptr) return {};
  const auto& bytes = out->source.bytes;
  // The rejected output is copied into a Python bytes object, so it does not depend on the
  // lifetime of the error. The explicit size keeps any zero bytes inside it.
  PyObject* raw =
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
  // Null has to be caught before PyRef takes ownership, while the Python error is still there to
  // fetch.
  if (raw == nullptr) return fail(PyError::fetch());
  QM_PY_TRY_VOID(set_error_attribute(exception, "bytes", PyRef::steal(raw)));
  QM_PY_TRY_VOID(set_error_attribute(exception, "valid_up_to", to_python(out->source.error.valid_up_to)));
  const auto& len = out->source.error.error_len;
  // The length is optional in the error data and becomes None when it is absent.
  return set_error_attribute(exception, "error_len", len ? to_python(static_cast<std::uint64_t>(*len)) : none());
}

// The group adds its exception class before its classes.
int register_molecular_io_items(PyObject* module) {
  // Returns 0 on success and -1 with a Python error set, the usual convention of the C API. The
  // restore below puts the error back into the interpreter, as an int cannot carry it.
  auto added = add_group_exception_classes(module, "register_molecular_io_items");
  if (!added) {
    std::move(added).error().restore();
    return -1;
  }
  // The same group name as above selects the classes. The loop stops at the first failure, and
  // classes added before it stay in the module.
  for (ClassCell* cell : group_classes("register_molecular_io_items"))
    if (add_class_step(module, *cell) < 0) return -1;
  return 0;
}

namespace bodies {

// ---------------------------------------------------------------------------------------------
// Parameter classes

PyResult<io::SdfReadParams> SdfReadParams_tp_new(bool sanitize, bool remove_hydrogens, bool strict_parsing,
                                                 bool expand_attachment_points, bool process_property_lists,
                                                 std::optional<ClassArg<cls::SdfCoordinateMode>> coordinate_mode) {
  // The values are matched by position, so their order must be that of the struct. Five of them
  // are bool in a row, and swapping two would still compile. Preserve applies unless the caller
  // gives a mode.
  io::SdfReadParams params{sanitize,
                           remove_hydrogens,
                           strict_parsing,
                           expand_attachment_points,
                           process_property_lists,
                           io::SdfCoordinateMode::Preserve};
  if (coordinate_mode) params.coordinate_mode = **coordinate_mode;
  return params;
}

PyResult<PyRef> SdfReadParams_get_coordinate_mode(const io::SdfReadParams& self) {
  return enum_member<cls::SdfCoordinateMode>(self.coordinate_mode);
}

PyResult<facade::XyzWriteParams> XyzWriteParams_tp_new(std::optional<std::uint64_t> conformer_id,
                                                       std::uint32_t precision) {
  // The precision goes in as given, without the clamping that MolBlockWriteParams applies, because
  // the argument is already 32 bits wide.
  return facade::XyzWriteParams{.conformer_id = conformer_id, .precision = precision};
}

PyResult<PyRef> XyzWriteParams_get_conformer_id(const facade::XyzWriteParams& self) {
  return to_python(self.conformer_id);
}

PyResult<io::Mol2ReadParams> Mol2ReadParams_tp_new(bool sanitize, bool remove_hydrogens,
                                                   std::optional<ClassArg<cls::Mol2Type>> variant,
                                                   bool cleanup_substructures) {
  io::Mol2ReadParams params;
  params.sanitize = sanitize;
  params.remove_hydrogens = remove_hydrogens;
  // Without a variant the default of the struct stays, whereas the flags are always overwritten by
  // the arguments.
  if (variant) params.variant = **variant;
  params.cleanup_substructures = cleanup_substructures;
  return params;
}

PyResult<PyRef> Mol2ReadParams_get_variant(const io::Mol2ReadParams& self) {
  return enum_member<cls::Mol2Type>(self.variant);
}

// Constructing the class without arguments gives the same selection as its auto() method.
PyResult<io::MolCoordinateSelection> MolCoordinateSelection_tp_new() { return io::MolCoordinateSelection::automatic(); }

PyResult<PyRef> MolCoordinateSelection_auto() {
  return create_class_object<cls::MolCoordinateSelection>(io::MolCoordinateSelection::automatic());
}

PyResult<PyRef> MolCoordinateSelection_two_d(std::uint64_t id) {
  return create_class_object<cls::MolCoordinateSelection>(io::MolCoordinateSelection::two_d(id));
}

PyResult<PyRef> MolCoordinateSelection_three_d(std::uint64_t id) {
  return create_class_object<cls::MolCoordinateSelection>(io::MolCoordinateSelection::three_d(id));
}

PyResult<PyRef> MolCoordinateSelection_get_dimension(const io::MolCoordinateSelection& self) {
  const auto dimension = selection_dimension(self);
  // None tells the caller that the choice is left to the writer.
  if (!dimension) return none();
  return enum_member<cls::CoordinateDimension>(*dimension);
}

PyResult<PyRef> MolCoordinateSelection_get_conformer_id(const io::MolCoordinateSelection& self) {
  // The id is withheld for an automatic selection, since whatever the field holds then was not
  // chosen by the caller.
  if (!selection_dimension(self)) return none();
  return to_python(self.id);
}

PyResult<io::MolBlockWriteParams> MolBlockWriteParams_tp_new(
    std::optional<ClassArg<cls::SdfFormat>> format, bool force_2d, bool include_stereo, bool kekulize,
    std::uint64_t precision, std::optional<ClassArg<cls::MolCoordinateSelection>> coordinate_selection,
    bool include_coordinates) {
  io::MolBlockWriteParams params;
  // Format and coordinate selection are the two settings that can be left out; the struct defaults
  // then remain. The rest are assigned unconditionally.
  if (format) params.format = **format;
  params.force_2d = force_2d;
  params.include_stereo = include_stereo;
  params.kekulize = kekulize;
  // The V3000 writer takes 32-bit precisions; more digits than that are never written.
  params.precision = static_cast<std::uint32_t>(std::min<std::uint64_t>(precision, UINT32_MAX));
  if (coordinate_selection) params.coordinate_selection = **coordinate_selection;
  params.include_coordinates = include_coordinates;
  return params;
}

PyResult<PyRef> MolBlockWriteParams_get_format(const io::MolBlockWriteParams& self) {
  return enum_member<cls::SdfFormat>(self.format);
}

PyResult<PyRef> MolBlockWriteParams_get_precision(const io::MolBlockWriteParams& self) {
  // Reads back the clamped value and not the argument: a precision of 5000000000 comes back as
  // 4294967295.
  return to_python(static_cast<std::uint64_t>(self.precision));
}

PyResult<PyRef> MolBlockWriteParams_get_coordinate_selection(const io::MolBlockWriteParams& self) {
  // An unset selection is shown as an automatic one, so Python always gets an object here and
  // never None. The stored value stays unset.
  return create_class_object<cls::MolCoordinateSelection>(
      self.coordinate_selection.value_or(io::MolCoordinateSelection::automatic()));
}

// ---------------------------------------------------------------------------------------------
// Reading

PyResult<PyRef> Molecule_from_mol(std::string_view text) {
  // Text methods can take a string_view because they parse within the call. The file methods own
  // their path, as it is used while the lock is released.
  return read_molecule_object(facade::molecule_from_mol_block_text(text, {}));
}
PyResult<PyRef> Molecule_from_mol_with_params(std::string_view text, ClassArg<cls::SdfReadParams> params) {
  return read_molecule_object(facade::molecule_from_mol_block_text(text, *params));
}
PyResult<PyRef> Molecule_from_sdf(std::string_view text) {
  return read_molecule_object(facade::molecule_from_sdf_text(text, {}));
}
PyResult<PyRef> Molecule_from_sdf_with_params(std::string_view text, ClassArg<cls::SdfReadParams> params) {
  return read_molecule_object(facade::molecule_from_sdf_text(text, *params));
}
PyResult<PyRef> Molecule_read_mol(std::string path) { return read_mol_file(path, {}); }
PyResult<PyRef> Molecule_read_mol_with_params(std::string path, ClassArg<cls::SdfReadParams> params) {
  return read_mol_file(path, *params);
}
// The file may be a pipe that a thread of this process writes: it is read without the lock.
PyResult<PyRef> Molecule_read_sdf(std::string path) {
  // Unlike read_molecule_file, this reads and parses in a single facade call, so the parsing also
  // runs without the lock. The Python object is created after the lambda has returned and the lock
  // is held again.
  return read_molecule_object(without_interpreter_lock([&] { return facade::read_first_sdf_molecule(path, {}); }));
}
PyResult<PyRef> Molecule_read_sdf_with_params(std::string path, ClassArg<cls::SdfReadParams> params) {
  // The parameters are copied while the lock is held. The lambda then works on its own copy and
  // does not touch the Python-owned object while other threads may run.
  const io::SdfReadParams read = *params;
  return read_molecule_object(without_interpreter_lock([&] { return facade::read_first_sdf_molecule(path, read); }));
}
PyResult<PyRef> Molecule_from_mol2(std::string_view text) {
  return read_molecule_object(facade::read_mol2_text(text, {}));
}
PyResult<PyRef> Molecule_from_mol2_with_params(std::string_view text, ClassArg<cls::Mol2ReadParams> params) {
  return read_molecule_object(facade::read_mol2_text(text, *params));
}
PyResult<PyRef> Molecule_read_mol2(std::string path) { return read_mol2_file(path, {}); }
PyResult<PyRef> Molecule_read_mol2_with_params(std::string path, ClassArg<cls::Mol2ReadParams> params) {
  return read_mol2_file(path, *params);
}
PyResult<PyRef> Molecule_from_xyz_block(std::string_view text) {
  return read_molecule_object(facade::parse_xyz_block(text));
}
PyResult<PyRef> Molecule_read_xyz(std::string path) {
  // Same path as the Mol and Mol2 files: read without the lock, then parse with it. XYZ has no
  // read parameters, so the lambda captures nothing.
  return read_molecule_file(path, [](std::string_view text) { return facade::parse_xyz_block(text); });
}

// ---------------------------------------------------------------------------------------------
// Writing

PyResult<PyRef> Molecule_to_mol(const facade::Molecule& self) {
  // The lambda gets the notes pointer from text_of and must pass it on, or the caller would not be
  // warned about what was left out.
  return text_of(
      [&](facade::WriteNotes* n) { return facade::molecule_to_mol_block(self, io::MolBlockWriteParams{}, n); }, "MOL");
}
PyResult<PyRef> Molecule_to_mol_with_params(const facade::Molecule& self, ClassArg<cls::MolBlockWriteParams> params) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_mol_block(self, *params, n); }, "MOL");
}
PyResult<PyRef> Molecule_to_sdf(const facade::Molecule& self) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf(self, io::MolBlockWriteParams{}, n); },
                 "SDF");
}
PyResult<PyRef> Molecule_to_sdf_with_params(const facade::Molecule& self, ClassArg<cls::MolBlockWriteParams> params) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf(self, *params, n); }, "SDF");
}
PyResult<PyRef> Molecule_to_sdf_2d(const facade::Molecule& self) {
  // The 2D and 3D methods differ from to_sdf only in the facade function they call; notes, checks
  // and warnings are the same.
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf_2d(self, io::MolBlockWriteParams{}, n); },
                 "SDF");
}
PyResult<PyRef> Molecule_to_sdf_2d_with_params(const facade::Molecule& self,
                                               ClassArg<cls::MolBlockWriteParams> params) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf_2d(self, *params, n); }, "SDF");
}
PyResult<PyRef> Molecule_to_sdf_3d(const facade::Molecule& self) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf_3d(self, io::MolBlockWriteParams{}, n); },
                 "SDF");
}
PyResult<PyRef> Molecule_to_sdf_3d_with_params(const facade::Molecule& self,
                                               ClassArg<cls::MolBlockWriteParams> params) {
  return text_of([&](facade::WriteNotes* n) { return facade::molecule_to_sdf_3d(self, *params, n); }, "SDF");
}
PyResult<PyRef> Molecule_to_xyz(const facade::Molecule& self) { return xyz_text(self, {}); }
PyResult<PyRef> Molecule_to_xyz_with_params(const facade::Molecule& self, ClassArg<cls::XyzWriteParams> params) {
  return xyz_text(self, *params);
}
PyResult<PyRef> Molecule_write_mol(const facade::Molecule& self, std::string path) {
  // The lambda refers to the local path and runs inside file_of, before path goes out of scope.
  return file_of(
      [&](facade::WriteNotes* n) { return facade::write_mol_file(path, self, io::MolBlockWriteParams{}, n); });
}
PyResult<PyRef> Molecule_write_mol_with_params(const facade::Molecule& self, std::string path,
                                               ClassArg<cls::MolBlockWriteParams> params) {
  return file_of([&](facade::WriteNotes* n) { return facade::write_mol_file(path, self, *params, n); });
}
PyResult<PyRef> Molecule_write_sdf(const facade::Molecule& self, std::string path) {
  return file_of(
      [&](facade::WriteNotes* n) { return facade::write_sdf_file(path, self, io::MolBlockWriteParams{}, n); });
}
PyResult<PyRef> Molecule_write_sdf_with_params(const facade::Molecule& self, std::string path,
                                               ClassArg<cls::MolBlockWriteParams> params) {
  return file_of([&](facade::WriteNotes* n) { return facade::write_sdf_file(path, self, *params, n); });
}
PyResult<PyRef> Molecule_write_sdf_files(const facade::Molecule& self, std::string directory,
                                         std::optional<std::string> file_name) {
  // The optional string becomes an optional view of this function's own argument, which lives
  // until the call has returned.
  return sdf_files(self, directory, file_name, {});
}
PyResult<PyRef> Molecule_write_sdf_files_with_params(const facade::Molecule& self, std::string directory,
                                                     std::optional<std::string> file_name,
                                                     ClassArg<cls::MolBlockWriteParams> params) {
  return sdf_files(self, directory, file_name, *params);
}
PyResult<PyRef> Molecule_write_xyz(const facade::Molecule& self, std::string path) {
  // Writing XYZ yields no notes, so an empty list is passed and written_file is left with the
  // error check and the None result.
  return written_file(facade::write_xyz_file(path, self, {}), {});
}
PyResult<PyRef> Molecule_write_xyz_with_params(const facade::Molecule& self, std::string path,
                                               ClassArg<cls::XyzWriteParams> params) {
  return written_file(facade::write_xyz_file(path, self, *params), {});
}

}  // namespace bodies

}  // namespace quillmere::py
