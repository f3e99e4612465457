// The export report's file: the format its name picks, the exact texts, and a write that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "quillmere/batch/export_report.hpp"

namespace quillmere::batch {
namespace {

// Follows the report from its path to the bytes on disk: report_format chooses CSV or JSON from
// the name alone, report_text renders the three counts, and write_report puts the text in a file.
// The last test works in a directory named after the process id, so that test processes running
// side by side do not share files, and removes it at the end.
TEST(ExportReport, FormatFromTheFileName) {
  // An extension of csv in any letter case gives CSV and the other names here fall to JSON. The
  // last dot decides for "a.b.Csv", a bare ".csv" is a name without an extension, and "out.csv/"
  // is read without its trailing slash.
  const std::pair<const char*, ReportFormat> cases[] = {
      {"r.csv", ReportFormat::Csv},         {"dir/R.CSV", ReportFormat::Csv}, {"a.b.Csv", ReportFormat::Csv},
      {"r.json", ReportFormat::Json},       {"r.txt", ReportFormat::Json},    {"report", ReportFormat::Json},
      {"report.", ReportFormat::Json},      {".csv", ReportFormat::Json},     {"dir/.csv", ReportFormat::Json},
      {"x.csv/..", ReportFormat::Json},     {"/", ReportFormat::Json},        {"r.csvx", ReportFormat::Json},
      {"csv.d/report", ReportFormat::Json}, {"out.csv/", ReportFormat::Csv},
  };
  for (const auto& [path, format] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(report_format(path), format);
  }
}

TEST(ExportReport, Texts) {
  const BatchExportReport report{.errors = {}, .written = 3, .skipped = 1, .failed = 0};
  EXPECT_EQ(report_text(report, ReportFormat::Json), "{\n  \"written\": 3,\n  \"skipped\": 1,\n  \"failed\": 0\n}\n");
  EXPECT_EQ(report_text(report, ReportFormat::Csv), "written,skipped,failed\n3,1,0\n");
  EXPECT_EQ(report_text(BatchExportReport{}, ReportFormat::Json),
            "{\n  \"written\": 0,\n  \"skipped\": 0,\n  \"failed\": 0\n}\n");
  // The total adds up the three counts: 3 written, 1 skipped and 0 failed make 4.
  EXPECT_EQ(report.total(), 4U);
}

TEST(ExportReport, WritesAndFails) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm_export_report_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const BatchExportReport report{.errors = {}, .written = 2, .skipped = 0, .failed = 1};
  ASSERT_TRUE(write_report(report, (dir / "r.csv").string()));
  std::stringstream text;
  text << std::ifstream(dir / "r.csv").rdbuf();
  EXPECT_EQ(text.str(), "written,skipped,failed\n2,0,1\n");

  // The parent directory does not exist, so the file cannot be opened and the call has to return
  // an error.
  auto missing = write_report(report, (dir / "absent" / "r.json").string());
  ASSERT_FALSE(missing);
  ASSERT_EQ(missing.error().record_errors.size(), 1U);
  const BatchRecordError& e = missing.error().record_errors[0];
  // A failed write belongs to no record, so the error carries index 0 and is told apart by its
  // operation.
  EXPECT_EQ(e.index, 0U);
  EXPECT_EQ(e.operation, "write error report");
  // Two checks in one: the optional must hold a handle and the handle must hold an error, because
  // the next line looks through both.
  ASSERT_TRUE(e.source_ && *e.source_);
  EXPECT_EQ(e.message_, e.source_->ref().message());
  EXPECT_EQ(missing.error().message(),
            "batch validation failed with 1 errors; first error at write error report: " + e.message_);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));  // the directory is not made
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmere::batch
