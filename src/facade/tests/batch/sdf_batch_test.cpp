// SD files read in batches: batch entries of records, dataset selections, the forward and indexed
// batch iterators, the whole-file reader and SD text held in memory, checked against generated files
// with broken records.
#include "quillmere/facade/batch/sdf_batch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

namespace fs = std::filesystem;

// A record whose counts line does not parse: the reader fails it and resumes after its "$$$$".
constexpr std::string_view k_broken_record =
    "broken\n  Quillmere\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n";

// Owns a path in the temporary directory for one test and removes the file at scope end. The
// process id keeps test processes running at the same time apart; within one process, objects
// alive together need different names.
class TempFile {
 public:
  // Only the path is built here. The file does not exist until write is called.
  explicit TempFile(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".sdf")) {}
  ~TempFile() {
    // The overload taking an error code reports failure without throwing, as a destructor needs,
    // and a file that was never written is no problem either.
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // reader opens the path. Binary mode keeps CR LF and odd bytes as given, and opening truncates,
  // so one object can be written again with other text.
  void write(std::string_view text) const { std::ofstream(path_, std::ios::binary) << text; }
  [[nodiscard]] std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// `count` records written by the Mol-file writer, titled "mol{i}" with an ID data item, and the
// broken record at each position of `broken`.
std::string generated_sd_text(std::size_t count, const std::set<std::size_t>& broken) {
  // Ten molecules are reused in turn: record 12 has the molecule of record 2. The title and ID,
  // which come from the position, are what tell such records apart.
  const char* smiles[] = {
      "CCO",      "c1ccccc1O", "CC(=O)Nc1ccc(O)cc1",         "C[C@H](N)C(=O)O", "O=C=O", "CCN(CC)CC",
      "c1ccncc1", "C1CCCCC1",  "OC(=O)CC(O)(CC(=O)O)C(=O)O", "[NH4+]"};
  // Each molecule is written once and its text reused, which keeps files of many thousand records
  // cheap to build.
  std::vector<std::string> bodies;
  for (const char* text : smiles) {
    auto molecule = molecule_from_smiles(text, {});
    EXPECT_TRUE(molecule) << text;
    auto record = molecule_to_sdf(*molecule, {});
    EXPECT_TRUE(record) << text;
    std::string body = *record;
    // Without its end line the body can still take a data item, which has to come before the
    // "$$$$" that closes the record.
    body.erase(body.rfind("$$$$"));  // the writer's record, its end line taken off
    bodies.push_back(std::move(body));
  }
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // A broken record uses up its position. With four records and 1 broken, the file holds mol0,
    // the broken one, mol2 and mol3, so IDs and file indices stay equal.
    if (broken.contains(i)) {
      out += k_broken_record;
      continue;
    }
    out += "mol" + std::to_string(i);  // the writer left the title line empty
    out += bodies[i % bodies.size()];
    // The blank line ends the data item's value, and the end line then closes the record.
    out += "> <ID>\n" + std::to_string(i) + "\n\n$$$$\n";
  }
  return out;
}

// What a batch entry shows: the molecule's SMILES, title and ID, or the error's index and the
// reader's own text (each road puts its own prefix before it).
std::string entry_summary(const BatchRecord& record) {
  if (const auto* failed = std::get_if<BatchRecordError>(&record)) {
    std::string message = failed->message_;
    // Dropping this prefix lets the roads be compared by the reader's own text. The operation name
    // is left out of the summary too, as it differs between roads; tests that care about it check
    // it separately.
    constexpr std::string_view prefix = "SDF reading failed: ";
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    return "error " + std::to_string(failed->index) + ": " + message;
  }
  const auto& molecule = std::get<Molecule>(record);
  auto smiles = molecule_to_smiles(molecule);
  const auto& properties = molecule.properties();
  std::string id;
  for (const auto& field : properties.sdf_data_fields()) {
    if (field.name == "ID") id = field.value;
  }
  // A molecule that cannot be written shows as "?", and its title and ID still say which record it
  // was.
  return (smiles ? *smiles : "?") + " " + properties.name.value_or("") + " " + id;
}

std::vector<std::string> summaries(const std::vector<BatchRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(entry_summary(record));
  return out;
}

// Runs either batch iterator to its end and joins the summaries. It stops at the first failed
// batch, so it suits Keep mode or input without broken records. The optional sizes show how the
// records were divided.
template <class Batches>
std::vector<std::string> drain(Batches& batches, std::vector<std::size_t>* sizes = nullptr) {
  std::vector<std::string> out;
  for (;;) {
    auto next = batches.next();
    EXPECT_TRUE(next) << next.error().message();
    // A failure also has to leave the loop: an iterator that fails again on each call, as one with
    // zero jobs does, would otherwise never let it finish.
    if (!next || !next->has_value()) break;
    if (sizes != nullptr) sizes->push_back((*next)->records.size());
    for (auto& line : summaries((*next)->records)) out.push_back(std::move(line));
  }
  return out;
}

TEST(SdfBatch, RecordsBecomeBatchEntries) {
  auto read = sdf_record_from_text(generated_sd_text(1, {}), {});
  ASSERT_TRUE(read) << read.error().message();
  const BatchRecord molecule = record_to_batch_record(std::move(read), 5);
  ASSERT_TRUE(std::holds_alternative<Molecule>(molecule));
  EXPECT_TRUE(entry_summary(molecule).ends_with(" mol0 0"));  // title and data fields stay on the molecule

  // The index is the caller's and is not found in the text: this text has a single record, yet the
  // entry says 7.
  const BatchRecord failed = record_to_batch_record(sdf_record_from_text(k_broken_record, {}), 7);
  const auto& error = std::get<BatchRecordError>(failed);
  EXPECT_EQ(error.index, 7u);
  EXPECT_EQ(error.operation, "read_sdf");
  EXPECT_TRUE(error.message_.starts_with("SDF reading failed: ")) << error.message_;
  EXPECT_TRUE(error.source());

  // A failure to open belongs to no record, so the index is 0. The message is the error's own
  // text, without the prefix that record failures get.
  const BatchRecordError wrapped = wrap_molecular_io_error("SdfReader.open", errors::MolecularIoError::NoRecord{"SDF"});
  EXPECT_EQ(wrapped.index, 0u);
  EXPECT_EQ(wrapped.operation, "SdfReader.open");
  EXPECT_EQ(wrapped.message_, "SDF found no molecule record");
}

TEST(SdfBatch, DatasetSelectionsFollowTheGivenOrderAndMode) {
  TempFile file("qm_sdf_selection");
  file.write(generated_sd_text(4, {1}));
  auto dataset = open_sdf_dataset(file.path(), {});
  ASSERT_TRUE(dataset) << dataset.error().message();

  // Record 2 is asked for twice, and out of file order. The result follows the request exactly,
  // with no sorting and no merging of duplicates.
  const std::uint64_t repeated[] = {2, 0, 2};
  auto picked = collect_dataset_records(*dataset, repeated, BatchErrorMode::Raise);
  ASSERT_TRUE(picked) << picked.error().message();
  const auto picked_lines = summaries(picked->records);
  ASSERT_EQ(picked_lines.size(), 3u);
  EXPECT_TRUE(picked_lines[0].ends_with(" mol2 2"));
  EXPECT_TRUE(picked_lines[1].ends_with(" mol0 0"));
  EXPECT_EQ(picked_lines[2], picked_lines[0]);
  EXPECT_FALSE(picked->progress_bar);

  const std::uint64_t with_broken[] = {3, 1, 0};
  // One broken record among the selected three fails the selection, and its error carries the
  // record's index.
  auto raised = collect_dataset_records(*dataset, with_broken, BatchErrorMode::Raise);
  ASSERT_FALSE(raised);
  ASSERT_EQ(raised.error().record_errors.size(), 1u);
  EXPECT_EQ(raised.error().record_errors[0].index, 1u);
  EXPECT_EQ(raised.error().record_errors[0].operation, "read_sdf");
  // The same selection in Keep mode returns all three entries, with the error at the place where
  // the broken record was asked for.
  auto kept = collect_dataset_records(*dataset, with_broken, BatchErrorMode::Keep);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->records.size(), 3u);
  EXPECT_EQ(std::get<BatchRecordError>(kept->records[1]).index, 1u);
}

TEST(SdfBatch, StreamBatchesKeepTheirSizeAndRaiseOnePerBatch) {
  auto stream = io::SdfRecordStream::from_text(generated_sd_text(2500, {}), {});
  SdfStreamBatches batches(std::move(stream), 1024, BatchErrorMode::Raise, 3);
  std::vector<std::size_t> sizes;
  EXPECT_EQ(drain(batches, &sizes).size(), 2500u);
  // 2500 records in batches of 1024 leave 2500 - 2048 = 452 for the last one. A short batch comes
  // only at the end.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1024, 1024, 452}));
  EXPECT_FALSE(batches.next()->has_value());  // the end is reported again

  // A size no input can fill reserves nothing it cannot use.
  SdfStreamBatches huge(io::SdfRecordStream::from_text(generated_sd_text(3, {}), {}), std::uint64_t{1} << 40,
                        BatchErrorMode::Raise, std::nullopt);
  // One call returns the three records there are; the batch does not wait for its size to be
  // reached.
  auto all = huge.next();
  ASSERT_TRUE(all && all->has_value());
  EXPECT_EQ((*all)->records.size(), 3u);

  // RAISE: the batch holding the broken record fails, and the next call goes on after it.
  SdfStreamBatches raising(io::SdfRecordStream::from_text(generated_sd_text(6, {3}), {}), 2, BatchErrorMode::Raise,
                           std::nullopt);
  // Batches of two split the six records into 0 and 1, 2 and 3, 4 and 5. The middle one fails
  // because of record 3 and takes the good record 2 with it, so the third call starts at mol4.
  EXPECT_TRUE(raising.next());
  auto failed = raising.next();
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().record_errors.size(), 1u);
  // The index counts from the start of the stream. Within its own batch the record is at position
  // 1.
  EXPECT_EQ(failed.error().record_errors[0].index, 3u);
  auto after = raising.next();
  ASSERT_TRUE(after && after->has_value());
  EXPECT_TRUE(entry_summary((*after)->records[0]).ends_with(" mol4 4"));
}

TEST(SdfBatch, DatasetBatchesFinishTheirBarOnce) {
  TempFile file("qm_sdf_dataset_batches");
  file.write(generated_sd_text(5, {}));
  auto dataset = open_sdf_dataset(file.path(), {});
  ASSERT_TRUE(dataset);
  auto bar = std::make_unique<batch::ProgressBar>(5, "read_sdf_batches", batch::ProgressTarget{});
  const batch::ProgressBar* watched = bar.get();
  // The iterator takes ownership of the bar, so from here on only the iterator decides when it is
  // finished and destroyed.
  SdfDatasetBatches batches(*dataset, 2, BatchErrorMode::Raise, std::nullopt, std::move(bar));
  std::vector<std::size_t> sizes;
  EXPECT_EQ(drain(batches, &sizes).size(), 5u);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(batches.progress(), nullptr);  // finished and released at the end
  static_cast<void>(watched);
  // Asking again after the bar is gone must still report the end, so that path cannot depend on a
  // bar being there.
  EXPECT_FALSE(batches.next()->has_value());

  TempFile empty("qm_sdf_dataset_empty");
  // Writing no bytes still creates the file, so the dataset opens and simply has no records.
  empty.write("");
  auto none = open_sdf_dataset(empty.path(), {});
  ASSERT_TRUE(none);
  // The largest size a caller can pass, on a dataset without records and without a bar: the first
  // call already reports the end.
  SdfDatasetBatches nothing(*none, std::numeric_limits<std::uint64_t>::max(), BatchErrorMode::Raise, std::nullopt,
                            nullptr);
  EXPECT_FALSE(nothing.next()->has_value());
}

TEST(SdfBatch, WholeFileFailuresAndModes) {
  TempFile file("qm_sdf_whole");
  file.write(generated_sd_text(3, {1}));
  // Asking for a bar also changes the name under which a record's read failure is reported, so
  // each check runs with and without one.
  for (const bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "pool road" : "sequential road");
    // Both the path and the job count are bad here, so the error that comes back shows which is
    // checked first.
    auto zero = read_sdf_dataset_batch("/nonexistent/qm.sdf", {}, BatchErrorMode::Keep, 0, bar);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().record_errors[0].operation, "n_jobs");  // before the file is touched

    // Keep holds failures of records. A file that cannot be opened has none, so the call fails in
    // this mode as well, with the path put before the message.
    auto missing = read_sdf_dataset_batch("/nonexistent/qm.sdf", {}, BatchErrorMode::Keep, std::nullopt, bar);
    ASSERT_FALSE(missing);
    ASSERT_EQ(missing.error().record_errors.size(), 1u);
    EXPECT_EQ(missing.error().record_errors[0].operation, "read_sdf");
    EXPECT_TRUE(missing.error().record_errors[0].message_.starts_with("/nonexistent/qm.sdf: "));

    auto kept = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, 2, bar);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->records.size(), 3u);
    const auto& error = std::get<BatchRecordError>(kept->records[1]);
    EXPECT_EQ(error.index, 1u);
    EXPECT_EQ(error.operation, bar ? "batch.read_sdf_dataset" : "read_sdf");
    // The 2 jobs served this read only; the batch that comes back stores no job count.
    EXPECT_FALSE(kept->n_jobs);
    auto raised = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Raise, std::nullopt, bar);
    ASSERT_FALSE(raised);
    ASSERT_EQ(raised.error().record_errors.size(), 1u);
    EXPECT_EQ(raised.error().record_errors[0].index, 1u);
  }

  // A directory opens but never reads: one failure, not an endless run of them.
  auto directory =
      read_sdf_dataset_batch(fs::temp_directory_path().string(), {}, BatchErrorMode::Keep, std::nullopt, false);
  // Whether a directory can be opened as a stream depends on the platform, so either result is
  // accepted. What matters is the bound: at most one entry, or exactly one error.
  if (directory) {
    EXPECT_LE(directory->records.size(), 1u);
  } else {
    EXPECT_EQ(directory.error().record_errors.size(), 1u);
  }
}

TEST(SdfBatch, QueryRecordsAreErrorEntriesAtTheirIndex) {
  // An "any" bond makes the record a query graph, which no batch entry can hold.
  const std::string query =
      "query\n  Quillmere\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  8  0\nM  END\n$$$$\n";
  TempFile file("qm_sdf_query");
  const std::string good = generated_sd_text(1, {});
  // Good records on both sides show that reading goes on after the query record and that later
  // entries keep their positions.
  file.write(good + query + good);
  for (const bool bar : {false, true}) {
    auto whole = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, std::nullopt, bar);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->records.size(), 3u);
    const auto& error = std::get<BatchRecordError>(whole->records[1]);
    EXPECT_EQ(error.index, 1u);
    EXPECT_EQ(error.message_, k_query_record_batch_message);
    EXPECT_TRUE(std::holds_alternative<Molecule>(whole->records[2]));
  }
  SdfStreamBatches batches(io::SdfRecordStream::from_text(good + query, {}), 5, BatchErrorMode::Keep, std::nullopt);
  auto batch = batches.next();
  ASSERT_TRUE(batch && batch->has_value());
  // The literal pins the wording itself. The comparison with the constant above would not notice
  // if the constant's text changed.
  EXPECT_EQ(std::get<BatchRecordError>((*batch)->records[1]).message_,
            "expected SDF molecule payload, found query_graph");
}

// A byte that is not UTF-8 fails only the record that holds it, on the sequential road, in the
// dataset and on the pool road alike: the index splits records by bytes, and the record's read checks
// its text. Far into a file the workers have started on the records before it.
TEST(SdfBatch, InvalidUtf8FailsOnlyItsRecordOnEveryRoad) {
  // A file size and the record to spoil: the last of three, and one far into a file of three
  // thousand.
  struct Case {
    std::size_t count;
    std::size_t bad;  // the record whose data item gets the byte
  };
  for (const Case c : {Case{3, 2}, Case{3000, 2900}}) {
    SCOPED_TRACE("record " + std::to_string(c.bad) + " of " + std::to_string(c.count));
    TempFile file("qm_sdf_utf8");
    std::string text = generated_sd_text(c.count, {});
    // In a data item, after the Mol block, so the record fails as a whole.
    const std::string item = "> <ID>\n" + std::to_string(c.bad) + "\n";
    // The "> <ID>" line with its line feed is seven bytes, so the byte lands right before the
    // number. 0xFF cannot occur in UTF-8. The line feed at the end of the search text keeps ID 2
    // from matching a longer number such as 20.
    text.insert(text.find(item) + 7, "\xff");
    file.write(text);
    auto sequential = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, std::nullopt, false);
    ASSERT_TRUE(sequential);
    ASSERT_EQ(sequential->records.size(), c.count);
    EXPECT_TRUE(std::holds_alternative<BatchRecordError>(sequential->records[c.bad]));
    auto scanned = open_sdf_dataset(file.path(), {});
    ASSERT_TRUE(scanned) << scanned.error().message();
    // The scan still counts each record, the spoiled one included, since it does not check the
    // text. The failure appears when that record is read.
    ASSERT_EQ(scanned->size(), c.count);
    auto bad = read_dataset_record(*scanned->index, c.bad, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "SDF reading failed: stream did not contain valid UTF-8");
    // The record just before the spoiled one still reads, so the failure has not spread backwards.
    EXPECT_TRUE(read_dataset_record(*scanned->index, c.bad - 1, {}));
    for (const std::optional<std::uint64_t> n_jobs :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1), std::optional<std::uint64_t>(4)}) {
      auto pooled = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, n_jobs, true);
      ASSERT_TRUE(pooled);
      ASSERT_EQ(pooled->records.size(), c.count);
      // Checks both directions at once: the spoiled record must be an error, and each of the
      // others must be a molecule.
      for (std::size_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(std::holds_alternative<BatchRecordError>(pooled->records[i]), i == c.bad) << i;
      }
    }
  }
}

TEST(SdfBatch, OneFileGivesTheSameRecordsOnEveryRoad) {
  constexpr std::size_t k_count = 47'000;
  // Chosen for their places: the very first record, both sides of the first boundary between
  // batches of 1024, one deep in the file, and the last but one.
  const std::set<std::size_t> broken = {0, 7, 1023, 1024, 20'000, 46'998};
  TempFile file("qm_sdf_every_road");
  file.write(generated_sd_text(k_count, broken));
  const io::SdfReadParams params;

  // The forward record stream, one record at a time.
  std::vector<std::string> expected;
  auto stream = io::SdfRecordStream::open(file.path(), params);
  ASSERT_TRUE(stream);
  for (;;) {
    // The index has to be taken before the call, because next() consumes the record even when it
    // fails. Taken afterwards it would be one too high.
    const std::uint64_t index = stream->records_consumed();
    auto next = stream->next();
    // Success without a value is the end of the stream. A failure is one bad record, after which
    // the loop goes on.
    if (next && !next->has_value()) break;
    if (!next) {
      expected.push_back(
          entry_summary(record_to_batch_record(fail(sdf_error_from_read(std::move(next).error())), index)));
      continue;
    }
    // The stream hands over a parsed record and finish_sdf_record turns it into the reader's
    // result. That step can fail as well, so its outcome also goes through record_to_batch_record.
    expected.push_back(entry_summary(record_to_batch_record(finish_sdf_record(**std::move(next), index), index)));
  }
  ASSERT_EQ(expected.size(), k_count);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < k_count; ++i) {
    if (broken.contains(i)) {
      ++errors;
      // The record number appears twice, once as the entry's index and once inside the reader's
      // message, and the two must agree.
      EXPECT_TRUE(expected[i].starts_with("error " + std::to_string(i) + ": SDF record " + std::to_string(i)))
          << expected[i];
    }
  }
  EXPECT_EQ(errors, broken.size());

  auto reader_stream = io::SdfRecordStream::open(file.path(), params);
  ASSERT_TRUE(reader_stream);
  // Batches of 1024 put broken record 1023 at the end of the first batch and 1024 at the start of
  // the second.
  SdfStreamBatches reader(*std::move(reader_stream), 1024, BatchErrorMode::Keep, std::nullopt);
  EXPECT_EQ(drain(reader), expected) << "forward batches";

  auto dataset = open_sdf_dataset(file.path(), params);
  ASSERT_TRUE(dataset);
  // Reads the records one at a time through the index, so each failure has to be numbered from the
  // index rather than from a running stream.
  std::vector<std::string> walked;
  for (std::uint64_t i = 0; i < dataset->size(); ++i) {
    walked.push_back(entry_summary(record_to_batch_record(read_dataset_record(*dataset->index, i, params), i)));
  }
  EXPECT_EQ(walked, expected) << "dataset iteration";
  // 47,000 records make exactly 47 batches of 1000, so the last batch is full and the end is
  // reported by a further call.
  SdfDatasetBatches indexed(*dataset, 1000, BatchErrorMode::Keep, std::nullopt, nullptr);
  EXPECT_EQ(drain(indexed), expected) << "dataset batches";

  struct Road {
    bool bar;
    std::optional<std::uint64_t> n_jobs;
  };
  // With and without a bar, from one worker to eight. Each must reproduce the list built by the
  // forward stream above.
  for (const Road road : {Road{false, 1}, Road{false, std::nullopt}, Road{false, 2}, Road{false, 8}, Road{true, 1},
                          Road{true, 2}, Road{true, 8}}) {
    SCOPED_TRACE(std::string(road.bar ? "bar, " : "no bar, ") +
                 (road.n_jobs ? std::to_string(*road.n_jobs) : std::string("default")) + " jobs");
    auto whole = read_sdf_dataset_batch(file.path(), params, BatchErrorMode::Keep, road.n_jobs, road.bar);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(summaries(whole->records), expected);
  }
}

// Without a bar the pool gives the batch one worker reads, failures included: their operation,
// index, message and source, on files whose shape the two readers cut differently if either slips.
TEST(SdfBatch, PoolWithoutBarReadsWhatOneWorkerReads) {
  const std::string good = generated_sd_text(3, {});
  const std::string query =
      "query\n  Quillmere\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  8  0\nM  END\n$$$$\n";
  std::string crlf;
  // Each line feed becomes CR LF and the other bytes are copied unchanged.
  for (const char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string unterminated = good;
  // Cuts the last end line, so the third record is closed only by the end of the file.
  unterminated.erase(unterminated.rfind("$$$$"));
  std::string bad_byte = good;
  // The search finds the second record, whose ID is 1, and the byte goes in before its value. The
  // records on both sides stay intact.
  bad_byte.insert(bad_byte.find("> <ID>\n1") + 7, "\xff");
  // The name goes into the trace, so a failed comparison says which shape of file caused it.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"plain", good},
      {"broken first and last", std::string(k_broken_record) + good + std::string(k_broken_record)},
      {"query record", good + query + good},
      {"CRLF", crlf},
      {"no final end line", unterminated},
      {"blank tail", good + "\n\n  \n"},
      {"empty", ""},
      {"blank only", "\n \n"},
      {"truncated record", good + "cut\n  Quillmere\n"},
      {"byte that is not UTF-8", bad_byte},
  };
  // Renders a whole result, successful or not, as lines. Errors of a failed call start with
  // "fails", so they cannot be mistaken for the error entries of a batch that was kept.
  auto shown = [](const Result<MoleculeBatch, BatchValidationError>& batch) {
    std::vector<std::string> out;
    if (!batch) {
      for (const auto& e : batch.error().record_errors)
        out.push_back("fails " + std::to_string(e.index) + " " + std::string(e.operation) + ": " + e.message_);
      return out;
    }
    for (const auto& entry : batch->records) {
      std::string line = entry_summary(entry);
      // The summary leaves out operation and source, so both are added here; otherwise a pool that
      // named its failures differently would pass.
      if (const auto* failed = std::get_if<BatchRecordError>(&entry)) {
        line += " [" + std::string(failed->operation) +
                (failed->source() ? ", source " + failed->source().debug() : std::string()) + "]";
      }
      out.push_back(std::move(line));
    }
    return out;
  };
  TempFile file("qm_sdf_pool_no_bar");
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    file.write(text);
    for (const BatchErrorMode mode : {BatchErrorMode::Keep, BatchErrorMode::Raise}) {
      // One worker without a bar sets the expected result. In Raise mode that is the full list of
      // errors, so the pool has to report the same ones in the same order.
      const auto expected = shown(read_sdf_dataset_batch(file.path(), {}, mode, 1, false));
      for (const std::optional<std::uint64_t> n_jobs :
           {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(4)}) {
        EXPECT_EQ(shown(read_sdf_dataset_batch(file.path(), {}, mode, n_jobs, false)), expected);
      }
    }
  }
}

// Puts a CR before each line feed without looking at what precedes it. Text that already has CR LF
// would get a second CR, so it is meant for LF input.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

TEST(SdfText, RecordsAreCutWhereEveryReaderCutsThem) {
  const std::string block = "t\n  p\n\n";  // the three header lines
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> records;
  };
  // The expected texts show the normalising: CR LF turns into LF, a last line without a line feed
  // gets one, and a CR with no LF after it is kept. Blank lines left at the end make no record.
  // Only a line starting with four dollar signs closes a record, even among the header lines.
  const Case cases[] = {
      {"empty", "", {}},
      {"only line breaks and blanks", "\n\r\n  \n\t", {}},
      {"one record", block + "M  END\n$$$$\n", {block + "M  END\n$$$$\n"}},
      {"CR LF becomes LF", with_crlf(block + "M  END\n$$$$\n"), {block + "M  END\n$$$$\n"}},
      {"a lone CR stays", block + "a\rb\n$$$$\n", {block + "a\rb\n$$$$\n"}},
      {"last record without its end line", block + "$$$$\n" + block + "M  END", {block + "$$$$\n", block + "M  END\n"}},
      {"blank lines after the last end line", block + "$$$$\n\n   \n", {block + "$$$$\n"}},
      {"spaces after the end marker", block + "$$$$   \n" + block, {block + "$$$$   \n", block}},
      // The file readers end a record at any line that begins with the marker; the text must too.
      {"text after the end marker",
       block + "$$$$ end of the first\n" + block,
       {block + "$$$$ end of the first\n", block}},
      {"a space before the end marker", block + " $$$$\nx\n", {block + " $$$$\nx\n"}},
      {"the marker in the header lines", "$$$$\n$$$$\n\n$$$$\n", {"$$$$\n", "$$$$\n", "\n$$$$\n"}},
      {"short lines of $ in the body",
       block + "v $\n$\n$$$\n$$$$\n" + block + "x",
       {block + "v $\n$\n$$$\n$$$$\n", block + "x\n"}},
      {"one CR LF line among LF lines", block + "a\nb\r\n$$$$\n", {block + "a\nb\n$$$$\n"}},
      {"a CR ending the text stays", block + "a\r", {block + "a\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (const SdfRecordText& record : split_sdf_records(c.text)) texts.push_back(record.text);
    EXPECT_EQ(texts, c.records);
  }

  // Where each record began, in the caller's bytes and lines.
  const auto placed = split_sdf_records(with_crlf(block + "$$$$\n" + block + "$$$$\n"));
  ASSERT_EQ(placed.size(), 2U);
  EXPECT_EQ(placed[1].byte_offset, 16U);
  EXPECT_EQ(placed[1].line_offset, 4U);
  const auto lf = split_sdf_records(block + "x\n$$$$\n" + block + "$$$$\n");
  ASSERT_EQ(lf.size(), 2U);
  // With plain LF the first record takes 7 + 2 + 5 = 14 bytes and 3 + 1 + 1 = 5 lines.
  EXPECT_EQ(lf[1].byte_offset, 14U);
  EXPECT_EQ(lf[1].line_offset, 5U);
}

// Molecules as their summaries, failures by index only (their texts name byte offsets).
std::vector<std::string> molecules_and_failed_indices(const std::vector<BatchRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) {
    const auto* failed = std::get_if<BatchRecordError>(&record);
    out.push_back(failed ? "error " + std::to_string(failed->index) : entry_summary(record));
  }
  return out;
}

TEST(SdfText, RecordsOfTextReadAsTheFileDoes) {
  const std::string text = generated_sd_text(40, {1, 17});
  // Filled on the LF pass and compared on the CR LF pass, so false has to come first in the loop.
  std::vector<std::string> lf_records;
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const std::string input = crlf ? with_crlf(text) : text;
    TempFile file(crlf ? "qm_sdf_text_crlf" : "qm_sdf_text");
    file.write(input);
    auto whole = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, std::nullopt, false);
    ASSERT_TRUE(whole);
    const auto expected = summaries(whole->records);  // failures at the same bytes and lines of the input
    for (const std::optional<std::uint64_t> n_jobs :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1), std::optional<std::uint64_t>(4)}) {
      auto read = read_sdf_records_from_str(input, {}, BatchErrorMode::Keep, n_jobs);
      ASSERT_TRUE(read) << read.error().message();
      // Text in memory must give the file's entries for each job count, down to the reader's
      // messages. Only the operation name differs, which is checked below.
      EXPECT_EQ(summaries(read->records), expected);
      EXPECT_FALSE(read->n_jobs);
      const auto& error = std::get<BatchRecordError>(read->records[17]);
      EXPECT_EQ(error.operation, "batch.read_sdf_records_from_str");
      EXPECT_EQ(error.index, 17U);
      EXPECT_TRUE(error.source());
    }
    if (crlf) {
      // The extra CR bytes move the offsets in the messages, so the two line endings are compared
      // without the failure texts.
      EXPECT_EQ(molecules_and_failed_indices(whole->records), lf_records);
    } else {
      lf_records = molecules_and_failed_indices(whole->records);
    }
  }

  auto raised = read_sdf_records_from_str(text, {}, BatchErrorMode::Raise, std::nullopt);
  ASSERT_FALSE(raised);
  // Both broken records, 1 and 17, are listed; reading does not stop at the first failure.
  ASSERT_EQ(raised.error().record_errors.size(), 2U);
  EXPECT_EQ(raised.error().record_errors[0].index, 1U);

  auto zero = read_sdf_records_from_str(text, {}, BatchErrorMode::Keep, 0);
  ASSERT_FALSE(zero);
  ASSERT_EQ(zero.error().record_errors.size(), 1U);
  EXPECT_EQ(zero.error().record_errors[0].operation, "n_jobs");

  // Text of blank lines only holds no record, so it succeeds with an empty batch even in Raise
  // mode.
  auto nothing = read_sdf_records_from_str("\n\n", {}, BatchErrorMode::Raise, std::nullopt);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->records.empty());
}

TEST(SdfText, QueryRecordsKeepTheirReaderErrorAsSource) {
  const std::string query =
      "query\n  Quillmere\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  8  0\nM  END\n$$$$\n";
  auto read = read_sdf_records_from_str(query + generated_sd_text(1, {}), {}, BatchErrorMode::Keep, std::nullopt);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->records.size(), 2U);
  const auto& error = std::get<BatchRecordError>(read->records[0]);
  EXPECT_EQ(error.message_, k_query_record_batch_message);
  ASSERT_TRUE(error.source());
  // The entry and its source carry the same text, so no prefix was added on the way.
  EXPECT_EQ(error.source().message(), error.message_);
  EXPECT_TRUE(std::holds_alternative<Molecule>(read->records[1]));
}

// A job count of 0 is refused before a record is taken, so no record is consumed by the refusal.
TEST(SdfBatch, BatchIteratorsRefuseZeroJobsBeforeReading) {
  // Takes either iterator type. The second call matters: had the first refusal ended the iterator,
  // it would report the end instead of the same error.
  auto refused_twice = [](auto& batches) {
    for (int call = 0; call < 2; ++call) {
      auto refused = batches.next();
      ASSERT_FALSE(refused);
      ASSERT_EQ(refused.error().record_errors.size(), 1U);
      EXPECT_EQ(refused.error().record_errors[0].operation, "n_jobs");
      EXPECT_EQ(refused.error().record_errors[0].message_, "n_jobs must be >= 1");
    }
  };
  // Keep is set, but a refused job count is still an error of the call and not an entry in a
  // batch.
  SdfStreamBatches stream(io::SdfRecordStream::from_text(generated_sd_text(3, {}), {}), 2, BatchErrorMode::Keep, 0);
  refused_twice(stream);

  TempFile file("qm_sdf_zero_jobs");
  file.write(generated_sd_text(3, {}));
  auto dataset = open_sdf_dataset(file.path(), {});
  ASSERT_TRUE(dataset);
  SdfDatasetBatches indexed(*dataset, 2, BatchErrorMode::Keep, 0, nullptr);
  refused_twice(indexed);
}

// Real molecules, not the ten of the generated file: the FreeSolv records as their own toolkit wrote
// them (3D, explicit hydrogens, three data items each) and every tenth ChEMBL molecule written by the
// Mol-file writer with a title and an ID, with broken and query records among them. The pool builds
// each molecule in the worker that parsed it; what it gives must be exactly what the sequential road
// gives, record by record: canonical SMILES, title, every data field, and each error's index and text.
TEST(SdfBatch, RealMoleculesGiveTheSameBatchOnEveryPool) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  const auto& chembl = test_support::chembl_smiles(test_support::source_dir());
  // Skipped only when both collections are empty. With just one of them present, the comparison
  // runs on that one.
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty() && chembl.empty(), "../shared/data is not there");
  const std::string query =
      "query\n  Quillmere\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  8  0\nM  END\n$$$$\n";
  std::string text;
  std::size_t records = 0;  // the good ones
  std::vector<std::size_t> broken_at;
  std::vector<std::size_t> query_at;
  // Appends one good record and, at some counts, a broken or query record before it. The position
  // is the sum of the three counters, which is the index the next record gets in the file.
  auto add = [&](const std::string& record) {
    const std::size_t position = records + broken_at.size() + query_at.size();
    // The remainder is taken from the good records alone, which grow by one per call, so no count
    // fires twice. The first broken record lands at 7. The first query record comes at good count
    // 250 and so at position 251, as the broken one is already in.
    if (records % 500 == 7) {
      broken_at.push_back(position);
      text += k_broken_record;
    } else if (records % 500 == 250) {
      query_at.push_back(position);
      text += query;
    }
    records += 1;
    text += record;
  };
  for (const auto& compound : compounds) {
    std::ifstream in(compound.sdf, std::ios::binary);
    // This iterator passes on raw characters, whitespace included, so the record reaches the file
    // as it was stored.
    add(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  for (std::size_t i = 0; i < chembl.size(); i += 10) {
    auto molecule = molecule_from_smiles(chembl[i], {});
    // Molecules that do not parse or cannot be written are left out before they are counted, so
    // titles can skip numbers while the positions in the file have no gaps.
    if (!molecule) continue;
    auto record = molecule_to_sdf(*molecule, {});
    if (!record) continue;
    std::string body = *std::move(record);
    body.erase(body.rfind("$$$$"));
    add("chembl" + std::to_string(i) + body + "> <ID>\n" + std::to_string(i) + "\n\n$$$$\n");
  }
  TempFile file("qm_sdf_real_pools");
  file.write(text);

  // Everything an entry shows. The pool road names its read failures by its own operation; the
  // sequential road names every failure "read_sdf".
  auto lines = [](const std::vector<BatchRecord>& entries, std::string_view read_operation) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
      if (const auto* failed = std::get_if<BatchRecordError>(&entry)) {
        // Only the road's own read operation is mapped to the common word. Any other name stays as
        // it is and shows up as a difference.
        const std::string_view operation = failed->operation == read_operation ? "read" : failed->operation;
        out.push_back("error " + std::to_string(failed->index) + " " + std::string(operation) + ": " +
                      failed->message_);
        continue;
      }
      const auto& molecule = std::get<Molecule>(entry);
      auto smiles = molecule_to_smiles(molecule);
      // A molecule that cannot be written contributes its error text, so both roads must also fail
      // to write it in the same way.
      std::string line = (smiles ? *smiles : "?" + smiles.error().message()) + " [" +
                         molecule.properties().name.value_or("(none)") + "]";
      for (const auto& field : molecule.properties().sdf_data_fields()) line += " <" + field.name + ">=" + field.value;
      out.push_back(std::move(line));
    }
    return out;
  };
  auto sequential = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, std::nullopt, false);
  ASSERT_TRUE(sequential) << sequential.error().message();
  const std::vector<std::string> expected = lines(sequential->records, k_read_sdf_operation);
  // Confirms that the counters match what the reader found before the stored positions are used as
  // indices.
  ASSERT_EQ(expected.size(), records + broken_at.size() + query_at.size());
  for (const std::size_t i : broken_at) {
    EXPECT_TRUE(expected[i].starts_with("error " + std::to_string(i) + " read: SDF record " + std::to_string(i)))
        << expected[i];
  }
  for (const std::size_t i : query_at) {
    EXPECT_EQ(expected[i], "error " + std::to_string(i) + " read: " + std::string(k_query_record_batch_message));
  }
  // Allows two in a hundred to fail: of 1000 good records, at least 980 must become molecules.
  // Without this bound, two roads that failed alike on everything would still compare equal.
  EXPECT_GE(sequential->valid_count(), records - records / 50);  // nearly every real molecule reads
  for (const std::uint64_t n_jobs : {1u, 2u, 8u}) {
    SCOPED_TRACE("pool of " + std::to_string(n_jobs));
    auto pooled = read_sdf_dataset_batch(file.path(), {}, BatchErrorMode::Keep, n_jobs, true);
    ASSERT_TRUE(pooled) << pooled.error().message();
    const std::vector<std::string> got = lines(pooled->records, k_read_sdf_dataset_operation);
    ASSERT_EQ(got.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == expected[i]) continue;
      // Only the first difference is printed, so a broad mismatch does not flood the output. The
      // total is still counted and checked after the loop.
      if (differing++ == 0) ADD_FAILURE() << "record " << i << ": " << got[i] << "\n  sequential: " << expected[i];
    }
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace quillmere::facade
