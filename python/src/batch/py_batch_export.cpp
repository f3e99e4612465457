// The batch exports from Python: MoleculeBatch.to_sdf, to_sdf_files and to_images with their
// parameter forms, the BatchExportReport methods, and the BatchExportParams and BatchImageParams
// classes. Every export keeps the interpreter lock; its workers never enter Python.
#include <string>
#include <utility>
#include <vector>

#include "runtime/py_args.hpp"
#include "batch/py_batch.hpp"
#include "batch/py_batch_run.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/batch/batch_export.hpp"
#include "quillmere/facade/batch/sdf_format_name.hpp"
#include "quillmere/facade/batch/export_paths.hpp"

namespace quillmere::py {

using errors::BatchValidationError;
using facade::BatchExportReport;
using facade::MoleculeBatch;

namespace {

// Takes the report by value and moves it on, so a caller that still needs the report must finish
// with it before calling this.
PyResult<PyRef> report_object(BatchExportReport report) {
  return create_class_object<cls::BatchExportReport>(std::move(report));
}

// An export run with the interpreter lock held for the whole call; Ctrl-C stops it between
// records. `run(control)` gives a `Result<BatchExportReport, BatchValidationError>`.
template <class Run>
PyResult<BatchExportReport> run_export(Run&& run) {
  // The bridge has to outlive the run, which works through the control it hands out. The run is an
  // argument of finish(), so it is complete before finish() sees its result and turns it into a
  // report or a Python error.
  BatchRun bridge(nullptr);
  return bridge.finish(run(bridge.control()));
}

// The one-step road for the SDF exports. write_images calls run_export itself, because it still
// needs the C++ report after the run and before it becomes a Python object.
template <class Run>
PyResult<PyRef> exported(Run&& run) {
  QM_PY_TRY(BatchExportReport report, run_export(std::forward<Run>(run)));
  return report_object(std::move(report));
}

// Copies the text so that it no longer depends on the argument's buffer. Absent and empty stay
// distinct: nullopt gives nullopt, while "" gives a present, empty string.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The options of the keyword forms, checked in this order: the error mode, the format, a zero
// worker count.
PyResult<facade::BatchExportParams> keyword_export_params(std::optional<std::string_view> format, PyObject* errors,
                                                          std::optional<std::uint64_t> n_jobs,
                                                          std::optional<bool> progress_bar) {
  // With `true`, errors=None means RAISE, the same as leaving the argument out (a null object).
  // Being first, this check decides which error is seen: a bad `errors` together with n_jobs=0
  // reports the error mode.
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors, true));
  auto sdf_format = facade::parse_sdf_format(format);
  if (!sdf_format) return fail(PyError::value_error(std::move(sdf_format).error()));
  // Only a count that is given can be refused; an absent one stays absent in the options.
  if (n_jobs && *n_jobs == 0) return fail(PyError::value_error(std::string(facade::k_n_jobs_message)));
  return facade::BatchExportParams{
      .n_jobs = n_jobs, .format = *sdf_format, .errors = mode, .progress_bar = progress_bar};
}

// A report that could not be written after the images were: ValueError "write error report
// failed: {the I/O error}" (domain "batch", kind "ReportWrite") caused by the run's error; without
// an I/O error to quote, the run's error itself.
PyError report_write_exception(const BatchValidationError& error) {
  // The order of the tests matters: front() needs a non-empty list, `source_` must be set before
  // it is dereferenced, and what it holds must be set as well before its message can be read.
  if (error.record_errors.empty() || !error.record_errors.front().source_ || !*error.record_errors.front().source_)
    return batch_validation_exception(error);
  const std::string text = error.record_errors.front().source_->ref().message();
  PyError pending = annotate_python_error(PyError::value_error("write error report failed: " + text), "batch",
                                          "ReportWrite", errors::ErrorRef());
  // A cause can only be set on an exception instance, so the pending error is made into one first.
  // Without an instance there is nothing to attach to, and the error goes back without a cause.
  PyRef exception = pending.normalize();
  if (!exception) return pending;
  // release() gives up this side's reference, as the call takes it over; keeping it would drop the
  // same reference twice. A null cause is allowed and leaves the exception with none.
  PyException_SetCause(exception.get(), batch_validation_exception(error).normalize().release());  // steals
  return PyError::from_exception(std::move(exception));
}

// Runs in a fixed order: check the report path, expand the directory, write the images, then write
// the report. `options` is a copy, so taking the report path out of it leaves the caller's
// BatchImageParams unchanged and usable for another call.
PyResult<PyRef> write_images(const MoleculeBatch& self, std::string_view directory, facade::BatchImageParams options) {
  // A report path with bytes that are not UTF-8 is refused, not rewritten: the report would go to a
  // file the caller never named.
  std::optional<std::string> report_path = std::move(options.report_path);
  // Moving from an optional leaves it engaged with a moved-from string. The reset is what makes
  // batch_to_images see no report path; the report is written further down instead.
  options.report_path.reset();
  if (report_path && !facade::is_valid_utf8(*report_path))
    return fail(PyError::value_error("report_path is not valid Unicode"));
  QM_PY_TRY(std::string target, expand_tilde_path(directory));
  QM_PY_TRY(BatchExportReport report, run_export([&](facade::RunControl* control) {
              return facade::batch_to_images(self, target, options, control);
            }));
  // Reached only when the run gave a report: a run that ends in an error has already returned, and
  // no report is written here. A failure in this block comes after the image run, so the caller
  // gets an exception and not the report object.
  if (report_path) {
    QM_PY_TRY(std::string path, expand_tilde_path(*report_path));
    if (auto written = facade::write_report(report, path); !written)
      return fail(report_write_exception(written.error()));
  }
  // The move comes last because write_report above still reads the report.
  return report_object(std::move(report));
}

// Gives Python the enum member itself, not its code. A mode other than Keep reads as RAISE.
PyResult<PyRef> error_mode_member(facade::BatchErrorMode mode) {
  return lookup_module_enum_member_by_name("BatchErrorMode", mode == facade::BatchErrorMode::Keep ? "KEEP" : "RAISE");
}

}  // namespace

namespace bodies {

PyResult<PyRef> MoleculeBatch_to_sdf(const MoleculeBatch& self, std::string path,
                                     std::optional<std::string_view> format, std::optional<PyObject*> errors,
                                     std::optional<std::uint64_t> n_jobs, std::optional<std::string> report_path,
                                     std::optional<bool> progress_bar) {
  // An absent `errors` becomes a null object, which means RAISE. The options are checked before
  // the export starts, so a bad one is reported without a run.
  QM_PY_TRY(facade::BatchExportParams params,
            keyword_export_params(format, errors.value_or(nullptr), n_jobs, progress_bar));
  const std::optional<std::string> report = owned(report_path);
  // The lambda captures locals by reference. That holds because exported() finishes the run before
  // it returns; a run that outlived this call would read dead variables.
  return exported([&](facade::RunControl* c) { return facade::batch_to_sdf(self, path, params, report, c); });
}

// No option is checked here: BatchExportParams_tp_new refuses a bad format, a bad error mode and a
// zero worker count when the object is built.
PyResult<PyRef> MoleculeBatch_to_sdf_with_params(const MoleculeBatch& self, std::string path,
                                                 ClassArg<cls::BatchExportParams> params,
                                                 std::optional<std::string> report_path) {
  const std::optional<std::string> report = owned(report_path);
  return exported([&](facade::RunControl* c) { return facade::batch_to_sdf(self, path, *params, report, c); });
}

// `filenames` has two levels of absence: no list at all, or a list in which single entries are
// None. Both reach batch_to_sdf_files as given, and the list's length is not compared with the
// batch here.
PyResult<PyRef> MoleculeBatch_to_sdf_files(const MoleculeBatch& self, std::string out_dir,
                                           std::optional<std::string_view> format, std::optional<PyObject*> errors,
                                           std::optional<std::uint64_t> n_jobs, std::optional<std::string> report_path,
                                           std::optional<std::vector<std::optional<std::string>>> filenames,
                                           std::optional<bool> progress_bar) {
  QM_PY_TRY(facade::BatchExportParams params,
            keyword_export_params(format, errors.value_or(nullptr), n_jobs, progress_bar));
  const std::optional<std::string> report = owned(report_path);
  return exported(
      [&](facade::RunControl* c) { return facade::batch_to_sdf_files(self, out_dir, params, filenames, report, c); });
}

PyResult<PyRef> MoleculeBatch_to_sdf_files_with_params(const MoleculeBatch& self, std::string directory,
                                                       ClassArg<cls::BatchExportParams> params,
                                                       std::optional<std::vector<std::optional<std::string>>> filenames,
                                                       std::optional<std::string> report_path) {
  const std::optional<std::string> report = owned(report_path);
  return exported([&](facade::RunControl* c) {
    return facade::batch_to_sdf_files(self, directory, *params, filenames, report, c);
  });
}

PyResult<PyRef> MoleculeBatch_to_images(const MoleculeBatch& self, std::string directory) {
  return write_images(self, directory, facade::BatchImageParams{});
}

// Dereferencing copies the options into write_images, which changes its own copy only.
PyResult<PyRef> MoleculeBatch_to_images_with_params(const MoleculeBatch& self, std::string directory,
                                                    ClassArg<cls::BatchImageParams> options) {
  return write_images(self, directory, *options);
}

PyResult<PyRef> BatchExportReport_total(const BatchExportReport& self) { return to_python(self.total()); }
// `success` is the `written` count. Skipped records have a count of their own, which the repr
// shows.
PyResult<PyRef> BatchExportReport_success(const BatchExportReport& self) { return to_python(self.written); }
PyResult<PyRef> BatchExportReport_failed(const BatchExportReport& self) { return to_python(self.failed); }
// Builds a new list on each call from copies of the errors, so a change to the list does not reach
// the report.
PyResult<PyRef> BatchExportReport_errors(const BatchExportReport& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.errors.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.errors.size(); ++i) {
    // If an item cannot be made, the early return drops the partly filled list; its unfilled slots
    // are null, which list deallocation accepts.
    QM_PY_TRY(PyRef item, create_class_object<cls::BatchError>(errors::BatchRecordError(self.errors[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}
// The path is used as given, without the tilde expansion that write_images does, and a failure is
// raised as the batch error itself, not wrapped in the "write error report failed" ValueError.
PyResult<PyRef> BatchExportReport_write_report(const BatchExportReport& self, std::string path) {
  if (auto written = facade::write_report(self, std::string(path)); !written)
    return fail(batch_validation_exception(written.error()));
  return none();
}
// With 8 written, 1 skipped and 1 failed this gives "BatchExportReport(written=8, skipped=1,
// failed=1)".
PyResult<std::string> BatchExportReport_tp_repr(const BatchExportReport& self) {
  return "BatchExportReport(written=" + std::to_string(self.written) + ", skipped=" + std::to_string(self.skipped) +
         ", failed=" + std::to_string(self.failed) + ")";
}

PyResult<facade::BatchExportParams> BatchExportParams_tp_new(std::optional<std::string_view> format,
                                                             std::optional<PyObject*> errors,
                                                             std::optional<std::uint64_t> n_jobs,
                                                             std::optional<bool> progress_bar) {
  // The format is checked before the error mode here, the reverse of keyword_export_params. With
  // both wrong, this constructor reports the format and the keyword forms report the error mode.
  auto sdf_format = facade::parse_sdf_format(format);
  if (!sdf_format) return fail(PyError::value_error(std::move(sdf_format).error()));
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  if (n_jobs && *n_jobs == 0) return fail(PyError::value_error(std::string(facade::k_n_jobs_message)));
  return facade::BatchExportParams{
      .n_jobs = n_jobs, .format = *sdf_format, .errors = mode, .progress_bar = progress_bar};
}
// Returns a fixed spelling chosen from the parsed format, not the text the caller passed.
PyResult<PyRef> BatchExportParams_get_format(const facade::BatchExportParams& self) {
  return to_python(self.format == io::SdfFormat::V3000 ? "v3000" : "v2000");
}
PyResult<PyRef> BatchExportParams_get_errors(const facade::BatchExportParams& self) {
  return error_mode_member(self.errors);
}
PyResult<PyRef> BatchExportParams_get_n_jobs(const facade::BatchExportParams& self) { return to_python(self.n_jobs); }
PyResult<PyRef> BatchExportParams_get_progress_bar(const facade::BatchExportParams& self) {
  return to_python(self.progress_bar);
}

PyResult<facade::BatchImageParams> BatchImageParams_tp_new(
    std::string_view format, std::uint32_t width, std::uint32_t height,
    std::optional<ClassArg<cls::BatchParams>> execution,
    std::optional<std::vector<std::optional<std::string>>> filenames, std::optional<std::string> report_path) {
  // The values are stored without checks. A missing `execution` becomes default BatchParams, so
  // its getter has an object to return even when none was given.
  return facade::BatchImageParams{.format = std::string(format),
                                  .width = width,
                                  .height = height,
                                  .execution = execution ? facade::BatchParams(**execution) : facade::BatchParams{},
                                  .filenames = std::move(filenames),
                                  .report_path = std::move(report_path)};
}
PyResult<PyRef> BatchImageParams_get_format(const facade::BatchImageParams& self) { return to_python(self.format); }
PyResult<PyRef> BatchImageParams_get_width(const facade::BatchImageParams& self) { return to_python(self.width); }
PyResult<PyRef> BatchImageParams_get_height(const facade::BatchImageParams& self) { return to_python(self.height); }
// Wraps a copy, so the returned object shares no state with these parameters.
PyResult<PyRef> BatchImageParams_get_execution(const facade::BatchImageParams& self) {
  return create_class_object<cls::BatchParams>(facade::BatchParams(self.execution));
}
// None means that no list was given; a None inside the list is an entry without a name. ["a",
// None] therefore reads back as ["a", None].
PyResult<PyRef> BatchImageParams_get_filenames(const facade::BatchImageParams& self) {
  if (!self.filenames) return none();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.filenames->size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.filenames->size(); ++i) {
    const std::optional<std::string>& name = (*self.filenames)[i];
    PyRef item;
    if (name) {
      QM_PY_TRY(item, to_python(*name));
    } else {
      QM_PY_TRY(item, none());
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}
PyResult<PyRef> BatchImageParams_get_report_path(const facade::BatchImageParams& self) {
  // A path that is not UTF-8 can be stored and read back; the refusal comes later, when
  // write_images is asked to use it.
  if (!self.report_path) return none();
  // The bytes as the file system names them: a name given with undecodable bytes reads back as given.
  PyRef text = PyRef::steal(
      PyUnicode_DecodeFSDefaultAndSize(self.report_path->data(), static_cast<Py_ssize_t>(self.report_path->size())));
  if (!text) return fail(PyError::fetch());
  return text;
}

}  // namespace bodies

}  // namespace quillmere::py
