// Batch SD and image exports: the conversions run on the batch runner, the files are written
// whole (beside the target, then renamed over it), and the counts become the export report.
#include "quillmere/facade/batch/batch_export.hpp"

#include <filesystem>
#include <utility>
#include <variant>

#include "batch/batch_list.hpp"

#include "quillmere/batch/output_paths.hpp"
#include "quillmere/errors/shared_error.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/io/file_access.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::facade {
namespace {

using batch::record_error;
using detail::run_settings;

// Turns a batch, whose records each hold a molecule or an earlier failure, into one joined SD
// file, one SD file per record or one image per record. Each export maps its records through the
// batch runner to one result per index, folds those into counts and writes the optional report
// last. A failed step returns at once, so the order of steps decides what is already on disk when
// an error comes back. The joined export applies the error mode before creating anything; the
// per-record exports apply it after their files are written.
constexpr std::string_view k_write_sdf = "batch.write_sdf";
constexpr std::string_view k_write_sdf_files = "batch.write_sdf_files";
constexpr std::string_view k_write_images = "batch.write_images";

// Gives a failure of the whole call the same list shape as per-record failures. The vector is
// filled with push_back because an initializer list would copy the error instead of moving it.
BatchValidationError one_error(BatchRecordError error) {
  std::vector<BatchRecordError> one;
  one.push_back(std::move(error));
  return batch::validation_error(std::move(one));
}

// A path failure concerns the whole call, so it is filed under index 0, which here does not point
// at the first record. Callers must go on with the returned string, since the argument itself
// stays unexpanded.
Result<std::string, BatchValidationError> expanded(std::string_view path, std::string_view operation) {
  auto out = io::expand_home_path(path);
  if (!out) return fail(one_error(record_error(0, operation, std::move(out).error())));
  return *std::move(out);
}

// An empty name means there is nothing to create: the target "out.sdf" has an empty parent path,
// while "runs/out.sdf" yields "runs".
Result<void, BatchValidationError> make_directory(const std::string& directory, std::string_view operation) {
  if (directory.empty()) return {};
  if (auto made = platform::create_directories(directory); !made)
    return fail(one_error(batch::io_record_error(0, operation, made.error())));
  return {};
}

// The record's SD text, or its failure: a copy of an input error record, or the writer's refusal.
using SdfText = std::variant<std::string, BatchRecordError>;
// The index and operation label only a refusal by the writer; a copied input error keeps the ones
// it came with.
SdfText record_to_sdf_text(const BatchRecord& record, io::SdfFormat format, std::size_t index,
                           std::string_view operation) {
  const auto* molecule = std::get_if<Molecule>(&record);
  if (molecule == nullptr) return std::get<BatchRecordError>(record);
  auto text = molecule_to_sdf(*molecule, batch_mol_block_params(*molecule, format));
  if (!text) return record_error(index, operation, std::move(text).error());
  return *std::move(text);
}

// What became of one record of a file-per-record export.
enum class Outcome : std::uint8_t { Written, Skipped, Failed };
// The defaults describe success, so returning {} means written. A Failed outcome must carry its
// failure, because per_record_report dereferences it unchecked.
struct RecordOutcome {
  Outcome outcome = Outcome::Written;
  std::optional<BatchRecordError> failure;
};

// The report of a file-per-record export, or in RAISE mode with anything skipped or failed the
// error over this call's failures followed by the batch's own error records.
Result<BatchExportReport, BatchValidationError> per_record_report(const MoleculeBatch& batch,
                                                                  std::vector<RecordOutcome> outcomes,
                                                                  BatchErrorMode mode) {
  BatchExportReport report;
  for (RecordOutcome& o : outcomes) {
    if (o.outcome == Outcome::Written) ++report.written;
    if (o.outcome == Outcome::Skipped) ++report.skipped;
    if (o.outcome == Outcome::Failed) {
      ++report.failed;
      report.errors.push_back(std::move(*o.failure));
    }
  }
  // With one record written, one skipped and one failed, Keep returns counts 1/1/1 and a single
  // listed error. Otherwise the same outcomes become an error with two entries, the new failure
  // first and the input's own error after it.
  if (mode == BatchErrorMode::Keep || (report.skipped == 0 && report.failed == 0)) return report;
  std::vector<BatchRecordError> all = std::move(report.errors);
  for (BatchRecordError& e : collect_record_errors(batch.records)) all.push_back(std::move(e));
  return fail(batch::validation_error(std::move(all)));
}

// The paths of a file-per-record export as the image writer reports a refused name: one record
// "duplicate output filename" or "invalid filename" with the detailed refusal as its source.
Result<std::vector<std::filesystem::path>, BatchValidationError> image_paths(const MoleculeBatch& batch,
                                                                             const std::string& directory,
                                                                             const BatchImageParams& params) {
  auto paths = batch::output_paths(directory, batch.records.size(), params.format, params.filenames);
  if (paths) return *std::move(paths);
  BatchValidationError inner = std::move(paths).error();
  // Must be worked out before inner is moved into the outer record below. The emptiness check
  // guards front().
  const bool duplicate =
      !inner.record_errors.empty() && inner.record_errors.front().message_ == "duplicate output filename";
  BatchRecordError outer = record_error(0, batch::k_output_paths_operation, std::move(inner));
  outer.message_ = duplicate ? "duplicate output filename" : "invalid filename";
  return fail(one_error(std::move(outer)));
}

// Error records are skipped before the format is looked at, so an unsupported format fails only
// the molecules. The match is exact and case-sensitive: "PNG" would end in the InvalidFormat
// branch.
RecordOutcome write_record_image(const BatchRecord& record, std::size_t index, const std::string& path,
                                 const BatchImageParams& params) {
  const auto* molecule = std::get_if<Molecule>(&record);
  if (molecule == nullptr) return {.outcome = Outcome::Skipped, .failure = std::nullopt};
  Result<void, errors::DrawingWriteError> written;
  if (params.format == "png") {
    written = write_molecule_png_file(*molecule, path, params.width, params.height);
  } else if (params.format == "svg") {
    written = write_molecule_svg_file(*molecule, path, params.width, params.height);
  } else {
    return {.outcome = Outcome::Failed,
            .failure = record_error(index, k_write_images,
                                    errors::BatchImageError{errors::BatchImageError::InvalidFormat{params.format}})};
  }
  if (!written)
    return {
        .outcome = Outcome::Failed,
        .failure = record_error(index, k_write_images,
                                errors::BatchImageError{errors::BatchImageError::Write{std::move(written).error()}})};
  return {};
}

}  // namespace

io::MolBlockWriteParams batch_mol_block_params(const Molecule& molecule, io::SdfFormat format) {
  io::MolBlockWriteParams params;
  params.format = format;
  // True as soon as the molecule holds at least one 2D conformer, so the setting varies from
  // record to record within a batch.
  params.force_2d = !molecule.coordinates().conformers_2d.empty();
  params.include_stereo = true;
  params.kekulize = true;
  params.precision = 6;
  params.coordinate_selection = std::nullopt;
  params.include_coordinates = true;
  return params;
}

// Without a path this succeeds and writes nothing. A failure here reaches the caller as the
// export's own failure, although the exported files are already in place.
Result<void, BatchValidationError> write_export_report(const BatchExportReport& report,
                                                       const std::optional<std::string>& report_path) {
  if (!report_path) return {};
  QM_TRY(std::string path, expanded(*report_path, batch::k_report_operation));
  return batch::write_report(report, path);
}

Result<BatchExportReport, BatchValidationError> batch_to_sdf(const MoleculeBatch& batch, std::string_view path,
                                                             const BatchExportParams& params,
                                                             const std::optional<std::string>& report_path,
                                                             RunControl* control) {
  QM_TRY(std::string target, expanded(path, k_write_sdf));
  const auto settings = run_settings(batch, params.n_jobs, params.progress_bar, "Writing SDF records", control);
  // Slot i of texts belongs to record i; the loop below relies on that to tell skipped records
  // from failed ones.
  QM_TRY(std::vector<SdfText> texts, batch::map_records<SdfText>(batch.records.size(), settings, [&](std::size_t i) {
           return record_to_sdf_text(batch.records[i], params.format, i, k_write_sdf);
         }));
  // Collects skipped and failed records alike for the error mode, whereas report.errors lists only
  // failed ones. A good molecule, an input error and a refused molecule give two entries here and
  // one there.
  std::vector<BatchRecordError> all;
  BatchExportReport report;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&texts[i])) {
      ++report.written;
      bytes += text->size();
      continue;
    }
    BatchRecordError& failure = std::get<BatchRecordError>(texts[i]);
    // An input record that had already failed is passed over; one that fails to convert here is a
    // failure of this export and is listed.
    if (std::holds_alternative<Molecule>(batch.records[i])) {
      ++report.failed;
      // Copied, not moved, because the same failure is moved into the full list just below.
      report.errors.push_back(failure);
    } else {
      ++report.skipped;
    }
    all.push_back(std::move(failure));
  }
  // Comes before any directory or file is touched, so an error returned here leaves an existing
  // target as it was.
  QM_TRY_VOID(batch::apply_batch_error_mode(std::move(all), params.errors));
  QM_TRY_VOID(make_directory(std::filesystem::path(target).parent_path().string(), k_write_sdf));
  std::string content;
  // The size was summed while counting, so the joined text is allocated once.
  content.reserve(bytes);
  for (SdfText& t : texts)
    if (auto* text = std::get_if<std::string>(&t)) {
      content += *text;
      // Swapping with an empty string releases the buffer, which clear() need not do. Each text is
      // thus freed once joined, and the batch is not held twice in full.
      std::string().swap(*text);
    }
  // Also reached when no record gave any text, in which case the target is replaced by an empty
  // file.
  if (auto written = platform::replace_file(target, content); !written)
    return fail(one_error(batch::io_record_error(0, k_write_sdf, written.error())));
  QM_TRY_VOID(write_export_report(report, report_path));
  return report;
}

Result<BatchExportReport, BatchValidationError> batch_to_sdf_files(
    const MoleculeBatch& batch, std::string_view directory, const BatchExportParams& params, const FileNames& filenames,
    const std::optional<std::string>& report_path, RunControl* control) {
  QM_TRY(std::string dir, expanded(directory, k_write_sdf_files));
  const std::size_t count = batch.records.size();
  if (filenames && filenames->size() != count)
    return fail(batch::new_error_with_message("filenames", "filenames length must match batch length: expected " +
                                                               std::to_string(count) + ", got " +
                                                               std::to_string(filenames->size())));
  // Every name is judged before the directory is made, so a refused name leaves the disk as it was.
  QM_TRY(std::vector<std::filesystem::path> paths, batch::output_paths(dir, count, "sdf", filenames));
  QM_TRY_VOID(make_directory(dir, k_write_sdf_files));
  const auto settings = run_settings(batch, params.n_jobs, params.progress_bar, "Writing SDF files", control);
  QM_TRY(std::vector<RecordOutcome> outcomes,
         batch::map_records<RecordOutcome>(count, settings, [&](std::size_t i) -> RecordOutcome {
           if (!std::holds_alternative<Molecule>(batch.records[i]))
             return {.outcome = Outcome::Skipped, .failure = std::nullopt};
           // Only molecules get this far, so an error in the variant is always a refusal by the
           // writer, never a copied input record.
           SdfText text = record_to_sdf_text(batch.records[i], params.format, i, k_write_sdf_files);
           if (auto* failure = std::get_if<BatchRecordError>(&text))
             return {.outcome = Outcome::Failed, .failure = std::move(*failure)};
           if (auto written = platform::replace_file(paths[i].string(), std::get<std::string>(text)); !written)
             return {.outcome = Outcome::Failed,
                     .failure = batch::io_record_error(i, k_write_sdf_files, written.error())};
           return {};
         }));
  // The files are already written at this point. If the outcomes turn into an error, the
  // successful files stay on disk and no report is written.
  QM_TRY(BatchExportReport report, per_record_report(batch, std::move(outcomes), params.errors));
  QM_TRY_VOID(write_export_report(report, report_path));
  return report;
}

Result<BatchExportReport, BatchValidationError> batch_to_images(const MoleculeBatch& batch,
                                                                const std::string& directory,
                                                                const BatchImageParams& params, RunControl* control) {
  // Checked first, so a bad job count is refused before names are judged or a directory is made.
  QM_TRY_VOID(batch::check_n_jobs(params.execution.n_jobs));
  const std::size_t count = batch.records.size();
  if (params.filenames && params.filenames->size() != count)
    return fail(batch::new_error_with_message("filenames", "filenames length must match batch length"));
  // Every name is judged before the directory is made, so a refused name leaves the disk as it was.
  QM_TRY(std::vector<std::filesystem::path> paths, image_paths(batch, directory, params));
  QM_TRY_VOID(make_directory(directory, k_write_images));
  const auto settings =
      run_settings(batch, params.execution.n_jobs, params.execution.progress_bar, "Writing molecule images", control);
  // The lambda uses i for both the record and its path, so paths must hold one entry per record in
  // batch order.
  QM_TRY(std::vector<RecordOutcome> outcomes, batch::map_records<RecordOutcome>(count, settings, [&](std::size_t i) {
           return write_record_image(batch.records[i], i, paths[i].string(), params);
         }));
  QM_TRY(BatchExportReport report, per_record_report(batch, std::move(outcomes), params.execution.errors));
  if (params.report_path) QM_TRY_VOID(batch::write_report(report, *params.report_path));
  return report;
}

}  // namespace quillmere::facade
