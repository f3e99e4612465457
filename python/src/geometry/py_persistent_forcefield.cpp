// Persistent force fields from Python: MolecularForceField and its argument readers, the UFF build
// and one-shot evaluation methods of Molecule, their parameter and result classes, and the
// exceptions of force-field errors.
#include <charconv>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_coordinate_array.hpp"
#include "runtime/py_errors.hpp"
#include "geometry/py_mmff.hpp"
#include "quillmere/facade/geometry/persistent_forcefields.hpp"

namespace quillmere::py {

using errors::MolecularForceFieldErrorKind;
using facade::ForceFieldError;
using facade::PersistentForceField;

namespace {

using Number = std::optional<std::uint64_t>;

// The attribute scheme shared by the three persistent exception classes: `domain`, then the
// underscore fields that the classes' read-only properties (`kind`, `requested`, ...) return.
PyResult<void> set_persistent_attributes(PyObject* exception, MolecularForceFieldErrorKind kind, Number atom_index,
                                         Number component, Number actual, Number expected) {
  // The first attribute that cannot be set ends the sequence, and its error goes back to the
  // caller, which returns it in place of the exception being built. `_requested` starts as None
  // here; `record_exception` writes it a second time, because which number belongs there depends
  // on the kind.
  QM_PY_TRY_VOID(set_error_attribute(exception, "domain", to_python("persistent_forcefield")));
  QM_PY_TRY_VOID(set_error_attribute(exception, "_requested", none()));
  QM_PY_TRY_VOID(set_error_attribute(exception, "_kind", enum_member<cls::MolecularForceFieldErrorKind>(kind)));
  QM_PY_TRY_VOID(set_error_attribute(exception, "_atom_index", to_python(atom_index)));
  QM_PY_TRY_VOID(set_error_attribute(exception, "_component", to_python(component)));
  QM_PY_TRY_VOID(set_error_attribute(exception, "_actual", to_python(actual)));
  return set_error_attribute(exception, "_expected", to_python(expected));
}

// Declared ahead because the conversions call one another: `record_exception` converts a cause
// here, and this function goes back to `record_exception` through
// `persistent_forcefield_exception` when the link is itself a force-field record.
PyError forcefield_error_cause(errors::ErrorRef link);

// A `ForceFieldError` record as the exception class `id`: the record's attributes, `_requested`
// from `actual` for a missing conformer, and the record's source converted as its cause.
PyError record_exception(ExceptionId id, const ForceFieldError& e, errors::ErrorRef cause) {
  // Attributes and a cause can be set only on an exception instance, so the pending error is
  // normalized before anything is attached to it.
  PyRef exception = make_exception(id, e.message()).normalize();
  if (auto set = set_persistent_attributes(exception.get(), e.kind_, e.atom_index, e.component, e.actual, e.expected);
      !set)
    return std::move(set).error();
  // For a missing conformer the same number is stored twice. With `actual` = 7, both `_actual` and
  // `_requested` become 7; for another kind with `actual` = 7, `_actual` is 7 and `_requested` is
  // written from an empty number.
  const Number requested = e.kind_ == MolecularForceFieldErrorKind::MissingConformer ? e.actual : std::nullopt;
  if (auto set = set_error_attribute(exception.get(), "_requested", to_python(requested)); !set)
    return std::move(set).error();
  // PyException_SetCause takes over the reference, hence `release()`; a null pointer leaves the
  // exception without a cause. Converting the cause may recurse through several records, one
  // Python exception for each link of the chain.
  PyException_SetCause(exception.get(),
                       cause ? forcefield_error_cause(cause).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

// The cause road of force-field errors: a nested record, an operation error and an MMFF property
// error keep their classes; any other link is a plain ValueError over its own converted source.
PyError forcefield_error_cause(errors::ErrorRef link) {
  // The typed links come first, since the fallback below keeps only the message text and would
  // lose the class and attributes of a record or library error.
  if (const auto* record = link.as<ForceFieldError>()) return persistent_forcefield_exception(*record);
  if (const auto* operation = link.as<errors::OperationError>()) return library_error(*operation);
  if (const auto* properties = link.as<errors::MmffMolPropertiesError>()) return library_error(*properties);
  PyRef exception = PyError::value_error(link.message()).normalize();
  // The recursion ends at the first link without a source. A plain link over an OperationError,
  // for example, becomes a ValueError whose `__cause__` is the exception that `library_error`
  // makes of the operation error.
  const errors::ErrorRef next = link.source();
  PyException_SetCause(exception.get(), next ? forcefield_error_cause(next).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

// An argument that cannot be used: "{kind}: invalid persistent force field input", with the error
// of reading the argument, when there is one, as the cause.
PyError invalid_input(MolecularForceFieldErrorKind kind, std::optional<PyError> cause, Number actual = {},
                      Number expected = {}) {
  // The class is ForceFieldError for every argument error built here, also when the argument names
  // a fixed atom or a coordinate; the kind in the message and in `_kind` tells them apart.
  PyRef exception = make_exception(ExceptionId::ForceFieldError,
                                   std::string(errors::name(kind)) + ": invalid persistent force field input")
                        .normalize();
  // Atom index and component stay empty at this point. `read_atom_index` adds the index
  // afterwards, because the refused value may not fit the unsigned 64-bit number that this helper
  // takes.
  if (auto set = set_persistent_attributes(exception.get(), kind, {}, {}, actual, expected); !set)
    return std::move(set).error();
  PyException_SetCause(exception.get(), cause ? cause->normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

// For arguments that were read without a Python error but have the wrong size. Both numbers are
// required here, so that the exception reports what was found next to what was wanted.
PyError invalid_input_without_cause(MolecularForceFieldErrorKind kind, Number actual, Number expected) {
  return invalid_input(kind, std::nullopt, actual, expected);
}

// Turns an error returned by a PersistentForceField method into the failed result of a binding.
// The UFF and MMFF builds do not come through here, as their errors have exception classes of
// their own.
std::unexpected<PyError> fail_field(const ForceFieldError& e) { return fail(persistent_forcefield_exception(e)); }

// An index that does not read as an unsigned 64-bit number is refused with the reading error as
// cause; an `int` (a negative or too large one) is reported unchanged as `atom_index`.
PyResult<std::uint64_t> read_atom_index(PyObject* object, MolecularForceFieldErrorKind kind) {
  std::optional<PyError> failure;
  // PyNumber_Index accepts an `int` and objects with `__index__`, such as NumPy integers, and
  // refuses floats and strings with a TypeError. A `bool` is an `int` in Python, so True reads as
  // 1.
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) {
    failure = PyError::fetch();
  } else {
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // The conversion returns all bits set both on failure and for the valid value 2**64 - 1, so
    // only the error indicator can separate them. 18446744073709551615 is accepted here, while -1
    // and 2**64 leave an OverflowError that becomes the cause.
    if (value != static_cast<unsigned long long>(-1) || !PyErr_Occurred()) return static_cast<std::uint64_t>(value);
    failure = PyError::fetch();
  }
  PyError raised = invalid_input(kind, std::move(failure));
  // The index is added only when the argument was an `int` and `invalid_input` really produced a
  // ForceFieldError. If setting the attributes failed there, `raised` is that other error and is
  // passed on untouched.
  if (!PyLong_Check(object) || raised.type() != exception_class(ExceptionId::ForceFieldError).value_or(nullptr))
    return fail(std::move(raised));
  PyRef exception = raised.normalize();
  // The caller's own object is stored, not a converted number, so -1 is reported as -1 and 2**64
  // in full. This overwrites the empty `_atom_index` set by `invalid_input`.
  if (PyObject_SetAttrString(exception.get(), "_atom_index", object) < 0) return fail(PyError::fetch());
  return fail(PyError::from_exception(std::move(exception)));
}

// Reads numbers of any count into a vector; the length is left to the caller, which reports it as
// `actual`. An unreadable argument gives CoordinateShape with 3 expected and the Python error as
// cause.
PyResult<std::vector<double>> read_float_list(PyObject* object) {
  PyRef sequence = PyRef::steal(PySequence_Fast(object, "position must be a sequence of numbers"));
  // Strings and bytes are iterable, so PySequence_Fast accepts them and they need a test of their
  // own. Without it, b"abc" would pass as the three coordinates 97, 98 and 99.
  if (!sequence || PyUnicode_Check(object) || PyBytes_Check(object)) {
    // A failed PySequence_Fast has left a Python error that must be fetched. In the other case
    // nothing is pending, so the TypeError is made by hand.
    if (!sequence) return fail(invalid_input(MolecularForceFieldErrorKind::CoordinateShape, PyError::fetch(), {}, 3));
    return fail(invalid_input(MolecularForceFieldErrorKind::CoordinateShape,
                              PyError::type_error("position must be a sequence of numbers, not str"), {}, 3));
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    const double v = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(sequence.get(), k));
    // -1.0 is a valid coordinate as well as the failure value of PyFloat_AsDouble, so the error
    // indicator decides. NaN and infinity are not refused at this step.
    if (v == -1.0 && PyErr_Occurred()) {
      return fail(invalid_input(MolecularForceFieldErrorKind::CoordinateShape, PyError::fetch(), {}, 3));
    }
    out.push_back(v);
  }
  return out;
}

// Shapes a flat run of x, y, z values as an n by 3 matrix: 12 numbers give 4 rows. The length has
// to be a multiple of 3, since the division would drop a remainder from the row count.
PyResult<PyRef> rows_array(std::span<const double> flat) { return float64_matrix(flat, flat.size() / 3, 3); }

// The declared defaults of the persistent parameter records, read from the API registry once. A
// registry that lacks a row or holds a text that does not parse is a defect of the build: every
// call that needs the defaults then fails with the same message.
using DefaultsText = std::variant<std::string_view, std::string>;  // the text, or the failure

// Looks up the declared default text of one constructor parameter. The type of the returned
// alternative carries the outcome: a string_view is the text, a std::string is a failure message,
// so the failures below must be built as std::string explicitly. The first entry with the
// constructor's name settles the answer; later entries are not searched.
DefaultsText registered_default(std::string_view constructor, std::string_view parameter) {
  for (const ApiRegistryEntry& entry : api_registry()) {
    if (entry.name != constructor) continue;
    if (entry.is_type) return std::string("constructor is callable");
    for (const ApiParameterRow& row : entry.parameters) {
      if (row.name != parameter) continue;
      // An empty text means that no default was declared, which is kept apart from the declared
      // word "none" that the conformer checks look for.
      if (row.default_text.empty()) return std::string("persistent parameter must declare its default");
      return row.default_text;
    }
    return std::string("registered parameter");
  }
  return std::string("registered persistent parameter constructor");
}

// Turns a registered text into a bool, an integer or a floating-point number. The lookup's failure
// is passed on as it is; a text that does not parse gives `failure`, a colon and the text.
template <class T>
Result<T, std::string> parse_registered(std::string_view constructor, std::string_view parameter,
                                        std::string_view failure) {
  DefaultsText text = registered_default(constructor, parameter);
  if (auto* missing = std::get_if<std::string>(&text)) return std::unexpected(std::move(*missing));
  std::string_view value = std::get<std::string_view>(text);
  // `value` is captured by reference, so the message shows the text as it stands when the refusal
  // happens, after a leading plus has been removed.
  const auto refused = [&]() -> std::unexpected<std::string> {
    return std::unexpected(std::string(failure) + ": " + std::string(value));
  };
  if constexpr (std::is_same_v<T, bool>) {
    if (value == "true") return true;
    if (value == "false") return false;
    return refused();
  } else {
    // std::from_chars does not accept a leading plus, so one is removed for integers: "+200" reads
    // as 200. For a floating-point type the sign stays and the text is refused.
    if (std::is_integral_v<T> && value.starts_with('+')) value.remove_prefix(1);
    T out{};
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    // Both tests are needed, because from_chars stops at the first character it cannot use and
    // still reports success. "200x" fails on the end pointer, while "4294967296" fails on the
    // error code when T is a 32-bit unsigned number.
    if (ec != std::errc{} || end != value.data() + value.size()) return refused();
    return out;
  }
}

// Fills the record one registered field at a time; the first field that fails decides the message,
// and no partly filled record is returned.
Result<facade::ForceFieldMinimizeParams, std::string> parse_minimize_defaults() {
  constexpr std::string_view k = "ForceFieldMinimizeParams.new";
  facade::ForceFieldMinimizeParams out;
  QM_TRY(out.max_iterations, parse_registered<std::uint32_t>(k, "max_iterations", "registered count default"));
  QM_TRY(out.force_tolerance, parse_registered<double>(k, "force_tolerance", "registered tolerance default"));
  QM_TRY(out.energy_tolerance, parse_registered<double>(k, "energy_tolerance", "registered energy tolerance default"));
  return out;
}

Result<facade::UffForceFieldParams, std::string> parse_uff_defaults() {
  constexpr std::string_view k = "UffForceFieldParams.new";
  DefaultsText selector = registered_default(k, "conformer_id");
  if (auto* missing = std::get_if<std::string>(&selector)) return std::unexpected(std::move(*missing));
  // The conformer is not taken from the registry: the constructors pass an omitted `conformer_id`
  // on as empty. The registry must therefore say "none", or its declared default and the actual
  // behaviour would differ, and that difference is reported as a failure.
  if (std::get<std::string_view>(selector) != "none")
    return std::unexpected(std::string("registered conformer default is none"));
  facade::UffForceFieldParams out;
  QM_TRY(out.vdw_threshold, parse_registered<double>(k, "vdw_threshold", "registered numeric default"));
  QM_TRY(out.ignore_interfragment_interactions,
         parse_registered<bool>(k, "ignore_interfragment_interactions", "registered boolean default"));
  return out;
}

// The registered variant is a quoted word; the quotes are not part of the variant name.
Result<facade::MmffForceFieldParams, std::string> parse_mmff_defaults() {
  constexpr std::string_view k = "MmffForceFieldParams.new";
  DefaultsText selector = registered_default(k, "conformer_id");
  if (auto* missing = std::get_if<std::string>(&selector)) return std::unexpected(std::move(*missing));
  // Same rule as for UFF: an omitted conformer is passed on as empty, so another registered text
  // is refused instead of being ignored.
  if (std::get<std::string_view>(selector) != "none")
    return std::unexpected(std::string("registered conformer default is none"));
  DefaultsText variant = registered_default(k, "mmff_variant");
  if (auto* missing = std::get_if<std::string>(&variant)) return std::unexpected(std::move(*missing));
  std::string_view name = std::get<std::string_view>(variant);
  while (name.starts_with('"')) name.remove_prefix(1);
  while (name.ends_with('"')) name.remove_suffix(1);
  facade::MmffForceFieldParams out;
  // The name is copied into a string owned by the record; `name` is only a view into the
  // registry's text with the quotes cut off.
  out.mmff_variant = std::string(name);
  QM_TRY(out.non_bonded_threshold, parse_registered<double>(k, "non_bonded_threshold", "registered numeric default"));
  QM_TRY(out.ignore_interfragment_interactions,
         parse_registered<bool>(k, "ignore_interfragment_interactions", "registered boolean default"));
  return out;
}

template <class T>
PyResult<T> defaults_or_internal_error(const Result<T, std::string>& parsed) {
  // A broken registry is raised as SystemError, which a handler for ForceFieldError does not
  // catch, so it cannot pass for a bad argument. On success the caller gets a copy, as `parsed` is
  // a static shared by later calls.
  if (!parsed) return fail(PyError::lazy(PyExc_SystemError, parsed.error()));
  return *parsed;
}

PyResult<facade::ForceFieldMinimizeParams> minimize_defaults() {
  // A function-local static is parsed on the first call, not while the program's global objects
  // are being initialised, so it does not depend on the registry being set up before this file's
  // statics. A failed parse is kept like a good one and is not retried.
  static const Result<facade::ForceFieldMinimizeParams, std::string> parsed = parse_minimize_defaults();
  return defaults_or_internal_error(parsed);
}

PyResult<facade::MmffForceFieldParams> mmff_field_defaults() {
  // Kept apart from the UFF and minimizer defaults, so a bad MMFF row fails only the calls that
  // need MMFF defaults.
  static const Result<facade::MmffForceFieldParams, std::string> parsed = parse_mmff_defaults();
  return defaults_or_internal_error(parsed);
}

PyResult<facade::UffForceFieldParams> uff_field_defaults() {
  static const Result<facade::UffForceFieldParams, std::string> parsed = parse_uff_defaults();
  return defaults_or_internal_error(parsed);
}

}  // namespace

// The failing step of the check as the `UffParameterErrorKind` member in `_kind`, read through the
// class's `kind()` method; no `kind` instance attribute hides that method.
PyError uff_parameter_exception(const errors::UffParameterError& e) {
  // The step is recognised by the kind text of the wrapped cause. Only "ParameterTable" and
  // "Typing" are matched; every other text falls to Preparation, so a new step needs its own
  // branch here or it is reported as Preparation.
  const std::string_view step = errors::ErrorRef::of(e.cause_).kind();
  const auto code = step == "ParameterTable" ? errors::UffParameterErrorKind::ParameterTable
                    : step == "Typing"       ? errors::UffParameterErrorKind::Typing
                                             : errors::UffParameterErrorKind::Preparation;
  PyRef exception = make_exception(ExceptionId::UffParameterError, e.message()).normalize();
  if (auto set = set_error_attribute(exception.get(), "domain", to_python("uff_parameters")); !set)
    return std::move(set).error();
  if (auto set = set_error_attribute(exception.get(), "_kind", enum_member<cls::UffParameterErrorKind>(code)); !set)
    return std::move(set).error();
  // The cause goes through the general `convert_error_source`, not through the force-field road,
  // as this error belongs to the parameter check and not to a persistent field.
  const errors::ErrorRef source = errors::ErrorRef::of(e).source();
  PyException_SetCause(exception.get(),
                       source ? convert_error_source(source).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

// The usual road for a record: ForceFieldError with the record's source as cause. It is also the
// step by which nested records recurse, each call going one source further down.
PyError persistent_forcefield_exception(const ForceFieldError& e) {
  return record_exception(ExceptionId::ForceFieldError, e, errors::ErrorRef::of(e).source());
}

// A UFF build error is not a ForceFieldError record, so it does not go through `record_exception`.
// It brings its own `requested` number, which is copied directly, and only the domain, kind and
// requested attributes are written here.
PyError uff_force_field_exception(const errors::UffForceFieldBuildError& e) {
  PyRef exception = make_exception(ExceptionId::UffForceFieldError, e.message()).normalize();
  if (auto set = set_error_attribute(exception.get(), "domain", to_python("persistent_forcefield")); !set)
    return std::move(set).error();
  if (auto set = set_error_attribute(exception.get(), "_kind", enum_member<cls::MolecularForceFieldErrorKind>(e.kind_));
      !set)
    return std::move(set).error();
  if (auto set = set_error_attribute(exception.get(), "_requested", to_python(e.requested)); !set)
    return std::move(set).error();
  const errors::ErrorRef source = errors::ErrorRef::of(e).source();
  PyException_SetCause(exception.get(),
                       source ? forcefield_error_cause(source).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

// The MMFF build's error as `quillmere.MmffForceFieldError`; its cause is the same record as a
// `quillmere.ForceFieldError`, whose own cause is the record's source.
PyError mmff_force_field_exception(const ForceFieldError& e) {
  // Passing `e` itself as the cause, not its source, is what adds the middle exception. The
  // record's message and attributes therefore appear on both the outer and the inner one.
  return record_exception(ExceptionId::MmffForceFieldError, e, errors::ErrorRef::of(e));
}

namespace bodies {

// Two refusals are possible: an argument that is no unsigned index fails in `read_atom_index`, and
// an index that the field does not accept comes back as a record through `fail_field`.
PyResult<PyRef> MolecularForceField_position(const PersistentForceField& self, PyObject* atom_id) {
  QM_PY_TRY(std::uint64_t atom, read_atom_index(atom_id, MolecularForceFieldErrorKind::InvalidAtomIndex));
  auto p = self.position(atom);
  if (!p) return fail_field(p.error());
  PyRef tuple = PyRef::steal(Py_BuildValue("(ddd)", (*p)[0], (*p)[1], (*p)[2]));
  if (!tuple) return fail(PyError::fetch());
  return tuple;
}

PyResult<PyRef> MolecularForceField_positions(const PersistentForceField& self) { return rows_array(self.positions()); }

PyResult<PyRef> MolecularForceField_set_position_(PersistentForceField& self, PyObject* atom_id, PyObject* position) {
  // Arguments are read in order and the field is changed last, so a refused index or position
  // leaves it as it was. When both are bad, the index error is the one raised.
  QM_PY_TRY(std::uint64_t atom, read_atom_index(atom_id, MolecularForceFieldErrorKind::InvalidAtomIndex));
  QM_PY_TRY(std::vector<double> values, read_float_list(position));
  // The field takes one x, y, z triple. A position of four numbers is refused with `actual` 4 and
  // `expected` 3, and without a cause, since no Python call failed.
  if (values.size() != 3)
    return fail(invalid_input_without_cause(MolecularForceFieldErrorKind::CoordinateShape, values.size(), 3));
  if (auto r = self.set_position(atom, values); !r) return fail_field(r.error());
  return none();
}

PyResult<PyRef> MolecularForceField_set_positions_(PersistentForceField& self, PyObject* positions) {
  auto rows = read_float64_rows(positions);
  // An argument that cannot be read as rows of floats reports 3 expected and keeps the reading
  // error as its cause; the two shape checks below have no cause.
  if (!rows) return fail(invalid_input(MolecularForceFieldErrorKind::CoordinateShape, std::move(rows).error(), {}, 3));
  // The number of dimensions is checked before the columns, and the two report different
  // quantities under the same kind. A flat array gives `actual` 1 and `expected` 2; a 5 by 2 array
  // passes here and then gives `actual` 2 and `expected` 3.
  if (rows->dimensions != 2) {
    return fail(invalid_input_without_cause(MolecularForceFieldErrorKind::CoordinateShape,
                                            static_cast<std::uint64_t>(rows->dimensions), 2));
  }
  if (rows->columns != 3) {
    return fail(invalid_input_without_cause(MolecularForceFieldErrorKind::CoordinateShape, rows->columns, 3));
  }
  // The row count goes along with the flat values and is not compared with the number of atoms
  // here; a refusal by the field comes back as its record.
  if (auto r = self.set_positions(rows->values, rows->rows); !r) return fail_field(r.error());
  return none();
}

PyResult<PyRef> MolecularForceField_fixed_atoms(const PersistentForceField& self) {
  const auto& fixed = self.fixed_atoms();
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(fixed.size())));
  if (!tuple) return fail(PyError::fetch());
  for (std::size_t k = 0; k < fixed.size(); ++k) {
    // If a conversion fails midway, the tuple is released with its remaining slots still null,
    // which CPython allows. Each finished item is handed over by `release()`, because
    // PyTuple_SET_ITEM takes the reference.
    QM_PY_TRY(PyRef item, to_python(fixed[k]));
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), item.release());  // steals
  }
  return tuple;
}

// Accepts any iterable, generators included. All indices are collected before the field is
// touched, so a bad item in the middle leaves the fixed atoms unchanged. Duplicates and an empty
// list are passed on as given.
PyResult<PyRef> MolecularForceField_set_fixed_atoms_(PersistentForceField& self, PyObject* atom_ids) {
  constexpr auto kind = MolecularForceFieldErrorKind::InvalidFixedAtom;
  PyRef iterator = PyRef::steal(PyObject_GetIter(atom_ids));
  if (!iterator) return fail(invalid_input(kind, PyError::fetch()));
  std::vector<std::uint64_t> atoms;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    QM_PY_TRY(std::uint64_t atom, read_atom_index(item.get(), kind));
    atoms.push_back(atom);
  }
  // PyIter_Next returns null both at the end and when the iterator raises, so the loop alone
  // cannot tell a complete list from a broken one. Without this test, an iterator failing after
  // two atoms would fix just those two.
  if (PyErr_Occurred()) return fail(invalid_input(kind, PyError::fetch()));
  if (auto r = self.set_fixed_atoms(atoms); !r) return fail_field(r.error());
  return none();
}

PyResult<PyRef> MolecularForceField_energy(const PersistentForceField& self) {
  auto e = self.energy();
  if (!e) return fail_field(e.error());
  return to_python(*e);
}

PyResult<PyRef> MolecularForceField_gradient(const PersistentForceField& self) {
  auto g = self.gradient();
  if (!g) return fail_field(g.error());
  // The field returns the gradient as flat numbers; `rows_array` gives it the same n by 3 layout
  // as `positions`, so rows of the two correspond.
  return rows_array(*g);
}

PyResult<PyRef> MolecularForceField_energy_gradient(const PersistentForceField& self) {
  // Energy and gradient come from one call and are moved together into the result object; the
  // gradient stays flat there and is shaped when the property is read.
  auto both = self.energy_gradient();
  if (!both) return fail_field(both.error());
  return create_class_object<cls::ForceFieldEnergyGradient>(*std::move(both));
}

PyResult<PyRef> MolecularForceField_minimize_with_params_(PersistentForceField& self,
                                                          ClassArg<cls::ForceFieldMinimizeParams> params) {
  // No defaults are looked up here: the params object was completed by its constructor, so its
  // three values are used as they are.
  auto outcome = self.minimize(*params);
  if (!outcome) return fail_field(outcome.error());
  return create_class_object<cls::ForceFieldMinimizeOutcome>(*std::move(outcome));
}

PyResult<PyRef> MolecularForceField_minimize_(PersistentForceField& self, std::optional<std::uint32_t> max_iterations,
                                              std::optional<double> force_tolerance,
                                              std::optional<double> energy_tolerance) {
  // The defaults are fetched even when all three arguments are given, so a registry defect fails
  // this call too.
  QM_PY_TRY(const facade::ForceFieldMinimizeParams defaults, minimize_defaults());
  // Each omitted argument is filled on its own, so passing only `force_tolerance` keeps the
  // registered iteration count and energy tolerance. An explicit 0 counts as given and is not
  // replaced by the default.
  auto outcome = self.minimize(facade::ForceFieldMinimizeParams{max_iterations.value_or(defaults.max_iterations),
                                                                force_tolerance.value_or(defaults.force_tolerance),
                                                                energy_tolerance.value_or(defaults.energy_tolerance)});
  if (!outcome) return fail_field(outcome.error());
  return create_class_object<cls::ForceFieldMinimizeOutcome>(*std::move(outcome));
}

PyResult<PyRef> ForceFieldEnergyGradient_energy(const facade::ForceFieldEnergyGradient& self) {
  return to_python(self.energy);
}
PyResult<PyRef> ForceFieldEnergyGradient_gradient(const facade::ForceFieldEnergyGradient& self) {
  // The stored gradient is flat, so its row shape is made on access.
  return rows_array(self.gradient);
}

PyResult<facade::ForceFieldMinimizeParams> ForceFieldMinimizeParams_tp_new(std::optional<std::uint32_t> max_iterations,
                                                                           std::optional<double> force_tolerance,
                                                                           std::optional<double> energy_tolerance) {
  // Fills omitted values by the same rule as the keyword form of `minimize`. A change to the rule
  // has to be made in both places, or the two ways of calling would minimize with different
  // settings.
  QM_PY_TRY(const facade::ForceFieldMinimizeParams defaults, minimize_defaults());
  return facade::ForceFieldMinimizeParams{max_iterations.value_or(defaults.max_iterations),
                                          force_tolerance.value_or(defaults.force_tolerance),
                                          energy_tolerance.value_or(defaults.energy_tolerance)};
}

PyResult<facade::UffForceFieldParams> UffForceFieldParams_tp_new(
    std::optional<std::uint64_t> conformer_id, std::optional<double> vdw_threshold,
    std::optional<bool> ignore_interfragment_interactions) {
  QM_PY_TRY(const facade::UffForceFieldParams defaults, uff_field_defaults());
  // `conformer_id` is the one field without a fallback: when omitted it stays empty, in line with
  // the "none" that `parse_uff_defaults` demands of the registry.
  return facade::UffForceFieldParams{
      conformer_id, vdw_threshold.value_or(defaults.vdw_threshold),
      ignore_interfragment_interactions.value_or(defaults.ignore_interfragment_interactions)};
}

PyResult<PyRef> Molecule_uff_force_field_with_params(const facade::Molecule& self,
                                                     ClassArg<cls::UffForceFieldParams> params) {
  auto field = facade::uff_force_field_with_params(self, *params);
  // Build errors take the UffForceFieldError road, while errors from methods called later on the
  // finished field are raised as ForceFieldError.
  if (!field) return fail(uff_force_field_exception(field.error()));
  return create_class_object<cls::MolecularForceField>(*std::move(field));
}

PyResult<PyRef> Molecule_uff_force_field(const facade::Molecule& self, std::optional<std::uint64_t> conformer_id,
                                         std::optional<double> vdw_threshold,
                                         std::optional<bool> ignore_interfragment_interactions) {
  QM_PY_TRY(const facade::UffForceFieldParams defaults, uff_field_defaults());
  // The record is completed here in the same way as in the UffForceFieldParams constructor, so
  // both forms of the call reach the facade with equal values. The two fills must be kept in step.
  auto field = facade::uff_force_field_with_params(
      self, facade::UffForceFieldParams{
                conformer_id, vdw_threshold.value_or(defaults.vdw_threshold),
                ignore_interfragment_interactions.value_or(defaults.ignore_interfragment_interactions)});
  if (!field) return fail(uff_force_field_exception(field.error()));
  return create_class_object<cls::MolecularForceField>(*std::move(field));
}

PyResult<facade::MmffForceFieldParams> MmffForceFieldParams_tp_new(
    std::optional<std::uint64_t> conformer_id, std::optional<std::string_view> mmff_variant,
    std::optional<double> non_bonded_threshold, std::optional<bool> ignore_interfragment_interactions) {
  // Only a name given by the caller is checked, and this happens before the defaults are read, so
  // a refused name is reported first. An omitted name takes the registered variant.
  if (mmff_variant) {
    QM_PY_TRY_VOID(check_mmff_variant_name(*mmff_variant));
  }
  QM_PY_TRY(const facade::MmffForceFieldParams defaults, mmff_field_defaults());
  // The variant is copied into an owned string because the argument is only a view, while the
  // record lives on inside the Python object.
  return facade::MmffForceFieldParams{
      conformer_id, mmff_variant ? std::string(*mmff_variant) : defaults.mmff_variant,
      non_bonded_threshold.value_or(defaults.non_bonded_threshold),
      ignore_interfragment_interactions.value_or(defaults.ignore_interfragment_interactions)};
}

PyResult<PyRef> Molecule_mmff_force_field_with_params(const facade::Molecule& self,
                                                      ClassArg<cls::MmffForceFieldParams> params) {
  auto field = facade::mmff_force_field_with_params(self, *params);
  if (!field) return fail(mmff_force_field_exception(field.error()));
  return create_class_object<cls::MolecularForceField>(*std::move(field));
}

PyResult<PyRef> Molecule_mmff_force_field(const facade::Molecule& self, std::optional<std::uint64_t> conformer_id,
                                          std::optional<std::string_view> mmff_variant,
                                          std::optional<double> non_bonded_threshold,
                                          std::optional<bool> ignore_interfragment_interactions) {
  // Calls the constructor body directly, so the keyword form shares its name check and defaults
  // and needs no second copy of them.
  QM_PY_TRY(
      facade::MmffForceFieldParams params,
      MmffForceFieldParams_tp_new(conformer_id, mmff_variant, non_bonded_threshold, ignore_interfragment_interactions));
  auto field = facade::mmff_force_field_with_params(self, params);
  if (!field) return fail(mmff_force_field_exception(field.error()));
  return create_class_object<cls::MolecularForceField>(*std::move(field));
}

PyResult<facade::UffEvaluationParams> UffEvaluationParams_tp_new(double vdw_threshold,
                                                                 std::optional<std::int32_t> conformer_id,
                                                                 bool ignore_interfragment_interactions) {
  std::optional<std::uint64_t> id;
  // None and a negative number both mean that no conformer is selected: -1 gives an empty id, 0
  // gives 0 and 3 gives 3. The test must come before the cast, which would turn -1 into 2**64 - 1.
  if (conformer_id && *conformer_id >= 0) id = static_cast<std::uint64_t>(*conformer_id);
  return facade::UffEvaluationParams{id, vdw_threshold, ignore_interfragment_interactions};
}

PyResult<PyRef> Molecule_uff_energy_gradient(const facade::Molecule& self) {
  // The empty braces take the facade record's own initial values; the registry defaults of the
  // persistent force fields play no part in one-shot evaluation.
  auto r = facade::uff_energy_gradient_with_params(self, {});
  if (!r) return fail_with(r.error());
  return create_class_object<cls::UffEnergyGradient>(*std::move(r));
}

PyResult<PyRef> Molecule_uff_energy_gradient_with_params(const facade::Molecule& self,
                                                         ClassArg<cls::UffEvaluationParams> params) {
  auto r = facade::uff_energy_gradient_with_params(self, *params);
  if (!r) return fail_with(r.error());
  return create_class_object<cls::UffEnergyGradient>(*std::move(r));
}

// The check's own failure becomes UffParameterQueryError "Parameters" over a UffParameterError whose
// kind names the failing step; a derived-cache failure becomes "Cache" over the OperationError.
PyResult<PyRef> Molecule_uff_has_all_molecule_params(const facade::Molecule& self) {
  auto answer = facade::uff_has_all_molecule_params(self);
  // Both true and false are proper answers and are returned as a bool; an exception is raised only
  // when the check itself could not be carried out.
  if (answer) return to_python(*answer);
  const facade::UffParameterCheckError& failure = answer.error();
  // Builds the outer exception for either failure. The annotation receives an empty error
  // reference, because the cause has already been converted by the caller and is attached by hand
  // afterwards.
  const auto query = [](std::string message, std::string_view kind, PyError cause) {
    PyError pending = annotate_python_error(make_exception(ExceptionId::UffParameterQueryError, std::move(message)),
                                            "uff_parameters", kind, errors::ErrorRef{});
    PyRef exception = pending.normalize();
    PyException_SetCause(exception.get(), cause.normalize().release());  // steals
    return PyError::from_exception(std::move(exception));
  };
  if (const auto* cache = std::get_if<errors::OperationError>(&failure)) {
    return fail(query(cache->message(), "Cache", library_error(*cache)));
  }
  // After the cache case, UffParameterError is taken to be the only alternative left. If the
  // variant gained a third one, std::get would throw std::bad_variant_access here.
  const auto& parameters = std::get<errors::UffParameterError>(failure);
  return fail(query(parameters.message(), "Parameters", uff_parameter_exception(parameters)));
}

PyResult<facade::MmffEvaluationParams> MmffEvaluationParams_tp_new(std::string_view mmff_variant,
                                                                   double non_bonded_threshold,
                                                                   std::optional<std::int32_t> conformer_id,
                                                                   bool ignore_interfragment_interactions) {
  // The variant is a plain argument here, not an optional one, so it is checked on every
  // construction, before the conformer id is looked at.
  QM_PY_TRY_VOID(check_mmff_variant_name(mmff_variant));
  std::optional<std::uint64_t> id;
  // Follows the UFF evaluation rule: None and negative ids select no conformer, and the sign is
  // tested before the cast to unsigned.
  if (conformer_id && *conformer_id >= 0) id = static_cast<std::uint64_t>(*conformer_id);
  return facade::MmffEvaluationParams{std::string(mmff_variant), non_bonded_threshold, id,
                                      ignore_interfragment_interactions};
}

// None, without an exception, when MMFF cannot type the molecule.
PyResult<PyRef> Molecule_mmff_energy_gradient_with_params(const facade::Molecule& self,
                                                          ClassArg<cls::MmffEvaluationParams> params) {
  auto r = facade::mmff_energy_gradient_with_params(self, *params);
  if (!r) return fail_with(r.error());
  // The result has two layers: the outer one holds an error, the inner one may be empty. Both
  // tests must come before the double dereference below, which needs a value in each layer.
  if (!*r) return none();
  return create_class_object<cls::MmffEnergyGradient>(**std::move(r));
}

PyResult<PyRef> Molecule_mmff_energy_gradient(const facade::Molecule& self) {
  // As in the UFF form without parameters, the values come from the facade record's own
  // initialisers, and the variant name is not passed through `check_mmff_variant_name`.
  auto r = facade::mmff_energy_gradient_with_params(self, {});
  if (!r) return fail_with(r.error());
  if (!*r) return none();
  return create_class_object<cls::MmffEnergyGradient>(**std::move(r));
}

PyResult<PyRef> MmffEnergyGradient_energy(const facade::MmffEnergyGradient& self) { return to_python(self.energy); }
// Unlike the gradient of ForceFieldEnergyGradient, this one goes through `to_python` as stored and
// is not reshaped by `rows_array`; the UFF getter below does the same.
PyResult<PyRef> MmffEnergyGradient_gradient(const facade::MmffEnergyGradient& self) { return to_python(self.gradient); }

PyResult<PyRef> UffEnergyGradient_energy(const facade::UffEnergyGradient& self) { return to_python(self.energy); }
PyResult<PyRef> UffEnergyGradient_gradient(const facade::UffEnergyGradient& self) { return to_python(self.gradient); }

}  // namespace bodies
}  // namespace quillmere::py
