// SD files read into molecule batches: records turned into batch entries, forward and indexed batch
// iterators, dataset selections, and a whole file read sequentially or on the worker pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/batch/progress.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/facade/batch/batch.hpp"
#include "quillmere/facade/io/sdf_dataset.hpp"
#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/io/sdf_stream.hpp"

namespace quillmere::facade {

/// The operation ids SD batch entries carry.
inline constexpr std::string_view k_read_sdf_operation = "read_sdf";
inline constexpr std::string_view k_read_sdf_dataset_operation = "batch.read_sdf_dataset";
inline constexpr std::string_view k_read_sdf_records_operation = "batch.read_sdf_records_from_str";
inline constexpr std::string_view k_sdf_reader_open_operation = "SdfReader.open";
inline constexpr std::string_view k_size_operation = "size";
inline constexpr std::string_view k_size_message = "size must be >= 1";
/// The bar texts of the indexed batch iterator and of the pool road of `read_sdf_dataset_batch`.
inline constexpr std::string_view k_dataset_batches_message = "read_sdf_batches";
inline constexpr std::string_view k_read_sdf_dataset_message = "Reading SDF dataset";
/// What the whole-file reader says of a record that holds a query graph.
inline constexpr std::string_view k_query_record_batch_message =
    "query-bearing SDF record cannot be represented as a concrete molecule; use a query-preserving record reader";

/// A file failure as the one record error of a batch call: index 0, its text, the error as source.
[[nodiscard]] BatchRecordError wrap_molecular_io_error(std::string_view operation, errors::MolecularIoError error);

/// A read record as a batch entry under `index`: its molecule (which keeps the title and the SD data
/// fields), or the error {index, "read_sdf", the SdfError's text}; a query record is refused as
/// `WrongGraphKind` (expected "molecule", actual "query_graph").
[[nodiscard]] BatchRecord record_to_batch_record(Result<SdfRecord, errors::SdfError> read, std::uint64_t index);

/// The records at `positions` (any order, repeats allowed, each below the dataset's size), read one
/// after another with the dataset's parameters, as one batch under `mode`.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> collect_dataset_records(
    const SdfDataset& dataset, std::span<const std::uint64_t> positions, BatchErrorMode mode);

/// Consecutive records of a forward stream, `size` at a time. Record indices continue the stream's
/// count. A RAISE failure consumes its records; the next call goes on after them.
class SdfStreamBatches {
 public:
  SdfStreamBatches(io::SdfRecordStream stream, std::uint64_t size, BatchErrorMode mode,
                   std::optional<std::uint64_t> n_jobs)
      : stream_(std::move(stream)), size_(size), mode_(mode), n_jobs_(n_jobs) {}

  /// The next batch (carrying the job count), or nothing once the input is exhausted.
  [[nodiscard]] Result<std::optional<MoleculeBatch>, BatchValidationError> next();

 private:
  io::SdfRecordStream stream_;
  std::uint64_t size_;
  BatchErrorMode mode_;
  std::optional<std::uint64_t> n_jobs_;
};

/// Consecutive records of a dataset by index, `size` at a time, with an optional bar advanced per
/// record and finished once, on the first call that finds nothing left.
class SdfDatasetBatches {
 public:
  SdfDatasetBatches(const SdfDataset& dataset, std::uint64_t size, BatchErrorMode mode,
                    std::optional<std::uint64_t> n_jobs, std::unique_ptr<batch::ProgressBar> progress)
      : index_(dataset.index),
        params_(dataset.params),
        size_(size),
        mode_(mode),
        n_jobs_(n_jobs),
        progress_(std::move(progress)) {}

  [[nodiscard]] Result<std::optional<MoleculeBatch>, BatchValidationError> next();
  [[nodiscard]] const batch::ProgressBar* progress() const noexcept { return progress_.get(); }

 private:
  std::shared_ptr<const SdfDatasetIndex> index_;
  io::SdfReadParams params_;
  std::uint64_t cursor_ = 0;
  std::uint64_t size_;
  BatchErrorMode mode_;
  std::optional<std::uint64_t> n_jobs_;
  std::unique_ptr<batch::ProgressBar> progress_;
};

/// Every record of the SD file at `path` as one batch entry, in file order. The records are parsed
/// on the pool as an index of the file finds them, unless one worker is asked for; without a bar
/// every failure carries "read_sdf" and the batch is the one a single read of the file on the
/// calling thread gives (which also takes over when the index fails). With a bar, record failures
/// carry "batch.read_sdf_dataset" and a failure of the index fails the call whole. Each molecule is
/// built where its record was parsed (a molecule that cannot be built is an error under "read_sdf"
/// at its index), so the pool road builds them in the workers. `n_jobs` 0 fails first.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> read_sdf_dataset_batch(std::string_view path,
                                                                                 const io::SdfReadParams& params,
                                                                                 BatchErrorMode mode,
                                                                                 std::optional<std::uint64_t> n_jobs,
                                                                                 bool progress_bar);

/// One record's text cut out of a larger SD text, its line ends made "\n", and where it began there.
struct SdfRecordText {
  std::string text;
  std::uint64_t byte_offset = 0;
  std::uint64_t line_offset = 0;
};

/// `text` cut into record texts where every SD reader ends a record (`io::closes_sdf_record`), so a
/// text gives the same records as a file of it. A last record without its end line is kept when it
/// holds more than white space; white space after the last end line makes no record.
[[nodiscard]] std::vector<SdfRecordText> split_sdf_records(std::string_view text);

/// Every record of an SD text as one batch entry, in text order: the text is cut first, then the
/// records are parsed on the pool `n_jobs` chooses (failures carry "batch.read_sdf_records_from_str"
/// and the record's position) and the molecules built on the calling thread. `n_jobs` 0 fails first.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> read_sdf_records_from_str(
    std::string_view text, const io::SdfReadParams& params, BatchErrorMode mode, std::optional<std::uint64_t> n_jobs);

}  // namespace quillmere::facade
