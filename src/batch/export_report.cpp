/*
 * Turns the counts of an export into a short JSON or CSV text and writes it in one file
 * replacement. The path alone picks the format, and the text is complete before the file is
 * touched. An I/O failure comes back as a validation error over one record.
 */
#include "quillmere/batch/export_report.hpp"

#include <utility>

#include "quillmere/errors/io_error.hpp"
#include "quillmere/errors/shared_error.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::batch {

ReportFormat report_format(std::string_view path) noexcept {
  // The last component; a path ending in a separator, "." or ".." names no file.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  // With the trailing slashes gone, "out/a.CSV//" yields "a.CSV"; a path without a slash is its
  // own last component.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return ReportFormat::Json;
  const std::size_t dot = name.rfind('.');
  // The last dot decides, so "a.csv.gz" is JSON; ".csv" has its only dot at 0 and is JSON too.
  if (dot == std::string_view::npos || dot == 0) return ReportFormat::Json;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return ReportFormat::Json;
  // Folds ASCII letters only, independent of the locale: 'C' (67) becomes 'c' (99).
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const bool csv = lower(extension[0]) == 'c' && lower(extension[1]) == 's' && lower(extension[2]) == 'v';
  return csv ? ReportFormat::Csv : ReportFormat::Json;
}

std::string report_text(const BatchExportReport& report, ReportFormat format) {
  const std::string written = std::to_string(report.written);
  const std::string skipped = std::to_string(report.skipped);
  const std::string failed = std::to_string(report.failed);
  // The kept errors appear in neither format.
  if (format == ReportFormat::Csv) return "written,skipped,failed\n" + written + "," + skipped + "," + failed + "\n";
  return "{\n  \"written\": " + written + ",\n  \"skipped\": " + skipped + ",\n  \"failed\": " + failed + "\n}\n";
}

BatchRecordError io_record_error(std::uint64_t index, std::string_view operation, const platform::IoFailure& failure) {
  return record_error(index, operation, errors::io_error_from(failure));
}

Result<void, BatchValidationError> write_report(const BatchExportReport& report, const std::string& path) {
  const std::string text = report_text(report, report_format(path));
  if (auto written = platform::replace_file(path, text); !written) {
    std::vector<BatchRecordError> one;
    one.push_back(io_record_error(0, k_report_operation, written.error()));
    return fail(validation_error(std::move(one)));
  }
  return {};
}

}  // namespace quillmere::batch
