// The road users run, in C++: `molecule_from_smiles` with the default parameters (hydrogen step,
// sanitize, stereo finishing) and the canonical `molecule_to_smiles` over the shared ChEMBL file, in
// molecules per second on one core. The same work `bench/road/smiles_road.py` times from Python.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

const std::vector<std::string>& road_corpus() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

// Times reading alone. One benchmark iteration is a pass over the whole corpus, so the reported
// time is per corpus and the rate per molecule comes from the item count.
void bench_road_from_smiles(benchmark::State& state) {
  const auto& texts = road_corpus();
  if (texts.empty()) {
    // SkipWithError only marks the run as failed, so the function has to return by itself before
    // it reaches the timed loop.
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const facade::SmilesParseParams params;
  std::int64_t failed = 0;
  for (auto _ : state) {
    // Reset at the start of each pass, so the counter holds the failures of one pass and does not
    // grow with the number of iterations.
    failed = 0;
    for (const std::string& t : texts) {
      auto m = facade::molecule_from_smiles(t, params);
      if (!m) ++failed;
      benchmark::DoNotOptimize(m);
    }
  }
  state.counters["failed"] = static_cast<double>(failed);
  // Passes times texts: 10 passes over 1,000 texts report 10,000 items, including texts that fail
  // to parse.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(bench_road_from_smiles)->Unit(benchmark::kMillisecond);

// Times writing alone: the molecules are parsed before the timed loop and stay in memory, so no
// parsing cost enters the measurement.
void bench_road_to_smiles(benchmark::State& state) {
  const auto& texts = road_corpus();
  std::vector<facade::Molecule> mols;
  const facade::SmilesParseParams params;
  // Texts that fail to parse are dropped here, which is why the item count below uses the
  // molecules and not the texts.
  for (const std::string& t : texts)
    if (auto m = facade::molecule_from_smiles(t, params)) mols.push_back(*std::move(m));
  if (mols.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const smiles::SmilesWriteParams write_params;
  for (auto _ : state) {
    for (const facade::Molecule& m : mols) {
      auto s = facade::molecule_to_smiles(m, write_params);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mols.size()));
}
BENCHMARK(bench_road_to_smiles)->Unit(benchmark::kMillisecond);

// Times reading and writing together. Each molecule is built and destroyed inside the loop, so
// that cost is measured too and only one molecule is alive at a time.
void bench_road_both(benchmark::State& state) {
  const auto& texts = road_corpus();
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  const facade::SmilesParseParams params;
  const smiles::SmilesWriteParams write_params;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto m = facade::molecule_from_smiles(t, params);
      if (!m) continue;
      auto s = facade::molecule_to_smiles(*m, write_params);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(bench_road_both)->Unit(benchmark::kMillisecond);

}  // namespace
