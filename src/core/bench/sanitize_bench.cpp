// Sanitize throughput over the shared ChEMBL file, read with the SMILES parser: molecules per second
// on one core, every stage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../smiles/tests/support/smiles_corpus.hpp"
#include "quillmere/core/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"

namespace {

using namespace quillmere;

// The read graphs of every corpus line; reading is outside the timed loop.
const std::vector<model::Topology>& corpus() {
  static const std::vector<model::Topology> graphs = [] {
    std::vector<model::Topology> out;
    // The build passes this file by its full path; the repository root is four levels up.
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    const auto path = smiles::testing_support::chembl_corpus_path(root);
    for (std::string& line : smiles::testing_support::read_gzip_lines(path)) {
      line.resize(std::min(line.size(), line.find(' ')));
      auto m = smiles::parse_smiles(line, smiles::SmilesParseParams{});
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

}  // namespace

BENCHMARK(bench_sanitize_all)->Unit(benchmark::kMillisecond);
