// The result of every batch export: how many records reached the output, were passed over or
// failed, with the failures the export kept, and its small report file (JSON, or CSV when the
// file name's extension says so).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/batch/errors.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::batch {

/// The operation id of a report file that could not be written.
inline constexpr std::string_view k_report_operation = "write error report";

struct BatchExportReport {
  std::vector<BatchRecordError> errors;  // in record order
  std::uint64_t written = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;

  [[nodiscard]] std::uint64_t total() const noexcept { return written + skipped + failed; }
};

enum class ReportFormat : std::uint8_t { Json, Csv };

/// CSV exactly when the last component of `path` has the extension csv in any letter case (a
/// leading dot starts no extension); JSON otherwise.
[[nodiscard]] ReportFormat report_format(std::string_view path) noexcept;

/// The file's text: the three counts as a five-line JSON object, or a header line and a value line.
[[nodiscard]] std::string report_text(const BatchExportReport& report, ReportFormat format);

/// Writes the report to `path`, taken literally (its directory must exist). The file is replaced as
/// a whole, so a failed write leaves an earlier report as it was. A failure is one record {index 0,
/// "write error report", the I/O error's text} with the I/O error as source.
[[nodiscard]] Result<void, BatchValidationError> write_report(const BatchExportReport& report, const std::string& path);

/// The one-record error of an I/O failure while exporting, with that failure as its source.
[[nodiscard]] BatchRecordError io_record_error(std::uint64_t index, std::string_view operation,
                                               const platform::IoFailure& failure);

}  // namespace quillmere::batch
