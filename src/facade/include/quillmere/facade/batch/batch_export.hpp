// Batch exports: every record of a batch as SD text in one file or in a file per record, and as a
// PNG or SVG image per record. Each export converts on the worker pool, decides with the error mode
// what becomes of records that cannot be written, and returns a `BatchExportReport`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/batch/export_report.hpp"
#include "quillmere/facade/batch/batch.hpp"
#include "quillmere/io/mol_write.hpp"

namespace quillmere::facade {

using batch::BatchExportReport;

/// The options of the SD exports; unset `n_jobs` and `progress_bar` take the batch's own.
struct BatchExportParams {
  std::optional<std::uint64_t> n_jobs;
  io::SdfFormat format = io::SdfFormat::V2000;
  BatchErrorMode errors = BatchErrorMode::Raise;
  std::optional<bool> progress_bar;
};

using FileNames = std::optional<std::vector<std::optional<std::string>>>;

/// The options of the image export. `format` is checked per record: only "png" and "svg" write.
/// `report_path` holds the path's bytes as the caller gave them.
struct BatchImageParams {
  std::string format = "png";
  std::uint32_t width = 300;
  std::uint32_t height = 300;
  BatchParams execution;
  FileNames filenames;
  std::optional<std::string> report_path;
};

/// The Mol block options of a batch record: the record's 2D coordinates whenever it has any.
[[nodiscard]] io::MolBlockWriteParams batch_mol_block_params(const Molecule& molecule, io::SdfFormat format);

/// Writes the report to `report_path` ("~" expanded) when one is given.
[[nodiscard]] Result<void, BatchValidationError> write_export_report(const BatchExportReport& report,
                                                                     const std::optional<std::string>& report_path);

/// Every record into the one SD file at `path` ("~" expanded), in record order. Failed input records
/// count as skipped, records that do not convert as failed (listed in the report's errors); in
/// RAISE mode either fails the call before anything is created. The file is replaced as a whole:
/// a failed write leaves an earlier file as it was.
[[nodiscard]] Result<BatchExportReport, BatchValidationError> batch_to_sdf(
    const MoleculeBatch& batch, std::string_view path, const BatchExportParams& params,
    const std::optional<std::string>& report_path, RunControl* control = nullptr);

/// Every molecule record into a file of its own in `directory` ("~" expanded), named by
/// `output_paths` (extension "sdf"). The names are checked before the directory is created.
/// Failed input records are skipped; in RAISE mode a skipped or failed record fails the call after
/// the other files are written.
[[nodiscard]] Result<BatchExportReport, BatchValidationError> batch_to_sdf_files(
    const MoleculeBatch& batch, std::string_view directory, const BatchExportParams& params, const FileNames& filenames,
    const std::optional<std::string>& report_path, RunControl* control = nullptr);

/// One image per molecule record in `directory` (already free of "~"), named by `output_paths`
/// with the format as extension; the report goes to `params.report_path` taken literally.
[[nodiscard]] Result<BatchExportReport, BatchValidationError> batch_to_images(const MoleculeBatch& batch,
                                                                              const std::string& directory,
                                                                              const BatchImageParams& params,
                                                                              RunControl* control = nullptr);

}  // namespace quillmere::facade
