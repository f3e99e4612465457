// SD batch reading: each record becomes a molecule or a record error at its own index, and the
// batch's error mode decides whether those errors fail the call.
#include "quillmere/facade/batch/sdf_batch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/batch/pool.hpp"
#include "quillmere/batch/runner.hpp"
#include "quillmere/facade/io/file_access.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/open_indexed_sdf.hpp"
#include "quillmere/io/sdf_lines.hpp"

namespace quillmere::facade {
namespace {

// No batch reserves more than this up front: a caller's size says how many records to take, not how
// many the input holds.
constexpr std::uint64_t k_reserve_cap = 4096;

Result<std::optional<MoleculeBatch>, BatchValidationError> finish_batch(std::vector<BatchRecord> entries,
                                                                        BatchErrorMode mode,
                                                                        std::optional<std::uint64_t> n_jobs) {
  QM_TRY(MoleculeBatch batch, collect_molecule_results(std::move(entries), mode));
  batch.n_jobs = n_jobs;
  return std::optional<MoleculeBatch>(std::move(batch));
}

// The batch record of one read record: a query graph is a record error under `operation` at the
// record's `index`, a concrete block becomes its molecule (a molecule that cannot be built is an error
// under "read_sdf" at `position`). The reader finished the record (post-processing included, so it is
// never run twice), and its block is moved from where the caller holds it. Each road calls it where
// the record was read, so the pool builds its molecules in the workers, not one by one after.
BatchRecord batch_entry_of(io::MolBlockContents& graph, core::ReadDerived& derived, std::string_view operation,
                           std::uint64_t index, std::uint64_t position) {
  auto* concrete = std::get_if<io::ConcreteMolBlock>(&graph);
  if (concrete == nullptr) {
    return batch::record_error(index, operation, errors::SdfReadError(errors::SdfReadError::QueryRecord{}));
  }
  auto molecule = molecule_from_concrete_block(std::move(*concrete), std::move(derived));
  if (molecule) return *std::move(molecule);
  const auto* construction = molecule.error().get_if<errors::SdfError::Construction>();
  if (construction != nullptr) {
    return batch::record_error(position, k_read_sdf_operation, errors::OperationError(*construction->inner));
  }
  return batch::record_error(position, k_read_sdf_operation, std::move(molecule).error());
}

BatchValidationError file_failure(errors::MolecularIoError error) {
  std::vector<BatchRecordError> one;
  one.push_back(wrap_molecular_io_error(k_read_sdf_operation, std::move(error)));
  return batch::validation_error(std::move(one));
}

Result<MoleculeBatch, BatchValidationError> read_sequentially(std::string_view path, const io::SdfReadParams& params,
                                                              BatchErrorMode mode) {
  auto stream = io::SdfRecordStream::open(path, params);
  if (!stream) return fail(file_failure(std::move(stream).error()));
  std::vector<BatchRecord> records;
  for (;;) {
    const std::uint64_t index = stream->records_consumed();
    // Read where it is made; the batch keeps the molecule's data items only, not the record's.
    std::optional<io::MolPostRecord> read;
    auto next = stream->next_into(read, false);
    if (!next) {
      records.emplace_back(batch::record_error(index, k_read_sdf_operation, std::move(next).error()));
      continue;
    }
    if (!*next) break;
    records.push_back(batch_entry_of(read->contents, read->derived, k_read_sdf_operation, index, records.size()));
  }
  return collect_molecule_results(std::move(records), mode);
}

// glibc grows a worker thread's heap by the page, with one call into the kernel per growth that
// holds the process's address-space lock against every other worker's page faults; the molecules a
// record leaves behind make it grow by a few pages each. Taking one large block before the record
// and giving it back makes the heap grow once per record at most, by the whole block; the block is
// below the size served by its own mapping, and under other allocators it is one allocation more.
constexpr std::size_t k_heap_step = 96 * 1024;

void grow_heap_ahead() {
  void* block = std::malloc(k_heap_step);
  // Kept: a compiler may otherwise drop an allocation that nothing reads.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

// The bar's length is the record count, known only when the scan ends, and the workers finish
// records from the scan's first run on: steps taken before the bar exists are counted, then
// credited when it starts. Every access is sequentially consistent, so a step counted while the
// bar is being started is credited by the worker or by the start, never by both or neither.
class LateProgress {
 public:
  void step() noexcept {
    if (batch::ProgressBar* bar = bar_.load()) {
      bar->inc();
      return;
    }
    waiting_.fetch_add(1);
    if (batch::ProgressBar* bar = bar_.load()) credit(*bar);
  }
  void start(batch::ProgressBar& bar) noexcept {
    bar_.store(&bar);
    credit(bar);
  }

 private:
  void credit(batch::ProgressBar& bar) noexcept {
    for (std::uint64_t n = waiting_.exchange(0); n > 0; --n) bar.inc();
  }

  std::atomic<batch::ProgressBar*> bar_{nullptr};
  std::atomic<std::uint64_t> waiting_{0};
};

// Records handed to the workers as the scan finds them: enough that a run is worth a task, few
// enough that the workers start within a fraction of a millisecond of the scan.
constexpr std::size_t k_found_run_length = 128;

// One run of found records: copies of where each lies, since the scan's table goes on growing (and
// moving) under the workers, and a result slot for each that nothing else writes.
struct FoundRun {
  std::vector<io::SdfRecordEntry> entries;
  std::vector<std::optional<BatchRecord>> results;
};

// The workers read records while the calling thread is still scanning the file for later ones. A
// scan failure fails the call as before: the runs not started are dropped, the started ones waited
// for, and every result thrown away. Without a bar the records' failures carry `operation`, the
// sequential road's name, and a scan failure is left to that road (nothing returned), so the batch
// is the one it would have read.
std::optional<Result<MoleculeBatch, BatchValidationError>> read_on_pool(std::string_view path,
                                                                        const io::SdfReadParams& params,
                                                                        BatchErrorMode mode,
                                                                        std::optional<std::uint64_t> n_jobs,
                                                                        bool show_bar) {
  const std::string_view operation = show_bar ? k_read_sdf_dataset_operation : k_read_sdf_operation;
  std::vector<std::unique_ptr<FoundRun>> runs;  // grown by the scanning thread alone
  // One descriptor for the whole run, opened on the first run found: a file opened and closed per
  // record costs the workers two calls into the kernel's shared descriptor table each.
  std::optional<io::OpenIndexedSdf> file;
  LateProgress progress;
  std::unique_ptr<batch::ProgressBar> bar;
  std::optional<Result<io::SdfFileIndex, errors::MolecularIoError>> scanned;
  batch::find_and_run(n_jobs, [&](const batch::HandRun& hand) {
    auto found = [&](std::string_view expanded, std::span<const io::SdfRecordEntry> closed) {
      if (!file) file.emplace(io::IndexedSdfSource{.path = std::string(expanded), .records = {}});
      FoundRun& run = *runs.emplace_back(std::make_unique<FoundRun>());
      run.entries.reserve(closed.size());
      // The titles stay behind: a read needs only the ranges, and the scanning thread copies no text.
      for (const io::SdfRecordEntry& entry : closed) {
        run.entries.push_back({.title = std::nullopt,
                               .index = entry.index,
                               .byte_offset = entry.byte_offset,
                               .byte_len = entry.byte_len,
                               .line_offset = entry.line_offset,
                               .line_len = entry.line_len});
      }
      run.results.resize(closed.size());
      hand(closed.size(), [&run, &open = *file, &params, &progress, operation, show_bar](std::size_t k) {
        grow_heap_ahead();
        const io::SdfRecordEntry& entry = run.entries[k];
        const std::uint64_t i = entry.index;
        // The batch keeps the molecule's data items only, not the record's.
        auto read = open.read_entry(entry, params, false);
        if (read) {
          run.results[k].emplace(batch_entry_of(read->graph, read->derived, operation, i, i));
        } else if (show_bar || read.error().get_if<errors::SdfReadError::Record>() != nullptr) {
          run.results[k].emplace(batch::record_error(i, operation, std::move(read).error()));
        } else {
          // The road without a bar gives what one worker reading the stream gives: every failure
          // with where its record lies.
          run.results[k].emplace(
              batch::record_error(i, operation,
                                  errors::SdfReadError(errors::SdfReadError::Record{
                                      .index = i,
                                      .byte_offset = entry.byte_offset,
                                      .line_offset = entry.line_offset,
                                      .source = errors::Box<errors::SdfReadError>(std::move(read).error())})));
        }
        if (show_bar) progress.step();
      });
    };
    scanned.emplace(io::index_sdf_file(path, found, k_found_run_length));
    if (!*scanned) return false;
    if (show_bar) {
      bar = batch::make_progress_bar(true, (*scanned)->records.size(), k_read_sdf_dataset_message);
      progress.start(*bar);
    }
    return true;
  });
  if (!*scanned) {
    if (!show_bar) return std::nullopt;
    return fail(file_failure(std::move(*scanned).error()));
  }
  if (bar) bar->finish();
  std::vector<BatchRecord> records;
  records.reserve((*scanned)->records.size());
  for (const auto& run : runs) {
    for (auto& slot : run->results) records.push_back(std::move(*slot));
  }
  return collect_molecule_results(std::move(records), mode);
}

// Whether `path` ("~" expanded) names something that is there and is no regular file.
bool names_no_regular_file(std::string_view path) {
  auto expanded = expand_home_path(path);
  if (!expanded) return false;
  std::error_code failure;
  const auto status = std::filesystem::status(*expanded, failure);
  return !failure && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

}  // namespace

BatchRecordError wrap_molecular_io_error(std::string_view operation, errors::MolecularIoError error) {
  return batch::record_error(0, operation, std::move(error));
}

BatchRecord record_to_batch_record(Result<SdfRecord, errors::SdfError> read, std::uint64_t index) {
  if (read) {
    if (Molecule* molecule = std::get_if<Molecule>(&read->graph)) return std::move(*molecule);
    return batch::record_error(
        index, k_read_sdf_operation,
        errors::SdfError(errors::SdfError::WrongGraphKind{.expected = "molecule", .actual = "query_graph"}));
  }
  return batch::record_error(index, k_read_sdf_operation, std::move(read).error());
}

Result<MoleculeBatch, BatchValidationError> collect_dataset_records(const SdfDataset& dataset,
                                                                    std::span<const std::uint64_t> positions,
                                                                    BatchErrorMode mode) {
  std::vector<BatchRecord> records;
  records.reserve(positions.size());
  for (const std::uint64_t position : positions) {
    records.push_back(record_to_batch_record(read_dataset_record(*dataset.index, position, dataset.params), position));
  }
  return collect_molecule_results(std::move(records), mode);
}

// The job count is checked before a record is taken, so a refused call leaves the stream where it was.
Result<std::optional<MoleculeBatch>, BatchValidationError> SdfStreamBatches::next() {
  QM_TRY_VOID(batch::check_n_jobs(n_jobs_));
  std::vector<BatchRecord> entries;
  entries.reserve(static_cast<std::size_t>(std::min(size_, k_reserve_cap)));
  while (entries.size() < size_) {
    const std::uint64_t index = stream_.records_consumed();
    // A batch keeps the molecule's data items only, not the record's.
    std::optional<io::MolPostRecord> raw;
    auto found = stream_.next_into(raw, false);
    if (!found) {
      entries.push_back(record_to_batch_record(fail(sdf_error_from_read(std::move(found).error())), index));
      continue;
    }
    if (!*found) break;
    entries.push_back(record_to_batch_record(finish_sdf_record(*std::move(raw), index), index));
  }
  if (entries.empty()) return std::optional<MoleculeBatch>();
  return finish_batch(std::move(entries), mode_, n_jobs_);
}

// As for the stream: a refused job count leaves the cursor where it was.
Result<std::optional<MoleculeBatch>, BatchValidationError> SdfDatasetBatches::next() {
  QM_TRY_VOID(batch::check_n_jobs(n_jobs_));
  const std::uint64_t count = index_->records.size();
  if (cursor_ >= count) {
    if (progress_) {
      progress_->finish();
      progress_.reset();
    }
    return std::optional<MoleculeBatch>();
  }
  const std::uint64_t start = cursor_;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - start;
  const std::uint64_t end = std::min(count, start + std::min(size_, room));
  cursor_ = end;
  std::vector<BatchRecord> entries;
  entries.reserve(static_cast<std::size_t>(end - start));
  for (std::uint64_t i = start; i < end; ++i) {
    entries.push_back(record_to_batch_record(read_dataset_record(*index_, i, params_), i));
    if (progress_) progress_->inc();
  }
  return finish_batch(std::move(entries), mode_, n_jobs_);
}

Result<MoleculeBatch, BatchValidationError> read_sdf_dataset_batch(std::string_view path,
                                                                   const io::SdfReadParams& params, BatchErrorMode mode,
                                                                   std::optional<std::uint64_t> n_jobs,
                                                                   bool progress_bar) {
  QM_TRY_VOID(batch::check_n_jobs(n_jobs));
  if (progress_bar) return *read_on_pool(path, params, mode, n_jobs, true);
  // One worker reads as it goes; more read on the pool, whose batch is the one this road reads.
  // A pipe or a device is read as it goes from the start: its index could not be read again, and
  // opening it twice would take its writer's first bytes, or break its writer.
  const std::size_t workers = n_jobs ? batch::call_pool_size(*n_jobs, 2) : batch::process_pool_size();
  if (workers > 1 && !names_no_regular_file(path)) {
    if (auto pooled = read_on_pool(path, params, mode, n_jobs, false)) return *std::move(pooled);
  }
  return read_sequentially(path, params, mode);
}

std::vector<SdfRecordText> split_sdf_records(std::string_view text) {
  std::vector<SdfRecordText> out;
  SdfRecordText current;
  std::uint64_t lines_in_record = 0;
  std::uint64_t line_number = 0;
  std::size_t pos = 0;
  // The line at `pos`, appended without its "\r\n" or "\n" and then a "\n"; its record is closed on
  // its end line.
  auto take_line = [&] {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(pos, end - pos);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (lines_in_record == 0) {
      current.byte_offset = pos;
      current.line_offset = line_number;
    }
    current.text.append(line);
    current.text.push_back('\n');
    ++lines_in_record;
    ++line_number;
    pos = feed == std::string_view::npos ? text.size() : feed + 1;
    if (io::closes_sdf_record(line, lines_in_record)) {
      out.push_back(std::move(current));
      current = SdfRecordText{};
      lines_in_record = 0;
    }
  };
  while (pos < text.size()) {
    if (lines_in_record < 3) {
      take_line();
      continue;
    }
    // Past the header only the end line closes the record: the lines up to it and it are copied in
    // one piece unless one of them has a "\r" to drop.
    const std::string_view rest = text.substr(pos);
    const std::size_t end_line = io::find_sdf_record_end(rest);
    std::size_t length = rest.size();
    if (end_line != std::string_view::npos) {
      const std::size_t feed = rest.find('\n', end_line);
      if (feed != std::string_view::npos) length = feed + 1;
    }
    const std::string_view lines = rest.substr(0, length);
    if (lines.find('\r') != std::string_view::npos) {
      const std::size_t stop = pos + lines.size();
      while (pos < stop) take_line();
      continue;
    }
    current.text.append(lines);
    std::uint64_t count = io::count_line_feeds(lines);
    if (!lines.ends_with('\n')) {
      current.text.push_back('\n');
      ++count;
    }
    line_number += count;
    lines_in_record += count;
    pos += lines.size();
    if (end_line != std::string_view::npos) {
      out.push_back(std::move(current));
      current = SdfRecordText{};
      lines_in_record = 0;
    }
  }
  if (!io::only_blank_sdf_lines(current.text)) out.push_back(std::move(current));
  return out;
}

Result<MoleculeBatch, BatchValidationError> read_sdf_records_from_str(std::string_view text,
                                                                      const io::SdfReadParams& params,
                                                                      BatchErrorMode mode,
                                                                      std::optional<std::uint64_t> n_jobs) {
  QM_TRY_VOID(batch::check_n_jobs(n_jobs));
  const std::vector<SdfRecordText> texts = split_sdf_records(text);
  const batch::RunSettings settings{.n_jobs = n_jobs, .progress_bar = false, .message = {}};
  QM_TRY(std::vector<BatchRecord> records,
         batch::map_records<BatchRecord>(texts.size(), settings, [&](std::size_t i) -> BatchRecord {
           const SdfRecordText& record = texts[i];
           auto read = io::parse_sdf_record(record.text, params);
           if (!read) {
             return batch::record_error(i, k_read_sdf_records_operation,
                                        errors::SdfReadError(errors::SdfReadError::Record{
                                            .index = i,
                                            .byte_offset = record.byte_offset,
                                            .line_offset = record.line_offset,
                                            .source = errors::Box<errors::SdfReadError>(std::move(read).error())}));
           }
           return batch_entry_of(read->graph, read->derived, k_read_sdf_records_operation, i, i);
         }));
  return collect_molecule_results(std::move(records), mode);
}

}  // namespace quillmere::facade
