// Morgan fingerprint throughput over the shared ChEMBL file, read and sanitized before timing:
// molecules per second on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace {

using namespace quillmere;

// Every corpus molecule that reads, as Molecule.from_smiles leaves it (valence rows and rings in
// the derived cache).
const std::vector<facade::Molecule>& molecules() {
  // The static is filled on the first call only, which `bench_morgan` makes ahead of its timed
  // loop; later benchmarks in the process reuse the same vector.
  static const std::vector<facade::Molecule> mols = [] {
    std::vector<facade::Molecule> out;
    const auto root = ::quillmere::test_support::source_dir();
    for (const std::string& t : test_support::chembl_smiles(root)) {
      // A text that fails to parse is dropped without a message, so the vector can be shorter than
      // the corpus.
      if (auto m = facade::molecule_from_smiles(t, {})) out.push_back(*std::move(m));
    }
    return out;
  }();
  return mols;
}

// `run` is called as `run(molecule, params)` and must return a result that tests false on failure
// and then offers `error().message()`; its type may differ between callers.
template <class Run>
void bench_morgan(benchmark::State& state, const fingerprints::MorganFingerprintParams& params, Run run) {
  const auto& mols = molecules();
  if (mols.empty()) {
    state.SkipWithError("shared/data/chembl-47k.smi.gz not found beside the repository");
    return;
  }
  for (auto _ : state) {
    for (const facade::Molecule& m : mols) {
      auto fp = run(m, params);
      if (!fp) {
        // One failure ends the benchmark as an error, so no rate is reported over a partial pass.
        state.SkipWithError(("a corpus molecule failed: " + fp.error().message()).c_str());
        return;
      }
      // Nothing reads the fingerprint, so without this the compiler could discard the work being
      // timed.
      benchmark::DoNotOptimize(fp);
    }
  }
  // One iteration is a full pass: 3 iterations over 1,000 molecules count as 3,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mols.size()));
}

// Radius 3, 2048 bits, connectivity invariants: Molecule.morgan_fingerprint().
void bench_morgan_dense(benchmark::State& state) {
  bench_morgan(state, {}, [](const facade::Molecule& m, const auto& p) {
    return facade::morgan_fingerprint_from_params(m, p, nullptr);
  });
}
BENCHMARK(bench_morgan_dense)->Unit(benchmark::kMillisecond);

void bench_morgan_sparse_count(benchmark::State& state) {
  bench_morgan(state, {}, [](const facade::Molecule& m, const auto& p) {
    return facade::morgan_sparse_count_fingerprint_from_params(m, p, nullptr);
  });
}
BENCHMARK(bench_morgan_sparse_count)->Unit(benchmark::kMillisecond);

// Only `include_chirality` departs from the parameters of `bench_morgan_dense`, so the difference
// in time between the two is the cost of that flag.
void bench_morgan_chiral(benchmark::State& state) {
  fingerprints::MorganFingerprintParams p;
  p.generator.include_chirality = true;
  bench_morgan(state, p, [](const facade::Molecule& m, const auto& params) {
    return facade::morgan_fingerprint_from_params(m, params, nullptr);
  });
}
BENCHMARK(bench_morgan_chiral)->Unit(benchmark::kMillisecond);

}  // namespace
