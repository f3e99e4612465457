// SD records from Python: SdfGraph, SdfRecord, the forward SdfRecordStream, the indexed SdfDataset
// with its iterator, selections and record metadata, the SdfReader with both batch iterators, and
// the MoleculeBatch readers of SD text, SD files and dataset records.
#include "batch/py_batch.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"

#include "quillmere/facade/batch/sdf_batch.hpp"
#include "quillmere/facade/io/file_access.hpp"
#include "quillmere/facade/io/sdf_dataset.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/sdf_records.hpp"

namespace quillmere::py {

namespace {

// These two strings are what `kind` returns to Python and also what the wrong-kind error carries
// as expected and actual, so rewording one changes both places.
constexpr const char* k_molecule_kind = "molecule";
constexpr const char* k_query_kind = "query_graph";

// The shared last step for each call that produces one record: a library failure becomes the
// Python exception, and a record is moved into its new Python object, not copied.
PyResult<PyRef> sdf_record_object(Result<facade::SdfRecord, errors::SdfError> record) {
  if (!record) return fail_with(record.error());
  return create_class_object<cls::SdfRecord>(*std::move(record));
}

// A record written with its notes collected; each thing the text left out is one RuntimeWarning,
// as for the molecule writers.
template <class Write>
PyResult<PyRef> record_text(Write write) {
  // The writer fills `notes` while it runs, so they are read only once it has returned. A failed
  // write returns before the loop, and its notes are dropped without a warning.
  io::mol_write_detail::WriteNotes notes;
  Result<std::string, errors::MolecularIoError> text = write(&notes);
  if (!text) return fail_with(text.error());
  for (const std::string& note : notes) {
    // PyErr_WarnEx returns a negative value when the warning filters turn the warning into an
    // exception. With two notes and an "error" filter, the first note raises, the second is never
    // issued and the finished text is discarded; under the default filters the text is still
    // returned.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, note.c_str(), 1) < 0) return fail(PyError::fetch());
  }
  return to_python(std::string_view(*text));
}

// Argument order matters: first the kind the caller asked for, then the kind the record holds.
// Asking a query record for its molecule passes "molecule" and then "query_graph".
PyResult<PyRef> wrong_kind(const char* expected, const char* actual) {
  return fail_with(errors::SdfError(errors::SdfError::WrongGraphKind{.expected = expected, .actual = actual}));
}

// A template because the groups come from two places, a molecule's topology and a query graph's
// own member, whose container types need not match. Each group is copied, so changing a list item
// from Python does not reach the record.
template <class Groups>
PyResult<PyRef> substance_group_copies(const Groups& groups) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (const model::SubstanceGroup& group : groups) {
    QM_PY_TRY(PyRef item, create_class_object<cls::SubstanceGroup>(model::SubstanceGroup(group)));
    // PyList_Append takes a reference of its own, so `item` still releases its reference at the
    // end of each turn and the list is left as the owner.
    if (PyList_Append(list.get(), item.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

// The next record of the stream, or a null reference at the end of the input.
PyResult<PyRef> stream_step(facade::SdfRecordStream& stream) {
  // Taken before the read, so it counts the records consumed ahead of this one and serves as the
  // new record's index.
  const std::uint64_t index = stream.records_consumed();
  // The record is finished where the stream reads it. The input may be a pipe that a thread of
  // this process writes, which must run while the read waits for it.
  std::optional<io::MolPostRecord> read;
  // The lambda runs without the interpreter lock, so it must not touch a Python object or raise an
  // exception. It only fills `read` and returns a result; turning an error into an exception waits
  // until the lock is held again.
  auto found = without_interpreter_lock([&] { return stream.next_into(read); });
  if (!found) return fail_with(facade::sdf_error_from_read(std::move(found).error()));
  // A null reference without an exception set is how a step reports the end. `__next__` passes it
  // on, where Python takes it as StopIteration, while `next_record` turns it into None.
  if (!*found) return PyRef();
  // The record is built in the object's own memory rather than moved there.
  QM_PY_TRY(PyTypeObject * type, class_type<cls::SdfRecord>());
  // The callback constructs the record in `storage`, the memory inside the new Python object. It
  // runs with the lock held, and it may unwrap `read` only because `next_into` has just answered
  // true. A failure here comes after the stream has read the record, so the error replaces that
  // record and not the end of the input.
  return emplace_class_object<cls::SdfRecord>(type, [&](facade::SdfRecord* storage) -> PyResult<void> {
    if (auto made = facade::finish_sdf_record_at(*std::move(read), index, storage); !made)
      return fail_with(made.error());
    return {};
  });
}

// Both open methods end here. The stream is wrapped in a slot and not stored bare, so that
// `batches` can later take it out and leave an empty slot behind.
PyResult<PyRef> open_stream(std::string_view path, const io::SdfReadParams& params) {
  auto stream = facade::SdfRecordStream::open(path, params);
  if (!stream) return fail_with(stream.error());
  return create_class_object<cls::SdfRecordStream>(SdfStreamSlot{*std::move(stream)});
}

// One message for each out-of-range position, whether it came from a scalar key, a position list
// or `metadata`.
PyError dataset_index_out_of_range() { return PyError::lazy(PyExc_IndexError, "SdfDataset index out of range"); }

// A position counted from the end when negative, checked against the number of records.
PyResult<std::uint64_t> dataset_position(long long value, int overflow, std::uint64_t count) {
  // The count is made signed before comparing; against an unsigned count a negative value would
  // convert to a huge one. With 10 records, -3 becomes 7, -11 becomes -1 and is refused, and 10 is
  // refused as it stands. With no records, every position is refused.
  const auto n = static_cast<long long>(count);
  // PyLong_AsLongLongAndOverflow reports a too-large integer through this flag and returns -1
  // without raising. The flag must therefore be tested first, or 2**70 would be read as -1 and
  // select the last record. Callers that have already converted the value pass 0.
  if (overflow != 0) return fail(dataset_index_out_of_range());
  if (value < 0) value += n;
  if (value < 0 || value >= n) return fail(dataset_index_out_of_range());
  return static_cast<std::uint64_t>(value);
}

// Takes the index and the parameters separately, so the same path serves the dataset's own
// parameters and those given for a single call.
PyResult<PyRef> dataset_record(const facade::SdfDatasetIndex& index, std::uint64_t position,
                               const io::SdfReadParams& params) {
  return sdf_record_object(facade::read_dataset_record(index, position, params));
}

// Called after the lock is held again: both the exception and the new object need the interpreter.
PyResult<PyRef> dataset_object(Result<facade::SdfDataset, errors::MolecularIoError> dataset) {
  if (!dataset) return fail_with(dataset.error());
  return create_class_object<cls::SdfDataset>(*std::move(dataset));
}

// PyTuple_Pack takes its own references to the two integers, so `a` and `b` release theirs on
// return and the tuple keeps the values.
PyResult<PyRef> int_pair(std::uint64_t first, std::uint64_t second) {
  QM_PY_TRY(PyRef a, to_python(first));
  QM_PY_TRY(PyRef b, to_python(second));
  PyRef pair = PyRef::steal(PyTuple_Pack(2, a.get(), b.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}

// The equal length checked first is what allows `b[i]` to be indexed by the length of `a`. Only A
// to Z are folded, without regard to the locale: "2D" matches "2d" because the digit compares as
// it is and 'D' becomes 'd'.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Spaces are not trimmed, so "3D" is accepted and " 3d" is refused. The error quotes the text as
// the caller wrote it.
PyResult<io::SdfCoordinateMode> parse_sdf_coordinate_mode(std::string_view text) {
  if (equals_ignoring_ascii_case(text, "auto")) return io::SdfCoordinateMode::Preserve;
  if (equals_ignoring_ascii_case(text, "2d")) return io::SdfCoordinateMode::Require2D;
  if (equals_ignoring_ascii_case(text, "3d")) return io::SdfCoordinateMode::Require3D;
  return fail(
      PyError::value_error("unsupported coordinate_dim '" + std::string(text) + "', expected one of: auto, 2d, 3d"));
}

// The read parameters of the keyword forms: an absent flag is on.
PyResult<io::SdfReadParams> build_sdf_read_params(std::optional<bool> sanitize, std::optional<bool> remove_hs,
                                                  std::optional<bool> strict_parsing, std::string_view coordinate_dim) {
  // The mode is parsed before the parameters are filled, so a bad `coordinate_dim` is the first
  // error the keyword forms report from here, ahead of a refused error mode or job count.
  QM_PY_TRY(io::SdfCoordinateMode mode, parse_sdf_coordinate_mode(coordinate_dim));
  io::SdfReadParams params;
  // An absent flag and an explicit True give the same result; only an explicit False turns a step
  // off.
  params.sanitize = sanitize.value_or(true);
  params.remove_hydrogens = remove_hs.value_or(true);
  params.strict_parsing = strict_parsing.value_or(true);
  // These two settings have no keyword in the forms that use this function, so they are set here
  // outright and do not depend on the defaults of SdfReadParams.
  params.expand_attachment_points = false;
  params.process_property_lists = true;
  params.coordinate_mode = mode;
  return params;
}

// Raised by each use of a stream whose slot has been emptied by `batches`: reading on, iterating,
// asking for its counters, or calling `batches` a second time.
PyError stream_transferred() { return PyError::runtime_error("SDF stream has been transferred to a batch iterator"); }

// The pointer leads into the slot and is valid only until the slot is emptied, so callers fetch it
// anew in each call and do not keep it.
PyResult<facade::SdfRecordStream*> open_stream_of(SdfStreamSlot& slot) {
  if (!slot.stream) return fail(stream_transferred());
  return &*slot.stream;
}
PyResult<const facade::SdfRecordStream*> open_stream_of(const SdfStreamSlot& slot) {
  if (!slot.stream) return fail(stream_transferred());
  return &*slot.stream;
}

// For batches that do not come from reading a file: the failure stays a plain validation
// exception, with no attempt to find a file error in it.
PyResult<PyRef> batch_or_raise(Result<facade::MoleculeBatch, errors::BatchValidationError> batch) {
  if (!batch) return fail(batch_validation_exception(batch.error()));
  return create_class_object<cls::MoleculeBatch>(*std::move(batch));
}

// A failed read into a batch: a file that cannot be opened or read fails as one record error, as the
// batch readers do, and also as open() would, so that `except OSError` sees it too; failures of its
// records stay a plain BatchValidationError. `path` names the file when the error does not.
PyError batch_read_exception(const errors::BatchValidationError& error, std::string_view path) {
  // A cheap first test for the shape of a file failure. A file whose only bad record is the first
  // one also passes it, so the source chain below has the last word: without an operating system
  // error in it, the plain exception at the end is used.
  if (error.record_errors.size() == 1 && error.record_errors.front().index == 0) {
    const errors::MolecularIoError* file = nullptr;
    // Walks from the record error towards its root cause, remembering the latest MolecularIoError
    // on the way, since that outer link is the one that can hold the path. For a chain of
    // MolecularIoError then IoError, the first turn sets `file` and the second finds the system
    // code and message.
    for (errors::ErrorRef e = error.record_errors.front().source(); e; e = e.source()) {
      if (const auto* io = e.as<errors::MolecularIoError>()) file = io;
      if (const auto* io = e.as<errors::IoError>())
        if (const auto* os = io->get_if<errors::IoError::Os>()) {
          // `file` may be null, or may be a MolecularIoError of a kind without a path; in both
          // cases the caller's `path` names the file.
          const auto* opened = file ? file->get_if<errors::MolecularIoError::Io>() : nullptr;
          return batch_file_exception(error, os->code, os->message, opened ? std::string_view(opened->path) : path);
        }
    }
  }
  return batch_validation_exception(error);
}

// Same as `batch_or_raise`, but for reads that start from a path, so that a failure to open or
// read the file can also be caught as an OSError.
PyResult<PyRef> file_batch_or_raise(Result<facade::MoleculeBatch, errors::BatchValidationError> batch,
                                    const std::string& path) {
  if (!batch) return fail(batch_read_exception(batch.error(), path));
  return create_class_object<cls::MoleculeBatch>(*std::move(batch));
}

// One step of a batch iterator: the next batch, or a null reference at the end. The forward one
// reads its stream without the lock.
PyResult<PyRef> batch_object_or_end(Result<std::optional<facade::MoleculeBatch>, errors::BatchValidationError> next) {
  // Two layers are unwrapped in turn: an error in the result raises, and an empty optional means
  // the batches have run out. Only after both checks may the double dereference move the batch
  // out.
  if (!next) return fail(batch_validation_exception(next.error()));
  if (!next->has_value()) return PyRef();
  return create_class_object<cls::MoleculeBatch>(**std::move(next));
}
PyResult<PyRef> batch_step(facade::SdfStreamBatches& batches) {
  // The lock is let go for `next()` alone and is held again before the result becomes an exception
  // or a Python object.
  return batch_object_or_end(without_interpreter_lock([&] { return batches.next(); }));
}
// Overloaded on the iterator type, so `next_batch` and `__next__` have the same body for both
// iterators. This one keeps the interpreter lock throughout.
PyResult<PyRef> batch_step(facade::SdfDatasetBatches& batches) { return batch_object_or_end(batches.next()); }

// Used by the `batches` methods of SdfReader and SdfDataset, where a bad size is a ValueError.
// `SdfRecordStream.batches` reports the same message as a batch validation exception instead.
PyError size_value_error() { return PyError::value_error(std::string(facade::k_size_message)); }
PyError n_jobs_value_error() { return PyError::value_error(std::string(facade::k_n_jobs_message)); }

// Subscripts have no place to pass an error mode, so it is fixed to Raise here;
// `from_dataset_indices` is the form in which the caller chooses.
PyResult<PyRef> dataset_selection(const facade::SdfDataset& dataset, const std::vector<std::uint64_t>& positions) {
  return batch_or_raise(facade::collect_dataset_records(dataset, positions, facade::BatchErrorMode::Raise));
}

PyResult<std::vector<std::uint64_t>> slice_positions(PyObject* slice, std::uint64_t count) {
  Py_ssize_t start = 0;
  Py_ssize_t stop = 0;
  Py_ssize_t step = 0;
  // Unpacking can run the `__index__` of the slice's parts, and it raises for a step of 0, so the
  // length calculation below never sees one.
  if (PySlice_Unpack(slice, &start, &stop, &step) < 0) return fail(PyError::fetch());
  // Clips the bounds to the dataset and returns how many positions remain, as for a Python list.
  // For 5 records and [::-2], start becomes 4, stop -1 and the length 3, giving positions 4, 2, 0.
  // A slice beyond the end gives length 0 and no error.
  const Py_ssize_t length = PySlice_AdjustIndices(static_cast<Py_ssize_t>(count), &start, &stop, step);
  std::vector<std::uint64_t> positions;
  positions.reserve(static_cast<std::size_t>(length));
  // Driven by the computed length and not by comparing with `stop`, so one loop serves both
  // directions.
  for (Py_ssize_t i = 0, at = start; i < length; ++i, at += step) positions.push_back(static_cast<std::uint64_t>(at));
  return positions;
}

// A mask when every item is a bool (its length must be the dataset's), else a list of positions in
// which a bool is refused; the first offending item decides the error.
PyResult<std::vector<std::uint64_t>> sequence_positions(PyObject* key, std::uint64_t count) {
  // A str passes the sequence check below, so without this line "012" would be taken apart into
  // characters and fail with a less helpful message.
  if (PyUnicode_Check(key)) return fail(PyError::type_error("Can't extract `str` to `Vec`"));
  if (!PySequence_Check(key)) {
    return fail(
        PyError::type_error(std::string("'") + Py_TYPE(key)->tp_name + "' object cannot be converted to 'Sequence'"));
  }
  // A list or tuple comes back as itself with a new reference; another kind of sequence is first
  // copied into a list. The item pointers taken below are borrowed from `items`, which must
  // therefore stay alive until the function returns.
  PyRef items = PyRef::steal(PySequence_Fast(key, "SdfDataset subscripts must be sequences"));
  if (!items) return fail(PyError::fetch());
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  PyObject** item = PySequence_Fast_ITEMS(items.get());
  std::vector<std::uint64_t> positions;
  // An empty sequence is not a mask: it falls through to the position list and selects nothing,
  // whatever the size of the dataset. The scan stops at the first item that is not a bool.
  bool mask = n > 0;
  for (Py_ssize_t i = 0; i < n && mask; ++i) mask = PyBool_Check(item[i]);
  if (mask) {
    if (static_cast<std::uint64_t>(n) != count) {
      return fail(PyError::lazy(PyExc_IndexError, "boolean mask length " + std::to_string(n) +
                                                      " does not match SdfDataset length " + std::to_string(count)));
    }
    // Positions come out in ascending order, one for each True: [True, False, True] over three
    // records gives 0 and 2.
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (item[i] == Py_True) positions.push_back(static_cast<std::uint64_t>(i));
    }
    return positions;
  }
  positions.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Python's bool is a subclass of int, so PyNumber_Index would accept True as position 1; the
    // test has to come first. With 5 records, [9, True] fails on the 9 as out of range, while
    // [True, 9] fails on the mixed types.
    if (PyBool_Check(item[i])) {
      return fail(PyError::type_error("SdfDataset index lists must not mix bool and int values"));
    }
    // Accepts each object that has `__index__`, such as integer scalars of other libraries, and
    // refuses floats with a TypeError.
    PyRef integer = PyRef::steal(PyNumber_Index(item[i]));
    if (!integer) return fail(PyError::fetch());
    // An integer that does not fit in 64 bits raises OverflowError here, whereas the same integer
    // as a scalar key gives IndexError. Since -1 is also a valid position, PyErr_Occurred tells
    // the two meanings apart.
    const long long value = PyLong_AsLongLong(integer.get());
    if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
    QM_PY_TRY(std::uint64_t position, dataset_position(value, 0, count));
    // Order and duplicates are kept: [-1, 0, 0] over 5 records yields 4, 0, 0.
    positions.push_back(position);
  }
  return positions;
}

}  // namespace

namespace bodies {

// ---------------------------------------------------------------------------------------------
// SdfGraph

PyResult<PyRef> SdfGraph_get_kind(const SdfGraphValue& self) {
  return to_python(std::holds_alternative<facade::Molecule>(self) ? k_molecule_kind : k_query_kind);
}

// Asking a graph for the kind it does not hold gives None, unlike the methods of the same names on
// SdfRecord, which raise.
PyResult<PyRef> SdfGraph_get_molecule(const SdfGraphValue& self) {
  const auto* molecule = std::get_if<facade::Molecule>(&self);
  if (molecule == nullptr) return none();
  return create_class_object<cls::Molecule>(facade::Molecule(*molecule));
}

PyResult<PyRef> SdfGraph_get_query_graph(const SdfGraphValue& self) {
  const auto* query = std::get_if<model::QueryGraph>(&self);
  if (query == nullptr) return none();
  return create_class_object<cls::QueryGraph>(model::QueryGraph(*query));
}

// ---------------------------------------------------------------------------------------------
// SdfRecord

PyResult<PyRef> SdfRecord_index(const facade::SdfRecord& self) { return to_python(self.index); }

PyResult<PyRef> SdfRecord_title(const facade::SdfRecord& self) {
  // No name gives None, while a name that is present but empty is still decoded and returned as
  // text.
  const std::optional<std::string>& name = self.properties().name;
  if (!name) return none();
  return decode_utf8_strict(*name);
}

// A record holds either a molecule or a query graph. This method relies on that: when `molecule()`
// is null, the query graph pointer is dereferenced without another test.
PyResult<PyRef> SdfRecord_graph(const facade::SdfRecord& self) {
  if (const facade::Molecule* molecule = self.molecule())
    return create_class_object<cls::SdfGraph>(SdfGraphValue(*molecule));
  return create_class_object<cls::SdfGraph>(SdfGraphValue(*self.query_graph()));
}

// The caller has asked for one particular kind, so a query record raises an error naming both
// kinds. Callers that do not know the kind can go through `graph`, which accepts either.
PyResult<PyRef> SdfRecord_molecule(const facade::SdfRecord& self) {
  const facade::Molecule* molecule = self.molecule();
  if (molecule == nullptr) return wrong_kind(k_molecule_kind, k_query_kind);
  return create_class_object<cls::Molecule>(facade::Molecule(*molecule));
}

PyResult<PyRef> SdfRecord_query_graph(const facade::SdfRecord& self) {
  const model::QueryGraph* query = self.query_graph();
  if (query == nullptr) return wrong_kind(k_query_kind, k_molecule_kind);
  return create_class_object<cls::QueryGraph>(model::QueryGraph(*query));
}

PyResult<PyRef> SdfRecord_data_fields(const facade::SdfRecord& self) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  // Fields keep the record's order and repeated names stay as separate pairs, which a dict could
  // not hold. One name or value that fails to decode fails the whole list.
  for (const model::SdfDataField& field : self.data_fields) {
    QM_PY_TRY(PyRef name, decode_utf8_strict(field.name));
    QM_PY_TRY(PyRef value, decode_utf8_strict(field.value));
    PyRef pair = PyRef::steal(PyTuple_Pack(2, name.get(), value.get()));
    // The two failures share one exit because both leave a Python exception set; the short circuit
    // keeps a null pair from reaching PyList_Append.
    if (!pair || PyList_Append(list.get(), pair.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

// The first field with exactly this name wins, so a repeated name needs `data_fields` to reach the
// later values. Only the value returned is decoded, so an undecodable field elsewhere does not
// matter here. A missing name gives None.
PyResult<PyRef> SdfRecord_data_field(const facade::SdfRecord& self, std::string_view name) {
  for (const model::SdfDataField& field : self.data_fields) {
    if (field.name == name) return decode_utf8_strict(field.value);
  }
  return none();
}

PyResult<PyRef> SdfRecord_properties(const facade::SdfRecord& self) {
  // A clone is handed out, so the returned properties object is separate from the one the record
  // holds.
  return create_class_object<cls::MoleculeProperties>(self.properties().clone());
}

PyResult<PyRef> SdfRecord_substance_groups(const facade::SdfRecord& self) {
  if (const facade::Molecule* molecule = self.molecule()) {
    return substance_group_copies(molecule->topology().substance_groups());
  }
  return substance_group_copies(self.query_graph()->substance_groups);
}

PyResult<PyRef> SdfRecord_source_coordinate_dim(const facade::SdfRecord& self) {
  if (!self.source_coordinate_dim) return none();
  return enum_member<cls::CoordinateDimension>(*self.source_coordinate_dim);
}

PyResult<PyRef> SdfRecord_to_mol(const facade::SdfRecord& self) {
  // `{}` stands for default write parameters; the form with parameters differs in nothing else.
  // The lambda takes `notes` from `record_text`, which is how left-out data turns into warnings.
  return record_text([&](auto* notes) { return facade::sdf_record_to_mol_block(self, {}, notes); });
}
PyResult<PyRef> SdfRecord_to_mol_with_params(const facade::SdfRecord& self, ClassArg<cls::MolBlockWriteParams> params) {
  return record_text([&](auto* notes) { return facade::sdf_record_to_mol_block(self, *params, notes); });
}
PyResult<PyRef> SdfRecord_to_sdf(const facade::SdfRecord& self) {
  return record_text([&](auto* notes) { return facade::sdf_record_to_sdf(self, {}, notes); });
}
PyResult<PyRef> SdfRecord_to_sdf_with_params(const facade::SdfRecord& self, ClassArg<cls::MolBlockWriteParams> params) {
  return record_text([&](auto* notes) { return facade::sdf_record_to_sdf(self, *params, notes); });
}

PyResult<PyRef> SdfRecord_from_sdf(std::string_view input) {
  // `{}` means default-constructed read parameters, which are set apart from the ones
  // `build_sdf_read_params` fills in for the keyword forms.
  return sdf_record_object(facade::sdf_record_from_text(input, {}));
}
PyResult<PyRef> SdfRecord_from_sdf_with_params(std::string_view input, ClassArg<cls::SdfReadParams> params) {
  return sdf_record_object(facade::sdf_record_from_text(input, *params));
}

PyResult<PyRef> SdfRecord_from_query_graph(ClassArg<cls::QueryGraph> query,
                                           ClassArg<cls::MoleculeProperties> properties) {
  return sdf_record_object(facade::sdf_record_from_query_graph(*query, *properties));
}

// ---------------------------------------------------------------------------------------------
// SdfRecordStream

PyResult<PyRef> SdfRecordStream_open(std::string path) { return open_stream(path, {}); }
PyResult<PyRef> SdfRecordStream_open_with_params(std::string path, ClassArg<cls::SdfReadParams> params) {
  return open_stream(path, *params);
}

// The method form of a step: None marks the end, so a plain loop can test for it. `__next__` calls
// the same step and signals the end by StopIteration.
PyResult<PyRef> SdfRecordStream_next_record(SdfStreamSlot& self) {
  QM_PY_TRY(facade::SdfRecordStream * stream, open_stream_of(self));
  QM_PY_TRY(PyRef record, stream_step(*stream));
  if (!record) return none();
  return record;
}

// This and the three counters below read the live stream, so once `batches` has taken it they
// raise instead of returning their last values.
PyResult<PyRef> SdfRecordStream_is_end(const SdfStreamSlot& self) {
  QM_PY_TRY(const facade::SdfRecordStream* stream, open_stream_of(self));
  return to_python(stream->at_end());
}
PyResult<PyRef> SdfRecordStream_records_consumed(const SdfStreamSlot& self) {
  QM_PY_TRY(const facade::SdfRecordStream* stream, open_stream_of(self));
  return to_python(stream->records_consumed());
}
PyResult<PyRef> SdfRecordStream_bytes_consumed(const SdfStreamSlot& self) {
  QM_PY_TRY(const facade::SdfRecordStream* stream, open_stream_of(self));
  return to_python(stream->bytes_consumed());
}
PyResult<PyRef> SdfRecordStream_lines_consumed(const SdfStreamSlot& self) {
  QM_PY_TRY(const facade::SdfRecordStream* stream, open_stream_of(self));
  return to_python(stream->lines_consumed());
}

// An argument of the wrong type or an error mode that is refused leaves the stream as it was; a
// size or job count of 0 is refused once the stream is taken, so the stream is gone then too.
PyResult<PyRef> SdfRecordStream_batches(SdfStreamSlot& self, std::uint64_t size, PyObject* mode,
                                        std::optional<std::uint64_t> n_jobs) {
  // Read while the slot is still untouched; moving this below the transfer would lose the stream
  // to a mistyped mode.
  QM_PY_TRY(facade::BatchErrorMode error_mode, extract_batch_error_mode(mode, false));
  if (!self.stream) return fail(stream_transferred());
  facade::SdfRecordStream stream = *std::move(self.stream);
  // Moving out of an optional leaves it engaged with a moved-from value. Without the reset,
  // `open_stream_of` would still find a stream and hand out that empty shell instead of raising.
  self.stream.reset();
  if (size == 0) {
    return fail(
        batch_validation_exception(facade::new_error_with_message(facade::k_size_operation, facade::k_size_message)));
  }
  if (n_jobs && *n_jobs == 0) {
    return fail(batch_validation_exception(
        facade::new_error_with_message(facade::k_n_jobs_operation, facade::k_n_jobs_message)));
  }
  return create_class_object<cls::SdfReaderBatchIterator>(
      facade::SdfStreamBatches(std::move(stream), size, error_mode, n_jobs));
}

// An iterator must return itself from `__iter__`, so this works on the Python object and hands
// back a further reference to it. The receiver is read only so that a failure to do so is reported
// first.
PyResult<PyRef> SdfRecordStream_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::SdfRecordStream>(self));
  static_cast<void>(receiver);
  return PyRef::borrow(self);
}

PyResult<PyRef> SdfRecordStream_tp_next(SdfStreamSlot& self) {
  QM_PY_TRY(facade::SdfRecordStream * stream, open_stream_of(self));
  // The null reference at the end goes through unchanged, since that is what Python expects from a
  // `__next__` slot.
  return stream_step(*stream);
}

// ---------------------------------------------------------------------------------------------
// SdfReader and the two batch iterators

PyResult<PyRef> SdfReader_open(PyTypeObject* /*cls*/, std::string path, std::string_view coordinate_dim,
                               std::optional<bool> sanitize, std::optional<bool> remove_hs,
                               std::optional<bool> strict_parsing) {
  QM_PY_TRY(io::SdfReadParams params, build_sdf_read_params(sanitize, remove_hs, strict_parsing, coordinate_dim));
  auto expanded = facade::expand_home_path(path);
  if (!expanded) return fail_with(expanded.error());
  // Only the expanded path and the parameters are kept; nothing is opened yet. A missing file
  // therefore shows up at the first `batches` call and not here.
  return create_class_object<cls::SdfReader>(SdfReaderValue{*std::move(expanded), params});
}

PyResult<PyRef> SdfReader_open_with_params(std::string path, ClassArg<cls::SdfReadParams> params) {
  auto expanded = facade::expand_home_path(path);
  if (!expanded) return fail_with(expanded.error());
  return create_class_object<cls::SdfReader>(SdfReaderValue{*std::move(expanded), *params});
}

PyResult<PyRef> SdfReader_params(const SdfReaderValue& self) {
  // A copy, so changing the returned parameters has no effect on batches read later from this
  // reader.
  return create_class_object<cls::SdfReadParams>(io::SdfReadParams(self.params));
}

PyResult<PyRef> SdfReader_path(const SdfReaderValue& self) {
  PyRef pathlib = PyRef::steal(PyImport_ImportModule("pathlib"));
  if (!pathlib) return fail(PyError::fetch());
  // With surrogateescape, a byte that is not valid UTF-8 becomes a lone surrogate instead of an
  // error: 0xFF turns into U+DCFF. Encoding the text the same way gives the original byte back.
  PyRef text = PyRef::steal(
      PyUnicode_DecodeUTF8(self.path.data(), static_cast<Py_ssize_t>(self.path.size()), "surrogateescape"));
  if (!text) return fail(PyError::fetch());
  PyRef path = PyRef::steal(PyObject_CallMethod(pathlib.get(), "Path", "O", text.get()));
  if (!path) return fail(PyError::fetch());
  return path;
}

PyResult<PyRef> SdfReader_batches(const SdfReaderValue& self, std::uint64_t size, std::optional<PyObject*> errors,
                                  std::optional<std::uint64_t> n_jobs, bool progress_bar) {
  // All arguments are checked before the file is opened, in the order size, progress bar, error
  // mode, job count, so a wrong argument is reported even when the file is missing too.
  if (size == 0) return fail(size_value_error());
  if (progress_bar) {
    return fail(PyError::lazy(PyExc_NotImplementedError,
                              "SdfReader.batches(progress_bar=True) cannot show an accurate total for forward-only "
                              "streams; use SdfDataset.batches() for indexed progress"));
  }
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  if (n_jobs && *n_jobs == 0) return fail(n_jobs_value_error());
  // A new stream for each call: every iterator starts at the beginning of the file, and several
  // from one reader do not share a position.
  auto stream = facade::SdfRecordStream::open(self.path, self.params);
  if (!stream) {
    // The open failure is dressed as a batch of one record error, so callers see the same
    // exception type as for failures inside the file, and `batch_read_exception` can look through
    // it for the system error.
    std::vector<errors::BatchRecordError> one;
    one.push_back(facade::wrap_molecular_io_error(facade::k_sdf_reader_open_operation, std::move(stream).error()));
    return fail(batch_read_exception(facade::validation_error(std::move(one)), self.path));
  }
  return create_class_object<cls::SdfReaderBatchIterator>(
      facade::SdfStreamBatches(*std::move(stream), size, mode, n_jobs));
}

PyResult<PyRef> SdfReaderBatchIterator_next_batch(facade::SdfStreamBatches& self) {
  QM_PY_TRY(PyRef batch, batch_step(self));
  // The null reference has to become None here: a method that returned null without an exception
  // set would be a SystemError in Python.
  if (!batch) return none();
  return batch;
}
PyResult<PyRef> SdfReaderBatchIterator_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::SdfReaderBatchIterator>(self));
  static_cast<void>(receiver);
  return PyRef::borrow(self);
}
PyResult<PyRef> SdfReaderBatchIterator_tp_next(facade::SdfStreamBatches& self) { return batch_step(self); }

PyResult<PyRef> SdfBatchIterator_next_batch(facade::SdfDatasetBatches& self) {
  QM_PY_TRY(PyRef batch, batch_step(self));
  if (!batch) return none();
  return batch;
}
PyResult<PyRef> SdfBatchIterator_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::SdfBatchIterator>(self));
  static_cast<void>(receiver);
  return PyRef::borrow(self);
}
PyResult<PyRef> SdfBatchIterator_tp_next(facade::SdfDatasetBatches& self) { return batch_step(self); }

// ---------------------------------------------------------------------------------------------
// SdfDataset, SdfDatasetIterator and SdfRecordMetadata

// `index` and `build` name ways of keeping the index; every dataset is indexed in memory when it is
// opened, so the accepted values change nothing.
PyResult<PyRef> SdfDataset_open(PyTypeObject* /*cls*/, std::string path, std::optional<PyObject*> index,
                                std::optional<std::string_view> build, std::string_view coordinate_dim,
                                std::optional<bool> sanitize, std::optional<bool> remove_hs,
                                std::optional<bool> strict_parsing) {
  // Checked before anything else, so a misspelt mode is reported without the file being touched.
  if (build && *build != "auto" && *build != "always" && *build != "never") {
    return fail(PyError::value_error("unsupported build mode, expected one of: auto, always, never"));
  }
  if (index && PyUnicode_Check(*index)) {
    QM_PY_TRY(std::string_view mode, extract_string_argument(*index));
    if (mode != "auto" && mode != "memory") {
      return fail(PyError::lazy(PyExc_NotImplementedError,
                                "persistent SDF sidecar indexes are not implemented yet; use index='auto', "
                                "index='memory', or None"));
    }
  }
  QM_PY_TRY(io::SdfReadParams params, build_sdf_read_params(sanitize, remove_hs, strict_parsing, coordinate_dim));
  // Indexing reads the whole file: other threads run meanwhile, as with the other file readers.
  return dataset_object(without_interpreter_lock([&] { return facade::open_sdf_dataset(path, params); }));
}

PyResult<PyRef> SdfDataset_open_with_params(std::string path, ClassArg<cls::SdfReadParams> params) {
  const io::SdfReadParams read = *params;  // a copy: the object may change while the lock is let go
  return dataset_object(without_interpreter_lock([&] { return facade::open_sdf_dataset(path, read); }));
}

// The Python-level method returns an int object; the length slot further down returns a bare
// Py_ssize_t, as the C protocol of `len()` requires.
PyResult<PyRef> SdfDataset_len(const facade::SdfDataset& self) { return to_python(self.size()); }
PyResult<PyRef> SdfDataset_is_empty(const facade::SdfDataset& self) { return to_python(self.size() == 0); }

// The name as the file system holds it: bytes that are not UTF-8 come back as os.fsdecode gives
// them, so the text opens the same file again.
PyResult<PyRef> SdfDataset_path(const facade::SdfDataset& self) {
  const std::string& path = self.index->path;
  PyRef text = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!text) return fail(PyError::fetch());
  return text;
}

// The position is unsigned and goes to the reader without a check here, so counting from the end
// is not available; subscripts and `metadata` go through `dataset_position` and do allow it.
PyResult<PyRef> SdfDataset_record(const facade::SdfDataset& self, std::uint64_t index) {
  return dataset_record(*self.index, index, self.params);
}
PyResult<PyRef> SdfDataset_record_with_params(const facade::SdfDataset& self, std::uint64_t index,
                                              ClassArg<cls::SdfReadParams> params) {
  return dataset_record(*self.index, index, *params);
}

PyResult<PyRef> SdfDataset_record_text(const facade::SdfDataset& self, std::uint64_t index) {
  auto text = facade::read_dataset_record_text(*self.index, index);
  if (!text) return fail_with(text.error());
  return to_python(std::string_view(*text));
}

PyResult<PyRef> SdfDataset_metadata(const facade::SdfDataset& self, std::int64_t index) {
  // The argument is signed, so -1 gives the last record's entry. The check must come before
  // `records[position]`, which does none of its own. The entry is copied out and the record itself
  // is not parsed.
  QM_PY_TRY(std::uint64_t position, dataset_position(index, 0, self.size()));
  return create_class_object<cls::SdfRecordMetadata>(io::SdfRecordEntry(self.index->records[position]));
}

PyResult<PyRef> SdfDataset_iter(const facade::SdfDataset& self) {
  // Each iterator has its own position starting at 0, so nested loops over one dataset do not
  // disturb each other.
  return create_class_object<cls::SdfDatasetIterator>(facade::SdfDatasetIterator{self.index, self.params, 0});
}

PyResult<Py_ssize_t> SdfDataset_tp_len(const facade::SdfDataset& self) { return static_cast<Py_ssize_t>(self.size()); }

PyResult<PyRef> SdfDataset_batches(const facade::SdfDataset& self, std::uint64_t size,
                                   std::optional<std::vector<std::uint64_t>> indices, std::optional<PyObject*> errors,
                                   std::optional<std::uint64_t> n_jobs, bool progress_bar) {
  if (size == 0) return fail(size_value_error());
  // Refused even for an empty list: passing the argument at all is what counts.
  if (indices) {
    return fail(
        PyError::lazy(PyExc_NotImplementedError, "indices=... for SdfDataset.batches() is not implemented yet"));
  }
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  if (n_jobs && *n_jobs == 0) return fail(n_jobs_value_error());
  // Made last, so no bar is created for a call whose arguments are refused. The total is the
  // number of records, not of batches.
  auto bar = facade::make_progress_bar(progress_bar, self.size(), facade::k_dataset_batches_message);
  return create_class_object<cls::SdfBatchIterator>(
      facade::SdfDatasetBatches(self, size, mode, n_jobs, std::move(bar)));
}

// An integer key gives a record; a slice, a position list or a boolean mask gives a batch of the
// selected records in selection order (RAISE: one failed record fails the whole selection).
PyResult<PyRef> SdfDataset_tp_getitem(const facade::SdfDataset& self, PyObject* key) {
  // Has to precede the integer test, since True also passes PyIndex_Check and would quietly return
  // record 1.
  if (PyBool_Check(key)) {
    return fail(
        PyError::type_error("SdfDataset scalar boolean indices are not supported; use an integer index, "
                            "slice, integer list, or boolean mask sequence"));
  }
  if (PyIndex_Check(key)) {
    PyRef integer = PyRef::steal(PyNumber_Index(key));
    if (!integer) return fail(PyError::fetch());
    int overflow = 0;
    // This variant is used so that an integer too large for 64 bits ends as an IndexError, as with
    // a Python list, and not as an OverflowError. -1 with an exception set is a real failure; -1
    // alone is the last record.
    const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
    QM_PY_TRY(std::uint64_t position, dataset_position(value, overflow, self.size()));
    return dataset_record(*self.index, position, self.params);
  }
  if (PySlice_Check(key)) {
    QM_PY_TRY(std::vector<std::uint64_t> positions, slice_positions(key, self.size()));
    return dataset_selection(self, positions);
  }
  // What is neither an integer nor a slice is tried as a sequence, so a key of an unsuitable type
  // gets its TypeError from there.
  QM_PY_TRY(std::vector<std::uint64_t> positions, sequence_positions(key, self.size()));
  return dataset_selection(self, positions);
}

PyResult<PyRef> SdfDataset_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::SdfDataset>(self));
  return SdfDataset_iter(*receiver);
}

PyResult<PyRef> SdfDatasetIterator___length_hint__(const facade::SdfDatasetIterator& self) {
  const std::uint64_t count = self.index->records.size();
  // The comparison guards the unsigned subtraction from wrapping. With 10 records and position 4
  // the hint is 6, and at the end it is 0.
  return to_python(self.position < count ? count - self.position : 0);
}

PyResult<PyRef> SdfDatasetIterator_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::SdfDatasetIterator>(self));
  static_cast<void>(receiver);
  return PyRef::borrow(self);
}

// The position moves on before the record is read, so a record that fails is skipped by the next call.
PyResult<PyRef> SdfDatasetIterator_tp_next(facade::SdfDatasetIterator& self) {
  // Tested before the position moves, so an exhausted iterator stays exhausted however often it is
  // called.
  if (self.position >= self.index->records.size()) return PyRef();
  const std::uint64_t position = self.position++;
  return dataset_record(*self.index, position, self.params);
}

PyResult<PyRef> SdfRecordMetadata_index(const io::SdfRecordEntry& self) { return to_python(self.index); }
PyResult<PyRef> SdfRecordMetadata_byte_offset(const io::SdfRecordEntry& self) { return to_python(self.byte_offset); }
PyResult<PyRef> SdfRecordMetadata_byte_len(const io::SdfRecordEntry& self) { return to_python(self.byte_len); }
// Start and end with the end excluded: offset 100 and length 50 give (100, 150), which fits a
// slice of the file's bytes directly. The line range is built the same way.
PyResult<PyRef> SdfRecordMetadata_byte_range(const io::SdfRecordEntry& self) {
  return int_pair(self.byte_offset, self.byte_offset + self.byte_len);
}
PyResult<PyRef> SdfRecordMetadata_line_range(const io::SdfRecordEntry& self) {
  return int_pair(self.line_offset, self.line_offset + self.line_len);
}
PyResult<PyRef> SdfRecordMetadata_title(const io::SdfRecordEntry& self) {
  if (!self.title) return none();
  return decode_utf8_strict(*self.title);
}

// ---------------------------------------------------------------------------------------------
// MoleculeBatch readers. The keyword forms check their arguments in a fixed order (coordinate_dim,
// errors, n_jobs) before any text or file is read; the parameter forms leave n_jobs to the reader.

PyResult<PyRef> MoleculeBatch_from_sdf_records(PyTypeObject* /*cls*/, std::string_view text,
                                               std::optional<PyObject*> errors, std::optional<std::uint64_t> n_jobs,
                                               std::string_view coordinate_dim, std::optional<bool> sanitize,
                                               std::optional<bool> remove_hs, std::optional<bool> strict_parsing) {
  QM_PY_TRY(io::SdfReadParams params, build_sdf_read_params(sanitize, remove_hs, strict_parsing, coordinate_dim));
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  if (n_jobs && *n_jobs == 0) return fail(n_jobs_value_error());
  // The text is only viewed, not copied, and the lock stays held while it is parsed. Without a
  // file there is no system error to look for, so the plain `batch_or_raise` is enough.
  return batch_or_raise(facade::read_sdf_records_from_str(text, params, mode, n_jobs));
}

PyResult<PyRef> MoleculeBatch_from_sdf_records_with_params(std::string_view text, ClassArg<cls::SdfReadParams> read,
                                                           PyObject* mode, std::optional<std::uint64_t> n_jobs) {
  QM_PY_TRY(facade::BatchErrorMode error_mode, extract_batch_error_mode(mode, false));
  return batch_or_raise(facade::read_sdf_records_from_str(text, *read, error_mode, n_jobs));
}

PyResult<PyRef> MoleculeBatch_read_sdf(PyTypeObject* /*cls*/, std::string path, std::optional<PyObject*> errors,
                                       std::optional<std::uint64_t> n_jobs, bool progress_bar,
                                       std::string_view coordinate_dim, std::optional<bool> sanitize,
                                       std::optional<bool> remove_hs, std::optional<bool> strict_parsing) {
  QM_PY_TRY(io::SdfReadParams params, build_sdf_read_params(sanitize, remove_hs, strict_parsing, coordinate_dim));
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  if (n_jobs && *n_jobs == 0) return fail(n_jobs_value_error());
  // The lambda may run without the lock because what it captures is plain C++ data owned by this
  // call. `path` is passed again afterwards as the name to report when the error has none.
  return file_batch_or_raise(without_interpreter_lock([&] {
                               return facade::read_sdf_dataset_batch(path, params, mode, n_jobs, progress_bar);
                             }),
                             path);
}

PyResult<PyRef> MoleculeBatch_read_sdf_with_params(std::string path, ClassArg<cls::SdfReadParams> read, PyObject* mode,
                                                   std::optional<std::uint64_t> n_jobs, bool progress_bar) {
  QM_PY_TRY(facade::BatchErrorMode error_mode, extract_batch_error_mode(mode, false));
  // Copied while the lock is still held, since another thread could change the Python parameters
  // object during the read.
  const io::SdfReadParams params = *read;
  return file_batch_or_raise(without_interpreter_lock([&] {
                               return facade::read_sdf_dataset_batch(path, params, error_mode, n_jobs, progress_bar);
                             }),
                             path);
}

PyResult<PyRef> MoleculeBatch_from_dataset_indices(ClassArg<cls::SdfDataset> dataset,
                                                   std::vector<std::uint64_t> indices, PyObject* mode) {
  // Here the caller picks the error mode, so failed records need not raise as they do for
  // subscripts. The indices are unsigned and go on in the order given, without counting from the
  // end.
  QM_PY_TRY(facade::BatchErrorMode error_mode, extract_batch_error_mode(mode, false));
  return batch_or_raise(facade::collect_dataset_records(*dataset, indices, error_mode));
}

}  // namespace bodies

}  // namespace quillmere::py
