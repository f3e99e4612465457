// SMARTS parse throughput: the SMILES of the shared ChEMBL file read as SMARTS, patterns per second
// on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

const std::vector<std::string>& corpus() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

void bench_parse_smarts(benchmark::State& state) {
  // Fetched before the loop, so loading the corpus is not timed.
  const auto& texts = corpus();
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  std::int64_t atoms = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto g = search::parse_smarts(t);
      // One unreadable text ends the run; skipping it would let the item count below include texts
      // that were not parsed.
      if (!g) {
        state.SkipWithError(("a corpus text failed to read: " + g.error().message()).c_str());
        return;
      }
      atoms += static_cast<std::int64_t>(g->atoms.size());
      // Keeps the compiler from discarding the parsed graph as unused work.
      benchmark::DoNotOptimize(g);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  // The atoms are summed over all iterations, because kIsRate divides the total by the total time.
  state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(bench_parse_smarts)->Unit(benchmark::kMillisecond);
