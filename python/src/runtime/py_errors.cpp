// Exception class cells, the conversion road of library errors, module enumeration lookup, text
// results, calls on outside objects and home-directory expansion.
#include "runtime/py_errors.hpp"

#include "runtime/py_module.hpp"

#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/facade/io/file_access.hpp"
#include "quillmere/facade/molecule/cip_descriptors.hpp"
#include "quillmere/platform/platform.hpp"

#include <array>
#include <cstring>

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Exception classes

std::string_view ExceptionRow::name() const noexcept {
  const std::string_view qualified(qualified_name);
  return qualified.substr(qualified.rfind('.') + 1);
}

namespace {

std::array<OnceCell, k_exception_count>& exception_cells() {
  static std::array<OnceCell, k_exception_count> cells;
  return cells;
}

// The interpreter's text of an exception object, or a stand-in when even that fails.
std::string exception_text(PyObject* exception, PyObject* (*render)(PyObject*)) {
  PyRef text = PyRef::steal(render(exception));
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "<unprintable exception>";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace

std::string python_error_text(PyError error) {
  PyRef exception = error.normalize();
  std::string text = type_name_of(exception.get());
  text += ": ";
  PyRef str = PyRef::steal(PyObject_Str(exception.get()));
  Py_ssize_t size = 0;
  const char* utf8 = str ? PyUnicode_AsUTF8AndSize(str.get(), &size) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    text += "<exception str() failed>";
  } else {
    text.append(utf8, static_cast<std::size_t>(size));
  }
  return text;
}

PyResult<PyObject*> exception_class(ExceptionId id) {
  const auto index = static_cast<std::size_t>(id);
  const ExceptionRow& row = exception_rows()[index];
  OnceCell& cell = exception_cells()[index];
  if (PyObject* cls = cell.peek()) [[likely]]
    return cls;
  PyObject* base = nullptr;
  if (row.builtin_base != nullptr) {
    base = *row.builtin_base;
  } else {
    QM_PY_TRY(base, exception_class(row.module_base));
  }
  PyObject* cls =
      cell.get_or_create([&] { return PyErr_NewExceptionWithDoc(row.qualified_name, nullptr, base, nullptr); });
  if (cls == nullptr) {
    PyRef failure = PyError::fetch().normalize();
    return fail(
        internal_failure("Failed to initialize new exception type.: " + exception_text(failure.get(), PyObject_Repr)));
  }
  return cls;
}

PyError make_exception(ExceptionId id, std::string message) {
  auto cls = exception_class(id);
  if (!cls) return std::move(cls).error();
  return PyError::lazy(*cls, std::move(message));
}

PyResult<void> add_group_exception_classes(PyObject* module, std::string_view group, int part) {
  const auto rows = exception_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].group != group || (part != 0 && rows[i].part != part)) continue;
    QM_PY_TRY(PyObject * cls, exception_class(static_cast<ExceptionId>(i)));
    const std::string name(rows[i].name());
    if (add_module_attribute(module, name.c_str(), cls) < 0) return fail(PyError::fetch());
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Error families and the road

const ErrorFamily* find_error_family(const errors::ErrorType* type) {
  for (const ErrorFamily& family : error_families()) {
    if (family.type == type) return &family;
  }
  return nullptr;
}

PyResult<void> set_error_attribute(PyObject* exception, const char* name, PyResult<PyRef> value) {
  if (!value) return std::unexpected(std::move(value).error());
  if (PyObject_SetAttrString(exception, name, value->get()) < 0) return fail(PyError::fetch());
  return {};
}

namespace {

PyResult<void> set_text_attribute(PyObject* exception, const char* name, std::string_view text) {
  return set_error_attribute(exception, name, to_python(text));
}

// The cause of `error` as its exception object, or nullptr when it has none.
PyRef converted_cause(errors::ErrorRef error) {
  const errors::ErrorRef source = error ? error.source() : errors::ErrorRef();
  if (!source) return PyRef();
  return convert_error_source(source).normalize();
}

// A plain ValueError with the error's message; its causes are chained all the same.
PyError plain_value_error(errors::ErrorRef error) {
  PyError pending = PyError::value_error(error.message());
  PyRef exception = pending.normalize();
  PyException_SetCause(exception.get(), converted_cause(error).release());  // steals; nullptr clears
  return PyError::from_exception(std::move(exception));
}

// The structure files' input/output failures: the system's error code where the system gave one
// (a refusal of the reader's own, such as a FIFO without a writer, has none) and the path where the
// error names one.
struct OsFailure {
  std::optional<std::int32_t> code;
  const std::string* path;  // null: the error names no file
};

std::optional<std::int32_t> os_code(const errors::IoError& e) {
  if (const auto* os = e.get_if<errors::IoError::Os>()) return os->code;
  return std::nullopt;
}

std::optional<OsFailure> structure_os_failure(errors::ErrorRef error) {
  if (const auto* read = error.as<errors::BioReadError>()) {
    if (const auto* io = read->get_if<errors::BioReadError::Io>()) return OsFailure{os_code(io->source), &io->path};
  } else if (const auto* pdb = error.as<errors::PdbWriteError>()) {
    if (const auto* io = pdb->get_if<errors::PdbWriteError::Io>()) return OsFailure{os_code(io->source), &io->path};
  } else if (const auto* cif = error.as<errors::BioMmcifWriteError>()) {
    if (const auto* io = cif->get_if<errors::BioMmcifWriteError::Io>()) return OsFailure{os_code(io->inner), nullptr};
    if (const auto* file = cif->get_if<errors::BioMmcifWriteError::FileWrite>())
      return OsFailure{os_code(file->source), &file->path};
  }
  return std::nullopt;
}

// Raised as both the family's class (so that `except quillmere.BioReadError` catches a missing
// file) and the OSError subclass of its code (so that `except FileNotFoundError` does too); its text
// is the message, and `errno`, `strerror` (the message) and `filename` are those of an OSError made
// from the code, the message and the path.
PyError structure_os_exception(const ErrorFamily& family, const OsFailure& failure, std::string_view kind,
                               errors::ErrorRef error) {
  auto cls = exception_class(family.exception);
  if (!cls) return std::move(cls).error();
  PyObject* os_class = PyExc_OSError;
  PyRef probe;
  if (failure.code) {
    probe = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "is", *failure.code, ""));
    if (!probe) return PyError::fetch();
    os_class = reinterpret_cast<PyObject*>(Py_TYPE(probe.get()));
  }
  auto form = os_error_form(*cls, os_class);
  if (!form) return std::move(form).error();
  const std::string message = error.message();
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return PyError::fetch();
  PyRef args = PyRef::steal(PyTuple_Pack(1, text.get()));
  if (!args) return PyError::fetch();
  PyRef exception = PyRef::steal(PyObject_Call(form->get(), args.get(), nullptr));
  if (!exception) return PyError::fetch();
  PyRef code = failure.code ? PyRef::steal(PyLong_FromLong(*failure.code)) : PyRef::borrow(Py_None);
  if (!code || PyObject_SetAttrString(exception.get(), "errno", code.get()) < 0) return PyError::fetch();
  if (PyObject_SetAttrString(exception.get(), "strerror", text.get()) < 0) return PyError::fetch();
  if (failure.path != nullptr) {
    const std::string& path = *failure.path;
    PyRef filename = PyRef::steal(PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "replace"));
    if (!filename || PyObject_SetAttrString(exception.get(), "filename", filename.get()) < 0) return PyError::fetch();
  }
  return annotate_python_error(PyError::from_exception(std::move(exception)), family.domain, kind, error);
}

// The two functions behind the OSError forms, made once for the process: `_os_error_form` makes
// (once per pair) the class of both `base` and `os_class`, whose text stays the message (or the
// OSError text, for a base that is an OSError itself), and `_os_error_of`, which a pickle of such
// an error calls to make it again, of both classes, with the OSError fields restored from its
// state. They carry the module's name, where a pickle looks the second one up.
PyResult<PyObject*> os_error_function(const char* name) {
  static PyObject* globals = nullptr;  // kept for the process
  if (globals == nullptr) {
    static constexpr const char* k_source =
        "def _os_error_form(base, os_class, _forms={}):\n"
        "    form = _forms.get((base, os_class))\n"
        "    if form is None:\n"
        "        form = type(base.__name__, (base, os_class), {\n"
        "            '__module__': base.__module__, '__qualname__': base.__qualname__,\n"
        "            '__str__': base.__str__ if issubclass(base, OSError) else BaseException.__str__,\n"
        "            '__reduce__': lambda self: (_os_error_of, (base, os_class, self.args),\n"
        "                                        {**self.__dict__, 'errno': self.errno,\n"
        "                                         'strerror': self.strerror, 'filename': self.filename})})\n"
        "        _forms[(base, os_class)] = form\n"
        "    return form\n"
        "\n"
        "\n"
        "def _os_error_of(base, os_class, args):\n"
        "    return _os_error_form(base, os_class)(*args)\n";
    PyRef made = PyRef::steal(PyDict_New());
    if (!made) return fail(PyError::fetch());
    if (PyDict_SetItemString(made.get(), "__builtins__", PyEval_GetBuiltins()) < 0) return fail(PyError::fetch());
    PyRef module_name = PyRef::steal(PyUnicode_FromString("quillmere"));
    if (!module_name || PyDict_SetItemString(made.get(), "__name__", module_name.get()) < 0)
      return fail(PyError::fetch());
    PyRef ran = PyRef::steal(PyRun_String(k_source, Py_file_input, made.get(), made.get()));
    if (!ran) return fail(PyError::fetch());
    globals = made.release();
  }
  PyObject* function = PyDict_GetItemString(globals, name);  // borrowed
  if (function == nullptr) return fail(PyError::value_error("failed to create the OSError forms"));
  return function;
}

}  // namespace

PyResult<PyRef> os_error_form(PyObject* base, PyObject* os_class) {
  QM_PY_TRY(PyObject * make, os_error_function("_os_error_form"));
  PyRef form = PyRef::steal(PyObject_CallFunctionObjArgs(make, base, os_class, nullptr));
  if (!form) return fail(PyError::fetch());
  return form;
}

PyResult<void> add_os_error_rebuilder(PyObject* module) {
  QM_PY_TRY(PyObject * rebuild, os_error_function("_os_error_of"));
  if (PyObject_SetAttrString(module, "_os_error_of", rebuild) < 0) return fail(PyError::fetch());
  return {};
}

namespace {

// A molecule file's input/output failure that the system reported with an error code keeps its
// family class and also derives from the OSError subclass the code names, so that
// `except FileNotFoundError` catches it; its attributes, text and cause carry over.
PyError molecular_io_os_form(PyError pending, const errors::IoError::Os& os) {
  PyRef exception = pending.normalize();
  PyRef probe = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "is", os.code, ""));
  if (!probe) return PyError::fetch();
  auto form = os_error_form(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())),
                            reinterpret_cast<PyObject*>(Py_TYPE(probe.get())));
  if (!form) return std::move(form).error();
  PyRef args = PyRef::steal(PyObject_GetAttrString(exception.get(), "args"));
  if (!args) return PyError::fetch();
  PyRef dual = PyRef::steal(PyObject_Call(form->get(), args.get(), nullptr));
  if (!dual) return PyError::fetch();
  PyRef state = PyRef::steal(PyObject_GetAttrString(exception.get(), "__dict__"));
  if (!state) return PyError::fetch();
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t at = 0;
  while (PyDict_Next(state.get(), &at, &key, &value)) {
    if (PyObject_SetAttr(dual.get(), key, value) < 0) return PyError::fetch();
  }
  PyRef reason =
      PyRef::steal(PyUnicode_DecodeUTF8(os.message.data(), static_cast<Py_ssize_t>(os.message.size()), "replace"));
  if (!reason || PyObject_SetAttrString(dual.get(), "strerror", reason.get()) < 0) return PyError::fetch();
  PyException_SetCause(dual.get(), PyException_GetCause(exception.get()));  // both steal and return new
  return PyError::from_exception(std::move(dual));
}

PyError convert_family_error(const ErrorFamily& family, errors::ErrorRef error) {
  const std::string_view kind = family.kind != nullptr ? family.kind(error.address()) : error.kind();
  if (const auto os = structure_os_failure(error)) return structure_os_exception(family, *os, kind, error);
  auto cls = exception_class(family.exception);
  if (!cls) return std::move(cls).error();
  PyError pending = annotate_python_error(PyError::lazy(*cls, error.message()), family.domain, kind, error);
  // A failed annotation hands back the failure's exception, which gets no family attributes.
  if (family.attributes == nullptr || pending.type() != *cls) return pending;
  PyRef exception = pending.normalize();
  auto set = family.attributes(exception.get(), error.address());
  if (!set) return std::move(set).error();
  if (const auto* file = error.as<errors::MolecularIoError>()) {
    if (const auto* io = file->get_if<errors::MolecularIoError::Io>())
      if (const auto* os = io->source.get_if<errors::IoError::Os>())
        return molecular_io_os_form(PyError::from_exception(std::move(exception)), *os);
  }
  return PyError::from_exception(std::move(exception));
}

// An MMFF optimisation failure keeps the link of its shared inner record: the exception, then a
// ValueError for that record and one for the stage error, all with the same text.
PyError mmff_optimization_exception(const ErrorFamily& family, errors::ErrorRef error) {
  PyError pending = convert_family_error(family, error);
  PyRef exception = pending.normalize();
  PyException_SetCause(exception.get(), plain_value_error(error).normalize().release());  // steals
  return PyError::from_exception(std::move(exception));
}

}  // namespace

PyError annotate_python_error(PyError pending, std::string_view domain, std::string_view kind, errors::ErrorRef error) {
  PyRef exception = pending.normalize();
  if (auto set = set_text_attribute(exception.get(), "domain", domain); !set) return std::move(set).error();
  if (auto set = set_text_attribute(exception.get(), "kind", kind); !set) return std::move(set).error();
  PyException_SetCause(exception.get(), converted_cause(error).release());  // steals; nullptr clears
  return PyError::from_exception(std::move(exception));
}

void set_error_cause(PyObject* exception, errors::ErrorRef cause) {
  // The family's own exception whether or not the cause road lists the type: a family that names
  // its inner error as the cause (a descriptor query's DescriptorError) wants that class.
  PyException_SetCause(exception, convert_library_error(cause).normalize().release());  // steals
}

PyError convert_error_source(errors::ErrorRef source) {
  // The batch errors have converters of their own: one class is made by Python source, the
  // other is a plain ValueError with the record's fields.
  if (const auto* record = source.as<errors::BatchRecordError>()) return batch_record_exception(*record);
  if (const auto* run = source.as<errors::BatchValidationError>()) return batch_validation_exception(*run);
  if (const auto* field = source.as<errors::ForceFieldError>()) return persistent_forcefield_exception(*field);
  if (const auto* build = source.as<errors::UffForceFieldBuildError>()) return uff_force_field_exception(*build);
  if (const auto* uff = source.as<errors::UffOptimizationError>()) return uff_optimization_exception(*uff);
  if (const auto* drawing = source.as<errors::DrawingWriteError>()) return drawing_write_exception(*drawing);
  const ErrorFamily* family = find_error_family(source.type());
  if (family != nullptr && family->cause_road) return convert_family_error(*family, source);
  return plain_value_error(source);
}

PyError convert_library_error(errors::ErrorRef error) {
  // A file error that wraps an SD record error is raised as that record error.
  if (const auto* io = error.as<errors::MolecularIoError>()) {
    if (const auto* sdf = io->get_if<errors::MolecularIoError::Sdf>()) {
      return convert_library_error(errors::ErrorRef::of(sdf->inner));
    }
  }
  if (const auto* record = error.as<errors::BatchRecordError>()) return batch_record_exception(*record);
  if (const auto* run = error.as<errors::BatchValidationError>()) return batch_validation_exception(*run);
  if (const auto* field = error.as<errors::ForceFieldError>()) return persistent_forcefield_exception(*field);
  if (const auto* build = error.as<errors::UffForceFieldBuildError>()) return uff_force_field_exception(*build);
  if (const auto* uff = error.as<errors::UffOptimizationError>()) return uff_optimization_exception(*uff);
  if (const auto* drawing = error.as<errors::DrawingWriteError>()) return drawing_write_exception(*drawing);
  if (const ErrorFamily* family = find_error_family(error.type())) {
    if (error.as<errors::MmffOptimizationError>() != nullptr) return mmff_optimization_exception(*family, error);
    return convert_family_error(*family, error);
  }
  return plain_value_error(error);
}

// ---------------------------------------------------------------------------------------------
// Module enumerations

namespace {

PyResult<PyRef> module_attribute(const char* name) {
  PyRef module_name = PyRef::steal(PyUnicode_FromString("quillmere"));
  if (!module_name) return fail(PyError::fetch());
  PyRef module = PyRef::steal(PyImport_Import(module_name.get()));
  if (!module) return fail(PyError::fetch());
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(module.get(), name));
  if (!attribute) return fail(PyError::fetch());
  return attribute;
}

}  // namespace

PyResult<PyRef> lookup_module_enum_member(const char* class_name, std::int64_t code) {
  QM_PY_TRY(PyRef cls, module_attribute(class_name));
  PyRef argument = PyRef::steal(PyLong_FromLongLong(code));
  if (!argument) return fail(PyError::fetch());
  PyRef member = PyRef::steal(PyObject_CallOneArg(cls.get(), argument.get()));
  if (!member) return fail(PyError::fetch());
  return member;
}

PyResult<PyRef> lookup_module_enum_member_by_name(const char* class_name, const char* member_name) {
  QM_PY_TRY(PyRef cls, module_attribute(class_name));
  PyRef member = PyRef::steal(PyObject_GetAttrString(cls.get(), member_name));
  if (!member) return fail(PyError::fetch());
  return member;
}

PyResult<PyRef> lookup_module_enum_member_by_value(const char* class_name, std::string_view value) {
  QM_PY_TRY(PyRef cls, module_attribute(class_name));
  QM_PY_TRY(PyRef text, to_python(value));
  PyRef member = PyRef::steal(PyObject_CallOneArg(cls.get(), text.get()));
  if (!member) return fail(PyError::fetch());
  return member;
}

PyResult<PyRef> cip_descriptor_member(std::uint8_t code) {
  if (code == 255) return none();
  if (code > static_cast<std::uint8_t>(facade::CipDescriptor::p))
    return fail(internal_failure("no CIP descriptor has code " + std::to_string(code)));
  QM_PY_TRY(PyRef cls, module_attribute("CipDescriptor"));
  QM_PY_TRY(PyRef letter, to_python(facade::cip_descriptor_letter(static_cast<facade::CipDescriptor>(code))));
  PyRef member = PyRef::steal(PyObject_CallOneArg(cls.get(), letter.get()));
  if (!member) return fail(PyError::fetch());
  return member;
}

// ---------------------------------------------------------------------------------------------
// Text results and outside objects

namespace {

// Whether every byte is below 0x80, eight at a time.
bool all_ascii(std::string_view bytes) noexcept {
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t seen = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    seen |= word;
  }
  for (; n > 0; ++p, --n) seen |= static_cast<unsigned char>(*p);
  return (seen & high_bits) == 0;
}

}  // namespace

PyResult<PyRef> decode_utf8_strict(std::string_view bytes) {
  // Nearly every text is ASCII, which decodes the same under any codec: build it directly. Other
  // texts go through bytes.decode so that the error raised is the interpreter's own.
  if (all_ascii(bytes)) {
    // The bytes are known to be ASCII, so they are copied into a new compact string rather than
    // scanned a second time by the decoder. Empty and one-character texts keep the interpreter's
    // shared objects.
    if (bytes.size() <= 1) {
      PyRef text = PyRef::steal(PyUnicode_DecodeASCII(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
      if (!text) return fail(PyError::fetch());
      return text;
    }
    PyRef text = PyRef::steal(PyUnicode_New(static_cast<Py_ssize_t>(bytes.size()), 127));
    if (!text) return fail(PyError::fetch());
    std::memcpy(PyUnicode_1BYTE_DATA(text.get()), bytes.data(), bytes.size());
    return text;
  }
  PyRef raw = PyRef::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!raw) return fail(internal_failure("could not create a bytes object"));
  PyRef text = PyRef::steal(PyObject_CallMethod(raw.get(), "decode", "ss", "utf-8", "strict"));
  if (!text) return fail(PyError::fetch());
  return text;
}

PyResult<PyRef> latin1_character(std::uint8_t byte) {
  PyRef text = PyRef::steal(PyUnicode_FromOrdinal(byte));
  if (!text) return fail(PyError::fetch());
  return text;
}

namespace {

PyResult<PyRef> rdkit_call(PyObject* object, const char* method, PyObject* argument) {
  PyRef name = PyRef::steal(PyUnicode_FromString(method));
  if (!name) return fail(internal_failure("could not create a method name"));
  PyObject* args[] = {object, argument};
  const std::size_t count = argument != nullptr ? 2 : 1;
  PyRef result = PyRef::steal(PyObject_VectorcallMethod(name.get(), args, count, nullptr));
  if (!result)
    return fail(PyError::value_error(std::string("from_rdkit failed calling ") + method + ": " +
                                     python_error_text(PyError::fetch())));
  return result;
}

}  // namespace

PyResult<PyRef> call_rdkit_method(PyObject* object, const char* method) { return rdkit_call(object, method, nullptr); }

PyResult<PyRef> call_rdkit_method_with_index(PyObject* object, const char* method, std::uint64_t index) {
  PyRef argument = PyRef::steal(PyLong_FromUnsignedLongLong(index));
  if (!argument) return fail(internal_failure("could not create an integer"));
  return rdkit_call(object, method, argument.get());
}

PyResult<double> read_rdkit_coordinate(PyObject* point, const char* axis) {
  auto failed = [&] {
    return fail(PyError::value_error(std::string("from_rdkit failed reading coordinate ") + axis + ": " +
                                     python_error_text(PyError::fetch())));
  };
  PyRef value = PyRef::steal(PyObject_GetAttrString(point, axis));
  if (!value) return failed();
  if (PyFloat_CheckExact(value.get())) return PyFloat_AS_DOUBLE(value.get());
  const double number = PyFloat_AsDouble(value.get());
  if (number == -1.0 && PyErr_Occurred()) return failed();  // -1.0 itself is a valid coordinate
  return number;
}

// ---------------------------------------------------------------------------------------------
// Home-directory expansion

PyResult<std::string> expand_tilde_path(std::string_view path) {
  // The readers' own expansion, so that every path argument means the same file; its one failure
  // (no HOME) is the caller's bad argument here.
  auto expanded = facade::expand_home_path(path);
  if (expanded) return *std::move(expanded);
  const auto* parameter = expanded.error().get_if<errors::MolecularIoError::Parameter>();
  return fail(PyError::value_error(parameter != nullptr ? std::string(parameter->detail) : expanded.error().message()));
}

}  // namespace quillmere::py
