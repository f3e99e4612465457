// Batch exports: what reaches the disk in each error mode, the counts of the report, names judged
// before anything is made, and the image formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "quillmere/facade/batch/batch_export.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/smiles_read.hpp"

namespace quillmere::facade {
namespace {

namespace fs = std::filesystem;

// A directory that lasts as long as one test. The process id in its name keeps test processes
// running at the same time apart, so each test needs only a name of its own.
class ExportScratchDir {
 public:
  explicit ExportScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same id may have left, so that checks for absent
    // files start from an empty directory.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ExportScratchDir() {
    // The overload taking an error code does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] std::string operator/(const std::string& rest) const { return (path_ / rest).string(); }

 private:
  fs::path path_;
};

// Reads in binary mode so that line ends are compared as written. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string file_text(const std::string& path) {
  std::stringstream text;
  // The temporary stream lives until the end of this statement, so its buffer is still valid while
  // it is copied.
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Counts the line that ends each SD record, so a text with two such lines gives 2 and an empty
// text gives 0.
std::size_t sd_record_count(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("$$$$\n"); at != std::string::npos; at = text.find("$$$$\n", at + 1)) ++n;
  return n;
}

// Two molecules around one failed input record.
MoleculeBatch two_molecules_one_failure() {
  // "C1CC" opens ring bond 1 and never closes it, so it fails to parse. Keep mode leaves that
  // failure in place as record 1, with molecules at 0 and 2; the tests below rely on these
  // positions.
  auto batch = batch_from_smiles_list(
      std::vector<std::string>{"CCO", "C1CC", "c1ccccc1"}, {},
      BatchParams{.n_jobs = std::nullopt, .errors = BatchErrorMode::Keep, .progress_bar = std::nullopt});
  EXPECT_TRUE(batch);
  return *std::move(batch);
}

// Two workers are used so that the order of records in the output is tested under a pool.
BatchExportParams export_options(BatchErrorMode mode) {
  return BatchExportParams{.n_jobs = 2, .format = io::SdfFormat::V2000, .errors = mode, .progress_bar = std::nullopt};
}

TEST(BatchToSdf, ModesAndTheFile) {
  const ExportScratchDir dir("qm_batch_to_sdf");
  const MoleculeBatch batch = two_molecules_one_failure();

  const std::string kept = dir / "a/b/kept.sdf";  // both levels are made
  auto report = batch_to_sdf(batch, kept, export_options(BatchErrorMode::Keep), std::nullopt);
  ASSERT_TRUE(report) << report.error().message();
  // The failed input record counts as skipped, not failed: "failed" is for molecules whose own
  // export went wrong. That is also why the error list below is empty.
  EXPECT_EQ(std::tuple(report->written, report->skipped, report->failed), std::tuple(2U, 1U, 0U));
  EXPECT_TRUE(report->errors.empty());
  const std::string text = file_text(kept);
  EXPECT_EQ(sd_record_count(text), 2U);
  // The file must be the single-molecule texts of records 0 and 2 joined in batch order, with
  // nothing in between for record 1.
  EXPECT_EQ(text,
            *molecule_to_sdf(std::get<Molecule>(batch.records[0]),
                             batch_mol_block_params(std::get<Molecule>(batch.records[0]), io::SdfFormat::V2000)) +
                *molecule_to_sdf(std::get<Molecule>(batch.records[2]),
                                 batch_mol_block_params(std::get<Molecule>(batch.records[2]), io::SdfFormat::V2000)));

  // RAISE: nothing is created, and an existing file keeps its content.
  const std::string raised_path = dir / "new/raised.sdf";
  // The error raised is the one already stored in the batch, so it keeps index 1 and the name of
  // the operation that read the SMILES, not that of the export.
  auto raised = batch_to_sdf(batch, raised_path, export_options(BatchErrorMode::Raise), std::nullopt);
  ASSERT_FALSE(raised);
  ASSERT_EQ(raised.error().record_errors.size(), 1U);
  EXPECT_EQ(raised.error().record_errors[0].index, 1U);
  EXPECT_EQ(raised.error().record_errors[0].operation, "batch.from_smiles_list");
  EXPECT_FALSE(fs::exists(dir / "new"));
  // This call aims at the file written by the first export, whose text must survive the refusal.
  ASSERT_FALSE(batch_to_sdf(batch, kept, export_options(BatchErrorMode::Raise), std::nullopt));
  EXPECT_EQ(file_text(kept), text);

  // A path that cannot be a file: one record of the export, index 0.
  auto unwritable = batch_to_sdf(batch, dir / "a", export_options(BatchErrorMode::Keep), std::nullopt);
  // The target "a" is the directory that the first export made on the way to a/b/kept.sdf, so this
  // case depends on that call having run.
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().record_errors[0].operation, "batch.write_sdf");
  EXPECT_EQ(unwritable.error().record_errors[0].index, 0U);

  // A report that cannot be written fails the call; the SD file stays.
  const std::string again = dir / "again.sdf";
  // The parent directory of the report is not created, unlike the parents of the SD file, and that
  // makes the report fail after the SD file is complete.
  auto no_report = batch_to_sdf(batch, again, export_options(BatchErrorMode::Keep), dir / "absent/r.json");
  ASSERT_FALSE(no_report);
  EXPECT_EQ(no_report.error().record_errors[0].operation, "write error report");
  EXPECT_EQ(file_text(again), text);

  // Both the worker count and record 1 are grounds for an error here under Raise. The first error
  // names n_jobs, so the count is judged before the input records are looked at.
  auto zero = batch_to_sdf(
      batch, dir / "zero.sdf",
      BatchExportParams{
          .n_jobs = 0, .format = io::SdfFormat::V2000, .errors = BatchErrorMode::Raise, .progress_bar = std::nullopt},
      std::nullopt);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().record_errors[0].operation, "n_jobs");
  EXPECT_FALSE(fs::exists(dir / "zero.sdf"));

  // An empty batch has no failed record to raise, so it succeeds even under Raise. It replaces the
  // earlier content of the file with nothing, and the CSV report still gets its header and a row
  // of zeros.
  auto empty = batch_to_sdf(MoleculeBatch{}, kept, export_options(BatchErrorMode::Raise), dir / "r.csv");
  ASSERT_TRUE(empty);
  EXPECT_EQ(file_text(kept), "");
  EXPECT_EQ(file_text(dir / "r.csv"), "written,skipped,failed\n0,0,0\n");
}

TEST(BatchToSdfFiles, NamesBeforeTheDirectory) {
  const ExportScratchDir dir("qm_batch_to_sdf_files");
  const MoleculeBatch batch = two_molecules_one_failure();
  using Names = std::vector<std::optional<std::string>>;
  // In the second case record 1 has no name of its own and falls back to mol_1.sdf, which record 0
  // has claimed. The clash is refused although record 1 is a failed input and would write no file.
  const std::pair<Names, std::string> refusals[] = {
      {Names{"x", "y"}, "filenames: filenames length must match batch length: expected 3, got 2"},
      {Names{"mol_1.sdf", std::nullopt, std::nullopt}, "batch.output_paths: duplicate output filename"},
      {Names{"sub/x.sdf", std::nullopt, std::nullopt},
       "batch.output_paths: filename must not include path separators or '..'"},
      {Names{"/tmp/x.sdf", std::nullopt, std::nullopt},
       "batch.output_paths: filename must be relative to the output directory"},
  };
  for (const auto& [names, message] : refusals) {
    SCOPED_TRACE(message);
    auto refused = batch_to_sdf_files(batch, dir / "out", export_options(BatchErrorMode::Keep), names, std::nullopt);
    ASSERT_FALSE(refused);
    // Checked access makes an empty error list fail the test with an exception instead of reading
    // past the end.
    const auto& e = refused.error().record_errors.at(0);
    EXPECT_EQ(std::string(e.operation) + ": " + e.message_, message);
    // The directory must still be absent after each refusal, which also leaves a clean start for
    // the next case and for the successful export below.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }

  // The name "first" gains the .sdf ending, while " Third.SDF " loses its outer spaces and keeps
  // its ending, which is recognised in capitals.
  auto kept = batch_to_sdf_files(batch, dir / "out", export_options(BatchErrorMode::Keep),
                                 Names{"first", std::nullopt, " Third.SDF "}, std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::tuple(kept->written, kept->skipped, kept->failed), std::tuple(2U, 1U, 0U));
  EXPECT_EQ(sd_record_count(file_text(dir / "out/first.sdf")), 1U);
  EXPECT_EQ(sd_record_count(file_text(dir / "out/Third.SDF")), 1U);
  // Record 1 had the default name mol_1.sdf, but a skipped record leaves no file behind.
  EXPECT_FALSE(fs::exists(dir / "out/mol_1.sdf"));

  // RAISE: the molecules' files are written, then the failed input record is raised.
  auto raised =
      batch_to_sdf_files(batch, dir / "raised", export_options(BatchErrorMode::Raise), std::nullopt, std::nullopt);
  // This differs from the single-file export, where Raise stops before anything is created.
  ASSERT_FALSE(raised);
  EXPECT_EQ(raised.error().record_errors.size(), 1U);
  EXPECT_EQ(raised.error().record_errors[0].operation, "batch.from_smiles_list");
  EXPECT_TRUE(fs::exists(dir / "raised/mol_0.sdf"));
  EXPECT_TRUE(fs::exists(dir / "raised/mol_2.sdf"));

  // A record file that cannot be written (a directory holds its name) fails that record only.
  fs::create_directories(dir / "blocked/mol_0.sdf");
  auto blocked =
      batch_to_sdf_files(batch, dir / "blocked", export_options(BatchErrorMode::Keep), std::nullopt, std::nullopt);
  ASSERT_TRUE(blocked);
  // Record 2 is written, record 1 is skipped as a failed input and record 0 fails on the blocked
  // name, which gives one of each.
  EXPECT_EQ(std::tuple(blocked->written, blocked->skipped, blocked->failed), std::tuple(1U, 1U, 1U));
  ASSERT_EQ(blocked->errors.size(), 1U);
  EXPECT_EQ(blocked->errors[0].index, 0U);
  EXPECT_EQ(blocked->errors[0].operation, "batch.write_sdf_files");
}

// Sets only the fields the tests vary; size, worker count and the rest keep their defaults.
BatchImageParams image_options(std::string format, BatchErrorMode mode, FileNames names = std::nullopt) {
  BatchImageParams params;
  params.format = std::move(format);
  params.execution.errors = mode;
  params.filenames = std::move(names);
  return params;
}

TEST(BatchToImages, FormatsAndNames) {
  const ExportScratchDir dir("qm_batch_to_images");
  const MoleculeBatch batch = two_molecules_one_failure();

  BatchImageParams svg = image_options("svg", BatchErrorMode::Keep);
  // The size is set away from the defaults on purpose, and the same 120 by 90 must be given to the
  // single drawing compared below.
  svg.width = 120;
  svg.height = 90;
  auto written = batch_to_images(batch, dir / "svg", svg);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(std::tuple(written->written, written->skipped, written->failed), std::tuple(2U, 1U, 0U));
  EXPECT_EQ(file_text(dir / "svg/mol_2.svg"), *molecule_to_svg(std::get<Molecule>(batch.records[2]), 120, 90));
  EXPECT_FALSE(fs::exists(dir / "svg/mol_1.svg"));

  // Format names are matched by case, so "PNG" is not "png". The refusal comes for each molecule
  // and not for the call: under Keep the call succeeds with two failures, and the directory is
  // made but stays empty.
  const BatchImageParams capitals = image_options("PNG", BatchErrorMode::Keep);
  auto refused = batch_to_images(batch, dir / "caps", capitals);
  ASSERT_TRUE(refused);
  EXPECT_EQ(std::tuple(refused->written, refused->skipped, refused->failed), std::tuple(0U, 1U, 2U));
  ASSERT_EQ(refused->errors.size(), 2U);
  EXPECT_EQ(refused->errors[1].index, 2U);
  EXPECT_EQ(refused->errors[1].message_, "unsupported image format 'PNG', expected 'png' or 'svg'");
  // The source keeps its concrete error type behind the text, so callers can test for it.
  EXPECT_TRUE(refused->errors[1].source_->ref().is<errors::BatchImageError>());
  EXPECT_TRUE(fs::is_empty(dir / "caps"));

  const BatchImageParams raise = image_options("png", BatchErrorMode::Raise);
  auto raised = batch_to_images(batch, dir / "raise", raise);
  ASSERT_FALSE(raised);
  // As with separate SD files, the molecules are drawn first and the failed input record is raised
  // afterwards; mol_0.png is therefore on disk.
  EXPECT_EQ(raised.error().record_errors[0].operation, "batch.from_smiles_list");
  EXPECT_TRUE(fs::exists(dir / "raise/mol_0.png"));

  const BatchImageParams short_list =
      image_options("png", BatchErrorMode::Raise, std::vector<std::optional<std::string>>{"a", "b"});
  auto too_short = batch_to_images(batch, dir / "short", short_list);
  ASSERT_FALSE(too_short);
  // The text is compared in full here, and it stops before the "expected 3, got 2" that the SD
  // export adds for the same mistake.
  EXPECT_EQ(
      too_short.error().message(),
      "batch validation failed with 1 errors; first error at filenames: filenames length must match batch length");
  EXPECT_FALSE(fs::exists(dir / "short"));

  const BatchImageParams bad_name = image_options(
      "png", BatchErrorMode::Raise, std::vector<std::optional<std::string>>{"..", std::nullopt, std::nullopt});
  auto invalid = batch_to_images(batch, dir / "bad", bad_name);
  ASSERT_FALSE(invalid);
  // The reason sits one level down: the outer record only says that a name is invalid, and its
  // source is a whole validation error whose first record explains why.
  const auto& outer = invalid.error().record_errors.at(0);
  EXPECT_EQ(outer.operation, "batch.output_paths");
  EXPECT_EQ(outer.message_, "invalid filename");
  EXPECT_EQ(outer.source_->ref().as<errors::BatchValidationError>()->record_errors.at(0).message_,
            "filename must not include path separators or '..'");
  EXPECT_FALSE(fs::exists(dir / "bad"));

  // An empty batch still creates its output directory, and every count in the report is zero.
  auto empty = batch_to_images(MoleculeBatch{}, dir / "empty", BatchImageParams{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total(), 0U);
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
}

}  // namespace
}  // namespace quillmere::facade
