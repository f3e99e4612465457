// Sanitize throughput over the shared ChEMBL file, read with the SMILES parser: molecules per second
// on one core, every stage, with and without the reading.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

// The SMILES of every corpus line, without the id.
const std::vector<std::string>& corpus_texts() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

// The read graphs of every corpus line; reading is outside the timed loop.
const std::vector<model::Topology>& corpus() {
  static const std::vector<model::Topology> graphs = [] {
    std::vector<model::Topology> out;
    for (const std::string& text : corpus_texts()) {
      auto m = smiles::parse_smiles(text, smiles::SmilesParseParams{});
      if (m) out.push_back(std::move(m->topology));
    }
    return out;
  }();
  return graphs;
}

void bench_sanitize_all(benchmark::State& state) {
  const auto& graphs = corpus();
  if (graphs.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t failed = 0;
  for (auto _ : state) {
    for (const model::Topology& t : graphs) {
      auto r = core::sanitize_topology(t, core::SanitizeOperations::all());
      failed += r ? 0 : 1;
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(graphs.size()));
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}

// Reading and every stage, as a caller turning SMILES text into sanitized graphs sees it.
void bench_parse_and_sanitize(benchmark::State& state) {
  const auto& texts = corpus_texts();
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t failed = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto m = smiles::parse_smiles(text, smiles::SmilesParseParams{});
      if (!m) {
        ++failed;
        continue;
      }
      auto r = core::sanitize_topology(m->topology, core::SanitizeOperations::all());
      failed += r ? 0 : 1;
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(bench_sanitize_all)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_parse_and_sanitize)->Unit(benchmark::kMillisecond);
