// A whole SD file read into one molecule batch: the 47k ChEMBL molecules written by the Mol-file
// writer, with a broken record every 10,000, read by `read_sdf_dataset_batch` sequentially and on
// pools of 1, 2, 4, 8 and one worker per core (wall time: the pool road runs on several threads; freeing
// the batch is timed apart).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/batch/sdf_batch.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

constexpr std::string_view k_broken_record =
    "broken\n  Quillmere\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n";

// A file removed when the process ends.
struct RemovedAtExit {
  std::string path;
  ~RemovedAtExit() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

// The SD file, written once per process; empty when the corpus is absent.
const std::string& sd_file() {
  static const RemovedAtExit written = [] {
    const auto root = ::quillmere::test_support::source_dir();
    const auto& smiles = test_support::chembl_smiles(root);
    if (smiles.empty()) return RemovedAtExit{};
    const auto out =
        std::filesystem::temp_directory_path() / ("qm_sdf_batch_bench_" + std::to_string(::getpid()) + ".sdf");
    std::ofstream file(out, std::ios::binary);
    std::size_t written = 0;
    for (const std::string& text : smiles) {
      auto molecule = facade::molecule_from_smiles(text, {});
      if (!molecule) continue;
      auto record = facade::molecule_to_sdf(*molecule, {});
      if (!record) continue;
      if (++written % 10'000 == 0) file << k_broken_record;
      file << *record;
    }
    return RemovedAtExit{out.string()};
  }();
  return written.path;
}

// Arg 0: the sequential road; n > 0: the pool road with n workers.
void bench_read_sdf_dataset_batch(benchmark::State& state) {
  const std::string& path = sd_file();
  if (path.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const auto jobs = static_cast<std::uint64_t>(state.range(0));
  std::size_t records = 0;
  std::size_t failed = 0;
  double free_seconds = 0;
  for (auto _ : state) {
    auto batch =
        facade::read_sdf_dataset_batch(path, {}, batch::BatchErrorMode::Keep,
                                       jobs == 0 ? std::nullopt : std::optional<std::uint64_t>(jobs), jobs != 0);
    records = batch ? batch->records.size() : 0;
    failed = batch ? records - batch->valid_count() : 0;
    benchmark::DoNotOptimize(batch);
    // Freeing the batch is its owner's cost, paid later and on one thread whatever the pool: timed
    // apart, so the figure is the reading alone.
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    {
      auto dropped = std::move(batch);
    }
    free_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["free_s"] = free_seconds;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(bench_read_sdf_dataset_batch)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
