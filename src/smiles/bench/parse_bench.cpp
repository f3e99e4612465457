// SMILES parse throughput over the shared ChEMBL file: molecules per second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/test_support/corpus.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

// The SMILES of every line, without the id, so the figure is the SMILES reading alone.
const std::vector<std::string>& corpus() {
  return test_support::chembl_smiles(::quillmere::test_support::source_dir());
}

// Both public benchmarks run through here. `with_name` switches the CXSMILES and name options
// together, so the two differ only in those parse parameters and share the loop, the corpus and
// the counters.
void bench_parse(benchmark::State& state, bool with_name) {
  const auto& texts = corpus();
  // An empty corpus ends the run before the timed loop starts, so no rate is reported for zero
  // molecules.
  if (texts.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  smiles::SmilesParseParams params;
  params.allow_cxsmiles = with_name;
  params.parse_name = with_name;
  // Summed over all iterations and never reset between them, because the rate counter at the end
  // divides the total by the measured time.
  std::int64_t atoms = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto r = smiles::parse_smiles(t, params);
      // One unreadable line aborts the whole benchmark, since skipping it would still count it in
      // the items processed below.
      if (!r) {
        state.SkipWithError(("a corpus molecule failed to read: " + r.error().message()).c_str());
        return;
      }
      atoms += static_cast<std::int64_t>(r->topology.atom_count());
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["atoms/s"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kIsRate);
}

void bench_parse_smiles(benchmark::State& state) { bench_parse(state, false); }
void bench_parse_default_params(benchmark::State& state) { bench_parse(state, true); }

}  // namespace

BENCHMARK(bench_parse_smiles)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_parse_default_params)->Unit(benchmark::kMillisecond);
